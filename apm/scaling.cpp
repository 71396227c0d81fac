// Scaling by a power of the base (of ten in base 10000): a copy of the value
// whose radix point is moved.
#include <cassert>

#include "apm/apm_internal.h"

namespace {

// The shifted value must keep its dp and its stored length (zeros implied by
// the point included) within the 16-bit counts; checked before the result is
// written, so a refusal changes nothing.
int16_t checkShiftFits(APM value, int16_t scale) {
    // Split as the shift itself splits it: a rest multiplied in (base 10000)
    // costs one more position.
    const ApmShiftSplit split = apmSplitShift(scale, value->base);
    const int32_t length = int32_t{apmSignificantLength(value)} + (split.rest > 0 ? 1 : 0);
    const int32_t dp = int32_t{value->dp} - split.groups;
    const int32_t stored = dp < 0 ? length - dp : (dp > length ? dp : length);
    int16_t narrow = 0;
    if (apmFitInt16(dp, &narrow) < 0 || apmFitInt16(stored, &narrow) < 0) {
        return ApmErrBadParameter;
    }
    return ApmSuccess;
}

// A value whose fields may be read: the operand test without its report.
bool isUsableValue(APM value) {
    return apmCheckMagic(value) >= 0 && apmCheckBase(value->base) >= 0;
}

}  // namespace

int16_t apmScale(APM result, APM value, int16_t scale) {
    apmClearError();
    int16_t code = apmCheckMagic(result);
    if (code < 0) return apmReportError(code);
    // An invalid value is left to the copy, which reports it from its operand
    // test and again as its own result, and this operation reports it once
    // more. The quiet test only keeps the range check from reading it.
    if (!isUsableValue(value)) return apmReportError(apmAssign(result, value));

    // Zero stays zero, however far the point moves.
    if (scale != 0 && apmSignificantLength(value) == 0) {
        code = apmAssign(result, value);
        if (code >= 0) code = apmNormalizeValue(result, 1, 1);
        return apmReportError(code);
    }
    code = checkShiftFits(value, scale);
    if (code >= 0) code = apmAssign(result, value);
    if (code >= 0) code = apmShiftPlaces(result, scale);
    assert(code < 0 || scale == 0 || apmIsNormal(result));
    return apmReportError(code);
}
