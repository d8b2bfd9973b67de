#include "RunStop.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "ib/Database.h"

namespace pump {

namespace {
// A thread that works for the run sees a stop within milliseconds, unless a
// statement runs on; only then is the engine asked to cancel it.
constexpr std::chrono::milliseconds kCancelAfter{500};
constexpr std::chrono::milliseconds kCutOffAfter{1000};
}  // namespace

TRunStop::~TRunStop() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    endedOrTime_.notify_all();
    if (watch_.joinable()) watch_.join();
}

TRunStop::TRegistration::TRegistration(TRunStop& stop, ib::TIBDatabase& database, TLane& lane,
                                       bool mayCutOff)
    : stop_(&stop), database_(&database) {
    std::lock_guard lock(stop.mutex_);
    stop.entries_.push_back({&database, &lane, mayCutOff});
}

TRunStop::TRegistration& TRunStop::TRegistration::operator=(TRegistration&& other) noexcept {
    if (this != &other) {
        Withdraw();
        stop_ = std::exchange(other.stop_, nullptr);
        database_ = std::exchange(other.database_, nullptr);
    }
    return *this;
}

void TRunStop::TRegistration::Withdraw() noexcept {
    if (!stop_) return;
    std::lock_guard lock(stop_->mutex_);
    std::erase_if(stop_->entries_, [&](const TEntry& e) { return e.Database == database_; });
    stop_ = nullptr;
}

void TRunStop::Request() noexcept {
    requested_ = true;
    begin();
}

void TRunStop::Abandon() noexcept {
    begin();
}

void TRunStop::begin() noexcept {
    stopping_ = true;
    std::lock_guard lock(mutex_);
    if (watchStarted_ || ended_) return;
    watchStarted_ = true;
    try {
        watch_ = std::thread([this] { watch(); });
    } catch (const std::system_error&) {
        // No thread to wait with: cancel now; the lanes that see the stop
        // in time lose nothing by it but the statement that was running.
        reach(false);
    }
}

void TRunStop::watch() {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    if (endedOrTime_.wait_until(lock, start + kCancelAfter, [&] { return ended_; })) return;
    reach(false);
    if (endedOrTime_.wait_until(lock, start + kCutOffAfter, [&] { return ended_; })) return;
    reach(true);
}

void TRunStop::reach(bool cutOff) noexcept {
    for (const TEntry& e : entries_) {
        if (!e.Lane->busy_) continue;
        if (!cutOff)
            e.Database->CancelOperation();
        else if (e.MayCutOff)
            e.Database->AbortConnection();
    }
}

void TRunStop::setBusy(TLane& lane, bool busy) noexcept {
    std::lock_guard lock(mutex_);
    lane.busy_ = busy;
}

}  // namespace pump
