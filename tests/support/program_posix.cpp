/*
 * Starts a child with its standard streams on pipes or a file, feeds and drains it from one poll
 * loop, and turns its end into a status. runProgram calls startProgram, which forks: the child
 * goes through becomeProgram into execProgram, and the parent keeps its own pipe ends in a
 * RunningProgram. A descriptor of -1 means none or already closed. Each side must close the ends
 * it does not use, since a pipe reports its end only when no writer is left.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "support/program.h"

extern char** environ;

namespace {

void closeIfOpen(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// The environment with `overrides` replacing variables of the same name.
std::vector<std::string> environmentWith(const std::vector<std::string>& overrides) {
    std::vector<std::string> all;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        // The name keeps its '=', so an override PATH=x replaces PATH=/bin but leaves PATHEXT=y.
        const std::string name = variable.substr(0, variable.find('=') + 1);
        bool replaced = false;
        for (const std::string& o : overrides) replaced = replaced || o.rfind(name, 0) == 0;
        if (!replaced) all.push_back(variable);
    }
    all.insert(all.end(), overrides.begin(), overrides.end());
    return all;
}

// In the child, between fork and exec.
[[noreturn]] void becomeProgram(const ProgramStart& start, int input[2], int output[2],
                                int error[2], int outputFile) {
    dup2(input[0], STDIN_FILENO);
    dup2(outputFile >= 0 ? outputFile : output[1], STDOUT_FILENO);
    // Standard output is already in place, so without a pipe of its own standard error copies it,
    // be it a pipe or the file.
    dup2(error[1] >= 0 ? error[1] : STDOUT_FILENO, STDERR_FILENO);
    for (int fd : {input[0], input[1], output[0], output[1], error[0], error[1], outputFile}) {
        // A child still holding the write end of its own input would never read end of file. The
        // test spares the three streams just set up, and skips -1.
        if (fd > STDERR_FILENO) close(fd);
    }
    execProgram(start);
}

bool preparedInputWritten(const ProgramStart& start, int input[2]) {
    if (start.preparedInput.empty()) return true;
    // No reader exists yet, so bytes beyond the pipe's capacity would block this write for good.
    const ssize_t put = write(input[1], start.preparedInput.data(), start.preparedInput.size());
    closeIfOpen(input[1]);
    return put == static_cast<ssize_t>(start.preparedInput.size());
}

}  // namespace

void execProgram(const ProgramStart& start) {
    std::vector<std::string> arguments = {start.program};
    arguments.insert(arguments.end(), start.arguments.begin(), start.arguments.end());
    std::vector<std::string> environment = environmentWith(start.environment);
    std::vector<char*> argv;
    std::vector<char*> envp;
    // The pointers go into the strings' own storage, so both vectors must stay unchanged until
    // execve.
    for (std::string& s : arguments) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : environment) envp.push_back(s.data());
    envp.push_back(nullptr);
    if (start.fileSizeLimit > 0) {
        const rlimit limit{start.fileSizeLimit, start.fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Ignored signals stay ignored across exec, and startProgram has the parent ignore SIGPIPE.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) std::signal(signal, SIG_DFL);
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve fails; _exit skips the exit handlers and stream buffers inherited
    // from the parent.
    _exit(127);
}

RunningProgram startProgram(const ProgramStart& start) {
    int input[2] = {-1, -1}, output[2] = {-1, -1}, error[2] = {-1, -1};
    int outputFile = -1;
    bool ready = pipe(input) == 0;
    if (ready && start.outputFile.empty()) ready = pipe(output) == 0;
    if (ready && !start.outputFile.empty()) {
        outputFile = open(start.outputFile.c_str(), O_WRONLY | O_CLOEXEC);
        ready = outputFile >= 0;
    }
    if (ready && start.errors == ErrorOutput::Apart) ready = pipe(error) == 0;
    if (ready) ready = preparedInputWritten(start, input);
    std::signal(SIGPIPE, SIG_IGN);
    const pid_t pid = ready ? fork() : -1;
    if (pid == 0) becomeProgram(start, input, output, error, outputFile);
    // Done after a failure as well: each end not opened is still -1, so one path cleans up
    // whatever was made.
    for (int* fd : {&input[0], &output[1], &error[1], &outputFile}) closeIfOpen(*fd);
    RunningProgram program{pid, input[1], output[0], error[0]};
    if (pid < 0) {
        closeEnds(program);
        return program;
    }
    for (int fd : {program.input, program.output, program.errors}) {
        if (fd >= 0) setNonBlocking(fd);
    }
    return program;
}

void closeEnds(RunningProgram& program) {
    if (program.input == program.output) program.input = -1;
    closeIfOpen(program.input);
    closeIfOpen(program.output);
    closeIfOpen(program.errors);
}

bool collectAvailable(int fd, std::string& text) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<size_t>(got));
            continue;
        }
        // EAGAIN means empty for now; a read of 0 is the end of the stream.
        return got < 0 && (errno == EAGAIN || errno == EINTR);
    }
}

int exitCode(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return -1;
}

ProgramOutcome runProgram(const ProgramStart& start, const std::string& input,
                          std::chrono::milliseconds limit) {
    RunningProgram program = startProgram(start);
    ProgramOutcome outcome;
    if (program.pid < 0) return outcome;
    size_t written = 0;
    if (input.empty()) closeIfOpen(program.input);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // With the output on a file the input may be the only pipe left to serve.
    while ((program.input >= 0 || program.output >= 0 || program.errors >= 0) &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd fds[3] = {
            {program.output, POLLIN, 0}, {program.errors, POLLIN, 0}, {program.input, POLLOUT, 0}};
        // A negative fd is passed over by poll.
        if (poll(fds, 3, 100) < 0 && errno != EINTR) break;
        // Once the program has closed its input, poll reports POLLERR, the write fails with EPIPE,
        // and only the input is given up.
        if ((fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            const ssize_t n = write(program.input, input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
                closeIfOpen(program.input);
            }
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            if (!collectAvailable(program.output, outcome.output)) closeIfOpen(program.output);
        }
        if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            if (!collectAvailable(program.errors, outcome.errors)) closeIfOpen(program.errors);
        }
    }
    closeEnds(program);
    int status = 0;
    pid_t ended = 0;
    // A program may close its output and run on, so its end is awaited within the same deadline.
    while ((ended = waitpid(program.pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        usleep(2000);
    }
    if (ended == program.pid) {
        outcome.status = exitCode(status);
        return outcome;
    }
    kill(program.pid, SIGKILL);
    // Reaps the killed child, so that no zombie stays behind.
    waitpid(program.pid, &status, 0);
    outcome.status = -1;
    return outcome;
}

std::string commandOutput(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    pclose(pipe);
    return output;
}

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    // A quote cannot stand inside single quotes, so it closes them, follows escaped and opens them
    // again: it's becomes 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
