#pragma once

// The hop test the cycle classifier is built on.
// Only the cycles module's sources and its tests include this header.

#include "korvane/analysis/program_flow/cycles.hpp"

namespace korvane::analysis::program_flow {

// True when every hop's kinds meet `category` (and for no hops).
bool _cycle_closes(const std::vector<EdgeTypeSet>& pair_sets, const EdgeTypeSet& category);

}  // namespace korvane::analysis::program_flow
