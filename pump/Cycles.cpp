#include "Cycles.h"

#include <cstddef>

namespace pump {

std::vector<bool> OnCycle(const std::vector<std::vector<int>>& parents) {
    const std::size_t count = parents.size();
    std::vector<bool> result(count, false);
    // The graphs are the few tables a run could not place: a walk from each
    // node is plenty.
    for (std::size_t start = 0; start < count; ++start) {
        std::vector<bool> seen(count, false);
        std::vector<int> pending(parents[start].begin(), parents[start].end());
        while (!pending.empty() && !result[start]) {
            auto node = static_cast<std::size_t>(pending.back());
            pending.pop_back();
            if (node == start) result[start] = true;
            if (seen[node]) continue;
            seen[node] = true;
            pending.insert(pending.end(), parents[node].begin(), parents[node].end());
        }
    }
    return result;
}

}  // namespace pump
