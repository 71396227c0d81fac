// Pastes a file of keys into tally on a pseudo-terminal and keeps what it
// writes to the terminal.
//
// Usage: pty_paste TALLY KEYS OUTPUT
//
// The program runs on a new 80 x 40 terminal (TERM=xterm) as its session
// leader. Once it is in raw mode and has shown its instructions, every key
// is written as fast as the terminal takes it, as a terminal does with a
// paste, while its output is read; the run ends when the program has ended
// and its output is drained. Exits with the program's status.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Reads what the program wrote; false once its side is closed.
bool readSome(int master, std::string& screen, int milliseconds) {
    pollfd entry{master, POLLIN, 0};
    if (poll(&entry, 1, milliseconds) <= 0) return true;
    char buffer[65536];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    if (got <= 0) return false;  // EIO: the program's side is closed
    screen.append(buffer, static_cast<size_t>(got));
    return true;
}

bool isRaw(int master) {
    termios modes{};
    return tcgetattr(master, &modes) == 0 && (modes.c_lflag & ICANON) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: pty_paste TALLY KEYS OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    const std::string keys((std::istreambuf_iterator<char>(in)), {});

    winsize size{};
    size.ws_row = 40;
    size.ws_col = 80;
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) return 2;
    if (child == 0) {
        setenv("TERM", "xterm", 1);
        execl(argv[1], argv[1], static_cast<char*>(nullptr));
        _exit(127);
    }

    // Keys written before raw mode would be echoed and held in a line.
    std::string screen;
    bool open = true;
    while (open && (screen.find("Press S to change sign.") == std::string::npos || !isRaw(master)))
        open = readSome(master, screen, 1);

    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    size_t sent = 0;
    while (open && sent < keys.size()) {
        pollfd entries[1] = {{master, POLLIN | POLLOUT, 0}};
        if (poll(entries, 1, 5000) <= 0) break;
        if (entries[0].revents & (POLLIN | POLLHUP | POLLERR)) open = readSome(master, screen, 0);
        if (entries[0].revents & POLLOUT) {
            const ssize_t put = write(master, keys.data() + sent, keys.size() - sent);
            if (put > 0) sent += static_cast<size_t>(put);
        }
    }
    while (open) open = readSome(master, screen, 5000);

    int status = 0;
    waitpid(child, &status, 0);
    std::ofstream(argv[3], std::ios::binary) << screen;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
