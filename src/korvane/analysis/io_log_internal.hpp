#pragma once

// The CALL passing-mode reading the I/O journal's sources share.
// Only the io_log module's sources and its tests include this header.

#include "korvane/analysis/io_log.hpp"

namespace korvane::analysis {

// CALL passing mode -> direction; any mode but CONTENT and VALUE goes both
// ways.
IODirection _passing_mode_direction(const std::string& mode);

}  // namespace korvane::analysis
