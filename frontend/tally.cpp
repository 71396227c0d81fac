#include "frontend/tally.h"

#include <cstring>
#include <string>

#include "apm/apm.h"
#include "frontend/console.h"
#include "frontend/editor.h"
#include "frontend/logwriter.h"
#include "frontend/options.h"
#include "frontend/power.h"
#include "frontend/tapelog.h"

namespace {

constexpr int16_t DecimalBase = 10;
constexpr int16_t MaxIntegerDigits = 10;
constexpr int16_t MaxDecimals = 6;
constexpr int16_t TextBufferSize = 57;  // the longest result shown is 56 characters
// A whole result: at most 32767 digits, a sign, "0." before a fraction and
// the zero byte, with room for the "$" that ends it for the screen.
constexpr int32_t WideTextSize = 32767 + 4 + 1;
constexpr int16_t CountrySeparatorByte = 9;
constexpr int16_t EqualsColumn = 21;
constexpr int16_t CutResultDots = 53;  // a cut result keeps 53 characters and "..."

constexpr char Banner[] =
    "tally v1.0 - a 'rolling' calculator. (c) 2026 the tally developers, MIT licence\r\n"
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
    "\r\n"
    "Copyright (c) 2026 the tally developers. Free software under the MIT licence;\r\n"
    "see the file LICENSE.\r\n"
    "\r\n"
    "See TALLY.TXT for details.\r\n$";

constexpr char VersionLine[] = "tally 1.0\r\n$";

constexpr char Instructions[] =
    "Enter an operand, followed by an operator, followed by an operand. ESC to quit.\r\n"
    "Operators: + add  - sub  / div  * mul  % perc  ^ exp.  Press S to change sign.\r\n"
    "\r\n$";

struct Tape {
    APM runningResult;
    APM operandValue;
    APM workValue;
    APM savedResult;
    char pendingOperator;
    uint16_t operatorKey;
    char decimalSeparator;
    char textBuffer[TextBufferSize];
    const char* logName;  // null: no log
    int16_t logHandle;
    TallyOptions options;
};

// The whole text of a result under /wide; one result at a time.
char wideText[WideTextSize];

bool logging(const Tape& tape) { return tape.logName != nullptr; }

void logBytes(const Tape& tape, const char* bytes, uint16_t length) {
    if (logging(tape)) logWrite(tape.logHandle, bytes, length);
}

// Output that could not be written ends the run with status 1.
int finish(int status) {
    consoleFinish();
    return consoleOutputFailed() ? 1 : status;
}

// --- start-up and shutdown

// A separator chosen on the command line stands over the locale's.
void readDecimalSeparator(Tape& tape) {
    if (tape.options.separator != '\0') {
        tape.decimalSeparator = tape.options.separator;
    } else if (getCountryInfo(tape.textBuffer) == 0) {
        tape.decimalSeparator = tape.textBuffer[CountrySeparatorByte];
    }
}

bool createValues(Tape& tape) {
    tape.runningResult = APM_CALL(apmNew)(0, 0, DecimalBase);
    tape.operandValue = APM_CALL(apmNew)(0, 0, DecimalBase);
    tape.workValue = APM_CALL(apmNew)(0, 0, DecimalBase);
    tape.savedResult = APM_CALL(apmNew)(0, 0, DecimalBase);
    return tape.runningResult != nullptr && tape.operandValue != nullptr &&
           tape.workValue != nullptr && tape.savedResult != nullptr;
}

void disposeValues(Tape& tape) {
    if (tape.workValue != nullptr) APM_CALL(apmDispose)(tape.workValue);
    if (tape.runningResult != nullptr) APM_CALL(apmDispose)(tape.runningResult);
    if (tape.operandValue != nullptr) APM_CALL(apmDispose)(tape.operandValue);
    if (tape.savedResult != nullptr) APM_CALL(apmDispose)(tape.savedResult);
    APM_CALL(apmGarbageCollect)();
}

// A new file, or with /append an existing regular file continued at its end.
bool openLog(Tape& tape) {
    if (tape.options.append) return openFileForAppend(tape.logName, &tape.logHandle) == 0;
    return createNewFile(tape.logName, &tape.logHandle) == 0;
}

// The screen's message, then, once the terminal is itself again, the file
// and the reason on standard error.
int refuseLog(const Tape& tape) {
    printDollar("ERROR: failed to create log file.\r\n$");
    consoleFinish();
    const std::string line = std::string("tally: ") + tape.logName + ": " + fileErrorReason();
    printErrorLine(line.c_str());
    return 1;
}

void printHelp() {
    printDollar(HelpBeforeRequirement);
    printDollar(consoleRequirement());
    printDollar(HelpAfterRequirement);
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

int shutDown(Tape& tape) {
    disposeValues(tape);
    if (!closeLog(tape)) {
        printDollar("ERROR: failed to close log file.\r\n$");
        return finish(1);
    }
    return finish(0);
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

// The library reads only "." as radix point; the text buffer keeps the
// separator as typed for the log. A separator alone means zero. The text is
// always a number, so only a shortage of memory can make the reading fail.
int16_t readOperand(Tape& tape) {
    char libraryText[TextBufferSize + 1];
    int16_t length = 0;
    bool sawDigit = false;
    for (const char* p = tape.textBuffer; *p != '\0' && length < TextBufferSize - 1; ++p) {
        if (*p >= '0' && *p <= '9') sawDigit = true;
        libraryText[length++] = *p == tape.decimalSeparator ? '.' : *p;
    }
    if (!sawDigit) libraryText[length++] = '0';
    libraryText[length] = '\0';
    return APM_CALL(apmAssignString)(tape.operandValue, libraryText, DecimalBase);
}

void logLineStart(Tape& tape) {
    if (!logging(tape)) return;
    logWrite(tape.logHandle, &tape.pendingOperator, 1);
    logWrite(tape.logHandle, " ", 1);
    logOperand(tape.logHandle, tape.textBuffer, MaxIntegerDigits, MaxDecimals,
               tape.decimalSeparator, tape.operatorKey);
    logWrite(tape.logHandle, " = ", 3);
}

// The operand becomes one hundredth of itself, and after "+" or "-" that
// percentage of the running result. Returns the first failing code: a step
// that failed would leave an old value in the operand.
int16_t applyPercentRule(Tape& tape) {
    int16_t code = APM_CALL(apmScale)(tape.workValue, tape.operandValue, -2);
    if (code == ApmSuccess) code = APM_CALL(apmAssign)(tape.operandValue, tape.workValue);
    if (code != ApmSuccess || (tape.pendingOperator != '+' && tape.pendingOperator != '-'))
        return code;
    code = APM_CALL(apmMultiply)(tape.workValue, tape.runningResult, tape.operandValue);
    if (code == ApmSuccess) code = APM_CALL(apmAssign)(tape.operandValue, tape.workValue);
    return code;
}

// A pending " " (after Enter) or "%" starts a new calculation: the running
// result becomes the operand.
int16_t performPendingOperation(Tape& tape) {
    switch (tape.pendingOperator) {
        case '+':
            return APM_CALL(apmAdd)(tape.workValue, tape.runningResult, tape.operandValue);
        case '-':
            return APM_CALL(apmSubtract)(tape.workValue, tape.runningResult, tape.operandValue);
        case '*':
            return APM_CALL(apmMultiply)(tape.workValue, tape.runningResult, tape.operandValue);
        case '/':
            return divideToPlaces(tape.workValue, tape.options.places, tape.runningResult,
                                  tape.operandValue);
        case '^':
            return computePower(tape.workValue, tape.runningResult, tape.operandValue,
                                tape.options.places);
        default:
            return APM_CALL(apmAssign)(tape.workValue, tape.operandValue);
    }
}

const char* failureMessage(int16_t code) {
    if (code == ApmErrNoMemory) return "OUT OF MEM$";
    if (code == ApmWarnDivideByZero) return "DIV BY ZERO$";
    return "OPERATION FAILED$";
}

// A text cut at 56 characters shows its first 53 and "...".
void markCutResult(char* text) {
    for (int16_t i = CutResultDots; i < TextBufferSize - 1; ++i) text[i] = '.';
    text[TextBufferSize - 1] = '$';
}

// Characters of the text apmConvert writes for a base-10 value in normal
// form with all its places; -1 for a value of another base.
int32_t decimalTextLength(APM value) {
    if (value->base != DecimalBase) return -1;
    if (value->length == 0 && value->dp == 0) return 1;
    int32_t n = value->length;
    if (value->dp > 0) n += value->length == value->dp ? 2 : 1;
    if (value->sign < 0) n += 1;
    return n;
}

// The whole text of the running result in wideText, "." as radix point.
// One conversion gives at most 32766 characters; the few more that a value
// of 32767 digits with a sign or a point needs come from a second one,
// right-justified, which gives the text's end.
int16_t convertWhole(const Tape& tape) {
    constexpr int16_t ConvertSize = INT16_MAX;
    constexpr int32_t OneConversion = ConvertSize - 1;
    static char textEnd[ConvertSize];
    int16_t code = APM_CALL(apmConvert)(wideText, ConvertSize, -1, 0, 1, tape.runningResult);
    const int32_t length = decimalTextLength(tape.runningResult);
    if (code != ApmWarnTruncated || length <= OneConversion || length >= WideTextSize) return code;
    code = APM_CALL(apmConvert)(textEnd, ConvertSize, -1, 0, 0, tape.runningResult);
    if (code != ApmWarnTruncated) return code == ApmSuccess ? ApmErrBadValue : code;
    const int32_t missing = length - OneConversion;
    std::memcpy(wideText + OneConversion, textEnd + OneConversion - missing,
                static_cast<size_t>(missing));
    wideText[length] = '\0';
    return ApmSuccess;
}

// With /wide the whole result stands on its row and in the log.
void showWholeResult(Tape& tape) {
    const int16_t code = convertWhole(tape);
    if (code != ApmSuccess) {
        printDollar("INTERNAL ERROR$");
        return;
    }
    localizeResult(wideText, tape.decimalSeparator);
    const uint16_t length = dollarLength(wideText);
    printLong(wideText, length);
    logBytes(tape, wideText, length);
}

void showResult(Tape& tape) {
    if (tape.options.wide) {
        showWholeResult(tape);
        return;
    }
    const int16_t code =
        APM_CALL(apmConvert)(tape.textBuffer, TextBufferSize, -1, 0, 1, tape.runningResult);
    if (code != ApmSuccess && code != ApmWarnTruncated) {
        printDollar("INTERNAL ERROR$");
        return;
    }
    localizeResult(tape.textBuffer, tape.decimalSeparator);
    if (code == ApmWarnTruncated) markCutResult(tape.textBuffer);
    printDollar(tape.textBuffer);
    logBytes(tape, tape.textBuffer, dollarLength(tape.textBuffer));
}

// Every step must succeed before the line shows a result: a failed step would
// leave an old value behind and the tape would show it as the new total.
void calculate(Tape& tape, int16_t readCode) {
    const bool percent = tape.operatorKey == '%';
    if (percent) tape.operatorKey = ' ';
    int16_t code = readCode;
    if (code == ApmSuccess && percent) code = applyPercentRule(tape);
    if (code == ApmSuccess) code = APM_CALL(apmAssign)(tape.savedResult, tape.runningResult);
    const bool saved = code == ApmSuccess;
    if (code == ApmSuccess) code = performPendingOperation(tape);
    if (code == ApmSuccess) code = APM_CALL(apmAssign)(tape.runningResult, tape.workValue);
    tape.pendingOperator = static_cast<char>(tape.operatorKey);
    if (code != ApmSuccess) {
        printDollar(failureMessage(code));
        if (saved) APM_CALL(apmAssign)(tape.runningResult, tape.savedResult);
    } else {
        showResult(tape);
    }
    printDollar("\r\n$");
    logBytes(tape, "\r\n", 2);
}

// The log always ends with the closing line; /quiet shows no row for it.
void sayGoodbye(Tape& tape) {
    if (tape.options.quiet) {
        eraseRow();
    } else {
        printDollar("Goodbye\r\n$");
    }
    logBytes(tape, "Goodbye\r\n", 9);
}

// One pass per screen line; false once ESC has ended the tape.
bool runTapeLine(Tape& tape) {
    setCursorColumn(0);
    printChar(tape.pendingOperator);
    tape.operatorKey =
        editOperand(tape.textBuffer, MaxIntegerDigits, MaxDecimals, tape.decimalSeparator);
    if (tape.operatorKey != KeyEscape && operandIsEmpty(tape)) {
        tape.pendingOperator = static_cast<char>(tape.operatorKey);
        return true;
    }
    const int16_t readCode = readOperand(tape);
    const bool ending = tape.operatorKey == KeyEscape;
    if (!ending || !tape.options.quiet) {
        setCursorColumn(EqualsColumn);
        printDollar("= $");
    }
    logLineStart(tape);
    if (ending) {
        sayGoodbye(tape);
        return false;
    }
    calculate(tape, readCode);
    return true;
}

}  // namespace

void recordApmSite(uint16_t line, const char* function) {
    apmSiteFile = "TALLY";
    apmSiteLine = line;
    apmSiteFunction = function;
}

void localizeResult(char* text, char separator) {
    for (; *text != '\0'; ++text) {
        if (*text == '.') *text = separator;
    }
    *text = '$';
}

int16_t divideToPlaces(APM quotient, int16_t places, APM dividend, APM divisor) {
    if (places > 0) return APM_CALL(apmDivide)(quotient, places, nullptr, dividend, divisor);
    // The library divides to one place at least. Rounding (a / 10) / b to one
    // place is rounding a / b to a whole number, halves away from zero alike;
    // ten times that quotient is the whole number. A tenth of the dividend
    // keeps its digits, where ten times the divisor (a long power) could pass
    // the digit limit.
    APM tenth = APM_CALL(apmNew)(0, 0, DecimalBase);
    if (tenth == nullptr) return ApmErrNoMemory;
    int16_t code = APM_CALL(apmScale)(tenth, dividend, -1);
    if (code == ApmSuccess) code = APM_CALL(apmDivide)(quotient, 1, nullptr, tenth, divisor);
    if (code == ApmSuccess) code = APM_CALL(apmScale)(tenth, quotient, 1);
    if (code == ApmSuccess) code = APM_CALL(apmAssign)(quotient, tenth);
    APM_CALL(apmDispose)(tenth);
    return code;
}

uint16_t dollarLength(const char* text) {
    uint16_t length = 0;
    while (text[length] != '$' && length < UINT16_MAX) ++length;
    return length;
}

int runTally(int argc, char** argv) {
    consoleStart();
    Tape tape{};
    tape.pendingOperator = ' ';
    tape.decimalSeparator = '.';

    const CommandLine commandLine = parseArguments(argc, argv, &tape.options);
    if (commandLine == CommandLine::Version) {
        printDollar(VersionLine);
        return finish(0);
    }
    if (commandLine != CommandLine::Run) {
        printDollar(Banner);
        printHelp();
        return finish(commandLine == CommandLine::Help ? 0 : 1);
    }
    tape.logName = tape.options.logName;
    if (!tape.options.quiet) printDollar(Banner);
    if (logging(tape) && !openLog(tape)) return refuseLog(tape);
    readDecimalSeparator(tape);
    if (!createValues(tape)) return abandonForMemory(tape);
    if (!tape.options.quiet) printDollar(Instructions);

    while (runTapeLine(tape)) {
    }
    return shutDown(tape);
}
