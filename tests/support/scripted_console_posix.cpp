#include <cerrno>

#include "console/system_posix.h"
#include "support/scripted_console.h"

namespace {

const ScriptedConsole* script = nullptr;

long scriptedRead(int, void* buffer, size_t length) {
    return static_cast<long>(script->read(buffer, length));
}
long scriptedWrite(int fd, const void* data, size_t length) {
    if (fd == 1 || fd == 2) {
        (fd == 1 ? script->write : script->writeError)(data, length);
        return static_cast<long>(length);
    }
    if (script->fileWriteFails != nullptr && script->fileWriteFails()) {
        errno = ENOSPC;
        return -1;
    }
    return consoleRealSystem()->write(fd, data, length);
}
int scriptedFsync(int fd) {
    if (script->fileSyncFails != nullptr && script->fileSyncFails()) {
        errno = EIO;
        return -1;
    }
    return consoleRealSystem()->fsync(fd);
}
int scriptedPoll(int, int) { return script->inputWaiting() ? 1 : 0; }
// Standard input is never a terminal, so raw mode is never asked for.
bool scriptedIsTerminal(int fd) {
    return fd == 1 && script->outputIsTerminal != nullptr && script->outputIsTerminal();
}
int eightyColumns(int) { return 80; }
int noRows(int) { return 0; }       // no height: no view on a screen of its own
int noWriteback(int) { return 0; }  // the disk's work is the fsync's, scripted too

// open and close, and the terminal's modes (null), stay the real ones.
const ConsoleSystem scriptedSystem = {
    scriptedRead, scriptedWrite,      nullptr, scriptedFsync, nullptr,
    scriptedPoll, scriptedIsTerminal, nullptr, nullptr,       nullptr,
    nullptr,      eightyColumns,      nullptr, noRows,        noWriteback};

}  // namespace

void useScriptedConsole(const ScriptedConsole* console) {
    script = console;
    consoleUseSystem(console != nullptr ? &scriptedSystem : nullptr);
}

bool scriptedConsoleHasTerminalOutput() { return true; }
