// Values made from machine integers, and moving the radix point.
#include <cassert>
#include <cstdint>

#include "apm/apm.h"
#include "apm/apm_internal.h"

namespace {

constexpr int16_t PackedBase = 10000;

APM scaledIntegerScratch = nullptr;

int16_t baseOrPacked(int16_t base) { return base == 0 ? PackedBase : base; }

// Largest of the lengths that a shift passes through: the stored digits, the
// carry slot of a base-10000 multiplication, and the pad to the new dp.
int32_t shiftedLength(int16_t length, int32_t newDp, bool multiplies) {
    int32_t stored = int32_t{length} + (multiplies ? 1 : 0);
    if (newDp < 0) return stored - newDp;
    return stored > newDp ? stored : newDp;
}

// dst = src * factor with the carry given back. The factor is at most the
// base, so t = src[i] * factor + carry fits 32 bits and the carry stays below
// the factor.
template <typename Base>
int16_t multiplyDigitsIn(int16_t* dst, const int16_t* src, int16_t count, int32_t factor,
                         Base base) {
    int32_t carry = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t t = int32_t{src[i]} * factor + carry;
        dst[i] = static_cast<int16_t>(t % base.value);
        carry = t / base.value;
    }
    return static_cast<int16_t>(carry);
}

}  // namespace

int16_t apmMultiplyDigits(int16_t* dst, const int16_t* src, int16_t count, int16_t factor,
                          int16_t base) {
    if (count <= 0 || base < 2) return 0;  // below base 2 there is nothing to divide by
    assert(factor >= 0 && factor <= base && apmDigitsBelow(src, count, base));
    return apmWithBase(base, [&](auto b) { return multiplyDigitsIn(dst, src, count, factor, b); });
}

int16_t apmLoadInteger(APM v, int16_t base, int32_t integer) {
    apmClearError();
    if (v == nullptr) return apmSetError(ApmErrNullValue);
    base = baseOrPacked(base);
    int16_t code = apmCheckBase(base);
    if (code != ApmSuccess) return code;

    // Unsigned, so that -2^31 has its magnitude.
    uint32_t magnitude =
        integer < 0 ? 0u - static_cast<uint32_t>(integer) : static_cast<uint32_t>(integer);
    uint32_t unsignedBase = static_cast<uint32_t>(base);
    int16_t count = 0;
    for (uint32_t rest = magnitude; rest != 0; rest /= unsignedBase) ++count;
    if (count > 0) {
        code = apmReserveDigits(v, count);
        if (code != ApmSuccess) return code;
    }

    v->sign = integer < 0 ? int16_t{-1} : int16_t{1};
    v->base = base;
    v->dp = 0;
    v->length = count;
    for (int16_t i = 0; i < count; ++i) {
        v->digits[i] = static_cast<int16_t>(magnitude % unsignedBase);
        magnitude /= unsignedBase;
    }
    assert(apmIsNormal(v));
    return ApmSuccess;
}

int16_t apmShiftPlaces(APM v, int16_t n) {
    apmClearError();
    if (n == 0) return ApmSuccess;
    int16_t code = apmCheckMagic(v);
    if (code == ApmSuccess) code = apmCheckBase(v->base);
    if (code != ApmSuccess) return code;

    const auto [groups, rest] = apmSplitShift(n, v->base);
    int16_t newDp = 0;
    if (apmFitInt16(int32_t{v->dp} - groups, &newDp) != ApmSuccess) return ApmErrBadParameter;
    int16_t stored = apmSignificantLength(v);
    if (stored == 0) {
        v->length = 0;  // zero stays zero wherever the point goes
        v->dp = 0;
        return apmNormalizeValue(v, 1, 1);
    }
    int16_t slots = 0;
    if (apmFitInt16(shiftedLength(stored, newDp, rest > 0), &slots) != ApmSuccess) {
        return ApmErrBadParameter;
    }

    // Every allocation happens before the digits change: the slots are taken
    // up front and the pad comes before the multiplication. With no zero on
    // top, the normalisation at the end then has nothing to allocate.
    code = apmReserveDigits(v, slots);
    if (code != ApmSuccess) return code;
    int16_t oldLength = v->length;
    int16_t oldDp = v->dp;
    v->length = stored;
    v->dp = newDp;
    code = apmPadDigits(v);
    if (code != ApmSuccess) {
        v->length = oldLength;
        v->dp = oldDp;
        return code;
    }
    if (rest > 0) {
        static constexpr int16_t powersOfTen[] = {1, 10, 100, 1000, 10000};
        int16_t carry =
            apmMultiplyDigits(v->digits, v->digits, v->length, powersOfTen[rest], v->base);
        if (carry != 0) {
            assert(v->length < v->allocated);
            v->digits[v->length] = carry;
            ++v->length;
        }
    }
    code = apmNormalizeValue(v, 1, 1);
    assert(code == ApmSuccess && apmIsNormal(v));
    return code;
}

APM apmNew(int32_t integer, int16_t scale, int16_t base) {
    apmClearError();
    APM v = apmTakeFromPool();
    if (v == nullptr) {
        apmReportError(ApmErrNoMemory);
        return nullptr;
    }
    int16_t code = apmLoadInteger(v, base, integer);
    if (code >= 0) code = apmShiftPlaces(v, scale);
    if (code < 0) {
        // Give the value back so that a failed construction leaks nothing;
        // the caller still sees the failure's code.
        apmDispose(v);
        apmSetError(code);
        return nullptr;
    }
    assert(apmIsNormal(v));
    return v;
}

int16_t apmAssignScaledInteger(APM dst, int16_t scale, int32_t integer, int16_t base) {
    apmClearError();
    if (apmTakeScratchValue(&scaledIntegerScratch) < 0) return apmReportError(ApmErrNoMemory);

    int16_t code = apmLoadInteger(scaledIntegerScratch, base, integer);
    if (code >= 0) code = apmShiftPlaces(scaledIntegerScratch, scale);
    if (code >= 0) code = apmAssign(dst, scaledIntegerScratch);
    assert(code != ApmSuccess || apmIsNormal(dst));
    return apmReportError(code);
}
