#include "frontend/tally.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "apm/apm.h"
#include "console/console.h"
#include "console/keys.h"
#include "console/logwriter.h"
#include "frontend/check.h"
#include "frontend/csvfile.h"
#include "frontend/editor.h"
#include "frontend/editview.h"
#include "frontend/options.h"
#include "tape/calls.h"
#include "tape/csv.h"
#include "tape/logline.h"
#include "tape/tape.h"

namespace {

constexpr int16_t CountrySeparatorByte = 9;
constexpr int16_t EqualsColumn = 21;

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
    "             [/notes] [/edit] [/csv=file.csv]\r\n"
    "       tally /check=file.log [/wide] [/places=n] [/csv=file.csv]\r\n"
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
    NoteEntry note;           // of the line being typed, or a title
    RefusedKeys noteRefused;  // keys its note or title did not take
    std::string noteRefusalLine;
    uint64_t row;  // the current row of the tape, from 1
    CsvFile csv;
    char csvAmount[TextBufferSize];  // the operand, kept while the result takes its place
    TapeCorrections corrections;     // the rows kept with /edit
};

bool logging(const Tape& tape) { return tape.logName != nullptr; }
bool writingCsv(const Tape& tape) { return csvWanted(tape.csv); }

void logBytes(const Tape& tape, const char* bytes, uint16_t length) {
    if (logging(tape)) logWrite(tape.logHandle, bytes, length);
}

bool hasNote(const Tape& tape) { return tape.note.length > 0; }

std::string_view noteText(const Tape& tape) {
    return {tape.note.text, static_cast<size_t>(tape.note.length)};
}

// The note after the line in the log; on the screen beside the row's end,
// when `shown` (a title from its own column). The line is then done with it.
void showNote(Tape& tape, bool shown, int16_t column = NoteColumn, int16_t gap = NoteGap) {
    if (!hasNote(tape)) return;
    showRowNote(noteText(tape), {logging(tape), tape.logHandle}, shown, column, gap);
    tape.note.length = 0;
}

// A result may reach over the cells where the note was drawn as it was
// typed: the note then moves right, past the result.
void clearTypedNote(const Tape& tape) {
    if (!hasNote(tape) || !consoleDrawsRows()) return;
    int16_t row = 0;
    int16_t cursor = 0;
    getCursor(&row, &cursor);
    setCursorColumn(NoteColumn);
    for (int16_t column = NoteColumn; column < ConsoleColumns; ++column) printChar(' ');
    setCursorColumn(cursor);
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
    endCorrections(tape.corrections);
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
    if (readFileEnd(tape.logName, end, sizeof end, &got) != 0) return;
    const bool wholeFile = got < sizeof end;
    std::string_view bytes(end, got);
    // A file that an editor saved with a byte-order mark: its first line
    // starts after it, and the mark alone is an empty file.
    if (wholeFile && bytes.starts_with(LogByteOrderMark))
        bytes.remove_prefix(LogByteOrderMark.size());
    if (bytes.empty()) return;
    const bool lineEnded = bytes.ends_with('\n');
    if (!lineEnded) {
        // The CR of a line end may be there already.
        const std::string_view lineEnd = bytes.ends_with('\r') ? LogLineEnd.substr(1) : LogLineEnd;
        logWrite(tape.logHandle, lineEnd.data(), lineEnd.size());
    }
    const std::optional<std::string_view> line = lastLine(bytes, wholeFile);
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
int refuseLog(Tape& tape) {
    closeCsvFile(tape.csv);
    printDollar("ERROR: failed to create log file.\r\n$");
    consoleFinish();
    const std::string line = tape.logName[0] == '\0'
                                 ? std::string("tally: /log= needs a file name")
                                 : std::string("tally: ") + tape.logName + ": " + fileErrorReason();
    printErrorLine(line.c_str());
    return 1;
}

// Opened before the log, so that a CSV file refused leaves the log as it was.
bool openCsv(Tape& tape) {
    return openCsvFile(tape.csv, tape.options.csvName, tape.settings.separator);
}

int refuseCsv(const Tape& tape) {
    printDollar("ERROR: failed to create CSV file.\r\n$");
    consoleFinish();
    printErrorLine(csvRefusalLine(tape.options.csvName).c_str());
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
    closeCsvFile(tape.csv);
    return finish(1);
}

// The log's own faults are said after "Goodbye"; each makes the status 1.
int shutDown(Tape& tape) {
    disposeValues(tape);
    const bool closed = closeLog(tape);
    const bool written = !logging(tape) || !logWriteFailed(tape.logName);
    if (!written) printDollar("ERROR: failed to write log file.\r\n$");
    if (!closed) printDollar("ERROR: failed to close log file.\r\n$");
    bool csvWriteFailed = false;
    const bool csvClosed = closeCsvFile(tape.csv, &csvWriteFailed) || csvWriteFailed;
    if (csvWriteFailed) printDollar("ERROR: failed to write CSV file.\r\n$");
    if (!csvClosed) printDollar("ERROR: failed to close CSV file.\r\n$");
    const bool csvGood = csvClosed && !csvWriteFailed;
    return finish(closed && written && csvGood && !tape.keysRefused ? 0 : 1);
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

// --- the rows of the CSV file

CsvRow csvRowAt(const Tape& tape, CsvRowKind kind, char key) {
    CsvRow row;
    row.line = tape.row;
    row.kind = kind;
    row.key = key;
    row.note = noteText(tape);
    row.numberSeparator = tape.settings.separator;
    return row;
}

// Before the row's line end reaches the screen, so that the file is never
// behind it.
void writeCsvLine(Tape& tape, CsvRow row, const LineResult& result) {
    setCsvResult(row, result);
    writeCsvRow(tape.csv, row);
}

// A calculation's row as far as the keys tell it, before the result takes
// the operand's place in the text buffer.
CsvRow csvCalculationRow(Tape& tape) {
    CsvRow row = csvRowAt(tape, CsvRowKind::Calculation, tape.pendingOperator);
    // The whole buffer, a copy of fixed size, costs less than one of the text's.
    static_assert(sizeof tape.csvAmount == sizeof tape.textBuffer);
    std::memcpy(tape.csvAmount, tape.textBuffer, sizeof tape.csvAmount);
    row.amount = {tape.csvAmount, std::strlen(tape.csvAmount)};
    row.percent = tape.operatorKey == '%';
    return row;
}

// --- the desk keys of an adding tape

// The key in column 0, the count with its last digit where an operand's
// integer part ends, "= " and the register's value; in the log the same
// fields one column shorter, as every line.
void showDeskRow(Tape& tape, DeskKey key) {
    clearTypedNote(tape);
    const DeskRow row = takeDeskKey(tape, key, tape.textBuffer);
    if (writingCsv(tape)) {
        CsvRow csvRow = csvRowAt(tape, CsvRowKind::Desk, static_cast<char>(key));
        csvRow.items = row.count;
        writeCsvLine(tape, csvRow, row.result);
    }
    drawDeskCount(key, row.count);
    setCursorColumn(EqualsColumn);
    printDollar("= $");
    if (logging(tape)) {
        char start[DeskLineStartSize];
        logWrite(tape.logHandle, start, formatDeskLineStart(start, key, row.count));
    }
    showLineResult(tape, row.result);
    showNote(tape, true);
    printDollar("\r\n$");
    logBytes(tape, LogLineEnd.data(), LogLineEnd.size());
}

// "#" in column 0 and the number as typed, which the editor left drawn;
// nothing is computed, and the pending operator stays for the next line.
void showReference(Tape& tape) {
    if (writingCsv(tape)) {
        CsvRow row = csvRowAt(tape, CsvRowKind::Reference, '#');
        row.amount = tape.textBuffer;
        writeCsvRow(tape.csv, row);
    }
    setCursorColumn(0);
    printChar('#');
    if (logging(tape)) {
        char line[LogLineStartSize];
        logWrite(tape.logHandle, line,
                 formatReferenceLine(line, tape.textBuffer, tape.settings.separator));
    }
    showNote(tape, true);
    printDollar("\r\n$");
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

// The line completed, and its CSV row written before anything of it is
// shown.
LineResult completeWithCsvRow(Tape& tape, int16_t readCode) {
    const CsvRow row = csvCalculationRow(tape);
    const LineResult line = completeTapeLine(tape, readCode, tape.operatorKey, tape.textBuffer);
    writeCsvLine(tape, row, line);
    return line;
}

void calculate(Tape& tape, int16_t readCode) {
    clearTypedNote(tape);
    // A tape without CSV builds no row.
    const LineResult line =
        writingCsv(tape) ? completeWithCsvRow(tape, readCode)
                         : completeTapeLine(tape, readCode, tape.operatorKey, tape.textBuffer);
    showLineResult(tape, line);
    showNote(tape, true);
    printDollar("\r\n$");
    logBytes(tape, LogLineEnd.data(), LogLineEnd.size());
}

// The log always ends with the closing line; /quiet shows no row for it.
void sayGoodbye(Tape& tape) {
    if (tape.options.quiet) {
        eraseRow();
    } else {
        printDollar("Goodbye$");
    }
    logBytes(tape, LogClosingWord.data(), LogClosingWord.size());
    showNote(tape, !tape.options.quiet);
    if (!tape.options.quiet) printDollar("\r\n$");
    logBytes(tape, LogLineEnd.data(), LogLineEnd.size());
}

// The operand as the row shows it, its sign included.
std::string shownOperand(const Tape& tape) {
    std::string amount = tape.textBuffer[0] == '-' ? "-" : "";
    return amount + (tape.textBuffer + 1);
}

// "tally: line 2: dropped "1", the amount is 1234567890"; a byte that is
// no printable ASCII (refused by a note) as \xNN, so that none reaches the
// terminal that shows the line. The keys are taken.
std::string refusalLine(const Tape& tape, RefusedKeys& refused, const std::string& holding) {
    std::string line = "tally: line " + std::to_string(tape.row) + ": dropped \"";
    for (int16_t i = 0; i < refused.count; ++i) {
        const auto key = static_cast<unsigned char>(refused.keys[i]);
        if (isNoteCharacter(key)) {
            line += static_cast<char>(key);
        } else {
            static constexpr char Hex[] = "0123456789ABCDEF";
            line += {'\\', 'x', Hex[key >> 4], Hex[key & 0xF]};
        }
    }
    if (refused.more) line += "...";
    refused = RefusedKeys{};
    return line + "\", " + holding;
}

// What the row's refused keys did, while the operand is still in the text
// buffer (the result takes its place), and what its note's did.
void noteRefusedKeys(Tape& tape, const char* noteIs = "the note is ") {
    if (tape.refused.count != 0)
        tape.refusalLine = refusalLine(tape, tape.refused, "the amount is " + shownOperand(tape));
    if (tape.noteRefused.count != 0)
        tape.noteRefusalLine =
            refusalLine(tape, tape.noteRefused, noteIs + std::string(noteText(tape)));
}

// Told once the row is done, after it.
void tellRefusedKeys(Tape& tape) {
    for (std::string* line : {&tape.refusalLine, &tape.noteRefusalLine}) {
        if (line->empty()) continue;
        printErrorLine(line->c_str());
        line->clear();
        tape.keysRefused = true;
    }
}

// Tab on an empty entry: a title on a row of its own, above the next line,
// and a line of the log. ESC drops it, and the line is typed anew.
void runTitle(Tape& tape) {
    eraseRow();
    if (!editNote(tape.note, TitleColumn) || !hasNote(tape)) {
        tape.note.length = 0;
        eraseRow();
        return;
    }
    noteRefusedKeys(tape, "the title is ");
    if (writingCsv(tape)) writeCsvRow(tape.csv, csvRowAt(tape, CsvRowKind::Title, ' '));
    keepRow(tape.corrections, titleRow(), tape, noteText(tape));
    setCursorColumn(0);
    showNote(tape, true, TitleColumn, 0);
    printDollar("\r\n$");
    logBytes(tape, LogLineEnd.data(), LogLineEnd.size());
    tellRefusedKeys(tape);
    ++tape.row;
}

// The desk row just shown, for /edit, with the note it had; the text buffer
// still holds a reference number as typed.
void keepDeskRow(Tape& tape, char pending, std::string_view note) {
    if (!tape.corrections.keeping) return;
    const uint16_t key = tape.operatorKey;
    const RowKind kind = key == '#'   ? RowKind::Reference
                         : key == '=' ? RowKind::Subtotal
                         : key == 'G' ? RowKind::GrandTotal
                                      : RowKind::Total;
    keepRow(tape.corrections,
            deskRow(kind, pending, kind == RowKind::Reference ? tape.textBuffer : nullptr), tape,
            note);
}

// Up on an empty entry with /edit: the rows are corrected from a clean
// screen row, and the tape goes on below the rows shown again.
void correctEarlierRows(Tape& tape) {
    eraseRow();
    correctRows(tape.corrections, tape, {logging(tape), tape.logHandle});
    tape.row = keptRowCount(tape.corrections) + 1;
}

// A desk row or a reference number, which are rows of the tape and of the
// log as any line is; false when the key made neither.
bool runDeskRow(Tape& tape) {
    noteRefusedKeys(tape);
    const char pending = tape.pendingOperator;
    // Showing the row is done with its note; the text stays where it is.
    const std::string_view note = noteText(tape);
    if (!runDeskKey(tape)) return false;
    keepDeskRow(tape, pending, note);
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
                    {amountCountsInCents(tape), tape.settings.adding,
                     tape.options.notes ? &tape.note : nullptr, canCorrect(tape.corrections)},
                    tape.watchRefusedKeys ? &tape.refused : nullptr);
    if (tape.operatorKey == KeyTab) {
        runTitle(tape);
        return true;
    }
    if (tape.operatorKey == KeyUp) {
        correctEarlierRows(tape);
        return true;
    }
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
    if (tape.corrections.keeping) {
        keepTypedAmountRow(tape.corrections, tape.pendingOperator, tape.textBuffer,
                           tape.operatorKey == '%', noteText(tape));
        calculate(tape, readCode);
        keepAmountRowState(tape.corrections, tape);
    } else {
        calculate(tape, readCode);
    }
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
    tape.settings.wholeResults = tape.options.csvName != nullptr;
    if (!tape.options.quiet) printDollar(Banner);
    readDecimalSeparator(tape);
    if (tape.options.csvName != nullptr && !openCsv(tape)) return refuseCsv(tape);
    if (logging(tape) && !openLog(tape)) return refuseLog(tape);
    if (!createTapeValues(tape)) return abandonForMemory(tape);
    if (tape.options.edit && !startCorrections(tape.corrections)) return abandonForMemory(tape);
    tape.corrections.notes = tape.options.notes;
    if (!tape.options.quiet) printInstructions(tape);
    tape.watchRefusedKeys = !consoleInputIsTerminal();
    if (tape.watchRefusedKeys) tape.note.refused = &tape.noteRefused;
    tape.row = 1;

    while (runTapeLine(tape)) {
    }
    return shutDown(tape);
}
