// The real program in a real pseudo-terminal: a private tmux server runs it in
// an 80 x 40 pane (or a narrower one), keys go in with send-keys and the
// screen is read back cell by cell with capture-pane; pipe-pane keeps the
// bytes the program writes to the terminal.
#include <gmpxx.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/program.h"

namespace {

using Clock = std::chrono::steady_clock;

// A flag among the words that "stty -a" prints ("icanon" or "-icanon").
bool hasFlag(const std::string& sttyOutput, const std::string& flag) {
    std::istringstream words(sttyOutput);
    for (std::string word; words >> word;) {
        if (word == flag) return true;
    }
    return false;
}

// The pane as 40 rows of `width` cells (blanks where nothing is written).
struct Screen {
    std::vector<std::string> rows;

    explicit Screen(const std::string& captured, size_t width = 80) {
        std::istringstream in(captured);
        for (std::string line; std::getline(in, line);) {
            line.resize(width, ' ');
            rows.push_back(line);
        }
        rows.resize(40, std::string(width, ' '));
    }
    std::string text() const {
        std::string all;
        for (const std::string& row : rows) all += row + "\n";
        return all;
    }
    // The first row that holds `text`, or -1.
    int rowWith(const std::string& text) const {
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].find(text) != std::string::npos) return static_cast<int>(i);
        }
        return -1;
    }
    std::string cells(int row, size_t from, size_t count) const {
        if (row < 0 || static_cast<size_t>(row) >= rows.size()) return "<no row>";
        return rows[static_cast<size_t>(row)].substr(from, count);
    }
};

// The instructions' last line; the tape starts two rows below it.
constexpr const char* InstructionsEnd = "Press S to change sign.";

struct Setting {
    int width = 80;
    std::string term = "xterm";  // "-" leaves TERM unset
    bool keepBytes = false;      // pipe-pane keeps what reaches the terminal in "bytes"
    int height = 40;
};

class TerminalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder.empty());
        socket = "tally-e2e-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(socket.begin(), socket.end(), '/', '-');  // parameterised names
    }
    void TearDown() override { stopServer(); }

    // kill-server returns before the server has gone, and a client that comes
    // in between reaches the dying server ("server exited unexpectedly"): wait
    // until nothing answers on the socket, then remove the socket file the
    // server leaves behind.
    void stopServer() {
        tmux("kill-server");
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        for (;;) {
            const std::string answer = tmux("list-sessions");
            const bool gone = answer.find("no server running") != std::string::npos ||
                              answer.find("error connecting") != std::string::npos;
            if (gone || Clock::now() > deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        unlink(socketPath().c_str());
    }

    std::string socketPath() const {
        const char* tmuxFolder = std::getenv("TMUX_TMPDIR");
        return std::string(tmuxFolder != nullptr && *tmuxFolder != '\0' ? tmuxFolder : "/tmp") +
               "/tmux-" + std::to_string(getuid()) + "/" + socket;
    }

    std::string tmux(const std::string& arguments) {
        return commandOutput("tmux -L " + shellQuoted(socket) + " -f /dev/null " + arguments +
                             " 2>&1");
    }

    // The pane's shell saves the terminal modes, runs the program (its pid in
    // the file "pid"), saves the modes again and then the status, and waits so
    // that the last screen stays readable. A test may start again: the files
    // of the last run go first.
    void start(const std::string& arguments = "", const Setting& setting = Setting()) {
        stopServer();
        for (const char* name : {"pid", "status", "before", "after", "bytes", "go"})
            unlink((folder + "/" + name).c_str());
        width_ = static_cast<size_t>(setting.width);
        const std::string term = setting.term == "-"
                                     ? "unset TERM\n"
                                     : "export TERM=" + shellQuoted(setting.term) + "\n";
        const std::string script =
            "export LC_ALL=C\n" + term +
            (setting.keepBytes ? "while [ ! -e go ]; do sleep 0.02; done\n" : "") +
            "stty -a > before\n"
            "sh -c 'echo $$ > pid; exec \"$0\" \"$@\"' " +
            shellQuoted(TALLY_BINARY) + " " + arguments +
            "\n"
            "code=$?\n"
            "stty -a > after\n"
            "echo $code > status.tmp && mv status.tmp status\n"
            "exec sleep 600\n";
        ASSERT_TRUE(writeFile(folder + "/run.sh", script));
        const std::string output =
            tmux("new-session -d -x " + std::to_string(setting.width) + " -y " +
                 std::to_string(setting.height) + " -c " + shellQuoted(folder) + " 'sh ./run.sh'");
        ASSERT_EQ(output, "");
        if (setting.keepBytes) {
            ASSERT_EQ(
                tmux("pipe-pane -t 0 -o " + shellQuoted("cat > " + shellQuoted(folder + "/bytes"))),
                "");
            ASSERT_TRUE(writeFile(folder + "/go", "go"));
        }
    }

    std::string bytesWritten() { return readFile(folder + "/bytes"); }

    Screen screen() { return Screen(tmux("capture-pane -p -t 0"), width_); }

    // Polls the pane until the test holds; gives the last screen either way.
    Screen waitFor(const std::function<bool(const Screen&)>& test,
                   std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
        const auto deadline = Clock::now() + limit;
        for (;;) {
            Screen now = screen();
            if (test(now) || Clock::now() > deadline) return now;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    Screen waitForText(const std::string& text) {
        Screen now = waitFor([&](const Screen& s) { return s.rowWith(text) >= 0; });
        EXPECT_GE(now.rowWith(text), 0) << "waiting for \"" << text << "\" on\n" << now.text();
        return now;
    }
    Screen waitForReady() { return waitForText(InstructionsEnd); }

    void type(const std::string& literal) { tmux("send-keys -t 0 -l " + shellQuoted(literal)); }
    void press(const std::string& keyName) { tmux("send-keys -t 0 " + keyName); }

    // Types a line's keys and waits until its row shows "= " (one row per
    // completed line, so row `row` is known beforehand).
    Screen typeLine(const std::string& keys, int row) {
        type(keys);
        Screen now = waitFor([&](const Screen& s) { return s.cells(row, 21, 2) == "= "; });
        EXPECT_EQ(now.cells(row, 21, 2), "= ") << now.text();
        return now;
    }

    // Waits for the program's end; gives its exit status (or -1).
    int status(std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            const std::string text = readFile(folder + "/status");
            if (!text.empty()) return std::atoi(text.c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    void expectModesRestored() {
        const std::string before = readFile(folder + "/before");
        const std::string after = readFile(folder + "/after");
        ASSERT_FALSE(before.empty());
        EXPECT_TRUE(hasFlag(before, "icanon") && hasFlag(before, "echo")) << before;
        EXPECT_EQ(after, before);
    }

    // The pane terminal's modes right now, read from outside.
    std::string currentModes() {
        std::string tty = tmux("display-message -p -t 0 '#{pane_tty}'");
        while (!tty.empty() && tty.back() == '\n') tty.pop_back();
        return commandOutput("stty -a -F " + shellQuoted(tty) + " 2>&1");
    }

    // While the program runs, the terminal is raw: no echo, no line editing.
    void expectRawMode() {
        const std::string modes = currentModes();
        EXPECT_TRUE(hasFlag(modes, "-icanon") && hasFlag(modes, "-echo") && hasFlag(modes, "isig"))
            << modes;
    }

    pid_t programPid() {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
            const std::string text = readFile(folder + "/pid");
            if (!text.empty()) return static_cast<pid_t>(std::atol(text.c_str()));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    void typeSmallTape();

    TemporaryFolder temporary{"tally-tty"};  // removed after TearDown has stopped tmux
    const std::string folder = temporary.path();
    std::string socket;
    size_t width_ = 80;
};

TEST_F(TerminalTest, BannerAndInstructions) {
    start();
    const Screen s = waitForReady();
    EXPECT_EQ(s.rows[0].substr(0, 79),
              "tally v1.0 - a 'rolling' calculator. (c) 2026 the tally developers, MIT licence");
    EXPECT_EQ(s.rows[1], std::string(80, ' '));
    EXPECT_EQ(s.rows[2].substr(0, 79),
              "Enter an operand, followed by an operator, followed by an operand. ESC to quit.");
    EXPECT_EQ(s.rows[3].substr(0, 78),
              "Operators: + add  - sub  / div  * mul  % perc  ^ exp.  Press S to change sign.");
    EXPECT_EQ(s.rows[4], std::string(80, ' '));
    press("Escape");
    EXPECT_EQ(status(), 0);
    expectModesRestored();
}

TEST_F(TerminalTest, ExampleTapeColumns) {
    start();
    waitForReady();
    const int first = 5;
    typeLine("12+", first);
    typeLine("3*", first + 1);
    type("2");
    press("Enter");
    Screen s = waitFor([&](const Screen& now) { return now.cells(first + 2, 23, 2) == "30"; });
    const char expectedOperators[] = {' ', '+', '*'};
    const char* expectedOperands[] = {"12", " 3", " 2"};
    const char* expectedResults[] = {"12", "15", "30"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("line " + std::to_string(i));
        EXPECT_EQ(s.cells(first + i, 0, 1), std::string(1, expectedOperators[i]));
        EXPECT_EQ(s.cells(first + i, 11, 2), expectedOperands[i]);  // last digit in column 12
        EXPECT_EQ(s.cells(first + i, 13, 8), std::string(8, ' '));
        EXPECT_EQ(s.cells(first + i, 21, 2), "= ");
        EXPECT_EQ(s.cells(first + i, 23, 3), std::string(expectedResults[i]) + " ");
    }
    EXPECT_EQ(s.rows[first + 3][0], ' ');  // the fourth line begins with " "
    press("Escape");
    s = waitForText("Goodbye");
    EXPECT_EQ(s.cells(first + 3, 21, 9), "= Goodbye");
    EXPECT_EQ(status(), 0);
    expectModesRestored();
}

TEST_F(TerminalTest, SeparatorAndDecimalsColumns) {
    start();
    waitForReady();
    type("1.5*");
    Screen s = waitFor([](const Screen& now) { return now.cells(5, 23, 3) == "1.5"; });
    EXPECT_EQ(s.cells(5, 12, 3), "1.5");  // "1" in 12, "." in 13, "5" in 14
    // While typing, the pending operator stands in column 0 and the operand
    // keeps its separator in column 13.
    type("2.25");
    s = waitFor([](const Screen& now) { return now.cells(6, 12, 4) == "2.25"; });
    EXPECT_EQ(s.rows[6][0], '*');
    EXPECT_EQ(s.cells(6, 12, 4), "2.25");
    press("Enter");
    s = waitFor([](const Screen& now) { return now.cells(6, 23, 5) == "3.375"; });
    EXPECT_EQ(s.cells(6, 21, 7), "= 3.375");
    press("Escape");
    EXPECT_EQ(status(), 0);
}

// Backspace, the sign key and keys that must do nothing.
TEST_F(TerminalTest, EditingKeys) {
    start();
    waitForReady();
    type("129");
    press("BSpace");
    type("S");
    press("Left");
    press("Up");
    press("F1");
    press("F5");
    press("Home");
    press("DC");
    type("ax=");
    type("3");
    Screen s = waitFor([](const Screen& now) { return now.cells(5, 9, 4) == "-123"; });
    EXPECT_EQ(s.cells(5, 0, 21), "         -123        ");
    press("Enter");
    s = waitFor([](const Screen& now) { return now.cells(5, 21, 6) == "= -123"; });
    EXPECT_EQ(s.cells(5, 21, 6), "= -123");
    // An arrow key never quits: the program still waits for keys.
    EXPECT_EQ(readFile(folder + "/status"), "");
    press("Escape");
    EXPECT_EQ(status(), 0);
}

TEST_F(TerminalTest, DivisionByZero) {
    start();
    waitForReady();
    type("7/0+");
    Screen s = waitForText("DIV BY ZERO");
    EXPECT_EQ(s.cells(6, 0, 1), "/");
    EXPECT_EQ(s.cells(6, 21, 13), "= DIV BY ZERO");
    type("1");
    press("Enter");
    s = waitFor([](const Screen& now) { return now.cells(7, 21, 3) == "= 8"; });
    EXPECT_EQ(s.cells(7, 0, 1), "+");
    EXPECT_EQ(s.cells(7, 21, 3), "= 8");
    press("Escape");
    EXPECT_EQ(status(), 0);
}

TEST_F(TerminalTest, LongResultCutAtColumn78) {
    start();
    waitForReady();
    type("9999999999^6");
    press("Enter");
    Screen s = waitForText("...");
    const int row = s.rowWith("...");
    EXPECT_EQ(s.cells(row, 0, 1), "^");
    EXPECT_EQ(s.cells(row, 23, 56), "99999999940000000014999999998000000000149999999994000...");
    EXPECT_EQ(s.cells(row, 76, 4), "... ");  // ends in column 78
    press("Escape");
    EXPECT_EQ(status(), 0);
}

// With /wide a long result goes on in the rows below, each holding the next
// 56 characters from column 23 up to column 78, so the digits stay in one
// column and nothing wraps; the tape goes on below.
TEST_F(TerminalTest, WideResultContinuesInColumn23) {
    start("/wide");
    waitForReady();
    type("2^1000");
    press("Enter");
    // 2^1000 has 302 digits: five full rows of 56 and 22 in a sixth.
    mpz_class power;
    mpz_ui_pow_ui(power.get_mpz_t(), 2, 1000);
    const std::string digits = power.get_str(10);
    ASSERT_EQ(digits.size(), 302u);
    const int first = 6;
    Screen s = waitFor(
        [&](const Screen& now) { return now.cells(first + 5, 23, 22) == digits.substr(280); });
    EXPECT_EQ(s.cells(first, 0, 1), "^");
    EXPECT_EQ(s.cells(first, 21, 2), "= ");
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        const std::string part = digits.substr(static_cast<size_t>(i) * 56, 56);
        if (i > 0) {
            EXPECT_EQ(s.cells(first + i, 0, 23), std::string(23, ' ')) << s.text();
        }
        EXPECT_EQ(s.cells(first + i, 23, part.size()), part) << s.text();
        EXPECT_EQ(s.cells(first + i, 23 + part.size(), 80 - 23 - part.size()),
                  std::string(80 - 23 - part.size(), ' '))
            << s.text();
    }
    type("1+");
    s = waitFor([&](const Screen& now) { return now.cells(first + 6, 21, 3) == "= 1"; });
    EXPECT_EQ(s.cells(first + 6, 0, 24), "            1        = 1") << s.text();
    press("Escape");
    EXPECT_EQ(status(), 0);
    expectModesRestored();
}

// /quiet: no banner or instructions, and ESC leaves no row behind.
TEST_F(TerminalTest, QuietShowsOnlyTheTape) {
    start("/quiet");
    typeLine("12+", 0);
    type("5");
    waitFor([](const Screen& now) { return now.cells(1, 12, 1) == "5"; });
    press("Escape");
    EXPECT_EQ(status(), 0);
    const Screen s = screen();
    EXPECT_EQ(s.rows[0].substr(0, 26), "           12        = 12 ") << s.text();
    EXPECT_EQ(s.rows[1], std::string(80, ' ')) << s.text();
    EXPECT_EQ(s.rowWith("tally v1.0"), -1) << s.text();
    EXPECT_EQ(s.rowWith("Goodbye"), -1) << s.text();
    expectModesRestored();
}

TEST_F(TerminalTest, EscapeEndsAtOnce) {
    start();
    waitForReady();
    type("42");
    waitFor([](const Screen& now) { return now.cells(5, 11, 2) == "42"; });
    const auto pressed = Clock::now();
    press("Escape");
    EXPECT_EQ(status(), 0);
    EXPECT_LT(Clock::now() - pressed, std::chrono::seconds(2));
    const Screen s = waitForText("Goodbye");
    EXPECT_EQ(s.cells(5, 11, 19), "42        = Goodbye");
    expectModesRestored();
}

// The user sees a refused key refused: nothing more is said, and the status
// stays 0.
TEST_F(TerminalTest, RefusedKeysAreOnlyRefused) {
    start();
    waitForReady();
    type("123456789012");
    press("Enter");
    Screen s = waitFor([](const Screen& now) { return now.cells(5, 21, 12) == "= 1234567890"; });
    EXPECT_EQ(s.cells(5, 0, 33), "   1234567890        = 1234567890");
    press("Escape");
    EXPECT_EQ(status(), 0);
    s = waitForText("Goodbye");
    EXPECT_EQ(s.rowWith("tally: "), -1) << s.text();
}

TEST_F(TerminalTest, RejectedArgumentShowsHelpAndStatusOne) {
    start("/nolog");
    const Screen s = waitForText("See TALLY.TXT for details.");
    EXPECT_GE(
        s.rowWith("usage: tally [/log=file.log [/append]] [/wide] [/quiet] [/places=n] [/sep=c]"),
        0);
    EXPECT_EQ(s.rowWith("Enter an operand"), -1);
    EXPECT_EQ(status(), 1);
    expectModesRestored();
}

TEST_F(TerminalTest, ModesRestoredAfterSigint) {
    start();
    waitForReady();
    type("5+");
    waitFor([](const Screen& now) { return now.cells(5, 21, 3) == "= 5"; });
    expectRawMode();
    const pid_t pid = programPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGINT), 0);
    EXPECT_EQ(status(), 128 + SIGINT);
    expectModesRestored();
}

TEST_F(TerminalTest, ModesRestoredAfterSigterm) {
    start();
    waitForReady();
    type("5");
    waitFor([](const Screen& now) { return now.cells(5, 12, 1) == "5"; });
    expectRawMode();
    const pid_t pid = programPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(status(), 128 + SIGTERM);
    expectModesRestored();
}

// ---- Every terminal and every redirection ----

// Row 10 after the small tape's keys (below).
const std::string CurrentRow = "           -1        ";

// Keys typed at the terminal, rows to a file: the terminal keeps its own
// modes and echoes each line as it is typed; the file gets the plain rows.
TEST_F(TerminalTest, OutputToAFileLeavesTheTerminalEchoing) {
    start("> out.txt");
    const pid_t pid = programPid();
    ASSERT_GT(pid, 0);
    type("12+3*2");
    Screen s = waitForText("12+3*2");
    const std::string modes = currentModes();
    EXPECT_TRUE(hasFlag(modes, "icanon") && hasFlag(modes, "echo")) << modes;
    press("Enter");
    type("7");
    press("Escape");
    press("Enter");
    EXPECT_EQ(status(), 0);
    s = waitForText("7^[");
    EXPECT_GE(s.rowWith("12+3*2"), 0) << s.text();
    expectModesRestored();
    const std::string out = readFile(folder + "/out.txt");
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << "no escape sequence in the file";
    EXPECT_EQ(out.find('\r'), std::string::npos) << out;
    EXPECT_NE(
        out.find(
            "\n           12        = 12\n+           3        = 15\n*           2        = 30\n"
            "            7        = Goodbye\n"),
        std::string::npos)
        << out;
}

// Ctrl-D on a terminal ends the tape as ESC does: the operand typed takes part
// in nothing, and the terminal is given back.
TEST_F(TerminalTest, CtrlDEndsTheTape) {
    start();
    waitForReady();
    typeLine("5+", 5);
    type("42");
    waitFor([](const Screen& now) { return now.cells(6, 11, 2) == "42"; });
    press("C-d");
    EXPECT_EQ(status(), 0);
    const Screen s = waitForText("Goodbye");
    EXPECT_EQ(s.cells(6, 0, 30), "+          42        = Goodbye");
    expectModesRestored();
}

// A signal that ends the program while a row is drawn leaves the cursor on a
// line of its own once the terminal is restored.
TEST_F(TerminalTest, DeathBySignalEndsTheDrawnRow) {
    start("", Setting{80, "xterm", true});
    waitForReady();
    type("42");
    waitFor([](const Screen& now) { return now.cells(5, 11, 2) == "42"; });
    const pid_t pid = programPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(status(), 128 + SIGTERM);
    expectModesRestored();
    const std::string bytes = bytesWritten();
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n")
        << shellQuoted(bytes.substr(bytes.size() - 40));
}

// The keys of a small tape with Backspace, the sign key and a cut result:
// rows 5 to 9 hold -123, 7.5, 2, 9999999999 and 6 with their results (the
// last one cut), and row 10 holds "-1" after ten digits, nine Backspaces and
// the sign key.
void TerminalTest::typeSmallTape() {
    type("129");
    press("BSpace");
    type("S3+7.25");
    press("BSpace");
    press("BSpace");
    type("5*2");
    press("Enter");
    type("9999999999^6");
    press("Enter");
    type("1234567890");
    for (int i = 0; i < 9; ++i) press("BSpace");
    type("S");
}

// A terminal that cannot move the cursor gets no escape byte at all, and
// shows the same screen as an ANSI terminal.
TEST_F(TerminalTest, TerminalWithoutCursorMotionShowsTheSameRows) {
    std::vector<Screen> screens;
    for (const char* term : {"dumb", "-", "xterm"}) {
        SCOPED_TRACE(term);
        start("", Setting{80, term, true});
        waitForReady();
        typeSmallTape();
        screens.push_back(
            waitFor([](const Screen& now) { return now.cells(10, 0, 21) == CurrentRow; }));
        press("Escape");
        EXPECT_EQ(status(), 0);
        expectModesRestored();
        screens.push_back(waitForText("Goodbye"));
        const std::string bytes = bytesWritten();
        ASSERT_NE(bytes.find("Goodbye"), std::string::npos);
        EXPECT_EQ(bytes.find('\x1b') == std::string::npos, std::string(term) != "xterm");
    }
    EXPECT_EQ(screens[0].text(), screens[4].text()) << "while typing";
    EXPECT_EQ(screens[1].text(), screens[5].text()) << "at the end";
    EXPECT_EQ(screens[2].text(), screens[4].text());
    EXPECT_EQ(screens[3].text(), screens[5].text());
    EXPECT_EQ(screens[4].cells(10, 0, 21), CurrentRow) << screens[4].text();
}

class NarrowTerminalTest : public TerminalTest, public ::testing::WithParamInterface<int> {};

// No row wraps at 40 or 60 columns: a row that does not fit ends in "..." in
// the last column, and Backspace leaves nothing stale.
TEST_P(NarrowTerminalTest, RowsAreCutNeverWrapped) {
    const int width = GetParam();
    const size_t w = static_cast<size_t>(width);
    start("", Setting{width, "xterm", false});
    Screen s = waitForText("Operators:");
    EXPECT_EQ(s.rows[0].substr(w - 3), "...") << s.text();
    EXPECT_EQ(s.rows[1], std::string(w, ' ')) << "the banner did not wrap";
    EXPECT_EQ(s.rows[2].substr(0, 6), "Enter ");
    EXPECT_EQ(s.rows[3].substr(0, 10), "Operators:");
    typeSmallTape();
    s = waitFor([](const Screen& now) { return now.cells(10, 0, 21) == CurrentRow; });
    EXPECT_EQ(s.cells(5, 0, 27), "         -123        = -123");
    EXPECT_EQ(s.cells(6, 0, 29), "+           7.5      = -115.5");
    EXPECT_EQ(s.cells(8, 0, 33), "   9999999999        = 9999999999");
    const std::string power = "99999999940000000014999999998000000000149999999994000";
    EXPECT_EQ(s.rows[9], "^           6        = " + power.substr(0, w - 26) + "...") << s.text();
    EXPECT_EQ(s.rows[10], CurrentRow + std::string(w - 21, ' ')) << "Backspace left nothing stale";
    press("Escape");
    EXPECT_EQ(status(), 0);
    expectModesRestored();
}

INSTANTIATE_TEST_SUITE_P(Terminal, NarrowTerminalTest, ::testing::Values(40, 60));

// A resize while the program waits redraws the current row at the new width.
TEST_F(TerminalTest, ResizeRedrawsTheCurrentRow) {
    start("", Setting{80, "xterm", true});
    waitForReady();
    typeLine("5+", 5);
    type("123");
    waitFor([](const Screen& now) { return now.cells(6, 10, 3) == "123"; });
    const auto settle = Clock::now() + std::chrono::milliseconds(300);
    while (Clock::now() < settle) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const size_t before = bytesWritten().size();
    ASSERT_EQ(tmux("resize-window -t 0 -x 30 -y 40"), "");
    const std::string redraw = "\r+         123\x1b[K\r\x1b[13C";
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (bytesWritten().find(redraw, before) == std::string::npos && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(bytesWritten().find(redraw, before), std::string::npos)
        << shellQuoted(bytesWritten().substr(before));
    width_ = 30;
    type("4567");
    press("Enter");
    const Screen s = waitFor([](const Screen& now) { return now.rowWith("= 1234572") >= 0; });
    EXPECT_EQ(s.cells(s.rowWith("1234567"), 0, 30), "+     1234567        = 1234572") << s.text();
    press("Escape");
    EXPECT_EQ(status(), 0);
    const std::string after = readFile(folder + "/after");
    EXPECT_TRUE(hasFlag(after, "icanon") && hasFlag(after, "echo")) << after;
}

// ---- Notes ----

struct NotesPane {
    int width;
    const char* term;
};

class NotesTerminalTest : public TerminalTest, public ::testing::WithParamInterface<NotesPane> {};

// A row as a pane `width` columns wide shows it: whole, or its first cells
// and "..." in the last three columns.
std::string shownRow(const std::string& row, size_t width) {
    if (row.size() <= width) return row + std::string(width - row.size(), ' ');
    return row.substr(0, width - 3) + "...";
}

// A title in column 2; a note in column 40 while it is typed and beside a
// short result, after two blanks beside a longer one, and cut with "..."
// at the last column; Backspace and ESC inside a note leave nothing stale.
// Nothing wraps, and a terminal that cannot move the cursor gets no escape
// byte.
TEST_P(NotesTerminalTest, NotesDrawnCellByCell) {
    const NotesPane pane = GetParam();
    const auto w = static_cast<size_t>(pane.width);
    const bool dumb = std::string(pane.term) == "dumb";
    start("/notes", Setting{pane.width, pane.term, dumb});
    waitForText("Operators:");
    const std::string sixty = "0123456789 The quick brown fox jumps over the lazy dog +-*/%";
    press("Tab");
    type("March");
    press("Enter");
    type("5");
    press("Tab");
    type("Rent");
    press("Enter");
    press("Enter");
    type("1/7");
    press("Tab");
    type(sixty);
    press("Enter");
    press("Enter");
    type("5");
    press("Tab");
    type("Rexx");
    press("BSpace");
    press("BSpace");
    const std::string typing = "            5" + std::string(27, ' ') + "Re";
    Screen s = waitFor([&](const Screen& now) { return now.rows[9] == shownRow(typing, w); });
    EXPECT_EQ(s.rows[9], shownRow(typing, w)) << s.text();
    // ESC drops the note; the next key comes once it has, or ESC and "+"
    // would arrive as one Alt key.
    press("Escape");
    s = waitFor([&](const Screen& now) { return now.rows[9] == shownRow("            5", w); });
    EXPECT_EQ(s.rows[9], shownRow("            5", w)) << s.text();
    type("+");
    const std::vector<std::string> rows = {
        "  March",
        "            5        = 5" + std::string(16, ' ') + "Rent",
        "            1        = 1",
        "/           7        = 0.14285714285714285714  " + sixty,
        "            5        = 5",
        "+",
    };
    s = waitFor([&](const Screen& now) { return now.cells(9, 21, 3) == "= 5"; });
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(5 + i));
        EXPECT_EQ(s.rows[5 + i], shownRow(rows[i], w)) << s.text();
    }
    EXPECT_EQ(s.rows[11], std::string(w, ' ')) << "nothing wrapped";
    press("Escape");
    EXPECT_EQ(status(), 0);
    expectModesRestored();
    if (dumb) {
        EXPECT_EQ(bytesWritten().find('\x1b'), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Terminal, NotesTerminalTest,
                         ::testing::Values(NotesPane{80, "xterm"}, NotesPane{50, "xterm"},
                                           NotesPane{80, "dumb"}),
                         [](const auto& row) {
                             return std::string(row.param.term) + std::to_string(row.param.width);
                         });

// ---- Correcting earlier rows (/edit) on a screen of its own ----

// 30 rows, more than the view's window holds at 24 lines: row n adds n.
std::string thirtyRows() {
    std::string keys;
    for (int n = 1; n <= 30; ++n) keys += std::to_string(n) + "+";
    return keys;
}

// A row of the tape as the view draws it: the mark, then the row.
std::string viewRow(char mark, int n) {
    const int sum = n * (n + 1) / 2;
    std::string amount = std::to_string(n);
    std::string row = std::string(1, n == 1 ? ' ' : '+') + std::string(12 - amount.size(), ' ') +
                      amount + std::string(8, ' ') + "= " + std::to_string(sum);
    return std::string(1, mark) + row;
}

class EditViewTest : public TerminalTest, public ::testing::WithParamInterface<int> {
  protected:
    // The tape typed, then Up: the view opens on the last row.
    Screen openView() {
        start("/edit /quiet", Setting{GetParam(), "xterm", false, 24});
        type(thirtyRows());
        waitFor([](const Screen& now) { return now.rowWith("= 465") >= 0; });
        press("Up");
        return waitForText("line 30 of 30");
    }
    std::string cut(const std::string& text) const {
        return text.substr(0, std::min(text.size(), width_));
    }
    // The screen's row `row` as far as `text` goes, cut to the width.
    void expectRow(const Screen& now, int row, const std::string& text) {
        EXPECT_EQ(now.cells(row, 0, std::min(text.size(), width_)), cut(text)) << now.text();
    }
};

TEST_P(EditViewTest, OpensOnTheLastRowAndHomeAndPageUpReachTheFirst) {
    Screen now = openView();
    expectRow(now, 0, "line 30 of 30");
    // 22 rows between the top line and the keys: rows 9 to 30, the cursor's last.
    expectRow(now, 1, viewRow(' ', 9));
    expectRow(now, 22, viewRow('>', 30));
    // The whole keys line fits 80 columns; a narrower pane cuts it.
    expectRow(now, 23,
              "Up Dn PgUp PgDn Home End move  0-9 amount  +-*/^ op  % mark  Del remove ESC back");
    EXPECT_EQ(now.rows[2].find('>'), std::string::npos);
    press("PageUp");
    now = waitForText("line 8 of 30");
    expectRow(now, 1, viewRow('>', 8));
    press("PageUp");
    now = waitForText("line 1 of 30");
    expectRow(now, 1, viewRow('>', 1));
    expectRow(now, 2, viewRow(' ', 2));
    press("End");
    waitForText("line 30 of 30");
    press("Home");
    now = waitForText("line 1 of 30");
    expectRow(now, 1, viewRow('>', 1));
    // A change computes every row below it again; the top line says how many.
    press("End");
    press("Up");
    type("%");
    now = waitForText("2 rows computed again");
    expectRow(now, 0, "line 29 of 30 - 2 rows computed again");
    expectRow(now, 21, ">+          29%       = 523.74");
    expectRow(now, 22, " +          30        = 553.74");
    // ESC gives the normal screen back: the tape, the rows shown again, and
    // the row with "+" pending.
    press("Escape");
    now = waitFor([](const Screen& s) { return s.rowWith("corrected") >= 0; });
    EXPECT_LT(now.rowWith("line 29 of"), 0) << now.text();
    const int marker = now.rowWith("-- corrected from line 29 --");
    ASSERT_GE(marker, 1) << now.text();
    expectRow(now, marker - 1, viewRow(' ', 30).substr(1));
    expectRow(now, marker + 1, "+          29%       = 523.74");
    expectRow(now, marker + 2, "+          30        = 553.74");
    expectRow(now, marker + 3, "+ ");
    expectRawMode();
    press("Escape");
    EXPECT_EQ(status(), 0);
    expectModesRestored();
}

// A resize while the view waits for a key draws it again at once, at the new
// size: the window of rows shrinks to the new height, every line is cut to
// the new width, and nothing wraps.
TEST_P(EditViewTest, AResizeDrawsTheViewAgainAtTheNewSize) {
    openView();
    ASSERT_EQ(tmux("resize-window -t 0 -x 40 -y 12"), "");
    width_ = 40;
    // 10 rows between the top line and the keys now: rows 21 to 30.
    Screen now = waitFor([](const Screen& s) { return s.cells(10, 0, 1) == ">"; });
    expectRow(now, 0, "line 30 of 30");
    expectRow(now, 1, viewRow(' ', 21));
    expectRow(now, 10, viewRow('>', 30));
    expectRow(now, 11, "Up Dn PgUp PgDn Home End move  0-9 amount");
    EXPECT_LT(now.rowWith("ESC back"), 0) << now.text();
    press("Up");
    now = waitForText("line 29 of 30");
    expectRow(now, 9, viewRow('>', 29));
    press("Escape");
    now = waitFor([](const Screen& s) { return s.rowWith("line 29") < 0; });
    EXPECT_GE(now.rowWith("= 465"), 0) << now.text();
    press("Escape");
    EXPECT_EQ(status(), 0);
    // The size is the pane's new one; the modes are given back.
    const std::string after = readFile(folder + "/after");
    EXPECT_TRUE(hasFlag(after, "icanon") && hasFlag(after, "echo")) << after;
}

// A visit without a change leaves nothing behind; ESC in the view never
// ends the tape, and the tape goes on from its row.
TEST_P(EditViewTest, EscapeBringsBackTheNormalScreen) {
    openView();
    press("Up");
    waitForText("line 29 of 30");
    press("Escape");
    Screen now = waitFor([](const Screen& s) { return s.rowWith("line 29") < 0; });
    const int last = now.rowWith("= 465");
    ASSERT_GE(last, 0) << now.text();
    EXPECT_LT(now.rowWith("corrected"), 0);
    EXPECT_EQ(now.cells(last + 1, 0, 2), "+ ") << now.text();
    type("5\r");
    waitForText("= 470");
    press("Escape");
    EXPECT_EQ(status(), 0);
    expectModesRestored();
}

// Ctrl-C (its SIGINT) and SIGTERM inside the view give the normal screen and
// the modes back.
TEST_P(EditViewTest, SignalsInsideTheViewRestoreTheTerminal) {
    for (const bool interrupt : {true, false}) {
        SCOPED_TRACE(interrupt ? "Ctrl-C" : "SIGTERM");
        openView();
        expectRawMode();
        const pid_t pid = programPid();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(kill(pid, interrupt ? SIGINT : SIGTERM), 0);
        EXPECT_EQ(status(), 128 + (interrupt ? SIGINT : SIGTERM));
        expectModesRestored();
        // The tape's own rows, not the view's (whose rows have a mark before them).
        const Screen now = waitFor([](const Screen& s) { return s.rowWith("line 30") < 0; });
        const int last = now.rowWith("= 465");
        ASSERT_GE(last, 0) << now.text();
        EXPECT_EQ(now.cells(last, 0, 13), "+          30") << now.text();
        EXPECT_LT(now.rowWith(">"), 0) << now.text();
    }
}

// With /notes the view draws each row's note as the tape does, cut with
// "..." at the last column, and a title in its own column; Tab types the
// cursor's note again, and leaving shows the row again with the new note.
TEST_P(EditViewTest, NotesInTheViewAndTabEditsThem) {
    const std::string sixty = "0123456789 The quick brown fox jumps over the lazy dog +-*/%";
    start("/edit /notes /quiet", Setting{GetParam(), "xterm", false, 24});
    press("Tab");
    type("March");
    press("Enter");
    type("5");
    press("Tab");
    type(sixty);
    press("Enter");
    type("+7");
    press("Tab");
    type("Rent");
    press("Enter");
    type("+");
    waitFor([](const Screen& now) { return now.rowWith("= 12") >= 0; });
    press("Up");
    Screen now = waitForText("line 3 of 3");
    const std::string rent = "+           7        = 12" + std::string(15, ' ') + "Rent";
    EXPECT_EQ(now.rows[1], shownRow("   March", width_)) << now.text();
    EXPECT_EQ(now.rows[2],
              shownRow("             5        = 5" + std::string(16, ' ') + sixty, width_))
        << now.text();
    EXPECT_EQ(now.rows[3], shownRow(">" + rent, width_)) << now.text();
    expectRow(now, 23, "Up Dn PgUp PgDn Home End 0-9 amount +-*/^ op % mark Del remove Tab note");
    press("Tab");
    waitForText("the note:");
    for (int i = 0; i < 4; ++i) press("BSpace");
    type("Lease");
    press("Enter");
    now = waitForText("the note changed");
    const std::string lease = "+           7        = 12" + std::string(15, ' ') + "Lease";
    EXPECT_EQ(now.rows[3], shownRow(">" + lease, width_)) << now.text();
    press("Escape");
    now = waitFor([](const Screen& s) { return s.rowWith("corrected from line 3") >= 0; });
    const int marker = now.rowWith("-- corrected from line 3 --");
    EXPECT_EQ(now.rows[static_cast<size_t>(marker + 1)], shownRow(lease, width_)) << now.text();
    expectRow(now, marker + 2, "+ ");
    press("Escape");
    EXPECT_EQ(status(), 0);
    expectModesRestored();
}

INSTANTIATE_TEST_SUITE_P(Widths, EditViewTest, ::testing::Values(80, 50));

}  // namespace
