// Console and file services: the calculator's whole contact with the system
// (keyboard, screen row, locale separator, the tape log file).
//
// Where each service lives: readKey, the cursor services, printDollar,
// printChar, printLong, printAside, printErrorLine and consoleRequirement in console.cpp
// (keys decoded in keys.cpp); getCountryInfo in country.cpp; createNewFile,
// openFileForAppend, writeAll, closeFile, openFileForReading, readFileBytes,
// closeReadFile, readFileEnd and fileErrorReason in files.cpp. What they
// need of the system is in system.h, one backend per system (system_posix.cpp;
// its test seam in system_posix.h).
//
// The console keeps the current screen row (80 cells) and the cursor column
// itself. With a terminal at both ends it runs in raw mode; on a terminal it
// shows the row as it changes, one write before the program waits for a key
// (never while keys are already waiting), cut to the terminal's width; when
// standard output is not a terminal it writes each finished row once, as
// plain text ending in "\n". The tape log's held bytes (logwriter.h) are
// written before any output and before a wait for a key; the first write of
// the log that fails is told on standard error right after that output, on a
// line of its own (a row the terminal shows is drawn again below it).
#ifndef TALLY_CONSOLE_H
#define TALLY_CONSOLE_H

#include <cstddef>
#include <cstdint>

// Key codes: ordinary keys give their byte (1..255); special keys (cursor,
// function and editing keys) give 100h or more.
constexpr uint16_t KeyBackspace = 0x08;
constexpr uint16_t KeyEnter = 0x0D;
constexpr uint16_t KeyEscape = 0x1B;
constexpr uint16_t KeyExtended = 0x100;

constexpr int16_t ConsoleColumns = 80;

// The eleven services.
uint16_t readKey();
void getCursor(int16_t* row, int16_t* column);
void setCursor(int16_t row, int16_t column);
void setCursorColumn(int16_t column);
void moveCursorColumn(int16_t offset);
void printDollar(const char* text);  // bytes up to the first "$"
void printChar(char ch);
int16_t getCountryInfo(char* record);  // record of at least 34 bytes; byte 9 the separator
int16_t createNewFile(const char* name, int16_t* handle);
int16_t writeAll(int16_t handle, const void* data, uint16_t length);
int16_t closeFile(int16_t handle);

// Beyond the eleven services.
//
// A text of `length` bytes shown from the cursor on that may run past the
// row's last column (a whole result). Pipe output keeps it on the row,
// however long; a terminal goes on with it in the following screen lines,
// each from the same column up to the last column that fits, so that nothing
// wraps. The last of those lines stays the open row.
void printLong(const char* text, size_t length);
// `length` bytes, none of them CR or LF, into the row from the cursor on, as
// printDollar shows them; what passes the row's last column is dropped.
void printCells(const char* text, size_t length);
// A text of `length` bytes beside what the row holds: from `column`, or
// `gap` blank cells after the cursor where that lies further right (after
// what a long text left beyond the row's last cell, through a pipe). Pipe
// output keeps it whole on the row, however far it reaches; on a terminal a
// text that would pass the row's last cell ends in "..." there, and the
// terminal's own width cuts the row as any row. The cursor ends after it.
void printAside(int16_t column, int16_t gap, const char* text, size_t length);
// One line on standard error (`text` without its end), after everything the
// screen was given so far.
void printErrorLine(const char* text);
// What this build needs to run, in the words of the help text ("a POSIX
// terminal"), ended by "$".
const char* consoleRequirement();
// Like createNewFile, but an existing regular file is opened at its end;
// a link at that name and anything that is not a regular file are refused.
int16_t openFileForAppend(const char* name, int16_t* handle);
// Opens an existing regular file for reading only, never following a link
// at that name: 0, or 1 when it cannot be opened or is no regular file.
int16_t openFileForReading(const char* name, int16_t* handle);
// Reads up to `room` bytes from where the last read ended: 0 with *got the
// count (0 at the end of the file), or -1 after an error.
int16_t readFileBytes(int16_t handle, void* buffer, uint16_t room, uint16_t* got);
void closeReadFile(int16_t handle);
// The last bytes of an existing regular file, at most `room`, read without
// following a link at that name or keeping the file open (a log about to be
// continued, which may be open for writing already): 0 with *got the count,
// or 1 when it cannot be read.
int16_t readFileEnd(const char* name, void* buffer, uint16_t room, uint16_t* got);
// Why the last createNewFile, openFileForAppend, openFileForReading,
// readFileBytes or readFileEnd failed, for the user ("File exists").
const char* fileErrorReason();

// Life of the console: consoleStart enters the system's interactive mode when
// standard input is a terminal, with the handling that gives the terminal
// back on every way out; consoleFinish writes what is pending and restores the
// terminal. Both are safe to call more than once.
void consoleStart();
void consoleFinish();
// True when standard output is no terminal and a write to it failed (a full
// device, an I/O error). The tape then ends as at ESC, and consoleFinish says
// so on standard error, once: "tally: write error: " and the reason.
bool consoleOutputFailed();

// Whether the keys come from a terminal, where the user sees a refused key
// refused; from a pipe or a file nobody does.
bool consoleInputIsTerminal();

// Whether the row is drawn on a screen while it is built. When it is not (a
// pipe or file gets only finished rows), a caller may build a row once
// instead of after every key, as long as the finished row is the same.
bool consoleDrawsRows();

// A view that covers the terminal, on a screen of its own: only with a
// terminal at both ends that moves the cursor and tells its height. Its size
// in rows and columns.
bool consoleShowsScreens();
void consoleScreenSize(int16_t* rows, int16_t* columns);
// Whether the terminal's size changed since the last call (or the start):
// the view then takes its size again. While a view is shown that the
// console draws nothing over, the change also ends the wait for a key, with
// KeyResize, so that the view is drawn again at once.
bool consoleScreenResized();
// Writes what is pending, then shows `image` (the whole view, ending with
// the cursor on the line where the row goes) on the view's screen, entered
// at the first call. With `drawsRow` the console draws its row there while
// it waits for a key, as it does on the normal screen; without, it draws
// nothing over the view. consoleLeaveScreen brings the normal screen back as
// it was.
void consoleShowScreen(const char* image, size_t length, bool drawsRow);
void consoleLeaveScreen();

// Takes the digit keys ("0" to "9") that are already buffered and come next,
// at most `room` of them, into `digits`; gives how many. Never waits and
// never draws (a terminal is drawn only when readKey waits), so that a long
// paste or a pipe costs no call per digit.
size_t consoleTakeBufferedDigits(char* digits, size_t room);

// For tests: the console's current row (80 cells, a blank for an unwritten
// cell, NUL-terminated) and its cursor column.
void consoleSnapshot(char row[ConsoleColumns + 1], int16_t* column);

#endif
