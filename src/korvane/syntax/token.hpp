#pragma once

// One token: its kind, its text and where it stands.

#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "korvane/support/optional_text.hpp"
#include "korvane/syntax/source_location.hpp"
#include "korvane/syntax/token_kind.hpp"

namespace korvane {

using korvane::SourceLocation;
using support::OptionalText;

// A token's text in 16 bytes: up to 15 bytes inline, a longer text in a
// block of its own. It owns its text (library callers keep tokens after the
// source is gone) and reads as the string it stands for: it compares with
// texts, converts to std::string_view for nothing and to std::string where a
// caller needs one, and c_str() is always terminated.
class TokenText {
 public:
  static constexpr std::size_t kInline = 15;

  // A short text given as its bytes in two little-endian machine words,
  // zero past `size` (at most kInline): what a scanner that has loaded
  // the bytes already hands over, stored in two writes.
  struct Packed {
    std::uint64_t lo;
    std::uint64_t hi;
    std::size_t size;
  };

  TokenText() noexcept { set_empty(); }
  TokenText(const char* data, std::size_t size) { init(data, size); }
  TokenText(std::string_view text) { init(text.data(), text.size()); }    // NOLINT: reads as a text
  TokenText(const std::string& text) { init(text.data(), text.size()); }  // NOLINT
  TokenText(const char* text) : TokenText(std::string_view(text)) {}      // NOLINT
  explicit TokenText(const Packed& packed) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
      const std::uint64_t hi =
          packed.hi | (static_cast<std::uint64_t>(kInline - packed.size) << 56);
      std::memcpy(bytes_, &packed.lo, 8);
      std::memcpy(bytes_ + 8, &hi, 8);
    } else {
      char bytes[16];
      for (std::size_t i = 0; i < 8; ++i) {
        bytes[i] = static_cast<char>(packed.lo >> (8 * i));
        bytes[8 + i] = static_cast<char>(packed.hi >> (8 * i));
      }
      init(bytes, packed.size);
    }
  }
  TokenText(const TokenText& other) {
    if (other.is_heap())
      init(other.data(), other.size());
    else
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
  }
  TokenText(TokenText&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.set_empty();
  }
  TokenText& operator=(const TokenText& other) {
    if (this != &other) assign(other.data(), other.size());
    return *this;
  }
  // Swaps: the moved-from text takes this one's old block with it.
  TokenText& operator=(TokenText&& other) noexcept {
    char held[sizeof bytes_];
    std::memcpy(held, bytes_, sizeof held);
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    std::memcpy(other.bytes_, held, sizeof held);
    return *this;
  }
  TokenText& operator=(std::string_view text) {
    assign(text.data(), text.size());
    return *this;
  }
  TokenText& operator=(const std::string& text) { return *this = std::string_view(text); }
  TokenText& operator=(const char* text) { return *this = std::string_view(text); }
  ~TokenText() { release(); }

  std::size_t size() const noexcept {
    const auto tag = static_cast<unsigned char>(bytes_[kInline]);
    return tag <= kInline ? kInline - tag : heap_size();
  }
  std::size_t length() const noexcept { return size(); }
  // A heap text is never empty.
  bool empty() const noexcept { return static_cast<unsigned char>(bytes_[kInline]) == kInline; }
  const char* data() const noexcept { return is_heap() ? heap_data() : bytes_; }
  const char* c_str() const noexcept { return data(); }
  std::string_view view() const noexcept {
    const auto tag = static_cast<unsigned char>(bytes_[kInline]);
    if (tag <= kInline) return {bytes_, kInline - tag};
    return {heap_data(), heap_size()};
  }
  std::string str() const { return std::string(data(), size()); }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: reads as a text
  operator std::string() const { return str(); }                 // NOLINT: reads as a text

  char operator[](std::size_t i) const noexcept { return data()[i]; }
  char front() const noexcept { return data()[0]; }
  char back() const noexcept { return data()[size() - 1]; }
  const char* begin() const noexcept { return data(); }
  const char* end() const noexcept { return data() + size(); }
  std::string substr(std::size_t pos = 0, std::size_t n = std::string::npos) const {
    return std::string(view().substr(pos, n));
  }
  std::size_t find(std::string_view text, std::size_t pos = 0) const noexcept {
    return view().find(text, pos);
  }
  std::size_t find(char c, std::size_t pos = 0) const noexcept { return view().find(c, pos); }
  std::size_t rfind(char c, std::size_t pos = std::string::npos) const noexcept {
    return view().rfind(c, pos);
  }
  std::size_t find_first_of(std::string_view chars, std::size_t pos = 0) const noexcept {
    return view().find_first_of(chars, pos);
  }
  bool starts_with(std::string_view text) const noexcept { return view().starts_with(text); }
  bool starts_with(char c) const noexcept { return view().starts_with(c); }
  bool ends_with(std::string_view text) const noexcept { return view().ends_with(text); }
  bool ends_with(char c) const noexcept { return view().ends_with(c); }

  TokenText& operator+=(std::string_view text);
  TokenText& erase(std::size_t pos, std::size_t n = std::string::npos);

  // Sizes first, then the bytes: against a literal both sizes are known
  // and the compare is a few loads.
  // A text of up to kInline bytes is always inline, so its size is in the
  // last byte alone.
  friend bool operator==(const TokenText& a, std::string_view b) noexcept {
    if (b.size() <= kInline)
      return static_cast<unsigned char>(a.bytes_[kInline]) == kInline - b.size() &&
             (b.empty() || std::memcmp(a.bytes_, b.data(), b.size()) == 0);
    return a.is_heap() && a.heap_size() == b.size() &&
           std::memcmp(a.heap_data(), b.data(), b.size()) == 0;
  }
  friend bool operator==(const TokenText& a, const TokenText& b) noexcept { return a == b.view(); }
  friend bool operator==(const TokenText& a, const std::string& b) noexcept {
    return a == std::string_view(b);
  }
  friend bool operator==(const TokenText& a, const char* b) noexcept {
    return a == std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const TokenText& a, const TokenText& b) noexcept {
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(const TokenText& a, std::string_view b) noexcept {
    return a.view() <=> b;
  }
  friend std::string operator+(const TokenText& a, const TokenText& b);
  friend std::string operator+(const TokenText& a, std::string_view b);
  friend std::string operator+(std::string_view a, const TokenText& b);
  // Exact forms, so a literal or a string is not also read as a TokenText.
  friend std::string operator+(const TokenText& a, const char* b) {
    return a + std::string_view(b);
  }
  friend std::string operator+(const char* a, const TokenText& b) {
    return std::string_view(a) + b;
  }
  friend std::string operator+(const TokenText& a, const std::string& b) {
    return a + std::string_view(b);
  }
  friend std::string operator+(const std::string& a, const TokenText& b) {
    return std::string_view(a) + b;
  }
  friend std::string operator+(const TokenText& a, char b);
  friend std::string operator+(char a, const TokenText& b);
  friend std::ostream& operator<<(std::ostream& out, const TokenText& text);

 private:
  // Inline: the text, a zero after it, and in the last byte kInline less
  // the size (so a text of 15 bytes ends in its terminator). Else: the
  // block's pointer, the size as 32 bits, and kHeap in the last byte.
  static constexpr unsigned char kHeap = 0xFF;

  bool is_heap() const noexcept { return static_cast<unsigned char>(bytes_[kInline]) == kHeap; }
  const char* heap_data() const noexcept {
    const char* p;
    std::memcpy(&p, bytes_, sizeof p);
    return p;
  }
  std::size_t heap_size() const noexcept {
    std::uint32_t n;
    std::memcpy(&n, bytes_ + sizeof(char*), sizeof n);
    return n;
  }
  // The bytes between the terminator and the last are never read.
  void set_empty() noexcept {
    bytes_[0] = '\0';
    bytes_[kInline] = static_cast<char>(kInline);
  }
  void init(const char* data, std::size_t size) {
    if (size <= kInline) {
      std::memset(bytes_, 0, sizeof bytes_);
      // Fixed-size copies, overlapping in the middle, where a copy of
      // `size` bytes would call memcpy.
      if (size >= 8) {
        std::memcpy(bytes_, data, 8);
        std::memcpy(bytes_ + size - 8, data + size - 8, 8);
      } else if (size >= 4) {
        std::memcpy(bytes_, data, 4);
        std::memcpy(bytes_ + size - 4, data + size - 4, 4);
      } else {
        for (std::size_t i = 0; i < size; ++i) bytes_[i] = data[i];
      }
      bytes_[kInline] = static_cast<char>(kInline - size);
    } else {
      init_heap(data, size);
    }
  }
  void init_heap(const char* data, std::size_t size);
  void assign(const char* data, std::size_t size) {
    // `data` may lie inside this text: copy it before giving the block back
    // (the swap leaves the old block to `fresh`).
    TokenText fresh(data, size);
    *this = std::move(fresh);
  }
  void release() noexcept {
    if (is_heap()) release_heap();
  }
  void release_heap() noexcept;

  alignas(8) char bytes_[16];
};
static_assert(sizeof(TokenText) == 16);

// One token. Equality compares all four fields. The value owns its text:
// library callers keep tokens long after the source text is gone, and most
// values fit its inline bytes, so they cost no allocation.
struct Token {
  TokenText value;
  SourceLocation location;
  TokenType type;
  OptionalText raw_value;

  // Most tokens carry no raw text: this form builds none and takes no
  // optional to throw away.
  Token(TokenType type_, TokenText value_, SourceLocation location_)
      : value(std::move(value_)), location(location_), type(type_) {}
  // The value copied straight from the source text: the lexer's form, which
  // builds the text once instead of building and then moving it.
  Token(TokenType type_, const char* value_data, std::size_t value_size, SourceLocation location_)
      : value(value_data, value_size), location(location_), type(type_) {}
  // The value from bytes the lexer has loaded already (TokenText::Packed).
  Token(TokenType type_, const TokenText::Packed& value_, SourceLocation location_) noexcept
      : value(value_), location(location_), type(type_) {}
  Token(TokenType type_, TokenText value_, SourceLocation location_,
        std::optional<std::string> raw_value_)
      : value(std::move(value_)),
        location(location_),
        type(type_),
        raw_value(std::move(raw_value_)) {}

  bool operator==(const Token& other) const = default;

  // IDENTIFIER(WS-A)
  std::string short_str() const;
  // Token(IDENTIFIER, 'WS-A', Line 3, Column 8 (length 4))
  std::string long_str() const;
};
// A megabyte of COBOL makes some sixty thousand tokens, and a large parse
// holds millions of them at once: keep them small.
static_assert(sizeof(Token) <= 40);

// The word that closes an EXEC block. A literal that spells it ('END-EXEC'
// in an SQL WHERE clause) is text of the block, not its end.
bool is_end_exec(const Token& t);

}  // namespace korvane
