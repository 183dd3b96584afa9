// A fixed text buffer of N bytes, as both programs hold their texts: at
// most N - 1 characters and the end mark. What does not fit is cut off.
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
        cut(0);
        add(v);
    }
    void add(std::string_view v)
    {
        std::size_t n = std::min(v.size(), N - 1 - len);
        std::copy_n(v.begin(), n, s.begin() + static_cast<std::ptrdiff_t>(len));
        len += n;
        s[len] = 0;
    }
    void add(char c) { add(std::string_view(&c, 1)); }
    // Keeps the first n characters.
    void cut(std::size_t n)
    {
        len = std::min(n, len);
        s[len] = 0;
    }
    std::string_view view() const { return {s.data(), len}; }
};
