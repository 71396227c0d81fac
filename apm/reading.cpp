// Reading a value from text: [blanks][-|+]digits[.digits][blanks], digits of
// the base in lower case. The caller's text is only read: every edit is made
// on a copy in apmParseBuffer.
#include <cassert>
#include <cstring>

#include "apm/apm_internal.h"

const char apmDigitChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// The text buffer of reading: grown to the longest text met (at least 16
// bytes), never shrunk or freed. Not static so that tests can watch it grow.
char* apmParseBuffer = nullptr;
int16_t apmParseBufferSize = 0;

namespace {

const char apmBlanks[] = " \t";
constexpr int16_t ApmParseBufferMinimum = 16;

// Length of a NUL-terminated text, read no further than the 16-bit limit: a
// text of ApmMaxCount characters or more is refused, never measured in full.
int16_t measureText(const char* text, int16_t* length) {
    int32_t n = 0;
    while (n < ApmMaxCount && text[n] != '\0') ++n;
    if (n >= ApmMaxCount) return apmSetError(ApmErrBadParameter);
    *length = static_cast<int16_t>(n);
    return 0;
}

int16_t copyIntoParseBuffer(const char* text, int16_t length) {
    const int32_t needed = int32_t{length} + 1;
    if (needed > apmParseBufferSize) {
        const int32_t size = needed < ApmParseBufferMinimum ? ApmParseBufferMinimum : needed;
        void* grown = apmAllocateBlock(apmParseBuffer, static_cast<uint16_t>(size), 1);
        if (grown == nullptr) return apmSetError(ApmErrNoMemory);
        apmParseBuffer = static_cast<char*>(grown);
        apmParseBufferSize = static_cast<int16_t>(size);
    }
    std::memcpy(apmParseBuffer, text, static_cast<size_t>(needed));
    return 0;
}

bool isBlank(char ch) { return ch == ' ' || ch == '\t'; }

// Stores the m digit characters of `body` (no point left) as digit values,
// last character in slot 0.
void storeDigits(APM value, const char* body, int16_t count, int16_t base) {
    for (int16_t i = 0; i < count; ++i) value->digits[i] = apmDigitValue(body[count - 1 - i], base);
}

}  // namespace

const char* apmSkipChars(const char* text, const char* set) {
    if (text == nullptr || set == nullptr) return text;
    while (*text != '\0' && apmFindChar(set, *text) != nullptr) ++text;
    return text;
}

char* apmTrimBlanks(char* text) {
    if (text == nullptr) return text;
    char* end = text;  // one past the last character that is not a blank
    for (char* p = text; *p != '\0'; ++p)
        if (!isBlank(*p)) end = p + 1;
    *end = '\0';
    return text;
}

int16_t apmDigitValue(char ch, int16_t base) {
    apmLastError = 0;
    if (apmCheckBase(base) < 0) return ApmErrBadBase;
    const int16_t digitBase = base == 10000 ? 10 : base;
    // Compared as unsigned bytes: a byte of 80h or above is simply no digit.
    const unsigned char byte = static_cast<unsigned char>(ch);
    int16_t value = -1;
    if (byte >= '0' && byte <= '9') value = static_cast<int16_t>(byte - '0');
    if (byte >= 'a' && byte <= 'z') value = static_cast<int16_t>(byte - 'a' + 10);
    if (value < 0 || value >= digitBase) return apmSetError(ApmErrBadBase);
    return value;
}

int16_t apmCheckDigitText(const char* text, int16_t base) {
    apmLastError = 0;
    if (text == nullptr) return apmSetError(ApmErrNullString);
    int16_t code = apmCheckBase(base);
    if (code < 0) return code;

    int32_t pointIndex = -1;
    bool sawDigit = false;
    for (int32_t i = 0; text[i] != '\0'; ++i) {
        if (i >= ApmMaxCount - 1) return apmSetError(ApmErrBadParameter);
        if (text[i] == '.') {
            if (pointIndex >= 0) return apmSetError(ApmErrBadFormat);
            pointIndex = i;
            continue;
        }
        if (apmDigitValue(text[i], base) < 0) return apmSetError(ApmErrBadFormat);
        sawDigit = true;
    }
    if (!sawDigit) return apmSetError(ApmErrBadFormat);
    return static_cast<int16_t>(pointIndex + 1);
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

    char* body = const_cast<char*>(apmSkipChars(apmParseBuffer, apmBlanks));
    apmTrimBlanks(body);
    int16_t sign = 1;
    if (*body == '-' || *body == '+') {
        sign = *body == '-' ? -1 : 1;
        ++body;
    }

    const int16_t point = apmCheckDigitText(body, readBase);
    if (point < 0) return apmSetError(ApmErrBadFormat);
    int16_t count = static_cast<int16_t>(std::strlen(body));
    int16_t dp = 0;
    if (point > 0) {
        char* dot = body + (point - 1);
        std::memmove(dot, dot + 1, std::strlen(dot + 1) + 1);
        --count;
        dp = static_cast<int16_t>(count - (point - 1));
    }

    code = apmReserveDigits(value, count);
    if (code < 0) return code;
    value->base = readBase;
    value->length = count;
    value->dp = dp;
    value->sign = sign;
    storeDigits(value, body, count, readBase);

    if (packed) {
        code = apmRegroupTo10000(value);
        if (code < 0) return code;
    }
    return apmNormalizeValue(value, 1, 1);
}

}  // namespace

int16_t apmAssignString(APM value, const char* text, int16_t base) {
    apmLastError = 0;
    int16_t code = 0;
    if (value == nullptr) {
        code = ApmErrNullValue;
    } else if (text == nullptr) {
        code = ApmErrNullString;
    } else {
        if (base == 0) base = 10000;
        code = apmCheckBase(base) < 0 ? ApmErrBadBase : readNumber(value, text, base);
    }
    assert(code < 0 || apmIsNormal(value));
    return apmReportError(code);
}
