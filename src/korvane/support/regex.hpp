#pragma once

// PCRE2 wrapper with Python `re` semantics (UTF + UCP, JIT when available).
// Compile each pattern once, into a function-local static or a namespace
// constant; a Regex is immutable and cheap to share.
//
// Offsets in Match are BYTE offsets into the subject; convert with
// support::cp_length when a code-point position is needed. A Match views
// the subject: keep the subject alive while the Match is used. Malformed
// UTF-8 in a subject never matches anything (no error). Asking for a group
// that the pattern does not have throws korvane::Error.

#include <cstddef>
#include <functional>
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
  // The same matches, handed one at a time to `visit` in a Match that is
  // reused (no allocation per match); `visit` returns false to stop early.
  // Returns the number of matches visited.
  std::size_t for_each_match(std::string_view subject,
                             const std::function<bool(const Match&)>& visit) const;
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
  std::shared_ptr<const void> code_;  // compiled forms, shared between copies
};

}  // namespace korvane::support
