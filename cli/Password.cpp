#include "Password.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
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

// What read(2) puts on the stack, wiped however the reading ends.
struct ReadBuffer {
    char bytes[256]{};
    ~ReadBuffer() { ::explicit_bzero(bytes, sizeof bytes); }
};

// A password as it is read, wiped unless handed on. Its room is reserved
// beyond what a string keeps inline, so that handing it on moves the buffer
// rather than copying the bytes; growing wipes the buffer it leaves.
class SecretText {
public:
    SecretText() { text_.reserve(kRoom); }
    ~SecretText() { Wipe(text_); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    void Append(std::string_view more) {
        if (text_.size() + more.size() > text_.capacity()) grow(text_.size() + more.size());
        text_.append(more);
    }
    std::string Take() { return std::move(text_); }

private:
    static constexpr std::size_t kRoom = 256;

    void grow(std::size_t needed) {
        std::string bigger;
        bigger.reserve(std::max(needed, 2 * text_.capacity()));
        bigger.append(text_);
        Wipe(text_);
        text_.swap(bigger);
    }

    std::string text_;
};

}  // namespace

void Wipe(std::string& secret) noexcept {
    secret.resize(secret.capacity());  // within the capacity: no allocation
    ::explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

std::string ReadPasswordFile(const std::string& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) cannotRead(path, errno);
    SecretText firstLine;
    ReadBuffer buffer;  // may hold more of the file than the first line
    for (;;) {
        ssize_t n = ::read(file.get(), buffer.bytes, sizeof buffer.bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) cannotRead(path, errno);
        std::string_view chunk(buffer.bytes, static_cast<std::size_t>(n));
        const auto end = chunk.find('\n');
        firstLine.Append(chunk.substr(0, end));
        if (n == 0 || end != std::string_view::npos) break;
    }
    std::string line = firstLine.Take();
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
    // Ended at the prompt, nothing has started: the documented status of a
    // run that could not start, not the shell's 128 + signal.
    if (signal != SIGTSTP) ::_exit(1);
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
    SecretText password;
    {
        // Echo goes off before the prompt shows, so that nothing typed in
        // answer to it can appear.
        EchoOff echoOff(tty.get());
        writeAll(tty.get(), "Password for " + user + ": ");
        ReadBuffer typed;
        const char& c = typed.bytes[0];
        for (;;) {
            ssize_t n = ::read(tty.get(), typed.bytes, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || c == '\n') break;
            if (c != '\r') password.Append({&c, 1});
        }
    }
    writeAll(tty.get(), "\n");
    return password.Take();
}

}  // namespace cli
