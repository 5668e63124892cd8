#pragma once

// The lexer's level-number shape tests, shared by its source files.
// Only the lexer's own sources and its tests include this header.

#include <string_view>

namespace korvane {

// "^\d{2}$" and "^\d{1,2}$" over Unicode decimal digits (category Nd).
bool _level_num_match(std::string_view word);
bool _level_number_1_2digit_match(std::string_view word);

}  // namespace korvane
