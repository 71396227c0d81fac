#include "tape/tape.h"

#include <cstring>

#include "tape/calls.h"
#include "tape/division.h"
#include "tape/power.h"
#include "tape/text.h"

namespace {

// A whole result: at most 32767 digits, a sign, "0." before a fraction and
// the zero byte, with room for the "$" that ends it for the screen.
constexpr int32_t WideTextSize = 32767 + 4 + 1;
constexpr int16_t CutResultDots = 53;  // a cut result keeps 53 characters and "..."

// The whole text of a result under /wide; one result at a time.
char wideText[WideTextSize];

// The operand becomes one hundredth of itself, and after "+" or "-" that
// percentage of the running result. Returns the first failing code: a step
// that failed would leave an old value in the operand.
int16_t applyPercentRule(TapeEngine& tape) {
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
int16_t performPendingOperation(TapeEngine& tape) {
    switch (tape.pendingOperator) {
        case '+':
            return APM_CALL(apmAdd)(tape.workValue, tape.runningResult, tape.operandValue);
        case '-':
            return APM_CALL(apmSubtract)(tape.workValue, tape.runningResult, tape.operandValue);
        case '*':
            return APM_CALL(apmMultiply)(tape.workValue, tape.runningResult, tape.operandValue);
        case '/':
            return divideToPlaces(tape.workValue, tape.settings.places, tape.runningResult,
                                  tape.operandValue);
        case '^':
            return computePower(tape.workValue, tape.runningResult, tape.operandValue,
                                tape.settings.places);
        default:
            return APM_CALL(apmAssign)(tape.workValue, tape.operandValue);
    }
}

// A text cut at 56 characters shows its first 53 and "...".
void markCutResult(char* text) {
    for (int16_t i = CutResultDots; i < TextBufferSize - 1; ++i) text[i] = '.';
    text[TextBufferSize - 1] = '$';
}

// The whole text of the running result in wideText, "." as radix point.
// One conversion gives at most 32766 characters; the few more that a value
// of 32767 digits with a sign or a point needs come from a second one,
// right-justified, which gives the text's end.
int16_t convertWhole(const TapeEngine& tape) {
    constexpr int16_t ConvertSize = INT16_MAX;
    constexpr int32_t OneConversion = ConvertSize - 1;
    static char textEnd[ConvertSize];
    int16_t code = APM_CALL(apmConvert)(wideText, ConvertSize, -1, 0, 1, tape.runningResult);
    if (code != ApmWarnTruncated) return code;
    int32_t length = 0;
    code = APM_CALL(apmMeasureText)(&length, tape.runningResult);
    if (code != ApmSuccess) return code;
    if (length <= OneConversion || length >= WideTextSize) return ApmWarnTruncated;
    code = APM_CALL(apmConvert)(textEnd, ConvertSize, -1, 0, 0, tape.runningResult);
    if (code != ApmWarnTruncated) return code == ApmSuccess ? ApmErrBadValue : code;
    const int32_t missing = length - OneConversion;
    std::memcpy(wideText + OneConversion, textEnd + OneConversion - missing,
                static_cast<size_t>(missing));
    wideText[length] = '\0';
    return ApmSuccess;
}

LineResult resultText(char* text) {
    return {LineOutcome::Result, ApmSuccess, text, dollarLength(text)};
}

LineResult internalError() { return {LineOutcome::InternalError, ApmSuccess, nullptr, 0}; }

// With /wide the whole result, for the row and the log.
LineResult wholeResult(const TapeEngine& tape) {
    const int16_t code = convertWhole(tape);
    if (code != ApmSuccess) return internalError();
    localizeResult(wideText, tape.settings.separator);
    return resultText(wideText);
}

LineResult shownResult(const TapeEngine& tape, char* textBuffer) {
    if (tape.settings.wide) return wholeResult(tape);
    const int16_t code =
        APM_CALL(apmConvert)(textBuffer, TextBufferSize, -1, 0, 1, tape.runningResult);
    if (code != ApmSuccess && code != ApmWarnTruncated) return internalError();
    localizeResult(textBuffer, tape.settings.separator);
    if (code == ApmWarnTruncated) markCutResult(textBuffer);
    return resultText(textBuffer);
}

}  // namespace

bool createTapeValues(TapeEngine& tape) {
    tape.pendingOperator = ' ';
    tape.runningResult = APM_CALL(apmNew)(0, 0, DecimalBase);
    tape.operandValue = APM_CALL(apmNew)(0, 0, DecimalBase);
    tape.workValue = APM_CALL(apmNew)(0, 0, DecimalBase);
    tape.savedResult = APM_CALL(apmNew)(0, 0, DecimalBase);
    return tape.runningResult != nullptr && tape.operandValue != nullptr &&
           tape.workValue != nullptr && tape.savedResult != nullptr;
}

void disposeTapeValues(TapeEngine& tape) {
    if (tape.workValue != nullptr) APM_CALL(apmDispose)(tape.workValue);
    if (tape.runningResult != nullptr) APM_CALL(apmDispose)(tape.runningResult);
    if (tape.operandValue != nullptr) APM_CALL(apmDispose)(tape.operandValue);
    if (tape.savedResult != nullptr) APM_CALL(apmDispose)(tape.savedResult);
    tape.workValue = tape.runningResult = tape.operandValue = tape.savedResult = nullptr;
}

// The library reads only "." as radix point; the operand text keeps the
// separator as typed for the log. The text is always a number, so only a
// shortage of memory can make the reading fail.
int16_t readTapeOperand(TapeEngine& tape, const char* operandText) {
    char libraryText[TextBufferSize + 1];
    int16_t length = 0;
    bool sawDigit = false;
    for (const char* p = operandText; *p != '\0' && length < TextBufferSize - 1; ++p) {
        if (*p >= '0' && *p <= '9') sawDigit = true;
        libraryText[length++] = *p == tape.settings.separator ? '.' : *p;
    }
    if (!sawDigit) libraryText[length++] = '0';
    libraryText[length] = '\0';
    return APM_CALL(apmAssignString)(tape.operandValue, libraryText, DecimalBase);
}

void takeOperatorKey(TapeEngine& tape, uint16_t key) {
    tape.pendingOperator = static_cast<char>(key);
}

// Every step must succeed before the line shows a result: a failed step would
// leave an old value behind and the tape would show it as the new total.
LineResult completeTapeLine(TapeEngine& tape, int16_t readCode, uint16_t key, char* textBuffer) {
    const bool percent = key == '%';
    if (percent) key = ' ';
    int16_t code = readCode;
    if (code == ApmSuccess && percent) code = applyPercentRule(tape);
    if (code == ApmSuccess) code = APM_CALL(apmAssign)(tape.savedResult, tape.runningResult);
    const bool saved = code == ApmSuccess;
    if (code == ApmSuccess) code = performPendingOperation(tape);
    if (code == ApmSuccess) code = APM_CALL(apmAssign)(tape.runningResult, tape.workValue);
    tape.pendingOperator = static_cast<char>(key);
    if (code != ApmSuccess) {
        if (saved) APM_CALL(apmAssign)(tape.runningResult, tape.savedResult);
        return {LineOutcome::Failed, code, nullptr, 0};
    }
    return shownResult(tape, textBuffer);
}

const char* failureMessage(int16_t code) {
    if (code == ApmErrNoMemory) return OutOfMemoryMessage;
    if (code == ApmWarnDivideByZero) return DivideByZeroMessage;
    return OperationFailedMessage;
}
