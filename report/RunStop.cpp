#include "RunStop.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace report {

namespace {
std::atomic<int> gStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
// The write end of the live watcher's pipe; -1: none.
std::atomic<int> gWatcherFd{-1};

constexpr unsigned char kStop = 1, kQuit = 2;

void wake(int fd, unsigned char byte) noexcept {
    const int savedErrno = errno;
    // A full pipe already holds a wake-up.
    if (fd >= 0) [[maybe_unused]]
        const ssize_t written = ::write(fd, &byte, 1);
    errno = savedErrno;
}
}  // namespace

Interrupted::Interrupted(int signal)
    : ib::Exception(std::string("interrupted by ") + strsignal(signal)), Signal(signal) {}

void RequestStop(int signal, std::string_view secondText) noexcept {
    // Two may arrive at once on two threads: only one of them is the first.
    if (gStopSignal.exchange(signal) != 0) {
        // Only what is safe in a signal handler: write(2) and _exit(2).
        [[maybe_unused]] const ssize_t written =
            ::write(STDERR_FILENO, secondText.data(), secondText.size());
        ::_exit(1);
    }
    wake(gWatcherFd.load(), kStop);
}

int StopSignal() noexcept {
    return gStopSignal.load();
}

void ClearStopRequest() noexcept {
    gStopSignal.store(0);
}

std::string StoppedText(const ib::Exception& e) {
    return e.Message + "; work since the last commit was undone";
}

TStopWatcher::TStopWatcher(std::function<void()> onStop) : onStop_(std::move(onStop)) {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw ib::Exception(std::string("Cannot watch for stop requests: ") + std::strerror(errno));
    thread_ = std::thread([this] {
        for (;;) {
            pollfd readable{pipe_[0], POLLIN, 0};
            if (::poll(&readable, 1, -1) < 0 && errno != EINTR) return;
            unsigned char bytes[16];
            ssize_t n;
            bool stop = false, quit = false;
            while ((n = ::read(pipe_[0], bytes, sizeof bytes)) > 0)
                for (ssize_t i = 0; i < n; ++i) (bytes[i] == kQuit ? quit : stop) = true;
            if (stop) onStop_();
            if (quit) return;
        }
    });
    previousFd_ = gWatcherFd.exchange(pipe_[1]);
    if (StopSignal() != 0) wake(pipe_[1], kStop);  // asked for before we listened
}

TStopWatcher::~TStopWatcher() {
    gWatcherFd.store(previousFd_);
    wake(pipe_[1], kQuit);
    thread_.join();
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void ExecuteStoppable(pump::TKOVIBDataPump& pump) {
    try {
        TStopWatcher watcher([&pump] { pump.Cancel(); });
        pump.Execute();
    } catch (const pump::EPumpStopped& e) {
        const int signal = StopSignal();
        if (signal == 0) throw;
        Interrupted stopped(signal);
        // Anything the run had to add (a key left pending in the target) must
        // still be read.
        if (e.Message != pump::EPumpStopped::kText) stopped.Message += "\n" + e.Message;
        throw stopped;
    }
}

}  // namespace report
