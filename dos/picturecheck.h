// For tests that keep pictures of the screens: the screen now, as text,
// against the picture kept under docs/screens/. With VOXTAL_UPDATE_PICTURES
// set the picture is written instead, so a change to a screen is one run
// and a review of the diff.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "dos/picture.h"

#ifndef VOXTAL_SOURCE_DIR
#error "VOXTAL_SOURCE_DIR must name the source tree"
#endif

inline ::testing::AssertionResult pictureis(const std::string& name)
{
    std::string path = std::string(VOXTAL_SOURCE_DIR) + "/docs/screens/" + name + ".txt";
    std::string now = screenpicture();
    if (std::getenv("VOXTAL_UPDATE_PICTURES")) {
        std::ofstream(path, std::ios::binary) << now;
        return ::testing::AssertionSuccess();
    }
    std::ifstream in(path, std::ios::binary);
    std::string kept((std::istreambuf_iterator<char>(in)), {});
    if (kept == now)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "screen " << name << " no longer matches " << path
                                         << " (VOXTAL_UPDATE_PICTURES=1 rewrites it)\nnow:\n"
                                         << now;
}
