// Whole-process tests on POSIX: the program under test started through pipes
// (or with its output on a given file), fed and read at once so that neither
// pipe can fill up, and stopped at a deadline.
#ifndef TESTS_SUPPORT_PROGRAM_H
#define TESTS_SUPPORT_PROGRAM_H

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

enum class ErrorOutput {
    WithOutput,  // standard error goes where standard output goes
    Apart,       // standard error through a pipe of its own
};

struct ProgramStart {
    // Every member has an initializer, so that {program, arguments} builds a
    // start without a warning for the fields left out.
    std::string program = {};                   // the path to execute
    std::vector<std::string> arguments = {};    // after the program's name
    std::vector<std::string> environment = {};  // NAME=VALUE over this process's environment
    ErrorOutput errors = ErrorOutput::WithOutput;
    // Non-empty: standard output is this file (opened for writing, e.g.
    // "/dev/full") instead of a pipe.
    std::string outputFile = {};
    // Non-empty: these bytes wait in the input pipe, already closed, before
    // the program starts (a pipe holds 64 KiB at most).
    std::string preparedInput = {};
    rlim_t fileSizeLimit = 0;  // bytes, 0 for none: as `ulimit -f` would set it
};

// A started program: its pid and this side's ends of its pipes (-1 where there
// is none). The ends are non-blocking.
struct RunningProgram {
    pid_t pid = -1;
    int input = -1;
    int output = -1;
    int errors = -1;
};

// The child gets the C library's default dispositions of the deadly signals,
// as a user's shell gives them, and SIGPIPE is ignored here from then on.
// pid is -1 when the program could not be started.
RunningProgram startProgram(const ProgramStart& start);

// Closes this side's ends that are still open (an end that is both input
// and output, as on a terminal, once).
void closeEnds(RunningProgram& program);

// In a child process: becomes the program, with the signal dispositions,
// environment and file-size limit of `start` (its descriptors as they are).
[[noreturn]] void execProgram(const ProgramStart& start);

// Adds all that a non-blocking `fd` holds now to `text`. False at its end or
// on an error (EIO: a terminal's other side has closed).
bool collectAvailable(int fd, std::string& text);

// An exit status, 128 + the signal that ended it, from waitpid's status.
int exitCode(int waitStatus);

struct ProgramOutcome {
    // The exit status, 128 + a signal, -1 when it had to be killed at the
    // deadline, -2 when it could not be started.
    int status = -2;
    std::string output;
    std::string errors;  // with ErrorOutput::Apart
};

// Starts the program, writes `input` and closes it, collects its output
// until it closes, and waits for it; kills it after `limit`.
ProgramOutcome runProgram(const ProgramStart& start, const std::string& input = "",
                          std::chrono::milliseconds limit = std::chrono::seconds(60));

// What a shell command writes to its standard output.
std::string commandOutput(const std::string& command);

// The text as one argument of a shell command line.
std::string shellQuoted(const std::string& text);

#endif
