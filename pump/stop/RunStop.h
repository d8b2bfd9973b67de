#pragma once
// The stop of one run, and the one rule that carries it to the connections.
//
// A stop is asked from any thread (Request: a user's Stop, a signal's
// watcher) or by the run itself when one of its copies failed (Abandon).
// Each thread that works for the run has a lane; it sees the stop at its
// next row, block or commit (Stopping()) and says so (TLane::SeeStop):
// from then on its connections are left alone, since it needs them to roll
// back and to put the target back. For a lane that has not seen the stop:
//   - half a second after it, its connections are cancelled (the statement
//     that runs on or waits for a lock fails with "operation was cancelled");
//   - a second after it, the connections registered as `mayCutOff` (the
//     copies' own, never the run's) are cut off: a cancel that reaches a
//     connection through a server while its thread sends a request can leave
//     that thread waiting for an answer that never comes (Firebird 3.0.11).
//
// A connection is registered by the thread that opened it, after it is open,
// and withdrawn before it closes or reopens: a cancel never reaches a
// connection that is opening (Request never waits on a login) or closing.
// Request() and Abandon() mark the stop and start the watch; under the
// registry's lock they only start its thread (or, with no thread to be had,
// cancel at once), and never wait on a handler or a login.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "ib/Exception.h"

namespace ib {
class TIBDatabase;
}

namespace pump {

// The run ended because it was asked to stop; the message may go on with
// what could not be put back.
class EPumpStopped : public ib::Exception {
public:
    static constexpr const char* kText = "The run was stopped";
    EPumpStopped() : ib::Exception(kText) {}
};

class TRunStop {
public:
    TRunStop() = default;
    ~TRunStop();  // ends the watch
    TRunStop(const TRunStop&) = delete;
    TRunStop& operator=(const TRunStop&) = delete;

    // One thread's work for the run: busy until it sees the stop or its work
    // ends. Lives as long as its registrations.
    class TLane {
    public:
        explicit TLane(TRunStop& stop, bool busy = true) : stop_(stop), busy_(busy) {}
        // The thread starts work (a table's copy): a stop reaches it again.
        void Begin() noexcept { stop_.setBusy(*this, true); }
        // The thread has seen the stop, or its work ended: its connections
        // are left alone.
        void SeeStop() noexcept { stop_.setBusy(*this, false); }

    private:
        friend class TRunStop;
        TRunStop& stop_;
        bool busy_;  // guarded by the stop's mutex
    };

    // A connection the stop may reach while registered.
    class TRegistration {
    public:
        TRegistration() = default;
        TRegistration(TRunStop& stop, ib::TIBDatabase& database, TLane& lane, bool mayCutOff);
        ~TRegistration() { Withdraw(); }
        TRegistration(TRegistration&& other) noexcept { *this = std::move(other); }
        TRegistration& operator=(TRegistration&& other) noexcept;
        // Before the connection closes or reopens; safe to call twice.
        void Withdraw() noexcept;

    private:
        TRunStop* stop_ = nullptr;
        ib::TIBDatabase* database_ = nullptr;
    };

    // The user's stop. Callable from any thread, not from a signal handler.
    void Request() noexcept;
    // The run's own end (a copy failed): the same rule, but no user's stop.
    void Abandon() noexcept;
    // Asked by a user.
    bool Requested() const noexcept { return requested_.load(std::memory_order_relaxed); }
    // Asked by a user, or abandoned by the run.
    bool Stopping() const noexcept { return stopping_.load(std::memory_order_relaxed); }

private:
    struct TEntry {
        ib::TIBDatabase* Database;
        TLane* Lane;
        bool MayCutOff;
    };
    void begin() noexcept;
    void watch();
    void setBusy(TLane& lane, bool busy) noexcept;
    // Cancels (or cuts off) the connections of busy lanes; under mutex_.
    void reach(bool cutOff) noexcept;

    std::atomic<bool> requested_{false};
    std::atomic<bool> stopping_{false};
    // Guards entries_, every lane's busy_, watchStarted_ and ended_; a
    // connection is cancelled only while it is held.
    std::mutex mutex_;
    std::vector<TEntry> entries_;
    bool watchStarted_ = false;
    bool ended_ = false;
    std::condition_variable endedOrTime_;
    std::thread watch_;
};

}  // namespace pump
