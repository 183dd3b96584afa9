// For tests that keep pictures of the screens: the screen now, as text,
// against the picture kept under docs/screens/ and shown in
// docs/screens.md after the line "<!-- screen: NAME -->". With
// VOXTAL_UPDATE_PICTURES set both are written instead, so a change to a
// screen is one run and a review of the diff. Every screen pictured leaves
// row 25 blank.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "dos/console.h"
#include "dos/encoder.h"
#include "dos/picture.h"
#include "testkit/files.h"

#ifndef VOXTAL_SOURCE_DIR
#error "VOXTAL_SOURCE_DIR must name the source tree"
#endif

// Puts bytes in place at path by a new file and a rename.
inline bool replacefile(const std::string& path, const std::string& bytes)
{
    std::string fresh = path + ".new";
    testkit::writefile(fresh, bytes);
    return std::rename(fresh.c_str(), path.c_str()) == 0;
}

// The screen now leaves row 25 blank, so that a window of 24 rows shows it
// whole.
inline ::testing::AssertionResult rowtwentyfivefree(const std::string& name)
{
    if (lastrowblank(screen(), cursorrow(), cursorvisible()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "screen " << name << " uses row 25, which a window of 24 rows lacks: \""
                                         << rowtext(25) << "\", cursor on row " << cursorrow();
}

inline ::testing::AssertionResult pictureis(const std::string& name)
{
    if (auto free = rowtwentyfivefree(name); !free)
        return free;
    std::string path = std::string(VOXTAL_SOURCE_DIR) + "/docs/screens/" + name + ".txt";
    std::string doc = std::string(VOXTAL_SOURCE_DIR) + "/docs/screens.md";
    std::string now = screenpicture();
    std::string marker = "<!-- screen: " + name + " -->\n```text\n";
    std::string text = testkit::readfile(doc);
    std::size_t at = text.find(marker);
    if (at == std::string::npos)
        return ::testing::AssertionFailure() << "docs/screens.md has no picture of " << name;
    at += marker.size();
    std::size_t end = text.find("```\n", at);
    if (end == std::string::npos)
        return ::testing::AssertionFailure() << "docs/screens.md: the picture of " << name << " is not closed";
    if (std::getenv("VOXTAL_UPDATE_PICTURES")) {
        text.replace(at, end - at, now);
        if (!replacefile(path, now) || !replacefile(doc, text))
            return ::testing::AssertionFailure() << "the picture of " << name << " could not be written";
        return ::testing::AssertionSuccess();
    }
    if (testkit::readfile(path) != now)
        return ::testing::AssertionFailure() << "screen " << name << " no longer matches " << path
                                             << " (VOXTAL_UPDATE_PICTURES=1 rewrites it)\nnow:\n"
                                             << now;
    if (text.compare(at, end - at, now) != 0)
        return ::testing::AssertionFailure() << "the picture of " << name << " in docs/screens.md no longer matches";
    return ::testing::AssertionSuccess();
}
