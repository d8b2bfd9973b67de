#pragma once
// One table's events at a time: a table takes the turn with its first event
// and gives it back with its End, or when its copy ends without one; the
// events of the others are parked, in the order they came, and fire when
// their table's turn comes. A parked Progress or Commit replaces the one its
// table has parked already, so what a table parks stays small whatever its
// rows. Pure: fires through the function it is given, on the caller's thread.

#include <deque>
#include <functional>
#include <map>
#include <set>

#include "TableEvent.h"

namespace pump {

class TEventTurns {
public:
    explicit TEventTurns(std::function<void(TTableEvent&)> fire) : fire_(std::move(fire)) {}

    void Deliver(TTableEvent e);
    // The copy of `table` ended; all its events have been delivered.
    void CopyEnded(int table);
    // Events parked for tables waiting their turn, in all and by table.
    std::size_t Parked() const noexcept;
    std::map<int, std::size_t> ParkedByTable() const;

private:
    void fire(TTableEvent& e);
    void park(TTableEvent e);
    void handOver();

    std::function<void(TTableEvent&)> fire_;
    int owner_ = -1;
    std::map<int, std::deque<TTableEvent>> waiting_;
    std::deque<int> waitingTables_;
    std::set<int> ended_;
};

}  // namespace pump
