// Stands in for voxtal.exe in the terminal tests: shows how it was started
// (argument list, environment, terminal mode) and the settings record.
#include <cstdio>
#include <cstdlib>
#include <termios.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    std::printf("argc=%d argv0=%s\n", argc, argv[0]);
    const char* mark = std::getenv("VXT_MARK");
    std::printf("mark=%s\n", mark ? mark : "(none)");
    termios t;
    bool cooked = tcgetattr(0, &t) == 0 && (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
    std::printf("terminal=%s\n", cooked ? "cooked" : "raw");
    std::FILE* f = std::fopen("voxtal.def", "rb");
    std::printf("record=");
    for (int c; f && (c = std::fgetc(f)) != EOF;)
        std::putchar(c >= 32 && c < 127 ? c : '?');
    std::printf("|\n");
    if (f)
        std::fclose(f);
    return 0;
}
