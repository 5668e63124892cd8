#pragma once

// Close-match scoring with the same numbers as Python's difflib.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::support {

// SequenceMatcher(None, a, b).ratio() over code points: 2*M/T, M the
// characters in the matching blocks, T the two lengths summed; 1.0 for two
// empty texts.
double similarity_ratio(std::string_view a, std::string_view b);

// difflib.get_close_matches(word, possibilities, n, cutoff): the best n
// possibilities whose ratio against `word` reaches `cutoff`, best first,
// equal ratios in descending text order. Throws std::invalid_argument when
// n < 1 or cutoff lies outside [0, 1].
std::vector<std::string> close_matches(std::string_view word,
                                       const std::vector<std::string>& possibilities, int n = 3,
                                       double cutoff = 0.6);

}  // namespace korvane::support
