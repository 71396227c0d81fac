#include "frontend/tally.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "apm/apm.h"
#include "console/console.h"
#include "console/logwriter.h"
#include "frontend/check.h"
#include "frontend/editor.h"
#include "frontend/options.h"
#include "tape/calls.h"
#include "tape/logline.h"
#include "tape/tape.h"

namespace {

constexpr int16_t CountrySeparatorByte = 9;
constexpr int16_t EqualsColumn = 21;
constexpr int16_t LastIntegerColumn = 12;  // where an operand's integer part ends

// The version is the project's (TALLY_VERSION, from the build).
constexpr char Banner[] =
    "tally v" TALLY_VERSION
    " - a 'rolling' calculator. (c) 2026 the tally developers, MIT licence\r\n"
    "\r\n$";

// The help, around the words for what the build needs ("a POSIX terminal").
constexpr char HelpBeforeRequirement[] =
    "tally is an interactive calculator that loosely mimics the behavior of \"rolling\r\n"
    "paper\" calculators. It supports floating point operations and handles huge\r\n"
    "numbers. Requires only $";
constexpr char HelpAfterRequirement[] =
    " (no FPU needed).\r\n"
    "\r\n"
    "usage: tally [/log=file.log [/append]] [/wide] [/quiet] [/places=n] [/sep=c]\r\n"
    "             [/adding] [/fix=n|a] [/round=5/4|up|down]\r\n"
    "       tally /check=file.log [/wide] [/places=n]\r\n"
    "             [/fix=n|a] [/round=5/4|up|down]\r\n"
    "\r\n"
    "Copyright (c) 2026 the tally developers. Free software under the MIT licence;\r\n"
    "see the file LICENSE.\r\n"
    "\r\n"
    "See TALLY.TXT for details.\r\n$";

constexpr char VersionLine[] = "tally " TALLY_VERSION "\r\n$";

constexpr char Instructions[] =
    "Enter an operand, followed by an operator, followed by an operand. ESC to quit.\r\n"
    "Operators: + add  - sub  / div  * mul  % perc  ^ exp.  Press S to change sign.\r\n$";
// With /adding, between the operators and the blank line before the tape.
constexpr char DeskInstructions[] =
    "Desk keys: T or Enter total  = subtotal  G grand total  # reference number.\r\n$";

// The engine's state (the values, the pending operator, the separator) and
// what the keyboard, the screen and the log add to it.
struct Tape : TapeEngine {
    uint16_t operatorKey;
    char textBuffer[TextBufferSize];
    const char* logName;  // null: no log
    int16_t logHandle;
    TallyOptions options;
    // Keys from a pipe or a file: a refused key changes an amount unseen, so
    // it is told, and the status becomes 1.
    bool watchRefusedKeys;
    bool keysRefused;
    RefusedKeys refused;      // on the current row
    std::string refusalLine;  // what they did, told once the row is done
    uint64_t row;             // the current row of the tape, from 1
};

bool logging(const Tape& tape) { return tape.logName != nullptr; }

void logBytes(const Tape& tape, const char* bytes, uint16_t length) {
    if (logging(tape)) logWrite(tape.logHandle, bytes, length);
}

// Output that could not be written ends the run with status 1.
int finish(int status) {
    consoleFinish();
    return consoleOutputFailed() ? 1 : status;
}

// A check whose report could not be written cannot be trusted either way:
// the status of a file that could not be checked, not that of a difference.
int finishCheck(int status) {
    consoleFinish();
    return consoleOutputFailed() ? CheckRefused : status;
}

// --- start-up and shutdown

// A separator chosen on the command line stands over the locale's.
void readDecimalSeparator(Tape& tape) {
    if (tape.options.separator != '\0') {
        tape.settings.separator = tape.options.separator;
    } else if (getCountryInfo(tape.textBuffer) == 0) {
        tape.settings.separator = tape.textBuffer[CountrySeparatorByte];
    }
}

void disposeValues(Tape& tape) {
    disposeTapeValues(tape);
    APM_CALL(apmGarbageCollect)();
}

// --- the end of a log that /append continues

// The file's last line without its line end; none when it does not begin
// within the bytes read, which no tape line is too long for.
std::optional<std::string_view> lastLine(std::string_view bytes, bool wholeFile) {
    if (bytes.ends_with('\n')) bytes.remove_suffix(1);
    if (bytes.ends_with('\r')) bytes.remove_suffix(1);
    const size_t lineFeed = bytes.rfind('\n');
    if (lineFeed != std::string_view::npos) return bytes.substr(lineFeed + 1);
    if (wholeFile) return bytes;
    return std::nullopt;
}

// Whether the line belongs to a tape that no closing line ended: a
// calculation, whole or cut short. Prose and a closing line leave none open.
bool leavesTapeOpen(std::string_view line, bool lineEnded) {
    if (holdsBinary(line)) return false;
    LogLine parsed{};
    if (lineEnded) return parseLogLine(line, &parsed) == LogLineFault::None && !parsed.closing;
    LineCut cut = LineCut::None;
    if (parseCutLogLine(line, &parsed, &cut) != LogLineFault::None) return false;
    return cut == LineCut::BeforeResult || !parsed.closing;
}

void logClosingLine(Tape& tape) {
    char start[LogLineStartSize];
    const size_t length = formatLogLineStart(start, ' ', " ", tape.settings.separator, false);
    logWrite(tape.logHandle, start, length);
    logWrite(tape.logHandle, LogClosingWord.data(), LogClosingWord.size());
    logWrite(tape.logHandle, LogLineEnd.data(), LogLineEnd.size());
}

// A run that did not finish leaves its log inside a line (a broken pipe, a
// full disk) or with a tape that no closing line ended (Ctrl-C, a kill). The
// line is ended and the tape closed first, so that the new tape starts on a
// line of its own and a check starts it from 0. A log that cannot be read
// is continued as it is.
void closeEarlierTape(Tape& tape) {
    static char end[LongestLogLine + 3];  // the longest line, its CR LF and the LF before
    uint16_t got = 0;
    if (readFileEnd(tape.logName, end, sizeof end, &got) != 0 || got == 0) return;
    const std::string_view bytes(end, got);
    const bool lineEnded = bytes.ends_with('\n');
    if (!lineEnded) {
        // The CR of a line end may be there already.
        const std::string_view lineEnd = bytes.ends_with('\r') ? LogLineEnd.substr(1) : LogLineEnd;
        logWrite(tape.logHandle, lineEnd.data(), lineEnd.size());
    }
    const std::optional<std::string_view> line = lastLine(bytes, got < sizeof end);
    if (line && leavesTapeOpen(*line, lineEnded)) logClosingLine(tape);
}

// A new file, or with /append an existing regular file continued at its end.
// Its writes are watched from then on.
bool openLog(Tape& tape) {
    const int16_t opened = tape.options.append ? openFileForAppend(tape.logName, &tape.logHandle)
                                               : createNewFile(tape.logName, &tape.logHandle);
    if (opened != 0) return false;
    logNameFile(tape.logHandle, tape.logName);
    if (tape.options.append) closeEarlierTape(tape);
    return true;
}

// The screen's message, then, once the terminal is itself again, the file
// and the reason on standard error.
int refuseLog(const Tape& tape) {
    printDollar("ERROR: failed to create log file.\r\n$");
    consoleFinish();
    const std::string line = tape.logName[0] == '\0'
                                 ? std::string("tally: /log= needs a file name")
                                 : std::string("tally: ") + tape.logName + ": " + fileErrorReason();
    printErrorLine(line.c_str());
    return 1;
}

void printInstructions(const Tape& tape) {
    printDollar(Instructions);
    if (tape.settings.adding) printDollar(DeskInstructions);
    printDollar("\r\n$");
}

void printHelp() {
    printDollar(HelpBeforeRequirement);
    printDollar(consoleRequirement());
    printDollar(HelpAfterRequirement);
}

// The argument at fault on standard error, then the help.
int rejectCommandLine(const std::string& fault) {
    if (!fault.empty()) printErrorLine(("tally: " + fault).c_str());
    printDollar(Banner);
    printHelp();
    return finish(1);
}

// True when the log (if any) closed cleanly.
bool closeLog(const Tape& tape) { return !logging(tape) || closeFile(tape.logHandle) == 0; }

// The values could not all be made: say so, keep what the log holds, and end.
int abandonForMemory(Tape& tape) {
    printDollar("ERROR: out of memory.\r\n$");
    disposeValues(tape);
    closeLog(tape);
    return finish(1);
}

// The log's own faults are said after "Goodbye"; each makes the status 1.
int shutDown(Tape& tape) {
    disposeValues(tape);
    const bool closed = closeLog(tape);
    const bool written = !logging(tape) || !logWriteFailed();
    if (!written) printDollar("ERROR: failed to write log file.\r\n$");
    if (!closed) printDollar("ERROR: failed to close log file.\r\n$");
    return finish(closed && written && !tape.keysRefused ? 0 : 1);
}

// --- one tape line

// Blank cells are not written out, so a row of blanks leaves nothing behind.
void eraseRow() {
    static constexpr char Blanks[] =
        "                                                                                $";
    static_assert(sizeof Blanks == ConsoleColumns + 2);
    setCursorColumn(0);
    printDollar(Blanks);
    setCursorColumn(0);
}

bool operandIsEmpty(const Tape& tape) { return tape.textBuffer[1] == '\0'; }

void logLineStart(Tape& tape) {
    if (!logging(tape)) return;
    char start[LogLineStartSize];
    const size_t length = formatLogLineStart(start, tape.pendingOperator, tape.textBuffer,
                                             tape.settings.separator, tape.operatorKey == '%');
    logWrite(tape.logHandle, start, length);
}

// The line's result on the row and in the log, or the reason it has none.
void showLineResult(Tape& tape, const LineResult& line) {
    if (line.outcome == LineOutcome::Failed) {
        printDollar(failureMessage(line.code));
    } else if (line.outcome == LineOutcome::InternalError) {
        printDollar(InternalErrorMessage);
    } else {
        if (tape.settings.wide) {
            printLong(line.text, line.length);
        } else {
            printCells(line.text, line.length);
        }
        logBytes(tape, line.text, line.length);
    }
}

// --- the desk keys of an adding tape

// The key in column 0, the count with its last digit where an operand's
// integer part ends, "= " and the register's value; in the log the same
// fields one column shorter, as every line.
void showDeskRow(Tape& tape, DeskKey key) {
    const DeskRow row = takeDeskKey(tape, key, tape.textBuffer);
    char count[DeskCountSize + 1];
    const size_t length = formatDeskCount(count, key, row.count);
    count[length] = '$';
    const auto digits = static_cast<int16_t>(std::strspn(count, "0123456789"));
    setCursorColumn(0);
    printChar(static_cast<char>(key));
    setCursorColumn(static_cast<int16_t>(LastIntegerColumn + 1 - digits));
    printDollar(count);
    setCursorColumn(EqualsColumn);
    printDollar("= $");
    if (logging(tape)) {
        char start[DeskLineStartSize];
        logWrite(tape.logHandle, start, formatDeskLineStart(start, key, row.count));
    }
    showLineResult(tape, row.result);
    printDollar("\r\n$");
    logBytes(tape, LogLineEnd.data(), LogLineEnd.size());
}

// "#" in column 0 and the number as typed, which the editor left drawn;
// nothing is computed, and the pending operator stays for the next line.
void showReference(Tape& tape) {
    setCursorColumn(0);
    printChar('#');
    printDollar("\r\n$");
    if (!logging(tape)) return;
    char line[LogLineStartSize];
    logWrite(tape.logHandle, line,
             formatReferenceLine(line, tape.textBuffer, tape.settings.separator));
    logBytes(tape, LogLineEnd.data(), LogLineEnd.size());
}

// A desk key, or Enter on an empty entry, which is a total on an adding
// tape; false for any other key.
bool runDeskKey(Tape& tape) {
    const uint16_t key = tape.operatorKey;
    if (key == '#') {
        showReference(tape);
        return true;
    }
    const bool total = key == 'T' || (key == ' ' && operandIsEmpty(tape));
    if (!total && key != '=' && key != 'G') return false;
    showDeskRow(tape, total ? DeskKey::Total : static_cast<DeskKey>(key));
    return true;
}

void calculate(Tape& tape, int16_t readCode) {
    showLineResult(tape, completeTapeLine(tape, readCode, tape.operatorKey, tape.textBuffer));
    printDollar("\r\n$");
    logBytes(tape, LogLineEnd.data(), LogLineEnd.size());
}

// The log always ends with the closing line; /quiet shows no row for it.
void sayGoodbye(Tape& tape) {
    if (tape.options.quiet) {
        eraseRow();
    } else {
        printDollar("Goodbye\r\n$");
    }
    logBytes(tape, LogClosingWord.data(), LogClosingWord.size());
    logBytes(tape, LogLineEnd.data(), LogLineEnd.size());
}

// The operand as the row shows it, its sign included.
std::string shownOperand(const Tape& tape) {
    std::string amount = tape.textBuffer[0] == '-' ? "-" : "";
    return amount + (tape.textBuffer + 1);
}

// What the row's refused keys did, while the operand is still in the text
// buffer (the result takes its place): "tally: line 2: dropped "1", the
// amount is 1234567890".
void noteRefusedKeys(Tape& tape) {
    RefusedKeys& refused = tape.refused;
    if (refused.count == 0) return;
    std::string& line = tape.refusalLine;
    line = "tally: line " + std::to_string(tape.row) + ": dropped \"";
    line.append(refused.keys, static_cast<size_t>(refused.count));
    if (refused.more) line += "...";
    line += "\", the amount is " + shownOperand(tape);
    refused = RefusedKeys{};
}

// Told once the row is done, after it.
void tellRefusedKeys(Tape& tape) {
    if (tape.refusalLine.empty()) return;
    printErrorLine(tape.refusalLine.c_str());
    tape.refusalLine.clear();
    tape.keysRefused = true;
}

// A desk row or a reference number, which are rows of the tape and of the
// log as any line is; false when the key made neither.
bool runDeskRow(Tape& tape) {
    noteRefusedKeys(tape);
    if (!runDeskKey(tape)) return false;
    tellRefusedKeys(tape);
    ++tape.row;
    return true;
}

// One pass per screen line; false once ESC has ended the tape.
bool runTapeLine(Tape& tape) {
    setCursorColumn(0);
    printChar(tape.pendingOperator);
    // An amount in cents comes back as it counts, for the reading and the log.
    tape.operatorKey =
        editOperand(tape.textBuffer, MaxIntegerDigits, MaxDecimals, tape.settings.separator,
                    {amountCountsInCents(tape), tape.settings.adding},
                    tape.watchRefusedKeys ? &tape.refused : nullptr);
    if (tape.settings.adding && runDeskRow(tape)) return true;
    if (tape.operatorKey != KeyEscape && operandIsEmpty(tape)) {
        takeOperatorKey(tape, tape.operatorKey);
        return true;
    }
    noteRefusedKeys(tape);
    const int16_t readCode = readTapeOperand(tape, tape.textBuffer);
    const bool ending = tape.operatorKey == KeyEscape;
    if (!ending || !tape.options.quiet) {
        setCursorColumn(EqualsColumn);
        printDollar("= $");
    }
    logLineStart(tape);
    if (ending) {
        sayGoodbye(tape);
        tellRefusedKeys(tape);
        return false;
    }
    calculate(tape, readCode);
    tellRefusedKeys(tape);
    ++tape.row;
    return true;
}

}  // namespace

int runTally(int argc, char** argv) {
    consoleStart();
    Tape tape{};

    std::string fault;
    const CommandLine commandLine = parseArguments(argc, argv, &tape.options, &fault);
    if (commandLine == CommandLine::Version) {
        printDollar(VersionLine);
        return finish(0);
    }
    if (commandLine == CommandLine::Rejected) return rejectCommandLine(fault);
    if (commandLine == CommandLine::Help) {
        printDollar(Banner);
        printHelp();
        return finish(0);
    }
    if (tape.options.checkName != nullptr) {
        readDecimalSeparator(tape);
        return finishCheck(checkTapeLog(tape.options, tape.settings.separator));
    }
    tape.logName = tape.options.logName;
    tape.settings.places = tape.options.places;
    tape.settings.wide = tape.options.wide;
    tape.settings.fixedPlaces = tape.options.fixedPlaces;
    tape.settings.addMode = tape.options.addMode;
    tape.settings.rounding = tape.options.rounding;
    tape.settings.adding = tape.options.adding;
    if (!tape.options.quiet) printDollar(Banner);
    if (logging(tape) && !openLog(tape)) return refuseLog(tape);
    readDecimalSeparator(tape);
    if (!createTapeValues(tape)) return abandonForMemory(tape);
    if (!tape.options.quiet) printInstructions(tape);
    tape.watchRefusedKeys = !consoleInputIsTerminal();
    tape.row = 1;

    while (runTapeLine(tape)) {
    }
    return shutDown(tape);
}
