/*
 * Puts a script in place of the process's standard streams. useScriptedConsole sets three made-up
 * standard handles and installs functions of its own: reads and writes on those handles go to the
 * script, others to the real Win32 call, unless the script makes a file write or flush fail. Null
 * brings the real functions and handles back. The script is kept by pointer in a global, so it
 * must outlive its use, and one runs at a time.
 */
#include <cstdint>
#include <cstring>

#include "console/system_windows.h"
#include "support/scripted_console.h"

namespace {

const ScriptedConsole* script = nullptr;
// Standard handles while the script runs: values no real handle has here.
const HANDLE ScriptInput = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7B10));
const HANDLE ScriptOutput = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7B20));
const HANDLE ScriptError = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7B30));
HANDLE savedInput = nullptr;
HANDLE savedOutput = nullptr;
HANDLE savedError = nullptr;
bool swapped = false;

BOOL WINAPI noConsole(HANDLE handle, LPDWORD mode) {
    if (handle == ScriptInput || handle == ScriptOutput || handle == ScriptError) {
        // GetConsoleMode also fails on a real pipe, so the streams look redirected.
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return GetConsoleMode(handle, mode);
}
BOOL WINAPI scriptedRead(HANDLE handle, LPVOID buffer, DWORD length, LPDWORD read,
                         LPOVERLAPPED overlapped) {
    if (handle != ScriptInput) return ReadFile(handle, buffer, length, read, overlapped);
    *read = static_cast<DWORD>(script->read(buffer, length));
    return TRUE;
}
// The backend has made LF into CR LF for standard output; the script sees LF.
void writeWithoutCarriageReturns(void (*write)(const void*, size_t), const char* data,
                                 size_t length) {
    // Writes the stretches between dropped CRs: "a\r\nb\r\n" arrives as "a", "\nb" and "\n". A CR
    // without an LF after it in the same call is kept.
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        if (data[i] == '\r' && i + 1 < length && data[i + 1] == '\n') {
            write(data + start, i - start);
            start = i + 1;
        }
    }
    write(data + start, length - start);
}
BOOL WINAPI scriptedWrite(HANDLE handle, LPCVOID data, DWORD length, LPDWORD written,
                          LPOVERLAPPED overlapped) {
    if (handle == ScriptOutput || handle == ScriptError) {
        // The count returned is that of the bytes handed in, dropped CRs included, since the
        // caller knows of no others.
        writeWithoutCarriageReturns(handle == ScriptOutput ? script->write : script->writeError,
                                    static_cast<const char*>(data), length);
        *written = length;
        return TRUE;
    }
    if (script->fileWriteFails != nullptr && script->fileWriteFails()) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return WriteFile(handle, data, length, written, overlapped);
}
BOOL WINAPI scriptedFlush(HANDLE handle) {
    if (script->fileSyncFails != nullptr && script->fileSyncFails()) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return FlushFileBuffers(handle);
}

WindowsConsoleSystem scriptedSystem() {
    WindowsConsoleSystem system{};
    system.getConsoleMode = noConsole;
    system.readFile = scriptedRead;
    system.writeFile = scriptedWrite;
    system.flushFile = scriptedFlush;
    return system;
}

}  // namespace

void useScriptedConsole(const ScriptedConsole* console) {
    script = console;
    if (console != nullptr) {
        // A second script in a row must not save the made-up handles over the real ones.
        if (!swapped) {
            savedInput = GetStdHandle(STD_INPUT_HANDLE);
            savedOutput = GetStdHandle(STD_OUTPUT_HANDLE);
            savedError = GetStdHandle(STD_ERROR_HANDLE);
            swapped = true;
        }
        SetStdHandle(STD_INPUT_HANDLE, ScriptInput);
        SetStdHandle(STD_OUTPUT_HANDLE, ScriptOutput);
        SetStdHandle(STD_ERROR_HANDLE, ScriptError);
        const WindowsConsoleSystem system = scriptedSystem();
        consoleUseWindowsSystem(&system);
        return;
    }
    consoleUseWindowsSystem(nullptr);
    // Null without a script before it leaves the handles alone.
    if (swapped) {
        SetStdHandle(STD_INPUT_HANDLE, savedInput);
        SetStdHandle(STD_OUTPUT_HANDLE, savedOutput);
        SetStdHandle(STD_ERROR_HANDLE, savedError);
        swapped = false;
    }
}

// The Win32 console's drawing is not scripted: output is always a pipe here.
bool scriptedConsoleHasTerminalOutput() { return false; }
