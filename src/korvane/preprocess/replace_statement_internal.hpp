#pragma once

// Word comparison, blanking and the REPLACE statement scanner the REPLACE
// step is built from. Only word_swap's own sources and its tests include this
// header.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/preprocess/replace_statement.hpp"

namespace korvane::preprocess::word_swap_detail {

bool word_eq(std::u32string_view source_word, std::u32string_view find_word);
std::u32string blank_span(std::u32string_view text);

// REPLACE pairs. (ALSO adds the pairs to those in force), REPLACE OFF.
// and REPLACE LAST OFF. (drops the pairs the last REPLACE added).
struct ReplaceStatement {
  std::size_t start = 0;
  std::size_t end = 0;
  std::vector<ReplacePair> pairs;
  bool is_off = false;
  bool also = false;
  bool last = false;
};

std::vector<ReplaceStatement> scan_replace_statements(std::u32string_view source);

}  // namespace korvane::preprocess::word_swap_detail
