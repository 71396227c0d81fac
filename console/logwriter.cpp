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
    systemWritePending(&held);
}

void logFlushFile(int16_t handle) {
    if (holds(handle)) logFlush();
}

void logRelease(int16_t handle) {
    if (!holds(handle)) return;
    logFlush();
    systemGuardPending(nullptr);
    held.handle = -1;
}
