/*
 * Feeds the console's system calls from one FakeSystem, reached through a file-wide pointer that
 * useFakeSystem sets together with the call table. A read or write first asks the test's hook for
 * a step, which fails the call through errno or caps its length. After that, reads of descriptor 0
 * consume the scripted chunks, writes to 1 and 2 go only to the journal, and other descriptors
 * reach the real system. The pointer is borrowed, so the FakeSystem must outlive its installation.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "console/system_posix.h"
#include "support/fake_system.h"

CallStep failWith(int error) { return CallStep{0, error}; }
CallStep atMost(size_t limit) { return CallStep{limit, 0}; }

std::string FakeSystem::written(int fd) const {
    std::string all;
    for (const FakeWrite& w : journal) {
        if (w.fd == fd) all += w.bytes;
    }
    return all;
}

size_t FakeSystem::writeCalls(int fd) const {
    return static_cast<size_t>(std::count_if(journal.begin(), journal.end(),
                                             [fd](const FakeWrite& w) { return w.fd == fd; }));
}

std::vector<InputChunk> oneKeyPerRead(const std::string& keys) {
    std::vector<InputChunk> chunks;
    for (char key : keys) chunks.push_back({std::string(1, key), nullptr});
    return chunks;
}

namespace {

FakeSystem* fake = nullptr;

CallStep stepFor(const std::function<CallStep(int, size_t)>& hook, int fd, size_t length) {
    // Without a hook the default step applies: no error and a limit of SIZE_MAX, which leaves the
    // length unchanged.
    return hook ? hook(fd, length) : CallStep{};
}

long inputRead(void* buffer, size_t length) {
    if (!fake->inputLeft()) return 0;
    InputChunk& chunk = fake->input[fake->nextInput];
    // The callback is emptied before it runs, so a chunk drained over several reads triggers it
    // once.
    if (chunk.before) std::exchange(chunk.before, nullptr)();
    const size_t count = std::min(chunk.bytes.size(), length);
    std::memcpy(buffer, chunk.bytes.data(), count);
    chunk.bytes.erase(0, count);
    // A partly read chunk stays current: five bytes read two at a time go out as 2, 2 and 1.
    if (chunk.bytes.empty()) ++fake->nextInput;
    return static_cast<long>(count);
}

long fakeRead(int fd, void* buffer, size_t length) {
    const CallStep step = stepFor(fake->onRead, fd, length);
    if (step.error != 0) {
        errno = step.error;
        return -1;
    }
    length = std::min(length, step.limit);
    if (fd == FakeInput) return inputRead(buffer, length);
    return consoleRealSystem()->read(fd, buffer, length);
}

long fakeWrite(int fd, const void* data, size_t length) {
    const CallStep step = stepFor(fake->onWrite, fd, length);
    if (step.error != 0) {
        errno = step.error;
        return -1;
    }
    length = std::min(length, step.limit);
    long taken = static_cast<long>(length);
    if (fd != FakeScreen && fd != FakeErrors) taken = consoleRealSystem()->write(fd, data, length);
    // A failed or empty write leaves no journal entry and skips afterWrite; a short one records
    // only the bytes taken.
    if (taken <= 0) return taken;
    fake->journal.push_back(
        {fd, std::string(static_cast<const char*>(data), static_cast<size_t>(taken))});
    if (fake->afterWrite) fake->afterWrite(fd);
    return taken;
}

int fakeOpen(const char* name, int flags, int mode) {
    if (fake->openError != 0) {
        errno = fake->openError;
        return -1;
    }
    // A failing real open also lands in lastOpened, whereas an openError refusal leaves the
    // earlier value.
    fake->lastOpened = consoleRealSystem()->open(name, flags, mode);
    return fake->lastOpened;
}

int fakePoll(int, int) {
    return fake->inputLeft() && (!fake->inputWaiting || fake->inputWaiting()) ? 1 : 0;
}

bool fakeIsTerminal(int fd) { return fd == FakeScreen && fake->outputIsTerminal; }

int fakeColumns(int) { return fake->columns; }
int fakeRows(int) { return 0; }  // no height: no view on a screen of its own
int fakeWriteback(int fd) {
    fake->writebacks.push_back(fd);
    return consoleRealSystem()->startWriteback(fd);
}

// Null members stay the real calls.
const ConsoleSystem fakeSystem = {fakeRead, fakeWrite,      fakeOpen, nullptr,  nullptr,
                                  fakePoll, fakeIsTerminal, nullptr,  nullptr,  nullptr,
                                  nullptr,  fakeColumns,    nullptr,  fakeRows, fakeWriteback};

}  // namespace

void useFakeSystem(FakeSystem* system) {
    // The fake functions use this pointer unchecked, so a null pointer has to go with removing the
    // table.
    fake = system;
    consoleUseSystem(system != nullptr ? &fakeSystem : nullptr);
}
