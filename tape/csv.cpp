#include "tape/csv.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

#include "tape/text.h"

namespace {

constexpr std::string_view RowEnd = "\r\n";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "." and "," differ in one bit only, so one compare finds either.
constexpr char SeparatorBit = 0x02;
bool isSeparator(char c) { return (c | SeparatorBit) == '.'; }

// Where a number's separator is, or the text's size. Eight bytes are tested
// at a time, the separator becoming the only zero byte of the word; the last
// word overlaps the one before.
size_t separatorAt(std::string_view text) {
    constexpr size_t Word = sizeof(uint64_t);
    if (std::endian::native != std::endian::little || text.size() < Word) {
        size_t i = 0;
        while (i < text.size() && !isSeparator(text[i])) ++i;
        return i;
    }
    constexpr uint64_t Ones = 0x0101010101010101u;
    constexpr uint64_t Highs = 0x8080808080808080u;
    constexpr uint64_t SeparatorBits = Ones * static_cast<unsigned char>(SeparatorBit);
    constexpr uint64_t Points = Ones * static_cast<unsigned char>('.');
    for (size_t next = 0;; next += Word) {
        const size_t at = std::min(next, text.size() - Word);
        uint64_t word = 0;
        std::memcpy(&word, text.data() + at, Word);
        const uint64_t marks = (word | SeparatorBits) ^ Points;
        // Exact for the lowest zero byte: borrows only reach the bytes above.
        const uint64_t zeros = (marks - Ones) & ~marks & Highs;
        if (zeros != 0) return at + static_cast<size_t>(std::countr_zero(zeros)) / 8;
        if (at + Word == text.size()) return text.size();
    }
}

// The row is written through a pointer into room measured first: this runs
// for every tape line, and a byte at a time through std::string costs more
// than the rest of the row.

// The most bytes a count takes.
constexpr size_t CountRoom = 20;
// The longest operator word, "grand total", and the apostrophe and two
// quotes a text may take beside its bytes doubled.
constexpr size_t WordRoom = 11;
constexpr size_t TextExtra = 3;

char* writeCount(char* out, uint64_t value) {
    return std::to_chars(out, out + CountRoom, value).ptr;
}

char* writeBytes(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// A number as a spreadsheet reads it: "-" kept, any other sign byte
// dropped, "0" before a bare fraction, no separator without decimals, and
// the separator given in place of either (a number has one at most). At most
// its size and one more.
char* writeNumber(char* out, std::string_view text, char separator) {
    if (!text.empty() && (text[0] == '-' || text[0] == '+' || text[0] == ' ')) {
        if (text[0] == '-') *out++ = '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return out;
    if (!isDigit(text[0])) *out++ = '0';
    // Copied whole, then the separator put in place.
    char* const end = writeBytes(out, text);
    const size_t at = separatorAt(text);
    if (at == text.size()) return end;
    if (at == text.size() - 1) return end - 1;
    out[at] = separator;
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
char* writeText(char* out, std::string_view text, char delimiter, bool guardFormula) {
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

}  // namespace

size_t csvRowRoom(const CsvRow& row) {
    return 2 * CountRoom + WordRoom + (row.amount.size() + 1) + 1 + (row.result.size() + 1) +
           (2 * row.message.size() + TextExtra) + (2 * row.note.size() + TextExtra) + 7 +
           RowEnd.size();
}

char* writeCsvRow(char* out, const CsvRow& row, char separator) {
    const char d = csvDelimiter(separator);
    out = writeCount(out, row.line);
    *out++ = d;
    if (row.kind != CsvRowKind::Title) {
        out = writeBytes(out, csvOperatorWord(row.kind, row.key));
        *out++ = d;
        out = writeNumber(out, row.amount, separator);
        *out++ = d;
        if (row.percent) *out++ = '%';
        *out++ = d;
        out = writeNumber(out, row.result, separator);
        *out++ = d;
        out = writeText(out, row.message, d, false);
        *out++ = d;
        if (row.kind == CsvRowKind::Desk) out = writeCount(out, row.items);
        *out++ = d;
    } else {
        for (int i = 0; i < 6; ++i) *out++ = d;
    }
    out = writeText(out, row.note, d, true);
    return writeBytes(out, RowEnd);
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
