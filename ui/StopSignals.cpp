/*
 * Carries a stop signal from the handler to Qt code. onSignal() records the request and writes the
 * signal's number to a pipe; the notifier sees the pipe readable, and drain() empties it and emits
 * Received from the event loop. The handler finds the newest object's pipe through gWakeFd, so
 * objects must be destroyed in reverse order of construction.
 */
#include "StopSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "ib/Exception.h"
#include "report/RunStop.h"

namespace ui {

namespace {

std::atomic<int> gWakeFd{-1};
constexpr std::string_view kSecondSignal =
    "zqdatapump: second signal: stopped at once; the next run or zqpump --recover puts the "
    "target's schema back.\n";

void onSignal(int signal) {
    // write() may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    report::RequestStop(signal, kSecondSignal);
    const unsigned char byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a wake-up; nothing else can be done here.
    [[maybe_unused]] const ssize_t written = ::write(gWakeFd.load(), &byte, 1);
    errno = savedErrno;
}

template <std::size_t N>
struct sigaction ourAction(const int (&stopSignals)[N]) {
    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESTART;
    // One handler at a time on a thread, as in zqpump.
    sigemptyset(&action.sa_mask);
    for (const int signal : stopSignals) sigaddset(&action.sa_mask, signal);
    return action;
}

}  // namespace

TStopSignals::TStopSignals(QObject* parent) : QObject(parent) {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw ib::Exception(std::string("Cannot watch for stop signals: ") + std::strerror(errno));
    // Set before the handlers go in, so the first signal already has a pipe to write to.
    previousWakeFd_ = gWakeFd.exchange(pipe_[1]);
    report::ClearStopRequest();
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
    const struct sigaction action = ourAction(kSignals);
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &previous_[i]);
}

TStopSignals::~TStopSignals() {
    if (report::StopSignal() == 0)
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], &previous_[i], nullptr);
    gWakeFd.store(previousWakeFd_);
    // Qt must stop watching the descriptor before it is closed.
    delete notifier_;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void TStopSignals::Reinstall() noexcept {
    // previous_ is left alone: the destructor restores the handlers found at construction, not
    // those replaced here.
    const struct sigaction action = ourAction(kSignals);
    for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

void TStopSignals::drain() {
    // The pipe does not block, so reading ends once it is empty. Signals close together become one
    // emission: bytes 2 and 15 emit Received(15).
    unsigned char bytes[16];
    int last = 0;
    ssize_t n;
    while ((n = ::read(pipe_[0], bytes, sizeof bytes)) > 0) last = bytes[n - 1];
    if (last != 0) emit Received(last);
}

}  // namespace ui
