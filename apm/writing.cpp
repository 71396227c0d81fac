// Writing a value as text: [-]digits[.places], cut or rounded to a number of
// places, left- or right-justified in the caller's buffer. The whole text is
// built in apmConvertBuffer first, so every valid value can be written and a
// buffer that is too small gets a cut text and the warning. The length of
// the whole text can be had without writing it, so that a caller can size
// its buffer or tell how much was cut.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "apm/apm_internal.h"

// The text buffer of writing: grown to exactly the longest text met plus its
// NUL, never shrunk or freed. Not static so that tests can watch it grow.
ApmScratchBuffer<char> apmConvertBuffer;

namespace {

APM decimalCopy = nullptr;   // a base-10000 value regrouped to base 10
APM roundedCopy = nullptr;   // the value rounded to the places asked
APM preparedCopy = nullptr;  // exactly the places to write

// The checks of a value to be written: 0, or the code recorded.
int16_t checkValue(APM value) {
    int16_t code = apmCheckMagic(value);
    if (code < 0) return code;
    code = apmCheckBase(value->base);
    if (code < 0) return code;
    if (value->digits == nullptr && value->length > 0) return apmSetError(ApmErrNullString);
    if (value->length < 0) return apmSetError(ApmErrBadParameter);
    return 0;
}

int16_t checkArguments(int16_t size, APM value) {
    const int16_t code = checkValue(value);
    if (code < 0) return code;
    if (size < 2) return apmSetError(ApmErrBadParameter);
    return 0;
}

// A base-10000 value is written in decimal, from a copy: the caller's value
// is not touched.
int16_t decimalCopyOf(APM value, APM* decimal) {
    int16_t code = apmTakeScratchValue(&decimalCopy);
    if (code >= 0) code = apmAssign(decimalCopy, value);
    if (code >= 0) code = apmRegroupTo10(decimalCopy);
    if (code >= 0) *decimal = decimalCopy;
    return code;
}

// preparedCopy = value with exactly `places` places (all it holds when
// negative), high zeros trimmed.
int16_t prepareCopy(APM value, int16_t places, int16_t round) {
    int16_t code = apmTakeScratchValue(&preparedCopy);
    if (code < 0) return code;
    if (round == 0 || places < 0) {
        code = apmCopyToPlaces(preparedCopy, value, places);
    } else {
        code = apmTakeScratchValue(&roundedCopy);
        if (code >= 0) code = apmRoundToPlaces(roundedCopy, value, places);
        if (code >= 0) code = apmCopyToPlaces(preparedCopy, roundedCopy, places);
    }
    if (code >= 0) code = apmNormalizeValue(preparedCopy, 1, 0);
    return code;
}

// A zero with no places is written "0", whatever its sign.
bool writesPlainZero(int32_t length, int32_t dp) { return length == 0 && dp == 0; }

// Characters of the text of a value with high zeros trimmed and its whole
// fraction stored, `length` digits of which `dp` are places: at most 32767
// digits, a point, a "0" and a sign.
int32_t textLength(int32_t length, int32_t dp, bool negative) {
    if (writesPlainZero(length, dp)) return 1;
    int32_t n = length;
    if (dp > 0) n += length == dp ? 2 : 1;
    if (negative) n += 1;
    return n;
}

// The digits and places of the prepared copy that apmConvert writes with all
// places, read off any layout of a valid value: in a base of text, the value
// padded as apmCopyToPlaces pads it, then its high zeros trimmed and the
// fraction's kept; in base 10000, the decimal normal form. 0, or the code
// recorded where apmConvert's pad or regrouping would fail for the counts.
int16_t preparedCounts(APM v, int32_t* length, int32_t* dp) {
    if (v->base == 10000) {
        int16_t decimalLength = 0, decimalDp = 0;
        const int16_t code = apmDecimalCounts(v, &decimalLength, &decimalDp);
        *length = decimalLength;
        *dp = decimalDp;
        return code;
    }
    const int32_t significant = apmSignificantLength(v);
    if (v->dp >= 0) {
        // Zeros implied above a fraction that is not wholly stored are written.
        *length = std::max(significant, int32_t{v->dp});
        *dp = v->dp;
        return ApmSuccess;
    }
    // -dp zeros below the digits, integer digits unless the value is zero.
    int16_t padded = 0;
    if (apmFitInt16(int32_t{v->length} - v->dp, &padded) < 0) return ApmErrBadParameter;
    *length = significant == 0 ? 0 : significant - v->dp;
    *dp = 0;
    return ApmSuccess;
}

void buildText(APM v, char* out) {
    if (writesPlainZero(v->length, v->dp)) {
        *out++ = '0';  // also a zero whose sign is -1
    } else {
        if (v->sign < 0) *out++ = '-';
        if (v->dp > 0 && v->length == v->dp) *out++ = '0';
        const int16_t dotPos = v->dp > 0 ? static_cast<int16_t>(v->length - v->dp) : int16_t{-1};
        out = apmWriteDigits(out, v->digits, v->length, dotPos);
    }
    *out = '\0';
}

// The n characters of the full text into the caller's field of size - 1.
void placeText(char* text, int32_t size, const char* full, int32_t n, bool leftJustify) {
    const int32_t width = size - 1;
    if (leftJustify) {
        const int32_t kept = std::min(n, width);
        std::memcpy(text, full, static_cast<size_t>(kept));
        text[kept] = '\0';
    } else if (n >= width) {
        std::memcpy(text, full + (n - width), static_cast<size_t>(width));
        text[width] = '\0';
    } else {
        std::memset(text, ' ', static_cast<size_t>(width - n));
        std::memcpy(text + (width - n), full, static_cast<size_t>(n));
        text[width] = '\0';
    }
}

int16_t writeText(char* text, int16_t size, int16_t places, int16_t round, int16_t leftJustify,
                  APM value) {
    // A value in normal form written with all its places is its own prepared copy.
    APM v = value;
    if (places >= 0 || !apmIsNormal(value)) {
        const int16_t prepared = prepareCopy(value, places, round);
        if (prepared < 0) return prepared;
        v = preparedCopy;
    }
    assert(v->dp >= 0 && v->length >= v->dp);

    const int32_t n = textLength(v->length, v->dp, v->sign < 0);
    const int16_t code =
        apmReserveScratch(&apmConvertBuffer, n + 1, 1);  // exactly the text and its NUL
    if (code < 0) return code;
    buildText(v, apmConvertBuffer.data);
    assert(static_cast<int32_t>(std::strlen(apmConvertBuffer.data)) == n);

    placeText(text, size, apmConvertBuffer.data, n, leftJustify != 0);
    return n > size - 1 ? ApmWarnTruncated : ApmSuccess;
}

// Four decimal digits, lowest first in a word of four 16-bit lanes, as
// their characters, most significant first; false when a lane is not below
// 10. (A lane of 8000h or more shows in its own top bit; one below that
// shows in the top bit of lane + 7FF6h, which then carries nowhere.)
bool writeFourDecimals(char* out, const int16_t* low) {
    uint64_t lanes = 0;
    std::memcpy(&lanes, low, sizeof lanes);
    constexpr uint64_t TopBits = 0x8000800080008000ULL;
    if (((lanes | (lanes + 0x7FF67FF67FF67FF6ULL)) & TopBits) != 0) return false;
    const uint64_t bytes = lanes | (lanes >> 8);  // digits 0,1 in bytes 0,1; digits 2,3 in 4,5
    const auto packed = static_cast<uint32_t>((bytes & 0xFFFFu) | ((bytes >> 16) & 0xFFFF0000u));
    const uint32_t characters = __builtin_bswap32(packed) + 0x30303030u;
    std::memcpy(out, &characters, sizeof characters);
    return true;
}

// The characters of the `count` digits from `low` up, most significant first.
// Decimal digits, nearly every run, go four at a time, without the table.
char* writeDigitRun(char* out, const int16_t* low, int32_t count) {
    char* const end = out + count;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    while (count >= 4 && writeFourDecimals(out + count - 4, low)) {
        low += 4;
        count -= 4;
    }
#endif
    for (int32_t k = 0; k < count; ++k) {
        // A digit outside the table means a damaged value: show it, read nothing beyond.
        const uint16_t digit = static_cast<uint16_t>(low[k]);
        out[count - 1 - k] = digit < 36 ? apmDigitChars[digit] : '?';
    }
    return end;
}

}  // namespace

char* apmWriteDigits(char* out, const int16_t* digits, int16_t count, int16_t dotPos) {
    if (count <= 0) return out;
    // The point stands before digit dotPos, counted from the most significant.
    const bool hasPoint = dotPos >= 0 && dotPos < count;
    const int32_t beforePoint = hasPoint ? dotPos : count;
    const int32_t afterPoint = count - beforePoint;
    out = writeDigitRun(out, digits + afterPoint, beforePoint);
    if (!hasPoint) return out;
    *out++ = '.';
    return writeDigitRun(out, digits, afterPoint);
}

namespace {

// A value in normal form written with all its places, left-justified, is its
// own prepared copy: its text goes straight into a caller's buffer that holds
// it. False, with nothing written, for any other call.
bool writeNormalDirectly(char* text, int16_t size, int16_t places, int16_t leftJustify, APM value) {
    if (places >= 0 || leftJustify == 0 || value == nullptr || value->base == 10000 ||
        !apmIsNormal(value))
        return false;
    const int32_t n = textLength(value->length, value->dp, value->sign < 0);
    if (n > size - 1) return false;
    buildText(value, text);
    return true;
}

}  // namespace

int16_t apmConvert(char* text, int16_t size, int16_t places, int16_t round, int16_t leftJustify,
                   APM value) {
    apmClearError();
    if (text == nullptr) return apmReportError(ApmErrNullString);
    if (writeNormalDirectly(text, size, places, leftJustify, value)) return ApmSuccess;
    if (size >= 1) text[0] = '\0';

    int16_t code = checkArguments(size, value);
    if (code >= 0 && value->base == 10000) code = decimalCopyOf(value, &value);
    if (code >= 0) code = writeText(text, size, places, round, leftJustify, value);
    return apmReportError(code);
}

// Reads the value only, so nothing is copied or allocated and no layout changes.
int16_t apmMeasureText(int32_t* length, APM value) {
    apmClearError();
    if (length == nullptr) return apmReportError(ApmErrNullString);

    int16_t code = checkValue(value);
    int32_t digits = 0, dp = 0;
    if (code >= 0) code = preparedCounts(value, &digits, &dp);
    if (code < 0) return apmReportError(code);
    *length = textLength(digits, dp, apmSignOf(value) < 0);
    return ApmSuccess;
}
