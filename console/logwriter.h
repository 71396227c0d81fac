// The tape log's writer: the log's bytes gathered in memory, in the order
// they come, and handed to the file in large writes instead of a system call
// per field.
//
// Held bytes reach the file when the buffer is full, at logFlush (the console
// calls it before anything goes to the screen or the pipe and before it
// waits for a key, so the log is never behind what has been shown), when the
// file is written directly or closed (writeAll, closeFile), and when the
// program is ended by a signal or console event it can catch (the backend
// writes them from its handler: see systemGuardPending in system.h).
#ifndef TALLY_LOGWRITER_H
#define TALLY_LOGWRITER_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "console/system.h"

// Capacity of the buffer: a full buffer goes out in one write.
constexpr size_t LogBufferSize = 65536;

// Adds bytes for the file `handle` (one that createNewFile opened). Bytes
// held for another file are written first. A negative handle takes nothing.
inline void logWrite(int16_t handle, const void* data, size_t length);
// Writes what is held. A write that fails drops those bytes, as an unbuffered
// write would have lost them, and is remembered for a named file (below);
// later bytes are tried as usual.
void logFlush();
// Writes what is held for `handle`, if anything, and keeps holding it.
void logFlushFile(int16_t handle);
// Before `handle` is closed: writes what is held for it and lets it go.
void logRelease(int16_t handle);

// ---- A log that cannot be written ----

// The file `handle` is the tape log, `name` as the user gave it (kept, not
// copied): from now on its first failed write is remembered, for the
// program's status and for one line on standard error that the console writes
// once, as soon as it next writes ("tally: tape.txt: No space left on device").
void logNameFile(int16_t handle, const char* name);
// Whether a write to the named file has failed since it was named; still
// known after it was closed.
bool logWriteFailed();
// A write to `handle` failed (the held bytes, or writeAll's).
void logNoteWriteFailure(int16_t handle);

// A failure not yet told: its file's name and the system's reason.
struct LogFailure {
    const char* name;
    const char* reason;
};
// Whether a failure waits to be told.
bool logFailureDue();
// The failure that waits, taken once: the console then tells it.
bool logTakeFailure(LogFailure* failure);

// ---- The short path of logWrite ----

// The held bytes (logwriter.cpp); handle -1 while no file is held.
extern SystemPendingFile logHeld;
// logWrite for every case the short path leaves: another file, a full buffer.
void logWriteAny(int16_t handle, const void* data, size_t length);

// A log line comes in a dozen small pieces: those that fit are copied here.
inline void logWrite(int16_t handle, const void* data, size_t length) {
    const size_t used = logHeld.length.load(std::memory_order_relaxed);
    if (handle == logHeld.handle && handle >= 0 && data != nullptr &&
        length <= LogBufferSize - used) {
        std::memcpy(logHeld.data + used, data, length);
        logHeld.length.store(used + length, std::memory_order_release);
        return;
    }
    logWriteAny(handle, data, length);
}

#endif
