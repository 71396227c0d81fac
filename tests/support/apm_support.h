// Small helpers for tests of the number library. The snapshots of values and
// of the pool live in value_snapshot.h, shared with the fuzz checks.
#ifndef TESTS_SUPPORT_APM_SUPPORT_H
#define TESTS_SUPPORT_APM_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "apm/apm.h"
#include "apm/apm_internal.h"
#include "support/value_snapshot.h"

// A value from the pool with exactly these fields (digits least significant
// first, stored as given: no normal form is applied).
inline APM valueOf(const std::vector<int16_t>& digitsLowFirst, int16_t dp, int16_t sign,
                   int16_t base) {
    APM v = apmNew(0, 0, 10);
    if (v == nullptr) return nullptr;
    if (apmReserveDigits(v, static_cast<int16_t>(digitsLowFirst.size())) != 0) return nullptr;
    for (size_t i = 0; i < digitsLowFirst.size(); ++i) v->digits[i] = digitsLowFirst[i];
    v->length = static_cast<int16_t>(digitsLowFirst.size());
    v->dp = dp;
    v->sign = sign;
    v->base = base;
    return v;
}

// A value in normal form that stores exactly these digits (least significant
// first), point, sign and base.
inline void expectStoredNormal(APM v, const std::vector<int16_t>& digitsLowFirst, int16_t dp,
                               int16_t sign, int16_t base) {
    EXPECT_EQ(digitsOf(v), digitsLowFirst);
    EXPECT_EQ(v->dp, dp);
    EXPECT_EQ(v->sign, sign);
    EXPECT_EQ(v->base, base);
    EXPECT_TRUE(apmIsNormal(v));
}

// While alive, the heap lets `allowFirst` requests through and refuses the
// next `refuseCount`; the seam is cleared when it goes out of scope.
struct HeapRefusal {
    HeapRefusal(int32_t allowFirst, int32_t refuseCount) { apmHeapRefuse(allowFirst, refuseCount); }
    ~HeapRefusal() { apmHeapRefuse(0, 0); }
    HeapRefusal(const HeapRefusal&) = delete;
    HeapRefusal& operator=(const HeapRefusal&) = delete;
};

// A value owned by one test, given back to the pool at the end. The text
// constructors expect the text to read cleanly.
struct Value {
    APM v = apmNew(0, 0, 10);
    Value() = default;
    Value(const char* text, int16_t base = 10) {
        EXPECT_EQ(apmAssignString(v, text, base), 0) << text;
    }
    Value(const std::string& text, int16_t base = 10) : Value(text.c_str(), base) {}
    // Exactly these fields, as valueOf stores them.
    Value(const std::vector<int16_t>& digitsLowFirst, int16_t dp, int16_t sign, int16_t base)
        : v(valueOf(digitsLowFirst, dp, sign, base)) {}
    explicit Value(APM adopted) : v(adopted) {}
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    ~Value() { apmDispose(v); }
};

// Every place the value holds, trailing zeros included; the buffer takes the
// longest text the library writes, so anything but 0 is a failure.
inline std::string textOf(APM v) {
    std::vector<char> buffer(ApmMaxCount);
    EXPECT_EQ(apmConvert(buffer.data(), ApmMaxCount, -1, 0, 1, v), 0);
    return buffer.data();
}

// The error hook's calls since the counter was last reset, and the code of
// the latest one.
inline int hookCalls = 0;
inline int16_t lastHookCode = 0;
inline int16_t countingHook(int16_t code, const char*, const char*, uint16_t, const char*) {
    ++hookCalls;
    lastHookCode = code;
    return code;
}

// Counts the hook's calls while alive, from zero; puts the previous hook back.
struct HookCounter {
    HookCounter() {
        hookCalls = 0;
        lastHookCode = 0;
        previous = apmSetErrorHook(countingHook);
    }
    ~HookCounter() { apmSetErrorHook(previous); }
    HookCounter(const HookCounter&) = delete;
    HookCounter& operator=(const HookCounter&) = delete;
    ApmErrorHook previous = nullptr;
};

// Failure messages name a table row instead of dumping its bytes. Rows live
// in each test file's unnamed namespace, which is this one, so the printer
// finds it by argument-dependent lookup.
namespace {
template <typename Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
}  // namespace

#endif
