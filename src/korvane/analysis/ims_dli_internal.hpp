#pragma once

// The DL/I function-code table, CALL argument positions and literal helpers of the census.
// Only the ims_dli module's sources and its tests include this header.

#include "korvane/analysis/ims_dli.hpp"

namespace korvane::analysis {

// The DL/I function codes this analysis recognises.
const std::set<std::string, std::less<>>& _IMS_FUNCTION_CODES();
inline constexpr std::size_t _PARAM_FUNC_CODE = 0;
inline constexpr std::size_t _PARAM_PCB = 1;
inline constexpr std::size_t _PARAM_IO_AREA = 2;
inline constexpr std::size_t _PARAM_SSA_START = 3;
inline constexpr std::size_t _SSA_SEGMENT_NAME_LEN = 8;

// Trimmed; a text enclosed in a matching pair of ' or " loses the pair.
std::string _strip_quotes(std::string_view value);
// The value of a genuine literal (quoted string, figurative constant,
// number), none for anything else, names included.
std::optional<std::string> _extract_literal(std::string_view source);

}  // namespace korvane::analysis
