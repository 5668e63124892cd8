#pragma once

// The lexer's vocabulary: fixed-format columns, level-number shapes and the
// word -> kind tables.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "korvane/support/word_hash.hpp"
#include "korvane/syntax/token_kind.hpp"

namespace korvane {

// Fixed-format columns as 0-based indexes into a physical line.
inline constexpr int FF_SEQ_END = 6;    // sequence area is indexes 0..5
inline constexpr int FF_INDICATOR = 6;  // column 7
inline constexpr int FF_AREA_A = 7;     // column 8, first program-text index
inline constexpr int FF_LINE_END = 72;  // program text ends before this index
// First letters of the division header words, either case.
inline constexpr std::string_view DIVISION_FIRST = "IEDPiedp";

// A read-only word -> kind table over a static array, indexed at compile
// time: entries in build order, and a lookup of an (already upper-cased) key
// costs one hash and a probe or two, no allocation. No process pays for
// building the lexer's tables at start-up.
class VocabMap {
 public:
  using Entry = std::pair<std::string_view, TokenType>;
  // Room for the largest vocabulary, the reserved words, at under a quarter
  // full, so most misses stop at the first, empty slot.
  static constexpr std::size_t kSlots = 1024;

  // Views `entries`, which must outlive the map (a static array does).
  template <std::size_t N>
  constexpr explicit VocabMap(const std::array<Entry, N>& entries) : table_(entries) {}

  std::optional<TokenType> find(std::string_view key) const {
    if (const Entry* e = table_.find(key)) return e->second;
    return std::nullopt;
  }
  bool contains(std::string_view key) const { return table_.contains(key); }
  std::size_t size() const { return table_.size(); }
  std::span<const Entry> entries() const { return table_.entries(); }
  auto begin() const { return table_.begin(); }
  auto end() const { return table_.end(); }

 private:
  support::WordHashTable<Entry, kSlots> table_;
};

}  // namespace korvane
