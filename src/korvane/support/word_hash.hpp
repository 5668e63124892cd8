#pragma once

// A fixed set of words looked up by hash, built at compile time.
//
// Word tables (reserved words, figurative constants, statement verbs) are
// asked about nearly every token, and most answers are "no". An open-
// addressed index over a static array answers with one hash and a probe or
// two, allocates nothing, and is constant-initialised, so other static
// tables may use it during start-up.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace korvane::support {

// FNV-1a with the high half folded into the low bits the index masks.
constexpr std::uint32_t word_hash(std::string_view word) {
  std::uint32_t h = 2166136261u;
  for (char c : word) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h ^ (h >> 16);
}

// word_hash of the word with ASCII a-z upper-cased, without the copy.
constexpr std::uint32_t word_hash_ascii_upper(std::string_view word) {
  std::uint32_t h = 2166136261u;
  for (char c : word) {
    const auto b = static_cast<unsigned char>(c);
    h ^= (b >= 'a' && b <= 'z') ? b - ('a' - 'A') : b;
    h *= 16777619u;
  }
  return h ^ (h >> 16);
}

// The word of a table entry: the entry itself, or the first of a pair.
constexpr std::string_view word_of(std::string_view entry) { return entry; }
template <class Value>
constexpr std::string_view word_of(const std::pair<std::string_view, Value>& entry) {
  return entry.first;
}

// Entries in the order given (a listing reads in that order) and an index of
// `Slots` slots, a power of two at least twice the entry count. Entries are
// words or (word, value) pairs; the table views the array it was built from,
// which must outlive it (a static array does). The first entry of a word
// wins over a later one of the same word.
template <class Entry, std::size_t Slots>
class WordHashTable {
  static_assert(Slots >= 2 && (Slots & (Slots - 1)) == 0, "the slot count is a power of two");
  static_assert(Slots <= 65536, "entry indexes are 16 bits");

 public:
  template <std::size_t N>
  constexpr explicit WordHashTable(const Entry (&entries)[N]) : WordHashTable(std::span(entries)) {
    static_assert(N <= Slots / 2, "the table keeps at least half its slots free");
  }
  template <std::size_t N>
  constexpr explicit WordHashTable(const std::array<Entry, N>& entries)
      : WordHashTable(std::span(entries)) {
    static_assert(N <= Slots / 2, "the table keeps at least half its slots free");
  }
  // The views point into the array the table was built from.
  WordHashTable(const WordHashTable&) = delete;
  WordHashTable& operator=(const WordHashTable&) = delete;

  // The entry whose word is exactly `word`, or null.
  constexpr const Entry* find(std::string_view word) const {
    return probe(word_hash(word), word,
                 [](std::string_view a, std::string_view b) { return a == b; });
  }
  // The entry whose word is `word` with ASCII a-z upper-cased, or null; for
  // tables of upper-case words. Other bytes compare as they are.
  constexpr const Entry* find_ascii_upper(std::string_view word) const {
    return probe(
        word_hash_ascii_upper(word), word, [](std::string_view stored, std::string_view w) {
          if (stored.size() != w.size()) return false;
          for (std::size_t i = 0; i < w.size(); ++i) {
            const auto b = static_cast<unsigned char>(w[i]);
            const char up = static_cast<char>((b >= 'a' && b <= 'z') ? b - ('a' - 'A') : b);
            if (stored[i] != up) return false;
          }
          return true;
        });
  }
  constexpr bool contains(std::string_view word) const { return find(word) != nullptr; }
  // find() given the word's word_hash: one hash serves several tables.
  constexpr const Entry* find_hashed(std::uint32_t hash, std::string_view word) const {
    return probe(hash, word, [](std::string_view a, std::string_view b) { return a == b; });
  }

  constexpr std::span<const Entry> entries() const { return entries_; }
  constexpr std::size_t size() const { return entries_.size(); }
  constexpr auto begin() const { return entries_.begin(); }
  constexpr auto end() const { return entries_.end(); }
  // The longest word's size in bytes: a longer word is in no entry.
  constexpr std::size_t longest() const { return longest_; }

 private:
  static constexpr std::size_t kMask = Slots - 1;

  constexpr explicit WordHashTable(std::span<const Entry> entries) : entries_(entries), slots_{} {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const std::string_view word = word_of(entries_[i]);
      if (word.size() > longest_) longest_ = word.size();
      if (find(word)) continue;
      std::size_t slot = word_hash(word) & kMask;
      while (slots_[slot] != 0) slot = (slot + 1) & kMask;
      slots_[slot] = static_cast<std::uint16_t>(i + 1);
    }
  }

  template <class Same>
  constexpr const Entry* probe(std::uint32_t hash, std::string_view word, Same same) const {
    for (std::size_t slot = hash & kMask; slots_[slot] != 0; slot = (slot + 1) & kMask) {
      const Entry& e = entries_[slots_[slot] - 1];
      if (same(word_of(e), word)) return &e;
    }
    return nullptr;
  }

  std::span<const Entry> entries_;
  // Entry index + 1 per slot; 0 is a free slot.
  std::array<std::uint16_t, Slots> slots_;
  std::size_t longest_ = 0;
};

// A table of bare words.
template <std::size_t Slots>
using WordSetTable = WordHashTable<std::string_view, Slots>;

}  // namespace korvane::support
