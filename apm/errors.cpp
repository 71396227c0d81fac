// Result codes, their messages, and the two ways of passing a code on:
// recording it in apmLastError, or reporting it (recording, then the hook).
#include <cstdint>

#include "apm/apm.h"
#include "apm/apm_internal.h"

int16_t apmLastError = ApmSuccess;
ApmErrorHook apmErrorHook = nullptr;
const char* apmSiteFile = "";
uint16_t apmSiteLine = 0;
const char* apmSiteFunction = "";

namespace {

struct CodeMessage {
    int16_t code;
    const char* message;
};

constexpr CodeMessage messages[] = {
    {ApmWarnNullArgument, "null argument"},
    {ApmWarnDivideByZero, "division by zero"},
    {ApmWarnTruncated, "result truncated"},
    {ApmWarnNotAllocated, "attempt to free unallocated APM value"},
    {ApmErrNoMemory, "memory allocation failed"},
    {ApmErrBadParameter, "invalid function parameter"},
    {ApmErrNullValue, "null APM value"},
    {ApmErrBadValue, "bad APM value"},
    {ApmErrNullString, "null value"},
    {ApmErrBadFormat, "invalid string format"},
    {ApmErrBadBase, "invalid base"},
    {ApmErrTooSmall, "destination size is too small"},
    {ApmErrOverlap, "result overlaps one or more operands"},
};

}  // namespace

int16_t apmPassToHook(int16_t code) {
    // apmLastError keeps the code itself, whatever the hook makes of it.
    return apmErrorHook(code, apmErrorMessage(code), apmSiteFile, apmSiteLine, apmSiteFunction);
}

const char* apmErrorMessage(int16_t code) {
    for (const CodeMessage& entry : messages) {
        if (entry.code == code) return entry.message;
    }
    return "";
}

ApmErrorHook apmSetErrorHook(ApmErrorHook hook) {
    ApmErrorHook previous = apmErrorHook;
    apmErrorHook = hook;
    return previous;
}
