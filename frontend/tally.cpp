#include "frontend/tally.h"

#include "apm/apm.h"
#include "frontend/console.h"
#include "frontend/editor.h"
#include "frontend/power.h"
#include "frontend/tapelog.h"

namespace {

constexpr int16_t DecimalBase = 10;
constexpr int16_t MaxIntegerDigits = 10;
constexpr int16_t MaxDecimals = 6;
constexpr int16_t DividePlaces = 20;
constexpr int16_t TextBufferSize = 57;  // the longest result shown is 56 characters
constexpr int16_t CountrySeparatorByte = 9;
constexpr int16_t EqualsColumn = 21;
constexpr int16_t CutResultDots = 53;  // a cut result keeps 53 characters and "..."

constexpr char Banner[] =
    "tally v1.0 - a 'rolling' calculator. (c) 2026 the tally developers, MIT licence\r\n"
    "\r\n$";

constexpr char HelpText[] =
    "tally is an interactive calculator that loosely mimics the behavior of \"rolling\r\n"
    "paper\" calculators. It supports floating point operations and handles huge\r\n"
    "numbers. Requires only DOS and an 8086 compatible CPU (no FPU needed).\r\n"
    "\r\n"
    "usage: tally [/log=file.log]\r\n"
    "\r\n"
    "Copyright (c) 2026 the tally developers. Free software under the MIT licence;\r\n"
    "see the file LICENSE.\r\n"
    "\r\n"
    "See TALLY.TXT for details.\r\n$";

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
};

bool logging(const Tape& tape) { return tape.logName != nullptr; }

void logBytes(const Tape& tape, const char* bytes, uint16_t length) {
    if (logging(tape)) writeAll(tape.logHandle, bytes, length);
}

int finish(int status) {
    consoleFinish();
    return status;
}

// --- start-up and shutdown

void readDecimalSeparator(Tape& tape) {
    if (getCountryInfo(tape.textBuffer) == 0)
        tape.decimalSeparator = tape.textBuffer[CountrySeparatorByte];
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
    writeAll(tape.logHandle, &tape.pendingOperator, 1);
    writeAll(tape.logHandle, " ", 1);
    logOperand(tape.logHandle, tape.textBuffer, MaxIntegerDigits, MaxDecimals,
               tape.decimalSeparator, tape.operatorKey);
    writeAll(tape.logHandle, " = ", 3);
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
            return APM_CALL(apmDivide)(tape.workValue, DividePlaces, nullptr, tape.runningResult,
                                       tape.operandValue);
        case '^':
            return computePower(tape.workValue, tape.runningResult, tape.operandValue);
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

void showResult(Tape& tape) {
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
    setCursorColumn(EqualsColumn);
    printDollar("= $");
    logLineStart(tape);
    if (tape.operatorKey == KeyEscape) {
        printDollar("Goodbye\r\n$");
        logBytes(tape, "Goodbye\r\n", 9);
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
    tape.logName = nullptr;

    printDollar(Banner);
    if (parseArguments(argc, argv, &tape.logName) != 0) {
        printDollar(HelpText);
        return finish(1);
    }
    if (logging(tape) && createNewFile(tape.logName, &tape.logHandle) != 0) {
        printDollar("ERROR: failed to create log file.\r\n$");
        return finish(1);
    }
    readDecimalSeparator(tape);
    if (!createValues(tape)) return abandonForMemory(tape);
    printDollar(Instructions);

    while (runTapeLine(tape)) {
    }
    return shutDown(tape);
}
