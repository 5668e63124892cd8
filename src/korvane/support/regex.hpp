#pragma once

// PCRE2 wrapper with Python `re` semantics (UTF + UCP, JIT when available).
// Compile each pattern once, into a function-local static or a namespace
// constant; a Regex is immutable and cheap to share.
//
// Offsets in Match are BYTE offsets into the subject; convert with
// support::cp_length when a code-point position is needed.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::support {

enum RegexFlags : unsigned {
  RE_NONE = 0,
  RE_IGNORECASE = 1u << 0,
  RE_MULTILINE = 1u << 1,
  RE_DOTALL = 1u << 2,
  RE_VERBOSE = 1u << 3,
  RE_ASCII = 1u << 4,  // \w, \d, \s and case folding ASCII-only
};

class Match {
 public:
  // Group 0 is the whole match. An unset group gives std::nullopt.
  std::optional<std::string_view> group(std::size_t index = 0) const;
  std::optional<std::string_view> group(std::string_view name) const;
  // Group text, or "" when the group did not take part.
  std::string str(std::size_t index = 0) const;
  std::size_t start(std::size_t index = 0) const;  // npos when unset
  std::size_t end(std::size_t index = 0) const;    // npos when unset
  std::size_t group_count() const;                 // capture groups, without group 0

 private:
  friend class Regex;
  std::string_view subject_;
  std::vector<std::size_t> offsets_;  // pairs: start, end (npos when unset)
  std::shared_ptr<const void> code_;  // for named groups
};

class Regex {
 public:
  // Throws korvane::Error when the pattern does not compile.
  explicit Regex(std::string_view pattern, unsigned flags = RE_NONE);
  ~Regex();
  Regex(const Regex&);
  Regex& operator=(const Regex&);

  // re.search from byte offset `pos`.
  std::optional<Match> search(std::string_view subject, std::size_t pos = 0) const;
  // re.match: anchored at `pos`.
  std::optional<Match> match(std::string_view subject, std::size_t pos = 0) const;
  // re.fullmatch.
  std::optional<Match> fullmatch(std::string_view subject) const;
  // re.finditer (empty matches advance by one code point, as Python does).
  std::vector<Match> finditer(std::string_view subject) const;
  // re.findall-like: group `group` (0 = whole match) of every match.
  std::vector<std::string> findall(std::string_view subject, std::size_t group = 0) const;
  // re.sub with a literal replacement (no backreferences) or \1..\9 / \g<n>
  // references when `expand` is true; count 0 means all.
  std::string sub(std::string_view replacement, std::string_view subject, std::size_t count = 0,
                  bool expand = true) const;
  // re.split.
  std::vector<std::string> split(std::string_view subject) const;

  const std::string& pattern() const { return pattern_; }

 private:
  std::string pattern_;
  std::shared_ptr<const void> code_;  // pcre2_code_8, shared between copies
};

}  // namespace korvane::support
