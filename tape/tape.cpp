#include "tape/tape.h"

#include <cstring>
#include <utility>

#include "tape/calls.h"
#include "tape/division.h"
#include "tape/power.h"
#include "tape/text.h"

namespace {

// A whole result: at most 32767 digits, a sign, "0." before a fraction (or
// "." and the zeros of fixed places) and the zero byte, with room for the
// "$" that ends it for the screen.
constexpr int32_t WideTextSize = 32767 + MaxFixedPlaces + 4 + 1;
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

bool hasFixedPlaces(const TapeSettings& settings) { return settings.fixedPlaces != NoFixedPlaces; }

// Fixed places are those of a quotient as well: it is rounded once, from its
// exact value.
int16_t quotientPlaces(const TapeSettings& settings) {
    return hasFixedPlaces(settings) ? settings.fixedPlaces : settings.places;
}

// A result becomes a register (the running result, the grand total),
// rounded to the fixed places, so that the tape goes on from the figure it
// shows.
int16_t keepRounded(const TapeSettings& settings, APM registerValue, APM result) {
    if (!hasFixedPlaces(settings)) return APM_CALL(apmAssign)(registerValue, result);
    return roundToPlaces(registerValue, result, settings.fixedPlaces, settings.rounding);
}

int16_t acceptResult(TapeEngine& tape) {
    return keepRounded(tape.settings, tape.runningResult, tape.workValue);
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
            return divideToPlaces(tape.workValue, quotientPlaces(tape.settings), tape.runningResult,
                                  tape.operandValue, tape.settings.rounding);
        case '^':
            return computePower(tape.workValue, tape.runningResult, tape.operandValue,
                                quotientPlaces(tape.settings), tape.settings.rounding);
        default:
            return APM_CALL(apmAssign)(tape.workValue, tape.operandValue);
    }
}

// A text cut at 56 characters shows its first 53 and "..."; gives its length.
uint16_t markCutResult(char* text) {
    for (int16_t i = CutResultDots; i < TextBufferSize - 1; ++i) text[i] = '.';
    text[TextBufferSize - 1] = '$';
    return TextBufferSize - 1;
}

// Places a result is written with: every place it holds (-1), or exactly
// the fixed places, which it never holds more of.
int16_t shownPlaces(const TapeSettings& settings) {
    return hasFixedPlaces(settings) ? settings.fixedPlaces : int16_t{-1};
}

// The characters of a value written with `places` places, from the length
// with every place it holds: the zeros that fill up the fixed places, and
// the point when it has none of its own.
int16_t measureText(int32_t* length, APM value, int16_t places) {
    const int16_t code = APM_CALL(apmMeasureText)(length, value);
    if (code != ApmSuccess || places < 0 || value->dp > places) return code;
    *length += places - value->dp + (value->dp == 0 && places > 0 ? 1 : 0);
    return ApmSuccess;
}

// The whole text of a value in wideText, "." as radix point.
// One conversion gives at most 32766 characters; the few more that a value
// of 32767 digits with a sign or a point needs come from a second one,
// right-justified, which gives the text's end.
int16_t convertWhole(APM value, int16_t places) {
    constexpr int16_t ConvertSize = INT16_MAX;
    constexpr int32_t OneConversion = ConvertSize - 1;
    static char textEnd[ConvertSize];
    int16_t code = APM_CALL(apmConvert)(wideText, ConvertSize, places, 0, 1, value);
    if (code != ApmWarnTruncated) return code;
    int32_t length = 0;
    code = measureText(&length, value, places);
    if (code != ApmSuccess) return code;
    if (length <= OneConversion || length >= WideTextSize) return ApmWarnTruncated;
    code = APM_CALL(apmConvert)(textEnd, ConvertSize, places, 0, 0, value);
    if (code != ApmWarnTruncated) return code == ApmSuccess ? ApmErrBadValue : code;
    const int32_t missing = length - OneConversion;
    std::memcpy(wideText + OneConversion, textEnd + OneConversion - missing,
                static_cast<size_t>(missing));
    wideText[length] = '\0';
    return ApmSuccess;
}

LineResult resultText(char* text, uint16_t length) {
    return {LineOutcome::Result, ApmSuccess, text, length, text, length};
}

LineResult internalError() { return {LineOutcome::InternalError, ApmSuccess, nullptr, 0}; }

// With /wide the whole result, for the row and the log.
LineResult wholeResult(const TapeSettings& settings, APM value) {
    const int16_t code = convertWhole(value, shownPlaces(settings));
    if (code != ApmSuccess) return internalError();
    return resultText(wideText, localizeResult(wideText, settings.separator));
}

// Fixed places, of which a value never holds more: written with the places
// it holds, then filled up with zeros, which spares the library a copy of
// the value made to that many places. A text that the zeros would carry past
// 56 characters is the library's to write and cut.
int16_t convertToFixedPlaces(char* textBuffer, APM value, int16_t places) {
    const int16_t code = APM_CALL(apmConvert)(textBuffer, TextBufferSize, -1, 0, 1, value);
    size_t length = 0;
    size_t held = 0;  // places after the point
    bool point = false;
    for (; textBuffer[length] != '\0'; ++length) {
        if (point) ++held;
        if (textBuffer[length] == '.') point = true;
    }
    const auto wanted = static_cast<size_t>(places);
    const bool pointAdded = !point && wanted > 0;
    if (code != ApmSuccess || held > wanted ||
        length + (pointAdded ? 1 : 0) + (wanted - held) > static_cast<size_t>(ShownResultLength))
        return APM_CALL(apmConvert)(textBuffer, TextBufferSize, places, 0, 1, value);
    char* end = textBuffer + length;
    if (pointAdded) *end++ = '.';
    for (; held < wanted; ++held) *end++ = '0';
    *end = '\0';
    return ApmSuccess;
}

// A value as the tape shows it: the running result of a line, a register.
LineResult shownValue(const TapeSettings& settings, APM value, char* textBuffer) {
    if (settings.wide) return wholeResult(settings, value);
    const int16_t code = hasFixedPlaces(settings)
                             ? convertToFixedPlaces(textBuffer, value, settings.fixedPlaces)
                             : APM_CALL(apmConvert)(textBuffer, TextBufferSize, -1, 0, 1, value);
    if (code != ApmSuccess && code != ApmWarnTruncated) return internalError();
    uint16_t length = localizeResult(textBuffer, settings.separator);
    if (code != ApmWarnTruncated) return resultText(textBuffer, length);
    LineResult shown = resultText(textBuffer, markCutResult(textBuffer));
    if (settings.wholeResults) {
        // Only a cut result pays for the second conversion.
        const LineResult whole = wholeResult(settings, value);
        if (whole.outcome != LineOutcome::Result) return whole;
        shown.whole = whole.text;
        shown.wholeLength = whole.length;
    }
    return shown;
}

LineResult failedLine(int16_t code) { return {LineOutcome::Failed, code, nullptr, 0}; }

// The key that ended a line becomes the pending operator; "%" and Enter
// leave none, but on an adding tape they leave "+", so that a column of
// amounts adds up and only a total ends a calculation.
void leavePending(TapeEngine& tape, uint16_t key) {
    const bool endsCalculation = key == ' ' || key == '%';
    if (endsCalculation) key = tape.settings.adding ? '+' : ' ';
    tape.pendingOperator = static_cast<char>(key);
}

// One more of a desk count, which stops at the most its field shows.
void countOne(uint64_t& count) {
    if (count < MaxDeskCount) ++count;
}

bool countsAsItem(char lineOperator, bool percent) {
    return !percent && (lineOperator == ' ' || lineOperator == '+' || lineOperator == '-');
}

// ---- The desk keys

int16_t setToZero(APM value) { return APM_CALL(apmAssignString)(value, "0", DecimalBase); }

// The running result goes into the grand total, then starts again. The sum
// is made before anything changes, so a total that cannot be added leaves
// every register as it was.
DeskRow takeTotal(TapeEngine& tape, char* textBuffer) {
    int16_t code = APM_CALL(apmAdd)(tape.workValue, tape.grandTotal, tape.runningResult);
    if (code == ApmSuccess) code = keepRounded(tape.settings, tape.grandTotal, tape.workValue);
    if (code != ApmSuccess) return {failedLine(code), tape.items};
    const DeskRow row{shownValue(tape.settings, tape.runningResult, textBuffer), tape.items};
    setToZero(tape.runningResult);
    countOne(tape.totals);
    tape.items = 0;
    tape.pendingOperator = ' ';
    return row;
}

DeskRow takeSubtotal(TapeEngine& tape, char* textBuffer) {
    if (tape.pendingOperator == ' ') tape.pendingOperator = '+';
    return {shownValue(tape.settings, tape.runningResult, textBuffer), tape.items};
}

DeskRow takeGrandTotal(TapeEngine& tape, char* textBuffer) {
    const DeskRow row{shownValue(tape.settings, tape.grandTotal, textBuffer), tape.totals};
    setToZero(tape.grandTotal);
    tape.totals = 0;
    return row;
}

}  // namespace

bool createTapeValues(TapeEngine& tape) {
    tape.pendingOperator = ' ';
    tape.items = tape.totals = 0;
    tape.runningResult = APM_CALL(apmNew)(0, 0, DecimalBase);
    tape.operandValue = APM_CALL(apmNew)(0, 0, DecimalBase);
    tape.workValue = APM_CALL(apmNew)(0, 0, DecimalBase);
    tape.savedResult = APM_CALL(apmNew)(0, 0, DecimalBase);
    tape.grandTotal = APM_CALL(apmNew)(0, 0, DecimalBase);
    return tape.runningResult != nullptr && tape.operandValue != nullptr &&
           tape.workValue != nullptr && tape.savedResult != nullptr && tape.grandTotal != nullptr;
}

void disposeTapeValues(TapeEngine& tape) {
    if (tape.workValue != nullptr) APM_CALL(apmDispose)(tape.workValue);
    if (tape.runningResult != nullptr) APM_CALL(apmDispose)(tape.runningResult);
    if (tape.operandValue != nullptr) APM_CALL(apmDispose)(tape.operandValue);
    if (tape.savedResult != nullptr) APM_CALL(apmDispose)(tape.savedResult);
    if (tape.grandTotal != nullptr) APM_CALL(apmDispose)(tape.grandTotal);
    tape.workValue = tape.runningResult = tape.operandValue = tape.savedResult = nullptr;
    tape.grandTotal = nullptr;
}

namespace {

// An operand text the library reads as it stands: a digit in it, no
// separator other than ".", and short enough that the copy would keep it
// whole.
bool readableAsTyped(const char* operandText, char separator) {
    constexpr size_t Copied = TextBufferSize - 1;
    const size_t length = strnlen(operandText, Copied + 1);
    if (length > Copied) return false;
    if (separator != '.' && std::memchr(operandText, separator, length) != nullptr) return false;
    for (size_t i = 0; i < length; ++i) {
        if (operandText[i] >= '0' && operandText[i] <= '9') return true;
    }
    return false;
}

}  // namespace

// The library reads only "." as radix point; the operand text keeps the
// separator as typed for the log. The text is always a number, so only a
// shortage of memory can make the reading fail.
int16_t readTapeOperand(TapeEngine& tape, const char* operandText) {
    if (readableAsTyped(operandText, tape.settings.separator))
        return APM_CALL(apmAssignString)(tape.operandValue, operandText, DecimalBase);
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

namespace {

// The operation into the work value, which becomes the running result. The
// operations never write to their operands, so a failed one leaves the
// running result as it was; without fixed places the two values only change
// places. Rounding to fixed places writes the running result itself, so it
// keeps a copy to go back to.
int16_t computeLine(TapeEngine& tape) {
    if (!hasFixedPlaces(tape.settings)) {
        const int16_t code = performPendingOperation(tape);
        if (code == ApmSuccess) std::swap(tape.runningResult, tape.workValue);
        return code;
    }
    int16_t code = APM_CALL(apmAssign)(tape.savedResult, tape.runningResult);
    if (code != ApmSuccess) return code;
    code = performPendingOperation(tape);
    if (code == ApmSuccess) code = acceptResult(tape);
    if (code != ApmSuccess) APM_CALL(apmAssign)(tape.runningResult, tape.savedResult);
    return code;
}

}  // namespace

// Every step must succeed before the line shows a result: a failed step would
// leave an old value behind and the tape would show it as the new total.
LineResult completeTapeLine(TapeEngine& tape, int16_t readCode, uint16_t key, char* textBuffer) {
    const bool percent = key == '%';
    const char lineOperator = tape.pendingOperator;
    int16_t code = readCode;
    if (code == ApmSuccess && percent) code = applyPercentRule(tape);
    if (code == ApmSuccess) code = computeLine(tape);
    leavePending(tape, key);
    if (code != ApmSuccess) return failedLine(code);
    const LineResult shown = shownValue(tape.settings, tape.runningResult, textBuffer);
    if (shown.outcome == LineOutcome::Result && countsAsItem(lineOperator, percent))
        countOne(tape.items);
    return shown;
}

bool amountCountsInCents(const TapeEngine& tape) {
    const char op = tape.pendingOperator;
    return tape.settings.addMode && (op == ' ' || op == '+' || op == '-');
}

// A few bytes moved by hand: this runs for every amount of a tape.
int16_t placeCentsSeparator(char* operandText, int16_t digits, char separator) {
    static_assert(AddModePlaces == 2);
    char* typed = operandText + 1;
    int16_t length = 0;
    if (digits >= 3) {  // 1250: 12.50
        typed[digits] = typed[digits - 1];
        typed[digits - 1] = typed[digits - 2];
        typed[digits - 2] = separator;
        length = static_cast<int16_t>(digits + 1);
    } else {  // 12: 0.12, 1: 0.01
        const char tens = digits == 2 ? typed[0] : '0';
        const char units = typed[digits - 1];
        typed[0] = '0';
        typed[1] = separator;
        typed[2] = tens;
        typed[3] = units;
        length = 4;
    }
    typed[length] = '\0';
    typed[length + 1] = '$';
    return length;
}

DeskRow takeDeskKey(TapeEngine& tape, DeskKey key, char* textBuffer) {
    switch (key) {
        case DeskKey::Total:
            return takeTotal(tape, textBuffer);
        case DeskKey::Subtotal:
            return takeSubtotal(tape, textBuffer);
        case DeskKey::GrandTotal:
            return takeGrandTotal(tape, textBuffer);
    }
    return {failedLine(ApmErrBadParameter), 0};
}

const char* failureMessage(int16_t code) {
    if (code == ApmErrNoMemory) return OutOfMemoryMessage;
    if (code == ApmWarnDivideByZero) return DivideByZeroMessage;
    return OperationFailedMessage;
}
