// Result codes, their messages, recording and reporting through the hook.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/apm_support.h"

namespace {

// Exercises the path of a result code: into apmLastError, through the message table, and out to
// the error hook. Reporting tests install recordingHook, which appends what it receives to
// recordedCalls, and then compare that list with the code they raised. Setting a code only stores
// it, while reporting a nonzero code stores it and also calls the hook, whose answer becomes the
// result. The hook, the last code and the call site are globals, so tests that replace a hook or a
// call site put the old one back.
struct HookCall {
    int16_t code;
    std::string message;
    std::string file;
    uint16_t line;
    std::string function;
};

std::vector<HookCall> recordedCalls;
// Used only while hookAnswersCode is false. SetUp does not reset it, so a test that clears the
// flag has to choose its own answer.
int16_t hookAnswer = 0;
bool hookAnswersCode = true;

int16_t recordingHook(int16_t code, const char* message, const char* file, uint16_t line,
                      const char* function) {
    // The three texts are copied into std::string, so an entry stays correct after a test restores
    // the call site globals. The copy needs non-null pointers, which is why an unset call site has
    // to arrive as "" and not as null.
    recordedCalls.push_back({code, message, file, line, function});
    return hookAnswersCode ? code : hookAnswer;
}

// Its address is what matters: a second hook distinct from recordingHook lets a test tell which
// one is installed.
int16_t otherHook(int16_t code, const char*, const char*, uint16_t, const char*) { return code; }

// Installs the recording hook for one test and takes it away afterwards.
class WithHook : public ::testing::Test {
  protected:
    void SetUp() override {
        recordedCalls.clear();
        // One test turns this off, so it is set again for each test that uses the fixture.
        hookAnswersCode = true;
        previous = apmSetErrorHook(recordingHook);
    }
    // GoogleTest runs this even when an ASSERT ends the test body early, so the recording hook
    // cannot stay installed.
    void TearDown() override { apmSetErrorHook(previous); }
    ApmErrorHook previous = nullptr;
};

// These two read the state the library starts with, and so must run before any
// test that installs a hook or stores a call site (they come first here, and
// ctest runs every test in a process of its own).
TEST(ErrorGlobals, StartWithNoHookAndAnEmptyCallSite) {
    EXPECT_EQ(apmErrorHook, nullptr);
    EXPECT_STREQ(apmSiteFile, "");
    EXPECT_STREQ(apmSiteFunction, "");
    EXPECT_EQ(apmSiteLine, 0);
    EXPECT_EQ(apmLastError, 0);
}

TEST(ErrorGlobals, HookSeesEmptyCallSiteBeforeTheProgramSetsIt) {
    recordedCalls.clear();
    hookAnswersCode = true;
    EXPECT_EQ(apmSetErrorHook(recordingHook), nullptr);
    EXPECT_EQ(apmReportError(ApmErrBadValue), ApmErrBadValue);
    // Taking the hook away also checks the swap: the call must hand back the hook installed two
    // lines earlier.
    EXPECT_EQ(apmSetErrorHook(nullptr), recordingHook);
    ASSERT_EQ(recordedCalls.size(), 1u);
    EXPECT_EQ(recordedCalls[0].file, "");
    EXPECT_EQ(recordedCalls[0].line, 0);
    EXPECT_EQ(recordedCalls[0].function, "");
}

struct MessageCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    int16_t code;
    const char* message;
};

class ErrorMessage : public ::testing::TestWithParam<MessageCase> {};

// EXPECT_STREQ tells null from "", so a code without a message must still give a real empty
// string.
TEST_P(ErrorMessage, IsTheFixedTextOfTheCode) {
    EXPECT_STREQ(apmErrorMessage(GetParam().code), GetParam().message);
}

// Codes are plain numbers here, so renumbering a constant makes a row fail. Warnings run from 1 to
// 4 and errors from -1 to -9; the rows for 5 and -10 sit just past each end. INT16_MIN has no
// positive counterpart in 16 bits, which matters to a lookup that negates the code.
INSTANTIATE_TEST_SUITE_P(
    EveryCode, ErrorMessage,
    ::testing::Values(
        MessageCase{"success_is_empty", 0, ""}, MessageCase{"null_argument", 1, "null argument"},
        MessageCase{"divide_by_zero", 2, "division by zero"},
        MessageCase{"truncated", 3, "result truncated"},
        MessageCase{"not_allocated", 4, "attempt to free unallocated APM value"},
        MessageCase{"no_memory", -1, "memory allocation failed"},
        MessageCase{"bad_parameter", -2, "invalid function parameter"},
        MessageCase{"null_value", -3, "null APM value"},
        MessageCase{"bad_value", -4, "bad APM value"}, MessageCase{"null_string", -5, "null value"},
        MessageCase{"bad_format", -6, "invalid string format"},
        MessageCase{"bad_base", -7, "invalid base"},
        MessageCase{"too_small", -8, "destination size is too small"},
        MessageCase{"overlap", -9, "result overlaps one or more operands"},
        MessageCase{"warning_beyond_table", 5, ""}, MessageCase{"error_beyond_table", -10, ""},
        MessageCase{"far_outside", INT16_MIN, ""}),
    [](const auto& row) { return std::string(row.param.name); });

// Stores an error and then a warning with a hook installed: the later code replaces the earlier
// one, and the hook hears of neither.
TEST(ErrorRecording, SetErrorStoresAndReturnsTheCodeOnly) {
    recordedCalls.clear();
    ApmErrorHook previous = apmSetErrorHook(recordingHook);
    EXPECT_EQ(apmSetError(ApmErrBadFormat), ApmErrBadFormat);
    EXPECT_EQ(apmLastError, ApmErrBadFormat);
    EXPECT_EQ(apmSetError(ApmWarnTruncated), ApmWarnTruncated);
    EXPECT_EQ(apmLastError, ApmWarnTruncated);
    apmSetErrorHook(previous);
    EXPECT_TRUE(recordedCalls.empty());
}

TEST(ErrorRecording, ReportWithoutHookRecordsAndReturnsTheCode) {
    ApmErrorHook previous = apmSetErrorHook(nullptr);
    EXPECT_EQ(apmReportError(ApmErrNullValue), ApmErrNullValue);
    EXPECT_EQ(apmLastError, ApmErrNullValue);
    apmSetErrorHook(previous);
}

TEST_F(WithHook, ReportOfSuccessCallsNoHook) {
    // Leaves a nonzero code behind, so the zero found below proves that reporting success stores
    // it.
    apmSetError(ApmErrBadBase);
    EXPECT_EQ(apmReportError(ApmSuccess), ApmSuccess);
    EXPECT_EQ(apmLastError, ApmSuccess);
    EXPECT_TRUE(recordedCalls.empty());
}

TEST_F(WithHook, ReportPassesCodeMessageAndCallSite) {
    const char* savedFile = apmSiteFile;
    const char* savedFunction = apmSiteFunction;
    uint16_t savedLine = apmSiteLine;
    apmSiteFile = "tally";
    // The largest uint16_t; a line number passed on through a signed 16-bit type would arrive as
    // -1.
    apmSiteLine = 65535;
    apmSiteFunction = "apmDispose";
    // 77 differs from the reported code 4, so the result shows whether the hook's answer or the
    // code came back.
    hookAnswersCode = false;
    hookAnswer = 77;

    int16_t result = apmReportError(ApmWarnNotAllocated);

    // Restored before the checks, because a failing ASSERT_EQ leaves the function at once.
    apmSiteFile = savedFile;
    apmSiteLine = savedLine;
    apmSiteFunction = savedFunction;
    EXPECT_EQ(result, 77) << "the hook's answer is the report's result";
    EXPECT_EQ(apmLastError, ApmWarnNotAllocated) << "the code itself stays recorded";
    ASSERT_EQ(recordedCalls.size(), 1u);
    EXPECT_EQ(recordedCalls[0].code, ApmWarnNotAllocated);
    EXPECT_EQ(recordedCalls[0].message, "attempt to free unallocated APM value");
    EXPECT_EQ(recordedCalls[0].file, "tally");
    EXPECT_EQ(recordedCalls[0].line, 65535);
    EXPECT_EQ(recordedCalls[0].function, "apmDispose");
}

TEST_F(WithHook, CodeOutsideTheTableReachesTheHookWithEmptyMessage) {
    EXPECT_EQ(apmReportError(-42), -42);
    ASSERT_EQ(recordedCalls.size(), 1u);
    EXPECT_EQ(recordedCalls[0].code, -42);
    EXPECT_EQ(recordedCalls[0].message, "");
}

// Follows the chain recordingHook, otherHook, null, null, where each call returns what the one
// before installed. TearDown then puts back the hook from before the fixture.
TEST_F(WithHook, SetErrorHookReturnsTheOneItReplaces) {
    EXPECT_EQ(apmSetErrorHook(otherHook), recordingHook);
    EXPECT_EQ(apmErrorHook, otherHook);
    EXPECT_EQ(apmSetErrorHook(nullptr), otherHook);
    EXPECT_EQ(apmErrorHook, nullptr);
    EXPECT_EQ(apmSetErrorHook(nullptr), nullptr);
}

// An invalid operand is reported by the test and once more as the operation's
// result, so the hook sees it twice.
TEST_F(WithHook, InvalidOperandOfAPublicOperationIsReportedTwice) {
    // A valid destination leaves the null source as the only fault.
    APM dst = apmNew(1, 0, 10);
    ASSERT_NE(dst, nullptr);
    EXPECT_EQ(apmAssign(dst, nullptr), ApmErrNullValue);
    EXPECT_EQ(apmLastError, ApmErrNullValue);
    ASSERT_EQ(recordedCalls.size(), 2u);
    for (const HookCall& call : recordedCalls) {
        EXPECT_EQ(call.code, ApmErrNullValue);
        EXPECT_EQ(call.message, "null APM value");
    }
    apmDispose(dst);
}

// Calls four routines that each return a failure code; the list staying empty shows that reporting
// is left to their callers.
TEST_F(WithHook, InternalRoutinesRecordWithoutReporting) {
    APM v = apmNew(1, 0, 10);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(apmReserveDigits(v, -1), ApmErrBadParameter);
    EXPECT_EQ(apmCheckBase(37), ApmErrBadBase);
    EXPECT_EQ(apmCheckMagic(nullptr), ApmErrNullValue);
    EXPECT_EQ(apmFreeBlock(nullptr), ApmWarnNullArgument);
    EXPECT_TRUE(recordedCalls.empty());
    apmDispose(v);
}

}  // namespace
