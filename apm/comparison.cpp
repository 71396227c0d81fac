// Order and sign. A comparison subtracts and reads the sign of the
// difference, so it shares subtraction's alignment of the radix points and
// its handling of signs; the sign operations copy digits as they stand.
#include <cassert>

#include "apm/apm_internal.h"

namespace {

APM difference = nullptr;      // apmCompare's a - b
APM shiftedInteger = nullptr;  // apmCompareScaledInteger's right-hand side

// Every zero counts as zero, whatever its sign or its stored zero digits.
bool isZeroMagnitude(APM v) {
    for (int16_t i = 0; i < v->length; ++i) {
        if (v->digits[i] != 0) return false;
    }
    return true;
}

}  // namespace

int16_t apmCompare(APM a, APM b) {
    apmSetError(ApmSuccess);
    int16_t code = apmCheckValue(a);
    if (code >= 0) code = apmCheckValue(b);
    if (code < 0) return apmReportError(code);
    if (a == b) return 0;
    if (a->base != b->base) return apmReportError(ApmErrBadBase);

    code = apmTakeScratchValue(&difference);
    if (code >= 0) code = apmSubtract(difference, a, b);
    if (code < 0) return apmReportError(code);

    apmSetError(ApmSuccess);
    if (isZeroMagnitude(difference)) return 0;
    return difference->sign < 0 ? int16_t{-1} : int16_t{1};
}

int16_t apmCompareScaledInteger(APM value, int16_t scale, int32_t integer, int16_t base) {
    apmSetError(ApmSuccess);
    int16_t code = apmTakeScratchValue(&shiftedInteger);
    if (code < 0) return apmReportError(code);
    code = apmCheckValue(value);
    if (code >= 0) code = apmLoadInteger(shiftedInteger, base, integer);
    if (code >= 0) code = apmShiftPlaces(shiftedInteger, scale);
    if (code < 0) return apmReportError(code);

    int16_t order = apmCompare(value, shiftedInteger);
    // A comparison result of -1 and the code -1 look alike: apmLastError tells.
    if (apmLastError >= 0) return order;
    return apmReportError(apmLastError);
}

int16_t apmSign(APM value) {
    apmSetError(ApmSuccess);
    int16_t code = apmCheckValue(value);
    if (code < 0) return apmReportError(code);
    return value->sign < 0 ? int16_t{-1} : int16_t{1};
}

int16_t apmAbsoluteValue(APM result, APM value) {
    apmSetError(ApmSuccess);
    int16_t code = apmCheckMagic(result);
    if (code < 0) return apmReportError(code);
    if (result == value) return apmReportError(ApmErrOverlap);

    int16_t sign = apmSign(value);
    if (apmLastError < 0) return apmReportError(apmLastError);
    code = sign < 0 ? apmFlipSign(result, value) : apmAssign(result, value);
    assert(code < 0 || result->sign > 0);
    return apmReportError(code);
}

int16_t apmFlipSign(APM result, APM value) {
    apmSetError(ApmSuccess);
    int16_t code = apmCheckMagic(result);
    if (code < 0) return apmReportError(code);
    if (result == value) return apmReportError(ApmErrOverlap);

    code = apmAssign(result, value);
    if (code < 0) return apmReportError(code);
    result->sign = result->sign < 0 ? int16_t{1} : int16_t{-1};
    return ApmSuccess;
}
