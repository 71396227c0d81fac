#include "tape/csv.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>

#include "tape/text.h"

namespace {

constexpr std::string_view RowEnd = "\r\n";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The word of a calculation's pending operator; none for a first line and
// for "%".
constexpr std::string_view calculationWord(char key) {
    switch (key) {
        case '+':
            return "add";
        case '-':
            return "subtract";
        case '*':
            return "multiply";
        case '/':
            return "divide";
        case '^':
            return "power";
        default:
            return "";
    }
}

// The row is written through a pointer into room measured first: this runs
// for every tape line, and a byte at a time through std::string costs more
// than the rest of the row.

// The most bytes a count takes.
constexpr size_t CountRoom = CsvLineRoom;
// An operator word is copied as a whole padded entry, longer than the
// longest word, "grand total"; the apostrophe and two quotes a text may take
// beside its bytes doubled.
constexpr size_t WordRoom = 16;
constexpr size_t TextExtra = 3;

char* writeCount(char* out, uint64_t value) {
    return std::to_chars(out, out + CountRoom, value).ptr;
}

char* writeBytes(char* out, std::string_view text) {
    copyShortText(out, text.data(), text.size());
    return out + text.size();
}

// The next line's number is the last one plus one: its digits counted up in
// place, a carry at a time, instead of converted again.
void countUp(CsvLineText& text) {
    size_t i = text.size;
    while (i > 0 && text.digits[i - 1] == '9') text.digits[--i] = '0';
    if (i > 0) {
        ++text.digits[i - 1];
        return;
    }
    // All nines: one digit more, which a count's room always has.
    text.digits[0] = '1';
    text.digits[text.size] = '0';
    ++text.size;
}

char* writeLine(char* out, CsvLineText& text, uint64_t line) {
    if (line != text.line) {
        if (line == text.line + 1 && text.line != UINT64_MAX) {
            countUp(text);
        } else {
            text.size = static_cast<uint8_t>(writeCount(text.digits, line) - text.digits);
        }
        text.line = line;
    }
    // The whole room at once, a copy of fixed size: only the digits count.
    std::memcpy(out, text.digits, CsvLineRoom);
    return out + text.size;
}

// Each word padded to a fixed width, so that it is copied as a whole.
struct PaddedWord {
    char bytes[WordRoom];
    uint8_t size;
};
constexpr PaddedWord padded(std::string_view word) {
    PaddedWord entry{};
    for (size_t i = 0; i < word.size(); ++i) entry.bytes[i] = word[i];
    entry.size = static_cast<uint8_t>(word.size());
    return entry;
}

// A calculation's words, padded, by the key's byte.
constexpr auto CalculationWords = [] {
    std::array<PaddedWord, 128> words{};
    for (size_t key = 0; key < words.size(); ++key)
        words[key] = padded(calculationWord(static_cast<char>(key)));
    return words;
}();

char* writeWord(char* out, CsvRowKind kind, char key) {
    const auto byte = static_cast<unsigned char>(key);
    if (kind == CsvRowKind::Calculation && byte < CalculationWords.size()) {
        const PaddedWord& word = CalculationWords[byte];
        std::memcpy(out, word.bytes, WordRoom);
        return out + word.size;
    }
    return writeBytes(out, csvOperatorWord(kind, key));
}

// A number as a spreadsheet reads it: "-" kept, any other sign byte
// dropped, "0" before a bare fraction, no separator without decimals, and
// the separator given in place of either (a number has one at most): looked
// for only when the number may hold the other one. At most its size and one
// more. Inlined in its two calls, whose frames cost as much as the copy.
[[gnu::always_inline]] inline char* writeNumber(char* out, std::string_view text, char separator,
                                                char holding) {
    if (text.empty()) return out;
    if (text[0] == '-' || text[0] == '+' || text[0] == ' ') {
        if (text[0] == '-') *out++ = '-';
        text.remove_prefix(1);
        if (text.empty()) return out;
    }
    if (!isDigit(text[0])) *out++ = '0';
    // Copied whole, then the separator put in place.
    char* const end = writeBytes(out, text);
    if (isSeparator(text.back())) return end - 1;
    if (holding != separator) {
        const size_t at = separatorAt(text);
        if (at != text.size()) out[at] = separator;
    }
    return end;
}

bool needsQuotes(std::string_view text, char delimiter) {
    for (const char c : text) {
        if (c == delimiter || c == '"' || c == '\r' || c == '\n') return true;
    }
    return false;
}

// A leading character that a spreadsheet takes for the start of a formula.
bool startsFormula(std::string_view text) {
    if (text.empty()) return false;
    const char c = text[0];
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

// The file is ASCII: other bytes, and control bytes a line end or TAB is
// not, become "?".
char asAscii(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || (byte < 0x20 && c != '\t' && c != '\r' && c != '\n')) return '?';
    return c;
}

// At most twice its size and TextExtra.
char* writeSomeText(char* out, std::string_view text, char delimiter, bool guardFormula) {
    const bool quoted = needsQuotes(text, delimiter);
    if (quoted) *out++ = '"';
    if (guardFormula && startsFormula(text)) *out++ = '\'';
    for (const char c : text) {
        if (c == '"') *out++ = '"';
        *out++ = asAscii(c);
    }
    if (quoted) *out++ = '"';
    return out;
}

// Most rows have no message and no note.
char* writeText(char* out, std::string_view text, char delimiter, bool guardFormula) {
    return text.empty() ? out : writeSomeText(out, text, delimiter, guardFormula);
}

}  // namespace

size_t csvRowRoom(const CsvRow& row) {
    return CountRoom + WordRoom + (row.amount.size() + 1) + 1 + (row.result.size() + 1) +
           (2 * row.message.size() + TextExtra) + CountRoom + (2 * row.note.size() + TextExtra) +
           7 + RowEnd.size();
}

char* writeCsvRow(char* out, const CsvRow& row, char separator, CsvLineText& line) {
    const char d = csvDelimiter(separator);
    out = writeLine(out, line, row.line);
    *out++ = d;
    if (row.kind != CsvRowKind::Title) {
        out = writeWord(out, row.kind, row.key);
        *out++ = d;
        out = writeNumber(out, row.amount, separator, row.numberSeparator);
        *out++ = d;
        if (row.percent) *out++ = '%';
        *out++ = d;
        out = writeNumber(out, row.result, separator, row.numberSeparator);
        *out++ = d;
        out = writeText(out, row.message, d, false);
        *out++ = d;
        if (row.kind == CsvRowKind::Desk) out = writeCount(out, row.items);
        *out++ = d;
    } else {
        for (int i = 0; i < 6; ++i) *out++ = d;
    }
    out = writeText(out, row.note, d, true);
    std::memcpy(out, RowEnd.data(), 2);
    return out + 2;
}

char* writeCsvRow(char* out, const CsvRow& row, char separator) {
    CsvLineText line;
    return writeCsvRow(out, row, separator, line);
}

char csvDelimiter(char separator) { return separator == ',' ? ';' : ','; }

std::string_view csvOperatorWord(CsvRowKind kind, char key) {
    switch (kind) {
        case CsvRowKind::Reference:
            return "reference";
        case CsvRowKind::Title:
            return "";
        case CsvRowKind::Desk:
            if (key == static_cast<char>(DeskKey::Total)) return "total";
            if (key == static_cast<char>(DeskKey::Subtotal)) return "subtotal";
            if (key == static_cast<char>(DeskKey::GrandTotal)) return "grand total";
            return "";
        case CsvRowKind::Calculation:
            break;
    }
    return calculationWord(key);
}

void appendCsvHeader(std::string& out, char separator) {
    const char d = csvDelimiter(separator);
    for (const std::string_view name :
         {"line", "operator", "amount", "percent", "result", "message", "items"}) {
        out += name;
        out += d;
    }
    out += "note";
    out += RowEnd;
}

void appendCsvRow(std::string& out, const CsvRow& row, char separator) {
    const size_t start = out.size();
    out.resize(start + csvRowRoom(row));
    char* end = writeCsvRow(out.data() + start, row, separator);
    out.resize(static_cast<size_t>(end - out.data()));
}

void setCsvResult(CsvRow& row, const LineResult& result) {
    if (result.outcome == LineOutcome::Result) {
        row.result = {result.whole != nullptr ? result.whole : result.text,
                      result.whole != nullptr ? result.wholeLength : result.length};
        row.message = {};
        return;
    }
    const char* message =
        result.outcome == LineOutcome::Failed ? failureMessage(result.code) : InternalErrorMessage;
    row.result = {};
    row.message = {message, dollarLength(message)};
}
