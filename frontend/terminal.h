// The keyboard terminal: raw mode, and the signal handling that gives the
// terminal its modes back on every way out of the program.
//
// Raw mode turns off echo, line editing and CR translation but keeps ISIG, so
// Ctrl-C, Ctrl-\ and Ctrl-Z still signal. The modes in force before the first
// entry are saved once and restored: by terminalRestore, on SIGINT, SIGQUIT,
// SIGTERM, SIGHUP, SIGPIPE and SIGABRT (then the process dies by the same
// signal), and before a stop on Ctrl-Z. After a stop, raw mode returns and the
// row last shown is drawn again.
#ifndef TALLY_TERMINAL_H
#define TALLY_TERMINAL_H

#include <cstddef>

// Enters raw mode on the terminal `fd` (saving its modes the first time) and
// installs the signal handlers once. False when fd is no terminal or its modes
// cannot be set; nothing is changed then.
bool terminalEnterRaw(int fd);
// Restores the saved modes if raw mode is on; retried on EINTR.
void terminalRestore();
bool terminalIsRaw();
// The bytes that redraw the current row on standard output; written again when
// the program continues after a stop. At most TerminalRowImageCapacity bytes
// are kept; length 0 draws nothing.
constexpr size_t TerminalRowImageCapacity = 256;
void terminalShowRow(const char* bytes, size_t length);

#endif
