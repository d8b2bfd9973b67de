#pragma once

#include <QObject>
#include <csignal>
#include <iterator>

class QSocketNotifier;

namespace ui {

// SIGINT, SIGTERM and SIGHUP as a stop request (report/RunStop.h) and a Qt
// signal on the GUI thread. The handler only records the request and wakes
// the event loop through a pipe; what to do is up to the receiver of
// `Received`. A second signal ends the process at once with exit status 1
// (the target's record puts it back at the next run), not by the
// signal's default course, whose status says the program was killed.
//
// The embedded engine puts a handler of its own on SIGINT and SIGTERM at the
// first attach of the process; when none of ours was there before, it makes
// those signals shut the engine's connections down instead of ending the
// program. Ours is in place from construction, and Reinstall() after each
// attach keeps it first.
//
// Lifetimes nest (a second window in a test): the newest one hears the
// signals, and destruction puts the previous handlers back.
class TStopSignals : public QObject {
    Q_OBJECT
public:
    explicit TStopSignals(QObject* parent = nullptr);
    // Puts the previous handlers back, unless a stop was asked for: the
    // program is then on its way out, and a further signal still ends it
    // with status 1.
    ~TStopSignals() override;
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    // Puts our handler back where another one took its place, so that the
    // next signal is heard as a stop request, or as the second one.
    void Reinstall() noexcept;

signals:
    void Received(int signal);

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

    void drain();

    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_;  // owned as a child
    struct sigaction previous_[std::size(kSignals)];
    int previousWakeFd_ = -1;
};

}  // namespace ui
