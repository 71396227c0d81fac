// The command line: which argument lists run the tape, which ask for help or
// the version, and which are refused, with the options each one sets; and
// the letter matching the option names go through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/options.h"

namespace {

// Checks parseArguments through a table of argument lists, then the two helpers asciiLower and
// prefixMatch that work on single letters and option words. Each row of the first table carries
// its arguments together with the expected outcome, options and fault text; logTo and with build
// the expected options on top of a default TallyOptions. The parameterized test turns a row into
// an argc and argv pair, calls the parser on fresh options and compares the result field by field.
// Rows share no state, so their order is free, but they are filled by position and the order of
// the members here must match them.
struct OptionsCase {
    const char* name;
    std::vector<std::string> arguments;  // after the program's name
    CommandLine outcome;
    TallyOptions options;    // compared only when the tape runs
    // The default lets rows that expect no fault leave it out. The test compares it for every
    // outcome, so a row for Run, Help or Version also demands that the parser left the text empty.
    std::string fault = {};  // after Rejected: what standard error is told
};

// Everything but the two log fields stays at its default, so a row built with this also demands
// that no other option was touched. Only the pointer is kept: the name must outlive the table,
// which string literals do.
TallyOptions logTo(const char* name, bool append = false) {
    TallyOptions options;
    options.logName = name;
    options.append = append;
    return options;
}

// Takes a plain function pointer, so the lambdas in the table can capture nothing. The change is
// applied to default options: with a change that sets places to 7, the row expects 7 places and
// the default for all the rest.
TallyOptions with(void (*change)(TallyOptions&)) {
    TallyOptions options;
    change(options);
    return options;
}

class ParseArgumentsTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(ParseArgumentsTest, OutcomeAndOptions) {
    const OptionsCase& c = GetParam();
    // The parser wants writable char pointers, as main gets them, so the arguments are copied into
    // strings owned by the test. The program's name takes index 0, which makes the real arguments
    // start at 1.
    std::vector<std::string> storage = {"tally"};
    storage.insert(storage.end(), c.arguments.begin(), c.arguments.end());
    std::vector<char*> argv;
    // Pointers are taken only after the last insertion into storage. Growing the vector later
    // could move the strings and leave these pointers dangling.
    for (std::string& s : storage) argv.push_back(s.data());
    // The closing null follows main's convention and is not counted in argc: for {"/log=a", "x"}
    // the parser gets argc 3 and an array of four pointers.
    argv.push_back(nullptr);
    TallyOptions options;
    std::string fault;
    // An assertion that stops the test, because comparing options after the wrong outcome would
    // only add misleading failures.
    ASSERT_EQ(parseArguments(static_cast<int>(storage.size()), argv.data(), &options, &fault),
              c.outcome);
    EXPECT_EQ(fault, c.fault);
    // Rows for Help, Version and Rejected leave their options empty, and nothing is demanded of
    // what the parser may have stored before it decided.
    if (c.outcome != CommandLine::Run) return;
    // A null name means the option was not given, while an empty one means it was given without a
    // name: "/log=" expects "", not null. The two are kept apart here, and the texts are compared
    // by content since the pointers differ.
    if (c.options.logName == nullptr) {
        EXPECT_EQ(options.logName, nullptr);
    } else {
        ASSERT_NE(options.logName, nullptr);
        EXPECT_STREQ(options.logName, c.options.logName);
    }
    // All of these are compared in each row that runs, including those the row never mentions, so
    // an option that disturbs another one's field is caught. A field newly added to TallyOptions
    // goes unchecked until it gets a line here.
    EXPECT_EQ(options.append, c.options.append);
    EXPECT_EQ(options.wide, c.options.wide);
    EXPECT_EQ(options.quiet, c.options.quiet);
    EXPECT_EQ(options.places, c.options.places);
    EXPECT_EQ(options.separator, c.options.separator);
    EXPECT_EQ(options.fixedPlaces, c.options.fixedPlaces);
    EXPECT_EQ(options.addMode, c.options.addMode);
    EXPECT_EQ(options.rounding, c.options.rounding);
    EXPECT_EQ(options.adding, c.options.adding);
    EXPECT_EQ(options.edit, c.options.edit);
    if (c.options.checkName == nullptr) {
        EXPECT_EQ(options.checkName, nullptr);
    } else {
        ASSERT_NE(options.checkName, nullptr);
        EXPECT_STREQ(options.checkName, c.options.checkName);
    }
    // As with the log, "/csv=" expects an empty name and not null. "/check=" differs: without a
    // name it is refused, so no running row expects an empty checkName.
    if (c.options.csvName == nullptr) {
        EXPECT_EQ(options.csvName, nullptr);
    } else {
        ASSERT_NE(options.csvName, nullptr);
        EXPECT_STREQ(options.csvName, c.options.csvName);
    }
}

// These short names keep the rows of the table readable.
constexpr CommandLine Run = CommandLine::Run;
constexpr CommandLine Help = CommandLine::Help;
constexpr CommandLine Version = CommandLine::Version;
constexpr CommandLine Rejected = CommandLine::Rejected;

// Each row reads name, arguments, outcome, options, fault. Limits are tested from both sides:
// 32748 places run and 32749 are refused, 20 fixed places run and 21 are refused. Fault texts
// quote the argument as it was typed, so "/WIDE" after "/wide" is reported in capitals.
const OptionsCase optionsCases[] = {
    // The log option, as it always was.
    {"NoArgument", {}, Run, {}},
    {"LogOption", {"/log=tape.txt"}, Run, logTo("tape.txt")},
    {"CapitalOptionKeepsNameCase", {"/LOG=TAPE.TXT"}, Run, logTo("TAPE.TXT")},
    {"MixedCaseOption", {"/Log=tape.txt"}, Run, logTo("tape.txt")},
    {"EmptyName", {"/log="}, Run, logTo("")},
    {"LastLogOptionWins", {"/log=a", "/log=b"}, Run, logTo("b")},
    {"OptionWithoutEquals", {"/log"}, Rejected, {}, "unknown option '/log'"},
    {"DashOption", {"-log=x"}, Rejected, {}, "unknown option '-log=x'"},
    {"OtherArgumentAfterOption", {"/log=a", "x"}, Rejected, {}, "unknown option 'x'"},
    {"OtherArgumentBeforeOption", {"x", "/log=a"}, Rejected, {}, "unknown option 'x'"},
    {"EmptyArgument", {""}, Rejected, {}, "unknown option ''"},

    // The opt-in options, in any case and any order.
    {"Wide", {"/wide"}, Run, with([](TallyOptions& o) { o.wide = true; })},
    {"QuietInCapitals", {"/QUIET"}, Run, with([](TallyOptions& o) { o.quiet = true; })},
    {"NoPlaces", {"/places=0"}, Run, with([](TallyOptions& o) { o.places = 0; })},
    {"MostPlaces", {"/Places=32748"}, Run, with([](TallyOptions& o) { o.places = 32748; })},
    {"PlacesWithLeadingZeros", {"/places=007"}, Run, with([](TallyOptions& o) { o.places = 7; })},
    {"PointSeparator", {"/sep=."}, Run, with([](TallyOptions& o) { o.separator = '.'; })},
    {"CommaSeparator", {"/SEP=,"}, Run, with([](TallyOptions& o) { o.separator = ','; })},
    {"AppendAfterLog", {"/log=t", "/append"}, Run, logTo("t", true)},
    {"AppendBeforeLog", {"/APPEND", "/log=t"}, Run, logTo("t", true)},
    {"AllTogether",
     {"/sep=,", "/quiet", "/log=day.txt", "/places=2", "/append", "/wide"},
     Run,
     [] {
         // The lambda is called on the spot, because with starts from default options and could
         // not build on the log options made here.
         TallyOptions o = logTo("day.txt", true);
         o.wide = o.quiet = true;
         o.places = 2;
         o.separator = ',';
         return o;
     }()},

    // Help and version, wherever they stand; the first of them decides.
    {"DashDashHelp", {"--help"}, Help, {}},
    {"SlashQuestionMark", {"/?"}, Help, {}},
    {"Version", {"--version"}, Version, {}},
    {"HelpAfterBadArgument", {"/x", "--help"}, Help, {}},
    {"HelpAfterLog", {"/log=never.txt", "/?"}, Help, {}},
    {"VersionBeforeHelp", {"--version", "--help"}, Version, {}},
    {"HelpInCapitals", {"--HELP"}, Rejected, {}, "unknown option '--HELP'"},
    {"VersionWithValue", {"--version=1"}, Rejected, {}, "unknown option '--version=1'"},

    // Bad values.
    {"PlacesNotANumber",
     {"/places=x"},
     Rejected,
     {},
     "bad value in '/places=x': 0 to 32748 places"},
    {"PlacesNegative",
     {"/places=-1"},
     Rejected,
     {},
     "bad value in '/places=-1': 0 to 32748 places"},
    {"PlacesPlusSign",
     {"/places=+5"},
     Rejected,
     {},
     "bad value in '/places=+5': 0 to 32748 places"},
    {"PlacesTooMany",
     {"/places=40000"},
     Rejected,
     {},
     "bad value in '/places=40000': 0 to 32748 places"},
    {"PlacesOneTooMany",
     {"/places=32749"},
     Rejected,
     {},
     "bad value in '/places=32749': 0 to 32748 places"},
    {"PlacesHugeNumber",
     {"/places=99999999999999999999"},
     Rejected,
     {},
     "bad value in '/places=99999999999999999999': 0 to 32748 places"},
    {"PlacesEmpty", {"/places="}, Rejected, {}, "bad value in '/places=': 0 to 32748 places"},
    {"PlacesFraction",
     {"/places=1.5"},
     Rejected,
     {},
     "bad value in '/places=1.5': 0 to 32748 places"},
    {"PlacesWithoutValue", {"/places"}, Rejected, {}, "unknown option '/places'"},
    {"SeparatorSemicolon",
     {"/sep=;"},
     Rejected,
     {},
     "bad value in '/sep=;': the separator is . or ,"},
    {"SeparatorEmpty", {"/sep="}, Rejected, {}, "bad value in '/sep=': the separator is . or ,"},
    {"SeparatorTwoCharacters",
     {"/sep=.."},
     Rejected,
     {},
     "bad value in '/sep=..': the separator is . or ,"},
    {"WideWithValue", {"/wide=1"}, Rejected, {}, "unknown option '/wide=1'"},
    {"LongerWord", {"/widest"}, Rejected, {}, "unknown option '/widest'"},

    // Combinations that make no sense.
    {"AppendWithoutLog", {"/append"}, Rejected, {}, "/append needs /log="},
    {"WideTwice", {"/wide", "/WIDE"}, Rejected, {}, "option '/WIDE' given twice"},
    {"QuietTwice", {"/quiet", "/log=t", "/quiet"}, Rejected, {}, "option '/quiet' given twice"},
    {"PlacesTwiceSameValue",
     {"/places=2", "/places=2"},
     Rejected,
     {},
     "option '/places=2' given twice"},
    {"SeparatorTwice", {"/sep=.", "/sep=,"}, Rejected, {}, "option '/sep=,' given twice"},
    {"AppendTwice", {"/log=t", "/append", "/append"}, Rejected, {}, "option '/append' given twice"},

    // Checking a saved log: it reads, so it writes no log and shows no tape.
    {"Check", {"/check=day.log"}, Run, with([](TallyOptions& o) { o.checkName = "day.log"; })},
    {"CheckInCapitalsKeepsNameCase", {"/CHECK=Day.LOG"}, Run, with([](TallyOptions& o) {
         // Only the option's word is matched without regard to case; the file name must come
         // through unchanged.
         o.checkName = "Day.LOG";
     })},
    {"CheckWithResultOptions", {"/places=2", "/check=d", "/wide"}, Run, with([](TallyOptions& o) {
         // Options that shape results go together with "/check=", here given on either side of it.
         o.checkName = "d";
         o.places = 2;
         o.wide = true;
     })},
    {"CheckWithoutName", {"/check="}, Rejected, {}, "/check= needs a file name"},
    {"CheckWithoutEquals", {"/check"}, Rejected, {}, "unknown option '/check'"},
    {"CheckTwice", {"/check=a", "/check=b"}, Rejected, {}, "option '/check=b' given twice"},
    {"CheckWithLog", {"/check=a", "/log=b"}, Rejected, {}, "/check= cannot be given with /log="},
    {"CheckAfterLog", {"/log=b", "/check=a"}, Rejected, {}, "/check= cannot be given with /log="},
    {"CheckWithAppend",
     {"/check=a", "/log=b", "/append"},
     Rejected,
     {},
     "/check= cannot be given with /log="},
    {"CheckWithQuiet", {"/quiet", "/check=a"}, Rejected, {}, "/check= cannot be given with /quiet"},
    // A log shows its own separator.
    {"CheckWithSeparator",
     {"/sep=,", "/check=a"},
     Rejected,
     {},
     "/check= cannot be given with /sep="},
    {"HelpWinsOverCheck", {"/check=a", "--help"}, Help, {}},

    // The tape as CSV, live or converted; a missing name is the file's fault, as the log's.
    {"CsvLive", {"/CSV=T.csv", "/log=t"}, Run, with([](TallyOptions& o) {
         o.csvName = "T.csv";
         o.logName = "t";
     })},
    {"CsvWithCheck", {"/check=a", "/csv=b"}, Run, with([](TallyOptions& o) {
         // A CSV name is allowed beside "/check=", although a log name is not, so both names must
         // be set.
         o.checkName = "a";
         o.csvName = "b";
     })},
    {"CsvEmptyName", {"/csv="}, Run, with([](TallyOptions& o) { o.csvName = ""; })},
    {"CsvTwice", {"/csv=a", "/csv=b"}, Rejected, {}, "option '/csv=b' given twice"},
    {"CsvWithoutEquals", {"/csv"}, Rejected, {}, "unknown option '/csv'"},

    // The desk machine's options.
    {"Adding", {"/ADDING"}, Run, with([](TallyOptions& o) { o.adding = true; })},
    {"FixNone", {"/fix=0"}, Run, with([](TallyOptions& o) { o.fixedPlaces = 0; })},
    {"FixMost", {"/Fix=20"}, Run, with([](TallyOptions& o) { o.fixedPlaces = 20; })},
    {"FixAddMode", {"/fix=a"}, Run, with([](TallyOptions& o) {
         // The letter stands for two settings at once: two fixed places and add mode. A plain
         // "/fix=2" must leave addMode at its default, as the row CheckWithFixAndRound expects.
         o.fixedPlaces = 2;
         o.addMode = true;
     })},
    {"FixAddModeInCapitals", {"/FIX=A"}, Run, with([](TallyOptions& o) {
         // The value "a" is matched in either case, unlike a file name.
         o.fixedPlaces = 2;
         o.addMode = true;
     })},
    {"RoundHalfAway", {"/round=5/4"}, Run, {}},
    {"RoundUp", {"/round=UP"}, Run, with([](TallyOptions& o) { o.rounding = Rounding::Up; })},
    {"RoundDownWithPlaces", {"/round=down", "/places=2"}, Run, with([](TallyOptions& o) {
         // Rounding may be combined with "/places="; it is "/fix=" that excludes it, in either
         // order.
         o.rounding = Rounding::Down;
         o.places = 2;
     })},
    {"DeskMachineTogether",
     {"/adding", "/log=t", "/fix=a", "/round=up"},
     Run,
     [] {
         // "/fix=a" accounts for both addMode and fixedPlaces below, and places stays at its
         // default.
         TallyOptions o = logTo("t");
         o.adding = o.addMode = true;
         o.fixedPlaces = 2;
         o.rounding = Rounding::Up;
         return o;
     }()},
    {"CheckWithFixAndRound", {"/check=d", "/fix=2", "/round=down"}, Run, with([](TallyOptions& o) {
         o.checkName = "d";
         o.fixedPlaces = 2;
         o.rounding = Rounding::Down;
     })},
    {"FixTooMany",
     {"/fix=21"},
     Rejected,
     {},
     "bad value in '/fix=21': 0 to 20 places, or a for add mode"},
    {"FixNotANumber",
     {"/fix=x"},
     Rejected,
     {},
     "bad value in '/fix=x': 0 to 20 places, or a for add mode"},
    {"FixEmpty",
     {"/fix="},
     Rejected,
     {},
     "bad value in '/fix=': 0 to 20 places, or a for add mode"},
    {"FixWithoutEquals", {"/fix"}, Rejected, {}, "unknown option '/fix'"},
    {"FixNegative",
     {"/fix=-1"},
     Rejected,
     {},
     "bad value in '/fix=-1': 0 to 20 places, or a for add mode"},
    {"FixAddModeWord",
     {"/fix=add"},
     Rejected,
     {},
     "bad value in '/fix=add': 0 to 20 places, or a for add mode"},
    {"FixWithPlaces", {"/fix=2", "/places=2"}, Rejected, {}, "/fix= cannot be given with /places="},
    {"PlacesWithFix",
     {"/places=20", "/fix=a"},
     Rejected,
     {},
     "/fix= cannot be given with /places="},
    {"FixTwice", {"/fix=2", "/fix=2"}, Rejected, {}, "option '/fix=2' given twice"},
    {"RoundHalf", {"/round=half"}, Rejected, {}, "bad value in '/round=half': 5/4, up or down"},
    {"RoundEmpty", {"/round="}, Rejected, {}, "bad value in '/round=': 5/4, up or down"},
    {"RoundTwice", {"/round=up", "/round=down"}, Rejected, {}, "option '/round=down' given twice"},
    {"AddingTwice", {"/adding", "/adding"}, Rejected, {}, "option '/adding' given twice"},
    {"AddingWithValue", {"/adding=1"}, Rejected, {}, "unknown option '/adding=1'"},
    {"CheckWithAdding",
     {"/check=a", "/adding"},
     Rejected,
     {},
     "/check= cannot be given with /adding"},
    {"Edit", {"/Edit", "/adding"}, Run, with([](TallyOptions& o) { o.edit = o.adding = true; })},
    {"EditTwice", {"/edit", "/edit"}, Rejected, {}, "option '/edit' given twice"},
    {"CheckWithEdit", {"/check=a", "/edit"}, Rejected, {}, "/check= cannot be given with /edit"},
    {"EditWithCsv",
     {"/edit", "/csv=t.csv"},
     Rejected,
     {},
     "/edit cannot be given with /csv= (convert the log with /check= /csv=)"},
};

// The row's name becomes the end of the test's name, so it must be unique in the table and hold
// only letters, digits and underscores, or GoogleTest rejects it.
INSTANTIATE_TEST_SUITE_P(CommandLines, ParseArgumentsTest, ::testing::ValuesIn(optionsCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Letter matching, which every option name goes through.
TEST(AsciiLower, OnlyCapitalLettersChange) {
    // Both ends of the capital range and one letter inside it.
    EXPECT_EQ(asciiLower('A'), 'a');
    EXPECT_EQ(asciiLower('Z'), 'z');
    EXPECT_EQ(asciiLower('L'), 'l');
    // The characters next to the letter ranges catch a bound that is off by one: '@' and '[' stand
    // just outside 'A' to 'Z', '`' and '{' just outside 'a' to 'z'. The code is printed as a
    // number because 0x7f has no visible form.
    for (char c : std::string("az09/=@[`{ \x7f")) EXPECT_EQ(asciiLower(c), c) << int(c);
    // A byte above ASCII must pass unchanged, whatever letter an 8-bit character set gives it.
    // Both sides are cast to char so that they compare equal where char is signed.
    EXPECT_EQ(asciiLower(static_cast<char>(0xC4)), static_cast<char>(0xC4));
}

struct PrefixCase {
    const char* name;
    const char* text;
    const char* prefix;
    // Zero means the text begins with the prefix and -1 that it does not, so the result must not
    // be read as a truth value.
    int16_t result;
};

class PrefixMatchTest : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(PrefixMatchTest, Matches) {
    EXPECT_EQ(prefixMatch(GetParam().text, GetParam().prefix), GetParam().result);
}

// Capitals occur only in the texts; the prefixes are all in lower case. With "/log" against
// "/log=" four characters agree and then the text ends where '=' is wanted, which must count as no
// match.
const PrefixCase prefixCases[] = {
    {"ExactText", "/log=", "/log=", 0},
    {"LongerText", "/log=tape.txt", "/log=", 0},
    {"CapitalsInText", "/LOG=X", "/log=", 0},
    {"MixedCase", "/Log=x", "/log=", 0},
    {"EmptyPrefix", "anything", "", 0},
    {"PrefixLongerThanText", "/log", "/log=", -1},
    {"EmptyText", "", "/log=", -1},
    {"DifferentFirstByte", "-log=x", "/log=", -1},
    {"DifferentLaterByte", "/lag=x", "/log=", -1},
};

// ValuesIn takes the whole array, so a new row is run without any count to adjust.
INSTANTIATE_TEST_SUITE_P(Texts, PrefixMatchTest, ::testing::ValuesIn(prefixCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
