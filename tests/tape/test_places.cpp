// The places a tape can be given: every one of them divides two amounts of
// the tape, the widest quotients included, and one more would not.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "apm/apm.h"
#include "support/gmp_oracle.h"
#include "tape/tape.h"
#include "tape/text.h"

namespace {

// A tape that divides `dividend` by `divisor` (operand texts: the sign byte,
// then the typed characters) to the places it is given.
class Division {
  public:
    Division() { created = createTapeValues(tape); }
    ~Division() {
        disposeTapeValues(tape);
        apmGarbageCollect();
    }
    Division(const Division&) = delete;
    Division& operator=(const Division&) = delete;

    bool created = false;

    // The shown result, or the message of the failure.
    std::string divide(const char* dividend, const char* divisor, int16_t places, bool wide) {
        tape.settings.places = places;
        tape.settings.wide = wide;
        takeOperatorKey(tape, ' ');
        LineResult line = completeTapeLine(tape, readTapeOperand(tape, dividend), '/', buffer);
        if (line.outcome != LineOutcome::Result) return "<dividend>";
        line = completeTapeLine(tape, readTapeOperand(tape, divisor), ' ', buffer);
        if (line.outcome == LineOutcome::Failed) {
            const char* message = failureMessage(line.code);
            return {message, dollarLength(message)};
        }
        if (line.outcome != LineOutcome::Result) return "<no text>";
        return {line.text, line.length};
    }

  private:
    TapeEngine tape;
    char buffer[TextBufferSize] = {};
};

// Every value from 0 to MaxTapePlaces, in shards of about equal work (a
// division's work grows with its places), so that they can run side by side.
constexpr int Shards = 8;

int32_t shardStart(int shard) {
    return static_cast<int32_t>((MaxTapePlaces + 1) * std::sqrt(double(shard) / Shards));
}

class TapePlacesShard : public ::testing::TestWithParam<int> {};

TEST_P(TapePlacesShard, EveryPlacesValueDividesFourByTwo) {
    Division division;
    ASSERT_TRUE(division.created);
    const int32_t end = GetParam() + 1 == Shards ? MaxTapePlaces + 1 : shardStart(GetParam() + 1);
    for (int32_t places = shardStart(GetParam()); places < end; ++places) {
        const std::string shown = division.divide(" 4", " 2", static_cast<int16_t>(places), false);
        if (shown != "2") FAIL() << "4 / 2 to " << places << " places shows " << shown;
    }
}

INSTANTIATE_TEST_SUITE_P(TapePlaces, TapePlacesShard, ::testing::Range(0, Shards));

// The quotients with the widest layout a division of two amounts can have,
// at the most places and at one more.
struct WidestCase {
    const char* name;
    const char* dividend;
    const char* divisor;
};

class TapePlacesWidest : public ::testing::TestWithParam<WidestCase> {};

TEST_P(TapePlacesWidest, DeliveredAtTheMostPlacesAndNotOneMore) {
    const WidestCase& c = GetParam();
    Division division;
    ASSERT_TRUE(division.created);
    const std::string shown = division.divide(c.dividend, c.divisor, MaxTapePlaces, true);

    // The exact quotient rounded half away from zero, as the tape rounds it.
    const auto number = [](const char* operand) {
        return (operand[0] == '-' ? "-" : "") + std::string(operand + 1);
    };
    const mpq_class quotient = *gmp_oracle::exactFromText(number(c.dividend)) /
                               *gmp_oracle::exactFromText(number(c.divisor));
    const std::string expected = gmp_oracle::canonicalText(
        *gmp_oracle::exactFromText(gmp_oracle::roundHalfAwayFromZero(quotient, MaxTapePlaces)));
    EXPECT_EQ(shown, expected) << "at " << MaxTapePlaces << " places";

    EXPECT_EQ(division.divide(c.dividend, c.divisor, MaxTapePlaces + 1, false), "OPERATION FAILED");
}

const WidestCase widestCases[] = {
    {"MostIntegerDigitsOverTheSmallestAmount", " 9999999999.999999", " .000001"},
    {"NegativeOverTheSmallestAmount", "-9999999999.999999", " .000001"},
    {"OneOverTheLongestAmount", " 1", " 9999999999.999999"},
    {"SmallestOverTheLongestAmount", " .000001", "-9999999999.999999"},
};

INSTANTIATE_TEST_SUITE_P(Amounts, TapePlacesWidest, ::testing::ValuesIn(widestCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
