// The POSIX backend's seam faked for running the whole calculator in this
// process: standard input from scripted chunks, standard output and error
// kept in a journal, files real (a log, a log being checked), and faults that
// a test provokes on any read or write. Standard input is never a terminal;
// the terminal's modes, the signal handlers and file status stay real.
#ifndef TESTS_SUPPORT_FAKE_SYSTEM_H
#define TESTS_SUPPORT_FAKE_SYSTEM_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr int FakeInput = 0;
constexpr int FakeScreen = 1;
constexpr int FakeErrors = 2;

// What one read of standard input hands out, and what runs just before its
// first bytes go.
struct InputChunk {
    std::string bytes;
    std::function<void()> before;
};

struct FakeWrite {
    int fd;
    std::string bytes;
};

// What a read or write call does: go on with at most `limit` bytes, or fail
// with `error` (when it is not 0). A write limited to 0 takes nothing.
struct CallStep {
    size_t limit = SIZE_MAX;
    int error = 0;
};
CallStep failWith(int error);
CallStep atMost(size_t limit);

struct FakeSystem {
    std::vector<InputChunk> input;  // one read hands out at most one chunk
    size_t nextInput = 0;
    // Asked by each read (standard input and files) and each write before it
    // happens; null: every call goes on whole.
    std::function<CallStep(int fd, size_t length)> onRead;
    std::function<CallStep(int fd, size_t length)> onWrite;
    // After each write that took bytes.
    std::function<void(int fd)> afterWrite;
    // Whether more input waits at once while chunks remain (none waits after
    // the last); null: it does.
    std::function<bool()> inputWaiting;
    bool outputIsTerminal = false;   // standard output
    int columns = 80;                // the terminal's width when it is one
    std::vector<FakeWrite> journal;  // every write that took bytes, in order, files included
    std::vector<int> writebacks;     // the files whose disk writing was started, in order
    int lastOpened = -1;             // the descriptor of the file opened last
    int openError = 0;               // not 0: every open fails with it

    std::string written(int fd) const;
    size_t writeCalls(int fd) const;
    bool inputLeft() const { return nextInput < input.size(); }
};

// Null: the real system again.
void useFakeSystem(FakeSystem* fake);

// Each key in a chunk of its own.
std::vector<InputChunk> oneKeyPerRead(const std::string& keys);

#endif
