// Replays, through the fuzz targets' own checks, every input the fuzzers
// found and every file of their committed corpus, in the ordinary build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/checks.h"
#include "support/gmp_oracle.h"

namespace {

using fuzzcheck::Operation;

// Selects the fuzzcheck function that an input is replayed through. Findings and corpus
// directories both carry one, so bytes meant for one check are not fed to another.
enum class Target { Text, Arith, Tape, Check };

// Returns the check's own failure text, with an empty string meaning the input passed. The tests
// compare the result with "", so a failing run prints the reason.
std::string check(Target target, const std::vector<uint8_t>& bytes) {
    switch (target) {
        case Target::Text:
            return fuzzcheck::checkTextRoundTrip(bytes.data(), bytes.size());
        case Target::Arith:
            return fuzzcheck::checkArithmetic(bytes.data(), bytes.size());
        case Target::Tape:
            return fuzzcheck::checkTape(bytes.data(), bytes.size());
        case Target::Check:
            return fuzzcheck::checkLogFile(bytes.data(), bytes.size());
    }
    // Reached only if a Target value has no case above. The text is not empty, so a target added
    // without a case fails its tests instead of passing unchecked.
    return "unknown target";
}

// The input is kept as raw bytes because it holds values such as 0xff that are not text.
struct Finding {
    const char* name;
    Target target;
    std::vector<uint8_t> input;
};

// Each char is converted modulo 256, so "\xff" becomes 255 even where char is signed. In the rows
// below, a literal must be split after a hex escape if a hex digit follows: "\x1b" directly joined
// to "99999" would be read as one overlong escape.
std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Inputs the fuzzers stopped on. Both were timeouts of the tape fuzzer:
// powers near the 32767-digit limit, which took seconds while a power was one
// multiplication per factor. These rows keep showing that the tape stays well
// formed when powers fail at the limit.
const Finding findings[] = {
    {"PowersOfPowersUntilTheDigitLimit", Target::Tape,
     bytesOf(std::string("2002^8\xff\xff\xff\xff\xff\r\xff^8\xff\xff\xff\xff\xff\r\xff^21+10\xff"
                         "^8\xff\xff\xff\xff\xff\r\xff^21+10S21+10S%\x1b\r\x1b"))},
    {"PowerOfALongProductWithAnAltKeyInTheExponent", Target::Tape,
     bytesOf(std::string("9999999999*9999999998*9999999999*9999999999*9999999999*9999999999*"
                         "9999992^8\x1b"
                         "99999*\r\xb0"))},
};

// Found by argument-dependent lookup, so it must stay in the namespace of Finding. Without it
// GoogleTest would print the parameter as a dump of the object's bytes.
void PrintTo(const Finding& f, std::ostream* os) { *os << f.name; }

class FuzzFinding : public testing::TestWithParam<Finding> {};

TEST_P(FuzzFinding, PassesItsChecks) { EXPECT_EQ(check(GetParam().target, GetParam().input), ""); }

// The row's name becomes the end of the test name, so names must be unique within the list and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Findings, FuzzFinding, testing::ValuesIn(findings),
                         [](const testing::TestParamInfo<Finding>& row) { return row.param.name; });

// The name serves twice: as the directory below fuzz/corpus and, without its prefix, as the test's
// name.
struct CorpusDirectory {
    const char* name;
    Target target;
};

void PrintTo(const CorpusDirectory& d, std::ostream* os) { *os << d.name; }

class FuzzCorpus : public testing::TestWithParam<CorpusDirectory> {};

TEST_P(FuzzCorpus, EveryFilePassesItsChecks) {
    const std::filesystem::path directory =
        std::filesystem::path(TALLY_SOURCE_DIR) / "fuzz" / "corpus" / GetParam().name;
    // Stops the test here if the directory is missing; otherwise the directory_iterator below
    // would throw instead of reporting the path.
    ASSERT_TRUE(std::filesystem::is_directory(directory)) << directory;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        // Binary mode keeps every byte as stored. In text mode some platforms would turn "\r\n"
        // into "\n", and the check would see other keys than the fuzzer did.
        std::ifstream in(entry.path(), std::ios::binary);
        // The empty braces become a default-constructed iterator, which marks the end of the
        // stream.
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        // EXPECT rather than ASSERT, so one failing file does not hide the ones after it.
        EXPECT_EQ(check(GetParam().target, bytes), "") << entry.path();
        ++files;
    }
    // An empty directory would otherwise pass without a single check having run.
    EXPECT_GT(files, 0);
}

INSTANTIATE_TEST_SUITE_P(Corpus, FuzzCorpus,
                         testing::Values(CorpusDirectory{"fuzz_text", Target::Text},
                                         CorpusDirectory{"fuzz_arith", Target::Arith},
                                         CorpusDirectory{"fuzz_tape", Target::Tape},
                                         CorpusDirectory{"fuzz_check", Target::Check}),
                         [](const testing::TestParamInfo<CorpusDirectory>& row) {
                             // Drops the five characters of "fuzz_", so "fuzz_text" gives the test
                             // name "text". A directory name shorter than five characters would
                             // make substr throw.
                             return std::string(row.param.name).substr(5);
                         });

}  // namespace

// The tape check must refuse what a broken program would print.
namespace {

// Must end with the blank line: deskHeader cuts off exactly that last newline to insert its own
// line of instructions there. It must also be defined before deskHeader, which is built from it at
// start-up.
const std::string header =
    "tally v1.0 - a 'rolling' calculator. (c) the tally developers\n"
    "\n"
    "Enter an operand, followed by an operator, followed by an operand. ESC to quit.\n"
    "Operators: + add  - sub  / div  * mul  % perc  ^ exp.  Press S to change sign.\n"
    "\n";
const std::string goodbye = "                     = Goodbye\n";

// Rows carry their own newlines, since the tests join header, rows and closing row without adding
// anything.
struct ScreenCase {
    const char* name;
    std::string rows;  // between the header and the closing row
    bool wellFormed;
};

// Columns count from 0. In the accepted rows the operator is in column 0, the last integer digit
// in column 12, "=" in column 21 and the result starts in column 23. The cut result shows the
// right edge: 53 nines and three dots are 56 characters, filling columns 23 to 78.
// EqualsOneColumnLate moves "=" to column 22, while OperandNotOnColumn12 ends its operand in
// column 11 but keeps "=" in 21.
const ScreenCase screenCases[] = {
    {"TheExampleTape",
     "           12        = 12\n+           3        = 15\n*           2        = 30\n", true},
    {"NegativeOperandWithDecimalsAndPercent", "+          -1.25%    = -0.5\n", true},
    {"CutResult", "*  9999999999        = " + std::string(53, '9') + "...\n", true},
    {"Message", "/           0        = DIV BY ZERO\n", true},
    {"EqualsOneColumnLate", "           12         = 12\n", false},
    {"OperandNotOnColumn12", "          12         = 12\n", false},
    {"UnknownOperatorInColumn0", "x          12        = 12\n", false},
    {"TrailingFractionZero", "           1.50      = 1.50\n", false},
    {"NegativeZero", "-           5        = -0\n", false},
    {"LeadingZero", "           7        = 07\n", false},
    {"ResultBeyondColumn78", "           1        = " + std::string(57, '1') + "\n", false},
    {"InternalError", "           1        = INTERNAL ERROR\n", false},
    {"ElevenIntegerDigits", "  99999999999        = 99999999999\n", false},
};

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

// The plain TEST further down can reuse this suite name, because GoogleTest puts the
// instantiation's prefix before parameterized suites: these run as "Rows/ScreenCheck".
class ScreenCheck : public testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenCheck, AcceptsOnlyWellFormedRows) {
    const std::string failure = fuzzcheck::checkScreen(header + GetParam().rows + goodbye, '.');
    if (GetParam().wellFormed) {
        EXPECT_EQ(failure, "");
    } else {
        // Only asks that some failure is reported, not which one, so a row refused for another
        // reason than its name says would pass too.
        EXPECT_NE(failure, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ScreenCheck, testing::ValuesIn(screenCases),
                         [](const testing::TestParamInfo<ScreenCase>& row) {
                             return row.param.name;
                         });

// With the desk machine's options: the rows of the desk keys, their line of
// instructions, and results with exactly the fixed places.
const std::string deskHeader =
    header.substr(0, header.size() - 1) +
    "Desk keys: T or Enter total  = subtotal  G grand total  # reference number.\n\n";
// The first value admits the desk rows and requires their line of instructions; the second is the
// number of decimals every numeric result must show.
const fuzzcheck::TapeShape addMode = {true, 2};

// A count ends in column 12 like an operand, and its word starts in column 14. The word is
// singular for 1 alone, so 0 takes "totals"; T and "=" count items, G counts totals. With two
// fixed places 12 and 12.000 are both refused, and a result that rounds to zero may not keep its
// sign: -0.001 must not give -0.00. A reference row ends after its number, without "=" or result.
const ScreenCase deskScreenCases[] = {
    {"TotalsAndReferences",
     "#        2512\n           12.50     = 12.50\n=           1 item   = 12.50\n"
     "T           1 item   = 12.50\nG           1 total  = 12.50\nG           0 totals = 0.00\n",
     true},
    {"TenDigitCount", "T  1234567890 items  = 0.00\n", true},
    {"FailedTotal", "T           3 items  = OUT OF MEM\n", true},
    {"CountOneColumnLeft", "T          3  items  = 0.00\n", false},
    {"OneItems", "T           1 items  = 0.00\n", false},
    {"ItemsOfAGrandTotal", "G           2 items  = 0.00\n", false},
    {"ResultWithoutItsPlaces", "           12        = 12\n", false},
    {"ResultWithMorePlaces", "           12        = 12.000\n", false},
    {"NegativeZero", "           -0.001    = -0.00\n", false},
    {"ReferenceWithAResult", "#        2512        = 2512\n", false},
    {"ReferenceWithPercent", "#        2512%\n", false},
    {"EmptyReference", "#\n", false},
};

class DeskScreenCheck : public testing::TestWithParam<ScreenCase> {};

TEST_P(DeskScreenCheck, AcceptsOnlyWellFormedRows) {
    const std::string failure =
        fuzzcheck::checkScreen(deskHeader + GetParam().rows + goodbye, '.', addMode);
    if (GetParam().wellFormed) {
        EXPECT_EQ(failure, "");
    } else {
        EXPECT_NE(failure, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, DeskScreenCheck, testing::ValuesIn(deskScreenCases),
                         [](const testing::TestParamInfo<ScreenCase>& row) {
                             return row.param.name;
                         });

// The desk rows are no rows without /adding, and the line of instructions
// comes with it alone.
TEST(DeskScreenCheck, OnlyWithTheDeskKeys) {
    EXPECT_NE(fuzzcheck::checkScreen(header + "T           1 item   = 5\n" + goodbye, '.'), "");
    EXPECT_NE(fuzzcheck::checkScreen(deskHeader + goodbye, '.'), "");
    EXPECT_NE(fuzzcheck::checkScreen(header + goodbye, '.', addMode), "");
    // Fixed places do not depend on the desk keys: with them alone the plain header stays right,
    // and 12.50 keeps its final zero.
    EXPECT_EQ(fuzzcheck::checkScreen(header + "           12.50     = 12.50\n" + goodbye, '.',
                                     {false, 2}),
              "");
}

// With /notes: a note in column 40 or two blanks after a longer result, at
// most 60 characters, and titles from column 2; desk rows keep theirs.
const std::string pad(size_t n) { return std::string(n, ' '); }
// The padding follows from the result starting in column 23. "12" ends in column 24, so 15 blanks
// put the note in column 40; "DIV BY ZERO" ends in column 33 and needs 6. Thirty-one ones end in
// column 53, past column 40, so two blanks follow and the note starts in column 56. In
// BadRowBesideANote "=" is one column late, and the padding is one shorter so that the note itself
// still stands in column 40.
const ScreenCase noteScreenCases[] = {
    {"NoteInColumn40", "           12        = 12" + pad(15) + "Rent\n", true},
    {"NoteAfterAMessage", "/           0        = DIV BY ZERO" + pad(6) + "x, y\n", true},
    {"NoteAfterALongResult", "            1        = " + std::string(31, '1') + "  Rent\n", true},
    {"NoteOfSixtyCharacters", "           12        = 12" + pad(15) + std::string(60, 'n') + "\n",
     true},
    {"Title", "  March 2512\n           12        = 12\n", true},
    {"NoteOneColumnEarly", "           12        = 12" + pad(14) + "Rent\n", false},
    {"NoteOneBlankAfterAResult", "            1        = " + std::string(31, '1') + " Rent\n",
     false},
    {"NoteOfSixtyOneCharacters",
     "           12        = 12" + pad(15) + std::string(61, 'n') + "\n", false},
    {"BadRowBesideANote", "+          12         = 12" + pad(14) + "Rent\n", false},
    {"TitleOfSixtyOneCharacters", "  " + std::string(61, 't') + "\n", false},
};

class NoteScreenCheck : public testing::TestWithParam<ScreenCase> {};

TEST_P(NoteScreenCheck, AcceptsOnlyWellFormedRows) {
    // No desk keys, no fixed number of decimals (-1), and notes allowed.
    const std::string failure =
        fuzzcheck::checkScreen(header + GetParam().rows + goodbye, '.', {false, -1, true});
    if (GetParam().wellFormed) {
        EXPECT_EQ(failure, "");
    } else {
        EXPECT_NE(failure, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, NoteScreenCheck, testing::ValuesIn(noteScreenCases),
                         [](const testing::TestParamInfo<ScreenCase>& row) {
                             return row.param.name;
                         });

TEST(NoteScreenCheck, DeskRowsAndReferencesCarryNotesAndOnlyWithNotes) {
    // A reference has no result, so its note is padded from the number: 2512 ends in column 12,
    // and 27 blanks lead to column 40. The middle row has no note, which shows that notes stay
    // optional.
    const std::string rows = "#        2512" + pad(27) +
                             "Invoice\n           12.50     = 12.50\n"
                             "T           1 item   = 12.50" +
                             pad(12) + "Total\n";
    EXPECT_EQ(fuzzcheck::checkScreen(deskHeader + rows + goodbye, '.', {true, 2, true}), "");
    // The same rows without the notes flag must fail, and so must a title on a plain tape in the
    // next line.
    EXPECT_NE(fuzzcheck::checkScreen(deskHeader + rows + goodbye, '.', addMode), "");
    EXPECT_NE(fuzzcheck::checkScreen(header + "  March\n" + goodbye, '.'), "");
    // The closing row carries the note of the line that ESC left.
    EXPECT_EQ(fuzzcheck::checkScreen(header + "^           6        = Goodbye" + pad(10) + "far\n",
                                     '.', {false, -1, true}),
              "");
}

TEST(ScreenCheck, RequiresTheClosingGoodbyeAndWholeLines) {
    EXPECT_NE(fuzzcheck::checkScreen(header + "           12        = 12\n", '.'), "");
    // The closing row is complete except for its newline, so an output cut off there is noticed.
    EXPECT_NE(fuzzcheck::checkScreen(header + "                     = Goodbye", '.'), "");
    // A tape without any rows is well formed.
    EXPECT_EQ(fuzzcheck::checkScreen(header + goodbye, '.'), "");
}

// The oracle of division the arithmetic check uses: halves away from zero,
// in both directions.
TEST(DivisionOracle, RoundsHalvesAwayFromZero) {
    using gmp_oracle::roundedHalfAwayFromZero;
    // mpq values compare correctly only in lowest terms, and the string constructor does not
    // reduce them. This numerator is divisible by neither 2 nor 5, so the fraction is already
    // reduced.
    EXPECT_EQ(roundedHalfAwayFromZero(mpq_class(2, 3), 20),
              mpq_class("66666666666666666667/100000000000000000000"));
    // -1/8 is -12.5 hundredths, a tie that must go to -13, not up to -12. Dividing two values
    // gives a positive denominator, which mpq_class(1, -8) would not without a call to
    // canonicalize.
    EXPECT_EQ(roundedHalfAwayFromZero(mpq_class(1) / mpq_class(-8), 2), mpq_class(-13, 100));
    // With three places -0.125 is exact and must come back unchanged.
    EXPECT_EQ(roundedHalfAwayFromZero(mpq_class(-1, 8), 3), mpq_class("-1/8"));
    // -0.004 is -0.4 hundredths, less than half, so it rounds to zero.
    EXPECT_EQ(roundedHalfAwayFromZero(mpq_class(-1, 250), 2), mpq_class(0));
}

TEST(TapeBudget, LetsThroughTwoLongPowersPerInput) {
    const auto affordable = [](const std::string& keys) {
        return fuzzcheck::tapeIsAffordable(reinterpret_cast<const uint8_t*>(keys.data()),
                                           keys.size());
    };
    EXPECT_TRUE(affordable("12+3*2\r\x1b"));
    EXPECT_TRUE(affordable("2^99\r3^99\r\x1b"));
    // A ten-digit exponent alone does not exhaust the budget, even with ordinary operations after
    // it.
    EXPECT_TRUE(affordable("2^9999999999\r3*4/5\r\x1b"));
    EXPECT_TRUE(affordable(".5^30000S\r.2^19999S\r\x1b"));
    // The first power is long and two more follow. Small ones such as 3^9 and 4^9 are enough to
    // refuse the input, though two powers pass above.
    EXPECT_FALSE(affordable("2^99999\r3^9\r4^9\r\x1b"));
    EXPECT_FALSE(affordable("2^99999^9^9\r\x1b"));          // powers of the long power
    EXPECT_FALSE(affordable("2^99999\r3^9\r4^\x1b[A9\r"));  // a digit after a sequence counts
    EXPECT_FALSE(affordable("2^99999\r3^9\r\x1b[A4^9\r"));  // a "^" near a sequence counts
}

}  // namespace

// The text check at the 16-bit limits, which a short fuzzing run rarely reaches.
namespace {

struct LongText {
    const char* name;
    int16_t base;
    std::string text;
};

void PrintTo(const LongText& t, std::ostream* os) { *os << t.name; }

// The limit is 32767, the largest int16_t: 32766 characters are the longest text taken, and the
// sign and separator count towards them. In base 10000 four decimal digits make one digit, so each
// side of the separator is padded to a multiple of four. 16380 is one already, giving 32760 digits
// in all; 16383 and 16382 both grow to 16384, and their sum of 32768 no longer fits 16 bits
// although the text itself has only 32766 characters.
const LongText longTexts[] = {
    {"LongestTextFitsTheLargestBuffer", 10, std::string(32766, '7')},
    {"TextOfTheLimitIsRefused", 10, std::string(32767, '7')},
    {"WrittenTextOneLongerThanTheBufferIsCut", 10, "." + std::string(32765, '3')},
    {"LongestTextThatRegroupsInBase10000", 10000,
     std::string(16380, '9') + "." + std::string(16380, '1')},
    {"TextWhosePaddedDigitsPass16BitsRegroupsInBase10000", 10000,
     std::string(16383, '9') + "." + std::string(16382, '1')},
    {"LongestTextInBase2", 2, "-" + std::string(32765, '1')},
};

class LongTextCheck : public testing::TestWithParam<LongText> {};

TEST_P(LongTextCheck, PassesTheRoundTrip) {
    // The temporary that textInput returns lives until the whole call has finished, so the pointer
    // stays valid during the check. The size is the text's length plus one and must stay in step
    // with what textInput builds.
    EXPECT_EQ(
        fuzzcheck::checkTextRoundTrip(fuzzcheck::textInput(GetParam().base, GetParam().text).data(),
                                      GetParam().text.size() + 1),
        "");
}

INSTANTIATE_TEST_SUITE_P(Limits, LongTextCheck, testing::ValuesIn(longTexts),
                         [](const testing::TestParamInfo<LongText>& row) {
                             return row.param.name;
                         });

}  // namespace
