#pragma once

// Data names out of folded operand texts.

#include <string>
#include <string_view>

namespace korvane::analysis {

// The first word of a folded reference whose second word is OF or IN (any
// case) or a lone "("; every other text comes back unchanged.
std::string base_data_name(std::string_view ref);

}  // namespace korvane::analysis
