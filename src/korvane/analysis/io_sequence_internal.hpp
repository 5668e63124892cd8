#pragma once

// The verb table the I/O order checker's sources share.
// Only the io_sequence module's sources and its tests include this header.

#include "korvane/analysis/io_sequence.hpp"

namespace korvane::analysis {

// Verb ("READ", "WRITE", ...) -> its kind of use before OPEN; READ_BEFORE_OPEN
// for a verb the table lacks.
IOViolationKind _op_to_violation(std::string_view verb);

}  // namespace korvane::analysis
