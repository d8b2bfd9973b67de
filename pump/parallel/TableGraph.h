#pragma once
// Which tables may start: a table starts once every table it refers to has
// been copied and committed. A counter a table of the parents still to come;
// pure, no database.

#include <cstddef>
#include <vector>

namespace pump {

class TTableGraph {
public:
    // `parents[k]`: the positions of the tables table k refers to (itself
    // left out); `priority`: every position once, the first to start first.
    TTableGraph(const std::vector<std::vector<int>>& parents, std::vector<int> priority);

    // The next table that may start, in priority order; -1: none now. The
    // table counts as started.
    int StartNext();
    // Table k's copy ended; `copied`: committed whole, so its children may start.
    void Ended(int k, bool copied);
    // Table k was copied before (an earlier run): it never starts, its children may.
    void CopiedBefore(int k);
    // Tables started whose copy has not ended.
    int Running() const noexcept { return running_; }
    // No table is left to start, or none can start any more.
    bool Exhausted() const noexcept;

private:
    std::vector<int> waitingFor_;  // per table: parents not yet copied
    std::vector<std::vector<int>> children_;
    std::vector<int> priority_;
    std::vector<bool> started_;
    int running_ = 0;
};

}  // namespace pump
