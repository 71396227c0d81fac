// The "^" operator: repeated exact multiplication, a reciprocal for negative
// exponents, and the shortcut for the bases 0, 1 and -1.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "apm/apm.h"
#include "support/apm_support.h"
#include "tape/power.h"

namespace {

APM valueFrom(const char* text) {
    APM v = apmNew(0, 0, 10);
    if (v != nullptr && apmAssignString(v, text, 10) != 0) {
        apmDispose(v);
        return nullptr;
    }
    return v;
}

// How the library itself writes the number of a text.
std::string valueText(const char* text) {
    APM v = valueFrom(text);
    const std::string shown = textOf(v);
    apmDispose(v);
    return shown;
}

// The three values of one call, disposed at the end of the test.
struct PowerCall {
    APM result = apmNew(0, 0, 10);
    APM base;
    APM exponent;
    int16_t code = 0;

    PowerCall(const char* baseText, const char* exponentText)
        : base(valueFrom(baseText)), exponent(valueFrom(exponentText)) {}
    ~PowerCall() {
        apmDispose(result);
        apmDispose(base);
        apmDispose(exponent);
    }
    bool ready() const { return result != nullptr && base != nullptr && exponent != nullptr; }
    void run() { code = computePower(result, base, exponent); }
};

struct PowerCase {
    const char* name;
    const char* base;
    const char* exponent;
    int16_t code;
    const char* result;  // checked when the code is 0
};

class PowerRuleTest : public ::testing::TestWithParam<PowerCase> {};

TEST_P(PowerRuleTest, Result) {
    const PowerCase& c = GetParam();
    PowerCall call(c.base, c.exponent);
    ASSERT_TRUE(call.ready());
    // Whatever the previous operation left in the result plays no part.
    ASSERT_EQ(apmAssignString(call.result, "-12345.678", 10), 0);
    call.run();
    EXPECT_EQ(call.code, c.code);
    if (c.code == 0) {
        EXPECT_EQ(textOf(call.result), c.result);
        EXPECT_TRUE(apmIsNormal(call.result));
    }
    EXPECT_EQ(textOf(call.base), valueText(c.base));
    EXPECT_EQ(textOf(call.exponent), valueText(c.exponent));
}

const PowerCase powerCases[] = {
    {"TwoToEight", "2", "8", 0, "256"},
    {"NegativeBaseOddExponent", "-2", "3", 0, "-8"},
    {"NegativeBaseEvenExponent", "-2", "4", 0, "16"},
    {"ExponentOne", "5", "1", 0, "5"},
    {"ExponentTwo", "7", "2", 0, "49"},
    {"NegativeExponent", "2", "-2", 0, "0.25"},
    {"FractionNeverAddsAFactor", "2", "2.5", 0, "4"},
    {"OneAndAHalfIsOneFactor", "2", "1.5", 0, "2"},
    {"NegativeFractionalExponent", "2", "-2.5", 0, "0.25"},
    {"ExponentBelowOneIsOneFactor", "7", "0.5", 0, "7"},
    {"ZeroToZero", "0", "0", 0, "1"},
    {"AnyBaseToZero", "5", "0", 0, "1"},
    {"NegativeBaseToZero", "-3", "0", 0, "1"},
    {"ZeroExponentWithPlaces", "5", "0.000", 0, "1"},
    {"ReciprocalOfFive", "5", "-1", 0, "0.2"},
    {"ReciprocalToTwentyPlaces", "3", "-1", 0, "0.33333333333333333333"},
    {"DecimalBase", "1.5", "3", 0, "3.375"},
    {"LongProductExact", "9999999999", "6", 0,
     "999999999400000000149999999980000000001499999999940000000001"},
    {"ZeroToNegativeDividesByZero", "0", "-2", ApmWarnDivideByZero, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Examples, PowerRuleTest, ::testing::ValuesIn(powerCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The loop as written, for comparing the shortcut with: n factors, n the
// integer part of |exponent| but at least 1, then the reciprocal when the
// exponent is negative.
int16_t referencePower(APM result, APM base, long factors, bool negative) {
    APM product = apmNew(0, 0, 10);
    APM one = valueFrom("1");
    int16_t code = apmAssign(result, base);
    for (long i = 1; i < factors && code == 0; ++i) {
        code = apmMultiply(product, result, base);
        if (code == 0) apmAssign(result, product);
    }
    if (code == 0 && negative) {
        code = apmDivide(product, 20, nullptr, one, result);
        apmAssign(result, product);
    }
    apmDispose(product);
    apmDispose(one);
    return code;
}

struct Fields {
    int16_t sign;
    int16_t dp;
    std::vector<int16_t> digits;
    bool operator==(const Fields&) const = default;
};

Fields fieldsOf(APM v) { return Fields{v->sign, v->dp, digitsOf(v)}; }

struct ShortcutExponent {
    const char* text;
    long factors;
    bool negative;
};

// 0, 1, -1 and a zero carrying the sign -1, with small exponents of every
// kind: the shortcut must give exactly what the full loop gives.
TEST(PowerShortcut, SameValueAndCodeAsTheLoop) {
    const char* bases[] = {"0", "-0", "1", "-1", "1.000"};
    const ShortcutExponent exponents[] = {
        {"1", 1, false},   {"2", 2, false},   {"3", 3, false},   {"4", 4, false},
        {"5", 5, false},   {"6", 6, false},   {"7", 7, false},   {"2.5", 2, false},
        {"3.5", 3, false}, {"0.5", 1, false}, {"-1", 1, true},   {"-2", 2, true},
        {"-3", 3, true},   {"-4", 4, true},   {"-5", 5, true},   {"-2.5", 2, true},
        {"-7.9", 7, true}, {"10", 10, false}, {"11", 11, false}, {"-12", 12, true},
    };
    for (const char* base : bases) {
        for (const ShortcutExponent& e : exponents) {
            SCOPED_TRACE(std::string(base) + " ^ " + e.text);
            PowerCall call(base, e.text);
            ASSERT_TRUE(call.ready());
            APM expected = apmNew(0, 0, 10);
            const int16_t expectedCode = referencePower(expected, call.base, e.factors, e.negative);
            call.run();
            EXPECT_EQ(call.code, expectedCode);
            if (expectedCode == 0) {
                EXPECT_EQ(fieldsOf(call.result), fieldsOf(expected));
            }
            apmDispose(expected);
        }
    }
}

struct LargeExponentCase {
    const char* name;
    const char* base;
    const char* exponent;
    int16_t code;
    const char* result;
};

class PowerShortcutLarge : public ::testing::TestWithParam<LargeExponentCase> {};

// Ten-digit exponents answer at once.
TEST_P(PowerShortcutLarge, AnswersAtOnce) {
    const LargeExponentCase& c = GetParam();
    PowerCall call(c.base, c.exponent);
    ASSERT_TRUE(call.ready());
    const auto start = std::chrono::steady_clock::now();
    call.run();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::seconds(1));
    EXPECT_EQ(call.code, c.code);
    if (c.code == 0) {
        EXPECT_EQ(textOf(call.result), c.result);
    }
}

const LargeExponentCase largeCases[] = {
    {"OneToAnything", "1", "9999999999", 0, "1"},
    {"MinusOneToOdd", "-1", "9999999999", 0, "-1"},
    {"MinusOneToEven", "-1", "9999999998", 0, "1"},
    {"MinusOneToOddWithFraction", "-1", "1234567891.999999", 0, "-1"},
    {"MinusOneToNegativeOdd", "-1", "-9999999999", 0, "-1"},
    {"MinusOneToNegativeEven", "-1", "-1234567890", 0, "1"},
    {"OneToNegative", "1", "-9999999999", 0, "1"},
    {"ZeroToLarge", "0", "9999999999", 0, "0"},
    {"ZeroToLargeNegative", "0", "-9999999999", ApmWarnDivideByZero, nullptr},
    {"ZeroToHugeExponent", "0", "123456789012345678901234567890", 0, "0"},
};

INSTANTIATE_TEST_SUITE_P(Bases, PowerShortcutLarge, ::testing::ValuesIn(largeCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Long powers come from squaring, not from one multiplication per factor:
// the longest ones answer at once, and past the digit limit the operator
// fails as the multiplications would, with the last product that fitted.
TEST(PowerLongProducts, AnswerAtOnceAndStopAtTheDigitLimit) {
    PowerCall fits("9999999999", "3276");
    ASSERT_TRUE(fits.ready());
    const auto start = std::chrono::steady_clock::now();
    fits.run();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(fits.code, 0);
    EXPECT_EQ(fits.result->length, 32760);
    EXPECT_TRUE(apmIsNormal(fits.result));

    // 32760 digits and the base's 10 pass 32767: the 3277th factor is refused.
    PowerCall beyond("9999999999", "-3277");
    ASSERT_TRUE(beyond.ready());
    beyond.run();
    EXPECT_EQ(beyond.code, ApmErrBadParameter);
    EXPECT_EQ(fieldsOf(beyond.result), fieldsOf(fits.result));
}

// The library takes its scratch values from the pool on their first use and
// keeps them; one call of each kind first, so that they do not count below.
void createLibraryScratchValues() {
    for (const char* base : {"3", "1"}) {
        PowerCall call(base, "-4");
        if (call.ready()) call.run();
    }
}

// Every call disposes its three temporaries, whatever happens.
TEST(PowerTemporaries, DisposedOnSuccessAndFailure) {
    createLibraryScratchValues();
    PowerCall call("3", "-4");
    ASSERT_TRUE(call.ready());
    const int before = poolValuesInUse();
    call.run();
    EXPECT_EQ(call.code, 0);
    EXPECT_EQ(poolValuesInUse(), before);

    PowerCall zero("0", "-3");
    ASSERT_TRUE(zero.ready());
    const int beforeZero = poolValuesInUse();
    zero.run();
    EXPECT_EQ(zero.code, ApmWarnDivideByZero);
    EXPECT_EQ(poolValuesInUse(), beforeZero);
}

// With the heap refusing from the k-th request on, the operator fails with
// -1 (a temporary or a product that cannot be had) or succeeds, and never
// leaves a temporary behind.
TEST(PowerTemporaries, OutOfMemoryDisposesWhatWasMade) {
    createLibraryScratchValues();
    bool sawFailure = false;
    bool sawSuccess = false;
    for (int32_t allowed = 0; allowed < 60 && !sawSuccess; ++allowed) {
        SCOPED_TRACE("heap requests allowed: " + std::to_string(allowed));
        PowerCall call("12", "5");
        ASSERT_TRUE(call.ready());
        apmGarbageCollect();  // no disposed value to recycle: every new one needs the heap
        const int before = poolValuesInUse();
        {
            HeapRefusal refusal(allowed, 1000000);
            call.run();
        }
        EXPECT_EQ(poolValuesInUse(), before);
        if (call.code == 0) {
            sawSuccess = true;
            EXPECT_EQ(textOf(call.result), "248832");
        } else {
            sawFailure = true;
            EXPECT_EQ(call.code, ApmErrNoMemory);
        }
    }
    EXPECT_TRUE(sawFailure);
    EXPECT_TRUE(sawSuccess);
}

bool sourceLineHolds(const char* file, uint16_t line, const char* text) {
    std::ifstream in(std::string(TALLY_SOURCE_DIR) + "/" + file);
    std::string content;
    for (uint16_t i = 0; i < line && std::getline(in, content); ++i) {
    }
    return line > 0 && content.find(text) != std::string::npos;
}

// Each library call is recorded as a call of the calculator.
TEST(PowerCallSites, RecordedBeforeEachCall) {
    struct Seen {
        std::string file;
        std::string function;
        uint16_t line;
    };
    static std::vector<Seen> seen;
    seen.clear();
    const ApmErrorHook previous = apmSetErrorHook(
        [](int16_t code, const char*, const char* file, uint16_t line, const char* function) {
            seen.push_back(Seen{file, function, line});
            return code;
        });
    PowerCall call("0", "-2");
    ASSERT_TRUE(call.ready());
    call.run();
    apmSetErrorHook(previous);
    EXPECT_EQ(call.code, ApmWarnDivideByZero);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().file, "TALLY");
    EXPECT_EQ(seen.back().function, "apmDivide");
    EXPECT_TRUE(sourceLineHolds("tape/power.cpp", seen.back().line, "APM_CALL(apmDivide)"));
}

}  // namespace
