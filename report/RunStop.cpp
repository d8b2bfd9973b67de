#include "RunStop.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace report {

namespace {
std::atomic<int> gStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
// Set once the first signal's text is out, so that a second signal handled
// on another thread at the same moment never says its text first.
std::atomic<bool> gFirstSaid{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// The write end of the watchers' pipe while a watcher lives; -1: none.
std::atomic<int> gWatcherFd{-1};

// The watchers' pipe: made once and never closed, since a signal handler
// that read gWatcherFd just before a watcher ended may still write to it.
const int* watcherPipe() {
    static const int* fds = [] {
        static int made[2] = {-1, -1};
        if (::pipe2(made, O_CLOEXEC | O_NONBLOCK) != 0)
            throw ib::Exception(std::string("Cannot watch for stop requests: ") +
                                std::strerror(errno));
        return made;
    }();
    return fds;
}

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

void RequestStop(int signal, std::string_view secondText, std::string_view firstText) noexcept {
    // Two may arrive at once on two threads: only one of them is the first.
    // Only what is safe in a signal handler: write(2) and _exit(2).
    if (gStopSignal.exchange(signal) != 0) {
        // Bounded: the first handler only has one write(2) left to make.
        const timespec aMoment{0, 1'000'000};
        for (int i = 0; i < 200 && !gFirstSaid.load(); ++i) ::nanosleep(&aMoment, nullptr);
        [[maybe_unused]] const ssize_t written =
            ::write(STDERR_FILENO, secondText.data(), secondText.size());
        ::_exit(1);
    }
    if (!firstText.empty()) {
        [[maybe_unused]] const ssize_t written =
            ::write(STDERR_FILENO, firstText.data(), firstText.size());
    }
    gFirstSaid.store(true);
    wake(gWatcherFd.load(), kStop);
}

int StopSignal() noexcept {
    return gStopSignal.load();
}

void ClearStopRequest() noexcept {
    gFirstSaid.store(false);
    gStopSignal.store(0);
}

std::string StoppedText(const ib::Exception& e) {
    // What the stop left pending follows on lines of its own.
    const std::size_t firstLineEnd = std::min(e.Message.find('\n'), e.Message.size());
    return e.Message.substr(0, firstLineEnd) + "; work since the last commit was undone" +
           e.Message.substr(firstLineEnd);
}

const char* const kVerificationStopped =
    "The copy is complete and committed; the verification was stopped before it ended.";

TStopWatcher::TStopWatcher(std::function<void()> onStop) : onStop_(std::move(onStop)) {
    const int* fds = watcherPipe();
    // Bytes an earlier watcher left unread: StopSignal() is what counts.
    unsigned char stale[64];
    while (::read(fds[0], stale, sizeof stale) > 0) {
    }
    thread_ = std::thread([this, in = fds[0]] {
        for (;;) {
            pollfd readable{in, POLLIN, 0};
            if (::poll(&readable, 1, -1) < 0 && errno != EINTR) return;
            unsigned char bytes[16];
            ssize_t n;
            bool stop = false, quit = false;
            while ((n = ::read(in, bytes, sizeof bytes)) > 0)
                for (ssize_t i = 0; i < n; ++i) (bytes[i] == kQuit ? quit : stop) = true;
            if (stop && StopSignal() != 0) onStop_();
            if (quit) return;
        }
    });
    gWatcherFd.store(fds[1]);
    if (StopSignal() != 0) wake(fds[1], kStop);  // asked for before we listened
}

TStopWatcher::~TStopWatcher() {
    gWatcherFd.store(-1);
    wake(watcherPipe()[1], kQuit);
    thread_.join();
}

namespace {
// Runs `call` with one stop for it: the caller's and a signal's. A stop by a
// signal ends it with Interrupted.
template <typename Call>
auto callStoppable(std::stop_token stop, Call call) {
    try {
        std::stop_source run;
        std::stop_callback outside(stop, [&run] { run.request_stop(); });
        TStopWatcher watcher([&run] { run.request_stop(); });
        return call(run.get_token());
    } catch (const pump::EPumpStopped& e) {
        const int signal = StopSignal();
        if (signal == 0) throw;
        Interrupted stopped(signal);
        // Anything the run had to add (a key left pending in the target) must
        // still be read.
        std::string_view more = e.Message;
        if (more.starts_with(pump::EPumpStopped::kText))
            more.remove_prefix(std::string_view(pump::EPumpStopped::kText).size());
        if (!more.empty())
            stopped.Message += (more.front() == '\n' ? "" : "\n") + std::string(more);
        throw stopped;
    }
}
}  // namespace

void ExecuteStoppable(pump::TKOVIBDataPump& pump, std::stop_token stop) {
    callStoppable(std::move(stop), [&pump](std::stop_token run) { pump.Execute(std::move(run)); });
}

std::vector<pump::TKOVIBDataPumpTableCheck> VerifyStoppable(pump::TKOVIBDataPump& pump,
                                                            std::stop_token stop) {
    return callStoppable(std::move(stop),
                         [&pump](std::stop_token run) { return pump.Verify(std::move(run)); });
}

}  // namespace report
