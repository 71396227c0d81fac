/*
 * Runs a child on a pseudo-terminal made by forkpty and reads its screen through the master end.
 * startProgramOnTerminal gives that one descriptor as both input and output, which closeEnds
 * allows for. screenShows calls collectScreen in waits of 10 ms until the text appears, the
 * terminal closes or the limit passes.
 */
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>

#include "support/pty.h"

PtyChild startOnPty(const std::function<void()>& child, unsigned short columns,
                    unsigned short rows) {
    PtyChild started;
    char name[256] = {};
    winsize size{};
    size.ws_row = rows;
    size.ws_col = columns;
    started.pid = forkpty(&started.master, name, nullptr, &size);
    if (started.pid == 0) {
        child();
        _exit(127);
    }
    if (started.pid < 0) {
        started.master = -1;
        return started;
    }
    fcntl(started.master, F_SETFL, fcntl(started.master, F_GETFL) | O_NONBLOCK);
    started.terminalName = name;
    return started;
}

RunningProgram startProgramOnTerminal(const ProgramStart& start, unsigned short columns,
                                      unsigned short rows) {
    const PtyChild child = startOnPty([&start] { execProgram(start); }, columns, rows);
    return RunningProgram{child.pid, child.master, child.master, -1};
}

bool collectScreen(int fd, std::string& screen, int milliseconds) {
    pollfd entry{fd, POLLIN, 0};
    if (milliseconds > 0) poll(&entry, 1, milliseconds);
    return collectAvailable(fd, screen);
}

bool screenShows(int fd, std::string& screen, const std::string& text,
                 std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (screen.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // The read that met the end may have added the text first, so the screen is searched once
        // more.
        if (!collectScreen(fd, screen, 10)) return screen.find(text) != std::string::npos;
    }
    return true;
}
