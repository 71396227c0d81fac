#include "frontend/check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "apm/apm.h"
#include "frontend/console.h"
#include "frontend/tally.h"
#include "frontend/tape.h"

namespace {

// ---- The file, a line at a time ----

// The longest line looked for: a whole result of 32767 digits with its sign
// and point, the operand fields and the line end fit with room to spare.
constexpr size_t LongestLine = 40000;
constexpr uint16_t ReadPiece = 32768;

// One block that holds the line being read and the bytes after it, so that
// memory stays the same however long the file is.
struct LogReader {
    int16_t handle;
    size_t start;  // the next line begins here
    size_t end;    // bytes read so far end here
    bool atEnd;
    char bytes[LongestLine + ReadPiece];
};
LogReader reader;

struct LineView {
    const char* bytes;
    size_t length;
};

enum class ReadStatus {
    Line,     // a whole line, without its CR LF or LF
    CutLine,  // the file ends inside a line
    End,
    TooLong,  // no line end within LongestLine bytes
    Failed,   // the system could not read on
};

bool readMore(LogReader& r) {
    const size_t pending = r.end - r.start;
    if (r.start > 0) std::memmove(r.bytes, r.bytes + r.start, pending);
    r.start = 0;
    r.end = pending;
    uint16_t got = 0;
    if (readFileBytes(r.handle, r.bytes + r.end, ReadPiece, &got) != 0) return false;
    r.end += got;
    r.atEnd = got == 0;
    return true;
}

ReadStatus nextLine(LogReader& r, LineView* line) {
    for (;;) {
        const char* from = r.bytes + r.start;
        const size_t pending = r.end - r.start;
        if (const void* found = std::memchr(from, '\n', pending)) {
            size_t length = static_cast<size_t>(static_cast<const char*>(found) - from);
            r.start += length + 1;
            if (length > 0 && from[length - 1] == '\r') --length;
            *line = {from, length};
            return ReadStatus::Line;
        }
        *line = {from, pending};
        if (r.atEnd) {
            r.start = r.end;
            return pending > 0 ? ReadStatus::CutLine : ReadStatus::End;
        }
        if (pending >= LongestLine) return ReadStatus::TooLong;
        if (!readMore(r)) return ReadStatus::Failed;
    }
}

// ---- One log line ----

enum class Fault {
    None,
    NotTapeLine,
    Binary,
    IntegerDigits,
    Decimals,
    MixedSeparators,
};

const char* faultReason(Fault fault) {
    switch (fault) {
        case Fault::Binary:
            return "binary data, not a tape log";
        case Fault::IntegerDigits:
            return "an operand of more than 10 integer digits";
        case Fault::Decimals:
            return "an operand of more than 6 decimals";
        case Fault::MixedSeparators:
            return "mixes \".\" and \",\" as decimal separators";
        default:
            return "not a tape line";
    }
}

constexpr size_t IntegerFieldStart = 2;  // after the operator and a blank
constexpr size_t FractionFieldWidth = MaxDecimals + 1;
constexpr std::string_view Equals = " = ";
constexpr std::string_view ClosingWord = "Goodbye";
constexpr std::string_view CutMark = "...";

struct TapeLogLine {
    char pendingOperator;
    // As the editor leaves it: the sign, the typed characters, a zero byte.
    char operandText[1 + MaxIntegerDigits + 1 + MaxDecimals + 1];
    bool percent;    // the line was ended with "%"
    char separator;  // the one the line shows, in its operand or result; 0: none
    bool closing;    // " = Goodbye"
    std::string_view result;
};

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

bool holdsBinary(LineView line) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(line.bytes);
    return std::any_of(bytes, bytes + line.length, isBinaryByte);
}

bool isMessage(std::string_view text) {
    for (const char* message :
         {OutOfMemoryMessage, DivideByZeroMessage, OperationFailedMessage, InternalErrorMessage}) {
        if (text == std::string_view(message, dollarLength(message))) return true;
    }
    return false;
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
    return text.empty() || isNumberText(text) || text == ClosingWord || isMessage(text);
}

// The separator a result shows, 0 for none; false when it shows both. The
// "..." that marks a cut result is no separator.
bool resultSeparator(std::string_view result, char* separator) {
    if (result.ends_with(CutMark)) result.remove_suffix(CutMark.size());
    const bool point = result.find('.') != std::string_view::npos;
    const bool comma = result.find(',') != std::string_view::npos;
    *separator = point ? '.' : comma ? ',' : '\0';
    return !(point && comma);
}

// The separator of the operand and that of the result must be one.
bool lineSeparator(char operandSeparator, std::string_view result, char* separator) {
    char shown = '\0';
    if (!resultSeparator(result, &shown)) return false;
    if (operandSeparator != '\0' && shown != '\0' && operandSeparator != shown) return false;
    *separator = operandSeparator != '\0' ? operandSeparator : shown;
    return true;
}

// The fields of a line, in the layout the log writes: the operator, a blank,
// the integer field (10 bytes, right-aligned sign and digits, wider for more
// digits), the fraction field (the separator, the decimals and a "%",
// blank-filled to 7 bytes), " = " and the result.
Fault parseLine(LineView line, TapeLogLine* parsed) {
    const char* b = line.bytes;
    const size_t n = line.length;
    if (n < IntegerFieldStart || !isPendingOperator(b[0]) || b[1] != ' ') return Fault::NotTapeLine;

    size_t p = IntegerFieldStart;
    while (p < IntegerFieldStart + MaxIntegerDigits && p < n && b[p] == ' ') ++p;
    const bool negative = p < n && b[p] == '-';
    if (negative) ++p;
    const size_t integerStart = p;
    while (p < n && isDigit(b[p])) ++p;
    const size_t integerDigits = p - integerStart;
    // The sign's byte counts, blank or not.
    const size_t integerWidth = std::max<size_t>(MaxIntegerDigits, 1 + integerDigits);
    if (p != IntegerFieldStart + integerWidth) return Fault::NotTapeLine;

    const size_t fractionStart = p;
    const bool hasSeparator = p < n && isSeparator(b[p]);
    if (hasSeparator) ++p;
    const size_t decimalsStart = p;
    while (p < n && isDigit(b[p])) ++p;
    const size_t decimals = p - decimalsStart;
    if (!hasSeparator && decimals > 0) return Fault::NotTapeLine;
    const bool percent = p < n && b[p] == '%';
    if (percent) ++p;
    const size_t fractionEnd = fractionStart + std::max(FractionFieldWidth, p - fractionStart);
    if (fractionEnd > n) return Fault::NotTapeLine;
    for (; p < fractionEnd; ++p) {
        if (b[p] != ' ') return Fault::NotTapeLine;
    }
    if (std::string_view(b + p, n - p).substr(0, Equals.size()) != Equals)
        return Fault::NotTapeLine;
    const std::string_view result(b + p + Equals.size(), n - p - Equals.size());
    if (!isResultText(result)) return Fault::NotTapeLine;

    parsed->closing = result == ClosingWord;
    // A closing line is never ended with "%"; a calculation needs an operand.
    if (parsed->closing ? percent : integerDigits == 0 && !hasSeparator) return Fault::NotTapeLine;
    if (integerDigits > static_cast<size_t>(MaxIntegerDigits)) return Fault::IntegerDigits;
    if (decimals > static_cast<size_t>(MaxDecimals)) return Fault::Decimals;
    const char operandSeparator = hasSeparator ? b[fractionStart] : '\0';
    if (!lineSeparator(operandSeparator, result, &parsed->separator)) return Fault::MixedSeparators;

    char* text = parsed->operandText;
    *text++ = negative ? '-' : ' ';
    text = std::copy(b + integerStart, b + integerStart + integerDigits, text);
    if (hasSeparator) text = std::copy(b + fractionStart, b + decimalsStart + decimals, text);
    *text = '\0';
    parsed->pendingOperator = b[0];
    parsed->percent = percent;
    parsed->result = result;
    return Fault::None;
}

// The first bytes of a line the file ends inside must look like a tape line.
bool couldBeginTapeLine(LineView line) {
    return !holdsBinary(line) && isPendingOperator(line.bytes[0]) &&
           (line.length < 2 || line.bytes[1] == ' ');
}

// ---- The check ----

struct Check {
    const char* name;
    TapeEngine tape;
    char separator;         // the file's, once a line has shown it; 0 until then
    char assumedSeparator;  // until then: /sep= or the locale's
    char textBuffer[TextBufferSize];
    uint64_t lineNumber;
    uint64_t lines;  // calculation lines checked
    uint64_t differing;
    bool cut;
};

// A report line on standard output. Through the console, which keeps a long
// text on the row when output is a pipe.
void printReportLine(const std::string& text) {
    printLong(text.data(), text.size());
    printDollar("\r\n$");
}

int refuse(const Check& check, bool withLine, const char* reason) {
    std::string line = std::string("tally: ") + check.name;
    if (withLine) line += ":" + std::to_string(check.lineNumber);
    line += std::string(": ") + reason;
    printErrorLine(line.c_str());
    return CheckRefused;
}

std::string_view shownText(const LineResult& computed) {
    if (computed.outcome == LineOutcome::Result) return {computed.text, computed.length};
    const char* message = computed.outcome == LineOutcome::Failed ? failureMessage(computed.code)
                                                                  : InternalErrorMessage;
    return {message, dollarLength(message)};
}

// A failure the log shows as nothing after " = " agrees with any failure.
bool agrees(std::string_view logged, const LineResult& computed) {
    if (computed.outcome != LineOutcome::Result && logged.empty()) return true;
    return logged == shownText(computed);
}

std::string asReported(std::string_view text) {
    return text.empty() ? std::string("nothing") : std::string(text);
}

void reportDifference(const Check& check, std::string_view logged, const LineResult& computed) {
    printReportLine(std::string(check.name) + ":" + std::to_string(check.lineNumber) + ": logged " +
                    asReported(logged) + ", computes " + asReported(shownText(computed)));
}

std::string counted(uint64_t count, const char* one, const char* more) {
    return std::to_string(count) + " " + (count == 1 ? one : more);
}

void reportSummary(const Check& check) {
    std::string summary = std::string(check.name) + ": " + counted(check.lines, "line", "lines");
    summary +=
        check.differing == 0 ? ", all agree" : ", " + counted(check.differing, "differs", "differ");
    if (check.cut) summary += "; the last line is cut";
    printReportLine(summary);
}

// A tape as the program starts it: 0, nothing pending.
bool startTape(Check& check, const TallyOptions& options) {
    disposeTapeValues(check.tape);
    check.tape.pendingOperator = ' ';
    check.tape.places = options.places;
    check.tape.wide = options.wide;
    return createTapeValues(check.tape);
}

// The line's pending operator is what the keys before it left: the key that
// ended the line before, or an operator key pressed on an empty operand
// after it. The key that ended this line matters to it only as "%" or not;
// what it leaves pending the next line shows.
void checkLine(Check& check, const TapeLogLine& line) {
    ++check.lines;
    check.tape.decimalSeparator =
        check.separator != '\0' ? check.separator : check.assumedSeparator;
    takeOperatorKey(check.tape, static_cast<unsigned char>(line.pendingOperator));
    const int16_t readCode = readTapeOperand(check.tape, line.operandText);
    const uint16_t key = line.percent ? '%' : ' ';
    const LineResult computed = completeTapeLine(check.tape, readCode, key, check.textBuffer);
    if (agrees(line.result, computed)) return;
    ++check.differing;
    reportDifference(check, line.result, computed);
}

// Learns the file's separator from a line that shows one.
bool keepSeparator(Check& check, char separator) {
    if (separator == '\0') return true;
    if (check.separator != '\0' && check.separator != separator) return false;
    check.separator = separator;
    return true;
}

// Runs every line; CheckRefused after a line or a read that cannot be taken.
int checkLines(Check& check, const TallyOptions& options) {
    bool tapeClosed = false;
    for (;;) {
        LineView view{};
        const ReadStatus status = nextLine(reader, &view);
        if (status == ReadStatus::End) return check.differing == 0 ? CheckAgrees : CheckDiffers;
        if (status == ReadStatus::Failed) return refuse(check, false, fileErrorReason());
        ++check.lineNumber;
        if (status == ReadStatus::CutLine) {
            if (!couldBeginTapeLine(view))
                return refuse(check, true,
                              faultReason(holdsBinary(view) ? Fault::Binary : Fault::NotTapeLine));
            check.cut = true;
            continue;
        }
        if (holdsBinary(view)) return refuse(check, true, faultReason(Fault::Binary));
        if (status == ReadStatus::TooLong)
            return refuse(check, true, faultReason(Fault::NotTapeLine));
        TapeLogLine line{};
        Fault fault = parseLine(view, &line);
        if (fault == Fault::None && !keepSeparator(check, line.separator))
            fault = Fault::MixedSeparators;
        if (fault != Fault::None) return refuse(check, true, faultReason(fault));
        // A log continued with /append goes on after its closing line with a
        // tape of its own.
        if (tapeClosed && !startTape(check, options)) return refuse(check, false, "out of memory");
        tapeClosed = line.closing;
        if (!line.closing) checkLine(check, line);
    }
}

}  // namespace

int checkTapeLog(const TallyOptions& options, char separator) {
    Check check{};
    check.name = options.checkName;
    check.assumedSeparator = separator;
    if (openFileForReading(check.name, &reader.handle) != 0)
        return refuse(check, false, fileErrorReason());
    reader.start = reader.end = 0;
    reader.atEnd = false;

    const int status = startTape(check, options) ? checkLines(check, options)
                                                 : refuse(check, false, "out of memory");
    closeReadFile(reader.handle);
    disposeTapeValues(check.tape);
    APM_CALL(apmGarbageCollect)();
    if (status != CheckRefused) reportSummary(check);
    return status;
}
