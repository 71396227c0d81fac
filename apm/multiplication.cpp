// Exact products. Nothing is cut, so the product has the places of both
// factors together.
//
// The digits are those of the schoolbook product, formed column by column:
// column k is the sum of every a[i] * b[j] with i + j = k, taken exactly in a
// 64-bit accumulator; the carry is added and the base divided out once per
// column instead of once per digit step. The power operator multiplies
// repeatedly, so this is the hottest loop of the calculator.
#include <cassert>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "apm/apm_internal.h"

namespace {

constexpr int16_t ApmMinSlots = 8;
// A factor up to this many digits is reversed on the stack, so that short
// products (every line of a tape) never touch the heap.
constexpr int16_t StackReversalDigits = 256;

// Reversed copy of a long factor: grown to the longest one met, never shrunk
// or freed.
int16_t* reversalBuffer = nullptr;
int16_t reversalBufferSize = 0;

int16_t signOf(APM v) { return v->sign < 0 ? int16_t{-1} : int16_t{1}; }

// The base of a column loop: a constant for 10 and 10000, so that the
// division by it is a multiplication, or a value read at run time.
template <uint64_t B>
struct FixedBase {
    static constexpr uint64_t value = B;
};
struct RuntimeBase {
    uint64_t value;
};

// Sum of x[t] * y[t] for t < n, exact. A digit is below 10000, so a product
// is at most 99980001 and 16 of them stay below 2^31; the 32-bit partial sums
// are widened to 64 bits before they could overflow.
uint64_t columnSum(const int16_t* x, const int16_t* y, int32_t n) {
    int32_t t = 0;
    uint64_t total = 0;
#if defined(__SSE2__)
    // Eight digit pairs per step; each 32-bit lane takes two products per
    // step, for at most eight steps before it is widened.
    constexpr int32_t StepsPerWidening = 8;
    const __m128i zero = _mm_setzero_si128();
    __m128i wide = zero;
    while (t + 8 <= n) {
        __m128i narrow = zero;
        for (int32_t step = 0; step < StepsPerWidening && t + 8 <= n; ++step, t += 8) {
            const __m128i vx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + t));
            const __m128i vy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + t));
            narrow = _mm_add_epi32(narrow, _mm_madd_epi16(vx, vy));
        }
        wide = _mm_add_epi64(wide, _mm_unpacklo_epi32(narrow, zero));
        wide = _mm_add_epi64(wide, _mm_unpackhi_epi32(narrow, zero));
    }
    uint64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), wide);
    total = lanes[0] + lanes[1];
#endif
    for (; t < n; ++t) total += static_cast<uint32_t>(int32_t{x[t]} * y[t]);
    return total;
}

// out[0 .. la+lb-1] = a * b, with `reversed` holding b's lb digits highest
// first and 1 <= lb. Column k pairs a[k - j] with b[j]; walking j downwards
// walks both a and the reversed b upwards, so each column is one contiguous
// sum. The top position takes the last carry, which is below the base.
template <typename Base>
void multiplyColumns(int16_t* out, const int16_t* a, int32_t la, const int16_t* reversed,
                     int32_t lb, Base base) {
    uint64_t carry = 0;
    const int32_t columns = la + lb - 1;
    for (int32_t k = 0; k < columns; ++k) {
        const int32_t jLow = k - la + 1 > 0 ? k - la + 1 : 0;
        const int32_t jHigh = k < lb - 1 ? k : lb - 1;
        const uint64_t t =
            carry + columnSum(a + (k - jHigh), reversed + (lb - 1 - jHigh), jHigh - jLow + 1);
        out[k] = static_cast<int16_t>(t % base.value);
        carry = t / base.value;
    }
    out[columns] = static_cast<int16_t>(carry);
}

void multiplyInBase(int16_t* out, const int16_t* a, int32_t la, const int16_t* reversed, int32_t lb,
                    int16_t base) {
    if (base == 10000) {
        multiplyColumns(out, a, la, reversed, lb, FixedBase<10000>{});
    } else if (base == 10) {
        multiplyColumns(out, a, la, reversed, lb, FixedBase<10>{});
    } else {
        multiplyColumns(out, a, la, reversed, lb, RuntimeBase{static_cast<uint64_t>(base)});
    }
}

// Room for the reversed copy of a factor of `count` digits: the stack for a
// short one, the process-wide buffer for a long one.
int16_t* reversalSpace(int16_t count, int16_t* onStack) {
    if (count <= StackReversalDigits) return onStack;
    if (count > reversalBufferSize) {
        const int16_t slots = count > ApmMinSlots ? count : ApmMinSlots;
        void* block =
            apmAllocateBlock(reversalBuffer, static_cast<uint16_t>(slots), sizeof(int16_t));
        if (block == nullptr) return nullptr;
        reversalBuffer = static_cast<int16_t*>(block);
        reversalBufferSize = slots;
    }
    return reversalBuffer;
}

void reverseDigits(int16_t* dst, const int16_t* src, int16_t count) {
    for (int16_t i = 0; i < count; ++i) dst[i] = src[count - 1 - i];
}

int16_t checkFactors(APM result, APM a, APM b) {
    int16_t code = apmCheckMagic(result);
    if (code >= 0) code = apmCheckValue(a);
    if (code >= 0) code = apmCheckValue(b);
    if (code < 0) return code;
    if (a->base != b->base) return ApmErrBadBase;
    if (result == a || result == b) return ApmErrOverlap;
    return ApmSuccess;
}

// A value already in normal form needs no pass over its digits.
int16_t normalizeFactor(APM v) { return apmIsNormal(v) ? ApmSuccess : apmNormalizeValue(v, 1, 1); }

// Product digits of the normalised factors; result untouched on failure.
int16_t multiplyMagnitudes(APM result, APM a, APM b) {
    int16_t count = 0;
    int16_t dp = 0;
    if (apmFitInt16(int32_t{a->length} + b->length, &count) < 0) return ApmErrBadParameter;
    if (apmFitInt16(int32_t{a->dp} + b->dp, &dp) < 0) return ApmErrBadParameter;
    // The shorter factor is the one reversed: less copying, and the columns
    // are as short as they can be.
    APM longer = a->length >= b->length ? a : b;
    APM shorter = longer == a ? b : a;
    int16_t onStack[StackReversalDigits];
    int16_t* reversed = reversalSpace(shorter->length, onStack);
    if (reversed == nullptr) return ApmErrNoMemory;
    const int16_t code = apmReserveDigits(result, count);
    if (code < 0) return code;

    if (shorter->length == 0) {
        apmZeroDigits(result->digits, count);  // a zero factor: no column to form
    } else {
        reverseDigits(reversed, shorter->digits, shorter->length);
        multiplyInBase(result->digits, longer->digits, longer->length, reversed, shorter->length,
                       a->base);
    }
    result->length = count;
    result->dp = dp;
    result->base = a->base;
    return ApmSuccess;
}

}  // namespace

int16_t apmMultiply(APM result, APM a, APM b) {
    apmSetError(ApmSuccess);
    int16_t code = checkFactors(result, a, b);
    if (code < 0) return apmReportError(code);

    // A zero product keeps the factors' sign: -3 x 0 is a zero with sign -1.
    const int16_t sign = static_cast<int16_t>(signOf(a) * signOf(b));
    code = normalizeFactor(a);
    if (code >= 0 && b != a) code = normalizeFactor(b);
    if (code >= 0) code = multiplyMagnitudes(result, a, b);
    if (code < 0) return apmReportError(code);

    result->sign = sign;
    code = apmNormalizeValue(result, 1, 1);
    assert(code < 0 || apmIsNormal(result));
    return apmReportError(code);
}
