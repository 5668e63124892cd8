#pragma once

// Loops of the procedure graph and what closes them.

#include <string>
#include <unordered_set>
#include <vector>

#include "korvane/analysis/program_flow/edges.hpp"
#include "korvane/analysis/program_flow/flow_models.hpp"

namespace korvane::analysis::program_flow {

using Cycle = std::vector<std::string>;

// Iterative three-colour depth-first search over internal edges between
// node names, started from each name of `ordered_procedures` in order. A
// cycle is reported when an edge meets a name on the current path, starting
// at that name; cycles over a name set already reported are dropped.
std::vector<Cycle> detect_cycles(const std::unordered_set<std::string>& nodes,
                                 const std::vector<FlowEdge>& edges,
                                 const std::vector<std::string>& ordered_procedures);

// One record per cycle: {"nodes", "kind", "length", "self_recursive",
// "edge_types"}; kind "PERFORM_RECURSION", "GOTO_LOOP", "FALL_THROUGH" or
// "MIXED", tested in that order.
std::vector<Json> classify_cycles(const std::vector<Cycle>& cycles,
                                  const std::vector<FlowEdge>& edges);

// True when every hop's kinds meet `category` (and for no hops).
bool _cycle_closes(const std::vector<EdgeTypeSet>& pair_sets, const EdgeTypeSet& category);

}  // namespace korvane::analysis::program_flow
