// apm: arbitrary-precision decimal numbers.
//
// The whole public contract of the library: the value record, the result
// codes, the process-wide globals and the public operations. Everything else
// is internal (apm/apm_internal.h).
//
// Representation. An APM is a handle to one record. With d[i] the digit in
// slot i (least significant first), B = base, L = length:
//
//     value = sign * (d[0]*B^0 + ... + d[L-1]*B^(L-1)) * B^(-dp)
//
// Bases 2..36 are the bases of text; 10000 is the packed decimal base, where
// each slot holds four decimal digits and dp counts groups of four places.
// Every count is a signed 16-bit number, so a value holds at most 32767 digits.
//
// Normal form (what every arithmetic operation leaves): dp >= 0 and
// length >= dp; no zero digit above the integer part; no trailing zero in the
// fraction; zero is length 0, dp 0 (and may carry sign -1 after a
// subtraction or a product with a negative factor).
//
// Conventions. Every operation returns a signed 16-bit result code and leaves
// it in apmLastError; the destination comes first, then the operands, then
// counts, places and bases. A destination that is also an operand gives
// ApmErrOverlap unless the operation says otherwise. Failures are reported
// through the error hook when one is installed.
#ifndef APM_APM_H
#define APM_APM_H

#include <cstdint>

struct ApmValue {
    uint16_t magic;     // 0xC0DE while alive
    uint16_t magic2;    // 0xDEAF while alive
    int16_t allocated;  // slots of the digit array; 0 without an array
    int16_t length;     // digits in use, from slot 0
    int16_t dp;         // digit positions after the radix point
    int16_t sign;       // +1 or -1
    int16_t base;       // 2..36 or 10000; 0 until a value is given a base
    int16_t* digits;    // least significant first; null while allocated is 0
};
typedef ApmValue* APM;

// Result codes: 0 success, warnings above, errors below.
constexpr int16_t ApmSuccess = 0;
constexpr int16_t ApmWarnNullArgument = 1;
constexpr int16_t ApmWarnDivideByZero = 2;
constexpr int16_t ApmWarnTruncated = 3;
constexpr int16_t ApmWarnNotAllocated = 4;
constexpr int16_t ApmErrNoMemory = -1;
constexpr int16_t ApmErrBadParameter = -2;
constexpr int16_t ApmErrNullValue = -3;
constexpr int16_t ApmErrBadValue = -4;
constexpr int16_t ApmErrNullString = -5;
constexpr int16_t ApmErrBadFormat = -6;
constexpr int16_t ApmErrBadBase = -7;
constexpr int16_t ApmErrTooSmall = -8;
constexpr int16_t ApmErrOverlap = -9;

// The error hook receives the code, its message and the call site that the
// caller stored before the call; it must return a negative result for a
// negative code (returning the code itself is the plain choice).
typedef int16_t (*ApmErrorHook)(int16_t code, const char* message, const char* file, uint16_t line,
                                const char* function);

extern int16_t apmLastError;
extern ApmErrorHook apmErrorHook;
extern const char* apmSiteFile;
extern uint16_t apmSiteLine;
extern const char* apmSiteFunction;

// Errors and reporting.
ApmErrorHook apmSetErrorHook(ApmErrorHook hook);

// Values and their lifetime.
APM apmNew(int32_t integer, int16_t scale, int16_t base);  // base 0 = 10000
int16_t apmDispose(APM value);
int16_t apmGarbageCollect();
int16_t apmAssign(APM dst, APM src);

// Text.
int16_t apmAssignString(APM value, const char* text, int16_t base);  // base 0 = 10000
int16_t apmConvert(char* text, int16_t size, int16_t places, int16_t round, int16_t leftJustify,
                   APM value);
// *length = the characters apmConvert writes for `value` with all its places
// (places -1), without the NUL.
int16_t apmMeasureText(int32_t* length, APM value);

// Arithmetic.
int16_t apmAdd(APM result, APM a, APM b);
int16_t apmSubtract(APM result, APM a, APM b);
int16_t apmMultiply(APM result, APM a, APM b);
// result = base multiplied into a copy of itself factors - 1 times: exactly
// what that many apmMultiply calls give, value and code, including -2 with
// the last product formed when one would pass 32767 digits. factors < 1
// gives -2; a failure for want of memory (-1) leaves result unchanged.
int16_t apmPower(APM result, APM base, int32_t factors);
int16_t apmDivide(APM quotient, int16_t places, APM remainder, APM dividend, APM divisor);
int16_t apmInvert(APM result, int16_t places, APM value);
int16_t apmScale(APM result, APM value, int16_t scale);

// Order and sign.
int16_t apmCompare(APM a, APM b);
int16_t apmCompareScaledInteger(APM value, int16_t scale, int32_t integer, int16_t base);
int16_t apmSign(APM value);
int16_t apmAbsoluteValue(APM result, APM value);
int16_t apmFlipSign(APM result, APM value);

#endif
