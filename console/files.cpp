// The file services: for the tape log createNewFile, openFileForAppend,
// writeAll and closeFile, and readFileEnd for the end of one being
// continued; for a log being checked openFileForReading, readFileBytes and
// closeReadFile; and the reason of a failure. The arguments
// are checked here; the system behind console/system.h does the rest.
// Bytes that the log writer holds for a file go out before it is written
// directly or closed, so that they keep their order and are never lost.
#include "console/console.h"
#include "console/logwriter.h"
#include "console/system.h"

namespace {

// Set when a name never reached the system.
const char* refusedName = nullptr;

bool nameGiven(const char* name, int16_t* handle) {
    if (handle != nullptr) *handle = -1;
    refusedName = nullptr;
    if (handle != nullptr && name != nullptr && name[0] != '\0') return true;
    refusedName = "No file name";
    return false;
}

}  // namespace

int16_t createNewFile(const char* name, int16_t* handle) {
    if (!nameGiven(name, handle)) return 1;
    return systemCreateFile(name, handle) ? 0 : 1;
}

int16_t openFileForAppend(const char* name, int16_t* handle) {
    if (!nameGiven(name, handle)) return 1;
    return systemAppendFile(name, handle) ? 0 : 1;
}

int16_t openFileForReading(const char* name, int16_t* handle) {
    if (!nameGiven(name, handle)) return 1;
    return systemOpenFileForReading(name, handle) ? 0 : 1;
}

int16_t readFileBytes(int16_t handle, void* buffer, uint16_t room, uint16_t* got) {
    if (got == nullptr) return -1;
    *got = 0;
    if (handle < 0 || buffer == nullptr || room == 0) return -1;
    refusedName = nullptr;
    size_t count = 0;
    if (!systemReadFile(handle, buffer, room, &count)) return -1;
    *got = static_cast<uint16_t>(count);
    return 0;
}

void closeReadFile(int16_t handle) {
    if (handle >= 0) systemCloseReadFile(handle);
}

int16_t readFileEnd(const char* name, void* buffer, uint16_t room, uint16_t* got) {
    if (got == nullptr) return 1;
    *got = 0;
    int16_t unused = -1;
    if (!nameGiven(name, &unused) || buffer == nullptr || room == 0) return 1;
    size_t count = 0;
    if (!systemReadFileEnd(name, buffer, room, &count)) return 1;
    *got = static_cast<uint16_t>(count);
    return 0;
}

const char* fileErrorReason() { return refusedName != nullptr ? refusedName : systemFileError(); }

int16_t writeAll(int16_t handle, const void* data, uint16_t length) {
    if (length == 0) return 0;
    if (handle < 0 || data == nullptr) return -1;
    logFlushFile(handle);
    if (systemWriteFile(handle, data, length)) return 0;
    logNoteWriteFailure(handle);
    return -1;
}

int16_t closeFile(int16_t handle) {
    if (handle < 0) return 1;
    logRelease(handle);
    return systemCloseFile(handle) ? 0 : 1;
}
