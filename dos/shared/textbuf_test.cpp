/*
 * Runs one small textbuf through a table of edits and checks text, length and end mark after each.
 */
#include "dos/shared/textbuf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One buffer of 6 bytes: five characters and the end mark.
enum class op { set, add, addc, cut };

struct step {
    op what;
    std::string text;  // set, add; addc adds its first character
    std::size_t n;     // cut
    std::string want;
};

TEST(Textbuf, WhatDoesNotFitIsCutOffAndTheEndMarkStays)
{
    // The steps share one buffer, so their order matters: "wxyz" finds "ab" there, has 6 - 1 - 2 =
    // 3 places left and loses its z.
    const std::vector<step> steps = {
        {op::set, "abc", 0, "abc"},          {op::add, "de", 0, "abcde"}, {op::addc, "f", 0, "abcde"},  // full: dropped
        {op::add, "gh", 0, "abcde"},         {op::cut, "", 2, "ab"},      {op::cut, "", 4, "ab"},       // never longer
        {op::add, "wxyz", 0, "abwxy"},       {op::set, "", 0, ""},        {op::addc, "q", 0, "q"},
        {op::set, "0123456789", 0, "01234"}, {op::cut, "", 0, ""},
    };
    textbuf<6> t;
    for (const step& s : steps) {
        switch (s.what) {
            case op::set:
                t.set(s.text);
                break;
            case op::add:
                t.add(s.text);
                break;
            case op::addc:
                t.add(s.text[0]);
                break;
            case op::cut:
                t.cut(s.n);
                break;
        }
        EXPECT_EQ(std::string(t.view()), s.want);
        EXPECT_EQ(t.len, s.want.size());
        // The end mark lies outside view(), so it is read from the array itself: s[5], the last
        // byte, when the buffer is full.
        EXPECT_EQ(t.s[t.len], 0) << s.want;
    }
}

}  // namespace
