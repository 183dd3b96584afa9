// Terminal bytes the encoder writes for typical frames, against their goals.
// Not a test: it prints figures.
#include <cstdio>
#include <initializer_list>
#include <string>

#include "dos/screen/console.h"
#include "dos/terminal/encoder.h"
#include "dos/terminal/terminalseams.h"
#include "toolkit/framelib.h"
#include "toolkit/myboxlib.h"

namespace {

std::string lastframe;

std::size_t sendframe(encstate& e)
{
    lastframe.clear();
    encframe(e, screen(), cursorcol(), cursorrow(), cursorvisible(), lastframe);
    return lastframe.size();
}

// The bytes of the colour changes (ESC [ ... m) in a frame.
std::size_t sgrbytes(const std::string& s)
{
    std::size_t n = 0;
    for (std::size_t at = s.find("\x1b["); at != std::string::npos; at = s.find("\x1b[", at + 1)) {
        std::size_t end = s.find_first_not_of("0123456789;", at + 2);
        if (end != std::string::npos && s[end] == 'm')
            n += end + 1 - at;
    }
    return n;
}

void report(const char* what, std::size_t bytes, std::size_t goal)
{
    std::printf("%-52s %5zu bytes (goal <= %zu) %s\n", what, bytes, goal, bytes <= goal ? "ok" : "OVER");
}

// A field as the combiner draws it: yellow on magenta on a blue screen,
// sent whole; then the frames for the keys typed, the last one measured.
std::size_t keystroke(bool truecolor, std::initializer_list<int> keys)
{
    memconsole();
    textcolor(7);
    textbackground(1);
    clrscr();
    frame(5, 18, 3, 78);
    gotoxy(9, 12);
    textcolor(14);
    textbackground(5);
    cputs("            ");
    gotoxy(9, 12);
    encstate e;
    e.truecolor = truecolor;
    sendframe(e);
    std::size_t n = 0;
    for (int k : keys) {
        if (k == 8) {
            putch(8);
            putch(' ');
            putch(8);
        } else {
            putch(k);
        }
        n = sendframe(e);
    }
    return n;
}

// The sample frame and box on one blue screen, sent whole.
std::size_t wholescreen(bool utf8, bool truecolor)
{
    memconsole();
    textcolor(7);
    textbackground(1);
    clrscr();
    frame(5, 18, 3, 78);
    mywindow1(20, 5, 61, 14);
    encstate e;
    e.utf8 = utf8;
    e.truecolor = truecolor;
    return sendframe(e);
}

}  // namespace

int main()
{
    report("first keystroke echoed into a field", keystroke(false, {'a'}), 32);
    report("next keystroke echoed into a field", keystroke(false, {'a', 'b'}), 32);
    report("Backspace in a field", keystroke(false, {'a', 'b', 8}), 32);
    // In 24-bit one colour pair alone, yellow on magenta after white on
    // blue, takes more than the 16-colour goal: the least a first keystroke
    // can cost is that pair and the character.
    report("first keystroke echoed into a field, 24-bit", keystroke(true, {'a'}), encsgr(0x17, 0x5E, true).size() + 1);
    report("next keystroke echoed into a field, 24-bit", keystroke(true, {'a', 'b'}), 32);
    std::size_t whole = wholescreen(true, false);
    std::size_t sgr16 = sgrbytes(lastframe);
    report("whole screen, frame and box on blue, UTF-8", whole, 3072);
    // The same screen with each of its colour changes at its 24-bit length.
    std::size_t whole24 = wholescreen(true, true);
    report("whole screen, frame and box on blue, UTF-8, 24-bit", whole24, 3072 + sgrbytes(lastframe) - sgr16);
    report("whole screen, frame and box on blue, ASCII", wholescreen(false, false), 3072);
    return 0;
}
