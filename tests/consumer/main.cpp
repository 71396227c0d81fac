// Uses the installed library from the outside: a few results of the public
// operations, written as text and compared with the known answers. Exits 0
// only when every one is right.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "apm/apm.h"

namespace {

int failures = 0;

void expectCode(const char* what, int16_t code, int16_t expected) {
    if (code == expected) return;
    std::fprintf(stderr, "FAIL %s: code %d, want %d\n", what, code, expected);
    ++failures;
}

// Every place the value holds, no rounding, left-justified.
void expectText(const char* what, APM value, const char* expected) {
    char text[100];
    int16_t code = apmConvert(text, sizeof text, -1, 0, 1, value);
    if (code == ApmSuccess && std::strcmp(text, expected) == 0) {
        std::printf("ok   %s = %s\n", what, text);
        return;
    }
    std::fprintf(stderr, "FAIL %s: \"%s\" (code %d), want \"%s\"\n", what, text, code, expected);
    ++failures;
}

APM newValue(int32_t integer) {
    APM value = apmNew(integer, 0, 10);
    if (value == nullptr) {
        std::fprintf(stderr, "FAIL apmNew(%ld): no value\n", static_cast<long>(integer));
        ++failures;
    }
    return value;
}

void checkDivision() {
    APM one = newValue(1), two = newValue(2), three = newValue(3), quotient = newValue(0);
    expectCode("apmDivide 1 / 3", apmDivide(quotient, 20, nullptr, one, three), ApmSuccess);
    expectText("1 / 3 to 20 places", quotient, "0.33333333333333333333");
    // The last place is rounded, not cut.
    expectCode("apmDivide 2 / 3", apmDivide(quotient, 20, nullptr, two, three), ApmSuccess);
    expectText("2 / 3 to 20 places", quotient, "0.66666666666666666667");
    APM zero = newValue(0);
    expectCode("apmDivide 1 / 0", apmDivide(quotient, 20, nullptr, one, zero), ApmWarnDivideByZero);
    for (APM value : {one, two, three, quotient, zero}) apmDispose(value);
}

void checkPowerOfTwo() {
    // 2^64 is past every machine integer: square 2^16 twice.
    APM power = newValue(65536), square = newValue(0);
    expectCode("apmMultiply 2^16 * 2^16", apmMultiply(square, power, power), ApmSuccess);
    expectCode("apmMultiply 2^32 * 2^32", apmMultiply(power, square, square), ApmSuccess);
    expectText("2^64", power, "18446744073709551616");
    // The result may not also be a factor.
    expectCode("apmMultiply overlap", apmMultiply(power, power, square), ApmErrOverlap);
    expectText("2^64 after the refused overlap", power, "18446744073709551616");
    apmDispose(power);
    apmDispose(square);
}

void checkTextArithmetic() {
    APM a = newValue(0), b = newValue(0), sum = newValue(0);
    expectCode("apmAssignString -12.5", apmAssignString(a, "-12.5", 10), ApmSuccess);
    expectCode("apmAssignString 0.75", apmAssignString(b, "0.75", 10), ApmSuccess);
    expectCode("apmAdd -12.5 + 0.75", apmAdd(sum, a, b), ApmSuccess);
    expectText("-12.5 + 0.75", sum, "-11.75");
    apmDispose(a);
    apmDispose(b);
    apmDispose(sum);
}

}  // namespace

int main() {
    checkDivision();
    checkPowerOfTwo();
    checkTextArithmetic();
    apmGarbageCollect();
    if (failures != 0) {
        std::fprintf(stderr, "%d check(s) failed\n", failures);
        return 1;
    }
    std::printf("all checks passed\n");
    return 0;
}
