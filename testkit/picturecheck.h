// For tests that keep pictures of the screens: the screen now, as text
// and as an SVG image, against the picture and the image kept under
// docs/screens/ (NAME.txt, NAME.svg) and shown in docs/screens.md, the
// text after the line "<!-- screen: NAME -->", the image as a link to
// screens/NAME.svg. With VOXTAL_UPDATE_PICTURES set all three are written
// instead, so a change to a screen is one run and a review of the diff.
// Every screen pictured leaves row 25 blank.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "dos/screen/console.h"
#include "dos/seams/picture.h"
#include "dos/terminal/encoder.h"
#include "testkit/files.h"
#include "testkit/screensvg.h"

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
    std::string image = std::string(VOXTAL_SOURCE_DIR) + "/docs/screens/" + name + ".svg";
    std::string doc = std::string(VOXTAL_SOURCE_DIR) + "/docs/screens.md";
    std::string now = screenpicture();
    std::string svg = screensvg();
    std::string marker = "<!-- screen: " + name + " -->\n```text\n";
    std::string text = testkit::readfile(doc);
    std::size_t at = text.find(marker);
    if (at == std::string::npos)
        return ::testing::AssertionFailure() << "docs/screens.md has no picture of " << name;
    at += marker.size();
    std::size_t end = text.find("```\n", at);
    if (end == std::string::npos)
        return ::testing::AssertionFailure() << "docs/screens.md: the picture of " << name << " is not closed";
    if (text.find("](screens/" + name + ".svg)") == std::string::npos)
        return ::testing::AssertionFailure() << "docs/screens.md does not show the image of " << name;
    if (std::getenv("VOXTAL_UPDATE_PICTURES")) {
        text.replace(at, end - at, now);
        if (!replacefile(path, now) || !replacefile(image, svg) || !replacefile(doc, text))
            return ::testing::AssertionFailure() << "the picture of " << name << " could not be written";
        return ::testing::AssertionSuccess();
    }
    if (testkit::readfile(path) != now)
        return ::testing::AssertionFailure()
               << "screen " << name << " no longer matches " << path
               << " (VOXTAL_UPDATE_PICTURES=1 rewrites it, the build target pictures all)\nnow:\n"
               << now;
    if (testkit::readfile(image) != svg)
        return ::testing::AssertionFailure()
               << "screen " << name << " no longer matches " << image
               << " (VOXTAL_UPDATE_PICTURES=1 rewrites it, the build target pictures all)";
    if (text.compare(at, end - at, now) != 0)
        return ::testing::AssertionFailure() << "the picture of " << name << " in docs/screens.md no longer matches";
    return ::testing::AssertionSuccess();
}
