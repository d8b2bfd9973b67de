#include "Password.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>

#include "ib/Exception.h"

namespace cli {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

[[noreturn]] void cannotRead(const std::string& path, int error) {
    throw ib::Exception("cannot read password file '" + path + "': " + std::strerror(error));
}
}  // namespace

std::string ReadPasswordFile(const std::string& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) cannotRead(path, errno);
    std::string line;
    char buffer[256];
    for (;;) {
        ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) cannotRead(path, errno);
        std::string_view chunk(buffer, static_cast<std::size_t>(n));
        const auto end = chunk.find('\n');
        line += chunk.substr(0, end);
        if (n == 0 || end != std::string_view::npos) break;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

namespace {

// The terminal state to put back from a signal handler: only plain data that
// tcsetattr can use there.
int gTerminal = -1;
termios gSaved{};

void restoreAndReraise(int signal) {
    if (gTerminal >= 0) ::tcsetattr(gTerminal, TCSAFLUSH, &gSaved);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

constexpr int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

// Echo off for its lifetime, with handlers that put it back on any signal
// that would stop or end the process.
class EchoOff {
public:
    explicit EchoOff(int fd) {
        if (::tcgetattr(fd, &gSaved) != 0) return;
        gTerminal = fd;
        struct sigaction action {};
        action.sa_handler = restoreAndReraise;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kPromptSignals); ++i)
            ::sigaction(kPromptSignals[i], &action, &previous_[i]);
        termios quiet = gSaved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    ~EchoOff() {
        if (gTerminal < 0) return;
        ::tcsetattr(gTerminal, TCSAFLUSH, &gSaved);
        for (std::size_t i = 0; i < std::size(kPromptSignals); ++i)
            ::sigaction(kPromptSignals[i], &previous_[i], nullptr);
        gTerminal = -1;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    struct sigaction previous_[std::size(kPromptSignals)]{};
};

void writeAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace

std::optional<std::string> PromptPassword(const std::string& user) {
    FileDescriptor tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (tty.get() < 0) return std::nullopt;
    std::string password;
    {
        // Echo goes off before the prompt shows, so that nothing typed in
        // answer to it can appear.
        EchoOff echoOff(tty.get());
        writeAll(tty.get(), "Password for " + user + ": ");
        char c = 0;
        for (;;) {
            ssize_t n = ::read(tty.get(), &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || c == '\n') break;
            if (c != '\r') password += c;
        }
    }
    writeAll(tty.get(), "\n");
    return password;
}

}  // namespace cli
