// Regrouping between base 10 and the packed base 10000, and the cut (or
// zero extension) of a value to a number of places. Internal: codes are
// recorded, never reported, except inside apmAssign's final copy.
#include <algorithm>
#include <cassert>

#include "apm/apm_internal.h"

namespace {

// Each regrouping builds its result here, then copies it back with apmAssign
// so that the caller's value keeps its identity.
APM regroupTo10000Scratch = nullptr;
APM regroupTo10Scratch = nullptr;

// The scratch value with room for `count` digits.
int16_t takeScratchWithRoom(APM* scratch, int16_t count) {
    const int16_t code = apmTakeScratchValue(scratch);
    if (code < 0) return code;
    return apmReserveDigits(*scratch, count);
}

}  // namespace

int16_t apmRegroupTo10000(APM value) {
    apmClearError();
    if (value == nullptr) return apmSetError(ApmErrNullValue);
    if (value->base != 10) return apmSetError(ApmErrBadFormat);

    const int32_t length = value->length;
    const int32_t dp = value->dp;
    // Places rounded up to whole groups (truncating division, as the counts
    // of the value are signed), then digits rounded up to whole groups. Only
    // the counts of positions must fit: 32767 decimal digits pad to 32768,
    // which is still just 8192 positions.
    const int32_t dp4 = ((dp + 3) / 4) * 4;
    const int32_t count4 = ((length + dp4 - dp + 3) / 4) * 4;
    int16_t groups = 0, groupDp = 0;
    if (apmFitInt16(count4 / 4, &groups) < 0 || apmFitInt16(dp4 / 4, &groupDp) < 0)
        return ApmErrBadParameter;

    int16_t code = takeScratchWithRoom(&regroupTo10000Scratch, groups);
    if (code < 0) return code;
    APM scratch = regroupTo10000Scratch;

    for (int32_t g = 0; g < groups; ++g) {
        const int32_t e = dp - dp4 + 4 * g;
        scratch->digits[g] = static_cast<int16_t>(apmDecimalGroupAt(value->digits, length, e));
    }
    scratch->length = groups;
    scratch->dp = groupDp;
    scratch->sign = apmSignOf(value);
    scratch->base = 10000;
    return apmAssign(value, scratch);
}

namespace {

// Decimal digits of a position 1..9999 (0 counts as one digit).
int32_t decimalDigitCount(int16_t position) {
    if (position >= 1000) return 4;
    if (position >= 100) return 3;
    return position >= 10 ? 2 : 1;
}

// Zero decimal digits at the low end of a position 1..9999.
int32_t trailingZeroDigits(int16_t position) {
    int32_t zeros = 0;
    for (int32_t p = position; zeros < 3 && p % 10 == 0; p /= 10) ++zeros;
    return zeros;
}

// Where the decimal digits of a base-10000 value in normal form lie among
// the 4n digits of its positions: the zeros above the top group's leading
// digit (integer part only) and below the lowest fraction digit that is not
// zero fall away in the decimal normal form.
struct DecimalExtent {
    int32_t skippedLow;
    int32_t skippedHigh;
    int32_t count;  // decimal digits kept
    int32_t dp;     // decimal places kept
};

// The extent for `positions` positions in normal form, `groupDp` of them
// places, whose top and lowest positions are given.
DecimalExtent decimalExtentOf(int32_t positions, int32_t groupDp, int16_t top, int16_t low) {
    DecimalExtent extent{0, 0, 0, 0};
    if (positions == 0) return extent;
    if (groupDp > 0) extent.skippedLow = trailingZeroDigits(low);
    if (positions > groupDp) extent.skippedHigh = 4 - decimalDigitCount(top);
    extent.count = 4 * positions - extent.skippedLow - extent.skippedHigh;
    extent.dp = 4 * groupDp - extent.skippedLow;
    return extent;
}

DecimalExtent decimalExtentOf(APM v) {
    if (v->length == 0) return DecimalExtent{0, 0, 0, 0};
    return decimalExtentOf(v->length, v->dp, v->digits[v->length - 1], v->digits[0]);
}

// The decimal digits of the positions, lowest first, without the skipped ones.
void splitPositions(APM v, const DecimalExtent& extent, int16_t* decimal) {
    const int32_t last = v->length - 1;
    for (int32_t i = 0; i <= last; ++i) {
        int16_t four[4];
        apmSplitGroup(v->digits[i], four);
        const int32_t first = i == 0 ? extent.skippedLow : 0;
        const int32_t end = i == last ? 4 - extent.skippedHigh : 4;
        for (int32_t k = first; k < end; ++k) *decimal++ = four[k];
    }
}

}  // namespace

int16_t apmRegroupTo10(APM value) {
    apmClearError();
    if (value == nullptr) return apmSetError(ApmErrNullValue);
    if (value->base != 10000) return apmSetError(ApmErrBadFormat);
    if (apmNormalizeValue(value, 1, 1) < 0) return apmSetError(ApmErrBadFormat);

    // Sized by the digits the decimal normal form keeps, so that every value
    // whose decimal form fits 32767 digits regroups.
    const DecimalExtent extent = decimalExtentOf(value);
    int16_t count = 0, dp = 0;
    if (apmFitInt16(extent.count, &count) < 0 || apmFitInt16(extent.dp, &dp) < 0)
        return ApmErrBadParameter;

    int16_t code = takeScratchWithRoom(&regroupTo10Scratch, count);
    if (code < 0) return code;
    APM scratch = regroupTo10Scratch;

    splitPositions(value, extent, scratch->digits);
    scratch->length = count;
    scratch->dp = dp;
    scratch->sign = apmSignOf(value);
    scratch->base = 10;
    code = apmAssign(value, scratch);
    if (code < 0) return code;
    code = apmNormalizeValue(value, 1, 1);
    assert(code < 0 || apmIsNormal(value));
    return code;
}

int32_t apmDecimalLength(APM packed) { return decimalExtentOf(packed).count; }

int16_t apmDecimalCounts(APM packed, int16_t* count, int16_t* dp) {
    apmClearError();
    // apmRegroupTo10 pads the positions first and fails with -6 where it cannot.
    const int32_t length = packed->length;
    const int32_t groupDp = packed->dp;
    int16_t padded = 0;
    if (groupDp < 0 && apmFitInt16(length - groupDp, &padded) < 0)
        return apmSetError(ApmErrBadFormat);

    DecimalExtent extent{0, 0, 0, 0};
    const int32_t top = int32_t{apmSignificantLength(packed)} - 1;
    if (top >= 0) {
        int32_t low = 0;
        while (packed->digits[low] == 0) ++low;
        // The normal form keeps the integer positions up to the top one and
        // the places down to the lowest that is not 0.
        const int32_t places = std::max(groupDp - low, int32_t{0});
        const int32_t positions = std::max(top - groupDp + 1, int32_t{0}) + places;
        extent = decimalExtentOf(positions, places, packed->digits[top], packed->digits[low]);
    }
    int16_t narrowCount = 0, narrowDp = 0;
    if (apmFitInt16(extent.count, &narrowCount) < 0 || apmFitInt16(extent.dp, &narrowDp) < 0)
        return ApmErrBadParameter;
    *count = narrowCount;
    *dp = narrowDp;
    return ApmSuccess;
}

int16_t apmCopyToPlaces(APM dst, APM src, int16_t places) {
    apmClearError();
    int16_t code = apmCheckMagic(src);
    if (code < 0) return code;
    code = apmCheckBase(src->base);
    if (code < 0) return code;
    if (dst == src) return apmSetError(ApmErrOverlap);
    code = apmPadDigits(src);
    if (code < 0) return code;

    if (places < 0) places = src->dp;
    const int32_t length = src->length;
    const int32_t dp = src->dp;
    // Dropping c digits keeps the length (the top c slots become zero);
    // appending z zeros below grows it by z.
    const int32_t dropped = places <= dp ? dp - places : 0;
    const int32_t appended = places > dp ? places - dp : 0;
    int16_t newLength = 0;
    if (apmFitInt16(length + appended, &newLength) < 0) return ApmErrBadParameter;
    code = apmReserveDigits(dst, newLength);
    if (code < 0) return code;

    // Zeros go only where no source digit lands: the appended places below
    // and the dropped count of slots on top.
    const int32_t kept = length - dropped;
    apmZeroDigits(dst->digits, static_cast<int16_t>(appended));
    apmMoveDigits(dst->digits + appended, src->digits + dropped, static_cast<int16_t>(kept));
    apmZeroDigits(dst->digits + appended + kept, static_cast<int16_t>(dropped));
    dst->length = newLength;
    dst->sign = apmSignOf(src);
    dst->base = src->base;
    dst->dp = places;
    return 0;
}
