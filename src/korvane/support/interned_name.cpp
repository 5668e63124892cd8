/*
 * Gives equal texts one address: the constructor finds or adds the text in a process-wide set and
 * keeps a pointer to the set's own string.
 */
#include "korvane/support/interned_name.hpp"

#include <functional>
#include <mutex>
#include <unordered_set>

namespace korvane::support {

namespace {

// With std::equal_to<>, lets find() take a view, so a text already stored costs no std::string.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};

// Node-based, so an entry's address never moves; never freed, so a name
// may be read from static destructors too.
struct Table {
  std::mutex lock;
  std::unordered_set<std::string, TextHash, std::equal_to<>> texts;
};

Table& table() {
  static Table* const instance = new Table();
  return *instance;
}

}  // namespace

const std::string* InternedName::empty_text() noexcept {
  static const std::string* const empty = new std::string();
  return empty;
}

InternedName::InternedName(std::string_view text) {
  // Must yield the default constructor's pointer, or two empty names would compare unequal.
  if (text.empty()) {
    text_ = empty_text();
    return;
  }
  Table& t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  auto found = t.texts.find(text);
  if (found == t.texts.end()) found = t.texts.emplace(text).first;
  text_ = &*found;
}

// The joined text is a plain string and never enters the table.
std::string operator+(const InternedName& a, std::string_view b) {
  std::string out(a.view());
  out += b;
  return out;
}

std::string operator+(std::string_view a, const InternedName& b) {
  std::string out(a);
  out += b.view();
  return out;
}

}  // namespace korvane::support
