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

// The word after a desk row's count: of items for a total and a subtotal,
// of totals for a grand total; one of them, or more.
std::string_view deskCountWord(DeskKey key, uint64_t count) {
    if (key == DeskKey::GrandTotal) return count == 1 ? " total" : " totals";
    return count == 1 ? " item" : " items";
}

// The digits of a count: any uint64_t, 20 digits at most.
size_t writeCount(char* out, uint64_t count) {
    char digits[20];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + count % 10);
        count /= 10;
    } while (count > 0);
    for (size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    return n;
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

constexpr char ReferenceMark = '#';

// The first byte of a desk row or a reference number.
bool isRowMark(char c) {
    return c == static_cast<char>(DeskKey::Total) || c == static_cast<char>(DeskKey::Subtotal) ||
           c == static_cast<char>(DeskKey::GrandTotal) || c == ReferenceMark;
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
    parsed->kind = parsed->closing ? LogLineKind::Closing : LogLineKind::Calculation;
    parsed->result = result;
    return LogLineFault::None;
}

// ---- Reading the rows of the desk keys ----

bool isBlank(char c) { return c == ' '; }

// The count of a desk row: blanks, then digits up to the integer field's
// last byte, `end`; how many digits (0 when the field holds other bytes).
size_t countDigits(std::string_view line, size_t end) {
    size_t p = IntegerFieldStart;
    while (p < end && isBlank(line[p])) ++p;
    const size_t first = p;
    while (p < end && isDigit(line[p])) ++p;
    return p == end ? end - first : 0;
}

// "T", "=" or "G", a blank, the count ending in the integer field's last
// byte, its word blank-filled to the fraction field's end, " = " and a
// value, a message or nothing.
LogLineFault parseDeskRow(std::string_view line, LogLine* parsed) {
    constexpr size_t CountEnd = IntegerFieldStart + MaxIntegerDigits;
    constexpr size_t WordEnd = CountEnd + FractionFieldWidth;
    if (line.size() < WordEnd + Equals.size() || line[1] != ' ') return LogLineFault::NotTapeLine;
    const size_t digits = countDigits(line, CountEnd);
    if (digits == 0) return LogLineFault::NotTapeLine;
    const auto key = static_cast<DeskKey>(line[0]);
    const std::string_view words = line.substr(CountEnd, FractionFieldWidth);
    const bool grand = key == DeskKey::GrandTotal;
    size_t wordLength = 0;
    for (const std::string_view word : {grand ? " totals" : " items", grand ? " total" : " item"}) {
        if (wordLength == 0 && words.starts_with(word)) wordLength = word.size();
    }
    if (wordLength == 0 ||
        !std::all_of(words.begin() + static_cast<ptrdiff_t>(wordLength), words.end(), isBlank))
        return LogLineFault::NotTapeLine;
    if (line.substr(WordEnd, Equals.size()) != Equals) return LogLineFault::NotTapeLine;
    const std::string_view result = line.substr(WordEnd + Equals.size());
    if (!isResultText(result) || result == LogClosingWord) return LogLineFault::NotTapeLine;
    if (!resultSeparator(result, false, &parsed->separator)) return LogLineFault::MixedSeparators;
    parsed->kind = LogLineKind::Desk;
    parsed->deskKey = key;
    parsed->countText = line.substr(CountEnd - digits, digits + wordLength);
    parsed->pendingOperator = line[0];
    parsed->operandText[0] = '\0';
    parsed->percent = false;
    parsed->closing = false;
    parsed->result = result;
    return LogLineFault::None;
}

// "#", a blank and an operand's fields without "%", then at most blanks.
LogLineFault parseReferenceRow(std::string_view line, LogLine* parsed) {
    if (line.size() < IntegerFieldStart || line[1] != ' ') return LogLineFault::NotTapeLine;
    size_t p = IntegerFieldStart;
    while (p < IntegerFieldStart + MaxIntegerDigits && p < line.size() && isBlank(line[p])) ++p;
    const bool negative = p < line.size() && line[p] == '-';
    if (negative) ++p;
    const size_t integerStart = p;
    while (p < line.size() && isDigit(line[p])) ++p;
    const size_t integerDigits = p - integerStart;
    if (p != IntegerFieldStart + std::max<size_t>(MaxIntegerDigits, 1 + integerDigits))
        return LogLineFault::NotTapeLine;
    const size_t fractionStart = p;
    const bool hasSeparator = p < line.size() && isSeparator(line[p]);
    if (hasSeparator) ++p;
    const size_t decimalsStart = p;
    while (p < line.size() && isDigit(line[p])) ++p;
    const size_t decimals = p - decimalsStart;
    if ((integerDigits == 0 && !hasSeparator) ||
        !std::all_of(line.begin() + static_cast<ptrdiff_t>(p), line.end(), isBlank))
        return LogLineFault::NotTapeLine;
    if (integerDigits > static_cast<size_t>(MaxIntegerDigits)) return LogLineFault::IntegerDigits;
    if (decimals > static_cast<size_t>(MaxDecimals)) return LogLineFault::Decimals;
    char* text = parsed->operandText;
    *text++ = negative ? '-' : ' ';
    text = std::copy(line.begin() + static_cast<ptrdiff_t>(integerStart),
                     line.begin() + static_cast<ptrdiff_t>(decimalsStart + decimals), text);
    *text = '\0';
    parsed->kind = LogLineKind::Reference;
    parsed->separator = hasSeparator ? line[fractionStart] : '\0';
    parsed->pendingOperator = ReferenceMark;
    parsed->percent = false;
    parsed->closing = false;
    parsed->result = {};
    return LogLineFault::None;
}

LogLineFault parseMarkedRow(std::string_view line, LogLine* parsed) {
    return line[0] == ReferenceMark ? parseReferenceRow(line, parsed) : parseDeskRow(line, parsed);
}

// ---- Notes and titles ----

// The bytes before the line's first TAB, which hold its fields; what follows
// the TAB is its note.
std::string_view splitNote(std::string_view line, LogLine* parsed) {
    const size_t mark = line.find(LogNoteMark);
    if (mark == std::string_view::npos) {
        parsed->note = {};
        return line;
    }
    parsed->note = line.substr(mark + 1);
    return line.substr(0, mark);
}

LogLineFault readTitle(LogLine* parsed) {
    parsed->kind = LogLineKind::Title;
    parsed->pendingOperator = ' ';
    parsed->operandText[0] = '\0';
    parsed->percent = false;
    parsed->separator = '\0';
    parsed->closing = false;
    parsed->result = {};
    return LogLineFault::None;
}

// The fields' widths, which an operand fills (its sign in the integer field,
// its percent mark in the fraction's) or passes.
constexpr size_t IntegerField = MaxIntegerDigits;
constexpr size_t FractionField = MaxDecimals + 1;

// An operand that fits both fields: their blanks at once, then the text in
// place. This runs for every tape line.
void placeOperand(char* out, const char* operandText, size_t integerPart, size_t length,
                  bool percent) {
    static constexpr char FieldBlanks[IntegerField + FractionField + 1] = "                 ";
    std::memcpy(out, FieldBlanks, IntegerField + FractionField);
    char* const at = out + (IntegerField - integerPart);
    copyShortText(at, operandText, length);
    if (percent) at[length] = '%';
}

}  // namespace

size_t formatLogOperand(char* out, const char* operandText, char separator, bool percent) {
    static_assert(sizeof Blanks - 1 >= MaxIntegerDigits && sizeof Blanks - 1 >= MaxDecimals + 1);
    const size_t length = std::strlen(operandText);
    size_t k = separatorAt({operandText, length});
    // Texts hold no other separator than theirs; any other byte is taken as
    // it always was.
    if (k < length && operandText[k] != separator) k = integerPartLength(operandText, separator);
    if (k <= IntegerField && length - k + (percent ? 1 : 0) <= FractionField) {
        placeOperand(out, operandText, k, length, percent);
        return IntegerField + FractionField;
    }
    char* const start = out;
    out = writeBlanks(out, int32_t{MaxIntegerDigits} - static_cast<int32_t>(k));
    out = writeBytes(out, operandText, k);
    const size_t fraction = length - k;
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

size_t formatDeskCount(char* out, DeskKey key, uint64_t count) {
    if (count > MaxDeskCount) count = MaxDeskCount;
    const size_t digits = writeCount(out, count);
    const std::string_view word = deskCountWord(key, count);
    std::memcpy(out + digits, word.data(), word.size());
    return digits + word.size();
}

size_t formatDeskLineStart(char* out, DeskKey key, uint64_t count) {
    static_assert(MaxDeskCount < 10000000000 && MaxIntegerDigits == 10);
    char* const start = out;
    *out++ = static_cast<char>(key);
    *out++ = ' ';
    char field[DeskCountSize];
    const size_t length = formatDeskCount(field, key, count);
    const size_t digits = length - deskCountWord(key, count).size();
    out = writeBlanks(out, int32_t{MaxIntegerDigits} - static_cast<int32_t>(digits));
    out = writeBytes(out, field, length);
    out = writeBlanks(out, int32_t{MaxDecimals} + 1 - static_cast<int32_t>(length - digits));
    out = writeBytes(out, " = ", 3);
    return static_cast<size_t>(out - start);
}

size_t formatReferenceLine(char* out, const char* operandText, char separator) {
    char* const start = out;
    *out++ = ReferenceMark;
    *out++ = ' ';
    const size_t k = integerPartLength(operandText, separator);
    out = writeBlanks(out, int32_t{MaxIntegerDigits} - static_cast<int32_t>(k));
    out = writeBytes(out, operandText, k);
    out = writeBytes(out, operandText + k, std::strlen(operandText + k));
    return static_cast<size_t>(out - start);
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

namespace {

// Whether any of eight bytes is below 20h or is 7Fh: exact as a yes or no
// (a byte's borrow reaches only bytes above one that already shows).
bool mayHoldBinary(uint64_t bytes) {
    constexpr uint64_t Ones = 0x0101010101010101ULL;
    constexpr uint64_t TopBits = Ones * 0x80;
    const uint64_t below20 = (bytes - Ones * 0x20) & ~bytes & TopBits;
    const uint64_t delete7F = bytes ^ (Ones * 0x7F);
    const uint64_t equal7F = (delete7F - Ones) & ~delete7F & TopBits;
    return (below20 | equal7F) != 0;
}

}  // namespace

// Every line of a checked log is looked at: eight bytes at a time, and byte
// by byte only in a word that may hold a control byte.
bool holdsBinary(std::string_view line) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(line.data());
    const size_t size = line.size();
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + i, sizeof word);
        if (mayHoldBinary(word) && std::any_of(bytes + i, bytes + i + 8, isBinaryByte)) return true;
    }
    return std::any_of(bytes + i, bytes + size, isBinaryByte);
}

size_t formatLogNote(char* out, std::string_view note) {
    const size_t length = std::min(note.size(), static_cast<size_t>(MaxNoteLength));
    out[0] = LogNoteMark;
    std::memcpy(out + 1, note.data(), length);
    return 1 + length;
}

LogLineFault parseLogLine(std::string_view line, LogLine* parsed) {
    const std::string_view fields = splitNote(line, parsed);
    if (fields.empty() && line.size() > fields.size()) return readTitle(parsed);
    if (!fields.empty() && isRowMark(fields[0])) return parseMarkedRow(fields, parsed);
    bool stopped = false;
    return readFields(fields, false, parsed, &stopped);
}

LogLineFault parseCutLogLine(std::string_view line, LogLine* parsed, LineCut* cut) {
    *cut = LineCut::None;
    // The file ends inside the note, which may stop anywhere: the fields
    // before it are whole.
    if (line.find(LogNoteMark) != std::string_view::npos) return parseLogLine(line, parsed);
    parsed->note = {};
    if (!line.empty() && isRowMark(line[0])) {
        // A desk row or a reference number: whole but for its line end, or
        // cut somewhere inside, which leaves nothing to compare.
        const LogLineFault fault = parseMarkedRow(line, parsed);
        if (fault == LogLineFault::None || holdsBinary(line) ||
            (line.size() >= 2 && line[1] != ' '))
            return fault;
        *cut = LineCut::BeforeResult;
        return LogLineFault::None;
    }
    bool stopped = false;
    const LogLineFault fault = readFields(line, true, parsed, &stopped);
    *cut = stopped ? LineCut::BeforeResult : LineCut::None;
    return fault;
}

size_t formatCorrectionMarker(char* out, uint64_t line) {
    size_t length = CorrectionMarkerStart.copy(out, CorrectionMarkerStart.size());
    length += writeCount(out + length, line);
    return length + CorrectionMarkerEnd.copy(out + length, CorrectionMarkerEnd.size());
}

bool isCutCorrectionMarker(std::string_view text) {
    if (text.empty()) return false;
    if (text.size() < CorrectionMarkerStart.size()) return CorrectionMarkerStart.starts_with(text);
    if (!text.starts_with(CorrectionMarkerStart)) return false;
    text.remove_prefix(CorrectionMarkerStart.size());
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    const std::string_view end = text.substr(digits);
    return end.size() < CorrectionMarkerEnd.size() && CorrectionMarkerEnd.starts_with(end);
}

bool parseCorrectionMarker(std::string_view text, uint64_t* line) {
    if (!text.starts_with(CorrectionMarkerStart) || !text.ends_with(CorrectionMarkerEnd))
        return false;
    text.remove_prefix(CorrectionMarkerStart.size());
    text.remove_suffix(CorrectionMarkerEnd.size());
    if (text.empty() || text.size() > 19 || text[0] == '0') return false;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    *line = value;
    return true;
}
