// The keys of a flow on the memory console, for the tests of both
// programs: a script of keys the flow runs on to its end, or keys that
// take a snapshot of the screen each time one is asked for.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dos/screen/console.h"
#include "dos/terminal/keyboard.h"
#include "dos/terminal/terminalseams.h"
#include "testkit/flow.h"

// Runs the flow on the keys; it must end the program, and its end is
// returned ({-1, false} when it returned instead).
inline programend runonkeys(const std::function<void()>& f, const std::string& keys)
{
    setkeys({});
    addkeys(keys);
    auto end = runflow(f);
    EXPECT_TRUE(end.has_value());
    return end.value_or(programend{-1, false});
}

// Keys that take a snapshot of the screen each time one is asked for, so a
// test sees every screen the flow waited on.
struct screensnap {
    screenbuf scr;
    int x, y;
    bool cursor;
    long beeps;
    std::string text(int col, int row, int n) const
    {
        std::string s;
        for (int k = 0; k < n; ++k)
            s += static_cast<char>(scr[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1 + k)].ch);
        return s;
    }
    uint8_t attr(int col, int row) const
    {
        return scr[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1)].attr;
    }
    // The attribute of a run, or -1 when it changes along it.
    int runattr(int col, int row, int n) const
    {
        int a = attr(col, row);
        for (int k = 1; k < n; ++k)
            if (attr(col + k, row) != a)
                return -1;
        return a;
    }
};

inline std::vector<int> snapscript;
inline std::size_t snappos = 0;
inline std::vector<screensnap> snaps;
// Snapshots taken as a beep sounds: a failure screen beeps before it writes
// its message, so these show the screen it is written over.
inline std::vector<screensnap> beepsnaps;

inline screensnap snapnow() { return {screen(), cursorcol(), cursorrow(), cursorvisible(), beepcount()}; }

inline void snapbeep() { beepsnaps.push_back(snapnow()); }

inline int snapkey()
{
    snaps.push_back(snapnow());
    if (snappos >= snapscript.size())
        return -1;
    return snapscript[snappos++];
}

inline void snapkeys(std::vector<int> keys)
{
    snapscript = std::move(keys);
    snappos = 0;
    snaps.clear();
    beepsnaps.clear();
    setkeysource(snapkey);
    setbeephook(snapbeep);
}
