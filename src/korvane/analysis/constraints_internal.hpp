#pragma once

// The READ-loop sequence finder the constraint extractor's split sources share.
// Only the constraints module's sources and its tests include this header.

#include "korvane/analysis/constraints.hpp"

namespace korvane::analysis {

// The sequence constraints of READ-driven loops: one per sequential READ
// site in the body of a PERFORM ... UNTIL that writes a field its UNTIL
// condition tests, with no length. With `boundaries`, only sites the
// inventory lists, under its own record of them.
std::vector<SequenceConstraint> _read_loop_sequences(const models::CobolProgram& program,
                                                     ConstraintFieldLookup& index,
                                                     const ConstraintBoundaries* boundaries);

}  // namespace korvane::analysis
