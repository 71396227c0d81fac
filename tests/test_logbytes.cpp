// The log's bytes for random tapes, against the log that the program wrote
// before it gathered its log in memory (one write per field). The table below
// holds the length and the FNV-1a hash of that program's log for each tape;
// the tapes are made here from their seeds. Each tape runs twice: through the
// real program, and in this process with its input in random pieces, waits
// between them (each one writes the log out) and the log's writes cut short
// or interrupted.
//
// To make the table again with another program (one that writes the log as
// before), set TALLY_LOG_REFERENCE to its path: the rows are printed and the
// comparisons skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "frontend/system_posix.h"
#include "frontend/tally.h"

namespace {

// ---- The tapes

// Operands of up to 12 digits (the editor takes 10) and up to 8 decimals (it
// takes 6), the sign key, backspace, keys the editor ignores, operators on
// empty operands, small exponents and now and then a result too long to
// show whole; one ESC ends the tape, after an operator or inside an operand.
std::string randomTape(uint64_t seed, size_t count) {
    std::mt19937_64 engine(seed);
    const auto below = [&engine](uint64_t n) { return engine() % n; };
    const auto digit = [&]() { return static_cast<char>('0' + below(10)); };
    const std::string operators = "+++---**//%%^\r\r";
    const std::string ignored = "xq!;:= a,";
    std::string tape;
    bool exponent = false;
    while (tape.size() < count) {
        if (exponent) {
            tape += below(8) == 0 ? std::string("6")
                                  : std::string(1, static_cast<char>('0' + below(5)));
        } else if (below(40) == 0) {
            tape += "9999999999^6";
        } else if (below(10) != 0) {
            for (uint64_t i = below(13); i > 0; --i) tape += digit();
            if (below(3) == 0) {
                tape += '.';
                for (uint64_t i = below(9); i > 0; --i) tape += digit();
            }
            if (below(8) == 0) tape += 'S';
            if (below(12) == 0) tape += '\b';
            if (below(20) == 0) tape += ignored[below(ignored.size())];
        }
        const char key = operators[below(operators.size())];
        tape += key;
        exponent = key == '^';
    }
    if (below(2) == 0) tape += "12.5";
    tape += '\x1b';
    return tape;
}

uint64_t fnv1a(const std::string& bytes) {
    uint64_t hash = 14695981039346656037ull;
    for (char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

struct TapeCase {
    uint64_t seed;
    size_t keys;
    size_t logLength;  // the log that the program wrote before
    uint64_t logHash;
};

// Made with the program as it was before the log was gathered in memory.
const TapeCase tapeCases[] = {
#include "logbytes_reference.inc"
};

// ---- Files

class TemporaryFolder {
  public:
    TemporaryFolder() {
        char pattern[] = "/tmp/tally-logbytes.XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made != nullptr ? made : "";
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out);
}

// ---- The real program: keys from a file, the screen to /dev/null

// The exit status, or -1 when the program did not end by itself.
int runProgram(const char* program, const std::string& keysPath, const std::string& logPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, keysPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string name = program;
    std::string option = "/log=" + logPath;
    char* argv[] = {name.data(), option.data(), nullptr};
    std::string locale = "LC_ALL=C";
    char* envp[] = {locale.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string describe(const TapeCase& c, const std::string& log) {
    char row[96];
    std::snprintf(row, sizeof row, "{%" PRIu64 ", %zu, %zu, 0x%016" PRIx64 "},", c.seed, c.keys,
                  log.size(), fnv1a(log));
    return row;
}

TEST(LogBytes, RealProgramWritesTheSameLogAsBefore) {
    const char* reference = std::getenv("TALLY_LOG_REFERENCE");
    const char* program = reference != nullptr ? reference : TALLY_BINARY;
    TemporaryFolder folder;
    ASSERT_FALSE(folder.path().empty());
    std::string table;
    for (const TapeCase& c : tapeCases) {
        const std::string keysPath = folder.path() + "/keys" + std::to_string(c.seed);
        const std::string logPath = folder.path() + "/log" + std::to_string(c.seed);
        ASSERT_TRUE(writeFile(keysPath, randomTape(c.seed, c.keys)));
        ASSERT_EQ(runProgram(program, keysPath, logPath), 0) << "seed " << c.seed;
        const std::string log = readFile(logPath);
        table += describe(c, log) + "\n";
        if (reference != nullptr) continue;
        EXPECT_EQ(log.size(), c.logLength) << "seed " << c.seed;
        EXPECT_EQ(fnv1a(log), c.logHash) << "seed " << c.seed << "; now " << describe(c, log);
    }
    if (reference != nullptr) {
        std::printf("%s", table.c_str());
        GTEST_SKIP() << "printed the table of " << reference;
    }
}

// ---- The same tapes in this process, in pieces

struct Pieces {
    std::mt19937_64 engine{0};
    std::string keys;
    size_t next = 0;
    int logFd = -1;
    uint64_t below(uint64_t n) { return engine() % n; }
};
Pieces pieces;

long piecesRead(int, void* buffer, size_t length) {
    if (pieces.next >= pieces.keys.size()) return 0;
    size_t count = 1 + pieces.below(pieces.below(4) == 0 ? 4096 : 64);
    count = std::min({count, length, pieces.keys.size() - pieces.next});
    std::memcpy(buffer, pieces.keys.data() + pieces.next, count);
    pieces.next += count;
    return static_cast<long>(count);
}

// Now and then no input is there yet, and the program would wait.
int piecesPoll(int, int) { return pieces.below(5) == 0 ? 0 : 1; }

// The screen goes nowhere; the log's writes are cut short or interrupted.
long piecesWrite(int fd, const void* data, size_t length) {
    if (fd != pieces.logFd) return static_cast<long>(length);
    const uint64_t roll = pieces.below(6);
    if (roll == 0) {
        errno = EINTR;
        return -1;
    }
    const size_t count = roll == 1 ? 1 + pieces.below(length) : length;
    return consoleRealSystem()->write(fd, data, count);
}

int piecesOpen(const char* name, int flags, int mode) {
    pieces.logFd = consoleRealSystem()->open(name, flags, mode);
    return pieces.logFd;
}

bool noTerminal(int) { return false; }

const ConsoleSystem piecesSystem = {piecesRead, piecesWrite, piecesOpen, nullptr,
                                    nullptr,    piecesPoll,  noTerminal, nullptr,
                                    nullptr,    nullptr,     nullptr,    nullptr};

TEST(LogBytes, InPiecesWithWaitsAndShortWritesTheLogIsTheSame) {
    if (std::getenv("TALLY_LOG_REFERENCE") != nullptr) GTEST_SKIP() << "making the table";
    setenv("LC_ALL", "C", 1);  // "." is the separator the tapes use
    TemporaryFolder folder;
    ASSERT_FALSE(folder.path().empty());
    consoleUseSystem(&piecesSystem);
    for (const TapeCase& c : tapeCases) {
        pieces = Pieces{};
        pieces.engine.seed(c.seed + 1);
        pieces.keys = randomTape(c.seed, c.keys);
        const std::string logPath = folder.path() + "/log" + std::to_string(c.seed);
        std::string name = "tally";
        std::string option = "/log=" + logPath;
        char* argv[] = {name.data(), option.data(), nullptr};
        EXPECT_EQ(runTally(2, argv), 0) << "seed " << c.seed;
        const std::string log = readFile(logPath);
        EXPECT_EQ(log.size(), c.logLength) << "seed " << c.seed;
        EXPECT_EQ(fnv1a(log), c.logHash) << "seed " << c.seed;
    }
    consoleUseSystem(nullptr);
}

}  // namespace
