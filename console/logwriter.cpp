#include "console/logwriter.h"

#include <atomic>
#include <cstring>

#include "console/system.h"

namespace {

// Static, so that a signal handler can always read them: no allocation, no
// pointer that changes.
char buffers[LogHeldFiles][LogBufferSize];

}  // namespace

SystemPendingFile logHeld[LogHeldFiles] = {{-1, buffers[0], {0}, 0}, {-1, buffers[1], {0}, 0}};

namespace {

static_assert(LogHeldFiles == 2, "one initializer per buffer");

// A named file's first failed write.
struct NamedFile {
    int16_t handle = -1;  // -1 once closed: the failure is kept
    const char* name = nullptr;
    bool failed = false;
    bool due = false;  // failed, and not told yet
    const char* reason = "";
};
NamedFile named[LogHeldFiles];

size_t slotOf(const SystemPendingFile& held) { return static_cast<size_t>(&held - logHeld); }

void flush(SystemPendingFile& held) {
    if (held.handle < 0 || held.length.load(std::memory_order_relaxed) == 0) return;
    if (!systemWritePending(&held)) logNoteWriteFailure(held.handle);
}

// A free buffer, or the first one written out and let go.
SystemPendingFile& holdFor(int16_t handle) {
    SystemPendingFile* chosen = nullptr;
    for (SystemPendingFile& held : logHeld) {
        if (held.handle < 0) {
            chosen = &held;
            break;
        }
    }
    if (chosen == nullptr) {
        chosen = &logHeld[0];
        logRelease(chosen->handle);
    }
    chosen->handle = handle;
    chosen->unsynced = 0;
    systemGuardPending(slotOf(*chosen), chosen);
    return *chosen;
}

// Bytes go in place first; only then does the length count them.
void append(SystemPendingFile& held, const char* bytes, size_t length) {
    while (length > 0) {
        size_t used = held.length.load(std::memory_order_relaxed);
        if (used == LogBufferSize) {
            flush(held);
            used = 0;
        }
        const size_t room = LogBufferSize - used;
        const size_t piece = length < room ? length : room;
        std::memcpy(held.data + used, bytes, piece);
        held.length.store(used + piece, std::memory_order_release);
        bytes += piece;
        length -= piece;
    }
}

NamedFile* namedFor(int16_t handle) {
    for (NamedFile& file : named) {
        if (handle >= 0 && file.handle == handle) return &file;
    }
    return nullptr;
}

}  // namespace

void logWriteAny(int16_t handle, const void* data, size_t length) {
    if (handle < 0 || data == nullptr || length == 0) return;
    SystemPendingFile* held = logHeldFor(handle);
    append(held != nullptr ? *held : holdFor(handle), static_cast<const char*>(data), length);
}

char* logReserveAny(int16_t handle, size_t room) {
    if (handle < 0 || room > LogBufferSize) return nullptr;
    SystemPendingFile* found = logHeldFor(handle);
    SystemPendingFile& held = found != nullptr ? *found : holdFor(handle);
    if (room > LogBufferSize - held.length.load(std::memory_order_relaxed)) flush(held);
    return held.data + held.length.load(std::memory_order_relaxed);
}

void logFlush() {
    for (SystemPendingFile& held : logHeld) flush(held);
}

void logFlushFile(int16_t handle) {
    if (SystemPendingFile* held = logHeldFor(handle)) flush(*held);
}

void logRelease(int16_t handle) {
    if (SystemPendingFile* held = logHeldFor(handle)) {
        flush(*held);
        systemGuardPending(slotOf(*held), nullptr);
        held->handle = -1;
    }
    // A later file may get the same handle; what failed stays known.
    if (NamedFile* file = namedFor(handle)) file->handle = -1;
}

void logNameFile(int16_t handle, const char* name) {
    for (NamedFile& file : named) {
        if (file.handle < 0) file = NamedFile{};
    }
    if (handle < 0 || name == nullptr) return;
    for (NamedFile& file : named) {
        if (file.handle < 0) {
            file.handle = handle;
            file.name = name;
            return;
        }
    }
}

bool logWriteFailed(const char* name) {
    for (const NamedFile& file : named) {
        if (name != nullptr && file.name == name && file.failed) return true;
    }
    return false;
}

// Only the first failure is told: a full disk fails every write after it.
void logNoteWriteFailure(int16_t handle) {
    NamedFile* file = namedFor(handle);
    if (file == nullptr || file->failed) return;
    file->failed = true;
    file->due = true;
    file->reason = systemFileWriteError();
}

bool logFailureDue() { return named[0].due || named[1].due; }

bool logTakeFailure(LogFailure* failure) {
    if (failure == nullptr) return false;
    for (NamedFile& file : named) {
        if (!file.due) continue;
        file.due = false;
        *failure = {file.name, file.reason};
        return true;
    }
    return false;
}
