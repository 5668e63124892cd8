// Ordering comparisons on text fields. An IBM program compares texts by
// the EBCDIC collating sequence unless it names another one; a program
// built and run on an ASCII machine compares them by ASCII. The two orders
// disagree on digits against letters, on lower against upper case and on
// most punctuation, so an ordering test is settled only by a witness that
// takes the arm under both: whichever order the run uses, the row does
// what the arm says.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "korvane/analysis/constraints_internal.hpp"
#include "korvane/support/text.hpp"

namespace korvane::analysis {

namespace {

// The EBCDIC (code page 037) code of a printable ASCII character, or -1.
int text_order_ebcdic(unsigned char ch) {
  static const std::array<int, 95> codes = {
      0x40, 0x5A, 0x7F, 0x7B, 0x5B, 0x6C, 0x50, 0x7D, 0x4D, 0x5D, 0x5C, 0x4E, 0x6B, 0x60, 0x4B,
      0x61,                                                        // ' ' .. '/'
      0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9,  // digits
      0x7A, 0x5E, 0x4C, 0x7E, 0x6E, 0x6F, 0x7C,                    // ':' .. '@'
      0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6,
      0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9,  // A .. Z
      0xBA, 0xE0, 0xBB, 0xB0, 0x6D, 0x79,                                // '[' .. '`'
      0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,
      0x97, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9,  // a .. z
      0xC0, 0x4F, 0xD0, 0xA1};                                           // '{' .. '~'
  if (ch < 0x20 || ch > 0x7E) return -1;
  return codes[ch - 0x20];
}

int text_order_sign(int x) { return (x > 0) - (x < 0); }

bool is_text_ordering(const FieldConstraint& c) {
  return c.field && !c.field->numeric && !c.field->edited &&
         (c.op == "gt" || c.op == "ge" || c.op == "lt" || c.op == "le") && c.values.size() == 1;
}

bool is_class_test(const FieldConstraint& c) {
  return c.field && c.op == kClassTestOp && c.values.size() == 1;
}

// A test the settling replaces by a witness.
bool is_settled_test(const FieldConstraint& c) { return is_text_ordering(c) || is_class_test(c); }

// Whether every character of `text` (padded with spaces to `size`) is of
// the class: digits only for NUMERIC, letters or spaces for the others.
bool text_order_in_class(const std::string& test, std::string text, std::int64_t size) {
  if (size > 0 && static_cast<std::int64_t>(text.size()) < size)
    text.resize(static_cast<std::size_t>(size), ' ');
  return std::all_of(text.begin(), text.end(), [&](char ch) {
    if (test == "NUMERIC") return ch >= '0' && ch <= '9';
    if (ch == ' ') return true;
    const bool upper = ch >= 'A' && ch <= 'Z';
    const bool lower = ch >= 'a' && ch <= 'z';
    if (test == "ALPHABETIC-UPPER") return upper;
    if (test == "ALPHABETIC-LOWER") return lower;
    return upper || lower;
  });
}

// Whether `c` holds of a field holding `value`, under both orders; none
// when that cannot be told.
std::optional<bool> text_order_holds(const FieldConstraint& c, const std::string& value) {
  const std::int64_t size = c.field->size;
  auto padded = [&](std::string text) {
    if (size > 0 && static_cast<std::int64_t>(text.size()) < size)
      text.resize(static_cast<std::size_t>(size), ' ');
    return text;
  };
  const std::string mine = padded(value);
  if (is_class_test(c)) return text_order_in_class(c.values.front(), mine, size) != c.negated;
  if (c.op == "figurative") {
    if (c.values.size() != 1) return std::nullopt;
    const std::string word = support::ascii_upper(c.values.front());
    if (word != "SPACE" && word != "SPACES") return std::nullopt;
    return (mine.find_first_not_of(' ') == std::string::npos) != c.negated;
  }
  if (c.op == "eq" || c.op == "ne" || c.op == "in_set" || c.op == "not_in_set") {
    bool any = false;
    for (const std::string& v : c.values) any = any || padded(v) == mine;
    return any == (c.op == "eq" || c.op == "in_set");
  }
  if (!is_text_ordering(c)) return std::nullopt;
  const auto order = _text_order_compare(mine, c.values.front());
  if (!order) return std::nullopt;
  if (c.op == "gt") return *order > 0;
  if (c.op == "ge") return *order >= 0;
  if (c.op == "lt") return *order < 0;
  return *order <= 0;
}

// Texts that may settle the ordering tests on one field of `size`
// characters: each literal itself, and each literal's first characters
// followed by one letter or digit in place of the next; then a few plain
// fills.
std::vector<std::string> text_order_candidates(const std::vector<const FieldConstraint*>& tests,
                                               const std::vector<const FieldConstraint*>& others,
                                               std::int64_t size) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz";
  constexpr std::size_t kPositions = 24;
  const std::size_t n = static_cast<std::size_t>(std::max<std::int64_t>(size, 1));
  std::vector<std::string> out;
  auto add = [&](std::string text) {
    if (text.size() > n) {
      if (text.find_first_not_of(' ', n) != std::string::npos) return;
      text.resize(n);
    }
    text.erase(text.find_last_not_of(' ') + 1);
    if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
  };
  // The field's own values first: a class test beside an equality holds
  // by the value compared.
  for (const FieldConstraint* c : others)
    if (c->op == "eq" || c->op == "in_set")
      for (const std::string& v : c->values) add(v);
  for (const FieldConstraint* c : tests) {
    if (!is_text_ordering(*c)) continue;
    for (const std::string& v : c->values) {
      add(v);
      const std::size_t last = std::min({n - 1, v.size(), kPositions});
      for (std::size_t i = 0; i <= last; ++i)
        for (char ch : kAlphabet) add(v.substr(0, i) + ch);
    }
  }
  add("");
  for (char ch : std::string("AZ09az*")) add(std::string(std::min<std::size_t>(n, 8), ch));
  // Whole-field fills, for class tests on fields longer than eight.
  for (char ch : std::string("01Aa*")) add(std::string(n, ch));
  return out;
}

}  // namespace

std::optional<int> _text_order_compare(const std::string& a, const std::string& b) {
  const std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : ' ';
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : ' ';
    if (x == y) continue;
    const int ex = text_order_ebcdic(x), ey = text_order_ebcdic(y);
    if (ex < 0 || ey < 0) return std::nullopt;
    const int native = text_order_sign(static_cast<int>(x) - static_cast<int>(y));
    if (text_order_sign(ex - ey) != native) return std::nullopt;
    return native;
  }
  return 0;
}

std::optional<bool> _text_ordering_holds(const FieldConstraint& c, const std::string& value) {
  if (!is_text_ordering(c)) return std::nullopt;
  return text_order_holds(c, value);
}

bool _settle_text_orderings(std::vector<FieldConstraint>& conj) {
  std::vector<const ConstraintField*> fields;
  for (const FieldConstraint& c : conj)
    if (is_settled_test(c) &&
        std::find(fields.begin(), fields.end(), c.field.get()) == fields.end())
      fields.push_back(c.field.get());
  for (const ConstraintField* field : fields) {
    std::vector<const FieldConstraint*> tests, all;
    for (const FieldConstraint& c : conj) {
      if (c.field.get() != field) continue;
      all.push_back(&c);
      if (is_settled_test(c)) tests.push_back(&c);
    }
    // A witness strictly inside the bounds first: an arm around or beside
    // this one often tests the bound itself (IF F = '1' ... ELSE IF F > '1'
    // ... ELSE: F is below '1', and '0' meets both).
    std::optional<std::string> found;
    const std::vector<std::string> candidates = text_order_candidates(tests, all, field->size);
    for (const bool strict : {true, false}) {
      for (const std::string& candidate : candidates) {
        const bool ok = std::all_of(all.begin(), all.end(), [&](const FieldConstraint* c) {
          std::optional<bool> held = text_order_holds(*c, candidate);
          if (strict && held && *held && (c->op == "ge" || c->op == "le"))
            held = _text_order_compare(candidate, c->values.front()) != 0;
          return held && *held;
        });
        if (ok) {
          found = candidate;
          break;
        }
      }
      if (found) break;
    }
    if (!found) return false;
    // The settled tests become the witness found; the field's other tests
    // stay.
    FieldConstraint settled = *tests.front();
    if (found->empty()) {
      settled.op = "figurative";
      settled.values = {"SPACES"};
    } else {
      settled.op = "eq";
      settled.values = {*found};
    }
    settled.negated = false;
    settled.chosen_witness = true;
    {
      std::vector<FieldConstraint> from;
      for (const FieldConstraint* c : tests) from.push_back(*c);
      settled.settled_from = std::make_shared<const std::vector<FieldConstraint>>(std::move(from));
    }
    bool placed = false;
    std::vector<FieldConstraint> out;
    for (FieldConstraint& c : conj) {
      if (c.field.get() == field && is_settled_test(c)) {
        if (!placed) out.push_back(settled);
        placed = true;
        continue;
      }
      out.push_back(std::move(c));
    }
    conj = std::move(out);
  }
  return true;
}

bool resettle_chosen_witnesses(std::vector<FieldConstraint>& conj) {
  std::vector<FieldConstraint> out;
  bool any = false;
  for (const FieldConstraint& c : conj) {
    if (c.chosen_witness && c.settled_from) {
      out.insert(out.end(), c.settled_from->begin(), c.settled_from->end());
      any = true;
    } else {
      out.push_back(c);
    }
  }
  if (!any || !_settle_text_orderings(out)) return false;
  conj = std::move(out);
  return true;
}

}  // namespace korvane::analysis
