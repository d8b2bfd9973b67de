#pragma once
// What a copy running at once reports to the run's thread: one event as
// data, and the queue that carries it, bounded so that a copy waits rather
// than piling events up.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "pump/copy/TableCopy.h"

namespace pump {

struct TTableEvent {
    enum class TKind { Begin, Progress, Commit, LogSQL, Error, End, Finished };
    TKind Kind = TKind::Begin;
    int Table = 0;             // its place in the copy order
    TTableReport Report;       // the table as it stood
    std::int32_t Percent = 0;  // Progress
    // LogSQL
    std::string Database;
    TKOVIBDataPumpSQLType SQLType = dpsDML;
    std::string Statement;
    // Error: the question, answered in place while the copy waits on Done.
    TKOVIBDataPumpErrorType ErrorType = dpeOther;
    ib::Exception* Cause = nullptr;
    bool* Ignore = nullptr;
    std::promise<void>* Done = nullptr;
    // Finished: what ended the copy; empty when it committed whole.
    std::exception_ptr Error;

    // An event that only tells, whose newer one says all it said.
    bool Mergeable() const noexcept { return Kind == TKind::Progress || Kind == TKind::Commit; }
};

// Many copies post, the run's thread takes. A post waits while `capacity`
// events are waiting to be taken, and an event that cannot be merged waits
// while its table has `parkLimit` events parked for its turn: a table whose
// every row is logged would otherwise park its whole log.
class TTableEventQueue {
public:
    TTableEventQueue(std::size_t capacity, std::size_t parkLimit)
        : capacity_(capacity), parkLimit_(parkLimit) {}

    void Post(TTableEvent event) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] {
            return events_.size() < capacity_ &&
                   (event.Mergeable() || parkedOf(event.Table) < parkLimit_);
        });
        events_.push_back(std::move(event));
        lock.unlock();
        ready_.notify_one();
    }
    // What each table has parked now (see TEventTurns); the run's thread
    // says so after each delivery.
    void SetParked(std::map<int, std::size_t> parked) {
        {
            std::lock_guard lock(mutex_);
            parked_ = std::move(parked);
        }
        room_.notify_all();
    }
    // The events posted so far; none when `wait` passed without one.
    template <class Duration>
    std::deque<TTableEvent> Take(Duration wait) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, wait, [&] { return !events_.empty(); });
        std::deque<TTableEvent> taken = std::exchange(events_, {});
        lock.unlock();
        room_.notify_all();
        return taken;
    }

private:
    std::size_t parkedOf(int table) const {
        const auto it = parked_.find(table);
        return it == parked_.end() ? 0 : it->second;
    }

    const std::size_t capacity_, parkLimit_;
    std::mutex mutex_;  // guards events_ and parked_
    std::condition_variable ready_, room_;
    std::deque<TTableEvent> events_;
    std::map<int, std::size_t> parked_;
};

}  // namespace pump
