// For tests that run a flow on the memory console: a way to run code that
// may end the program, and the screen's text.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dos/processes/process.h"
#include "dos/processes/processseams.h"
#include "dos/screen/console.h"
#include "dos/terminal/keyboard.h"

// Runs f inside this process; the program end it reached, or nothing when
// f returned.
inline std::optional<programend> runflow(const std::function<void()>& f)
{
    runinprocess();
    try {
        f();
    } catch (const programend& e) {
        return e;
    }
    return std::nullopt;
}

// Screen text from column x, n cells long.
inline std::string textat(int x, int y, int n)
{
    return rowtext(y).substr(static_cast<std::size_t>(x - 1), static_cast<std::size_t>(n));
}
