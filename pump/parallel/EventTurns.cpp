/*
 * Lets one table's events through to fire_ and parks the others' until End or CopyEnded frees the
 * turn. handOver then replays the waiting tables in the order of their first parked event; owner_
 * is -1 while no table has the turn.
 */
#include "EventTurns.h"

#include <algorithm>
#include <utility>

namespace pump {

void TEventTurns::Deliver(TTableEvent e) {
    if (owner_ < 0) owner_ = e.Table;
    if (e.Table != owner_) return park(std::move(e));
    fire(e);
    handOver();
}

void TEventTurns::park(TTableEvent e) {
    std::deque<TTableEvent>& parked = waiting_[e.Table];
    if (parked.empty()) waitingTables_.push_back(e.Table);
    if (e.Mergeable()) {
        const auto same = std::find_if(parked.begin(), parked.end(),
                                       [&](const TTableEvent& p) { return p.Kind == e.Kind; });
        // The newer event takes the older one's place: Progress 10, LogSQL, Progress 20 leaves
        // Progress 20, LogSQL.
        if (same != parked.end()) {
            *same = std::move(e);
            return;
        }
    }
    parked.push_back(std::move(e));
}

void TEventTurns::CopyEnded(int table) {
    ended_.insert(table);
    if (owner_ != table) return;
    owner_ = -1;
    handOver();
}

std::size_t TEventTurns::Parked() const noexcept {
    std::size_t n = 0;
    for (const auto& [table, events] : waiting_) n += events.size();
    return n;
}

std::map<int, std::size_t> TEventTurns::ParkedByTable() const {
    std::map<int, std::size_t> parked;
    for (const auto& [table, events] : waiting_) parked[table] = events.size();
    return parked;
}

void TEventTurns::fire(TTableEvent& e) {
    fire_(e);
    if (e.Kind == TTableEvent::TKind::End) owner_ = -1;
}

void TEventTurns::handOver() {
    while (owner_ < 0 && !waitingTables_.empty()) {
        owner_ = waitingTables_.front();
        waitingTables_.pop_front();
        std::deque<TTableEvent> parked = std::exchange(waiting_[owner_], {});
        waiting_.erase(owner_);
        for (TTableEvent& next : parked) fire(next);
        // A table that ended without an End frees the turn here, and the loop goes on. One still
        // copying keeps it, which stops the loop.
        if (ended_.count(owner_)) owner_ = -1;
    }
}

}  // namespace pump
