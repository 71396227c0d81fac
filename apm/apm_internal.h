// Internal routines of the apm library. Not installed; the public contract is
// apm/apm.h.
//
// Map of the sources, one concern each:
//   apm_internal.h      inline: apmSignOf, apmSignificantLength, apmDigitsBelow,
//                       apmSplitShift, apmIsNormal, apmNormalizeValue,
//                       apmDecimalGroupAt, apmSplitGroup, the base types and
//                       apmWithBase, apmClearError, ApmScratchBuffer, apmReserveScratch
//   errors.cpp          apmLastError, the hook and call-site globals,
//                       apmPassToHook, apmErrorMessage, apmSetErrorHook
//                       (apmSetError and apmReportError inline)
//   heap.cpp            apmAllocateBlock, apmFreeBlock, apmGrowScratch, the test
//                       seam of the heap
//   values.cpp          the checks' failing sides, apmGrowDigits, apmPadDigits, the trims,
//                       apmBringToNormalForm, apmTrimPaddedValue, apmAssign, the
//                       memory routines, apmFitInt16
//   pool.cpp            apmCreateRecord, apmTakeFromPool, apmTakeScratchValue,
//                       apmDestroyValue, apmDispose, apmGarbageCollect
//   integers.cpp        apmNew, apmAssignScaledInteger, apmLoadInteger,
//                       apmShiftPlaces, apmMultiplyDigits
//   reading.cpp         apmAssignString, apmSkipChars, apmTrimBlanks,
//                       apmDigitValue, apmCheckDigitText, apmDigitChars
//   regrouping.cpp      apmRegroupTo10000, apmRegroupTo10, apmDecimalLength,
//                       apmDecimalCounts, apmCopyToPlaces
//   rounding.cpp        apmRoundToPlaces
//   writing.cpp         apmConvert, apmMeasureText, apmWriteDigits
//   comparison.cpp      apmCompare, apmCompareScaledInteger, apmSign,
//                       apmAbsoluteValue, apmFlipSign
//   addition.cpp        apmAdd, apmSubtract, apmAddDigits, apmSubtractDigits,
//                       apmRippleCarry, apmRippleBorrow
//   multiplication.cpp  apmMultiply, apmMultiplyValues
//   power.cpp           apmPower, apmPowerDigitProducts
//   division.cpp        apmDivide, apmInvert, apmDivideDigits, apmLongDivideDigits,
//                       apmDivideCorrections
//   scaling.cpp         apmScale
//
// Recording a code stores it in apmLastError (apmSetError); reporting it also
// calls the error hook (apmReportError). Internal routines record, public
// operations report.
#ifndef APM_APM_INTERNAL_H
#define APM_APM_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "apm.h"

constexpr uint16_t ApmMagic = 0xC0DE;
constexpr uint16_t ApmMagic2 = 0xDEAF;
constexpr int16_t ApmMaxCount = 32767;
// The fewest slots a digit array or a scratch buffer is grown to, so that
// short values do not go back to the heap one digit at a time.
constexpr int16_t ApmMinSlots = 8;

// ---- Small helpers shared by the sources, inline

// +1 or -1: the sign the record stands for, whatever its sign field holds.
inline int16_t apmSignOf(APM v) { return v->sign < 0 ? int16_t{-1} : int16_t{1}; }

// Stored digits up to the highest one that is not 0 (zeros above it carry no
// value, wherever the point is); 0 for a record without an array.
inline int16_t apmSignificantLength(APM v) {
    if (v->digits == nullptr) return 0;
    int16_t n = v->length;
    while (n > 0 && v->digits[n - 1] == 0) --n;
    return n;
}

// True when digits[0 .. count-1] all lie in 0 .. base-1 (always for count
// below 1): the precondition of the digit loops.
inline bool apmDigitsBelow(const int16_t* digits, int32_t count, int32_t base) {
    for (int32_t i = 0; i < count; ++i) {
        if (digits[i] < 0 || digits[i] >= base) return false;
    }
    return true;
}

// A shift by n places as the point moves: in base 10000, `groups` whole
// positions and a factor 10^rest multiplied in, n = 4 groups + rest with
// rest 0..3 for n >= 0 and 1..4 for n < 0; in any other base, n positions.
struct ApmShiftSplit {
    int32_t groups;
    int32_t rest;
};
inline ApmShiftSplit apmSplitShift(int16_t n, int16_t base) {
    if (base != 10000) return ApmShiftSplit{n, 0};
    int32_t groups = n / 4;
    int32_t rest = n - 4 * groups;
    if (n < 0) {
        groups -= 1;
        rest += 4;
    }
    return ApmShiftSplit{groups, rest};
}

// The base-10000 digit of the four decimal digits from index `low` up, each
// taken as 0 outside digits[0 .. count-1]. Only a group at either end reaches
// outside; the others are read without the bounds tests.
inline int32_t apmDecimalGroupAt(const int16_t* digits, int32_t count, int32_t low) {
    if (low >= 0 && low + 3 < count) {
        const int16_t* d = digits + low;
        return d[0] + 10 * d[1] + 100 * d[2] + 1000 * d[3];
    }
    int32_t group = 0;
    for (int32_t i = low + 3; i >= low; --i)
        group = group * 10 + (i >= 0 && i < count ? digits[i] : 0);
    return group;
}

// A base-10000 digit as its four decimal digits, lowest first.
inline void apmSplitGroup(int32_t group, int16_t* decimal) {
    decimal[0] = static_cast<int16_t>(group % 10);
    decimal[1] = static_cast<int16_t>(group / 10 % 10);
    decimal[2] = static_cast<int16_t>(group / 100 % 10);
    decimal[3] = static_cast<int16_t>(group / 1000 % 10);
}

// The base of a digit loop: a constant for 10 and 10000, so that dividing by
// it compiles to a multiplication, or the value read at run time.
template <int32_t B>
struct ApmFixedBase {
    static constexpr int32_t value = B;
};
struct ApmRuntimeBase {
    int32_t value;
};

// What loop(base) returns, with the base passed as ApmFixedBase<10000>,
// ApmFixedBase<10> or ApmRuntimeBase.
template <typename Loop>
auto apmWithBase(int16_t base, Loop&& loop) {
    if (base == 10000) return loop(ApmFixedBase<10000>{});
    if (base == 10) return loop(ApmFixedBase<10>{});
    return loop(ApmRuntimeBase{base});
}

// errors.cpp
// The one way to reset the result code: apmLastError = 0; gives 0. Inline, as
// every operation starts with it and every valid check ends with it.
inline int16_t apmClearError() {
    apmLastError = ApmSuccess;
    return ApmSuccess;
}
// Records the code in apmLastError; gives the code.
inline int16_t apmSetError(int16_t code) {
    apmLastError = code;
    return code;
}
// The hook's part of apmReportError: calls it with the code, its message and
// the call site; gives what it returns.
int16_t apmPassToHook(int16_t code);
// Records the code, then passes any code but 0 to the error hook when one is
// installed; gives what the hook returns, or the code. Inline, as every
// public operation ends with it, nearly always with 0.
inline int16_t apmReportError(int16_t code) {
    apmLastError = code;
    if (code == ApmSuccess || apmErrorHook == nullptr) return code;
    return apmPassToHook(code);
}
// The message of a result code; "" for a code that has none.
const char* apmErrorMessage(int16_t code);

// heap.cpp
// A new block of count * size bytes (old null) or `old` resized to it (count
// and size 0 count as 1); null with -2 recorded past 65535 bytes, or with -1
// recorded when the heap refuses, `old` then left as it was.
void* apmAllocateBlock(void* old, uint16_t count, uint16_t size);
// Gives the block back: 0, or the warning 1 recorded for a null block.
int16_t apmFreeBlock(void* block);
// Test seam: the heap lets `allowFirst` more requests through, then refuses
// the next `refuseCount`. The program never sets it.
void apmHeapRefuse(int32_t allowFirst, int32_t refuseCount);
// Number of requests (new blocks and resizes) that have reached the heap.
int64_t apmHeapRequests();
// Grows *block to max(needed, minimum) slots of slotSize bytes when it holds
// fewer than `needed` (*slots); 0, or -1 recorded with *block and *slots
// untouched when the heap refuses or the block would pass 65535 bytes.
int16_t apmGrowScratch(void** block, int32_t* slots, int32_t needed, int32_t minimum,
                       uint16_t slotSize);

// A process-wide scratch array: grown on demand, never shrunk or freed.
template <typename Slot>
struct ApmScratchBuffer {
    Slot* data = nullptr;
    int32_t size = 0;  // slots `data` holds
};

// Room for `needed` slots in the buffer (at least `minimum` once it grows):
// 0, or -1 recorded with the buffer as it was. Kept inline so that the usual
// case, a buffer large enough already, costs one comparison.
template <typename Slot>
int16_t apmReserveScratch(ApmScratchBuffer<Slot>* buffer, int32_t needed,
                          int32_t minimum = ApmMinSlots) {
    if (needed <= buffer->size) return ApmSuccess;
    void* block = buffer->data;
    const int16_t code =
        apmGrowScratch(&block, &buffer->size, needed, minimum, static_cast<uint16_t>(sizeof(Slot)));
    buffer->data = static_cast<Slot*>(block);
    return code;
}

// values.cpp
// The checks are inline: every operation validates its values on the way
// in, so the common case of a valid value must cost a few comparisons and no
// calls; only a failing check goes out of line.
inline bool apmIsLiveRecord(APM v) {
    return v != nullptr && v->magic == ApmMagic && v->magic2 == ApmMagic2;
}
inline bool apmIsValidBase(int16_t base) { return base == 10000 || (base >= 2 && base <= 36); }
// The failing side of the checks below: the code recorded (reported for
// apmRefuseValue).
int16_t apmRefuseRecord(APM v);
int16_t apmRefuseValue(APM v);
// 0 for a live record; -3 (null) or -4 (dead or foreign) recorded.
inline int16_t apmCheckMagic(APM v) {
    return apmIsLiveRecord(v) ? apmClearError() : apmRefuseRecord(v);
}
// 0 for 2..36 or 10000; -7 recorded otherwise.
inline int16_t apmCheckBase(int16_t base) {
    return apmIsValidBase(base) ? apmClearError() : apmSetError(ApmErrBadBase);
}
// 0 for a live record with a valid base; else the code of the failing check,
// reported.
inline int16_t apmCheckValue(APM v) {
    return apmIsLiveRecord(v) && apmIsValidBase(v->base) ? apmClearError() : apmRefuseValue(v);
}
// apmReserveDigits for an array that must grow, or for arguments it refuses.
int16_t apmGrowDigits(APM v, int16_t n);
// Room for n digits in v's array, its digits kept: 0; -2 for n < 0, -3 for a
// null v, -1 when the array cannot grow (then as it was), each recorded.
inline int16_t apmReserveDigits(APM v, int16_t n) {
    if (v != nullptr && n >= 0 && n <= v->allocated && v->allocated >= 1) return apmClearError();
    return apmGrowDigits(v, n);
}
// Stores the zeros a negative dp or a length below dp imply, so that
// dp >= 0 and length >= dp; the number is unchanged. 0, or the code recorded.
int16_t apmPadDigits(APM v);
// Drops zero digits above the highest one that is not 0, after the pad; 0, or
// the code recorded.
int16_t apmTrimHighZeros(APM v);
// Drops zero digits of the fraction below its lowest one that is not 0, after
// the pad; 0, or the code recorded.
int16_t apmTrimLowZeros(APM v);
// True when v is valid and in full normal form; for asserts and tests, and
// inline, as every operation asks it of each operand.
inline bool apmIsNormal(APM v) {
    if (!apmIsLiveRecord(v) || !apmIsValidBase(v->base)) return false;
    if (v->dp < 0 || v->length < v->dp || v->length > v->allocated) return false;
    if (v->length == 0) return true;  // zero: dp is 0 as well, by the line above
    if (v->digits == nullptr) return false;
    const bool hasIntegerPart = v->length > v->dp;
    if (hasIntegerPart && v->digits[v->length - 1] == 0) return false;
    if (v->dp > 0 && v->digits[0] == 0) return false;
    return true;
}
// apmNormalizeValue for a value that is not in normal form.
int16_t apmBringToNormalForm(APM v, int16_t trimHigh, int16_t trimLow);
// The trims asked for, then the pad: with both, v in normal form. 0, or the
// code recorded. A value in normal form costs one test and no pass over its
// digits, so operations call it on every operand. (A value in normal form
// leaves every step unchanged, whichever flags are set: a trim of high zeros
// may cut a zero-led fraction, but the pad then puts back exactly those zeros.)
inline int16_t apmNormalizeValue(APM v, int16_t trimHigh, int16_t trimLow) {
    if (apmIsNormal(v)) return apmClearError();
    return apmBringToNormalForm(v, trimHigh, trimLow);
}
// v in normal form, for a valid value that is padded (dp >= 0 and length >=
// dp) and whose digits are the operation's own: the trims of
// apmNormalizeValue(v, 1, 1) without the pad's copy, as an operation that
// fills every position it counts leaves nothing else to do.
void apmTrimPaddedValue(APM v);
// The byte and digit forms of memmove and memset: the count handled, 0 for a
// null pointer or a count below 1 (nothing is touched then).
int16_t apmMoveBytes(void* dst, const void* src, int16_t n);
int16_t apmZeroBytes(void* p, int16_t n);
int16_t apmMoveDigits(int16_t* dst, const int16_t* src, int16_t count);
int16_t apmZeroDigits(int16_t* p, int16_t count);
// The first ch in text; null when there is none, or for a null text or NUL.
const char* apmFindChar(const char* text, char ch);
// The one place where a count computed wide is checked against the 16-bit
// range: 0 and *narrow set when it fits, else -2 recorded and *narrow untouched.
int16_t apmFitInt16(int32_t wide, int16_t* narrow);
// The pad's scratch array (visible to tests, which watch it grow).
extern ApmScratchBuffer<int16_t> apmScratchDigits;

// pool.cpp
struct ApmPoolEntry {
    APM value;       // null when the slot is free
    uint16_t flags;  // bit 0: disposed
};
// The pool's table, apmPoolLength entries; it only grows (tests read it).
extern ApmPoolEntry* apmPool;
extern int16_t apmPoolLength;
// A fresh record outside the pool (zero, base 0, no array); null with -1
// recorded.
APM apmCreateRecord();
// A value from the pool, a disposed one recycled as zero with its array, else
// a new record; null when the table or the record cannot be had.
APM apmTakeFromPool();
// A scratch value of an operation: taken from the pool at first use and kept
// in *slot for the life of the process. 0, or -1 recorded when none can be had.
int16_t apmTakeScratchValue(APM* slot);
// Kills the record and gives back its array and the record: 0, or -3
// recorded for null. Leaves the pool's entry to the caller.
int16_t apmDestroyValue(APM v);

// integers.cpp
// dst = integer * base^scale (base 0 = 10000, scale in decimal places there);
// the code reported.
int16_t apmAssignScaledInteger(APM dst, int16_t scale, int32_t integer, int16_t base);
// v = integer in normal form (base 0 = 10000): 0, or the code recorded with v
// as it was.
int16_t apmLoadInteger(APM v, int16_t base, int32_t integer);
// v times base^n (ten^n in base 10000), in normal form: 0, or the code
// recorded; a shift whose counts would pass 32767 (-2) leaves v as it was.
int16_t apmShiftPlaces(APM v, int16_t n);
// dst = src * factor over `count` digits (dst may be src): the carry out of
// the top. Assumes digits below the base and 0 <= factor <= base; gives 0 and
// writes nothing for count <= 0 or a base below 2.
int16_t apmMultiplyDigits(int16_t* dst, const int16_t* src, int16_t count, int16_t factor,
                          int16_t base);

// reading.cpp
extern const char apmDigitChars[];  // "0123456789abcdefghijklmnopqrstuvwxyz"
// The copy of the text being read (visible to tests, which watch it grow).
extern ApmScratchBuffer<char> apmParseBuffer;
// The first character of text that is not in set (text itself for a null
// text or set).
const char* apmSkipChars(const char* text, const char* set);
// text with its trailing blanks and tabs cut off, in place; null for null.
char* apmTrimBlanks(char* text);
// The value of a digit character of the base (base 10000 reads decimal); -7
// recorded for any other character or an invalid base.
int16_t apmDigitValue(char ch, int16_t base);
// For text that is digits of the base with at most one point: 1 + the point's
// index, or 0 without one; -5 for null, -6 for any other text, -7 for a bad
// base, -2 for a text of 32767 characters or more, each recorded.
int16_t apmCheckDigitText(const char* text, int16_t base);

// regrouping.cpp
// The base-10 value regrouped in place into base 10000, its number unchanged:
// 0, or the failing step's code (-3, -6 for another base, -2, -1) with the
// value as it was.
int16_t apmRegroupTo10000(APM value);
// The base-10000 value regrouped in place into base 10, in normal form: 0, or
// the failing step's code (-3, -6 for another base or no normal form, -2, -1).
int16_t apmRegroupTo10(APM value);
// Decimal digits of a base-10000 value in normal form, as its base-10 normal
// form holds them.
int32_t apmDecimalLength(APM packed);
// The digits and places of the base-10 normal form that apmRegroupTo10 gives
// a valid base-10000 value of any layout, read without changing or copying
// it (digits assumed below the base): 0, or the code apmRegroupTo10 fails
// with for it, recorded (-6 when its pad passes the 16-bit counts, -2 when
// the decimal form does); *count and *dp set only on success.
int16_t apmDecimalCounts(APM packed, int16_t* count, int16_t* dp);
// dst = src cut (toward zero) or extended with zeros to `places` places (all
// it holds for places < 0), not normalised; src is padded on the way. 0, or
// the code recorded.
int16_t apmCopyToPlaces(APM dst, APM src, int16_t places);

// rounding.cpp
// dst = src rounded to `places` places (decimal places in base 10000): half
// the base in units of the first dropped place added to the magnitude, then
// cut; high zeros trimmed, the fraction's zeros kept, dst may be src. 0, -2
// recorded for places < 0, or the failing step's code.
int16_t apmRoundToPlaces(APM dst, APM src, int16_t places);

// writing.cpp
// The whole text being written (visible to tests, which watch it grow).
extern ApmScratchBuffer<char> apmConvertBuffer;
// The `count` digits as characters, most significant first, a point before
// the dotPos-th of them when 0 <= dotPos < count; gives the end of what it
// wrote (no NUL). A digit outside 0..35 is written as '?'.
char* apmWriteDigits(char* out, const int16_t* digits, int16_t count, int16_t dotPos);

// addition.cpp
// dst += src over `count` digits: the carry out, 0 or 1. Assumes both arrays'
// digits below the base.
int16_t apmAddDigits(int16_t* dst, const int16_t* src, int16_t count, int16_t base);
// dst -= src over `count` digits: the borrow out, 0 or -1. Assumes both
// arrays' digits below the base.
int16_t apmSubtractDigits(int16_t* dst, const int16_t* src, int16_t count, int16_t base);
// One unit added at digits[0] and carried up through `count` digits: the
// carry out of the top, 0 or 1.
int16_t apmRippleCarry(int16_t* digits, int32_t count, int16_t base);
// One unit taken from digits[0] and borrowed up through `count` digits: the
// borrow out of the top, 0 or -1.
int16_t apmRippleBorrow(int16_t* digits, int32_t count, int16_t base);

// multiplication.cpp
// result = a * b in normal form, for valid factors in normal form in one base
// and a result that is neither of them; the code recorded. On failure the
// result is unchanged, but for a failing normal form of the product.
int16_t apmMultiplyValues(APM result, APM a, APM b);

// power.cpp
// Digit products (the factors' lengths multiplied, in the base the power is
// worked in) of the products apmPower has formed since the process began:
// the measure of its work, for tests.
int64_t apmPowerDigitProducts();

// division.cpp
// result = the value of the digits (count of them, dp places, sign) divided by
// a one-digit divisor (|divisor| below the base), to `count` places: the code
// of apmDivide; -3, -7 or -2 (bad counts or digits) recorded before it runs.
int16_t apmDivideDigits(APM result, const int16_t* digits, int16_t count, int16_t dp, int16_t sign,
                        int16_t base, int16_t divisor);
// The long division of two digit arrays of one base, least significant
// first: quotient[0 .. count + shift - divisorCount] = floor(dividend * base^shift
// / divisor). Assumes count >= 1, shift >= 0, a divisor whose top digit is not
// 0 and count + shift >= divisorCount. 0; -2 recorded when count + shift + 2
// passes 32767; -1 recorded when its scratch buffers cannot grow.
int16_t apmLongDivideDigits(int16_t* quotient, const int16_t* dividend, int16_t count,
                            int16_t shift, const int16_t* divisor, int16_t divisorCount,
                            int16_t base);
// Quotient digits whose estimate the long division has corrected since the
// process began: each add-back, each digit of the base-10000 pass that came
// out below 0 or at the base or above (it corrects the digit before it), and
// each step of settling that pass's last remainder. For tests.
int64_t apmDivideCorrections();

#endif
