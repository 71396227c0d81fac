// The system behind the console and file services: the few operations they
// need, with one backend per system (system_posix.cpp for POSIX systems,
// system_windows.cpp for the Win32 console), chosen by the build. Everything
// that includes this header is the same on every system.
//
// Map of the console layer:
//   console.h      the eleven services; console.cpp: the 80-cell row, pipe and
//                  terminal output, input buffering, readKey, the cursor
//   keys.h         key decoding from bytes (escape sequences), keys.cpp
//   files.cpp      createNewFile, openFileForAppend, writeAll, closeFile,
//                  openFileForReading, readFileBytes, closeReadFile,
//                  readFileEnd, fileErrorReason
//   logwriter.h    the tape log's bytes held in memory and written in large
//                  writes, logwriter.cpp
//   country.cpp    getCountryInfo
//   system_*.cpp   this interface, one per system
#ifndef TALLY_SYSTEM_H
#define TALLY_SYSTEM_H

#include <atomic>
#include <cstddef>
#include <cstdint>

// ---- Start ----

// What the system needs before the console runs; called by every
// consoleStart. (POSIX: a file-size limit becomes a failed write instead of a
// dead program.)
void systemPrepare();

// ---- Standard input and output ----

bool systemInputIsTerminal();
bool systemOutputIsTerminal();

// What one read gave: bytes for the shared key decoder (a POSIX terminal, a
// pipe, a file), or one key the system decoded itself (a console reporting
// key events), never both. `resized` alone: the output terminal changed its
// size while the read waited (see systemOutputColumns); the console redraws
// and reads again. None of the three means input has ended, at its end or by
// a failure, and the console then treats every key as ESC.
struct SystemInput {
    size_t bytes;          // placed at the start of the buffer, at most `room`
    uint16_t key;          // a key code as readKey gives it; 0 for none
    bool resized = false;  // a system that never reports a size change leaves it false
};
// Waits until input comes; interruptions and a non-blocking input left by
// another program are dealt with here. `room` is at least 1.
SystemInput systemReadInput(unsigned char* buffer, size_t room);
// Whether input comes within `milliseconds` (0: is there now). A failure is
// a no. A system that decodes keys itself counts only what a read would give
// (a key, a change of size), so that a paste is drawn once per burst.
bool systemInputWithin(int milliseconds);

// Writes all `length` bytes to standard output, going on after short and
// interrupted writes; after a failure, or a write that takes nothing, the
// rest is dropped and the result is false.
//
// Pipe output is text lines ending in LF; a backend whose text files end
// lines otherwise translates. Terminal output uses only ordinary bytes (the
// cells), CR, LF, ESC "[K" (clear to the end of the line) and ESC "[" n "C"
// (cursor n columns right); a backend whose terminal does not take these
// sequences carries them out itself.
bool systemWriteOutput(const char* data, size_t length);
// Why the last systemWriteOutput that failed did, in the system's words
// ("No space left on device"), as a zero-terminated text cut to `room`;
// empty when the system gave no reason. `room` is at least 1.
void systemOutputFailureReason(char* text, size_t room);
// All bytes to standard error, which takes plain text lines ending in LF.
void systemWriteError(const char* data, size_t length);

// What this build needs to run, in the words of the help text ("a POSIX
// terminal"), ended by "$" as the console's texts are.
const char* systemRequirement();

// The two calls below are made only when standard output is a terminal.
//
// Whether the output terminal takes the two sequences above. False for a
// terminal known to lack cursor motion: the console then draws with the
// cells, CR and LF alone. (A backend that carries the sequences out itself
// says true.)
bool systemOutputMovesCursor();
// The output terminal's width in columns; 0 when it is unknown (the console
// then takes 80). The first call also starts watching for size changes: a
// later change ends a waiting systemReadInput with `resized`. A system that
// cannot tell gives 0 and never reports a change.
int16_t systemOutputColumns();

// ---- Interactive mode ----

// Puts the input terminal into the console's mode: single keys, no echo, no
// line editing, and Ctrl-C still ends the program. The modes in force before
// the first entry are saved and given back on every way out (the end of the
// program, a fatal signal or console event, a stop). False when input is no
// terminal or its modes cannot be set; nothing is changed then. A backend
// may also decline when standard output is no terminal, leaving the user the
// terminal's own line editing and echo (both backends do). While the mode is
// on, Ctrl-D (04h), as a byte or a decoded key, ends the tape; a backend may
// end the input at its system's own end-of-file keys too (Windows: Ctrl-Z,
// then Enter).
bool systemEnterInteractive();
// Gives the saved modes back if the console's mode is on. Safe at any time.
void systemLeaveInteractive();
// The terminal output (as above) that draws the current row with its cursor.
// A system that can stop the program and continue it draws the row again on
// continuing; others may ignore it. When a signal or console event ends the
// program while the image is not empty, the backend moves to a new line after
// giving the modes back, so the shell's next words do not land on the row.
// At most SystemRowImageCapacity bytes are kept; length 0 (the image may then
// be null) draws nothing and says no row is open on the screen.
constexpr size_t SystemRowImageCapacity = 256;
void systemShowRow(const char* image, size_t length);

// The output terminal's height in rows; 0 when it is unknown or the system
// shows no screen of its own (see systemShowScreen). Only for a terminal.
int16_t systemOutputRows();
// A view that covers the whole terminal, on a screen of its own (the
// alternate screen, or a second console screen buffer; the normal screen and
// its cursor stay as they were beneath it): the first call enters it, each call writes `image` (the
// whole view, which ends with the cursor where the console's row is to be drawn) and keeps it, so
// that a program continued after a stop draws it again, and then the row too when `drawsRow`. At
// most SystemScreenImageCapacity bytes are kept. The image is terminal output as above, with ESC
// "[H" (to the top left) at its start. systemLeaveScreen brings the normal screen back; every way
// out that gives the modes back (a fatal signal, a stop, the end) leaves it first. A system that
// shows no such screen ignores both.
constexpr size_t SystemScreenImageCapacity = 65536;
void systemShowScreen(const char* image, size_t length, bool drawsRow);
void systemLeaveScreen();

// ---- Files ----

// Creates a new empty file for writing; never overwrites a file and never
// follows a link at that name. On success *handle is in 0..INT16_MAX (the
// backend maps its own handles into that range); it is untouched on failure.
bool systemCreateFile(const char* name, int16_t* handle);
// Opens a file for writing at its end, creating it when it is missing; never
// follows a link at that name, and refuses anything that is not a regular
// file. The handle as for systemCreateFile.
bool systemAppendFile(const char* name, int16_t* handle);
// Opens an existing file for reading only: never creates, changes or locks
// it, never follows a link at that name, and refuses anything that is not a
// regular file (a folder, a device, a named pipe). The handle as for
// systemCreateFile.
bool systemOpenFileForReading(const char* name, int16_t* handle);
// Reads up to `room` bytes (at least 1) from where the last read ended,
// going on after interruptions; *got is the count, 0 at the end of the file.
// False after an error.
bool systemReadFile(int16_t handle, void* buffer, size_t room, size_t* got);
// Closes a file opened for reading; there is nothing to make durable.
void systemCloseReadFile(int16_t handle);
// Reads the last bytes of an existing file, at most `room` (at least 1):
// *got is the count, fewer when the file is shorter. The file is opened for
// reading only (shared with a writer that has it open, as the log being
// continued), never through a link, and closed again; anything that is not a
// regular file is refused as systemOpenFileForReading refuses it. False when
// it cannot be read.
bool systemReadFileEnd(const char* name, void* buffer, size_t room, size_t* got);
// Why the last systemCreateFile, systemAppendFile, systemOpenFileForReading,
// systemReadFile or systemReadFileEnd failed, in the words the system uses for it ("File
// exists"); "" before any failure.
const char* systemFileError();
// Writes all bytes in order, going on after short and interrupted writes.
// False after an error or a write that takes nothing (a full disk); the bytes
// written before stay.
bool systemWriteFile(int16_t handle, const void* data, size_t length);
// Why the last systemWriteFile or systemWritePending that failed did, in the
// system's words ("No space left on device"); a write that took nothing
// without a reason is an I/O error. "" before any failure.
const char* systemFileWriteError();
// Makes the file's contents durable and closes it; false when either failed.
// The handle is closed in every case.
bool systemCloseFile(int16_t handle);

// ---- Bytes held for a file ----

// Bytes that the caller keeps in memory for a file until it writes them: the
// first `length` bytes of `data`, due to the file `handle`, in that order.
// The caller puts bytes in place before it raises the length (release order),
// so whoever reads the length never counts a byte that is not there yet.
struct SystemPendingFile {
    int16_t handle;
    char* data;
    std::atomic<size_t> length;
    size_t unsynced;  // bytes written since the disk was last set to work (the backend's)
};
static_assert(std::atomic<size_t>::is_always_lock_free, "a signal handler reads the length");
// From now on (null: no longer), a signal or console event that ends the
// program and that it can catch writes the held bytes of `pending` to their
// file before the program ends. Each of the slots, 0 to SystemGuardedFiles -
// 1, guards one record; the records stay where they are while guarded.
constexpr size_t SystemGuardedFiles = 2;
void systemGuardPending(size_t slot, SystemPendingFile* pending);
// Writes the held bytes as systemWriteFile does and empties the record, the
// end above held off meanwhile, so that no byte is written twice and none is
// lost. Bytes that a failed write did not take are dropped. False after a
// failure.
bool systemWritePending(SystemPendingFile* pending);

// ---- Locale ----

// The decimal separator of the user's locale, when it is a single byte.
bool systemDecimalSeparator(char* separator);

#endif
