// Data names out of folded operand texts.

#include "korvane/analysis/data_names.hpp"

#include <vector>

#include "korvane/support/text.hpp"

namespace korvane::analysis {

// The callers here use the result as a data item's name: WS-PGM OF WS-REC gives WS-PGM, and TAB (
// 1 ) gives TAB.
std::string base_data_name(std::string_view ref) {
  const std::vector<std::string> words = support::split_ws(ref);
  if (words.size() < 2) return std::string(ref);
  const std::string second = support::upper(words[1]);
  if (second == "OF" || second == "IN" || words[1] == "(") return words[0];
  return std::string(ref);
}

}  // namespace korvane::analysis
