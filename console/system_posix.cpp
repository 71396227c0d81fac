// The console's system on POSIX: standard input and output as file
// descriptors, the terminal's raw mode and the signal handling that gives the
// terminal its modes back on every way out, files, and the locale.
//
// Raw mode turns off echo, line editing, CR translation and output processing
// but keeps ISIG, so Ctrl-C, Ctrl-\ and Ctrl-Z still signal. The modes in force before the first
// entry are saved once and restored: by systemLeaveInteractive, on SIGINT,
// SIGQUIT, SIGTERM, SIGHUP, SIGPIPE and SIGABRT (then the process dies by the
// same signal), and before a stop on Ctrl-Z. After a stop, raw mode returns
// and the row last shown is drawn again. A death signal that finds a row on
// the screen ends it with CR LF after the modes are back.
//
// The width comes from TIOCGWINSZ. SIGWINCH is caught without SA_RESTART, so
// that a read waiting for a key returns and the console can redraw.
//
// The same deadly signals first write out the bytes held for a guarded file
// (the tape log's buffer); for that the handlers are installed as soon as a
// file is guarded, on a pipe too.
#include "console/system_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/system.h"

namespace {

constexpr int StandardInput = 0;
constexpr int StandardOutput = 1;
constexpr int StandardError = 2;

// ---- The real system behind the seam ----

long systemRead(int fd, void* buffer, size_t length) { return ::read(fd, buffer, length); }
long systemWrite(int fd, const void* data, size_t length) { return ::write(fd, data, length); }
int systemOpen(const char* name, int flags, int mode) {
    return ::open(name, flags, static_cast<mode_t>(mode));
}
int systemFsync(int fd) { return ::fsync(fd); }
int systemStartWriteback(int fd) {
#ifdef SYNC_FILE_RANGE_WRITE
    return ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
    return 0;
#endif
}
int systemClose(int fd) { return ::close(fd); }
int systemPoll(int fd, int milliseconds) {
    pollfd entry{};
    entry.fd = fd;
    entry.events = POLLIN;
    return ::poll(&entry, 1, milliseconds);
}
bool systemIsTerminal(int fd) { return ::isatty(fd) == 1; }
int systemGetModes(int fd, termios* modes) { return ::tcgetattr(fd, modes); }
int systemSetModes(int fd, const termios* modes) { return ::tcsetattr(fd, TCSANOW, modes); }
int systemSignalAction(int signal, const struct sigaction* action, struct sigaction* previous) {
    return ::sigaction(signal, action, previous);
}
int systemFileStatus(int fd, struct stat* status) { return ::fstat(fd, status); }
int systemGetColumns(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return -1;
    return size.ws_col;
}
long systemReadAt(int fd, void* buffer, size_t length, off_t offset) {
    return ::pread(fd, buffer, length, offset);
}
int systemGetRows(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return -1;
    return size.ws_row;
}

const ConsoleSystem realSystem = {
    systemRead,       systemWrite,      systemOpen,     systemFsync,    systemClose,
    systemPoll,       systemIsTerminal, systemGetModes, systemSetModes, systemSignalAction,
    systemFileStatus, systemGetColumns, systemReadAt,   systemGetRows,  systemStartWriteback};
ConsoleSystem chosenSystem{};
const ConsoleSystem* activeSystem = &realSystem;

template <typename Call>
void fillIn(Call& call, Call real) {
    if (call == nullptr) call = real;
}

// ---- Writing ----

// Writes everything, retrying after EINTR and partial writes; false after an
// error or a write that takes nothing. Safe in a signal handler.
bool writeEverything(int fd, const void* data, size_t length) {
    const char* next = static_cast<const char*>(data);
    while (length > 0) {
        const long written = activeSystem->write(fd, next, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0 || static_cast<size_t>(written) > length) return false;
        next += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

// ---- The terminal ----

// Everything a signal handler touches is set up before the handlers are
// installed, or is a sig_atomic_t or a lock-free atomic; the handlers call
// only the seam's setModes, write and setSignalAction, and sigprocmask, raise
// and _exit.

const int DeathSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGABRT};

int terminalFd = -1;
bool modesSaved = false;
termios savedModes{};
termios rawModes{};
bool deathHandlersInstalled = false;
bool stopHandlersInstalled = false;
volatile sig_atomic_t rawActive = 0;
volatile sig_atomic_t continueCount = 0;
volatile sig_atomic_t resizePending = 0;
bool watchingResizes = false;

// The file whose held bytes a deadly signal writes out.
std::atomic<SystemPendingFile*> guardedFiles[SystemGuardedFiles] = {};
static_assert(std::atomic<SystemPendingFile*>::is_always_lock_free);

// Two row images: the program fills the one not shown, then flips the index,
// so a handler always finds a complete image.
char rowImages[2][SystemRowImageCapacity];
size_t rowImageLengths[2] = {0, 0};
volatile sig_atomic_t shownImage = 0;

// The view on the alternate screen, flipped as the row images are.
constexpr char EnterAlternateScreen[] = "\x1b[?1049h";
constexpr char LeaveAlternateScreen[] = "\x1b[?1049l";
char screenImages[2][SystemScreenImageCapacity];
size_t screenImageLengths[2] = {0, 0};
volatile sig_atomic_t shownScreen = 0;
volatile sig_atomic_t screenActive = 0;
volatile sig_atomic_t screenDrawsRow = 0;

void writeText(const char* text) { writeEverything(StandardOutput, text, std::strlen(text)); }

// The normal screen back before the modes: the shell's next words land on
// it, never on the view.
void leaveAlternateScreen() {
    if (screenActive != 0) writeText(LeaveAlternateScreen);
}

termios rawModesFrom(const termios& modes) {
    termios raw = modes;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);  // ISIG stays
    // No CR translation; no XON/XOFF, which would freeze the screen on Ctrl-S.
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    // No output processing: the console ends its lines with CR LF itself, and
    // the terminal then passes the bytes on instead of looking at each one (a
    // paste of 100,000 keys draws some 600 KB).
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

int setModes(const termios& modes) {
    int result;
    do {
        result = activeSystem->setModes(terminalFd, &modes);
    } while (result != 0 && errno == EINTR);
    return result;
}

void setDisposition(int signal, void (*handler)(int), const sigset_t& mask, int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = mask;
    action.sa_flags = flags;
    activeSystem->setSignalAction(signal, &action, nullptr);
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
    if (screenActive != 0) {
        const int screen = shownScreen;
        writeText(EnterAlternateScreen);
        writeEverything(StandardOutput, screenImages[screen], screenImageLengths[screen]);
        if (screenDrawsRow == 0) return;
    }
    writeEverything(StandardOutput, rowImages[image], rowImageLengths[image]);
}

void writeGuardedFiles() {
    for (const std::atomic<SystemPendingFile*>& guarded : guardedFiles) {
        SystemPendingFile* file = guarded.load(std::memory_order_acquire);
        if (file == nullptr) continue;
        const size_t length = file->length.load(std::memory_order_acquire);
        if (length > 0) writeEverything(file->handle, file->data, length);
    }
}

// Restore, write what the guarded file holds, then die by the same signal
// with its default action. A row on the screen is ended first, so the
// shell's next words start a line of their own.
void onDeathSignal(int signal) {
    if (rawActive != 0) {
        leaveAlternateScreen();
        setModes(savedModes);
        if (rowImageLengths[shownImage] > 0) writeEverything(StandardOutput, "\r\n", 2);
    }
    writeGuardedFiles();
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

void onResize(int) { resizePending = 1; }

void installStopHandler();

// Ctrl-Z: give the terminal back, then stop the system's way. SIGCONT's
// handler brings raw mode back; when no SIGCONT came (the stop is discarded
// for an orphaned process group) this handler does it.
void onStop(int) {
    const int savedErrno = errno;
    const sig_atomic_t continuesBefore = continueCount;
    if (rawActive != 0) {
        leaveAlternateScreen();
        setModes(savedModes);
    }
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
    if (activeSystem->setSignalAction(signal, nullptr, &current) != 0) return true;
    return current.sa_handler == SIG_IGN;
}

void installDeathHandlers() {
    if (deathHandlersInstalled) return;
    deathHandlersInstalled = true;
    const sigset_t deaths = deathSignalSet();
    for (int signal : DeathSignals) {
        if (!isIgnored(signal)) setDisposition(signal, onDeathSignal, deaths, 0);
    }
}

void installHandlers() {
    installDeathHandlers();
    if (stopHandlersInstalled) return;
    stopHandlersInstalled = true;
    if (!isIgnored(SIGTSTP)) installStopHandler();
    sigset_t continueMask = deathSignalSet();
    sigaddset(&continueMask, SIGTSTP);
    setDisposition(SIGCONT, onContinue, continueMask, SA_RESTART);
}

// Blocks the deadly signals while alive, so that their handler never sees a
// guarded file half written or half changed.
class DeathSignalsHeld {
  public:
    DeathSignalsHeld() {
        const sigset_t deaths = deathSignalSet();
        sigprocmask(SIG_BLOCK, &deaths, &previous_);
    }
    ~DeathSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    DeathSignalsHeld(const DeathSignalsHeld&) = delete;
    DeathSignalsHeld& operator=(const DeathSignalsHeld&) = delete;

  private:
    sigset_t previous_{};
};

// The reason of the last failed output write; 0 when it gave none.
int outputError = 0;

// Enters raw mode on the terminal `fd` (saving its modes the first time) and
// installs the signal handlers once.
bool enterRaw(int fd) {
    if (!modesSaved) {
        if (activeSystem->getModes(fd, &savedModes) != 0) return false;
        terminalFd = fd;
        rawModes = rawModesFrom(savedModes);
        modesSaved = true;
    }
    if (fd != terminalFd) return false;
    installHandlers();
    rawActive = 1;  // first, so that a signal arriving meanwhile restores
    if (setModes(rawModes) != 0) {
        rawActive = 0;
        return false;
    }
    return true;
}

}  // namespace

// ---- The seam ----

void consoleUseSystem(const ConsoleSystem* system) {
    if (system == nullptr) {
        activeSystem = &realSystem;
        return;
    }
    ConsoleSystem chosen = *system;
    fillIn(chosen.read, realSystem.read);
    fillIn(chosen.write, realSystem.write);
    fillIn(chosen.open, realSystem.open);
    fillIn(chosen.fsync, realSystem.fsync);
    fillIn(chosen.close, realSystem.close);
    fillIn(chosen.poll, realSystem.poll);
    fillIn(chosen.isTerminal, realSystem.isTerminal);
    fillIn(chosen.getModes, realSystem.getModes);
    fillIn(chosen.setModes, realSystem.setModes);
    fillIn(chosen.setSignalAction, realSystem.setSignalAction);
    fillIn(chosen.fileStatus, realSystem.fileStatus);
    fillIn(chosen.getColumns, realSystem.getColumns);
    fillIn(chosen.readAt, realSystem.readAt);
    fillIn(chosen.getRows, realSystem.getRows);
    fillIn(chosen.startWriteback, realSystem.startWriteback);
    // A handler may read the table at any moment: it never sees one half copied.
    activeSystem = &realSystem;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    chosenSystem = chosen;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    activeSystem = &chosenSystem;
}

const ConsoleSystem* consoleRealSystem() { return &realSystem; }

// ---- Start ----

void systemPrepare() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    activeSystem->setSignalAction(SIGXFSZ, &ignore, nullptr);
}

// ---- Standard input and output ----

bool systemInputIsTerminal() { return activeSystem->isTerminal(StandardInput); }
bool systemOutputIsTerminal() { return activeSystem->isTerminal(StandardOutput); }

// A resize is told before the read and when it interrupts the read.
bool takeResize() {
    if (resizePending == 0) return false;
    resizePending = 0;
    return true;
}

SystemInput systemReadInput(unsigned char* buffer, size_t room) {
    for (;;) {
        if (takeResize()) return {0, 0, true};
        const long got = activeSystem->read(StandardInput, buffer, room);
        if (got > 0 && static_cast<size_t>(got) <= room) return {static_cast<size_t>(got), 0};
        if (got < 0 && errno == EINTR) continue;
        // Standard input left non-blocking by someone else: wait for it.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            activeSystem->poll(StandardInput, -1) > 0) {
            continue;
        }
        return {0, 0};
    }
}

bool systemInputWithin(int milliseconds) {
    for (;;) {
        const int ready = activeSystem->poll(StandardInput, milliseconds);
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

bool systemWriteOutput(const char* data, size_t length) {
    errno = 0;
    if (writeEverything(StandardOutput, data, length)) return true;
    outputError = errno;
    return false;
}

void systemOutputFailureReason(char* text, size_t room) {
    const char* reason = outputError != 0 ? std::strerror(outputError) : "";
    const size_t length = std::min(std::strlen(reason), room - 1);
    std::memcpy(text, reason, length);
    text[length] = '\0';
}

// In raw mode a terminal no longer turns LF into CR LF: a line on standard
// error gets its CR here.
void systemWriteError(const char* data, size_t length) {
    if (rawActive == 0 || !activeSystem->isTerminal(StandardError)) {
        writeEverything(StandardError, data, length);
        return;
    }
    const char* end = data + length;
    for (const char* line = data; line < end;) {
        const void* found = std::memchr(line, '\n', static_cast<size_t>(end - line));
        const char* stop = found != nullptr ? static_cast<const char*>(found) : end;
        if (!writeEverything(StandardError, line, static_cast<size_t>(stop - line))) return;
        if (stop == end) return;
        if (!writeEverything(StandardError, "\r\n", 2)) return;
        line = stop + 1;
    }
}

const char* systemRequirement() { return "a POSIX terminal$"; }

namespace {

// Terminal types that cannot move the cursor: the dumb terminal, and the
// hardcopy and glass teletypes still found in terminfo. "unknown" is what
// some systems set when nothing better is known.
const char* const NoCursorMotion[] = {"dumb",  "unknown", "emacs", "glasstty", "tty33",
                                      "tty37", "tty43",   "lpr",   "printer",  "hardcopy"};

bool lacksCursorMotion(const char* type) {
    if (type == nullptr || type[0] == '\0') return true;
    for (const char* name : NoCursorMotion) {
        if (std::strcmp(type, name) == 0) return true;
    }
    return false;
}

void watchResizes() {
    if (watchingResizes) return;
    watchingResizes = true;
    sigset_t none;
    sigemptyset(&none);
    setDisposition(SIGWINCH, onResize, none, 0);  // no SA_RESTART: a waiting read returns
}

}  // namespace

bool systemOutputMovesCursor() { return !lacksCursorMotion(std::getenv("TERM")); }

int16_t systemOutputColumns() {
    watchResizes();
    const int columns = activeSystem->getColumns(StandardOutput);
    if (columns <= 0 || columns > INT16_MAX) return 0;
    return static_cast<int16_t>(columns);
}

// ---- Interactive mode ----

// Only with a terminal at both ends: with output redirected the user keeps the
// terminal's echo and line editing.
bool systemEnterInteractive() {
    if (!activeSystem->isTerminal(StandardOutput)) return false;
    return enterRaw(StandardInput);
}

void systemLeaveInteractive() {
    if (rawActive == 0) return;
    systemLeaveScreen();
    setModes(savedModes);
    rawActive = 0;
}

void systemShowRow(const char* image, size_t length) {
    const int next = 1 - shownImage;
    if (image == nullptr || length > SystemRowImageCapacity) length = 0;
    if (length > 0) std::memcpy(rowImages[next], image, length);
    rowImageLengths[next] = length;
    shownImage = next;
}

int16_t systemOutputRows() {
    const int rows = activeSystem->getRows(StandardOutput);
    if (rows <= 0 || rows > INT16_MAX) return 0;
    return static_cast<int16_t>(rows);
}

void systemShowScreen(const char* image, size_t length, bool drawsRow) {
    if (image == nullptr) length = 0;
    length = std::min(length, SystemScreenImageCapacity);
    const int next = 1 - shownScreen;
    if (length > 0) std::memcpy(screenImages[next], image, length);
    screenImageLengths[next] = length;
    shownScreen = next;
    screenDrawsRow = drawsRow ? 1 : 0;
    if (screenActive == 0) {
        screenActive = 1;  // first, so that a signal arriving meanwhile leaves it
        writeText(EnterAlternateScreen);
    }
    writeEverything(StandardOutput, image, length);
}

void systemLeaveScreen() {
    if (screenActive == 0) return;
    writeText(LeaveAlternateScreen);
    screenActive = 0;
}

// ---- Files ----

namespace {

// Why the last file could not be opened: the system's own message.
const char* fileError = "";

int openFile(const char* name, int flags) {
    int fd;
    do {
        fd = activeSystem->open(name, flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) fileError = std::strerror(errno);
    return fd;
}

// The handle as the callers keep it, in 0..INT16_MAX.
bool handOver(int fd, int16_t* handle) {
    if (fd > INT16_MAX) {
        activeSystem->close(fd);
        fileError = std::strerror(EMFILE);
        return false;
    }
    *handle = static_cast<int16_t>(fd);
    return true;
}

bool isRegularFile(int fd) {
    struct stat status {};
    return activeSystem->fileStatus(fd, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

bool systemCreateFile(const char* name, int16_t* handle) {
    // Never overwrites a file and never follows a link at that name.
    const int fd = openFile(name, O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    return fd >= 0 && handOver(fd, handle);
}

bool systemAppendFile(const char* name, int16_t* handle) {
    // Never follows a link at that name. O_NONBLOCK keeps a named pipe without
    // a reader from holding the open; on a regular file it changes nothing.
    const int fd =
        openFile(name, O_CREAT | O_APPEND | O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    if (!isRegularFile(fd)) {
        activeSystem->close(fd);
        fileError = "Not a regular file";
        return false;
    }
    return handOver(fd, handle);
}

namespace {

// A regular file opened for reading, its status in *status; -1 when it
// cannot be opened or is something else. O_NONBLOCK keeps a named pipe
// without a writer from holding the open until it is refused; on a regular
// file it changes nothing.
int openRegularForReading(const char* name, struct stat* status) {
    const int fd = openFile(name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    if (activeSystem->fileStatus(fd, status) != 0 || !S_ISREG(status->st_mode)) {
        activeSystem->close(fd);
        fileError = S_ISDIR(status->st_mode) ? std::strerror(EISDIR) : "Not a regular file";
        return -1;
    }
    return fd;
}

// The bytes from `offset` to `size`, or fewer when the file has shrunk
// meanwhile, going on after short and interrupted reads.
bool readFrom(int fd, off_t offset, off_t size, char* buffer, size_t* got) {
    const size_t wanted = static_cast<size_t>(size - offset);
    size_t count = 0;
    while (count < wanted) {
        const long taken = activeSystem->readAt(fd, buffer + count, wanted - count,
                                                offset + static_cast<off_t>(count));
        if (taken < 0 && errno == EINTR) continue;
        if (taken < 0 || static_cast<size_t>(taken) > wanted - count) {
            fileError = std::strerror(taken < 0 ? errno : EIO);
            return false;
        }
        if (taken == 0) break;
        count += static_cast<size_t>(taken);
    }
    *got = count;
    return true;
}

}  // namespace

bool systemOpenFileForReading(const char* name, int16_t* handle) {
    struct stat status {};
    const int fd = openRegularForReading(name, &status);
    return fd >= 0 && handOver(fd, handle);
}

bool systemReadFileEnd(const char* name, void* buffer, size_t room, size_t* got) {
    struct stat status {};
    const int fd = openRegularForReading(name, &status);
    if (fd < 0) return false;
    const off_t size = status.st_size;
    // Within the branch that takes it, room is below the size and fits.
    const off_t offset = static_cast<uintmax_t>(size) > room ? size - static_cast<off_t>(room) : 0;
    const bool read = readFrom(fd, offset, size, static_cast<char*>(buffer), got);
    activeSystem->close(fd);
    return read;
}

bool systemReadFile(int16_t handle, void* buffer, size_t room, size_t* got) {
    for (;;) {
        const long count = activeSystem->read(handle, buffer, room);
        if (count >= 0 && static_cast<size_t>(count) <= room) {
            *got = static_cast<size_t>(count);
            return true;
        }
        if (count < 0 && errno == EINTR) continue;
        fileError = std::strerror(count < 0 ? errno : EIO);
        return false;
    }
}

void systemCloseReadFile(int16_t handle) { activeSystem->close(handle); }

const char* systemFileError() { return fileError; }

namespace {

// Why the last write to a file failed.
const char* fileWriteError = "";

// A write that failed without saying why took nothing: an I/O error.
bool writeFileNotingError(int fd, const void* data, size_t length) {
    errno = 0;
    if (writeEverything(fd, data, length)) return true;
    fileWriteError = std::strerror(errno != 0 ? errno : EIO);
    return false;
}

}  // namespace

bool systemWriteFile(int16_t handle, const void* data, size_t length) {
    return writeFileNotingError(handle, data, length);
}

const char* systemFileWriteError() { return fileWriteError; }

bool systemCloseFile(int16_t handle) {
    int synced;
    do {
        synced = activeSystem->fsync(handle);
    } while (synced != 0 && errno == EINTR);
    // EINTR from close (a resize signal) still closes the descriptor on the
    // systems this runs on, and the data is already durable.
    const int closed = activeSystem->close(handle);
    return synced == 0 && (closed == 0 || errno == EINTR);
}

// ---- Bytes held for a file ----

void systemGuardPending(size_t slot, SystemPendingFile* pending) {
    if (slot >= SystemGuardedFiles) return;
    if (pending != nullptr) installDeathHandlers();
    guardedFiles[slot].store(pending, std::memory_order_release);
}

// A log of a long tape would otherwise leave the whole file to the disk at
// its close, and the program waits for that: started every few held writes,
// the disk's work goes on while the tape is computed.
constexpr size_t WritebackStep = size_t{1} << 20;

bool systemWritePending(SystemPendingFile* pending) {
    const DeathSignalsHeld held;
    const size_t length = pending->length.load(std::memory_order_acquire);
    const bool written = writeFileNotingError(pending->handle, pending->data, length);
    pending->length.store(0, std::memory_order_release);
    pending->unsynced += length;
    if (written && pending->unsynced >= WritebackStep) {
        pending->unsynced = 0;
        activeSystem->startWriteback(pending->handle);
    }
    return written;
}

// ---- Locale ----

// The decimal separator of the locale the environment names, read with the
// process left in the numeric locale it had.
bool systemDecimalSeparator(char* separator) {
    const char* current = std::setlocale(LC_NUMERIC, nullptr);
    const std::string previous = current != nullptr ? current : "C";
    bool found = false;
    if (std::setlocale(LC_NUMERIC, "") != nullptr) {
        const char* point = std::localeconv()->decimal_point;
        if (point != nullptr && point[0] != '\0' && point[1] == '\0') {
            *separator = point[0];
            found = true;
        }
    }
    std::setlocale(LC_NUMERIC, previous.c_str());
    return found;
}
