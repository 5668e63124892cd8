/*
 * Holds the lexer's constant tables and the small operations on its tokens: conversion between
 * kinds, numbers and names, the heap form of token text, printing, the error record and the
 * level-number tests. Kind names and reserved words are both expanded from token_kinds.def, and a
 * name's position there stands for its kind's number. Reserved words and figurative constants fill
 * lookup maps and also one hash table over packed keys: ASCII words of up to fifteen bytes are
 * looked up in that table, non-ASCII words in the maps. The tables are constant-initialised and
 * read-only, so all lexer objects share them.
 */
#include "korvane/syntax/lexer.hpp"

#include <unicode/uchar.h>

#include <bit>
#include <new>
#include <ostream>
#include <stdexcept>

#include "korvane/support/text.hpp"
#include "korvane/support/word_hash.hpp"
#include "korvane/syntax/lexer_chars.hpp"
#include "korvane/syntax/lexer_internal.hpp"

namespace korvane {

// The text test, in any letter case, catches an END-EXEC that was given another kind. String
// literals are left out of it, so a quoted 'END-EXEC' does not count as the end of the block.
bool is_end_exec(const Token& t) {
  return t.type == TokenType::END_EXEC ||
         (t.type != TokenType::STRING_LITERAL && support::iequals_ascii(t.value, "END-EXEC"));
}

namespace {
// The enumerator's spelling, less the underscore that keeps EOF_ clear of
// the C macro.
constexpr std::string_view kind_name(std::string_view id) {
  return id.ends_with('_') ? id.substr(0, id.size() - 1) : id;
}

constexpr std::array<std::string_view, TOKEN_TYPE_COUNT> kTokenTypeNames = {
#define KORVANE_TOKEN_KIND(ID) kind_name(#ID),
#include "korvane/syntax/token_kinds.def"
};
}  // namespace

std::string_view token_type_name(TokenType type) {
  const int v = static_cast<int>(type);
  if (v < 1 || v > TOKEN_TYPE_COUNT) return "INVALID_TOKEN";
  // Kinds count from 1 and the array from 0, so kind 1 reads element 0. The range test above keeps
  // a cast value such as 0 from wrapping round to a huge index.
  return kTokenTypeNames[static_cast<std::size_t>(v - 1)];
}

std::optional<TokenType> token_type_from_value(int value) {
  if (value < 1 || value > TOKEN_TYPE_COUNT) return std::nullopt;
  return static_cast<TokenType>(value);
}

namespace {
constinit const support::WordSetTable<512> kTokenTypeNameIndex(kTokenTypeNames);
}  // namespace

std::optional<TokenType> token_type_from_name(std::string_view name) {
  const std::string_view* entry = kTokenTypeNameIndex.find(name);
  if (entry == nullptr) return std::nullopt;
  // The index returns a pointer into kTokenTypeNames itself, so its distance from the start is the
  // position: element 4 gives kind 5. A copy of the name would break this subtraction.
  return static_cast<TokenType>(entry - kTokenTypeNames.data() + 1);
}

// Stores the text in its own NUL-terminated block; bytes_ then holds the pointer, a 32-bit length
// and the kHeap mark. A block held before is not freed here, so the caller releases it first. The
// allocation and the copy come before bytes_ is cleared: a failed allocation leaves the object as
// it was, and `data` may point into bytes_.
void TokenText::init_heap(const char* data, std::size_t size) {
  if (size > UINT32_MAX) throw std::length_error("token text too long");
  char* block = static_cast<char*>(::operator new(size + 1));
  std::memcpy(block, data, size);
  block[size] = '\0';
  const auto n = static_cast<std::uint32_t>(size);
  std::memset(bytes_, 0, sizeof bytes_);
  std::memcpy(bytes_, &block, sizeof block);
  std::memcpy(bytes_ + sizeof block, &n, sizeof n);
  bytes_[kInline] = static_cast<char>(kHeap);
}

// Valid only in heap form; in any other form the leading bytes are no pointer. size() is read
// before set_empty() wipes the length, and size() + 1 repeats the amount init_heap allocated.
void TokenText::release_heap() noexcept {
  char* block;
  std::memcpy(&block, bytes_, sizeof block);
  ::operator delete(block, size() + 1);
  set_empty();
}

// The result is built in a separate string, so `text` may view this token's own characters.
TokenText& TokenText::operator+=(std::string_view text) {
  std::string joined(view());
  joined += text;
  return *this = std::string_view(joined);
}

TokenText& TokenText::erase(std::size_t pos, std::size_t n) {
  std::string rest(view());
  // As in std::string, `n` is cut to what is left, and a `pos` past the end throws
  // std::out_of_range; the token is then unchanged, since only the copy was touched.
  rest.erase(pos, n);
  return *this = std::string_view(rest);
}

std::string operator+(const TokenText& a, const TokenText& b) { return a.view() + b; }
std::string operator+(const TokenText& a, std::string_view b) {
  std::string out;
  out.reserve(a.size() + b.size());
  out.append(a.view()).append(b);
  return out;
}
std::string operator+(std::string_view a, const TokenText& b) {
  std::string out;
  out.reserve(a.size() + b.size());
  out.append(a).append(b.view());
  return out;
}
std::string operator+(const TokenText& a, char b) {
  std::string out(a.view());
  out += b;
  return out;
}
std::string operator+(char a, const TokenText& b) {
  std::string out(1, a);
  out += b.view();
  return out;
}
std::ostream& operator<<(std::ostream& out, const TokenText& text) { return out << text.view(); }

std::string Token::short_str() const {
  std::string out(token_type_name(type));
  out += '(';
  out += value;
  out += ')';
  return out;
}

// Gives, for a period, Token(PERIOD, '.', followed by the location and a closing bracket. Quotes
// inside the value are not escaped.
std::string Token::long_str() const {
  std::string out = "Token(";
  out += token_type_name(type);
  out += ", '";
  out += value;
  out += "', ";
  out += location.str();
  out += ')';
  return out;
}

LexerError::LexerError(const std::string& message, SourceLocation location_,
                       std::string token_value_)
    // The base carries the place too, so code holding a ParseError sees it.
    : ParseError(message, location_.line, location_.column, location_),
      location(location_),
      token_value(std::move(token_value_)) {}
LexerError::~LexerError() = default;

// --- Level-number patterns ---------------------------------------------------

namespace {
// Decodes up to `max` code points of `word`; false when it has more.
bool decode_short(std::string_view word, char32_t* out, std::size_t max, std::size_t& count) {
  count = 0;
  std::size_t pos = 0;
  while (pos < word.size()) {
    // Tested before the write, so a third character never lands outside a two-element buffer.
    if (count == max) return false;
    out[count++] = support::decode_utf8(word, pos);
  }
  return true;
}
}  // namespace

// Counts characters, not bytes, and sets no range: "01" and "00" match, "1" and "001" do not.
bool _level_num_match(std::string_view word) {
  char32_t cps[2];
  std::size_t n = 0;
  if (!decode_short(word, cps, 2, n) || n != 2) return false;
  return support::is_decimal(cps[0]) && support::is_decimal(cps[1]);
}

bool _level_number_1_2digit_match(std::string_view word) {
  char32_t cps[2];
  std::size_t n = 0;
  // Without the n == 0 test an empty word would pass the loop below and count as a number. "0"
  // matches here; read_number applies the 1 to 99 range.
  if (!decode_short(word, cps, 2, n) || n == 0) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (!support::is_decimal(cps[i])) return false;
  return true;
}

// --- Vocabulary tables -----------------------------------------------------------

namespace {
// The reserved words in token_kinds.def order.
constexpr VocabMap::Entry kKeywordList[] = {
#define KORVANE_KEYWORD_KIND(ID, WORD) {WORD, TokenType::ID},
#define KORVANE_KEYWORD_ALIAS(WORD, ID) {WORD, TokenType::ID},
#include "korvane/syntax/token_kinds.def"
};

template <std::size_t N>
using EntryArray = std::array<VocabMap::Entry, N>;

constexpr auto kKeywordEntries = std::to_array(kKeywordList);
constinit const VocabMap kKeywords(kKeywordEntries);

// The line scanner takes its kinds from single_char_kind and kAsciiStart, not from this table, so
// a change to the set has to be made there too. Keys are UTF-8 text: the last one is two bytes
// long.
constexpr EntryArray<17> kSingleCharEntries = {{
    {".", TokenType::PERIOD},
    {",", TokenType::COMMA},
    {";", TokenType::SEMICOLON},
    {":", TokenType::COLON},
    {"(", TokenType::LEFT_PAREN},
    {")", TokenType::RIGHT_PAREN},
    {"+", TokenType::PLUS},
    {"-", TokenType::MINUS},
    {"*", TokenType::MULTIPLY_OP},
    {"/", TokenType::DIVIDE_OP},
    {"=", TokenType::ASSIGN},
    {"$", TokenType::CURRENCY},
    {">", TokenType::GREATER},
    {"<", TokenType::LESS},
    {"!", TokenType::BANG},
    {"|", TokenType::PIPE},
    {"\u00AC", TokenType::NOT_SIGN},
}};
constinit const VocabMap kSingleChars(kSingleCharEntries);

constexpr auto kFigurativeEntries = [] {
  constexpr std::string_view kWords[] = {
      "ZERO",      "ZEROS",      "ZEROES", "SPACE",  "SPACES", "HIGH-VALUE", "HIGH-VALUES",
      "LOW-VALUE", "LOW-VALUES", "QUOTE",  "QUOTES", "ALL",    "NULL",       "NULLS"};
  // Sized from the word list, so a word added above also enlarges this array and the word table's
  // entry array.
  EntryArray<std::size(kWords)> entries{};
  for (std::size_t i = 0; i < entries.size(); ++i)
    entries[i] = {kWords[i], TokenType::FIGURATIVE_CONSTANT};
  return entries;
}();
constinit const VocabMap kFiguratives(kFigurativeEntries);

constexpr EntryArray<6> kPrefixEntries = {{
    {"X", TokenType::STRING_LITERAL},
    {"N", TokenType::STRING_LITERAL},
    {"G", TokenType::STRING_LITERAL},
    {"Z", TokenType::STRING_LITERAL},
    {"U", TokenType::STRING_LITERAL},
    {"B", TokenType::STRING_LITERAL},
}};
constinit const VocabMap kPrefixes(kPrefixEntries);

}  // namespace

namespace lexer_detail {
const VocabMap& keywords_table() { return kKeywords; }
const VocabMap& single_char_table() { return kSingleChars; }
const VocabMap& figurative_table() { return kFiguratives; }
const VocabMap& prefix_table() { return kPrefixes; }

namespace {
// Open addressing over 1024 slots for some 200 words: most misses (the
// identifiers, which are most words) stop at the first, empty slot. Built
// at compile time.
class WordTable {
 public:
  // Keywords go in first: insert keeps the first entry of a spelling, which is how a keyword wins
  // over a figurative constant.
  constexpr WordTable() {
    for (const auto& [word, kind] : kKeywordEntries) insert(word, kind);
    for (const auto& [word, kind] : kFigurativeEntries) insert(word, kind);
  }

  // A slot holds an entry's index plus one, and 0 means empty. Nothing is ever removed, so an
  // empty slot proves the word absent; the loop ends because the table has far more slots than
  // words.
  constexpr std::optional<TokenType> find(const WordKey& key) const {
    for (std::size_t slot = slot_of(key);; slot = (slot + 1) & kMask) {
      const std::uint16_t idx = slots_[slot];
      if (idx == 0) return std::nullopt;
      const Entry& e = entries_[idx - 1];
      if (e.key == key) return e.kind;
    }
  }

 private:
  static constexpr std::size_t kSlots = 1024;
  static constexpr std::size_t kMask = kSlots - 1;
  struct Entry {
    WordKey key;
    TokenType kind = TokenType::IDENTIFIER;
  };

  static constexpr std::size_t slot_of(const WordKey& key) {
    const std::uint64_t h = (key.lo ^ (key.hi * 0x9E3779B97F4A7C15ULL)) * 0xD6E8FEB86659FD93ULL;
    // The top 10 of 64 bits give 0 to 1023, exactly kSlots values, so no mask is needed. A
    // different kSlots needs a different shift.
    return static_cast<std::size_t>(h >> 54);
  }

  // The first entry of a spelling stays.
  constexpr void insert(std::string_view word, TokenType kind) {
    // The table is built during compilation, so reaching this throw stops the build. A longer word
    // would overrun the key, whose sixteenth byte holds the length.
    if (word.size() > kWordKeyMax) throw Error("vocabulary word too long");
    const WordKey key = constant_word_key(word);
    if (find(key)) return;
    std::size_t slot = slot_of(key);
    while (slots_[slot] != 0) slot = (slot + 1) & kMask;
    entries_[count_++] = {key, kind};
    // count_ has already been raised, so the first word, in entries_[0], stores 1 and stays
    // distinct from an empty slot.
    slots_[slot] = static_cast<std::uint16_t>(count_);
  }

  std::array<std::uint16_t, kSlots> slots_{};
  std::array<Entry, kKeywordEntries.size() + kFigurativeEntries.size()> entries_{};
  std::size_t count_ = 0;
};

constinit const WordTable kWordTable;
}  // namespace

// The key must be upper-cased, as make_word_key leaves it, because keys are compared bit for bit.
// On nullopt the callers still test for a two-digit level number before settling on an identifier.
std::optional<TokenType> find_word_kind(const WordKey& key) { return kWordTable.find(key); }
}  // namespace lexer_detail

// Bound to the compile-time tables: no start-up code.
const VocabMap& CobolLexerPure::SINGLE_CHAR_TOKENS = kSingleChars;
const VocabMap& CobolLexerPure::KEYWORDS = kKeywords;
const VocabMap& CobolLexerPure::FIGURATIVE_CONSTANTS = kFiguratives;
const VocabMap& CobolLexerPure::LITERAL_PREFIXES = kPrefixes;

}  // namespace korvane
