#include "toolkit/myinplib.h"

#include <array>
#include <string_view>

#include "dos/processes/process.h"
#include "dos/screen/console.h"
#include "dos/shared/dosnum.h"
#include "dos/terminal/keyboard.h"

namespace {

enum class fieldkind { text, digits };

// The loop both fields share. Key codes are held as signed chars, so codes
// 128-255 compare below 32 and are dropped by the range test.
template <std::size_t N>
int16_t readfield(std::array<char, N>& str, int16_t limit, fieldkind kind)
{
    int16_t i = 0;
    int16_t mark = 0;
    for (;;) {
        auto ch = static_cast<signed char>(getch());
        if (ch == 13)
            break;
        if (ch == 0) {
            mark = 1;
            continue;
        }
        if (mark == 1) {
            mark = 0;
            if (ch == scandel || ch == scanleft)
                ch = 8;
            else
                continue;
        }
        if (ch == 8) {
            if (i == 0)
                continue;
            putch(8);
            putch(32);
            putch(8);
            --i;
            continue;
        }
        if (ch == 27) {
            if (kind == fieldkind::text) {
                textcolor(7);
                textbackground(0);
                clrscr();
            }
            endprog(0);
        }
        // A full field beeps at every key the rules above did not take,
        // printable or not.
        if (i >= limit) {
            beep();
            continue;
        }
        if (kind == fieldkind::text ? (ch < 32 || ch > 122) : (ch < '0' || ch > '9'))
            continue;
        putch(static_cast<unsigned char>(ch));
        str[static_cast<std::size_t>(i)] = ch;
        ++i;
    }
    return i;
}

}  // namespace

std::string inpstr(int16_t max)
{
    std::array<char, 81> str{};
    int16_t n = readfield(str, max > 80 ? int16_t{80} : max, fieldkind::text);
    return std::string(str.data(), static_cast<std::size_t>(n));
}

int16_t inpnum(int16_t max)
{
    std::array<char, 8> str{};
    int16_t n = readfield(str, max > 7 ? int16_t{7} : max, fieldkind::digits);
    return atoi16(std::string_view(str.data(), static_cast<std::size_t>(n)));
}
