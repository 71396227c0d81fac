#include "tape/csv.h"

#include "tape/text.h"

namespace {

constexpr std::string_view RowEnd = "\r\n";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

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
    char digits[CountRoom];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) *out++ = digits[--n];
    return out;
}

char* writeBytes(char* out, std::string_view text) {
    for (const char c : text) *out++ = c;
    return out;
}

// A number as a spreadsheet reads it: "-" kept, any other sign byte
// dropped, "0" before a bare fraction, no separator without decimals, and
// the separator given in place of either. At most its size and one more.
char* writeNumber(char* out, std::string_view text, char separator) {
    if (!text.empty() && (text[0] == '-' || text[0] == '+' || text[0] == ' ')) {
        if (text[0] == '-') *out++ = '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return out;
    if (!isDigit(text[0])) *out++ = '0';
    const size_t last = text.size() - 1;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '.' && c != ',') {
            *out++ = c;
        } else if (i < last) {
            *out++ = separator;
        }
    }
    return out;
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
