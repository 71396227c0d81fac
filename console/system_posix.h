// The seam of the POSIX backend, for tests and the fuzzer: every system call
// the backend makes goes through this table, the signal handlers' included,
// so that short writes, EINTR, failures and terminal modes can be provoked
// and watched without a terminal.
#ifndef TALLY_SYSTEM_POSIX_H
#define TALLY_SYSTEM_POSIX_H

#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

#include <csignal>
#include <cstddef>

struct ConsoleSystem {
    long (*read)(int fd, void* buffer, size_t length);
    long (*write)(int fd, const void* data, size_t length);
    int (*open)(const char* name, int flags, int mode);
    int (*fsync)(int fd);
    int (*close)(int fd);
    // Waits up to `milliseconds` for input on fd: >0 ready, 0 timeout, <0 error.
    int (*poll)(int fd, int milliseconds);
    bool (*isTerminal)(int fd);
    int (*getModes)(int fd, termios* modes);        // tcgetattr
    int (*setModes)(int fd, const termios* modes);  // tcsetattr, at once (TCSANOW)
    int (*setSignalAction)(int signal, const struct sigaction* action,
                           struct sigaction* previous);  // sigaction
    int (*fileStatus)(int fd, struct stat* status);      // fstat
    int (*getColumns)(int fd);  // the terminal's width (TIOCGWINSZ); <=0 when unknown
    long (*readAt)(int fd, void* buffer, size_t length, off_t offset);  // pread
    int (*getRows)(int fd);  // the terminal's height (TIOCGWINSZ); <=0 when unknown
    // Starts writing the file's changed pages to the disk without waiting
    // (sync_file_range where the system has it); a hint whose failure is
    // harmless, since the close waits for them anyway.
    int (*startWriteback)(int fd);
};
// Null: the real system. A null member of the table given stands for the
// real call, so a fake names only the calls it watches.
void consoleUseSystem(const ConsoleSystem* system);
const ConsoleSystem* consoleRealSystem();

#endif
