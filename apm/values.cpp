// The value record: validation, growth of digit arrays, normal form, exact
// copies, and the small memory routines used on digit arrays.
#include <cassert>
#include <cstdint>
#include <cstring>

#include "apm/apm.h"
#include "apm/apm_internal.h"

ApmScratchBuffer<int16_t> apmScratchDigits;

namespace {

int16_t largerCount(int16_t a, int16_t b) { return a > b ? a : b; }

bool isLiveRecord(APM v) { return apmIsLiveRecord(v); }
bool isValidValue(APM v) { return apmIsLiveRecord(v) && apmIsValidBase(v->base); }
// dp >= 0 and length >= dp: the whole fraction is stored, no zeros are implied.
bool isPadded(APM v) { return v->dp >= 0 && v->length >= v->dp; }
bool hasRoomFor(APM v, int16_t n) { return n <= v->allocated && v->allocated >= 1; }

}  // namespace

int16_t apmFitInt16(int32_t wide, int16_t* narrow) {
    if (narrow == nullptr || wide < INT16_MIN || wide > INT16_MAX) {
        return apmSetError(ApmErrBadParameter);
    }
    *narrow = static_cast<int16_t>(wide);
    return ApmSuccess;
}

int16_t apmRefuseRecord(APM v) {
    if (isLiveRecord(v)) return apmClearError();
    if (v == nullptr) return apmSetError(ApmErrNullValue);
    return apmSetError(ApmErrBadValue);
}

// Reporting success calls no hook, so a valid value needs no report.
int16_t apmRefuseValue(APM v) {
    if (isValidValue(v)) return apmClearError();
    int16_t code = apmCheckMagic(v);
    if (code == ApmSuccess) code = apmCheckBase(v->base);
    return apmReportError(code);
}

int16_t apmGrowDigits(APM v, int16_t n) {
    apmClearError();
    if (n < 0) return apmSetError(ApmErrBadParameter);
    if (v == nullptr) return apmSetError(ApmErrNullValue);
    if (hasRoomFor(v, n)) return ApmSuccess;
    int16_t slots = largerCount(n, ApmMinSlots);
    void* old = v->allocated >= 1 ? v->digits : nullptr;
    void* block = apmAllocateBlock(old, static_cast<uint16_t>(slots), sizeof(int16_t));
    if (block == nullptr) return apmSetError(ApmErrNoMemory);
    v->digits = static_cast<int16_t*>(block);
    v->allocated = slots;
    return ApmSuccess;
}

namespace {

// The pad proper, for a value that is not padded or not valid. Kept out of
// line: the common case in apmPadDigits then needs no stack frame.
[[gnu::noinline]] int16_t padThroughScratch(APM v) {
    apmClearError();
    int16_t code = apmCheckMagic(v);
    if (code == ApmSuccess) code = apmCheckBase(v->base);
    if (code != ApmSuccess) return code;
    if (isPadded(v)) return ApmSuccess;

    // Either zeros above the stored digits (length < dp) or -dp zeros below them.
    bool zerosAbove = v->length < v->dp;
    int32_t wideLength = zerosAbove ? int32_t{v->dp} : int32_t{v->length} - v->dp;
    int16_t newLength = 0;
    if (apmFitInt16(wideLength, &newLength) != ApmSuccess) return ApmErrBadParameter;
    int16_t newDp = zerosAbove ? v->dp : int16_t{0};
    int16_t storedAt = zerosAbove ? int16_t{0} : static_cast<int16_t>(-v->dp);

    code = apmReserveScratch(&apmScratchDigits, newLength);
    if (code != ApmSuccess) return code;
    apmZeroDigits(apmScratchDigits.data, newLength);
    apmMoveDigits(apmScratchDigits.data + storedAt, v->digits, v->length);

    code = apmReserveDigits(v, newLength);
    if (code != ApmSuccess) return code;
    apmMoveDigits(v->digits, apmScratchDigits.data, newLength);
    v->length = newLength;
    v->dp = newDp;
    return ApmSuccess;
}

}  // namespace

int16_t apmPadDigits(APM v) {
    // Nearly every value is padded already: the trims and the normal form
    // pass through here several times per operation.
    if (isValidValue(v) && isPadded(v)) return apmClearError();
    return padThroughScratch(v);
}

int16_t apmTrimHighZeros(APM v) {
    apmClearError();
    if (v == nullptr) return apmSetError(ApmErrNullValue);
    if (v->digits == nullptr) {
        v->length = 0;
        return ApmSuccess;
    }
    int16_t code = apmPadDigits(v);
    if (code != ApmSuccess) return code;
    v->length = apmSignificantLength(v);
    return ApmSuccess;
}

int16_t apmTrimLowZeros(APM v) {
    apmClearError();
    if (v == nullptr) return apmSetError(ApmErrNullValue);
    if (v->digits == nullptr) {
        v->length = 0;
        v->dp = 0;
        return ApmSuccess;
    }
    int16_t code = apmPadDigits(v);
    if (code != ApmSuccess) return code;
    int16_t zeros = 0;
    while (zeros < v->dp && v->digits[zeros] == 0) ++zeros;
    if (zeros > 0) {
        v->length = static_cast<int16_t>(v->length - zeros);
        v->dp = static_cast<int16_t>(v->dp - zeros);
        apmMoveDigits(v->digits, v->digits + zeros, v->length);
        apmZeroDigits(v->digits + v->length, zeros);
    }
    return ApmSuccess;
}

int16_t apmBringToNormalForm(APM v, int16_t trimHigh, int16_t trimLow) {
    apmClearError();
    if (v == nullptr) return apmSetError(ApmErrNullValue);
    int16_t code = ApmSuccess;
    if (trimHigh != 0) code = apmTrimHighZeros(v);
    if (code >= 0 && trimLow != 0) code = apmTrimLowZeros(v);
    if (code >= 0) code = apmPadDigits(v);  // last, so a zero integer part leaves length == dp
    assert(code < 0 || (v->dp >= 0 && v->length >= v->dp));
    assert(code < 0 || trimHigh == 0 || trimLow == 0 || apmIsNormal(v));
    return apmSetError(code);
}

void apmTrimPaddedValue(APM v) {
    assert(isValidValue(v) && isPadded(v) && (v->length == 0 || v->digits != nullptr));
    int16_t length = v->length;
    while (length > v->dp && v->digits[length - 1] == 0) --length;
    int16_t zeros = 0;
    while (zeros < v->dp && v->digits[zeros] == 0) ++zeros;
    if (zeros > 0) {
        length = static_cast<int16_t>(length - zeros);
        apmMoveDigits(v->digits, v->digits + zeros, length);
        apmZeroDigits(v->digits + length, zeros);
        v->dp = static_cast<int16_t>(v->dp - zeros);
    }
    v->length = length;
    assert(apmIsNormal(v));
}

namespace {

// The checks of apmAssign on the way that reports failures; 0 when the copy
// may go ahead.
int16_t checkAssignment(APM dst, APM src) {
    apmClearError();
    int16_t code = apmCheckValue(src);
    if (code < 0) return apmReportError(code);
    if (dst == src) return ApmSuccess;
    // A destination is about to be overwritten: only its record must be alive.
    code = apmCheckMagic(dst);
    if (code == ApmSuccess) code = apmReserveDigits(dst, src->length);
    if (code != ApmSuccess) return apmReportError(code);
    return ApmSuccess;
}

}  // namespace

int16_t apmAssign(APM dst, APM src) {
    // The usual copy, between valid values into an array that is big enough,
    // needs none of the calls of the checks.
    const bool plainCopy = isValidValue(src) && dst != src && isLiveRecord(dst) &&
                           src->length >= 0 && hasRoomFor(dst, src->length);
    if (plainCopy) {
        apmClearError();
    } else {
        const int16_t code = checkAssignment(dst, src);
        if (code != ApmSuccess || dst == src) return code;
    }

    apmMoveDigits(dst->digits, src->digits, src->length);
    dst->sign = apmSignOf(src);
    dst->base = src->base;
    dst->length = src->length;
    dst->dp = src->dp;
    assert(dst->length <= dst->allocated);
    return ApmSuccess;
}

int16_t apmMoveBytes(void* dst, const void* src, int16_t n) {
    if (dst == nullptr || src == nullptr || n <= 0) return 0;
    std::memmove(dst, src, static_cast<size_t>(n));  // overlap-safe in both directions
    return n;
}

int16_t apmZeroBytes(void* p, int16_t n) {
    if (p == nullptr || n <= 0) return 0;
    std::memset(p, 0, static_cast<size_t>(n));
    return n;
}

// The digit forms count bytes in size_t: 32767 digits are 65534 bytes, beyond
// the 16-bit counts of the byte forms.
int16_t apmMoveDigits(int16_t* dst, const int16_t* src, int16_t count) {
    if (dst == nullptr || src == nullptr || count <= 0) return 0;
    std::memmove(dst, src, static_cast<size_t>(count) * sizeof(int16_t));
    return count;
}

int16_t apmZeroDigits(int16_t* p, int16_t count) {
    if (p == nullptr || count <= 0) return 0;
    std::memset(p, 0, static_cast<size_t>(count) * sizeof(int16_t));
    return count;
}

const char* apmFindChar(const char* text, char ch) {
    if (text == nullptr || ch == '\0') return nullptr;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == ch) return p;
    }
    return nullptr;
}
