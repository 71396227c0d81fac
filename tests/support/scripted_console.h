// Scripted standard input and output for tests that run the console without a
// terminal, on the seam of whichever system backend is built: standard input
// and output are then no terminal (pipe mode), reads and writes go to the
// script, and log files are real files whose writes and syncs can be made to
// fail.
#ifndef TESTS_SUPPORT_SCRIPTED_CONSOLE_H
#define TESTS_SUPPORT_SCRIPTED_CONSOLE_H

#include <cstddef>

struct ScriptedConsole {
    // Standard input: bytes placed in the buffer, 0 at its end.
    size_t (*read)(void* buffer, size_t length);
    // Standard output and standard error, in lines ending in LF whatever the
    // system's convention.
    void (*write)(const void* data, size_t length);
    void (*writeError)(const void* data, size_t length);
    // Whether more input can be read at once.
    bool (*inputWaiting)();
    // Null: never. Otherwise asked before each write to, or sync of, a file.
    bool (*fileWriteFails)();
    bool (*fileSyncFails)();
    // Null or false: standard output is no terminal. True: it is an 80-column
    // terminal whose drawing the script receives (POSIX only; see below).
    bool (*outputIsTerminal)() = nullptr;
};
// Null: the real system again.
void useScriptedConsole(const ScriptedConsole* console);
// Whether outputIsTerminal is honoured by the seam built (the POSIX one).
bool scriptedConsoleHasTerminalOutput();

#endif
