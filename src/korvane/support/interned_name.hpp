#pragma once

// InternedName: a text of a small vocabulary (node types, statement types)
// stored once per process and held by one pointer.

#include <cstddef>
#include <string>
#include <string_view>

namespace korvane::support {

// Reads like the std::string it stands for (compare it, view it, bind it to
// a const std::string&), but costs 8 bytes where a string costs 32 in every
// node. Each distinct text is stored once and lives until the process ends,
// so only texts of a bounded vocabulary belong here. Making one from a text
// looks the text up in a table shared by all threads (under a lock); a
// class that names the same text for every object it makes takes it from
// interned<"TEXT">(), which looks it up once.
class InternedName {
 public:
  // The empty text.
  InternedName() noexcept : text_(empty_text()) {}
  InternedName(std::string_view text);  // NOLINT: stands for a string
  InternedName(const std::string& text) : InternedName(std::string_view(text)) {}  // NOLINT
  InternedName(const char* text) : InternedName(std::string_view(text)) {}         // NOLINT

  const std::string& str() const noexcept { return *text_; }
  // One conversion only (a view is one step further through the string),
  // so that an overload set taking both a string and a view is not ambiguous.
  operator const std::string&() const noexcept { return *text_; }  // NOLINT
  std::string_view view() const noexcept { return *text_; }
  const char* c_str() const noexcept { return text_->c_str(); }
  const char* data() const noexcept { return text_->data(); }
  std::size_t size() const noexcept { return text_->size(); }
  bool empty() const noexcept { return text_->empty(); }
  std::size_t rfind(std::string_view text, std::size_t pos = std::string::npos) const noexcept {
    return text_->rfind(text, pos);
  }

  // Equal texts share one entry, so equality is one pointer compare.
  friend bool operator==(const InternedName& a, const InternedName& b) noexcept {
    return a.text_ == b.text_;
  }
  // Exact overloads, so that no comparison has two equally good conversions.
  friend bool operator==(const InternedName& a, std::string_view b) noexcept {
    return *a.text_ == b;
  }
  friend bool operator==(const InternedName& a, const std::string& b) noexcept {
    return *a.text_ == b;
  }
  friend bool operator==(const InternedName& a, const char* b) noexcept {
    return *a.text_ == std::string_view(b);
  }
  friend bool operator<(const InternedName& a, const InternedName& b) noexcept {
    return *a.text_ < *b.text_;
  }

 private:
  static const std::string* empty_text() noexcept;
  const std::string* text_;
};

std::string operator+(const InternedName& a, std::string_view b);
std::string operator+(std::string_view a, const InternedName& b);

// A literal usable as a template argument: interned<"MOVE">().
template <std::size_t N>
struct NameLiteral {
  constexpr NameLiteral(const char (&text)[N]) {  // NOLINT: made from a literal
    for (std::size_t i = 0; i < N; ++i) chars[i] = text[i];
  }
  constexpr std::string_view view() const { return std::string_view(chars, N - 1); }
  char chars[N];
};

// The interned form of a fixed text, looked up on the first call only.
template <NameLiteral Text>
const InternedName& interned() {
  static const InternedName name(Text.view());
  return name;
}

}  // namespace korvane::support
