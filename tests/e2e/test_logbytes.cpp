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
#include <gtest/gtest.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "frontend/tally.h"
#include "support/fake_system.h"
#include "support/files.h"
#include "support/program.h"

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

// ---- The real program: keys through the pipe, the screen to /dev/null

// The exit status; -1 when it had to be killed, 128 + a signal that ended it.
int runLogged(const char* program, const std::string& keys, const std::string& logPath) {
    ProgramStart start;
    start.program = program;
    start.arguments = {"/log=" + logPath};
    start.environment = {"LC_ALL=C"};
    start.outputFile = "/dev/null";
    return runProgram(start, keys).status;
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
    TemporaryFolder folder("tally-logbytes");
    ASSERT_FALSE(folder.path().empty());
    std::string table;
    for (const TapeCase& c : tapeCases) {
        const std::string logPath = folder.file("log" + std::to_string(c.seed));
        // The tapes type more digits than an operand takes: from a pipe the
        // refused keys make the status 1 (the program before said nothing).
        const int status = runLogged(program, randomTape(c.seed, c.keys), logPath);
        ASSERT_TRUE(status == 0 || status == 1) << "seed " << c.seed << ": status " << status;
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

// Random pieces of input, now and then no input there yet (the program would
// wait), and the log's writes cut short or interrupted.
struct Pieces {
    std::mt19937_64 engine;
    FakeSystem system;

    explicit Pieces(uint64_t seed) : engine(seed) {}
    uint64_t below(uint64_t n) { return engine() % n; }

    CallStep read(int fd) {
        if (fd != FakeInput) return {};
        return atMost(1 + below(below(4) == 0 ? 4096 : 64));
    }
    CallStep write(int fd, size_t length) {
        if (fd != system.lastOpened) return {};
        const uint64_t roll = below(6);
        if (roll == 0) return failWith(EINTR);
        return roll == 1 ? atMost(1 + below(length)) : CallStep{};
    }
};

TEST(LogBytes, InPiecesWithWaitsAndShortWritesTheLogIsTheSame) {
    if (std::getenv("TALLY_LOG_REFERENCE") != nullptr) GTEST_SKIP() << "making the table";
    setenv("LC_ALL", "C", 1);  // "." is the separator the tapes use
    TemporaryFolder folder("tally-logbytes");
    ASSERT_FALSE(folder.path().empty());
    for (const TapeCase& c : tapeCases) {
        Pieces pieces(c.seed + 1);
        FakeSystem& fake = pieces.system;
        fake.input = {{randomTape(c.seed, c.keys), nullptr}};
        fake.onRead = [&pieces](int fd, size_t) { return pieces.read(fd); };
        fake.onWrite = [&pieces](int fd, size_t length) { return pieces.write(fd, length); };
        fake.inputWaiting = [&pieces] { return pieces.below(5) != 0; };
        useFakeSystem(&fake);
        const std::string logPath = folder.file("log" + std::to_string(c.seed));
        std::string name = "tally";
        std::string option = "/log=" + logPath;
        char* argv[] = {name.data(), option.data(), nullptr};
        const int status = runTally(2, argv);
        useFakeSystem(nullptr);
        // Only the keys that the operand refused are told, and they make the status 1.
        const std::string errors = fake.written(FakeErrors);
        EXPECT_EQ(status, errors.empty() ? 0 : 1) << "seed " << c.seed;
        for (size_t at = 0; at < errors.size(); at = errors.find('\n', at) + 1) {
            EXPECT_EQ(errors.compare(at, 12, "tally: line "), 0) << errors.substr(at, 80);
        }
        const std::string log = readFile(logPath);
        EXPECT_EQ(log.size(), c.logLength) << "seed " << c.seed;
        EXPECT_EQ(fnv1a(log), c.logHash) << "seed " << c.seed;
    }
}

}  // namespace
