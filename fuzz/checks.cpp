#include "fuzz/checks.h"

#include <gmpxx.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "apm/apm.h"
#include "apm/apm_internal.h"
#include "console/console.h"
#include "frontend/check.h"
#include "frontend/tally.h"
#include "support/fake_system.h"
#include "support/files.h"
#include "support/gmp_oracle.h"
#include "support/value_snapshot.h"

namespace fuzzcheck {
namespace {

constexpr int16_t PackedBase = 10000;
constexpr int16_t LargestSize = 32767;  // apmConvert's size is a signed 16-bit count
constexpr size_t LongestText = 32766;   // a text must be shorter than 32767 characters
constexpr char Separator = '|';
constexpr int OperationCount = 5;
constexpr int MaxPlaces = 40;
// Longer operands could need more than 32767 digits in a result; the fuzzer's
// inputs stay far below, and the checks do not model that limit.
constexpr size_t LongestOperand = 8000;

// ---- Describing inputs in failure texts

std::string printable(const std::string& text) {
    constexpr size_t Shown = 160;
    std::string out = "\"";
    for (size_t i = 0; i < text.size() && i < Shown; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    if (text.size() > Shown) out += "...(" + std::to_string(text.size()) + " bytes)";
    return out + "\"";
}

// The bytes up to the first NUL: what the library sees of a C text.
std::string cText(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    return text.substr(0, text.find('\0'));
}

// ---- Number texts, by the oracle

using gmp_oracle::NumberParts;

// Base 10000 reads and writes decimal digits.
int digitBaseOf(int16_t base) { return base == PackedBase ? 10 : base; }

std::optional<NumberParts> partsOf(const std::string& text, int16_t base) {
    return gmp_oracle::partsOfText(text, digitBaseOf(base));
}

// What apmConvert writes with places -1 for a text read in `base`.
std::string canonicalOf(const std::string& text, int16_t base) {
    const std::optional<mpq_class> exact = gmp_oracle::exactFromText(text, digitBaseOf(base));
    return exact ? gmp_oracle::canonicalText(*exact, digitBaseOf(base)) : "<not a number>";
}

// Base 10000 regroups the decimal digits as read, padded with zeros to whole
// groups of four on both sides of the point; the positions must fit a 16-bit
// count, which every text below the length limit does.
bool regroupingFits(const NumberParts& number) {
    const int32_t places = static_cast<int32_t>(number.fraction.size());
    const int32_t digits = static_cast<int32_t>(number.integer.size()) + places;
    const int32_t paddedPlaces = (places + 3) / 4 * 4;
    // Only the count of base-10000 positions must fit; the padded decimal
    // digit count may pass 16 bits.
    return (digits + paddedPlaces - places + 3) / 4 <= INT16_MAX;
}

int16_t expectedReadCode(const std::string& text, int16_t base) {
    if (text.size() > LongestText) return ApmErrBadParameter;
    const std::optional<NumberParts> number = partsOf(text, base);
    if (!number) return ApmErrBadFormat;
    if (base == PackedBase && !regroupingFits(*number)) return ApmErrBadParameter;
    return ApmSuccess;
}

std::string decimalText(const mpq_class& value) { return gmp_oracle::canonicalText(value, 10); }

// ---- Library values

// A value the checks keep for the whole process, as the program keeps its own.
APM keptValue(APM* slot) {
    if (*slot == nullptr) *slot = apmNew(0, 0, 10);
    return *slot;
}

// The whole text of a value (places -1, left-justified) into a buffer of
// `size` bytes; returns apmConvert's code.
int16_t writeValue(APM value, int16_t size, std::string* text) {
    static std::vector<char> buffer(static_cast<size_t>(LargestSize) + 1);
    const int16_t code = apmConvert(buffer.data(), size, -1, 0, 1, value);
    text->assign(buffer.data());
    return code;
}

std::string codeMismatch(const char* what, int got, int expected) {
    return std::string(what) + " gave " + std::to_string(got) + ", expected " +
           std::to_string(expected);
}

// ---- Text round trip

int16_t textBaseFromByte(uint8_t byte) {
    constexpr int BaseChoices = 37;
    const int choice = byte % BaseChoices;
    if (choice < 35) return static_cast<int16_t>(choice + 2);
    return choice == 35 ? PackedBase : 0;
}

std::string checkReadingBack(APM value, int16_t base, const std::string& written) {
    static APM copy = nullptr;
    APM again = keptValue(&copy);
    if (again == nullptr) return "apmNew failed";
    int16_t code = apmAssignString(again, written.c_str(), base);
    if (code != ApmSuccess) return codeMismatch("reading the written text back", code, 0);
    const int16_t order = apmCompare(value, again);
    if (order != 0 || apmLastError != 0) {
        return "the text read back compares " + std::to_string(order) + " (code " +
               std::to_string(apmLastError) + ") with the value it was written from";
    }
    std::string rewritten;
    code = writeValue(again, LargestSize, &rewritten);
    if (code != ApmSuccess || rewritten != written) {
        return "writing the value read back gave " + printable(rewritten) + " (code " +
               std::to_string(code) + ")";
    }
    return "";
}

std::string checkWriting(APM value, int16_t base, const std::string& text) {
    const std::string expected = canonicalOf(text, value->base);
    const bool fits = expected.size() < static_cast<size_t>(LargestSize);
    // Exactly the room the text needs, or the largest buffer there is.
    const int16_t size = fits ? static_cast<int16_t>(expected.size() + 1) : LargestSize;
    std::string written;
    const int16_t code = writeValue(value, size, &written);
    const int16_t expectedCode = fits ? ApmSuccess : ApmWarnTruncated;
    if (code != expectedCode) return codeMismatch("apmConvert", code, expectedCode);
    const std::string expectedText = fits ? expected : expected.substr(0, LongestText);
    if (written != expectedText)
        return "apmConvert wrote " + printable(written) + ", expected " + printable(expectedText);
    return fits ? checkReadingBack(value, base, written) : "";
}

std::string textRoundTrip(int16_t base, const std::string& text) {
    static APM kept = nullptr;
    APM value = keptValue(&kept);
    if (value == nullptr) return "apmNew failed";
    const int16_t readBase = base == 0 ? PackedBase : base;

    std::vector<char> callerText(text.begin(), text.end());
    callerText.push_back('\0');
    const ValueSnapshot before = snapshotOf(value);
    const int16_t code = apmAssignString(value, callerText.data(), base);
    if (std::memcmp(callerText.data(), text.c_str(), text.size() + 1) != 0) {
        return "apmAssignString changed the caller's text";
    }
    if (apmLastError != code)
        return codeMismatch("apmLastError after apmAssignString", apmLastError, code);
    const int16_t expected = expectedReadCode(text, readBase);
    if (code != expected) return codeMismatch("apmAssignString", code, expected);
    // A failure before the digits are stored leaves the value as it was; the
    // regrouping fails after, with the decimal digits stored.
    const std::optional<NumberParts> number = partsOf(text, readBase);
    const bool failedRegrouping = number && readBase == PackedBase && !regroupingFits(*number);
    if (code != ApmSuccess) {
        if (failedRegrouping || snapshotOf(value) == before) return "";
        return "a failed apmAssignString changed the value";
    }
    if (!apmIsNormal(value)) return "apmAssignString left the value out of normal form";
    if (value->base != readBase) return codeMismatch("the value's base", value->base, readBase);
    return checkWriting(value, base, text);
}

// ---- Arithmetic against GMP

struct ArithCase {
    Operation operation;
    bool sameOperand;
    bool packed;
    int16_t places;
    std::string a;
    std::string b;
};

ArithCase decodeArith(const uint8_t* data, size_t size) {
    const uint8_t control = data[0];
    ArithCase c;
    c.operation = static_cast<Operation>((control & 0x07) % OperationCount);
    c.sameOperand = (control & 0x40) != 0;
    c.packed = (control & 0x80) != 0;
    c.places = static_cast<int16_t>(1 + data[1] % MaxPlaces);
    const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
    const size_t split = rest.find(Separator);
    const std::string a = rest.substr(0, split);
    const std::string b = split == std::string::npos ? "" : rest.substr(split + 1);
    c.a = a.substr(0, a.find('\0'));
    c.b = b.substr(0, b.find('\0'));
    return c;
}

const char* operationName(Operation operation) {
    switch (operation) {
        case Operation::Add:
            return "apmAdd";
        case Operation::Subtract:
            return "apmSubtract";
        case Operation::Multiply:
            return "apmMultiply";
        case Operation::Divide:
            return "apmDivide";
        case Operation::Compare:
            return "apmCompare";
    }
    return "?";
}

// Reads an operand; "" when it was read as expected (the value is usable
// only when `readable` comes back true).
std::string readOperand(APM value, const std::string& text, int16_t base, bool* readable) {
    const int16_t code = apmAssignString(value, text.c_str(), base);
    const int16_t expected = expectedReadCode(text, base);
    *readable = code == ApmSuccess;
    if (code != expected) return codeMismatch("apmAssignString", code, expected);
    return "";
}

// The value as the library writes it, which must be the canonical text of a
// decimal number; its exact number goes to *exact.
std::string valueOfResult(APM value, mpq_class* exact) {
    std::string written;
    const int16_t code = writeValue(value, LargestSize, &written);
    if (code != ApmSuccess) return codeMismatch("apmConvert of the result", code, 0);
    const std::optional<mpq_class> number = gmp_oracle::exactFromText(written, 10);
    if (!number || decimalText(*number) != written) {
        return "the result was written as " + printable(written);
    }
    *exact = *number;
    return "";
}

std::string expectResult(APM result, const mpq_class& expected) {
    mpq_class got;
    std::string failure = valueOfResult(result, &got);
    if (!failure.empty()) return failure;
    if (got != expected)
        return "the result is " + decimalText(got) + ", expected " + decimalText(expected);
    if (!apmIsNormal(result)) return "the result is not in normal form";
    return "";
}

int16_t expectedBase(const ArithCase& c) { return c.packed ? PackedBase : 10; }

std::string checkOperation(const ArithCase& c, APM result, APM a, APM b, const mpq_class& qa,
                           const mpq_class& qb) {
    int16_t code = 0;
    switch (c.operation) {
        case Operation::Add:
            code = apmAdd(result, a, b);
            if (code != ApmSuccess) return codeMismatch("apmAdd", code, 0);
            return expectResult(result, qa + qb);
        case Operation::Subtract:
            code = apmSubtract(result, a, b);
            if (code != ApmSuccess) return codeMismatch("apmSubtract", code, 0);
            return expectResult(result, qa - qb);
        case Operation::Multiply:
            code = apmMultiply(result, a, b);
            if (code != ApmSuccess) return codeMismatch("apmMultiply", code, 0);
            return expectResult(result, qa * qb);
        case Operation::Divide:
            code = apmDivide(result, c.places, nullptr, a, b);
            if (qb == 0) {
                if (code != ApmWarnDivideByZero) return codeMismatch("apmDivide by zero", code, 2);
                return expectResult(result, mpq_class(0));
            }
            if (code != ApmSuccess) return codeMismatch("apmDivide", code, 0);
            return expectResult(result, gmp_oracle::roundedHalfAwayFromZero(qa / qb, c.places));
        case Operation::Compare: {
            const int16_t order = apmCompare(a, b);
            const int expected = qa < qb ? -1 : (qa > qb ? 1 : 0);
            if (apmLastError != 0)
                return codeMismatch("apmCompare's apmLastError", apmLastError, 0);
            if (order != expected) return codeMismatch("apmCompare", order, expected);
            return "";
        }
    }
    return "";
}

// The operands' numbers never change, whatever the operation did to their layout.
std::string expectUnchanged(APM value, const std::string& canonical, const char* name) {
    std::string written;
    const int16_t code = writeValue(value, LargestSize, &written);
    if (code != ApmSuccess || written != canonical) {
        return std::string("operand ") + name + " now reads " + printable(written) + ", was " +
               printable(canonical);
    }
    return "";
}

std::string arithmetic(const ArithCase& c) {
    static APM keptA = nullptr;
    static APM keptB = nullptr;
    static APM keptResult = nullptr;
    APM a = keptValue(&keptA);
    APM b = c.sameOperand ? a : keptValue(&keptB);
    APM result = keptValue(&keptResult);
    if (a == nullptr || b == nullptr || result == nullptr) return "apmNew failed";
    const int16_t base = c.packed ? PackedBase : 10;

    bool readable = false;
    std::string failure = readOperand(a, c.a, base, &readable);
    if (!failure.empty() || !readable) return failure.empty() ? "" : "a: " + failure;
    if (!c.sameOperand) {
        failure = readOperand(b, c.b, base, &readable);
        if (!failure.empty() || !readable) return failure.empty() ? "" : "b: " + failure;
    }
    const std::string& textB = c.sameOperand ? c.a : c.b;
    if (c.a.size() > LongestOperand || textB.size() > LongestOperand) return "";

    // Both read, so both are numbers.
    const mpq_class exactA = *gmp_oracle::exactFromText(c.a, 10);
    const mpq_class exactB = *gmp_oracle::exactFromText(textB, 10);
    const std::string canonicalA = decimalText(exactA);
    const std::string canonicalB = decimalText(exactB);
    failure = expectUnchanged(a, canonicalA, "a");
    if (failure.empty()) failure = expectUnchanged(b, canonicalB, "b");
    if (failure.empty()) {
        failure = checkOperation(c, result, a, b, exactA, exactB);
    }
    if (failure.empty() && c.operation != Operation::Compare && result->base != expectedBase(c)) {
        failure = codeMismatch("the result's base", result->base, expectedBase(c));
    }
    if (failure.empty()) failure = expectUnchanged(a, canonicalA, "a");
    if (failure.empty()) failure = expectUnchanged(b, canonicalB, "b");
    return failure;
}

std::string describe(const ArithCase& c) {
    std::string text = operationName(c.operation);
    text += c.packed ? " in base 10000" : " in base 10";
    if (c.operation == Operation::Divide) text += ", places " + std::to_string(c.places);
    text += ", a " + printable(c.a);
    text += c.sameOperand ? ", b the same value" : ", b " + printable(c.b);
    return text;
}

// ---- The whole program on a fake console

struct TapeRun {
    int status = 0;
    std::string screen;
    std::string errors;
    int valuesLeft = 0;  // pool values in use after the run, less those before
};

// The desk machine's options an input asks for, and the keys after them.
struct TapeInput {
    std::vector<std::string> options;
    TapeShape shape;
    const uint8_t* keys;
    size_t size;
};

TapeInput readTapeInput(const uint8_t* data, size_t size) {
    if (size < 2 || data[0] != TapeOptionsMark) return {{}, {}, data, size};
    TapeInput input{{}, {}, data + 2, size - 2};
    const uint8_t byte = data[1];
    if ((byte & 1) != 0) {
        input.options.emplace_back("/adding");
        input.shape.adding = true;
    }
    constexpr const char* Fix[] = {nullptr, "/fix=0", "/fix=a", "/fix=20"};
    constexpr int16_t FixedPlaces[] = {-1, 0, 2, 20};
    if (const char* fix = Fix[(byte >> 1) & 3]; fix != nullptr) input.options.emplace_back(fix);
    input.shape.fixedPlaces = FixedPlaces[(byte >> 1) & 3];
    constexpr const char* Round[] = {nullptr, "/round=up", "/round=down", "/round=5/4"};
    if (const char* round = Round[(byte >> 3) & 3]; round != nullptr)
        input.options.emplace_back(round);
    if ((byte & 0x20) != 0) {
        input.options.emplace_back("/notes");
        input.shape.notes = true;
    }
    return input;
}

// Input in pieces of varying size, so that escape sequences straddle the
// reads; every third write short, so that the console must finish it itself;
// no file can be opened.
TapeRun runTapeOnce(const TapeInput& input) {
    const uint8_t* data = input.keys;
    const size_t size = input.size;
    FakeSystem fake;
    if (size > 0) fake.input = {{std::string(reinterpret_cast<const char*>(data), size), nullptr}};
    unsigned reads = 0;
    unsigned writes = 0;
    fake.onRead = [&reads](int, size_t) { return atMost(1 + (reads++ * 7u) % 23u); };
    fake.onWrite = [&writes](int, size_t) {
        return writes++ % 3 == 0 ? atMost(1 + writes % 50u) : CallStep{};
    };
    fake.openError = EACCES;
    const int before = poolValuesInUse();
    useFakeSystem(&fake);
    std::vector<std::string> arguments = {"tally"};
    arguments.insert(arguments.end(), input.options.begin(), input.options.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    TapeRun run;
    run.status = runTally(static_cast<int>(arguments.size()), argv.data());
    useFakeSystem(nullptr);
    run.screen = fake.written(FakeScreen);
    run.errors = fake.written(FakeErrors);
    run.valuesLeft = poolValuesInUse() - before;
    return run;
}

constexpr char BannerStart[] = "tally v1.0 - a 'rolling' calculator";
constexpr const char* InstructionRows[] = {
    "Enter an operand, followed by an operator, followed by an operand. ESC to quit.",
    "Operators: + add  - sub  / div  * mul  % perc  ^ exp.  Press S to change sign.",
};
constexpr size_t HeaderRows = 5;  // banner, blank, two instruction rows, blank
constexpr char DeskInstructionRow[] =
    "Desk keys: T or Enter total  = subtotal  G grand total  # reference number.";
constexpr size_t EqualsColumn = 21;
constexpr size_t ResultColumn = 23;
constexpr size_t LongestResult = 56;
constexpr size_t CutResultKept = 53;
constexpr size_t OperandFirstColumn = 1;
constexpr size_t OperandColumns = 20;
constexpr size_t LastIntegerColumn = 12;
constexpr size_t MaxIntegerDigits = 10;
constexpr size_t MaxDecimals = 6;
constexpr const char* Messages[] = {"OUT OF MEM", "DIV BY ZERO", "OPERATION FAILED"};

std::string rowFailure(size_t index, const std::string& row, const std::string& what) {
    return "row " + std::to_string(index) + " " + printable(row) + ": " + what;
}

size_t countDigits(const std::string& text, size_t from) {
    size_t n = 0;
    while (from + n < text.size() && text[from + n] >= '0' && text[from + n] <= '9') ++n;
    return n;
}

// The operand area as the editor draws it: the sign directly left of the first
// typed character, the last integer digit in column 12, the separator in 13,
// the decimals after it and a "%" in the cell after the last one; blanks
// elsewhere.
std::string checkOperandArea(const std::string& area, char separator) {
    const size_t first = area.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    const std::string drawn = area.substr(first, area.find_last_not_of(' ') + 1 - first);
    size_t at = 0;
    const bool negative = drawn[at] == '-';
    if (negative) ++at;
    const size_t integerDigits = countDigits(drawn, at);
    at += integerDigits;
    std::string typed = drawn.substr(negative ? 1 : 0, at - (negative ? 1 : 0));
    if (at < drawn.size() && drawn[at] == separator) {
        const size_t decimals = countDigits(drawn, at + 1);
        if (decimals > MaxDecimals) return "more than six decimals";
        typed += drawn.substr(at, decimals + 1);
        at += decimals + 1;
    }
    if (at < drawn.size() && drawn[at] == '%') ++at;
    if (at != drawn.size()) return "the operand area holds " + printable(drawn);
    if (integerDigits > MaxIntegerDigits) return "more than ten integer digits";
    // Columns within the area: column c of the row is index c - 1.
    const size_t typedStart = LastIntegerColumn + 1 - integerDigits - OperandFirstColumn;
    std::string expected(area.size(), ' ');
    expected[typedStart - 1] = negative ? '-' : ' ';
    expected.replace(typedStart, typed.size(), typed);
    if (drawn.back() == '%') expected[typedStart + typed.size()] = '%';
    if (expected != area) return "the operand is not aligned on column 12";
    return "";
}

// A result as apmConvert writes it with every place, the separator in place
// of "."; a cut result keeps 53 characters of it and ends "...".
bool isResultText(const std::string& text, char separator) {
    if (text.empty() || text.size() > LongestResult) return false;
    const bool cut = text.size() == LongestResult && text.compare(CutResultKept, 3, "...") == 0;
    const std::string number = cut ? text.substr(0, CutResultKept) : text;
    size_t at = number[0] == '-' ? 1 : 0;
    const size_t integerDigits = countDigits(number, at);
    if (integerDigits == 0) return false;
    if (integerDigits > 1 && number[at] == '0') return false;  // a leading zero
    at += integerDigits;
    if (at == number.size()) return cut || number != "-0";
    if (number[at] != separator) return false;
    const size_t decimals = countDigits(number, at + 1);
    if (at + 1 + decimals != number.size()) return false;
    if (cut) return true;
    return decimals > 0 && number.back() != '0';  // every place, none of them a trailing zero
}

// A result with fixed places: the integer digits without a leading zero,
// and exactly `places` decimals after the separator (none, and no
// separator, for 0); a cut one keeps 53 characters of that and ends "...".
// A zero has no sign.
bool isFixedResultText(const std::string& text, char separator, int16_t places) {
    if (text.empty() || text.size() > LongestResult) return false;
    const bool cut = text.size() == LongestResult && text.compare(CutResultKept, 3, "...") == 0;
    const std::string number = cut ? text.substr(0, CutResultKept) : text;
    const bool negative = number[0] == '-';
    size_t at = negative ? 1 : 0;
    const size_t integerDigits = countDigits(number, at);
    if (integerDigits == 0 || (integerDigits > 1 && number[at] == '0')) return false;
    at += integerDigits;
    if (cut) {
        if (at == number.size()) return true;
        const size_t decimals = countDigits(number, at + 1);
        return number[at] == separator && at + 1 + decimals == number.size() &&
               decimals <= static_cast<size_t>(places);
    }
    if (places == 0) {
        if (at != number.size()) return false;
    } else if (at >= number.size() || number[at] != separator ||
               countDigits(number, at + 1) != static_cast<size_t>(places) ||
               at + 1 + static_cast<size_t>(places) != number.size()) {
        return false;
    }
    return !negative || number.find_first_of("123456789") != std::string::npos;
}

bool isShownResult(const std::string& text, char separator, const TapeShape& shape) {
    for (const char* message : Messages) {
        if (text == message) return true;
    }
    return shape.fixedPlaces < 0 ? isResultText(text, separator)
                                 : isFixedResultText(text, separator, shape.fixedPlaces);
}

// "T", "=" or "G", the count ending in column 12 and its word, blanks, "= "
// in column 21 and the register's value.
std::string checkDeskRow(size_t index, const std::string& row, char separator,
                         const TapeShape& shape) {
    if (row.size() < ResultColumn || row.compare(EqualsColumn, 2, "= ") != 0)
        return rowFailure(index, row, "no \"= \" in columns 21 and 22");
    const size_t first = row.find_first_not_of(' ', 1);
    if (first > LastIntegerColumn || countDigits(row, first) != LastIntegerColumn + 1 - first)
        return rowFailure(index, row, "the count does not end in column 12");
    const bool one = row.compare(first, LastIntegerColumn + 1 - first, "1") == 0;
    const std::string noun = row[0] == 'G' ? " total" : " item";
    const std::string word = one ? noun : noun + "s";
    constexpr size_t WordColumns = EqualsColumn - LastIntegerColumn - 1;
    if (row.compare(LastIntegerColumn + 1, WordColumns,
                    word + std::string(WordColumns - word.size(), ' ')) != 0)
        return rowFailure(index, row, "the count's word is not \"" + word + "\"");
    if (!isShownResult(row.substr(ResultColumn), separator, shape))
        return rowFailure(index, row, "no value or message");
    return "";
}

// "#" and an operand as the editor draws it, without "%", and nothing after.
std::string checkReferenceRow(size_t index, const std::string& row, char separator) {
    if (row.size() > EqualsColumn || row.find('%') != std::string::npos)
        return rowFailure(index, row, "a reference number with more than its digits");
    const std::string area = row.substr(OperandFirstColumn) + std::string(OperandColumns, ' ');
    const std::string failure = checkOperandArea(area.substr(0, OperandColumns), separator);
    if (!failure.empty()) return rowFailure(index, row, failure);
    if (row.find_first_of("0123456789") == std::string::npos &&
        row.find(separator) == std::string::npos)
        return rowFailure(index, row, "an empty reference number");
    return "";
}

constexpr size_t NoteColumn = 40;
constexpr size_t NoteGap = 2;
constexpr size_t TitleColumn = 2;
constexpr size_t LongestNote = 60;

bool hasEquals(const std::string& row) {
    return row.size() >= ResultColumn && row.compare(EqualsColumn, 2, "= ") == 0;
}

// A row with its note taken off: the note starts in column 40, or two blanks
// after a result that reaches further, and holds at most 60 characters. A row
// without "= " (a reference number) can only have one in column 40.
std::string withoutNote(const std::string& row, bool* tooLong) {
    *tooLong = false;
    size_t end = 0;
    if (hasEquals(row)) {
        end = row.find("  ", ResultColumn);
        if (end == std::string::npos) return row;
    } else {
        end = std::min(row.size(), EqualsColumn);
    }
    const size_t start = std::max(NoteColumn, end + NoteGap);
    if (row.size() <= start || row.find_first_not_of(' ', end) < start) return row;
    *tooLong = row.size() - start > LongestNote;
    return row.substr(0, row.find_last_not_of(' ', end) + 1);
}

// A title: blanks to column 2, then its text. A row with "= " in its place is
// taken for a tape row; a first line drawn wrong in some other way can pass
// for a title, which is free text.
bool isTitleRow(const std::string& row) {
    return row.size() > TitleColumn && row.size() <= TitleColumn + LongestNote &&
           row.compare(0, TitleColumn, "  ") == 0 && !hasEquals(row);
}

std::string checkTapeRow(size_t index, const std::string& row, bool last, char separator,
                         const TapeShape& shape);

std::string checkNotedRow(size_t index, const std::string& row, bool last, char separator,
                          const TapeShape& shape) {
    bool tooLong = false;
    // The closing row carries the note of the line it ends.
    const std::string rest = withoutNote(row, &tooLong);
    if (tooLong) return rowFailure(index, row, "a note of more than 60 characters");
    TapeShape plain = shape;
    plain.notes = false;
    const std::string failure = checkTapeRow(index, rest, last, separator, plain);
    if (failure.empty() || last || !isTitleRow(row)) return failure;
    return "";
}

std::string checkTapeRow(size_t index, const std::string& row, bool last, char separator,
                         const TapeShape& shape) {
    if (shape.notes) return checkNotedRow(index, row, last, separator, shape);
    if (row.size() > 80) return rowFailure(index, row, "longer than 80 columns");
    if (shape.adding && !last && !row.empty()) {
        if (row[0] == 'T' || row[0] == '=' || row[0] == 'G')
            return checkDeskRow(index, row, separator, shape);
        if (row[0] == '#') return checkReferenceRow(index, row, separator);
    }
    if (row.size() < ResultColumn || row.compare(EqualsColumn, 2, "= ") != 0) {
        return rowFailure(index, row, "no \"= \" in columns 21 and 22");
    }
    if (std::strchr(" +-*/^%", row[0]) == nullptr || row[0] == '\0') {
        return rowFailure(index, row, "column 0 holds no operator");
    }
    const std::string failure =
        checkOperandArea(row.substr(OperandFirstColumn, OperandColumns), separator);
    if (!failure.empty()) return rowFailure(index, row, failure);
    const std::string shown = row.substr(ResultColumn);
    if (last)
        return shown == "Goodbye" ? ""
                                  : rowFailure(index, row, "the tape does not end with Goodbye");
    if (!isShownResult(shown, separator, shape))
        return rowFailure(index, row, "no result, message or Goodbye");
    return "";
}

std::vector<std::string> splitRows(const std::string& screen) {
    std::vector<std::string> rows;
    size_t start = 0;
    for (size_t end; (end = screen.find('\n', start)) != std::string::npos; start = end + 1) {
        rows.push_back(screen.substr(start, end - start));
    }
    return rows;
}

char programSeparator() {
    char record[64] = {};
    return getCountryInfo(record) == 0 ? record[9] : '.';
}

// ---- A saved log checked

struct CheckRun {
    int status = 0;
    std::string report;  // standard output
    std::string errors;
    int valuesLeft = 0;  // pool values in use after the run, less those before
};

// The options of a check chosen by an input's first byte.
std::vector<std::string> checkOptions(uint8_t byte) {
    std::vector<std::string> options;
    if ((byte & 1) != 0) options.push_back("/wide");
    constexpr const char* Places[] = {nullptr, "/places=0", "/places=2", "/places=40"};
    if (const char* places = Places[(byte >> 1) & 3]; places != nullptr) options.push_back(places);
    return options;
}

// The file a check reads: one per process, written again for each input;
// "" when no temporary folder could be made.
const std::string& logPath() {
    static const TemporaryFolder folder("tally-fuzz-check");
    static const std::string path = folder.path().empty() ? "" : folder.file("tape.log");
    return path;
}

CheckRun runCheckOnce(const std::string& path, const std::vector<std::string>& options) {
    FakeSystem fake;
    unsigned writes = 0;
    fake.onWrite = [&writes](int fd, size_t) {
        return fd <= FakeErrors && writes++ % 3 == 0 ? atMost(1 + writes % 50u) : CallStep{};
    };
    std::vector<std::string> arguments = {"tally", "/check=" + path};
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int before = poolValuesInUse();
    useFakeSystem(&fake);
    CheckRun run;
    run.status = runTally(static_cast<int>(arguments.size()), argv.data());
    useFakeSystem(nullptr);
    run.report = fake.written(FakeScreen);
    run.errors = fake.written(FakeErrors);
    run.valuesLeft = poolValuesInUse() - before;
    return run;
}

// "NAME:N: logged R1, computes R2", N rising from line to line.
std::string checkDifferenceLines(const std::vector<std::string>& rows, size_t count,
                                 const std::string& path) {
    unsigned long previous = 0;
    for (size_t i = 0; i < count; ++i) {
        const std::string& row = rows[i];
        const size_t colon = path.size();
        const size_t logged = row.find(": logged ", colon + 1);
        if (row.compare(0, colon + 1, path + ":") != 0 || logged == std::string::npos ||
            row.find(", computes ", logged) == std::string::npos)
            return "the difference line is " + printable(row);
        const unsigned long number = std::strtoul(row.c_str() + colon + 1, nullptr, 10);
        if (number <= previous) return "difference lines out of order at " + printable(row);
        previous = number;
    }
    return "";
}

// A refusal is one line on standard error naming the file; what was found
// to differ before it stays reported, with no summary.
std::string checkRefusal(const CheckRun& run, const std::string& path) {
    const std::string start = "tally: " + path + ":";
    if (run.errors.rfind(start, 0) != 0 || run.errors.find('\n') != run.errors.size() - 1)
        return "the refusal is " + printable(run.errors);
    if (!run.report.empty() && run.report.back() != '\n') return "a refusal cut a report line";
    const std::vector<std::string> rows = splitRows(run.report);
    return checkDifferenceLines(rows, rows.size(), path);
}

// One difference line per difference, then the summary, which counts them.
std::string checkReport(const CheckRun& run, const std::string& path) {
    if (!run.errors.empty()) return "a finished check wrote " + printable(run.errors);
    const std::vector<std::string> rows = splitRows(run.report);
    if (rows.empty() || run.report.back() != '\n') return "no whole summary line";
    const std::string& summary = rows.back();
    const size_t differences = rows.size() - 1;
    if (summary.rfind(path + ": ", 0) != 0) return "the summary is " + printable(summary);
    const bool agree = summary.find(", all agree") != std::string::npos;
    if (agree != (run.status == CheckAgrees) || agree != (differences == 0))
        return "status " + std::to_string(run.status) + " with the summary " + printable(summary);
    if (!agree && summary.find(", " + std::to_string(differences) +
                               (differences == 1 ? " differs" : " differ")) == std::string::npos)
        return std::to_string(differences) + " differences reported, summary " + printable(summary);
    return checkDifferenceLines(rows, differences, path);
}

}  // namespace

std::string checkScreen(const std::string& screen, char separator, TapeShape shape) {
    if (!screen.empty() && screen.back() != '\n')
        return "the output does not end with a whole line";
    for (const char byte : screen) {
        const auto c = static_cast<unsigned char>(byte);
        if (c != '\n' && (c < 0x20 || c >= 0x7F))
            return "a control or non-ASCII byte in the output";
    }
    std::vector<std::string> rows = splitRows(screen);
    // The desk keys' line of instructions follows the operators'.
    if (shape.adding) {
        if (rows.size() <= HeaderRows || rows[4] != DeskInstructionRow)
            return "no line of instructions for the desk keys";
        rows.erase(rows.begin() + 4);
    }
    if (rows.size() <= HeaderRows) return "no tape rows after the instructions";
    if (rows[0].rfind(BannerStart, 0) != 0) return "the banner is " + printable(rows[0]);
    if (!rows[1].empty() || rows[2] != InstructionRows[0] || rows[3] != InstructionRows[1] ||
        !rows[4].empty()) {
        return "the rows after the banner are not the instructions";
    }
    for (size_t i = HeaderRows; i < rows.size(); ++i) {
        const std::string failure =
            checkTapeRow(i, rows[i], i + 1 == rows.size(), separator, shape);
        if (!failure.empty()) return failure;
    }
    return "";
}

// Twice, as the tape is: the same file gives the same report, and nothing is
// left in the pool; the file is only read.
std::string checkLogFile(const uint8_t* data, size_t size) {
    if (size == 0) return "";
    const std::vector<std::string> options = checkOptions(data[0]);
    const std::string path = logPath();
    if (path.empty()) return "no temporary folder";
    const std::string contents(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (!writeFile(path, contents)) return "the log could not be written";
    const CheckRun first = runCheckOnce(path, options);
    std::string failure;
    if (first.status == CheckRefused) {
        failure = checkRefusal(first, path);
    } else if (first.status == CheckAgrees || first.status == CheckDiffers) {
        failure = checkReport(first, path);
    } else {
        failure = "the check returned " + std::to_string(first.status);
    }
    if (!failure.empty()) return failure;
    if (readFile(path) != contents) return "the check changed the file";
    const CheckRun second = runCheckOnce(path, options);
    if (second.status != first.status || second.report != first.report ||
        second.errors != first.errors)
        return "the same file gave another report on the next run";
    if (second.valuesLeft != 0)
        return "a check left " + std::to_string(second.valuesLeft) + " more values in use";
    return "";
}

bool logIsAffordable(const uint8_t* data, size_t size) {
    return std::count(data, data + size, '^') <= AffordableLongPowers;
}

std::string checkTextRoundTrip(const uint8_t* data, size_t size) {
    if (size == 0) return "";
    const int16_t base = textBaseFromByte(data[0]);
    const std::string text = cText(data + 1, size - 1);
    const std::string failure = textRoundTrip(base, text);
    if (failure.empty()) return "";
    return "base " + std::to_string(base) + ", text " + printable(text) + ": " + failure;
}

std::string checkArithmetic(const uint8_t* data, size_t size) {
    if (size < 2) return "";
    const ArithCase c = decodeArith(data, size);
    const std::string failure = arithmetic(c);
    return failure.empty() ? "" : describe(c) + ": " + failure;
}

// Keys from a pipe that the operand refused are told on standard error, a
// line per row, and make the status 1; nothing else goes there.
std::string checkRefusals(const TapeRun& run) {
    bool refused = false;
    for (size_t at = 0; at < run.errors.size();) {
        const size_t end = run.errors.find('\n', at);
        const std::string line = run.errors.substr(at, end == std::string::npos ? end : end - at);
        if (end == std::string::npos || line.rfind("tally: line ", 0) != 0 ||
            line.find(": dropped \"") == std::string::npos)
            return "output on standard error: " + printable(line);
        refused = true;
        at = end + 1;
    }
    const int expected = refused ? 1 : 0;
    if (run.status != expected) return "runTally returned " + std::to_string(run.status);
    return "";
}

// Twice, to show that nothing of one run leaks into the next: the same keys
// give the same screen, and the second run takes no value it does not give back.
std::string checkTape(const uint8_t* data, size_t size) {
    const TapeInput input = readTapeInput(data, size);
    const TapeRun first = runTapeOnce(input);
    if (std::string failure = checkRefusals(first); !failure.empty()) return failure;
    std::string failure = checkScreen(first.screen, programSeparator(), input.shape);
    if (!failure.empty()) return failure;
    const TapeRun second = runTapeOnce(input);
    if (second.screen != first.screen || second.errors != first.errors)
        return "the same keys gave another screen on the next run";
    if (second.valuesLeft != 0) {
        return "a run left " + std::to_string(second.valuesLeft) +
               " more values in use in the pool";
    }
    return "";
}

// A bound on the digits of the running result, kept key by key: a typed digit
// adds at most one, a division at most its places and a percent two; a power
// multiplies it by at most 10 to the number of digits typed as exponent. The
// first AffordableLongPowers powers that may pass the affordable size are let
// through and leave the bound at the most digits a value holds; one more is not.
bool tapeIsAffordable(const uint8_t* data, size_t size) {
    constexpr unsigned char Escape = 0x1B;
    constexpr size_t SequenceWindow = 33;  // an ESC and the longest sequence after it
    constexpr double DivisionPlaces = 21;
    constexpr double PercentPlaces = 3;
    constexpr double MostDigits = 32767;
    double bound = 1;
    int exponentDigits = -1;  // -1: no "^" pending
    int bigPowersTaken = 0;
    bool bigPowerOpen = false;  // the exponent being typed is that of a big power
    size_t lastEscape = SIZE_MAX;
    for (size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        // Bytes of an escape sequence are no keys of their own. A "^" starts an
        // exponent wherever it stands; the other keys that end an operand count
        // only away from an ESC.
        const bool nearEscape = lastEscape != SIZE_MAX && i - lastEscape < SequenceWindow;
        const bool endsOperand =
            c == '^' || (c != '\0' && std::strchr("+-*/%\r", c) != nullptr && !nearEscape);
        if (data[i] == Escape) {
            lastEscape = i;
        } else if (c >= '0' && c <= '9') {
            bound += 1;
            // Tested at once: the key that ends the exponent may hide in a sequence.
            if (exponentDigits >= 0 && !bigPowerOpen &&
                bound * std::pow(10.0, ++exponentDigits) > AffordablePowerDigits) {
                if (bigPowersTaken == AffordableLongPowers) return false;
                ++bigPowersTaken;
                bigPowerOpen = true;
            }
        } else if (endsOperand) {
            if (bigPowerOpen)
                bound = MostDigits;
            else if (exponentDigits >= 0)
                bound *= std::pow(10.0, exponentDigits);
            bigPowerOpen = false;
            exponentDigits = c == '^' ? 0 : -1;
            if (c == '/') bound += DivisionPlaces;
            if (c == '%') bound += PercentPlaces;
        }
    }
    return true;
}

std::vector<uint8_t> textInput(int16_t base, const std::string& text) {
    uint8_t selector = 0;
    if (base == PackedBase)
        selector = 35;
    else if (base == 0)
        selector = 36;
    else
        selector = static_cast<uint8_t>(base - 2);
    std::vector<uint8_t> bytes{selector};
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

std::vector<uint8_t> arithInput(Operation operation, int16_t places, bool base10000,
                                bool sameOperand, const std::string& a, const std::string& b) {
    uint8_t control = static_cast<uint8_t>(operation);
    if (sameOperand) control |= 0x40;
    if (base10000) control |= 0x80;
    std::vector<uint8_t> bytes{control, static_cast<uint8_t>((places - 1) % MaxPlaces)};
    bytes.insert(bytes.end(), a.begin(), a.end());
    bytes.push_back(static_cast<uint8_t>(Separator));
    bytes.insert(bytes.end(), b.begin(), b.end());
    return bytes;
}

}  // namespace fuzzcheck
