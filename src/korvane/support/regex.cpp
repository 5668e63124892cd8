/*
 * Gives Python's re behaviour on top of PCRE2. Building a Regex reads the leading global flags,
 * rewrites the pattern with translate() and compiles it into a Compiled, which the Match objects
 * then share. Every matching method goes through run(), which borrows the calling thread's Scratch
 * and copies the group offsets out before it returns. The methods that walk over several matches
 * feed the end of one match into the next call as its start, and sub() first parses its template
 * into pieces.
 */
#include "korvane/support/regex.hpp"

#include <cstdint>
#include <mutex>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "korvane/support/error.hpp"
#include "korvane/support/text.hpp"

namespace korvane::support {

namespace {

// Doubles as a marker: in an offset list it means a group that took no part in the match, in a
// TemplatePiece it means literal text.
constexpr std::size_t npos = std::string::npos;

// Python's \s with Unicode: str.isspace(). PCRE2's UCP \s differs (it has
// U+180E and lacks \x1c-\x1f), so \s is spelled out.
constexpr std::string_view kSpaceSet =
    "\\x09-\\x0d\\x1c-\\x20\\x{85}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}"
    "\\x{202f}\\x{205f}\\x{3000}";
// Its complement, for \S inside a class (outside one, [^...] does it).
constexpr std::string_view kNonSpaceSet =
    "\\x{0}-\\x{8}\\x{e}-\\x{1b}\\x{21}-\\x{84}\\x{86}-\\x{9f}\\x{a1}-\\x{167f}\\x{1681}-\\x{1fff}"
    "\\x{200b}-\\x{2027}\\x{202a}-\\x{202e}\\x{2030}-\\x{205e}\\x{2060}-\\x{2fff}"
    "\\x{3001}-\\x{10ffff}";

// A negative result means PCRE2 could not deliver a text for the code, so the bare number is
// reported instead.
std::string pcre2_message(int code) {
  PCRE2_UCHAR buf[256];
  const int n = pcre2_get_error_message(code, buf, sizeof buf);
  if (n < 0) return "error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_digit_ascii(char c) { return c >= '0' && c <= '9'; }

// Leading global flags "(?aimsux)" become compile flags, as Python reads them.
std::size_t take_global_flags(std::string_view p, unsigned& flags) {
  std::size_t i = 0;
  // Several groups may follow one another: "(?i)(?m)x" sets both flags and returns 8, the offset
  // of the x.
  while (p.size() - i >= 3 && p[i] == '(' && p[i + 1] == '?') {
    std::size_t j = i + 2;
    unsigned f = 0;
    while (j < p.size() && std::string_view("aimsux").find(p[j]) != std::string_view::npos) {
      switch (p[j]) {
        case 'a':
          f |= RE_ASCII;
          break;
        case 'i':
          f |= RE_IGNORECASE;
          break;
        case 'm':
          f |= RE_MULTILINE;
          break;
        case 's':
          f |= RE_DOTALL;
          break;
        case 'x':
          f |= RE_VERBOSE;
          break;
        default:
          break;
      }
      ++j;
    }
    // Anything but a plain flag group ends the scan with i still at its parenthesis. "(?i:a)"
    // stops at the colon, so its flags are dropped here and the group stays in the pattern for
    // PCRE2 to read.
    if (j == i + 2 || j >= p.size() || p[j] != ')') break;
    flags |= f;
    i = j + 1;
  }
  return i;
}

// Python's case-insensitive matching treats i, I, U+0130 and U+0131 as one
// letter (it compares simple lower-case forms); PCRE2's case folding keeps
// the Turkish letters apart.
bool is_i_family(char32_t c) { return c == 'i' || c == 'I' || c == 0x130 || c == 0x131; }
constexpr std::string_view kIFamily = "iI\\x{130}\\x{131}";

// Length of a group header whose text must be copied untouched (group
// names, conditions, inline flags, comments), or 0.
std::size_t group_header_length(std::string_view p, std::size_t i) {
  // A return of 0 makes translate() treat the parenthesis as an ordinary character and go on with
  // what follows it. Without the untouched copy, the i in "(?P<id>" would be replaced by a
  // character class under IGNORECASE.
  if (p.substr(i, 2) != "(?" || i + 2 >= p.size()) return 0;
  const std::string_view rest = p.substr(i + 2);
  // Finds the closing character and returns the length from the parenthesis through it: for
  // "(?P<ab>" the '>' is at 4 in rest, so 2 + 4 + 1 = 7. An unterminated header gives 0.
  auto through = [&](std::string_view opener, char close) -> std::size_t {
    const std::size_t end = rest.find(close, opener.size());
    return end == std::string_view::npos ? 0 : 2 + end + 1;
  };
  // Lookbehind has to be tested before the plain '<' below, which would otherwise take "(?<=a" as
  // the start of a group name and run on to some later '>'. Only the four opening characters are
  // header; the body is translated as usual.
  if (rest.substr(0, 2) == "<=" || rest.substr(0, 2) == "<!") return 4;
  if (rest.substr(0, 2) == "P<") return through("P<", '>');
  if (rest.substr(0, 2) == "P=" || rest.substr(0, 2) == "P>") return through("P=", ')');
  if (rest[0] == '<') return through("<", '>');
  if (rest[0] == '\'') return through("'", '\'');
  if (rest[0] == '(' || rest[0] == '#') return through("(", ')');
  std::size_t k = 0;
  while (k < rest.size() && ((rest[k] >= 'a' && rest[k] <= 'z') ||
                             (rest[k] >= 'A' && rest[k] <= 'Z') || rest[k] == '-')) {
    ++k;
  }
  // At least one letter or '-' is needed, so "(?:" gives 0 and is copied character by character,
  // which yields the same text.
  if (k > 0 && k < rest.size() && (rest[k] == ':' || rest[k] == ')')) return 2 + k + 1;
  return 0;
}

// Rewrites the places where Python's re syntax means something else in
// PCRE2: \Z (absolute end), \v (one character), \uXXXX / \UXXXXXXXX, \s
// (Python's whitespace set), a{,n}, '[' inside a class (literal in Python,
// POSIX class syntax in PCRE2) and the i/I/U+0130/U+0131 equivalence under
// IGNORECASE.
std::string translate(std::string_view p, unsigned flags) {
  const bool verbose = (flags & RE_VERBOSE) != 0;
  const bool unicode = (flags & RE_ASCII) == 0;
  // The Turkish letters join the i family only in Unicode mode; with RE_ASCII the letter i is left
  // to PCRE2's own caseless matching.
  const bool fold_i = unicode && (flags & RE_IGNORECASE) != 0;
  std::string out;
  out.reserve(p.size() + 8);
  bool in_class = false;
  bool class_has_i = false;
  // Offset in `out`, not in `p`, just behind the '[' or "[^" of the open class; the i family is
  // inserted there once the class turns out to need it.
  std::size_t class_start = 0;
  bool range_pending = false;
  char32_t prev = 0;  // last literal in the class, for ranges
  bool have_prev = false;
  std::size_t i = 0;
  const std::size_t n = p.size();
  while (i < n) {
    const char c = p[i];
    // An escape is consumed as a pair, so an escaped bracket, parenthesis or brace never reaches
    // the syntax checks further down. A lone backslash at the very end falls through and is
    // copied.
    if (c == '\\' && i + 1 < n) {
      const char d = p[i + 1];
      if (d == 'Z' && !in_class) {
        out += "\\z";
      } else if (d == 'v') {
        // PCRE2 reads \v as a set of vertical whitespace characters, so the single character is
        // written by its code.
        out += "\\x0b";
      } else if ((d == 'u' || d == 'U') && i + 2 + (d == 'u' ? 4 : 8) <= n) {
        const std::size_t len = d == 'u' ? 4 : 8;
        bool hex = true;
        for (std::size_t k = 0; k < len; ++k) hex = hex && is_hex(p[i + 2 + k]);
        if (!hex) {
          out.append(p.substr(i, 2));  // PCRE2 reports it as unsupported
        } else {
          out += "\\x{";
          out.append(p.substr(i + 2, len));
          out += '}';
          i += len;
        }
      } else if (d == 's' && unicode) {
        // Inside a class the set is spliced in without brackets, since the class is already open:
        // "[\sx]" keeps one pair.
        if (!in_class) out += '[';
        out += kSpaceSet;
        if (!in_class) out += ']';
      } else if (d == 'S' && unicode) {
        if (in_class) {
          out += kNonSpaceSet;
        } else {
          out += "[^";
          out += kSpaceSet;
          out += ']';
        }
      } else {
        out.append(p.substr(i, 2));
      }
      i += 2;
      have_prev = false;
      range_pending = false;
      continue;
    }
    if (in_class) {
      if (c == ']') {
        // At the front: after a trailing '-' it would form a range.
        if (class_has_i) out.insert(class_start, kIFamily);
        in_class = false;
        out += c;
        ++i;
        continue;
      }
      // A '-' makes a range only between two members. Right before the closing bracket, or with no
      // literal before it, it falls through and is handled as a member itself.
      if (c == '-' && have_prev && !range_pending && i + 1 < n && p[i + 1] != ']') {
        range_pending = true;
        out += c;
        ++i;
        continue;
      }
      const std::size_t here = i;
      // Advances i past the whole code point, so a multi-byte member is copied in one piece and
      // compared as one character.
      const char32_t cp = decode_utf8(p, i);
      if (c == '[') {
        out += "\\[";
      } else {
        out.append(p.substr(here, i - here));
      }
      if (range_pending) {
        // The range counts if it covers any letter of the family: "a-z" spans i (0x69) and sets
        // the flag, "0-9" does not. The last test asks whether the range overlaps 0x130 to 0x131.
        class_has_i = class_has_i || (prev <= 'I' && cp >= 'I') || (prev <= 'i' && cp >= 'i') ||
                      (prev <= 0x131 && cp >= 0x130);
        range_pending = false;
        have_prev = false;
      } else {
        class_has_i = class_has_i || is_i_family(cp);
        // Kept as the possible lower end of a range, should a '-' come next.
        prev = cp;
        have_prev = true;
      }
      if (!fold_i) class_has_i = false;
      continue;
    }
    if (c == '[') {
      in_class = true;
      class_has_i = false;
      range_pending = false;
      have_prev = false;
      out += c;
      ++i;
      if (i < n && p[i] == '^') out += p[i++];
      // Taken after the '^', because letters inserted before it would turn the negation into a
      // plain member.
      class_start = out.size();
      // A ']' or '-' first in a class is a literal; escaped, it stays one
      // when more members go in front of it.
      if (i < n && (p[i] == ']' || p[i] == '-')) {
        out += '\\';
        out += p[i++];
      }
      continue;
    }
    if (c == '(') {
      if (const std::size_t len = group_header_length(p, i); len != 0) {
        out.append(p.substr(i, len));
        i += len;
        continue;
      }
    }
    // In verbose mode a comment runs through its newline. It is copied whole, so that a '[' in it
    // does not open a class and an i in it is not expanded.
    if (c == '#' && verbose) {
      const std::size_t eol = p.find('\n', i);
      const std::size_t stop = eol == std::string_view::npos ? n : eol + 1;
      out.append(p.substr(i, stop - i));
      i = stop;
      continue;
    }
    if (c == '{' && i + 1 < n && p[i + 1] == ',') {
      std::size_t j = i + 2;
      while (j < n && is_digit_ascii(p[j])) ++j;
      // At least one digit must follow the comma. For "a{,3}" only the brace is replaced, by "{0",
      // and the loop then copies ",3}" to give "a{0,3}".
      if (j > i + 2 && j < n && p[j] == '}') {
        out += "{0";
        ++i;
        continue;
      }
    }
    if (fold_i) {
      // Decoded through a copy of i, so that a character outside the family leaves the position
      // alone. Under fold_i, "hi" becomes "h[iI\x{130}\x{131}]".
      std::size_t next = i;
      if (is_i_family(decode_utf8(p, next))) {
        out += '[';
        out += kIFamily;
        out += ']';
        i = next;
        continue;
      }
    }
    // Copies a single byte. The bytes of a multi-byte UTF-8 character are all 0x80 or above, so
    // none of them can be mistaken for the ASCII syntax characters tested above.
    out += c;
    ++i;
  }
  return out;
}

struct CodeDeleter {
  void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
using CodePtr = std::unique_ptr<pcre2_code, CodeDeleter>;

// The compiled forms of one pattern, shared by every copy of a Regex and by
// its Match objects. The anchored forms are compiled on first use.
struct Compiled {
  // Has to outlive the first compilation, because the anchored forms are compiled from it later.
  std::string source;  // translated pattern
  // Options common to the three forms; each form adds its own through `extra`.
  uint32_t options = 0;
  CodePtr search;
  // Read from the search form and valid for the others too, as they come from the same source
  // text.
  uint32_t capture_count = 0;

  // The once flags let threads that share one const Compiled race for the first use. They also
  // make the struct impossible to copy or move, so it is handled through a shared_ptr.
  mutable std::once_flag anchored_once;
  mutable CodePtr anchored;
  mutable std::once_flag full_once;
  mutable CodePtr full;

  // Compiles a form at most once and hands out a borrowed pointer that lives as long as this
  // object. Anchoring is compiled in because PCRE2 gives up JIT for a call that asks for it at
  // match time.
  const pcre2_code* variant(std::once_flag& once, CodePtr& slot, uint32_t extra) const {
    std::call_once(once, [&] { slot = compile(extra, nullptr); });
    return slot.get();
  }

  CodePtr compile(uint32_t extra, std::string* error) const {
    pcre2_compile_context* ctx = pcre2_compile_context_create(nullptr);
    // Fixes the line ending to \n, so that '.', '^' and '$' do not depend on the default the PCRE2
    // library was built with.
    pcre2_set_newline(ctx, PCRE2_NEWLINE_LF);
    int code = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                                   options | extra, &code, &offset, ctx);
    pcre2_compile_context_free(ctx);
    if (re == nullptr) {
      if (error != nullptr) {
        *error = pcre2_message(code) + " at position " + std::to_string(offset);
      }
      return nullptr;
    }
    // JIT is an optimisation: without it the interpreter runs the same code.
    pcre2_jit_compile(re, PCRE2_JIT_COMPLETE);
    return CodePtr(re);
  }
};

// Per-thread match data and JIT stack, so that const methods on a shared
// Regex need no locking and allocate nothing per call beyond the results.
struct Scratch {
  pcre2_match_data* data = nullptr;
  // Number of offset pairs `data` has room for.
  uint32_t pairs = 0;
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;

  Scratch() {
    context = pcre2_match_context_create(nullptr);
    // A large JIT stack (reserved, committed on demand) keeps long subjects
    // on the JIT path; the interpreter keeps its frames on the heap.
    jit_stack = pcre2_jit_stack_create(32 * 1024, 64 * 1024 * 1024, nullptr);
    // Without a stack of its own the context keeps PCRE2's default for JIT code, and matching
    // still works.
    if (jit_stack != nullptr) pcre2_jit_stack_assign(context, nullptr, jit_stack);
  }
  ~Scratch() {
    pcre2_match_data_free(data);
    pcre2_jit_stack_free(jit_stack);
    pcre2_match_context_free(context);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  // The block only ever grows: a pattern needing 3 pairs and then one needing 2 use the same
  // block. Its contents belong to the latest match on this thread, so whatever is needed must be
  // copied out before the next one.
  pcre2_match_data* data_for(uint32_t need) {
    if (need > pairs) {
      pcre2_match_data_free(data);
      data = pcre2_match_data_create(need, nullptr);
      if (data == nullptr) throw Error("out of memory for regular expression match data");
      pairs = need;
    }
    return data;
  }
};

// Created on a thread's first match and destroyed when that thread ends, so the reference must not
// be passed to another thread.
Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

// The constructor of Regex stores a Compiled behind this untyped pointer, which is what makes the
// cast valid. The reference borrows from p and must not outlive the shared object.
const Compiled& compiled(const std::shared_ptr<const void>& p) {
  return *static_cast<const Compiled*>(p.get());
}

// Runs one match; on success fills `offsets` with capture_count+1 pairs.
bool run(const Compiled& c, const pcre2_code* code, std::string_view subject, std::size_t pos,
         uint32_t options, std::vector<std::size_t>& offsets) {
  Scratch& s = scratch();
  pcre2_match_data* md = s.data_for(c.capture_count + 1);
  // A default string_view has a null data pointer; PCRE2 gets an empty string instead.
  const auto* subj = reinterpret_cast<PCRE2_SPTR>(subject.data() != nullptr ? subject.data() : "");
  int rc = pcre2_match(code, subj, subject.size(), pos, options, md, s.context);
  // A subject that exhausts the JIT stack is matched again from the same position by the
  // interpreter, so the caller sees a normal result.
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
    rc = pcre2_match(code, subj, subject.size(), pos, options | PCRE2_NO_JIT, md, s.context);
  }
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  // What remains below zero is a real failure, such as PCRE2's match limit being reached. It is
  // thrown, so that it cannot pass for "no match".
  if (rc < 0) throw Error("regular expression match failed: " + pcre2_message(rc));
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  const std::size_t count = 2 * (std::size_t(c.capture_count) + 1);
  offsets.resize(count);
  for (std::size_t k = 0; k < count; k += 2) {
    // rc is one more than the highest group that was set, and pairs from there on hold nothing to
    // read. For "(a)|(b)" on "a", rc is 2, so group 1 is copied and group 2 becomes npos; callers
    // can index every group up to capture_count.
    if (ov[k] == PCRE2_UNSET || k / 2 >= static_cast<std::size_t>(rc)) {
      offsets[k] = npos;
      offsets[k + 1] = npos;
    } else {
      offsets[k] = ov[k];
      offsets[k + 1] = ov[k + 1];
    }
  }
  return true;
}

std::size_t group_index(const Compiled& c, std::string_view name) {
  // PCRE2 wants a null-terminated name, which a view does not promise.
  const std::string key(name);
  const int n =
      pcre2_substring_number_from_name(c.search.get(), reinterpret_cast<PCRE2_SPTR>(key.c_str()));
  if (n < 0) throw Error("unknown group name '" + key + "'");
  return static_cast<std::size_t>(n);
}

// A parsed re.sub template: literal text and group references.
struct TemplatePiece {
  std::string text;
  std::size_t group = npos;  // npos: literal
};

// Splits the template once, before any matching: "a\1b" gives the literal "a", group 1 and the
// literal "b". Errors in the template are therefore thrown even if the subject has no match.
std::vector<TemplatePiece> parse_template(std::string_view repl, const Compiled& c) {
  std::vector<TemplatePiece> pieces;
  std::string lit;
  auto flush = [&] {
    if (!lit.empty()) pieces.push_back({std::move(lit), npos});
    // A moved-from string has an unspecified value, so it is emptied explicitly before new text is
    // collected.
    lit.clear();
  };
  auto add_group = [&](std::size_t index) {
    // Checked here so that sub() can index its offsets without a test of its own. Index 0, the
    // whole match, is allowed.
    if (index > c.capture_count) throw Error("invalid group reference " + std::to_string(index));
    flush();
    pieces.push_back({{}, index});
  };
  auto is_oct = [](char ch) { return ch >= '0' && ch <= '7'; };
  std::size_t i = 0;
  const std::size_t n = repl.size();
  while (i < n) {
    const char ch = repl[i];
    if (ch != '\\') {
      lit += ch;
      ++i;
      continue;
    }
    if (i + 1 >= n) throw Error("bad escape (end of pattern)");
    const char e = repl[i + 1];
    i += 2;
    if (e == 'g') {
      if (i >= n || repl[i] != '<') throw Error("missing <");
      const std::size_t close = repl.find('>', i + 1);
      if (close == std::string_view::npos) throw Error("missing >, unterminated name");
      const std::string_view name = repl.substr(i + 1, close - i - 1);
      if (name.empty()) throw Error("missing group name");
      i = close + 1;
      bool numeric = true;
      for (char d : name) numeric = numeric && is_digit_ascii(d);
      if (numeric) {
        std::size_t index = 0;
        for (char d : name) {
          index = index * 10 + std::size_t(d - '0');
          // Stopping early still leaves an index that is too large, so add_group() rejects it.
          if (index > c.capture_count) break;  // also keeps it from overflowing
        }
        add_group(index);
      } else {
        add_group(group_index(c, name));
      }
    } else if (e == '0') {
      unsigned value = 0;
      // After \0 at most two more octal digits are taken: "\012" gives 10, a newline.
      for (int k = 0; k < 2 && i < n && is_oct(repl[i]); ++k)
        value = value * 8 + unsigned(repl[i++] - '0');
      append_utf8(lit, value);
    } else if (is_digit_ascii(e)) {
      std::size_t index = std::size_t(e - '0');
      if (i < n && is_digit_ascii(repl[i])) {
        // Three octal digits name a character, fewer digits a group: "\101" is 64 + 0 + 1 = 65,
        // the letter A, while "\10" is group 10. "\400" would be 256 and is refused.
        if (is_oct(e) && is_oct(repl[i]) && i + 1 < n && is_oct(repl[i + 1])) {
          const unsigned value =
              unsigned(e - '0') * 64 + unsigned(repl[i] - '0') * 8 + unsigned(repl[i + 1] - '0');
          if (value > 0377) {
            throw Error("octal escape value \\" + std::string(repl.substr(i - 1, 3)) +
                        " outside of range 0-0o377");
          }
          i += 2;
          append_utf8(lit, value);
          continue;
        }
        index = index * 10 + std::size_t(repl[i++] - '0');
      }
      add_group(index);
    } else {
      switch (e) {
        case 'a':
          lit += '\a';
          break;
        case 'b':
          lit += '\b';
          break;
        case 'f':
          lit += '\f';
          break;
        case 'n':
          lit += '\n';
          break;
        case 'r':
          lit += '\r';
          break;
        case 't':
          lit += '\t';
          break;
        case 'v':
          lit += '\v';
          break;
        case '\\':
          lit += '\\';
          break;
        default:
          if ((e >= 'a' && e <= 'z') || (e >= 'A' && e <= 'Z')) {
            throw Error(std::string("bad escape \\") + e);
          }
          // Python keeps unknown non-letter escapes as written.
          lit += '\\';
          lit += e;
      }
    }
  }
  flush();
  return pieces;
}

}  // namespace

// --- Match ---------------------------------------------------------------------

std::size_t Match::group_count() const { return offsets_.size() / 2 - 1; }

// An unset group gives nullopt, which differs from a group that matched nothing: "(a)|b" on "b"
// gives nullopt, "(a*)b" on "b" gives an empty view. The result is a view, so the characters
// behind it must stay alive while it is used.
std::optional<std::string_view> Match::group(std::size_t index) const {
  if (index > group_count()) throw Error("no such group");
  const std::size_t b = offsets_[2 * index];
  if (b == npos) return std::nullopt;
  return subject_.substr(b, offsets_[2 * index + 1] - b);
}

// Names are kept in the compiled pattern, not in the offsets, which is why a Match holds on to
// code_. An unknown name throws.
std::optional<std::string_view> Match::group(std::string_view name) const {
  return group(group_index(compiled(code_), name));
}

// Returns an owned copy and folds an unset group into an empty string; use group() where the
// difference matters.
std::string Match::str(std::size_t index) const {
  const auto g = group(index);
  return g ? std::string(*g) : std::string();
}

// For an unset group this is npos, as is end(), so test it before doing arithmetic with it.
std::size_t Match::start(std::size_t index) const {
  if (index > group_count()) throw Error("no such group");
  return offsets_[2 * index];
}

std::size_t Match::end(std::size_t index) const {
  if (index > group_count()) throw Error("no such group");
  return offsets_[2 * index + 1];
}

// --- Regex -----------------------------------------------------------------------

Regex::Regex(std::string_view pattern, unsigned flags) : pattern_(pattern) {
  // Must come before translate() and the option mapping, since it adds the pattern's own flags to
  // `flags` and both depend on them.
  const std::size_t skip = take_global_flags(pattern, flags);
  auto c = std::make_shared<Compiled>();
  c->source = translate(pattern.substr(skip), flags);
  // Malformed UTF-8 in a subject does not make the match fail with an error. PCRE2_ALT_CIRCUMFLEX
  // lets '^' in multiline mode match after a newline that ends the subject, as in Python. \C is
  // refused because it could split a code point.
  c->options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_ALT_CIRCUMFLEX | PCRE2_NEVER_BACKSLASH_C;
  if ((flags & RE_ASCII) == 0) c->options |= PCRE2_UCP;
  if (flags & RE_IGNORECASE) c->options |= PCRE2_CASELESS;
  if (flags & RE_MULTILINE) c->options |= PCRE2_MULTILINE;
  if (flags & RE_DOTALL) c->options |= PCRE2_DOTALL;
  if (flags & RE_VERBOSE) c->options |= PCRE2_EXTENDED;
  std::string error;
  c->search = c->compile(0, &error);
  // Only the search form is compiled here, which is enough to reject a bad pattern at
  // construction. The position in the message counts within the translated text.
  if (!c->search) throw Error("invalid regular expression '" + pattern_ + "': " + error);
  pcre2_pattern_info(c->search.get(), PCRE2_INFO_CAPTURECOUNT, &c->capture_count);
  code_ = std::move(c);
}

Regex::~Regex() = default;
Regex::Regex(const Regex&) = default;
Regex& Regex::operator=(const Regex&) = default;

std::optional<Match> Regex::search(std::string_view subject, std::size_t pos) const {
  const Compiled& c = compiled(code_);
  Match m;
  // A pos past the end is clamped to the end. The whole subject is passed along with it, so
  // lookbehind and \b still see the text before pos, and '^' does not match merely because the
  // search starts there.
  if (!run(c, c.search.get(), subject, std::min(pos, subject.size()), 0, m.offsets_)) {
    return std::nullopt;
  }
  m.subject_ = subject;
  m.code_ = code_;
  return m;
}

std::optional<Match> Regex::match(std::string_view subject, std::size_t pos) const {
  const Compiled& c = compiled(code_);
  // Anchored at pos, not at the start of the subject.
  const pcre2_code* code = c.variant(c.anchored_once, c.anchored, PCRE2_ANCHORED);
  Match m;
  if (!run(c, code, subject, std::min(pos, subject.size()), 0, m.offsets_)) return std::nullopt;
  m.subject_ = subject;
  m.code_ = code_;
  return m;
}

std::optional<Match> Regex::fullmatch(std::string_view subject) const {
  const Compiled& c = compiled(code_);
  // The end condition is part of the pattern, so the matcher backtracks to meet it: "a|ab" on "ab"
  // succeeds here, while match() stops at "a".
  const pcre2_code* code = c.variant(c.full_once, c.full, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
  Match m;
  if (!run(c, code, subject, 0, 0, m.offsets_)) return std::nullopt;
  m.subject_ = subject;
  m.code_ = code_;
  return m;
}

std::size_t Regex::for_each_match(std::string_view subject,
                                  const std::function<bool(const Match&)>& visit) const {
  const Compiled& c = compiled(code_);
  // One Match is reused for all calls of visit, and its offsets are overwritten by the next run. A
  // visitor that wants to keep a match has to copy it, as finditer() does.
  Match m;
  m.subject_ = subject;
  m.code_ = code_;
  std::size_t count = 0;
  std::size_t pos = 0;
  uint32_t options = 0;
  while (run(c, c.search.get(), subject, pos, options, m.offsets_)) {
    ++count;
    // After an empty match the next one may not be empty at the same
    // place; PCRE2 then moves on by one code point, as Python does.
    options = (m.offsets_[1] == m.offsets_[0]) ? PCRE2_NOTEMPTY_ATSTART : 0;
    pos = m.offsets_[1];
    // Returning false stops the walk; the match just visited is already counted.
    if (!visit(m)) break;
  }
  return count;
}

std::vector<Match> Regex::finditer(std::string_view subject) const {
  std::vector<Match> out;
  for_each_match(subject, [&out](const Match& m) {
    out.push_back(m);
    return true;
  });
  return out;
}

std::vector<std::string> Regex::findall(std::string_view subject, std::size_t group) const {
  const Compiled& c = compiled(code_);
  // Checked before the loop, so a bad group number throws even when nothing matches.
  if (group > c.capture_count) throw Error("no such group");
  std::vector<std::string> out;
  std::vector<std::size_t> offsets;
  std::size_t pos = 0;
  uint32_t options = 0;
  // Steps as for_each_match() does. For "a*" on "baa" it finds "" at 0, then "aa" from 1 to 3,
  // then "" at 3, and the next try fails.
  while (run(c, c.search.get(), subject, pos, options, offsets)) {
    const std::size_t gb = offsets[2 * group];
    if (gb == npos) {
      out.emplace_back();
    } else {
      out.emplace_back(subject.substr(gb, offsets[2 * group + 1] - gb));
    }
    options = (offsets[1] == offsets[0]) ? PCRE2_NOTEMPTY_ATSTART : 0;
    pos = offsets[1];
  }
  return out;
}

std::string Regex::sub(std::string_view replacement, std::string_view subject, std::size_t count,
                       bool expand) const {
  const Compiled& c = compiled(code_);
  std::vector<TemplatePiece> pieces;
  // With expand off, or with no backslash to expand, the replacement is a single literal piece.
  if (expand && replacement.find('\\') != std::string_view::npos) {
    pieces = parse_template(replacement, c);
  } else {
    pieces.push_back({std::string(replacement), npos});
  }
  std::string out;
  out.reserve(subject.size());
  std::vector<std::size_t> offsets;
  std::size_t pos = 0;
  std::size_t last = 0;
  std::size_t done = 0;
  uint32_t options = 0;
  // A count of 0 means no limit. Empty matches are replaced too: "x*" with "-" turns "abc" into
  // "-a-b-c-".
  while ((count == 0 || done < count) && run(c, c.search.get(), subject, pos, options, offsets)) {
    out.append(subject.substr(last, offsets[0] - last));
    for (const TemplatePiece& piece : pieces) {
      if (piece.group == npos) {
        // Literal pieces are added as they are, group pieces from the subject; an unset group adds
        // nothing.
        out.append(piece.text);
      } else if (offsets[2 * piece.group] != npos) {
        const std::size_t gb = offsets[2 * piece.group];
        out.append(subject.substr(gb, offsets[2 * piece.group + 1] - gb));
      }
    }
    last = offsets[1];
    options = (offsets[1] == offsets[0]) ? PCRE2_NOTEMPTY_ATSTART : 0;
    pos = offsets[1];
    ++done;
  }
  // The text after the last match, or the whole subject if there was none.
  out.append(subject.substr(last));
  return out;
}

std::vector<std::string> Regex::split(std::string_view subject) const {
  const Compiled& c = compiled(code_);
  std::vector<std::string> out;
  std::vector<std::size_t> offsets;
  std::size_t pos = 0;
  std::size_t last = 0;
  uint32_t options = 0;
  while (run(c, c.search.get(), subject, pos, options, offsets)) {
    // The piece may be empty, for instance when a match starts right where the last one ended.
    out.emplace_back(subject.substr(last, offsets[0] - last));
    // Captured groups go between the pieces; an unset group gives "".
    for (std::size_t g = 1; g <= c.capture_count; ++g) {
      const std::size_t gb = offsets[2 * g];
      if (gb == npos) {
        out.emplace_back();
      } else {
        out.emplace_back(subject.substr(gb, offsets[2 * g + 1] - gb));
      }
    }
    last = offsets[1];
    options = (offsets[1] == offsets[0]) ? PCRE2_NOTEMPTY_ATSTART : 0;
    pos = offsets[1];
  }
  // Added even when empty, so the result has at least one element: "," on "a," gives "a" and "",
  // and "(,)" on "a,b" gives "a", "," and "b".
  out.emplace_back(subject.substr(last));
  return out;
}

}  // namespace korvane::support
