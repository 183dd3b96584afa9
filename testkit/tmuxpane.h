// A program in a real terminal for the C++ tests: one pane of a private
// tmux server, started through testkit/pane.sh (as the shell tests start
// theirs through testkit/tmuxlib.sh), keys sent to it, and the screen read
// back with capture-pane through the terminal model. Every wait is for a
// state, polled; the deadline only bounds a wait that fails.
#pragma once

#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testkit/files.h"
#include "testkit/testpty.h"
#include "testkit/vscreen.h"

#ifndef VOXTAL_SOURCE_DIR
#error "VOXTAL_SOURCE_DIR must name the source tree"
#endif

namespace testkit {

// The tmux program, or nothing where it is not installed.
inline std::string findtmux()
{
    for (const char* d : {"/usr/bin/tmux", "/usr/local/bin/tmux", "/bin/tmux"})
        if (access(d, X_OK) == 0)
            return d;
    return {};
}

// Its server, socket and files in a private directory, all gone with it.
struct tmuxpane {
    std::string tmux = findtmux();
    std::string sock;
    std::filesystem::path dir;  // the server's socket; the pane's pid and result
    std::vector<std::string> env;
    int cols = 0, rows = 0;

    tmuxpane() = default;
    tmuxpane(const tmuxpane&) = delete;
    tmuxpane& operator=(const tmuxpane&) = delete;
    ~tmuxpane()
    {
        if (!sock.empty())
            cmd({"kill-server"});
        removetree(dir);
    }

    // A session of cols x rows without a status line running argv in the
    // private directory; false when tmux could not start it.
    bool start(int c, int r, const std::vector<std::string>& argv)
    {
        if (tmux.empty())
            return false;
        dir = maketempdir("tmuxpane");
        if (dir.empty())
            return false;
        cols = c;
        rows = r;
        static int serial = 0;
        sock = "tmuxpane-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
        env = {"PATH=/usr/bin:/bin", "HOME=" + dir.string(), "TMUX_TMPDIR=" + dir.string(), "LANG=C.UTF-8",
               "TERM=xterm-256color"};
        writefile(dir / "tmux.conf", "set -g status off\n");
        std::vector<std::string> args = {"-f",
                                         (dir / "tmux.conf").string(),
                                         "new-session",
                                         "-d",
                                         "-x",
                                         std::to_string(c),
                                         "-y",
                                         std::to_string(r),
                                         "-s",
                                         "t",
                                         "-c",
                                         dir.string(),
                                         "--",
                                         "sh",
                                         VOXTAL_SOURCE_DIR "/testkit/pane.sh",
                                         dir.string()};
        args.insert(args.end(), argv.begin(), argv.end());
        int st = -1;
        cmd(args, &st);
        return st == 0;
    }

    // A tmux command on the server: what it printed, its wait status in st.
    std::string cmd(std::vector<std::string> args, int* st = nullptr)
    {
        args.insert(args.begin(), {tmux, "-u", "-L", sock});
        int status = -1;
        std::string out = testpty::runpiped("", status, [&] {
            std::vector<char*> a, e;
            for (auto& s : args)
                a.push_back(s.data());
            a.push_back(nullptr);
            for (auto& s : env)
                e.push_back(s.data());
            e.push_back(nullptr);
            execve(a[0], a.data(), e.data());
            _exit(127);
        });
        if (st)
            *st = status;
        return out;
    }

    void keys(std::vector<std::string> k)
    {
        k.insert(k.begin(), {"send-keys", "-t", "t"});
        cmd(k);
    }

    // A tmux format of the pane, such as "#{cursor_x}", with its newline.
    std::string display(const std::string& format) { return cmd({"display", "-p", "-t", "t", format}); }

    vscreen capture() { return fromcapture(cmd({"capture-pane", "-t", "t", "-p", "-e", "-N"}), cols, rows); }

    // Polls the pane until pred holds; false at the deadline. last, when
    // given, is the screen as it then was.
    bool until(const std::function<bool(const vscreen&)>& pred, vscreen* last = nullptr)
    {
        long long end = testpty::nowms() + testpty::patience;
        for (;;) {
            vscreen s = capture();
            bool ok = pred(s);
            if (ok || testpty::nowms() > end) {
                if (last)
                    *last = std::move(s);
                return ok;
            }
            timespec t{0, 20000000};
            nanosleep(&t, nullptr);
        }
    }

    // The program's pid, once the pane has written it; 0 before.
    pid_t pid() const { return static_cast<pid_t>(std::atol(readfile(dir / "pid").c_str())); }

    // Once the program has ended: "status=N", then the terminal's stty -a;
    // empty if it does not end in time.
    std::string result() const
    {
        long long end = testpty::nowms() + testpty::patience;
        std::string r;
        while ((r = readfile(dir / "result")).empty() && testpty::nowms() < end) {
            timespec t{0, 20000000};
            nanosleep(&t, nullptr);
        }
        return r;
    }
};

}  // namespace testkit
