#include "console/logwriter.h"

#include <atomic>
#include <cstring>

#include "console/system.h"

namespace {

// Static, so that a signal handler can always read it: no allocation, no
// pointer that changes.
char buffer[LogBufferSize];

}  // namespace

SystemPendingFile logHeld{-1, buffer, {0}};

namespace {

SystemPendingFile& held = logHeld;

// The tape log's first failed write.
struct NamedFile {
    int16_t handle = -1;  // -1 once closed: the failure is kept
    const char* name = nullptr;
    bool failed = false;
    bool due = false;  // failed, and not told yet
    const char* reason = "";
};
NamedFile named;

bool holds(int16_t handle) { return handle >= 0 && held.handle == handle; }

void holdFor(int16_t handle) {
    if (held.handle >= 0) logRelease(held.handle);
    held.handle = handle;
    systemGuardPending(&held);
}

// Bytes go in place first; only then does the length count them.
void append(const char* bytes, size_t length) {
    while (length > 0) {
        size_t used = held.length.load(std::memory_order_relaxed);
        if (used == LogBufferSize) {
            logFlush();
            used = 0;
        }
        const size_t room = LogBufferSize - used;
        const size_t piece = length < room ? length : room;
        std::memcpy(buffer + used, bytes, piece);
        held.length.store(used + piece, std::memory_order_release);
        bytes += piece;
        length -= piece;
    }
}

}  // namespace

void logWriteAny(int16_t handle, const void* data, size_t length) {
    if (handle < 0 || data == nullptr || length == 0) return;
    if (!holds(handle)) holdFor(handle);
    append(static_cast<const char*>(data), length);
}

void logFlush() {
    if (held.handle < 0 || held.length.load(std::memory_order_relaxed) == 0) return;
    if (!systemWritePending(&held)) logNoteWriteFailure(held.handle);
}

void logFlushFile(int16_t handle) {
    if (holds(handle)) logFlush();
}

void logRelease(int16_t handle) {
    if (holds(handle)) {
        logFlush();
        systemGuardPending(nullptr);
        held.handle = -1;
    }
    // A later file may get the same handle; what failed stays known.
    if (handle >= 0 && handle == named.handle) named.handle = -1;
}

void logNameFile(int16_t handle, const char* name) {
    named = NamedFile{};
    if (handle < 0 || name == nullptr) return;
    named.handle = handle;
    named.name = name;
}

bool logWriteFailed() { return named.failed; }

// Only the first failure is told: a full disk fails every write after it.
void logNoteWriteFailure(int16_t handle) {
    if (handle < 0 || handle != named.handle || named.failed) return;
    named.failed = true;
    named.due = true;
    named.reason = systemFileWriteError();
}

bool logFailureDue() { return named.due; }

bool logTakeFailure(LogFailure* failure) {
    if (!named.due || failure == nullptr) return false;
    named.due = false;
    *failure = {named.name, named.reason};
    return true;
}
