// The file services of the tape log: createNewFile, openFileForAppend,
// writeAll, closeFile, and the reason of a failed opening. The arguments are
// checked here; the system behind frontend/system.h does the rest.
// Bytes that the log writer holds for a file go out before it is written
// directly or closed, so that they keep their order and are never lost.
#include "frontend/console.h"
#include "frontend/logwriter.h"
#include "frontend/system.h"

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

const char* fileErrorReason() { return refusedName != nullptr ? refusedName : systemFileError(); }

int16_t writeAll(int16_t handle, const void* data, uint16_t length) {
    if (length == 0) return 0;
    if (handle < 0 || data == nullptr) return -1;
    logFlushFile(handle);
    return systemWriteFile(handle, data, length) ? 0 : -1;
}

int16_t closeFile(int16_t handle) {
    if (handle < 0) return 1;
    logRelease(handle);
    return systemCloseFile(handle) ? 0 : 1;
}
