// The tape engine's desk-machine ways on their own: results to fixed places
// in each way of rounding, add mode's cents, the registers of totals and
// grand totals, their log rows both ways and their replay.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "apm/apm.h"
#include "support/gmp_oracle.h"
#include "tape/logline.h"
#include "tape/replay.h"
#include "tape/tape.h"
#include "tape/text.h"

namespace {

// ---- Lines and desk keys through the engine ----

// One step of a tape: a line as the keyboard gives it (the operand text and
// the key that ended it), an operator key on an empty operand (operand ""),
// or a desk key (operand "T", "=" or "G").
struct Step {
    // The first character is the place of the sign, a blank or '-'.
    std::string operand;
    // An operator acts on the next line's operand: {" 1", '/'} then {" 3", ' '} divides 1 by 3.
    // '%' acts on its own: {" 19.99", '+'} then {" 7.5", '%'} adds 7.5 percent. A desk key's step
    // does not use it.
    char key;
};

// Turns any outcome into one text, so that a case can list "DIV BY ZERO" among its rows. A result
// is taken by its stated length, not up to a terminator; an outcome that is neither Result nor
// Failed shows as the internal error.
std::string shownText(const LineResult& result) {
    if (result.outcome == LineOutcome::Result) return {result.text, result.length};
    const char* message =
        result.outcome == LineOutcome::Failed ? failureMessage(result.code) : InternalErrorMessage;
    return {message, dollarLength(message)};
}

// Typed operands begin with a blank or '-', so these bare characters cannot be mistaken for one.
bool isDeskStep(const Step& step) {
    return step.operand == "T" || step.operand == "=" || step.operand == "G";
}

// What the tape shows for each line: the result, or for a desk key its count
// and value ("3 items = 22.85"); also the pending operator after the last.
struct Shown {
    std::vector<std::string> rows;
    char pending = '?';
};

// Plays the steps on a fresh tape and gives one row for each line or desk key; an operator key on
// an empty operand gives none and shows only in what follows. All steps share one buffer, so each
// row is copied into a string before the next step writes there. The pending operator is read
// before the values are disposed of.
Shown runSteps(const std::vector<Step>& steps, const TapeSettings& settings) {
    TapeEngine tape;
    tape.settings = settings;
    Shown shown;
    // This row matches no expected one, so a test fails here rather than running on without
    // values.
    if (!createTapeValues(tape)) return {{"<no values>"}};
    char buffer[TextBufferSize];
    for (const Step& step : steps) {
        if (isDeskStep(step)) {
            // The operand's character is used as the enumerator itself, so DeskKey's values have
            // to be these characters.
            const auto key = static_cast<DeskKey>(step.operand[0]);
            const DeskRow row = takeDeskKey(tape, key, buffer);
            char count[DeskCountSize];
            // formatDeskCount fills the array while the arguments are evaluated, so the text is
            // there when the constructor copies it.
            const std::string counted(count, formatDeskCount(count, key, row.count));
            shown.rows.push_back(counted + " = " + shownText(row.result));
        } else if (step.operand.empty()) {
            takeOperatorKey(tape, static_cast<unsigned char>(step.key));
        } else {
            const int16_t read = readTapeOperand(tape, step.operand.c_str());
            shown.rows.push_back(shownText(
                completeTapeLine(tape, read, static_cast<unsigned char>(step.key), buffer)));
        }
    }
    shown.pending = tape.pendingOperator;
    disposeTapeValues(tape);
    apmGarbageCollect();
    return shown;
}

TapeSettings fixed(int16_t places, Rounding rounding = Rounding::HalfAway) {
    TapeSettings settings;
    settings.fixedPlaces = places;
    settings.rounding = rounding;
    return settings;
}

TapeSettings rounded(Rounding rounding, int16_t places = DefaultPlaces) {
    TapeSettings settings;
    settings.places = places;
    settings.rounding = rounding;
    return settings;
}

// Rounds 5/4, since fixed is called without a way of rounding. Without an argument it keeps all
// places: 1.005 + 2 shows 3.005.
TapeSettings adding(int16_t places = NoFixedPlaces) {
    TapeSettings settings = fixed(places);
    settings.adding = true;
    return settings;
}

constexpr Rounding Half = Rounding::HalfAway;
constexpr Rounding Up = Rounding::Up;
constexpr Rounding Down = Rounding::Down;

// Each case runs in the three ways of rounding; the rows are those of 5/4,
// up and down.
struct RoundingCase {
    // Becomes part of the test's name, so GoogleTest needs it unique in its table and made of
    // letters, digits and underscores.
    const char* name;
    int16_t fixedPlaces;  // NoFixedPlaces: quotients alone are rounded, to `places`
    int16_t places;
    std::vector<Step> steps;
    // One row for each step, the first operand's line included, as fixed places round that too: "
    // 2.5" to no places shows 3, 3 and 2.
    std::vector<std::string> halfAway, up, down;
};

class RoundingTest : public ::testing::TestWithParam<RoundingCase> {};

TEST_P(RoundingTest, EachWayOfRounding) {
    const RoundingCase& c = GetParam();
    const auto settings = [&](Rounding rounding) {
        return c.fixedPlaces == NoFixedPlaces ? rounded(rounding, c.places)
                                              : fixed(c.fixedPlaces, rounding);
    };
    EXPECT_EQ(runSteps(c.steps, settings(Half)).rows, c.halfAway) << "5/4";
    EXPECT_EQ(runSteps(c.steps, settings(Up)).rows, c.up) << "up";
    EXPECT_EQ(runSteps(c.steps, settings(Down)).rows, c.down) << "down";
}

// Up goes away from zero and down toward it, whatever the sign: 2 / -3 gives -0.67, -0.67 and
// -0.66. A step goes on from the figure shown: 10 / 3 up is 3.34, and times 3 that is 10.02. For
// 19.99 plus 7.5 percent the exact 21.48925 becomes 21.49, 21.49 and 21.48. An exact result stays
// as it is in each way, as 3 * 2 = 6.00 does.
const RoundingCase roundingCases[] = {
    {"ThirdsToTwoPlacesBothSigns",
     2,
     0,
     {{" 1", '/'}, {" 3", ' '}, {"-1", '/'}, {" 3", ' '}, {" 2", '/'}, {"-3", ' '}},
     {"1.00", "0.33", "-1.00", "-0.33", "2.00", "-0.67"},
     {"1.00", "0.34", "-1.00", "-0.34", "2.00", "-0.67"},
     {"1.00", "0.33", "-1.00", "-0.33", "2.00", "-0.66"}},
    {"TheRoundedQuotientGoesOn",
     2,
     0,
     {{" 10", '/'}, {" 3", '*'}, {" 3", ' '}},
     {"10.00", "3.33", "9.99"},
     {"10.00", "3.34", "10.02"},
     {"10.00", "3.33", "9.99"}},
    {"ProductsBothSigns",
     2,
     0,
     {{" 1.25", '*'}, {" 1.25", ' '}, {"-0.5", '*'}, {" 0.25", ' '}, {" 3", '*'}, {" 2", ' '}},
     {"1.25", "1.56", "-0.50", "-0.13", "3.00", "6.00"},
     {"1.25", "1.57", "-0.50", "-0.13", "3.00", "6.00"},
     {"1.25", "1.56", "-0.50", "-0.12", "3.00", "6.00"}},
    {"PercentagesBothSigns",
     2,
     0,
     {{" 19.99", '+'},
      {" 7.5", '%'},
      {"-19.99", '+'},
      {" 7.5", '%'},
      {" 19.99", '*'},
      {" 7.5", '%'}},
     {"19.99", "21.49", "-19.99", "-21.49", "19.99", "1.50"},
     {"19.99", "21.49", "-19.99", "-21.49", "19.99", "1.50"},
     {"19.99", "21.48", "-19.99", "-21.48", "19.99", "1.49"}},
    {"NoPlacesAtAll",
     0,
     0,
     {{" 2.5", ' '}, {"-2.5", ' '}, {" 7", '/'}, {"-2", ' '}, {" 1", '/'}, {" 3", ' '}},
     {"3", "-3", "7", "-4", "1", "0"},
     {"3", "-3", "7", "-4", "1", "1"},
     {"2", "-2", "7", "-3", "1", "0"}},
    {"TwentyPlaces",
     20,
     0,
     {{" 1", '/'}, {" 7", ' '}, {" 2", '/'}, {"-3", ' '}},
     {"1.00000000000000000000", "0.14285714285714285714", "2.00000000000000000000",
      "-0.66666666666666666667"},
     {"1.00000000000000000000", "0.14285714285714285715", "2.00000000000000000000",
      "-0.66666666666666666667"},
     {"1.00000000000000000000", "0.14285714285714285714", "2.00000000000000000000",
      "-0.66666666666666666666"}},
    {"ReciprocalPowerFromItsExactValue",
     2,
     0,
     {{" 3", '^'}, {"-1", ' '}, {"-2", '^'}, {"-3", ' '}},
     {"3.00", "0.33", "-2.00", "-0.13"},
     {"3.00", "0.34", "-2.00", "-0.13"},
     {"3.00", "0.33", "-2.00", "-0.12"}},
    // The quotient's guard place falls short for a divisor below a tenth; the
    // remainder still decides.
    {"DivisorBelowATenth",
     2,
     0,
     {{" 1", '/'}, {" 0.07", ' '}},
     {"1.00", "14.29"},
     {"1.00", "14.29"},
     {"1.00", "14.28"}},
    // Without fixed places only quotients round: sums and products keep
    // every place.
    {"QuotientsToTwentyPlacesAlone",
     NoFixedPlaces,
     DefaultPlaces,
     {{" 1", '/'}, {" 3", '*'}, {" 1.005", ' '}, {" 2", '/'}, {"-3", ' '}},
     {"1", "0.33333333333333333333", "0.33499999999999999999665", "2", "-0.66666666666666666667"},
     {"1", "0.33333333333333333334", "0.3350000000000000000067", "2", "-0.66666666666666666667"},
     {"1", "0.33333333333333333333", "0.33499999999999999999665", "2", "-0.66666666666666666666"}},
    {"QuotientsToThePlacesSet",
     NoFixedPlaces,
     0,
     {{" 7", '/'}, {" 2", ' '}, {"-7", '/'}, {" 3", ' '}},
     {"7", "4", "-7", "-2"},
     {"7", "4", "-7", "-3"},
     {"7", "3", "-7", "-2"}},
    {"DivisionByZeroStaysAFailure",
     2,
     0,
     {{" 5", '/'}, {" 0", '+'}, {" 1", ' '}},
     {"5.00", "DIV BY ZERO", "6.00"},
     {"5.00", "DIV BY ZERO", "6.00"},
     {"5.00", "DIV BY ZERO", "6.00"}},
};

INSTANTIATE_TEST_SUITE_P(Fixed, RoundingTest, ::testing::ValuesIn(roundingCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The text of an exact value in a way of rounding, as the tape shows it with
// fixed places: a zero is "0" and places of zeros, without a sign.
std::string expectedText(const mpq_class& exact, int places, Rounding rounding) {
    mpq_class value = gmp_oracle::roundedHalfAwayFromZero(exact, places);
    if (rounding != Half) {
        // Cutting toward zero is already the answer for Down. Up adds one unit of the last place
        // if anything was cut: 1/3 to two places is cut to 0.33, and 0.33 + 1/100 = 0.34.
        value = *gmp_oracle::exactFromText(gmp_oracle::truncateTowardZero(exact, places));
        mpz_class scale;
        mpz_ui_pow_ui(scale.get_mpz_t(), 10, static_cast<unsigned long>(places));
        // The sign is that of the exact value, since the cut one can be 0: 0.001 to two places
        // goes up to 0.01, -0.001 to -0.01.
        if (rounding == Up && value != exact) value += mpq_class(sgn(exact), scale);
    }
    // The value has no more than `places` decimals by now, so this call only writes it out.
    return gmp_oracle::roundHalfAwayFromZero(value == 0 ? mpq_class(0) : value, places);
}

// Quotients and products of random operands, as typed, to every count of
// fixed places in every way of rounding, against the exact value.
TEST(RoundingAgainstExact, QuotientsAndProducts) {
    gmp_oracle::TextGenerator texts(2027, {10, MaxIntegerDigits, MaxDecimals, false, false});
    std::mt19937_64& random = texts.engine();
    int compared = 0;
    for (int round = 0; round < 300; ++round) {
        std::string a = texts.next(), b = texts.next();
        const mpq_class x = *gmp_oracle::exactFromText(a), y = *gmp_oracle::exactFromText(b);
        // No quotient exists for a zero divisor. The key is drawn later, so products by zero are
        // passed over too.
        if (y == 0) continue;
        const bool negative = random() % 2 == 0;
        const int16_t places = static_cast<int16_t>(random() % (MaxFixedPlaces + 1));
        const char key = random() % 2 == 0 ? '/' : '*';
        for (Rounding rounding : {Half, Up, Down}) {
            SCOPED_TRACE(a + " " + key + (negative ? " -" : " ") + b + " to " +
                         std::to_string(places));
            // The first line shows the dividend as the tape rounds it: the
            // tape goes on from that figure.
            const Shown shown = runSteps({{" " + a, key}, {(negative ? "-" : " ") + b, ' '}},
                                         fixed(places, rounding));
            ASSERT_EQ(shown.rows.size(), 2u);
            const mpq_class first = *gmp_oracle::exactFromText(shown.rows[0]);
            const mpq_class divisor = negative ? -y : y;
            // gmpxx operators give expression types that differ for / and *, so both branches are
            // made mpq_class to share one type.
            const mpq_class second =
                key == '/' ? mpq_class(first / divisor) : mpq_class(first * divisor);
            EXPECT_EQ(shown.rows[0], expectedText(x, places, rounding));
            EXPECT_EQ(shown.rows[1], expectedText(second, places, rounding));
            ++compared;
        }
    }
    // 300 rounds in three ways make at most 900 comparisons, three fewer for each zero divisor;
    // the bound keeps the test from passing with little compared.
    EXPECT_GT(compared, 600);
}

// ---- Add mode ----

struct CentsCase {
    const char* name;
    std::string typed;  // the sign and the digits
    char separator;
    std::string counted;
};

class CentsTest : public ::testing::TestWithParam<CentsCase> {};

TEST_P(CentsTest, SeparatorBeforeTheLastTwoDigits) {
    const CentsCase& c = GetParam();
    char text[TextBufferSize];
    std::fill(std::begin(text), std::end(text), 'x');
    std::copy(c.typed.begin(), c.typed.end(), text);
    // The sign is not counted: " 1250" has 4 digits, and " 12.50" gives back 5, separator
    // included.
    const auto digits = static_cast<int16_t>(c.typed.size() - 1);
    EXPECT_EQ(placeCentsSeparator(text, digits, c.separator),
              static_cast<int16_t>(c.counted.size() - 1));
    // The call ends the text with a 0 and '$' and leaves the next character alone: for " 12.50"
    // nine characters are compared, the last an x of the fill.
    EXPECT_EQ(std::string(text, c.counted.size() + 3), c.counted + std::string(1, '\0') + "$x");
}

// Fewer than three digits are filled up with zeros, so 1 becomes 0.01; zeros typed in front are
// not dropped, so 0005 becomes 00.05.
const CentsCase centsCases[] = {
    {"OneDigit", " 1", '.', " 0.01"},
    {"TwoDigits", " 12", '.', " 0.12"},
    {"ThreeDigits", " 125", '.', " 1.25"},
    {"Amount", " 1250", '.', " 12.50"},
    {"Negative", "-5", '.', "-0.05"},
    {"LeadingZerosStay", " 0005", '.', " 00.05"},
    {"TwelveDigits", " 123456789012", '.', " 1234567890.12"},
    {"CommaSeparator", " 1999", ',', " 19,99"},
};

INSTANTIATE_TEST_SUITE_P(Amounts, CentsTest, ::testing::ValuesIn(centsCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Cents belong to the lines whose operator adds or starts a calculation.
TEST(AddMode, OnlyBlankPlusAndMinusLinesCountInCents) {
    TapeEngine tape;
    // The engine's values are not created here: the answer must come from the add-mode switch and
    // the pending operator alone.
    tape.settings.addMode = true;
    for (char op : std::string(" +-*/^%")) {
        tape.pendingOperator = op;
        EXPECT_EQ(amountCountsInCents(tape), op == ' ' || op == '+' || op == '-') << op;
    }
    tape.settings.addMode = false;
    // '+' counted in cents above, so only the switch can make this false.
    tape.pendingOperator = '+';
    EXPECT_FALSE(amountCountsInCents(tape));
}

// ---- The desk keys' registers ----

struct DeskCase {
    const char* name;
    TapeSettings settings;
    std::vector<Step> steps;
    std::vector<std::string> rows;
    char pending;  // after the last step
};

class DeskKeysTest : public ::testing::TestWithParam<DeskCase> {};

TEST_P(DeskKeysTest, RowsAndPending) {
    const Shown shown = runSteps(GetParam().steps, GetParam().settings);
    EXPECT_EQ(shown.rows, GetParam().rows);
    EXPECT_EQ(shown.pending, GetParam().pending);
}

// '=' shows the total and keeps it, 'T' shows and clears it: 12.5 + 7.25 + 3.1 = 22.85, then +
// 19.99 = 42.84, then 1 starts anew. 'G' adds up what the totals showed, 15.00 + 2.00 = 17.00, and
// clears that sum. Items are amounts entered on a blank, '+' or '-' without a percent key: in
// ItemsAreAmountsAddedOrSubtracted the 6, the 2 taken off and the 4 count, but not the factor 2,
// the divisor 0 or the 1 percent.
const DeskCase deskCases[] = {
    {"TotalCountsAndStartsAgain",
     adding(2),
     {{" 12.5", '+'},
      {" 7.25", '+'},
      {" 3.1", '+'},
      {"=", ' '},
      {" 19.99", '+'},
      {"T", ' '},
      {" 1", '+'}},
     {"12.50", "19.75", "22.85", "3 items = 22.85", "42.84", "4 items = 42.84", "1.00"},
     '+'},
    {"EnterAndPercentLeavePlus",
     adding(),
     {{" 200", ' '}, {" 10", '%'}, {" 5", ' '}, {"T", ' '}},
     {"200", "220", "225", "2 items = 225"},
     ' '},
    // "*", "/" and "^" lines, "%" lines and failed lines are no items.
    {"ItemsAreAmountsAddedOrSubtracted",
     adding(),
     {{" 6", '*'}, {" 2", '-'}, {" 2", '/'}, {" 0", '+'}, {" 1", '%'}, {" 4", '+'}, {"T", ' '}},
     {"6", "12", "10", "DIV BY ZERO", "10.1", "14.1", "3 items = 14.1"},
     ' '},
    {"SubtotalMakesABlankPendingPlus",
     adding(),
     {{" 5", '+'}, {"T", ' '}, {"=", ' '}, {" 3", ' '}},
     {"5", "1 item = 5", "0 items = 0", "3"},
     '+'},
    {"GrandTotalOfSeveralTotals",
     adding(2),
     {{" 10", '+'},
      {" 5", '+'},
      {"T", ' '},
      {" 2.5", '-'},
      {" 0.5", '+'},
      {"T", ' '},
      {"G", ' '},
      {" 1", '+'},
      {"T", ' '},
      {"G", ' '},
      {"G", ' '}},
     {"10.00", "15.00", "2 items = 15.00", "2.50", "2.00", "2 items = 2.00", "2 totals = 17.00",
      "1.00", "1 item = 1.00", "1 total = 1.00", "0 totals = 0.00"},
     ' '},
    // The registers keep every place without fixed places.
    {"WithoutFixedPlaces",
     adding(),
     {{" 1.005", '+'}, {" 2", '+'}, {"T", ' '}, {"G", ' '}},
     {"1.005", "3.005", "2 items = 3.005", "1 total = 3.005"},
     ' '},
};

INSTANTIATE_TEST_SUITE_P(Keys, DeskKeysTest, ::testing::ValuesIn(deskCases),
                         [](const auto& row) { return std::string(row.param.name); });

// A count stops where its field is full.
TEST(DeskCounts, StopAtTheMostTheFieldShows) {
    TapeEngine tape;
    tape.settings = adding();
    ASSERT_TRUE(createTapeValues(tape));
    char buffer[TextBufferSize];
    // One below the limit, so three more lines show both the last step to 9999999999 and the stop
    // there.
    tape.items = MaxDeskCount - 1;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(completeTapeLine(tape, readTapeOperand(tape, " 1"), '+', buffer).outcome,
                  LineOutcome::Result);
    }
    EXPECT_EQ(tape.items, MaxDeskCount);
    // Taking a total would raise this count by one, so starting at the limit shows that it stays.
    tape.totals = MaxDeskCount;
    EXPECT_EQ(takeDeskKey(tape, DeskKey::Total, buffer).count, MaxDeskCount);
    EXPECT_EQ(tape.totals, MaxDeskCount);
    char start[DeskLineStartSize];
    EXPECT_EQ(std::string(start, formatDeskLineStart(start, DeskKey::GrandTotal, tape.totals)),
              "G 9999999999 totals = ");
    disposeTapeValues(tape);
    apmGarbageCollect();
}

// ---- The rows in the log, both ways ----

struct DeskLineCase {
    const char* name;
    DeskKey key;
    uint64_t count;
    std::string start;  // the line up to its result
};

class DeskLineTest : public ::testing::TestWithParam<DeskLineCase> {};

TEST_P(DeskLineTest, WrittenAndReadBack) {
    const DeskLineCase& c = GetParam();
    // The array is filled with '#' and eight bytes longer than DeskLineStartSize, so a write past
    // the returned count shows and start[n] is in range.
    char start[DeskLineStartSize + 8];
    std::fill(std::begin(start), std::end(start), '#');
    const size_t n = formatDeskLineStart(start, c.key, c.count);
    ASSERT_EQ(std::string(start, n), c.start);
    ASSERT_EQ(start[n], '#') << "wrote past its count";
    // Endings that a desk row may have: a number, nothing, a failure message, and a number with a
    // comma.
    for (const std::string result : {"42.84", "", "OUT OF MEM", "1,5"}) {
        const std::string line = c.start + result;
        LogLine parsed{};
        ASSERT_EQ(parseLogLine(line, &parsed), LogLineFault::None) << result;
        EXPECT_EQ(parsed.kind, LogLineKind::Desk);
        EXPECT_EQ(parsed.deskKey, c.key);
        EXPECT_EQ(parsed.result, result);
        char count[DeskCountSize];
        // The count comes back without its padding: "T          4 items  = " gives "4 items".
        EXPECT_EQ(parsed.countText, std::string(count, formatDeskCount(count, c.key, c.count)));
        EXPECT_EQ(parsed.separator, result == "1,5" ? ',' : result == "42.84" ? '.' : '\0');
    }
}

// The count ends at column 12 of the line and the word is filled up to the six letters of
// "totals", so the result starts after 22 characters in each row.
const DeskLineCase deskLineCases[] = {
    {"Total", DeskKey::Total, 4, "T          4 items  = "},
    {"OneItem", DeskKey::Total, 1, "T          1 item   = "},
    {"NoItems", DeskKey::Subtotal, 0, "=          0 items  = "},
    {"Subtotal", DeskKey::Subtotal, 1234567, "=    1234567 items  = "},
    {"GrandTotal", DeskKey::GrandTotal, 2, "G          2 totals = "},
    {"OneTotal", DeskKey::GrandTotal, 1, "G          1 total  = "},
    {"TenDigitCount", DeskKey::Total, 1234567890, "T 1234567890 items  = "},
};

INSTANTIATE_TEST_SUITE_P(Rows, DeskLineTest, ::testing::ValuesIn(deskLineCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ReferenceLine, WrittenAndReadBack) {
    struct Reference {
        std::string typed, line;
        char separator;
    };
    // The integer part ends at column 12, as the 12 of 12,5 does; ten digits behind their sign
    // take one column more.
    for (const Reference& r :
         {Reference{" 2512", "#       2512", '.'}, Reference{" 1234567890", "#  1234567890", '.'},
          Reference{"-7", "#         -7", '.'}, Reference{" 12,5", "#         12,5", ','}}) {
        const std::string text = r.typed + std::string(1, '\0');
        char line[LogLineStartSize];
        ASSERT_EQ(std::string(line, formatReferenceLine(line, text.c_str(), r.separator)), r.line);
        // The blanks of an empty fraction field may follow the number or be missing; the row must
        // read alike.
        for (const std::string& trailing : {std::string(), std::string(7, ' ')}) {
            const std::string read = r.line + trailing;
            LogLine parsed{};
            ASSERT_EQ(parseLogLine(read, &parsed), LogLineFault::None) << r.line;
            EXPECT_EQ(parsed.kind, LogLineKind::Reference);
            EXPECT_EQ(std::string(parsed.operandText), r.typed);
            // Worked out from the number, not from r.separator, as a whole number shows no
            // separator to read.
            EXPECT_EQ(parsed.separator, r.typed.find(',') != std::string::npos ? ',' : '\0');
        }
    }
}

struct RowFaultCase {
    const char* name;
    std::string line;
    LogLineFault fault;
};

class RowFaultTest : public ::testing::TestWithParam<RowFaultCase> {};

TEST_P(RowFaultTest, NamesTheFault) {
    LogLine parsed{};
    EXPECT_EQ(parseLogLine(GetParam().line, &parsed), GetParam().fault);
}

// Each line spoils a row in one way. Those with a wrong column, word or value are no tape lines at
// all; the others have the right form but break a rule for numbers: "1.234,5" uses two separators,
// and eleven integer digits fail where the reference test reads ten.
const RowFaultCase rowFaultCases[] = {
    {"CountOneColumnLeft", "T         4  items  = 5", LogLineFault::NotTapeLine},
    {"NoCount", "T            items  = 5", LogLineFault::NotTapeLine},
    {"ItemsOfAGrandTotal", "G          2 items  = 5", LogLineFault::NotTapeLine},
    {"TotalsOfATotal", "T          2 totals = 5", LogLineFault::NotTapeLine},
    {"NoEquals", "T          4 items    5", LogLineFault::NotTapeLine},
    {"WordsForAValue", "T          4 items  = five", LogLineFault::NotTapeLine},
    {"GoodbyeForAValue", "T          4 items  = Goodbye", LogLineFault::NotTapeLine},
    {"Cut", "T          4 it", LogLineFault::NotTapeLine},
    {"NoBlankAfterTheKey", "Tx         4 items  = 5", LogLineFault::NotTapeLine},
    {"MixedSeparators", "T          4 items  = 1.234,5", LogLineFault::MixedSeparators},
    {"ReferenceWithPercent", "#          5%", LogLineFault::NotTapeLine},
    {"ReferenceWithResult", "#          5        = 5", LogLineFault::NotTapeLine},
    {"ReferenceEmpty", "#           ", LogLineFault::NotTapeLine},
    {"ReferenceMisaligned", "#         5 ", LogLineFault::NotTapeLine},
    {"ReferenceOfElevenDigits", "#  12345678901", LogLineFault::IntegerDigits},
    {"ReferenceOfSevenDecimals", "#          1.1234567", LogLineFault::Decimals},
};

INSTANTIATE_TEST_SUITE_P(Lines, RowFaultTest, ::testing::ValuesIn(rowFaultCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The last line of a file that ends inside a desk row or a reference number:
// a row whole but for its line end is read; one cut short is left out; bytes
// that begin no row are refused.
TEST(RowMarks, ALastLineCutInsideARow) {
    for (const char* start : {"T", "=", "G", "#", "T ", "# 1", "T          4 ite"}) {
        LogLine parsed{};
        // Starts as the value not expected, as does the one further down, so the check proves that
        // the call set it.
        LineCut cut = LineCut::None;
        EXPECT_EQ(parseCutLogLine(start, &parsed, &cut), LogLineFault::None) << start;
        EXPECT_EQ(cut, LineCut::BeforeResult) << start;
    }
    LogLine whole{};
    LineCut cut = LineCut::BeforeResult;
    EXPECT_EQ(parseCutLogLine("T          4 items  = 5", &whole, &cut), LogLineFault::None);
    EXPECT_EQ(cut, LineCut::None);
    EXPECT_EQ(whole.kind, LogLineKind::Desk);
    for (const char* foreign : {"Tx", "t "}) {
        LogLine parsed{};
        EXPECT_EQ(parseCutLogLine(foreign, &parsed, &cut), LogLineFault::NotTapeLine) << foreign;
    }
}

// ---- Replay ----

std::string logLine(char pending, const std::string& operand, const std::string& result) {
    // The formatter writes the start, so a replay test depends on the figures and not on columns
    // typed by hand. The operand goes in with its sign place, as in " 7.25".
    char start[LogLineStartSize];
    const std::string text = operand + std::string(1, '\0');
    return std::string(start, formatLogLineStart(start, pending, text.c_str(), '.', false)) +
           result;
}

std::string deskLine(DeskKey key, uint64_t count, const std::string& result) {
    char start[DeskLineStartSize];
    return std::string(start, formatDeskLineStart(start, key, count)) + result;
}

// Each step: the outcome, and after a difference "logged X, computes Y".
std::vector<std::string> replayAll(const std::vector<std::string>& lines,
                                   const TapeSettings& settings) {
    // One object serves all the calls, so startReplay has to clear what an earlier run left.
    static TapeReplay replay;
    std::vector<std::string> steps;
    if (!startReplay(replay, settings)) return {"<no values>"};
    for (const std::string& line : lines) {
        const ReplayStep step = replayLogLine(replay, line);
        switch (step.outcome) {
            case ReplayOutcome::Agrees:
                steps.emplace_back("agrees");
                break;
            case ReplayOutcome::Differs:
                // An operand line has an empty count, which leaves two blanks in a row: "logged
                // 12.50, computes  12.5".
                steps.push_back("logged " + std::string(step.loggedCount) + " " +
                                std::string(step.logged) + ", computes " +
                                std::string(step.computedCount) + " " + std::string(step.computed));
                break;
            case ReplayOutcome::Reference:
                steps.emplace_back("reference");
                break;
            default:
                steps.emplace_back("other");
        }
    }
    // Reference numbers are not counted: the ten rows of SampleLog, two of them references, make 8
    // lines.
    steps.push_back(std::to_string(replay.lines) + " lines");
    endReplay(replay);
    apmGarbageCollect();
    return steps;
}

// 12.50 + 7.25 = 19.75 stays through the subtotal, + 3.10 = 22.85 is the first total and 1.00 the
// second, so the grand total is 23.85. The tests pick rows by index, so a row added in between
// would shift them.
const std::vector<std::string> SampleLog = {
    "#       2512",
    logLine(' ', " 12.50", "12.50"),
    logLine('+', " 7.25", "19.75"),
    deskLine(DeskKey::Subtotal, 2, "19.75"),
    "#        725",
    logLine('+', " 3.10", "22.85"),
    deskLine(DeskKey::Total, 3, "22.85"),
    logLine(' ', " 1", "1.00"),
    deskLine(DeskKey::Total, 1, "1.00"),
    deskLine(DeskKey::GrandTotal, 2, "23.85"),
};

TEST(DeskReplay, AgreesWithWhatTheTapeWrote) {
    EXPECT_EQ(
        replayAll(SampleLog, fixed(2)),
        (std::vector<std::string>{"reference", "agrees", "agrees", "agrees", "reference", "agrees",
                                  "agrees", "agrees", "agrees", "agrees", "8 lines"}));
}

TEST(DeskReplay, NamesACountOrATotalThatDiffers) {
    std::vector<std::string> lines = SampleLog;
    // Here the count alone is wrong, and in the row below the value alone, so both are seen to be
    // compared. The replay keeps its own figures: the wrong count in the first does not reach the
    // second.
    lines[6] = deskLine(DeskKey::Total, 2, "22.85");
    lines[9] = deskLine(DeskKey::GrandTotal, 2, "23.86");
    const std::vector<std::string> steps = replayAll(lines, fixed(2));
    EXPECT_EQ(steps[6], "logged 2 items 22.85, computes 3 items 22.85");
    EXPECT_EQ(steps[9], "logged 2 totals 23.86, computes 2 totals 23.85");
    // Without the fixed places the results keep fewer places.
    EXPECT_EQ(replayAll(SampleLog, {})[1], "logged  12.50, computes  12.5");
}

}  // namespace
