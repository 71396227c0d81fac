// apmPower against what it stands for: the base multiplied into a copy of
// itself factors - 1 times with apmMultiply, value and code, on random bases
// in several radices, at and around the 32767-digit limit, and with the heap
// refusing; then one table of the edges.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/apm_support.h"
#include "support/gmp_oracle.h"

namespace {

constexpr uint64_t Seed = 20261222;

struct Outcome {
    int16_t code;
    ValueSnapshot value;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "code " << o.code << ", length " << o.value.length << ", dp " << o.value.dp << ", sign "
        << o.value.sign << ", base " << o.value.base;
}

// The chain of products the repeated multiplication forms, one factor at a
// time; it stops where apmMultiply first fails.
class RepeatedProducts {
  public:
    explicit RepeatedProducts(APM base) : base_(base) { EXPECT_EQ(apmAssign(power_.v, base), 0); }

    // One more factor; false (with the code kept) when apmMultiply refuses.
    bool next() {
        code_ = apmMultiply(product_.v, power_.v, base_);
        if (code_ != 0) return false;
        std::swap(power_.v, product_.v);
        ++factors_;
        return true;
    }
    int32_t factors() const { return factors_; }
    Outcome outcome() const { return {code_, snapshotOf(power_.v)}; }

  private:
    APM base_;
    Value power_, product_;
    int32_t factors_ = 1;
    int16_t code_ = 0;
};

Outcome byRepeatedMultiplication(APM base, int32_t factors) {
    RepeatedProducts chain(base);
    while (chain.factors() < factors && chain.next()) {
    }
    return chain.outcome();
}

Outcome byPower(APM base, int32_t factors) {
    Value result("-7.25");
    const int16_t code = apmPower(result.v, base, factors);
    EXPECT_EQ(apmLastError, code);
    if (code == 0 || code == ApmErrBadParameter) {
        EXPECT_TRUE(apmIsNormal(result.v));
    }
    return {code, snapshotOf(result.v)};
}

// Bases of the text generator's kinds (runs of top digits and of zeros,
// leading and trailing zeros, zeros of either sign) in `radix`; 0 reads
// decimal text into base 10000.
gmp_oracle::TextShape baseShape(int radix) {
    gmp_oracle::TextShape shape;
    shape.base = radix == 0 ? 10 : radix;
    shape.maxIntegerDigits = 12;
    shape.maxFractionDigits = 8;
    return shape;
}

TEST(ApmPower, RandomBasesAndCountsMatchTheRepeatedMultiplication) {
    for (int radix : {10, 0, 2, 7, 12, 16, 36}) {
        gmp_oracle::TextGenerator texts(Seed + static_cast<uint64_t>(radix), baseShape(radix));
        std::mt19937_64& engine = texts.engine();
        for (int i = 0; i < 150; ++i) {
            const std::string text = texts.next();
            Value base(text, static_cast<int16_t>(radix));
            const int32_t factors = 1 + static_cast<int32_t>(engine() % 70);
            SCOPED_TRACE("seed " + std::to_string(Seed) + " radix " + std::to_string(radix) +
                         " base \"" + text + "\" ^ " + std::to_string(factors));
            const Outcome expected = byRepeatedMultiplication(base.v, factors);
            ASSERT_EQ(byPower(base.v, factors), expected);
        }
    }
}

// Bases that reach the limit within a few hundred factors, in base 10 (whose
// lengths are counted in decimal digits while the power is formed in base
// 10000; some just below or above a power of ten, where the integer digits
// of a power are hardest to foresee), in base 10000, 12 and 36 with
// fractions whose products lose low positions (0.5 x 0.5 = 0.25 is one
// position in base 10000, the square of 0.6 is 0.3 in base 12, and 0.i in
// base 36 loses one place in two), and in bases 7 and 2.
struct LimitBase {
    const char* name;
    std::string text;
    int16_t radix;  // 0: decimal text read into base 10000
};

std::string digitRun(size_t n, uint64_t seed) {
    std::mt19937_64 engine(seed);
    std::string text(1, static_cast<char>('1' + engine() % 9));
    while (text.size() < n) text += static_cast<char>('0' + engine() % 10);
    return text;
}

std::vector<LimitBase> limitBases() {
    return {
        {"decimal_nines", std::string(300, '9'), 10},
        {"decimal_just_below_a_power", std::string(120, '9') + "." + std::string(60, '9'), 10},
        {"decimal_just_above_a_power",
         "1" + std::string(200, '0') + "." + std::string(30, '0') + "3", 10},
        {"decimal_with_places", "-" + digitRun(150, 1) + "." + digitRun(7, 2), 10},
        {"decimal_below_one", "0.000" + digitRun(95, 3), 10},
        {"decimal_power_of_ten_plus_one", "1" + std::string(120, '0') + "1", 10},
        {"packed_half", digitRun(400, 4) + ".5", 0},
        {"packed_quarter", "-" + digitRun(300, 5) + ".25", 0},
        {"packed_integer", digitRun(500, 6), 0},
        {"base12_half", "-1" + std::string(200, 'b') + ".6", 12},
        {"base7", "6" + std::string(150, '3'), 7},
        {"base36_half_places", std::string(90, 'z') + ".i", 36},
        {"base2", "1" + std::string(900, '0') + "1.1", 2},
    };
}

TEST(ApmPower, AtAndAroundTheDigitLimit) {
    for (const LimitBase& limit : limitBases()) {
        SCOPED_TRACE(limit.name);
        Value base(limit.text, limit.radix);
        // Run the chain to its end, keeping the last two products.
        RepeatedProducts chain(base.v);
        Outcome beforeLast = chain.outcome();
        while (true) {
            const Outcome current = chain.outcome();
            if (!chain.next()) break;
            beforeLast = current;
        }
        const Outcome last = chain.outcome();
        const int32_t k = chain.factors();
        ASSERT_EQ(last.code, ApmErrBadParameter) << "the chain ends at the limit";
        ASSERT_GT(k, 2);

        Outcome fits = last;
        fits.code = 0;
        Outcome fitsBefore = beforeLast;
        fitsBefore.code = 0;
        EXPECT_EQ(byPower(base.v, k - 1), fitsBefore);
        int64_t work = apmPowerDigitProducts();
        EXPECT_EQ(byPower(base.v, k), fits);
        const int64_t fitting = apmPowerDigitProducts() - work;
        // A power that stops at the limit costs at most twice the largest
        // that fits, however far past it the count goes.
        for (int32_t beyond : {k + 1, k + 2, 2 * k + 1, 1 << 20, INT32_MAX}) {
            SCOPED_TRACE(beyond);
            work = apmPowerDigitProducts();
            EXPECT_EQ(byPower(base.v, beyond), last);
            EXPECT_LE(apmPowerDigitProducts() - work, 2 * fitting);
        }
    }
}

// With the heap refusing from its n-th request on, every call either fails
// with -1 and leaves the result as it was, or gives the full answer.
TEST(ApmPower, RefusedMemoryLeavesTheResultUnchanged) {
    struct Case {
        std::string text;
        int16_t radix;
        int32_t factors;
    };
    const Case cases[] = {
        {"123456789.123456", 10, 2000},
        {digitRun(200, 7) + ".5", 0, 160},
        {"-1" + std::string(300, 'b') + ".6", 12, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20) + " ^ " + std::to_string(c.factors));
        Value base(c.text, c.radix);
        const Outcome expected = byRepeatedMultiplication(base.v, c.factors);
        bool sawRefusal = false;
        bool sawAnswer = false;
        for (int32_t allowed = 0; allowed < 400 && !sawAnswer; ++allowed) {
            apmGarbageCollect();  // no disposed value to recycle
            Value result("-7.25");
            const ValueSnapshot before = snapshotOf(result.v);
            int16_t code = 0;
            {
                HeapRefusal refusal(allowed, 1000000);
                code = apmPower(result.v, base.v, c.factors);
            }
            if (code == ApmErrNoMemory) {
                sawRefusal = true;
                ASSERT_EQ(snapshotOf(result.v), before) << "allowed " << allowed;
            } else {
                sawAnswer = true;
                EXPECT_EQ((Outcome{code, snapshotOf(result.v)}), expected) << "allowed " << allowed;
            }
        }
        EXPECT_TRUE(sawAnswer);
        EXPECT_TRUE(sawRefusal) << "the scratch of a longer power than any before needs the heap";
    }
}

struct EdgeRow {
    const char* name;
    const char* base;
    int16_t radix;
    int32_t factors;
    int16_t code;
    const char* result;  // the text of the result, also for -2
};

class ApmPowerEdges : public ::testing::TestWithParam<EdgeRow> {};

TEST_P(ApmPowerEdges, GiveTheirValueAndCode) {
    const EdgeRow& row = GetParam();
    Value base(row.base, row.radix), result("-7.25");
    HookCounter hook;
    EXPECT_EQ(apmPower(result.v, base.v, row.factors), row.code);
    EXPECT_EQ(apmLastError, row.code);
    EXPECT_EQ(hookCalls, row.code < 0 ? 1 : 0) << "failures are reported";
    EXPECT_EQ(textOf(result.v), row.result);
    EXPECT_TRUE(apmIsNormal(result.v));
    if (row.factors >= 1 && row.factors <= 40) {
        EXPECT_EQ(byPower(base.v, row.factors), byRepeatedMultiplication(base.v, row.factors));
    }
}

const EdgeRow edgeRows[] = {
    {"no_factor_is_refused", "3", 10, 0, ApmErrBadParameter, "-7.25"},
    {"negative_count_is_refused", "3", 10, -4, ApmErrBadParameter, "-7.25"},
    {"one_factor_is_the_base", "-12.5", 10, 1, 0, "-12.5"},
    {"base_comes_in_normal_form", "0012.500", 10, 2, 0, "156.25"},
    {"two_to_ten", "2", 10, 10, 0, "1024"},
    {"negative_base_odd_count", "-2", 10, 3, 0, "-8"},
    {"negative_base_even_count", "-2", 10, 4, 0, "16"},
    {"places_multiply", "1.5", 10, 3, 0, "3.375"},
    {"below_one", "0.05", 10, 3, 0, "0.000125"},
    {"packed_places_lose_a_position", "0.5", 0, 4, 0, "0.0625"},
    {"base_16", "ff", 16, 2, 0, "fe01"},
    {"zero", "0", 10, 5, 0, "0"},
    {"one_any_count", "1", 10, INT32_MAX, 0, "1"},
    {"minus_one_odd_count", "-1", 10, INT32_MAX, 0, "-1"},
    {"minus_one_even_count", "-1", 10, INT32_MAX - 1, 0, "1"},
    {"minus_one_packed", "-1", 0, 1000001, 0, "-1"},
};

INSTANTIATE_TEST_SUITE_P(Rows, ApmPowerEdges, ::testing::ValuesIn(edgeRows),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ApmPowerArguments, HandlesAreCheckedAndTheResultKept) {
    Value base("3"), result("-7.25"), fresh;
    fresh.v->base = 0;
    EXPECT_EQ(apmPower(base.v, base.v, 2), ApmErrOverlap);
    EXPECT_EQ(textOf(base.v), "3");
    EXPECT_EQ(apmPower(nullptr, base.v, 2), ApmErrNullValue);
    EXPECT_EQ(apmPower(result.v, nullptr, 2), ApmErrNullValue);
    EXPECT_EQ(apmPower(result.v, fresh.v, 2), ApmErrBadBase);
    EXPECT_EQ(apmLastError, ApmErrBadBase);
    EXPECT_EQ(textOf(result.v), "-7.25");
}

// A zero carries the sign of its factors, as every product does.
TEST(ApmPowerArguments, ZeroWithSignMinusOneAlternates) {
    for (int16_t radix : {int16_t{10}, int16_t{10000}}) {
        Value negativeZero(std::vector<int16_t>{}, 0, -1, radix), result;
        for (int32_t factors : {1, 2, 3, 1000, 1001}) {
            ASSERT_EQ(apmPower(result.v, negativeZero.v, factors), 0);
            EXPECT_EQ(result.v->length, 0);
            EXPECT_EQ(result.v->sign, factors % 2 == 1 ? -1 : 1) << factors;
            EXPECT_EQ(byPower(negativeZero.v, factors),
                      byRepeatedMultiplication(negativeZero.v, factors));
        }
    }
}

// A base longer than half the limit stops the first product: the result is
// the copy of the base, with -2; one factor is still the base itself.
TEST(ApmPowerArguments, BaseLongerThanHalfTheLimit) {
    Value base(digitRun(16384, 8)), result;
    EXPECT_EQ(apmPower(result.v, base.v, 2), ApmErrBadParameter);
    EXPECT_EQ(snapshotOf(result.v), snapshotOf(base.v));
    EXPECT_EQ(byPower(base.v, 5), byRepeatedMultiplication(base.v, 5));
    EXPECT_EQ(apmPower(result.v, base.v, 1), 0);
    EXPECT_EQ(snapshotOf(result.v), snapshotOf(base.v));
}

}  // namespace
