#pragma once

// Loops of the procedure graph and what closes them.

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

#include "korvane/analysis/program_flow/edges.hpp"
#include "korvane/analysis/program_flow/flow_models.hpp"

namespace korvane::analysis::program_flow {

using Cycle = std::vector<std::string>;

// Tarjan's strongly connected components of the graph whose node i has the
// successors successors[i], iterative. Components in the order they close;
// members in no particular order.
std::vector<std::vector<std::size_t>> strong_components(
    const std::vector<std::vector<std::size_t>>& successors);

// The loops of the graph of internal edges between node names: one per set
// of names that all reach one another (a strongly connected set of two or
// more names, or one name with an edge to itself), however many paths run
// through it. Loops come in the source order of their first name; a loop's
// names start there and follow a depth-first walk along the edges, so a
// simple loop lists its names in the order control passes through them.
// Iterative, linear in names and edges.
std::vector<Cycle> detect_cycles(const std::unordered_set<std::string>& nodes,
                                 const std::vector<FlowEdge>& edges,
                                 const std::vector<std::string>& ordered_procedures);

// One record per cycle: {"nodes", "kind", "length", "self_recursive",
// "edge_types"}; kind "PERFORM_RECURSION", "GOTO_LOOP", "FALL_THROUGH" or
// "MIXED", tested in that order: a kind applies when the cycle's names still
// all reach one another over the edges of that kind alone. "edge_types" are
// the kinds of every internal edge between two of its names, sorted.
// Linear in names and edges.
std::vector<Json> classify_cycles(const std::vector<Cycle>& cycles,
                                  const std::vector<FlowEdge>& edges);

}  // namespace korvane::analysis::program_flow
