/*
 * Scores how alike two texts are by finding their longest common block, then searching the pieces
 * to its left and right the same way, and counting the matched code points. Matcher indexes the
 * second text's positions by character; similarity_ratio converts both inputs, builds a Matcher
 * and turns its count into a ratio. close_matches scores each candidate that way, drops those
 * below the cutoff, then sorts and truncates.
 */
#include "korvane/support/similarity.hpp"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "korvane/support/text.hpp"

namespace korvane::support {

namespace {

struct Matcher {
  // Both texts are held by reference, so they must outlive the Matcher.
  const std::u32string& a;
  const std::u32string& b;
  std::unordered_map<char32_t, std::vector<std::size_t>> b2j;

  Matcher(const std::u32string& a_, const std::u32string& b_) : a(a_), b(b_) {
    for (std::size_t j = 0; j < b.size(); ++j) b2j[b[j]].push_back(j);
    // Automatic junk heuristic: in long texts, very frequent characters are
    // not used to seed matches.
    if (b.size() >= 200) {
      // With 200 characters ntest is 3, so a character found at 4 or more positions loses its
      // index entry; longest() can then match it only in its closing extension loops.
      const std::size_t ntest = b.size() / 100 + 1;
      for (auto it = b2j.begin(); it != b2j.end();) {
        if (it->second.size() > ntest)
          it = b2j.erase(it);
        else
          ++it;
      }
    }
  }

  // Longest block, earliest in a, then earliest in b.
  void longest(std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi, std::size_t& bi,
               std::size_t& bj, std::size_t& bsize) const {
    bi = alo;
    bj = blo;
    bsize = 0;
    // Maps j to the length of the common run ending at b[j] and the previous character of a; a
    // match at j continues the run at j - 1.
    std::unordered_map<std::size_t, std::size_t> j2len;
    for (std::size_t i = alo; i < ahi; ++i) {
      std::unordered_map<std::size_t, std::size_t> newj2len;
      auto found = b2j.find(a[i]);
      if (found != b2j.end()) {
        for (std::size_t j : found->second) {
          if (j < blo) continue;
          if (j >= bhi) break;
          std::size_t k = 1;
          if (j > 0) {
            auto prev = j2len.find(j - 1);
            if (prev != j2len.end()) k = prev->second + 1;
          }
          newj2len[j] = k;
          if (k > bsize) {
            bi = i + 1 - k;
            bj = j + 1 - k;
            bsize = k;
          }
        }
      }
      j2len = std::move(newj2len);
    }
    // When no seed was found, bi and bj still sit at alo and blo, so only the forward loop can
    // produce a match, and only from there.
    while (bi > alo && bj > blo && a[bi - 1] == b[bj - 1]) {
      --bi;
      --bj;
      ++bsize;
    }
    while (bi + bsize < ahi && bj + bsize < bhi && a[bi + bsize] == b[bj + bsize]) ++bsize;
  }

  std::size_t matched() const {
    std::size_t total = 0;
    // An explicit stack stands in for recursion; the order of visits does not change the sum.
    std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::pair<std::size_t, std::size_t>>>
        queue{{{0, a.size()}, {0, b.size()}}};
    while (!queue.empty()) {
      auto [ar, br] = queue.back();
      queue.pop_back();
      std::size_t i = 0, j = 0, k = 0;
      longest(ar.first, ar.second, br.first, br.second, i, j, k);
      if (k == 0) continue;
      total += k;
      if (ar.first < i && br.first < j) queue.push_back({{ar.first, i}, {br.first, j}});
      if (i + k < ar.second && j + k < br.second)
        queue.push_back({{i + k, ar.second}, {j + k, br.second}});
    }
    return total;
  }
};

}  // namespace

double similarity_ratio(std::string_view a, std::string_view b) {
  const std::u32string ua = to_u32(a);
  const std::u32string ub = to_u32(b);
  const std::size_t total = ua.size() + ub.size();
  if (total == 0) return 1.0;
  Matcher m(ua, ub);
  // For "abcd" and "bcde" the block "bcd" gives 2 * 3 / 8 = 0.75.
  return 2.0 * static_cast<double>(m.matched()) / static_cast<double>(total);
}

std::vector<std::string> close_matches(std::string_view word,
                                       const std::vector<std::string>& possibilities, int n,
                                       double cutoff) {
  if (n <= 0) throw std::invalid_argument("n must be > 0: " + std::to_string(n));
  // The negated form also rejects NaN, for which both comparisons are false.
  if (!(cutoff >= 0.0 && cutoff <= 1.0))
    throw std::invalid_argument("cutoff must be in [0.0, 1.0]: " + std::to_string(cutoff));
  std::vector<std::pair<double, std::string>> scored;
  for (const auto& p : possibilities) {
    // The candidate is the first sequence, the word the second.
    double r = similarity_ratio(p, word);
    if (r >= cutoff) scored.emplace_back(r, p);
  }
  std::sort(scored.begin(), scored.end(), [](const auto& x, const auto& y) {
    if (x.first != y.first) return x.first > y.first;
    return to_u32(x.second) > to_u32(y.second);
  });
  std::vector<std::string> out;
  for (const auto& s : scored) {
    if (static_cast<int>(out.size()) >= n) break;
    out.push_back(s.second);
  }
  return out;
}

}  // namespace korvane::support
