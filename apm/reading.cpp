// Reading a value from text: [blanks][-|+]digits[.digits][blanks], digits of
// the base in lower case. The caller's text is only read: every edit is made
// on a copy in apmParseBuffer.
#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "apm/apm_internal.h"

constexpr char apmDigitChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// The text buffer of reading: grown to the longest text met (at least 16
// bytes), never shrunk or freed. Not static so that tests can watch it grow.
ApmScratchBuffer<char> apmParseBuffer;

namespace {

const char blanks[] = " \t";
constexpr int16_t ParseBufferMinimum = 16;

// Digit value of every byte: its index in apmDigitChars, or NoDigit. A byte
// is a digit of base b when its entry is below b, so one lookup and one
// comparison replace the search of the character table.
constexpr uint8_t NoDigit = 0xFF;
constexpr std::array<uint8_t, 256> digitValues = [] {
    std::array<uint8_t, 256> values{};
    values.fill(NoDigit);
    for (uint8_t v = 0; v < 36; ++v) values[static_cast<unsigned char>(apmDigitChars[v])] = v;
    return values;
}();

uint8_t digitValueOf(char ch) { return digitValues[static_cast<unsigned char>(ch)]; }

// Base 10000 is read as decimal digits.
int16_t digitBaseOf(int16_t base) { return base == 10000 ? int16_t{10} : base; }

// Length of a NUL-terminated text, read no further than the 16-bit limit: a
// text of ApmMaxCount characters or more is refused, never measured in full.
int16_t measureText(const char* text, int16_t* length) {
    const size_t n = strnlen(text, ApmMaxCount);
    if (n >= ApmMaxCount) return apmSetError(ApmErrBadParameter);
    *length = static_cast<int16_t>(n);
    return 0;
}

int16_t copyIntoParseBuffer(const char* text, int16_t length) {
    const int32_t needed = int32_t{length} + 1;
    const int16_t code = apmReserveScratch(&apmParseBuffer, needed, ParseBufferMinimum);
    if (code < 0) return code;
    std::memcpy(apmParseBuffer.data, text, static_cast<size_t>(needed));
    return 0;
}

bool isBlank(char ch) { return ch == ' ' || ch == '\t'; }

// Stores the m digit characters of `body` (no point left, every character
// checked to be a digit of the base) as digit values, last character in slot 0.
void storeDigits(APM value, const char* body, int16_t count) {
    for (int32_t i = 0; i < count; ++i) value->digits[i] = digitValueOf(body[count - 1 - i]);
}

}  // namespace

const char* apmSkipChars(const char* text, const char* set) {
    if (text == nullptr || set == nullptr) return text;
    while (*text != '\0' && apmFindChar(set, *text) != nullptr) ++text;
    return text;
}

char* apmTrimBlanks(char* text) {
    if (text == nullptr) return text;
    char* end = text + std::strlen(text);  // one past the last character that is not a blank
    while (end > text && isBlank(end[-1])) --end;
    *end = '\0';
    return text;
}

int16_t apmDigitValue(char ch, int16_t base) {
    apmClearError();
    if (apmCheckBase(base) < 0) return ApmErrBadBase;
    // A byte of 80h or above, like any byte outside the table, is no digit.
    const uint8_t value = digitValueOf(ch);
    if (value >= digitBaseOf(base)) return apmSetError(ApmErrBadBase);
    return value;
}

namespace {

constexpr size_t NoPoint = SIZE_MAX;

// Whether each of `count` characters is a digit of the base. Up to base 10
// a digit is a character from "0" on, which needs no table and no branch, so
// the compiler checks many characters at a time; above, one lookup each.
bool allDigits(const char* text, size_t count, int16_t digitBase) {
    if (digitBase <= 10) {
        const unsigned char limit = static_cast<unsigned char>(digitBase);
        unsigned char outside = 0;
        for (size_t i = 0; i < count; ++i) {
            outside |=
                static_cast<unsigned char>(static_cast<unsigned char>(text[i] - '0') >= limit);
        }
        return outside == 0;
    }
    for (size_t i = 0; i < count; ++i) {
        if (digitValueOf(text[i]) >= digitBase) return false;
    }
    return true;
}

// The same walk one character at a time, stopping at the ".": for the
// short texts of a tape, where setting up the wide checks costs more than
// they save.
bool scanShortDigitText(const char* text, size_t length, int16_t digitBase, size_t* pointIndex) {
    *pointIndex = NoPoint;
    for (size_t i = 0; i < length; ++i) {
        if (digitValueOf(text[i]) < digitBase) continue;
        if (text[i] != '.' || *pointIndex != NoPoint) return false;
        *pointIndex = i;
    }
    return true;
}

constexpr size_t ShortText = 64;

// Each of `length` characters must be a digit of the base or the first ".":
// false when one is neither. *pointIndex is the index of the "." or NoPoint.
bool scanDigitText(const char* text, size_t length, int16_t digitBase, size_t* pointIndex) {
    if (length < ShortText) return scanShortDigitText(text, length, digitBase, pointIndex);
    const void* point = std::memchr(text, '.', length);
    const size_t before =
        point == nullptr ? length : static_cast<size_t>(static_cast<const char*>(point) - text);
    *pointIndex = point == nullptr ? NoPoint : before;
    if (!allDigits(text, before, digitBase)) return false;
    return point == nullptr || allDigits(text + before + 1, length - before - 1, digitBase);
}

size_t digitCount(size_t length, size_t pointIndex) {
    return pointIndex == NoPoint ? length : length - 1;
}

int16_t pointResult(size_t pointIndex) {
    return pointIndex == NoPoint ? int16_t{0} : static_cast<int16_t>(pointIndex + 1);
}

}  // namespace

int16_t apmCheckDigitText(const char* text, int16_t base) {
    apmClearError();
    if (text == nullptr) return apmSetError(ApmErrNullString);
    int16_t code = apmCheckBase(base);
    if (code < 0) return code;

    // Characters from index ApmMaxCount - 1 on are never looked at: such a
    // text is too long, unless a bad character comes first.
    const size_t length = strnlen(text, ApmMaxCount);
    const size_t checked = length < ApmMaxCount - 1 ? length : ApmMaxCount - 1;
    size_t pointIndex = NoPoint;
    if (!scanDigitText(text, checked, digitBaseOf(base), &pointIndex))
        return apmSetError(ApmErrBadFormat);
    if (length > checked) return apmSetError(ApmErrBadParameter);
    if (digitCount(length, pointIndex) == 0) return apmSetError(ApmErrBadFormat);
    return pointResult(pointIndex);
}

namespace {

// Steps of apmAssignString after the checks; records its failures.
int16_t readNumber(APM value, const char* text, int16_t base) {
    const bool packed = base == 10000;
    const int16_t readBase = packed ? 10 : base;

    int16_t length = 0;
    int16_t code = measureText(text, &length);
    if (code < 0) return code;
    code = copyIntoParseBuffer(text, length);
    if (code < 0) return code;

    char* body = const_cast<char*>(apmSkipChars(apmParseBuffer.data, blanks));
    apmTrimBlanks(body);
    int16_t sign = 1;
    if (*body == '-' || *body == '+') {
        sign = *body == '-' ? -1 : 1;
        ++body;
    }

    // apmCheckDigitText on a text already measured: the walk of its check
    // alone, and the length is known from then on.
    const size_t bodyLength = std::strlen(body);
    size_t pointIndex = NoPoint;
    if (!scanDigitText(body, bodyLength, readBase, &pointIndex) ||
        digitCount(bodyLength, pointIndex) == 0) {
        return apmSetError(ApmErrBadFormat);
    }
    const int16_t count = static_cast<int16_t>(digitCount(bodyLength, pointIndex));
    int16_t dp = 0;
    if (pointIndex != NoPoint) {
        // The text after the point, its NUL included, moves one place down.
        char* dot = body + pointIndex;
        std::memmove(dot, dot + 1, bodyLength - pointIndex);
        dp = static_cast<int16_t>(bodyLength - 1 - pointIndex);
    }

    code = apmReserveDigits(value, count);
    if (code < 0) return code;
    value->base = readBase;
    value->length = count;
    value->dp = dp;
    value->sign = sign;
    storeDigits(value, body, count);

    if (packed) {
        code = apmRegroupTo10000(value);
        if (code < 0) return code;
    }
    return apmNormalizeValue(value, 1, 1);
}

// The texts a tape reads are short and mostly in normal form already: a
// sign, a few digits, a point. Such a text is read in one pass over the
// caller's text, straight into normal form, with no copy and no trims.
constexpr ptrdiff_t ShortNumber = 64;

struct NumberSpan {
    const char* first;        // the first digit of the integer part that is not 0
    const char* integerEnd;   // the point, or the end of the digits
    const char* fractionEnd;  // past the last place that is not 0
    const char* fractionStart;
    int16_t sign;
};

// Up to base 10 a digit is a character from "0" on, which needs no table.
bool isDigitOf(char ch, int16_t base) {
    if (base <= 10) return static_cast<unsigned char>(ch - '0') < base;
    return digitValueOf(ch) < base;
}

// The spans of a short text of the form [blanks][-|+]digits[.digits][blanks]
// with at least one digit; false for any other text, which the general path
// then reads (and refuses where it must). No character from index
// ShortNumber on is looked at.
bool scanShortNumber(const char* text, int16_t base, NumberSpan* span) {
    ptrdiff_t i = 0;
    while (i < ShortNumber && isBlank(text[i])) ++i;
    span->sign = 1;
    if (i < ShortNumber && (text[i] == '-' || text[i] == '+'))
        span->sign = text[i++] == '-' ? int16_t{-1} : int16_t{1};
    const ptrdiff_t body = i;
    ptrdiff_t point = -1;
    for (; i < ShortNumber; ++i) {
        if (isDigitOf(text[i], base)) continue;
        if (text[i] != '.' || point >= 0) break;
        point = i;
    }
    const ptrdiff_t end = i;
    while (i < ShortNumber && isBlank(text[i])) ++i;
    if (i >= ShortNumber || text[i] != '\0') return false;
    if (end - body - (point >= 0 ? 1 : 0) <= 0) return false;

    span->integerEnd = text + (point >= 0 ? point : end);
    span->fractionStart = text + (point >= 0 ? point + 1 : end);
    span->first = text + body;
    while (span->first < span->integerEnd && *span->first == '0') ++span->first;
    span->fractionEnd = text + end;
    while (span->fractionEnd > span->fractionStart && span->fractionEnd[-1] == '0')
        --span->fractionEnd;
    return true;
}

// The digits of the span, last place in slot 0: 0, or -1 recorded with the
// value as it was when its array cannot grow.
int16_t storeNumberSpan(APM value, const NumberSpan& span, int16_t base) {
    const auto places = static_cast<int16_t>(span.fractionEnd - span.fractionStart);
    const auto count = static_cast<int16_t>(places + (span.integerEnd - span.first));
    const int16_t code = apmReserveDigits(value, count);
    if (code < 0) return code;
    int16_t* digit = value->digits;
    if (base <= 10) {
        for (const char* c = span.fractionEnd; c > span.fractionStart;) *digit++ = *--c - '0';
        for (const char* c = span.integerEnd; c > span.first;) *digit++ = *--c - '0';
    } else {
        for (const char* c = span.fractionEnd; c > span.fractionStart;)
            *digit++ = digitValueOf(*--c);
        for (const char* c = span.integerEnd; c > span.first;) *digit++ = digitValueOf(*--c);
    }
    value->base = base;
    value->length = count;
    value->dp = places;
    value->sign = span.sign;
    return ApmSuccess;
}

}  // namespace

int16_t apmAssignString(APM value, const char* text, int16_t base) {
    apmClearError();
    int16_t code = 0;
    NumberSpan span{};
    if (value == nullptr) {
        code = ApmErrNullValue;
    } else if (text == nullptr) {
        code = ApmErrNullString;
    } else {
        if (base == 0) base = 10000;
        if (apmCheckBase(base) < 0) {
            code = ApmErrBadBase;
        } else if (base != 10000 && scanShortNumber(text, base, &span)) {
            code = storeNumberSpan(value, span, base);
        } else {
            code = readNumber(value, text, base);
        }
    }
    assert(code < 0 || apmIsNormal(value));
    return apmReportError(code);
}
