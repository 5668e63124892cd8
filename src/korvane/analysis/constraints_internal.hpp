#pragma once

// The READ-loop sequence finder the constraint extractor's split sources share.
// Only the constraints module's sources and its tests include this header.

#include <optional>
#include <string>
#include <vector>

#include "korvane/analysis/constraints.hpp"

namespace korvane::analysis {

// The sequence constraints of READ-driven loops: one per sequential READ
// site in the body of a PERFORM ... UNTIL that writes a field its UNTIL
// condition tests, with no length. With `boundaries`, only sites the
// inventory lists, under its own record of them.
std::vector<SequenceConstraint> _read_loop_sequences(const models::CobolProgram& program,
                                                     ConstraintFieldLookup& index,
                                                     const ConstraintBoundaries* boundaries);

// How text `a` compares with text `b` (the shorter padded with spaces):
// -1, 0 or 1 when EBCDIC and ASCII order them alike, else none.
std::optional<int> _text_order_compare(const std::string& a, const std::string& b);

// Whether an ordering test ("gt", "ge", "lt", "le") on a text field holds
// of `value` under both orders; none for any other test or when the orders
// disagree.
std::optional<bool> _text_ordering_holds(const FieldConstraint& c, const std::string& value);

// The op of a class test (NUMERIC, ALPHABETIC, ALPHABETIC-UPPER or
// ALPHABETIC-LOWER, its one value; `negated` for NOT) on a text field while a
// part is translated; _settle_text_orderings replaces it.
inline constexpr const char* kClassTestOp = "class";

// Replaces the ordering and class tests on each text field of `conj` by one witness
// that meets them and the field's other tests under both orders; false
// when no such witness was found (the part is then dropped: it stays a
// sufficient condition only with a witness).
bool _settle_text_orderings(std::vector<FieldConstraint>& conj);

}  // namespace korvane::analysis
