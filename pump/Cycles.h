#pragma once
// Cycles in a graph given as plain lists, for naming what an ordering could
// not place.

#include <vector>

namespace pump {

// Node i has an edge to each node in parents[i]. Returns, per node, whether
// it lies on a cycle: whether it can reach itself (an edge to itself counts).
std::vector<bool> OnCycle(const std::vector<std::vector<int>>& parents);

}  // namespace pump
