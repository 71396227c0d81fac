// The tape log's writer: the log's bytes gathered in memory, in the order
// they come, and handed to the file in large writes instead of a system call
// per field. Two files are held at once, each in a buffer of its own (the log
// and the CSV file written beside it), so that neither costs the other a
// write per line.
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

// Capacity of each buffer: a full buffer goes out in one write.
constexpr size_t LogBufferSize = 65536;
constexpr size_t LogHeldFiles = SystemGuardedFiles;

// Adds bytes for the file `handle` (one that createNewFile opened). When
// both buffers hold other files, the bytes of the first are written and it
// is let go. A negative handle takes nothing.
inline void logWrite(int16_t handle, const void* data, size_t length);
// Writes what is held, for every file. A write that fails drops those bytes, as an unbuffered
// write would have lost them, and is remembered for a named file (below);
// later bytes are tried as usual.
void logFlush();
// Writes what is held for `handle`, if anything, and keeps holding it.
void logFlushFile(int16_t handle);
// Before `handle` is closed: writes what is held for it and lets it go.
void logRelease(int16_t handle);

// ---- Bytes written in place ----

// Room for `room` more bytes of `handle`, to be written straight into its
// buffer (what it held written out first when too little is left): where to
// write them, or null when no buffer takes that much at once or the handle
// is negative. None of them is held, for a flush or a signal, until
// logCommit counts those up to `end`; nothing else may be written for the
// file in between.
inline char* logReserve(int16_t handle, size_t room);
inline void logCommit(int16_t handle, const char* end);

// ---- A log that cannot be written ----

// The file `handle` is one the user named (the tape log, the CSV file),
// `name` as the user gave it (kept, not copied): from now on its first failed
// write is remembered, for the program's status and for one line on standard
// error that the console writes once, as soon as it next writes ("tally:
// tape.txt: No space left on device"). Two files can be named at once;
// naming one forgets the failures of those already closed.
void logNameFile(int16_t handle, const char* name);
// Whether a write to the file named `name` (the same pointer) has failed
// since it was named; still known after it was closed.
bool logWriteFailed(const char* name);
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

// The held bytes (logwriter.cpp); handle -1 while a buffer holds no file.
extern SystemPendingFile logHeld[LogHeldFiles];
// logWrite for every case the short path leaves: a file not held yet, a
// full buffer, a long piece.
void logWriteAny(int16_t handle, const void* data, size_t length);
char* logReserveAny(int16_t handle, size_t room);

inline SystemPendingFile* logHeldFor(int16_t handle) {
    for (SystemPendingFile& held : logHeld) {
        if (handle >= 0 && held.handle == handle) return &held;
    }
    return nullptr;
}

// The pieces of a line are a few bytes each: copied as two words that may
// overlap, not through a call. Nothing outside either range is touched.
template <size_t Size>
inline void logCopyOverlapping(char* to, const char* from, size_t length) {
    struct Word {
        char bytes[Size];
    };
    Word head;
    Word tail;
    std::memcpy(&head, from, Size);
    std::memcpy(&tail, from + length - Size, Size);
    std::memcpy(to, &head, Size);
    std::memcpy(to + length - Size, &tail, Size);
}

// At most LogShortPiece bytes.
constexpr size_t LogShortPiece = 32;
inline void logCopyShort(char* to, const char* from, size_t length) {
    if (length >= 16) {
        logCopyOverlapping<16>(to, from, length);
    } else if (length >= 8) {
        logCopyOverlapping<8>(to, from, length);
    } else if (length >= 4) {
        logCopyOverlapping<4>(to, from, length);
    } else {
        for (size_t i = 0; i < length; ++i) to[i] = from[i];
    }
}

// A log line comes in a dozen small pieces: those that fit are copied here.
inline void logWrite(int16_t handle, const void* data, size_t length) {
    if (handle >= 0 && data != nullptr && length <= LogShortPiece) {
        for (SystemPendingFile& held : logHeld) {
            if (held.handle != handle) continue;
            const size_t used = held.length.load(std::memory_order_relaxed);
            if (length > LogBufferSize - used) break;
            logCopyShort(held.data + used, static_cast<const char*>(data), length);
            held.length.store(used + length, std::memory_order_release);
            return;
        }
    }
    logWriteAny(handle, data, length);
}

inline char* logReserve(int16_t handle, size_t room) {
    if (SystemPendingFile* held = logHeldFor(handle)) {
        const size_t used = held->length.load(std::memory_order_relaxed);
        if (room <= LogBufferSize - used) return held->data + used;
    }
    return logReserveAny(handle, room);
}

inline void logCommit(int16_t handle, const char* end) {
    if (SystemPendingFile* held = logHeldFor(handle)) {
        held->length.store(static_cast<size_t>(end - held->data), std::memory_order_release);
    }
}

#endif
