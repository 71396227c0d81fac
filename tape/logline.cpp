#include "tape/logline.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "tape/text.h"

namespace {

// ---- Writing ----

constexpr char Blanks[] = "                ";

char* writeBlanks(char* out, int32_t count) {
    if (count <= 0) return out;
    std::memcpy(out, Blanks, static_cast<size_t>(count));
    return out + count;
}

char* writeBytes(char* out, const char* bytes, size_t count) {
    std::memcpy(out, bytes, count);
    return out + count;
}

// Bytes of the sign and the integer digits: up to the separator or the end.
size_t integerPartLength(const char* text, char separator) {
    size_t k = 0;
    while (text[k] != '\0' && text[k] != separator) ++k;
    return k;
}

// ---- Reading ----

constexpr size_t IntegerFieldStart = 2;  // after the operator and a blank
constexpr size_t FractionFieldWidth = MaxDecimals + 1;
constexpr std::string_view Equals = " = ";
// " = " with its blank trimmed by an editor, at the end of a failed line.
constexpr std::string_view TrimmedEquals = " =";
constexpr std::string_view CutMark = "...";

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSeparator(char c) { return c == '.' || c == ','; }

bool isPendingOperator(char c) {
    return c == ' ' || c == '+' || c == '-' || c == '*' || c == '/' || c == '^' || c == '%';
}

// Control bytes that no text holds; tabs, form feeds and the line ends are
// text, if no tape's.
bool isBinaryByte(unsigned char c) {
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r' &&
            c != 0x1B) ||
           c == 0x7F;
}

constexpr const char* Messages[] = {OutOfMemoryMessage, DivideByZeroMessage, OperationFailedMessage,
                                    InternalErrorMessage};

std::string_view messageText(const char* message) { return {message, dollarLength(message)}; }

bool isMessage(std::string_view text) {
    return std::any_of(std::begin(Messages), std::end(Messages),
                       [text](const char* message) { return text == messageText(message); });
}

// A sign, then digits and separators; a cut result ends in "...".
bool isNumberText(std::string_view text) {
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char c) { return isDigit(c) || isSeparator(c); });
}

// What a result field can hold: nothing, a number as the tape writes it,
// the closing word or a message.
bool isResultText(std::string_view text) {
    return text.empty() || isNumberText(text) || text == LogClosingWord || isMessage(text);
}

// The start of what a result field can hold, where a file ends inside it.
bool isResultStart(std::string_view text) {
    if (text == "-" || isResultText(text) || LogClosingWord.starts_with(text)) return true;
    return std::any_of(std::begin(Messages), std::end(Messages), [text](const char* message) {
        return messageText(message).starts_with(text);
    });
}

// The separator a result shows, 0 for none; false when it shows both. The
// "..." that marks a cut result is no separator, nor, in a result that the
// file ends inside, the dots that may begin it.
bool resultSeparator(std::string_view result, bool endsInside, char* separator) {
    if (endsInside) {
        for (size_t dots = 0; dots < CutMark.size() && result.ends_with('.'); ++dots)
            result.remove_suffix(1);
    } else if (result.ends_with(CutMark)) {
        result.remove_suffix(CutMark.size());
    }
    const bool point = result.find('.') != std::string_view::npos;
    const bool comma = result.find(',') != std::string_view::npos;
    *separator = point ? '.' : comma ? ',' : '\0';
    return !(point && comma);
}

// The separator of the operand and that of the result must be one.
bool lineSeparator(char operandSeparator, std::string_view result, bool endsInside,
                   char* separator) {
    char shown = '\0';
    if (!resultSeparator(result, endsInside, &shown)) return false;
    if (operandSeparator != '\0' && shown != '\0' && operandSeparator != shown) return false;
    *separator = operandSeparator != '\0' ? operandSeparator : shown;
    return true;
}

LogLineFault operandLimits(size_t integerDigits, size_t decimals) {
    if (integerDigits > static_cast<size_t>(MaxIntegerDigits)) return LogLineFault::IntegerDigits;
    if (decimals > static_cast<size_t>(MaxDecimals)) return LogLineFault::Decimals;
    return LogLineFault::None;
}

// The fields of a line, in the layout the log writes (see logline.h). With
// `endsInside` (the last line of a file that lacks its line end) the bytes
// may stop anywhere: inside the result they must be the start of one, and
// before it *stopped is set when they begin a tape line.
LogLineFault readFields(std::string_view line, bool endsInside, LogLine* parsed, bool* stopped) {
    const char* b = line.data();
    const size_t n = line.size();
    *stopped = false;
    // The bytes end before the result.
    const auto endsEarly = [&](size_t integerDigits, size_t decimals) {
        if (!endsInside) return LogLineFault::NotTapeLine;
        const LogLineFault fault = operandLimits(integerDigits, decimals);
        *stopped = fault == LogLineFault::None;
        return fault;
    };
    if (n == 0 || !isPendingOperator(b[0])) return LogLineFault::NotTapeLine;
    if (n == 1) return endsEarly(0, 0);
    if (b[1] != ' ') return LogLineFault::NotTapeLine;

    size_t p = IntegerFieldStart;
    while (p < IntegerFieldStart + MaxIntegerDigits && p < n && b[p] == ' ') ++p;
    const bool signShown = p > IntegerFieldStart || (p < n && b[p] == '-');
    const bool negative = p < n && b[p] == '-';
    if (negative) ++p;
    const size_t integerStart = p;
    while (p < n && isDigit(b[p])) ++p;
    const size_t integerDigits = p - integerStart;
    // The sign's byte counts, blank or not.
    const size_t integerEnd =
        IntegerFieldStart + std::max<size_t>(MaxIntegerDigits, 1 + integerDigits);
    if (p == n && p < integerEnd) {
        // More digits may follow, but only after the sign's byte.
        return signShown || integerDigits == 0 ? endsEarly(integerDigits, 0)
                                               : LogLineFault::NotTapeLine;
    }
    if (p != integerEnd) return LogLineFault::NotTapeLine;

    const size_t fractionStart = p;
    const bool hasSeparator = p < n && isSeparator(b[p]);
    if (hasSeparator) ++p;
    const size_t decimalsStart = p;
    while (p < n && isDigit(b[p])) ++p;
    const size_t decimals = p - decimalsStart;
    if (!hasSeparator && decimals > 0) return LogLineFault::NotTapeLine;
    const bool percent = p < n && b[p] == '%';
    if (percent) ++p;
    const size_t fractionEnd = fractionStart + std::max(FractionFieldWidth, p - fractionStart);
    for (; p < fractionEnd && p < n; ++p) {
        if (b[p] != ' ') return LogLineFault::NotTapeLine;
    }
    if (p < fractionEnd) return endsEarly(integerDigits, decimals);

    const std::string_view rest(b + p, n - p);
    std::string_view result;
    if (rest.starts_with(Equals)) {
        result = rest.substr(Equals.size());
    } else if (rest == TrimmedEquals) {
        result = rest.substr(TrimmedEquals.size());
    } else {
        return Equals.starts_with(rest) ? endsEarly(integerDigits, decimals)
                                        : LogLineFault::NotTapeLine;
    }
    if (!(endsInside ? isResultStart(result) : isResultText(result)))
        return LogLineFault::NotTapeLine;

    parsed->closing = endsInside ? !result.empty() && LogClosingWord.starts_with(result)
                                 : result == LogClosingWord;
    // A closing line is never ended with "%"; a calculation needs an operand
    // (the closing line that a file ends before its word has none).
    if (parsed->closing && percent) return LogLineFault::NotTapeLine;
    if (!parsed->closing && integerDigits == 0 && !hasSeparator)
        return result.empty() ? endsEarly(integerDigits, decimals) : LogLineFault::NotTapeLine;
    if (const LogLineFault fault = operandLimits(integerDigits, decimals);
        fault != LogLineFault::None)
        return fault;
    const char operandSeparator = hasSeparator ? b[fractionStart] : '\0';
    if (!lineSeparator(operandSeparator, result, endsInside, &parsed->separator))
        return LogLineFault::MixedSeparators;

    char* text = parsed->operandText;
    *text++ = negative ? '-' : ' ';
    text = std::copy(b + integerStart, b + integerStart + integerDigits, text);
    if (hasSeparator) text = std::copy(b + fractionStart, b + decimalsStart + decimals, text);
    *text = '\0';
    parsed->pendingOperator = b[0];
    parsed->percent = percent;
    parsed->result = result;
    return LogLineFault::None;
}

}  // namespace

size_t formatLogOperand(char* out, const char* operandText, char separator, bool percent) {
    static_assert(sizeof Blanks - 1 >= MaxIntegerDigits && sizeof Blanks - 1 >= MaxDecimals + 1);
    char* const start = out;
    const size_t k = integerPartLength(operandText, separator);
    out = writeBlanks(out, int32_t{MaxIntegerDigits} - static_cast<int32_t>(k));
    out = writeBytes(out, operandText, k);
    const size_t fraction = std::strlen(operandText + k);
    out = writeBytes(out, operandText + k, fraction);
    if (percent) *out++ = '%';
    const size_t fractionWritten = fraction + (percent ? 1 : 0);
    out = writeBlanks(out, int32_t{MaxDecimals} + 1 - static_cast<int32_t>(fractionWritten));
    return static_cast<size_t>(out - start);
}

size_t formatLogLineStart(char* out, char pendingOperator, const char* operandText, char separator,
                          bool percent) {
    out[0] = pendingOperator;
    out[1] = ' ';
    size_t n = 2 + formatLogOperand(out + 2, operandText, separator, percent);
    std::memcpy(out + n, " = ", 3);
    return n + 3;
}

const char* logLineFaultReason(LogLineFault fault) {
    switch (fault) {
        case LogLineFault::Binary:
            return "binary data, not a tape log";
        case LogLineFault::IntegerDigits:
            return "an operand of more than 10 integer digits";
        case LogLineFault::Decimals:
            return "an operand of more than 6 decimals";
        case LogLineFault::MixedSeparators:
            return "mixes \".\" and \",\" as decimal separators";
        default:
            return "not a tape line";
    }
}

bool holdsBinary(std::string_view line) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(line.data());
    return std::any_of(bytes, bytes + line.size(), isBinaryByte);
}

LogLineFault parseLogLine(std::string_view line, LogLine* parsed) {
    bool stopped = false;
    return readFields(line, false, parsed, &stopped);
}

LogLineFault parseCutLogLine(std::string_view line, LogLine* parsed, LineCut* cut) {
    bool stopped = false;
    const LogLineFault fault = readFields(line, true, parsed, &stopped);
    *cut = stopped ? LineCut::BeforeResult : LineCut::None;
    return fault;
}
