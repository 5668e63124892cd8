#pragma once

// The length bound and shortening rule of statement summaries.
// Only the statement_summary module's sources and its tests include this header.

#include "korvane/analysis/program_flow/statement_summary.hpp"

namespace korvane::analysis::program_flow {

inline constexpr std::size_t _MAX_SUMMARY_LEN = 48;

// At most 48 code points: longer texts keep 45, lose trailing blanks and end
// in "...".
std::string _truncate(const std::string& text);

}  // namespace korvane::analysis::program_flow
