/*
 * Counts for each table the parents not yet copied; a table at zero is ready. StartNext hands out
 * ready tables by priority, and Ended, due once for each, lowers the counts of the children.
 */
#include "TableGraph.h"

#include <stdexcept>

namespace pump {

TTableGraph::TTableGraph(const std::vector<std::vector<int>>& parents, std::vector<int> priority)
    : waitingFor_(parents.size()),
      children_(parents.size()),
      priority_(std::move(priority)),
      started_(parents.size()) {
    if (priority_.size() != parents.size())
        throw std::logic_error("The start order must name every table once");
    for (std::size_t k = 0; k < parents.size(); ++k)
        for (int parent : parents[k]) {
            // Counted as its own parent, a table would never reach zero.
            if (parent == static_cast<int>(k)) continue;
            ++waitingFor_[k];
            children_.at(static_cast<std::size_t>(parent)).push_back(static_cast<int>(k));
        }
}

int TTableGraph::StartNext() {
    for (int k : priority_) {
        const auto K = static_cast<std::size_t>(k);
        if (started_[K] || waitingFor_[K] > 0) continue;
        started_[K] = true;
        ++running_;
        return k;
    }
    return -1;
}

void TTableGraph::Ended(int k, bool copied) {
    --running_;
    // The children's counts stay above zero, so they and their descendants never start.
    if (!copied) return;
    for (int child : children_.at(static_cast<std::size_t>(k)))
        --waitingFor_[static_cast<std::size_t>(child)];
}

void TTableGraph::CopiedBefore(int k) {
    started_.at(static_cast<std::size_t>(k)) = true;
    ++running_;
    Ended(k, true);
}

bool TTableGraph::Exhausted() const noexcept {
    // Tables still waiting for a parent are passed over, even if that parent is running: with 0
    // running and 1 its child, this returns true. Nothing more can come only once Running() is 0
    // too.
    for (std::size_t k = 0; k < started_.size(); ++k)
        if (!started_[k] && waitingFor_[k] == 0) return false;
    return true;
}

}  // namespace pump
