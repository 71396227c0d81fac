#include "frontend/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

// Everything a signal handler touches is set up before the handlers are
// installed, or is a sig_atomic_t; the handlers call only tcsetattr, write,
// sigaction, sigprocmask, raise and _exit.
namespace {

const int DeathSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGABRT};

int terminalFd = -1;
bool modesSaved = false;
termios savedModes{};
termios rawModes{};
bool handlersInstalled = false;
volatile sig_atomic_t rawActive = 0;
volatile sig_atomic_t continueCount = 0;

// Two row images: the program fills the one not shown, then flips the index,
// so a handler always finds a complete image.
char rowImages[2][TerminalRowImageCapacity];
size_t rowImageLengths[2] = {0, 0};
volatile sig_atomic_t shownImage = 0;

termios rawModesFrom(const termios& modes) {
    termios raw = modes;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);  // ISIG stays
    // No CR translation; no XON/XOFF, which would freeze the screen on Ctrl-S.
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

int setModes(const termios& modes) {
    int result;
    do {
        result = tcsetattr(terminalFd, TCSANOW, &modes);
    } while (result != 0 && errno == EINTR);
    return result;
}

void writeImage(const char* bytes, size_t length) {
    while (length > 0) {
        const ssize_t written = write(STDOUT_FILENO, bytes, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes += written;
        length -= static_cast<size_t>(written);
    }
}

void setDisposition(int signal, void (*handler)(int), const sigset_t& mask, int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = mask;
    action.sa_flags = flags;
    sigaction(signal, &action, nullptr);
}

void setDefault(int signal) {
    sigset_t none;
    sigemptyset(&none);
    setDisposition(signal, SIG_DFL, none, 0);
}

void unblock(int signal) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void resumeRawMode() {
    if (rawActive == 0) return;
    setModes(rawModes);
    const int image = shownImage;
    writeImage(rowImages[image], rowImageLengths[image]);
}

// Restore, then die by the same signal with its default action.
void onDeathSignal(int signal) {
    if (rawActive != 0) setModes(savedModes);
    setDefault(signal);
    raise(signal);
    unblock(signal);
    _exit(128 + signal);  // only if the default action did not end the process
}

void onContinue(int) {
    const int savedErrno = errno;
    continueCount = continueCount + 1;
    resumeRawMode();
    errno = savedErrno;
}

void installStopHandler();

// Ctrl-Z: give the terminal back, then stop the system's way. SIGCONT's
// handler brings raw mode back; when no SIGCONT came (the stop is discarded
// for an orphaned process group) this handler does it.
void onStop(int) {
    const int savedErrno = errno;
    const sig_atomic_t continuesBefore = continueCount;
    if (rawActive != 0) setModes(savedModes);
    setDefault(SIGTSTP);
    raise(SIGTSTP);
    unblock(SIGTSTP);  // the process stops here until continued
    installStopHandler();
    if (continueCount == continuesBefore) resumeRawMode();
    errno = savedErrno;
}

sigset_t deathSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : DeathSignals) sigaddset(&set, signal);
    return set;
}

void installStopHandler() { setDisposition(SIGTSTP, onStop, deathSignalSet(), SA_RESTART); }

// A signal ignored when the program started (nohup, a shell without job
// control) stays ignored.
bool isIgnored(int signal) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0) return true;
    return current.sa_handler == SIG_IGN;
}

void installHandlers() {
    const sigset_t deaths = deathSignalSet();
    for (int signal : DeathSignals) {
        if (!isIgnored(signal)) setDisposition(signal, onDeathSignal, deaths, 0);
    }
    if (!isIgnored(SIGTSTP)) installStopHandler();
    sigset_t continueMask = deaths;
    sigaddset(&continueMask, SIGTSTP);
    setDisposition(SIGCONT, onContinue, continueMask, SA_RESTART);
}

}  // namespace

bool terminalEnterRaw(int fd) {
    if (!modesSaved) {
        if (tcgetattr(fd, &savedModes) != 0) return false;
        terminalFd = fd;
        rawModes = rawModesFrom(savedModes);
        modesSaved = true;
    }
    if (fd != terminalFd) return false;
    if (!handlersInstalled) {
        installHandlers();
        handlersInstalled = true;
    }
    rawActive = 1;  // first, so that a signal arriving meanwhile restores
    if (setModes(rawModes) != 0) {
        rawActive = 0;
        return false;
    }
    return true;
}

void terminalRestore() {
    if (rawActive == 0) return;
    setModes(savedModes);
    rawActive = 0;
}

bool terminalIsRaw() { return rawActive != 0; }

void terminalShowRow(const char* bytes, size_t length) {
    const int next = 1 - shownImage;
    if (bytes == nullptr || length > TerminalRowImageCapacity) length = 0;
    if (length > 0) std::memcpy(rowImages[next], bytes, length);
    rowImageLengths[next] = length;
    shownImage = next;
}
