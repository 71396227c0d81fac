// Exact products. Nothing is cut, so the product has the places of both
// factors together.
//
// The digits are those of the schoolbook product, formed column by column:
// column k is the sum of every a[i] * b[j] with i + j = k, taken exactly in a
// 64-bit accumulator; the carry is added and the base divided out once per
// column instead of once per digit step. Above a threshold the long factors
// are split Karatsuba's way, down to that column loop.
#include <cassert>
#include <cstdint>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "apm/apm_internal.h"

namespace {

// Sum of x[t] * y[t] for t < n, exact. A digit is below 10000, so a product
// is at most 99980001 and 16 of them stay below 2^31; the 32-bit partial sums
// are widened to 64 bits before they could overflow.
uint64_t columnSum(const int16_t* x, const int16_t* y, int32_t n) {
    assert(n >= 0);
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
// Zero slots after both digit arrays let every column run in whole steps of
// eight: the extra pairs meet a zero on one side or the other.
constexpr int32_t ColumnPad = 8;

// With `padded`, a and the reversed b have ColumnPad zero slots after their
// ends.
template <bool padded, typename Base>
void multiplyColumns(int16_t* out, const int16_t* a, int32_t la, const int16_t* reversed,
                     int32_t lb, Base base) {
    const uint64_t b = static_cast<uint64_t>(base.value);
    uint64_t carry = 0;
    const int32_t columns = la + lb - 1;
    for (int32_t k = 0; k < columns; ++k) {
        const int32_t jLow = k - la + 1 > 0 ? k - la + 1 : 0;
        const int32_t jHigh = k < lb - 1 ? k : lb - 1;
        const int32_t n = jHigh - jLow + 1;
        const int32_t steps = padded ? (n + ColumnPad - 1) / ColumnPad * ColumnPad : n;
        const uint64_t t = carry + columnSum(a + (k - jHigh), reversed + (lb - 1 - jHigh), steps);
        out[k] = static_cast<int16_t>(t % b);
        carry = t / b;
    }
    out[columns] = static_cast<int16_t>(carry);
}

template <bool padded>
void multiplyInBase(int16_t* out, const int16_t* a, int32_t la, const int16_t* reversed, int32_t lb,
                    int16_t base) {
    // Spelled out rather than through apmWithBase: the lambda's extra frame
    // cost the long products about 5% in the benchmarks.
    if (base == 10000) {
        multiplyColumns<padded>(out, a, la, reversed, lb, ApmFixedBase<10000>{});
    } else if (base == 10) {
        multiplyColumns<padded>(out, a, la, reversed, lb, ApmFixedBase<10>{});
    } else {
        multiplyColumns<padded>(out, a, la, reversed, lb, ApmRuntimeBase{base});
    }
}

// ---- Karatsuba above the threshold ----
//
// Below KaratsubaThreshold digits of the shorter factor the column loop is
// faster (measured in base 10000: anything from 128 to 256 is within noise,
// 40 is twice as slow at 8000 x 8000 digits); above it the factors are split
//   a = a1 B^m + a0,  b = b1 B^m + b0
//   a b = z2 B^2m + (z1 - z2 - z0) B^m + z0,  z1 = (a0 + a1)(b0 + b1)
// takes three half-length products instead of four. A factor at least twice
// as long as the other is cut into pieces of the shorter one's length.
constexpr int32_t KaratsubaThreshold = 160;
constexpr int32_t MaxLevels = 16;
constexpr int32_t PaddedFactorDigits = 4 * KaratsubaThreshold;

// Each level of the recursion keeps its temporary (the middle product or a
// piece's product) in a block of its own: one block for all levels would pass
// the 65535 bytes a block may hold. Grown on demand, never shrunk or freed.
ApmScratchBuffer<int16_t> levelScratch[MaxLevels];

// The slots a call at one level may need, given the longest factor a call of
// that level sees: the middle product of two halves, each one digit longer.
int32_t middleProductSlots(int32_t longer) { return 2 * ((longer + 1) / 2 + 1); }

// Every level the product of la x lb digits (la >= lb >= KaratsubaThreshold)
// will reach, reserved before any digit is written.
int16_t reserveLevels(int32_t la, int32_t lb) {
    int32_t longest = la < 2 * lb ? la : 2 * lb;  // longer factors are cut into pieces
    for (int32_t level = 0; longest >= KaratsubaThreshold; ++level) {
        assert(level < MaxLevels && middleProductSlots(longest) <= ApmMaxCount);
        const int16_t code = apmReserveScratch(&levelScratch[level], middleProductSlots(longest));
        if (code < 0) return code;
        longest = (longest + 1) / 2 + 1;
    }
    return ApmSuccess;
}

// dst[0..count) += src[0..n), n <= count, the carry run on up; the carry out.
int16_t addInto(int16_t* dst, int32_t count, const int16_t* src, int32_t n, int16_t base) {
    const int16_t carry = apmAddDigits(dst, src, static_cast<int16_t>(n), base);
    return carry != 0 ? apmRippleCarry(dst + n, count - n, base) : carry;
}

// dst[0..count) -= src[0..n), the borrow run on up; the borrow out. Digits
// of src beyond count must be zeros: a difference that is not negative can
// be shorter than what is taken from it, when the factors' halves have
// zeros on top.
int16_t subtractFrom(int16_t* dst, int32_t count, const int16_t* src, int32_t n, int16_t base) {
    for (; n > count; --n) assert(src[n - 1] == 0);
    const int16_t borrow = apmSubtractDigits(dst, src, static_cast<int16_t>(n), base);
    return borrow != 0 ? apmRippleBorrow(dst + n, count - n, base) : borrow;
}

// dst[0..n+1) = x[0..nx) + y[0..ny), n = max(nx, ny); the length without
// the zeros on top (at least 1).
int32_t addHalves(int16_t* dst, const int16_t* x, int32_t nx, const int16_t* y, int32_t ny,
                  int16_t base) {
    if (nx < ny) {
        std::swap(x, y);
        std::swap(nx, ny);
    }
    apmMoveDigits(dst, x, static_cast<int16_t>(nx));
    dst[nx] = addInto(dst, nx, y, ny, base);
    int32_t n = nx + 1;
    while (n > 1 && dst[n - 1] == 0) --n;
    return n;
}

void multiplyDigits(int16_t* out, const int16_t* a, int32_t la, const int16_t* b, int32_t lb,
                    int16_t base, int32_t level);

void reverseDigits(int16_t* dst, const int16_t* src, int16_t count) {
    for (int16_t i = 0; i < count; ++i) dst[i] = src[count - 1 - i];
}

// Schoolbook: out[0..la+lb) = a * b with lb below the threshold.
// The short factors of the recursion are copied with their padding on the
// stack; a longer first factor is read in place, with the columns' short ends.
void multiplyShort(int16_t* out, const int16_t* a, int32_t la, const int16_t* b, int32_t lb,
                   int16_t base) {
    // Digits below the base, and so below 10000, keep 16 products of a lane below 2^31.
    assert(lb >= 1 && lb < KaratsubaThreshold && la >= lb);
    assert(apmDigitsBelow(a, la, base) && apmDigitsBelow(b, lb, base));
    int16_t reversed[KaratsubaThreshold + ColumnPad] = {};
    reverseDigits(reversed, b, static_cast<int16_t>(lb));
    if (la > PaddedFactorDigits) {
        multiplyInBase<false>(out, a, la, reversed, lb, base);
        return;
    }
    int16_t padded[PaddedFactorDigits + ColumnPad];
    apmMoveDigits(padded, a, static_cast<int16_t>(la));
    apmZeroDigits(padded + la, ColumnPad);
    multiplyInBase<true>(out, padded, la, reversed, lb, base);
}

// la >= 2 lb: a in pieces of lb digits, each product added in at its place.
void multiplyInPieces(int16_t* out, const int16_t* a, int32_t la, const int16_t* b, int32_t lb,
                      int16_t base, int32_t level) {
    int16_t* piece = levelScratch[level].data;
    assert(2 * lb <= levelScratch[level].size);
    multiplyDigits(out, a, lb, b, lb, base, level + 1);
    for (int32_t start = lb; start < la; start += lb) {
        const int32_t n = la - start < lb ? la - start : lb;
        multiplyDigits(piece, a + start, n, b, lb, base, level + 1);
        // out[start .. start+lb) holds the top of what came before; above it
        // nothing has been written yet.
        apmMoveDigits(out + start + lb, piece + lb, static_cast<int16_t>(n));
        const int16_t carry = addInto(out + start, lb + n, piece, lb, base);
        assert(carry == 0);
        (void)carry;
    }
}

// lb <= la < 2 lb: one Karatsuba step, split at m = la / 2 (so b1 is not empty).
void multiplyByHalves(int16_t* out, const int16_t* a, int32_t la, const int16_t* b, int32_t lb,
                      int16_t base, int32_t level) {
    const int32_t m = la / 2;
    const int32_t total = la + lb;
    int16_t* middle = levelScratch[level].data;
    assert(middleProductSlots(la) <= levelScratch[level].size);

    // The sums of the halves, parked in out until z0 and z2 are formed there.
    int16_t* sumA = out;
    int16_t* sumB = out + (la - m + 1);
    const int32_t lsa = addHalves(sumA, a, m, a + m, la - m, base);
    const int32_t lsb = addHalves(sumB, b, m, b + m, lb - m, base);
    const int32_t lmiddle = lsa + lsb;
    multiplyDigits(middle, sumA, lsa, sumB, lsb, base, level + 1);

    multiplyDigits(out, a, m, b, m, base, level + 1);                            // z0
    multiplyDigits(out + 2 * m, a + m, la - m, b + m, lb - m, base, level + 1);  // z2

    // z1 - z0 - z2 is a0 b1 + a1 b0: not negative, and it fits above B^m.
    int16_t borrow = subtractFrom(middle, lmiddle, out, 2 * m, base);
    borrow = static_cast<int16_t>(borrow |
                                  subtractFrom(middle, lmiddle, out + 2 * m, total - 2 * m, base));
    assert(borrow == 0);
    int32_t lcross = lmiddle;
    while (lcross > total - m) {
        assert(middle[lcross - 1] == 0);
        --lcross;
    }
    const int16_t carry = addInto(out + m, total - m, middle, lcross, base);
    assert(carry == 0);
    (void)borrow;
    (void)carry;
}

// out[0..la+lb) = a * b for la, lb >= 1; the levels from `level` on reserved.
void multiplyDigits(int16_t* out, const int16_t* a, int32_t la, const int16_t* b, int32_t lb,
                    int16_t base, int32_t level) {
    if (la < lb) {
        std::swap(a, b);
        std::swap(la, lb);
    }
    assert(lb >= 1);
    if (lb < KaratsubaThreshold) {
        multiplyShort(out, a, la, b, lb, base);
    } else if (la >= 2 * lb) {
        multiplyInPieces(out, a, la, b, lb, base, level);
    } else {
        multiplyByHalves(out, a, la, b, lb, base, level);
    }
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

// Product digits of the normalised factors; result untouched on failure.
int16_t multiplyMagnitudes(APM result, APM a, APM b) {
    int16_t count = 0;
    int16_t dp = 0;
    if (apmFitInt16(int32_t{a->length} + b->length, &count) < 0) return ApmErrBadParameter;
    if (apmFitInt16(int32_t{a->dp} + b->dp, &dp) < 0) return ApmErrBadParameter;
    APM longer = a->length >= b->length ? a : b;
    APM shorter = longer == a ? b : a;
    if (shorter->length >= KaratsubaThreshold) {
        const int16_t code = reserveLevels(longer->length, shorter->length);
        if (code < 0) return code;
    }
    const int16_t code = apmReserveDigits(result, count);
    if (code < 0) return code;

    if (shorter->length == 0) {
        apmZeroDigits(result->digits, count);  // a zero factor: no column to form
    } else {
        multiplyDigits(result->digits, longer->digits, longer->length, shorter->digits,
                       shorter->length, a->base, 0);
    }
    result->length = count;
    result->dp = dp;
    result->base = a->base;
    return ApmSuccess;
}

}  // namespace

int16_t apmMultiplyValues(APM result, APM a, APM b) {
    assert(apmIsNormal(a) && apmIsNormal(b) && a->base == b->base && result != a && result != b);
    // A zero product keeps the factors' sign: -3 x 0 is a zero with sign -1.
    const int16_t sign = static_cast<int16_t>(apmSignOf(a) * apmSignOf(b));
    int16_t code = multiplyMagnitudes(result, a, b);
    if (code < 0) return apmSetError(code);
    result->sign = sign;
    code = apmNormalizeValue(result, 1, 1);
    assert(code < 0 || apmIsNormal(result));
    return code;
}

int16_t apmMultiply(APM result, APM a, APM b) {
    apmClearError();
    int16_t code = checkFactors(result, a, b);
    if (code < 0) return apmReportError(code);

    code = apmNormalizeValue(a, 1, 1);
    if (code >= 0 && b != a) code = apmNormalizeValue(b, 1, 1);
    if (code >= 0) code = apmMultiplyValues(result, a, b);
    return apmReportError(code);
}
