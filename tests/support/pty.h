// Programs on a new pseudo-terminal (POSIX), and collecting what they draw.
#ifndef TESTS_SUPPORT_PTY_H
#define TESTS_SUPPORT_PTY_H

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

#include "support/program.h"

struct PtyChild {
    pid_t pid = -1;            // -1 when it could not be started
    int master = -1;           // non-blocking: the keys go in and the screen comes out here
    std::string terminalName;  // the other side, for reading its modes
};

// Forks onto a new pseudo-terminal of `columns` x `rows` as its session
// leader, and runs `child` there (which should not return; it is ended with
// status 127 if it does).
PtyChild startOnPty(const std::function<void()>& child, unsigned short columns = 80,
                    unsigned short rows = 24);

// The program on a new terminal: input and output are both the master. Of
// the start's fields only program, arguments, environment and fileSizeLimit
// count.
RunningProgram startProgramOnTerminal(const ProgramStart& start, unsigned short columns = 80,
                                      unsigned short rows = 24);

// Waits up to `milliseconds` for output on `fd`, then adds all that is there
// to `screen`. False once the other side has closed (EIO on a terminal).
bool collectScreen(int fd, std::string& screen, int milliseconds = 0);

// Collects until `text` shows in `screen`; false when the limit passes or
// the other side closes first.
bool screenShows(int fd, std::string& screen, const std::string& text,
                 std::chrono::milliseconds limit);

#endif
