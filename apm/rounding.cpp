// Rounding to a number of places: add half a unit of the last kept place to
// the magnitude, then cut. Base-10000 values are rounded in decimal places
// through base 10.
#include <cassert>

#include "apm/apm_internal.h"

namespace {

APM halfUnit = nullptr;  // +-floor(b/2) units of the first dropped place
APM work = nullptr;      // a copy of the source, then the cut sum
// The sum of the base-10000 path. With its own value the caller's dst is
// written only by the final copy, so a failure on the way leaves dst (and
// src, when it is the same value) holding its number.
APM sum = nullptr;

int16_t takeScratchValues(bool packed) {
    int16_t code = apmTakeScratchValue(&halfUnit);
    if (code >= 0) code = apmTakeScratchValue(&work);
    if (code >= 0 && packed) code = apmTakeScratchValue(&sum);
    return code;
}

// High zeros trimmed, whole fraction stored, trailing fraction zeros kept.
[[maybe_unused]] bool hasWholeFraction(APM v) {
    if (v->dp < 0 || v->length < v->dp) return false;
    return v->length == v->dp || v->digits[v->length - 1] != 0;
}

int16_t halfUnitFor(APM src, int16_t places, int16_t base) {
    const int32_t magnitude = base / 2;
    const int32_t x = src->sign < 0 ? -magnitude : magnitude;
    return apmAssignScaledInteger(halfUnit, static_cast<int16_t>(-int32_t{places} - 1), x, base);
}

// Decimal rounding of a base-10000 source, finished in `work`.
int16_t roundPackedIntoWork(APM src, int16_t places) {
    int16_t code = halfUnitFor(src, places, 10);
    if (code >= 0) code = apmAssign(work, src);
    if (code >= 0) code = apmRegroupTo10(work);
    if (code >= 0) code = apmAdd(sum, work, halfUnit);
    if (code >= 0) code = apmCopyToPlaces(work, sum, places);
    if (code >= 0) code = apmRegroupTo10000(work);
    return code;
}

int16_t roundPacked(APM dst, APM src, int16_t places) {
    int16_t code = roundPackedIntoWork(src, places);
    if (code >= 0) code = apmAssign(dst, work);
    return code;
}

int16_t roundInBase(APM dst, APM src, int16_t places) {
    int16_t code = halfUnitFor(src, places, src->base);
    if (code >= 0) code = apmAdd(work, src, halfUnit);
    if (code >= 0) code = apmCopyToPlaces(dst, work, places);
    return code;
}

}  // namespace

int16_t apmRoundToPlaces(APM dst, APM src, int16_t places) {
    apmClearError();
    if (places < 0) return apmSetError(ApmErrBadParameter);
    int16_t code = apmCheckMagic(dst);
    if (code >= 0) code = apmCheckMagic(src);
    if (code >= 0) code = apmCheckBase(src->base);
    if (code >= 0) code = apmNormalizeValue(src, 1, 0);
    if (code < 0) return apmReportError(code);

    // Places the source holds; a base-10000 position holds four.
    const bool packed = src->base == 10000;
    const int32_t held = packed ? 4 * int32_t{src->dp} : int32_t{src->dp};
    if (places >= held) return apmAssign(dst, src);

    code = takeScratchValues(packed);
    if (code >= 0) code = packed ? roundPacked(dst, src, places) : roundInBase(dst, src, places);
    if (code < 0) return apmReportError(code);

    code = apmSetError(apmNormalizeValue(dst, 1, 0));
    assert(code < 0 || hasWholeFraction(dst));
    return code;
}
