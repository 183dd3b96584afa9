// A fixed text buffer of N bytes: at most N - 1 characters and the end
// mark. A longer text is cut at N - 1 characters.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

template <std::size_t N>
struct textbuf {
    std::array<char, N> s{};
    std::size_t len = 0;

    void set(std::string_view v)
    {
        len = std::min(v.size(), N - 1);
        std::copy_n(v.begin(), len, s.begin());
        s[len] = 0;
    }
    void add(char c)
    {
        if (len + 1 < N) {
            s[len++] = c;
            s[len] = 0;
        }
    }
    std::string_view view() const { return {s.data(), len}; }
};
