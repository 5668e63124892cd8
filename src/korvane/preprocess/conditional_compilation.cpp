#include "korvane/preprocess/conditional_compilation.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

#include "korvane/preprocess/fixed_format.hpp"
#include "korvane/support/profiler.hpp"
#include "korvane/support/text.hpp"

namespace korvane::preprocess {

namespace {

constexpr int kMaxConditionDepth = 100;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view ltrim(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && is_blank(s[i])) ++i;
  return s.substr(i);
}

std::string_view trim(std::string_view s) {
  s = ltrim(s);
  while (!s.empty() && (is_blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The text after ">>" when the line is a compiler directive: ">>" first on
// the line, or behind a sequence number from column 7 on (the compiler reads
// a directive that starts in the indicator column too). Text past column 72
// of a fixed-format line and a "*>" comment are cut off.
std::optional<std::string_view> directive_text(std::string_view line) {
  std::string_view body;
  std::string_view lead = ltrim(line);
  if (lead.substr(0, 2) == ">>") {
    body = lead.substr(2);
    const std::size_t column = line.size() - lead.size();  // 0-based
    if (column >= 6 && line.size() > 72) body = line.substr(column + 2, 72 - column - 2);
  } else if (line.size() > 7 && (line[6] == ' ' || line.substr(6, 2) == ">>")) {
    const std::size_t from = line[6] == ' ' ? 7 : 6;
    std::string_view area =
        line.substr(from, line.size() > 72 ? 72 - from : std::string_view::npos);
    std::string_view rest = ltrim(area);
    if (rest.substr(0, 2) != ">>") return std::nullopt;
    body = rest.substr(2);
  } else {
    return std::nullopt;
  }
  if (auto c = body.find("*>"); c != std::string_view::npos) body = body.substr(0, c);
  return trim(body);
}

// --- Condition language ---------------------------------------------------------

struct CannotEvaluate : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::vector<std::string> directive_words(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (is_blank(c) || c == ',' || c == ';') {
      ++i;
      continue;
    }
    if (c == '\'' || c == '"' ||
        ((c == 'B' || c == 'b' || c == 'X' || c == 'x') && i + 1 < s.size() &&
         (s[i + 1] == '\'' || s[i + 1] == '"'))) {
      std::size_t q = c == '\'' || c == '"' ? i : i + 1;
      const char quote = s[q];
      std::size_t j = q + 1;
      while (j < s.size()) {
        if (s[j] == quote) {
          if (j + 1 < s.size() && s[j + 1] == quote) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      if (j >= s.size()) throw CannotEvaluate("unterminated literal");
      out.emplace_back(s.substr(i, j + 1 - i));
      i = j + 1;
      continue;
    }
    if (c == '(' || c == ')' || c == '=') {
      out.emplace_back(1, c);
      ++i;
      continue;
    }
    if (c == '<' || c == '>') {
      std::string op(1, c);
      if (i + 1 < s.size() && (s[i + 1] == '=' || (c == '<' && s[i + 1] == '>'))) op += s[i + 1];
      out.push_back(op);
      i += op.size();
      continue;
    }
    std::size_t j = i;
    while (j < s.size() && !is_blank(s[j]) && s[j] != '(' && s[j] != ')' && s[j] != '=' &&
           s[j] != '<' && s[j] != '>' && s[j] != ',' && s[j] != ';')
      ++j;
    out.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// A value of the condition language: text, or a number when it reads as one.
struct Value {
  std::string text;
  std::optional<long double> number;
};

std::optional<long double> as_number(const std::string& t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  bool digits = false, dot = false;
  for (std::size_t k = i; k < t.size(); ++k) {
    if (t[k] >= '0' && t[k] <= '9') {
      digits = true;
    } else if ((t[k] == '.' || t[k] == ',') && !dot) {
      dot = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digits) return std::nullopt;
  std::string copy = t;
  for (auto& c : copy)
    if (c == ',') c = '.';
  return std::strtold(copy.c_str(), nullptr);
}

// Canonical text of a value: quotes removed; booleans as TRUE / FALSE.
Value make_value(const std::string& raw) {
  std::string text = raw;
  if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') &&
      text.back() == text.front()) {
    const char q = text.front();
    text =
        support::replace_all(text.substr(1, text.size() - 2), std::string(2, q), std::string(1, q));
    return Value{text, std::nullopt};
  }
  std::string up = support::ascii_upper(text);
  if (up == "B'1'" || up == "B\"1\"") return Value{"TRUE", std::nullopt};
  if (up == "B'0'" || up == "B\"0\"") return Value{"FALSE", std::nullopt};
  if (up == "TRUE" || up == "FALSE") return Value{up, std::nullopt};
  return Value{text, as_number(text)};
}

bool truthy(const Value& v) {
  std::string up = support::ascii_upper(v.text);
  if (v.number) return *v.number != 0;
  return !(up == "FALSE" || up == "OFF" || up.empty());
}

class ConditionParser {
 public:
  ConditionParser(std::vector<std::string> tokens, const Definitions& symbols)
      : t_(std::move(tokens)), symbols_(symbols) {}

  bool parse_all() {
    if (t_.empty()) throw CannotEvaluate("empty condition");
    bool v = parse_or(0);
    if (pos_ != t_.size()) throw CannotEvaluate("unexpected '" + t_[pos_] + "'");
    return v;
  }

  // A single operand (the subject or a WHEN object).
  std::optional<Value> operand_only() {
    if (t_.size() != 1) return std::nullopt;
    return operand();
  }

  // Whether the words are a compile-time arithmetic expression rather than
  // one literal or name: they hold an operator or a parenthesis.
  bool is_arithmetic() const {
    return t_.size() > 1 && std::any_of(t_.begin(), t_.end(), [](const std::string& w) {
             return is_arithmetic_operator(w) || w == "(";
           });
  }

  // When the words are one compilation variable's name (not a literal, nor
  // TRUE, FALSE, OFF or PARAMETER): that name and the text it is defined
  // as, unset when it is not defined.
  std::optional<std::pair<std::string, std::optional<std::string>>> variable_text() const {
    if (t_.size() != 1 || !is_name(t_[0])) return std::nullopt;
    const std::string u = up(t_[0]);
    if (u == "TRUE" || u == "FALSE" || u == "OFF" || u == "PARAMETER") return std::nullopt;
    for (const auto& [k, v] : symbols_)
      if (support::ascii_upper(k) == u) return std::pair{t_[0], std::optional<std::string>(v)};
    return std::pair{t_[0], std::optional<std::string>()};
  }

  // The words as one integer expression, or CannotEvaluate.
  std::int64_t arithmetic_all() {
    if (t_.empty()) throw CannotEvaluate("empty expression");
    const std::int64_t v = sum(0);
    if (pos_ != t_.size()) throw CannotEvaluate("unexpected '" + t_[pos_] + "'");
    return v;
  }

  // Whether `subject` matches a WHEN object ("x", "x THRU y").
  bool matches(const Value& subject) {
    std::optional<Value> low = term(0);
    if (!low) throw CannotEvaluate("undefined symbol in comparison");
    if (pos_ < t_.size() && (up(t_[pos_]) == "THRU" || up(t_[pos_]) == "THROUGH")) {
      ++pos_;
      std::optional<Value> high = term(0);
      if (!high) throw CannotEvaluate("undefined symbol in comparison");
      if (pos_ != t_.size()) throw CannotEvaluate("unexpected '" + t_[pos_] + "'");
      return compare(subject, *low) >= 0 && compare(subject, *high) <= 0;
    }
    if (pos_ != t_.size()) throw CannotEvaluate("unexpected '" + t_[pos_] + "'");
    return compare(subject, *low) == 0;
  }

 private:
  static std::string up(const std::string& s) { return support::ascii_upper(s); }
  bool at(const char* word) const { return pos_ < t_.size() && up(t_[pos_]) == word; }
  bool accept(const char* word) {
    if (!at(word)) return false;
    ++pos_;
    return true;
  }

  bool parse_or(int depth) {
    bool v = parse_and(depth);
    while (accept("OR")) v = parse_and(depth) || v;
    return v;
  }
  bool parse_and(int depth) {
    bool v = parse_not(depth);
    while (accept("AND")) v = parse_not(depth) && v;
    return v;
  }
  bool parse_not(int depth) {
    if (depth > kMaxConditionDepth) throw CannotEvaluate("condition nested too deeply");
    if (accept("NOT")) return !parse_not(depth + 1);
    return parse_primary(depth);
  }
  bool parse_primary(int depth) {
    if (depth > kMaxConditionDepth) throw CannotEvaluate("condition nested too deeply");
    if (pos_ < t_.size() && t_[pos_] == "(") {
      // "(V + 1) * 2 = 6" opens with an arithmetic operand, "(A OR B)"
      // with a condition: the arithmetic reading stands when a relation
      // follows it.
      const std::size_t open = pos_;
      try {
        const std::int64_t left = sum(depth);
        const std::string op = relation();
        if (!op.empty()) return related(integer_value(left), op, false, depth);
      } catch (const CannotEvaluate&) {
        // Not arithmetic: read again as a condition.
      }
      pos_ = open;
      ++pos_;
      bool v = parse_or(depth + 1);
      if (pos_ >= t_.size() || t_[pos_] != ")") throw CannotEvaluate("missing ')'");
      ++pos_;
      return v;
    }
    if (pos_ >= t_.size()) throw CannotEvaluate("incomplete condition");
    const std::string word = t_[pos_];
    std::optional<Value> left = term(depth);
    accept("IS");
    bool negate = accept("NOT");
    if (accept("DEFINED")) {
      if (!is_name(word)) throw CannotEvaluate("DEFINED needs a name");
      bool defined = lookup(word).has_value();
      return negate ? !defined : defined;
    }
    std::string op = relation();
    if (op.empty()) {
      if (negate) throw CannotEvaluate("incomplete condition");
      if (!left) return false;  // an undefined symbol is false
      return truthy(*left);
    }
    if (!left) {
      operand();  // a missing right side is the fault named first
      throw CannotEvaluate("undefined symbol in comparison");
    }
    return related(*left, op, negate, depth);
  }

  // `left op right`, the right operand read here.
  bool related(const Value& left, const std::string& op, bool negate, int depth) {
    std::optional<Value> right = term(depth);
    if (!right) throw CannotEvaluate("undefined symbol in comparison");
    int c = compare(left, *right);
    bool v = op == "="    ? c == 0
             : op == "<"  ? c < 0
             : op == ">"  ? c > 0
             : op == "<=" ? c <= 0
             : op == ">=" ? c >= 0
                          : c != 0;
    return negate ? !v : v;
  }

  std::string relation() {
    if (pos_ >= t_.size()) return "";
    const std::string& w = t_[pos_];
    if (w == "=" || w == "<" || w == ">" || w == "<=" || w == ">=" || w == "<>") {
      ++pos_;
      return w;
    }
    if (accept("EQUAL")) {
      accept("TO");
      return "=";
    }
    if (accept("LESS")) {
      accept("THAN");
      if (accept("OR")) {
        if (!accept("EQUAL")) throw CannotEvaluate("expected EQUAL");
        accept("TO");
        return "<=";
      }
      return "<";
    }
    if (accept("GREATER")) {
      accept("THAN");
      if (accept("OR")) {
        if (!accept("EQUAL")) throw CannotEvaluate("expected EQUAL");
        accept("TO");
        return ">=";
      }
      return ">";
    }
    return "";
  }

  static bool is_arithmetic_operator(const std::string& w) {
    return w == "+" || w == "-" || w == "*" || w == "/";
  }

  static Value integer_value(std::int64_t v) {
    return Value{std::to_string(v), static_cast<long double>(v)};
  }

  // An operand of a relation: an arithmetic expression when an operator
  // follows its first word (or it starts with a sign), otherwise one literal
  // or name (nullopt for a name not defined).
  std::optional<Value> term(int depth) {
    const bool arithmetic =
        pos_ < t_.size() &&
        ((pos_ + 1 < t_.size() && is_arithmetic_operator(t_[pos_ + 1]) && t_[pos_] != "(") ||
         t_[pos_] == "+" || t_[pos_] == "-");
    if (!arithmetic) return operand();
    return integer_value(sum(depth));
  }

  // Integer arithmetic: + and - over * and /, unary signs and parentheses;
  // the operands integer literals or symbols whose value is one. Division
  // truncates toward zero.
  std::int64_t sum(int depth) {
    std::int64_t v = product(depth);
    while (pos_ < t_.size() && (t_[pos_] == "+" || t_[pos_] == "-")) {
      const bool plus = t_[pos_++] == "+";
      const std::int64_t r = product(depth);
      if (plus ? __builtin_add_overflow(v, r, &v) : __builtin_sub_overflow(v, r, &v))
        throw CannotEvaluate("arithmetic overflow");
    }
    return v;
  }
  std::int64_t product(int depth) {
    std::int64_t v = factor(depth);
    while (pos_ < t_.size() && (t_[pos_] == "*" || t_[pos_] == "/")) {
      const bool times = t_[pos_++] == "*";
      const std::int64_t r = factor(depth);
      if (times) {
        if (__builtin_mul_overflow(v, r, &v)) throw CannotEvaluate("arithmetic overflow");
      } else {
        if (r == 0) throw CannotEvaluate("division by zero");
        if (v == INT64_MIN && r == -1) throw CannotEvaluate("arithmetic overflow");
        v /= r;
      }
    }
    return v;
  }
  std::int64_t factor(int depth) {
    if (depth > kMaxConditionDepth) throw CannotEvaluate("expression nested too deeply");
    if (pos_ >= t_.size()) throw CannotEvaluate("missing operand");
    const std::string& w = t_[pos_];
    if (w == "+" || w == "-") {
      ++pos_;
      const std::int64_t v = factor(depth + 1);
      if (w == "+") return v;
      if (v == INT64_MIN) throw CannotEvaluate("arithmetic overflow");
      return -v;
    }
    if (w == "(") {
      ++pos_;
      const std::int64_t v = sum(depth + 1);
      if (pos_ >= t_.size() || t_[pos_] != ")") throw CannotEvaluate("missing ')'");
      ++pos_;
      return v;
    }
    if (is_arithmetic_operator(w)) throw CannotEvaluate("missing operand");
    const std::string word = w;
    const std::optional<Value> v = operand();
    if (!v) throw CannotEvaluate("undefined symbol '" + word + "'");
    constexpr long double kLimit = 9223372036854775808.0L;  // 2^63
    if (!v->number || *v->number != std::truncl(*v->number) || *v->number >= kLimit ||
        *v->number < -kLimit)
      throw CannotEvaluate("'" + word + "' is not an integer");
    return static_cast<std::int64_t>(*v->number);
  }

  static bool is_name(const std::string& w) {
    if (w.empty()) return false;
    const char c = w.front();
    if (c == '\'' || c == '"' || c == '(' || c == ')') return false;
    if (w.size() > 1 && (w[1] == '\'' || w[1] == '"')) return false;
    return !as_number(w).has_value();
  }

  std::optional<Value> lookup(const std::string& name) const {
    for (const auto& [k, v] : symbols_)
      if (support::ascii_upper(k) == support::ascii_upper(name)) return make_value(v);
    return std::nullopt;
  }

  // A literal, or the value of a symbol (nullopt when it is not defined).
  std::optional<Value> operand() {
    if (pos_ >= t_.size()) throw CannotEvaluate("missing operand");
    const std::string w = t_[pos_++];
    if (w == "(" || w == ")" || w == "=" || w == "<" || w == ">")
      throw CannotEvaluate("missing operand");
    std::string u = up(w);
    if (u == "TRUE" || u == "FALSE") return make_value(u);
    if (!is_name(w)) return make_value(w);
    return lookup(w);
  }

  static int compare(const Value& a, const Value& b) {
    if (a.number && b.number) return *a.number < *b.number ? -1 : *a.number > *b.number ? 1 : 0;
    int c = a.text.compare(b.text);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }

  std::vector<std::string> t_;
  std::size_t pos_ = 0;
  const Definitions& symbols_;
};

void set_symbol(Definitions& symbols, const std::string& name, const std::string& value) {
  for (auto& [k, v] : symbols) {
    if (support::ascii_upper(k) == support::ascii_upper(name)) {
      v = value;
      return;
    }
  }
  symbols.emplace_back(name, value);
}

std::optional<std::string> symbol_value(const Definitions& symbols, const std::string& name) {
  for (const auto& [k, v] : symbols)
    if (support::ascii_upper(k) == support::ascii_upper(name)) return v;
  return std::nullopt;
}

void remove_symbol(Definitions& symbols, const std::string& name) {
  for (auto it = symbols.begin(); it != symbols.end(); ++it) {
    if (support::ascii_upper(it->first) == support::ascii_upper(name)) {
      symbols.erase(it);
      return;
    }
  }
}

struct Frame {
  bool is_evaluate = false;
  std::size_t line = 0;
  bool outer_active = true;  // every enclosing frame is active
  bool taken = false;        // a branch of this frame has been selected
  bool active = false;       // the current branch is selected
  bool seen_else = false;
  std::optional<Value> subject;  // EVALUATE subject; nullopt for TRUE
  std::string source;            // the copybook it opens in; empty in the program
};

}  // namespace

struct ConditionalCompiler::State {
  Definitions symbols;
  std::vector<Frame> stack;
  std::vector<std::string>* warnings = nullptr;
  // The copybook the lines come from; empty for the program's own lines.
  std::string source;

  // A line number as the warnings give it: a copybook's line names its copybook.
  static std::string where(std::size_t line, const std::string& in) {
    return in.empty() ? std::to_string(line) : std::to_string(line) + " in copybook '" + in + "'";
  }
  std::string where(std::size_t line) const { return where(line, source); }
  void warn(std::string text) const {
    if (warnings) warnings->push_back(std::move(text));
  }
  bool active() const {
    return stack.empty() || (stack.back().outer_active && stack.back().active);
  }
  bool evaluate(const std::string& text, std::size_t line, const char* what) const {
    try {
      ConditionParser p(directive_words(text), symbols);
      return p.parse_all();
    } catch (const CannotEvaluate& e) {
      warn(std::string("Cannot evaluate ") + what + " condition '" + text + "' at line " +
           where(line) + " (" + e.what() + "); treating it as false");
      return false;
    }
  }
  bool feed(std::string_view line, std::size_t line_no);
};

ConditionalCompiler::ConditionalCompiler(const Definitions& definitions,
                                         std::vector<std::string>* warnings)
    : state_(std::make_unique<State>()) {
  state_->symbols = definitions;
  state_->warnings = warnings;
}
ConditionalCompiler::~ConditionalCompiler() = default;

bool ConditionalCompiler::feed(std::string_view line, std::size_t line_no) {
  return state_->feed(line, line_no);
}

bool ConditionalCompiler::active() const { return state_->active(); }

const Definitions& ConditionalCompiler::symbols() const { return state_->symbols; }

void ConditionalCompiler::set_warnings(std::vector<std::string>* warnings) {
  state_->warnings = warnings;
}

void ConditionalCompiler::set_source(std::string copybook) { state_->source = std::move(copybook); }

void ConditionalCompiler::finish() {
  const auto& stack = state_->stack;
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    state_->warn(std::string(it->is_evaluate ? ">>EVALUATE" : ">>IF") + " at line " +
                 State::where(it->line, it->source) + " has no " +
                 (it->is_evaluate ? ">>END-EVALUATE" : ">>END-IF"));
  }
  state_->stack.clear();
}

bool ConditionalCompiler::State::feed(std::string_view line, std::size_t line_no) {
  auto body = directive_text(line);
  if (!body) return active();
  const std::string text(*body);
  std::string upper_text = support::ascii_upper(text);
  std::size_t sp = text.find_first_of(" \t");
  const std::string keyword = upper_text.substr(0, sp);
  const std::string rest(sp == std::string::npos ? "" : trim(std::string_view(text).substr(sp)));

  if (keyword == "IF") {
    const bool outer = active();
    Frame f;
    f.line = line_no;
    f.source = source;
    f.outer_active = outer;
    f.active = outer && evaluate(rest, line_no, ">>IF");
    f.taken = f.active;
    stack.push_back(f);
  } else if (keyword == "ELSE") {
    if (stack.empty() || stack.back().is_evaluate) {
      warn(">>ELSE without matching >>IF at line " + where(line_no));
    } else if (stack.back().seen_else) {
      warn("Second >>ELSE for the >>IF at line " + where(stack.back().line, stack.back().source) +
           " at line " + where(line_no));
      stack.back().active = false;
    } else {
      Frame& f = stack.back();
      f.seen_else = true;
      f.active = !f.taken;
      f.taken = true;
    }
  } else if (keyword == "ELIF") {
    // >>ELIF c: the branch after it is taken when no branch before it was
    // and c holds.
    if (stack.empty() || stack.back().is_evaluate) {
      warn(">>ELIF without matching >>IF at line " + where(line_no));
    } else if (stack.back().seen_else) {
      warn(">>ELIF after the >>ELSE of the >>IF at line " +
           where(stack.back().line, stack.back().source) + " at line " + where(line_no));
      stack.back().active = false;
    } else {
      Frame& f = stack.back();
      f.active = f.outer_active && !f.taken && evaluate(rest, line_no, ">>ELIF");
      f.taken = f.taken || f.active;
    }
  } else if (keyword == "END-IF") {
    if (stack.empty() || stack.back().is_evaluate) {
      warn(">>END-IF without matching >>IF at line " + where(line_no));
    } else {
      stack.pop_back();
    }
  } else if (keyword == "EVALUATE") {
    const bool outer = active();
    Frame f;
    f.is_evaluate = true;
    f.line = line_no;
    f.source = source;
    f.outer_active = outer;
    if (outer && support::ascii_upper(rest) != "TRUE") {
      try {
        ConditionParser p(directive_words(rest), symbols);
        auto v = p.operand_only();
        if (!v) throw CannotEvaluate("the subject must be one name or literal");
        f.subject = *v;
      } catch (const CannotEvaluate& e) {
        warn("Cannot evaluate >>EVALUATE subject '" + rest + "' at line " + where(line_no) + " (" +
             e.what() + "); no >>WHEN is selected");
        f.taken = true;
      }
    }
    stack.push_back(f);
  } else if (keyword == "WHEN") {
    if (stack.empty() || !stack.back().is_evaluate) {
      warn(">>WHEN outside >>EVALUATE at line " + where(line_no));
    } else {
      Frame& f = stack.back();
      bool select = false;
      if (f.outer_active && !f.taken) {
        if (support::ascii_upper(rest) == "OTHER") {
          select = true;
        } else if (f.subject) {
          try {
            ConditionParser p(directive_words(rest), symbols);
            select = p.matches(*f.subject);
          } catch (const CannotEvaluate& e) {
            warn("Cannot evaluate >>WHEN '" + rest + "' at line " + where(line_no) + " (" +
                 e.what() + "); treating it as false");
          }
        } else {
          select = evaluate(rest, line_no, ">>WHEN");
        }
      }
      f.active = select;
      f.taken = f.taken || select;
    }
  } else if (keyword == "END-EVALUATE") {
    if (stack.empty() || !stack.back().is_evaluate) {
      warn(">>END-EVALUATE without matching >>EVALUATE at line " + where(line_no));
    } else {
      stack.pop_back();
    }
  } else if (keyword == "DEFINE") {
    if (active()) {
      auto words = directive_words(rest);
      if (words.empty()) {
        warn(">>DEFINE without a name at line " + where(line_no));
      } else {
        const std::string name = words[0];
        std::size_t k = 1;
        if (k < words.size() && support::ascii_upper(words[k]) == "AS") ++k;
        bool override_given = !words.empty() && support::ascii_upper(words.back()) == "OVERRIDE";
        std::size_t end = words.size() - (override_given && words.size() > k ? 1 : 0);
        std::string value = "TRUE";
        if (k < end) {
          value.clear();
          for (std::size_t m = k; m < end; ++m) value += (m > k ? " " : "") + words[m];
        }
        // An arithmetic value (V + 3) is defined as the integer it comes to,
        // and another compilation variable (AS V) as the value it holds.
        bool evaluated = true;
        if (k < end) {
          std::vector<std::string> expression(words.begin() + static_cast<std::ptrdiff_t>(k),
                                              words.begin() + static_cast<std::ptrdiff_t>(end));
          ConditionParser p(std::move(expression), symbols);
          if (const auto held = p.variable_text()) {
            if (held->second) {
              value = *held->second;
            } else {
              warn("Cannot evaluate >>DEFINE value '" + value + "' at line " + where(line_no) +
                   " (undefined symbol '" + held->first + "'); ignoring it");
              evaluated = false;
            }
          } else if (p.is_arithmetic()) {
            try {
              value = std::to_string(p.arithmetic_all());
            } catch (const CannotEvaluate& e) {
              warn("Cannot evaluate >>DEFINE value '" + value + "' at line " + where(line_no) +
                   " (" + e.what() + "); ignoring it");
              evaluated = false;
            }
          }
        }
        const std::string up = support::ascii_upper(value);
        const std::optional<std::string> held = symbol_value(symbols, name);
        if (!evaluated) {
          // The symbol stays as it was.
        } else if (up == "PARAMETER") {
          // Takes its value from the command line; nothing to do here.
        } else if (up == "OFF") {
          // OFF has no OVERRIDE phrase: it switches the symbol off whoever
          // defined it, the command line included.
          remove_symbol(symbols, name);
        } else if (held && !override_given) {
          // A symbol already defined, on the command line or by an earlier
          // >>DEFINE, takes a new value only with OVERRIDE.
          if (*held != value)
            warn(">>DEFINE " + name + " at line " + where(line_no) + " ignored: " + name +
                 " is already defined and OVERRIDE is not given");
        } else {
          set_symbol(symbols, name, value);
        }
      }
    }
  } else {
    // Directives this pass does not own (>>SOURCE, >>CALLINTERFACE, ...)
    // stay for the later stages, unless their branch is excluded.
    return active();
  }
  // Directive lines of this pass become empty lines.
  return false;
}

std::string preprocess_conditional_compilation(std::string_view source,
                                               const Definitions& definitions,
                                               std::vector<std::string>* warnings,
                                               Definitions* defined_at_end) {
  KORVANE_PROFILE_FUNCTION();
  ConditionalCompiler compiler(definitions, warnings);
  std::string out;
  out.reserve(source.size());
  const auto lines = split_lines(source);
  for (std::size_t idx = 0; idx < lines.size(); ++idx) {
    if (idx) out += '\n';
    if (compiler.feed(lines[idx], idx + 1)) out += lines[idx];
  }
  compiler.finish();
  if (defined_at_end) *defined_at_end = compiler.symbols();
  return out;
}

std::string strip_compiler_directives(std::string_view source) {
  KORVANE_PROFILE_FUNCTION();
  auto is_option_line = [](std::string_view line) {
    auto starts_with_word = [](std::string_view s) {
      s = ltrim(s);
      for (std::string_view word : {std::string_view("PROCESS"), std::string_view("CBL")}) {
        if (s.size() < word.size()) continue;
        if (!support::iequals_ascii(s.substr(0, word.size()), word)) continue;
        if (s.size() == word.size() || is_blank(s[word.size()]) || s[word.size()] == '\r')
          return true;
      }
      return false;
    };
    if (starts_with_word(line)) return true;
    // Behind a sequence number in columns 1-6.
    return line.size() > 7 && all_digits(trim(line.substr(0, 6))) && is_blank(line[6]) &&
           starts_with_word(line.substr(7));
  };
  std::string out;
  out.reserve(source.size());
  const auto lines = split_lines(source);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    if (!is_option_line(lines[i])) out += lines[i];
  }
  return out;
}

namespace {

// The line of `text` that starts at `start`, up to its line feed, when it
// holds a directive: blanked but for its carriage returns. Answers where
// the line ends and whether a byte the line cutter may read as a boundary
// (a control byte or one of a multi-byte sequence) was blanked.
struct DirectiveLine {
  std::size_t end;
  bool cut_changed;
};
DirectiveLine blank_directive_line_at(std::string& text, std::size_t start) {
  // A directive line is known by its first non-blank: most lines are
  // passed at that byte and never searched for their end.
  const std::size_t n = text.size();
  std::size_t first = support::skip_spaces(text, start);
  while (first < n && text[first] == '\t') first = support::skip_spaces(text, first + 1);
  const char c = first < n ? text[first] : '\n';
  if (c != '>' && c != '*' && (c | 0x20) != 't') return {std::string::npos, false};
  const void* nl = std::memchr(text.data() + first, '\n', n - first);
  const std::size_t end =
      nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) : n;
  std::string_view line(text.data() + first, end - first);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  bool cut_changed = false;
  if ((end - first > 2 && c == '>' && text[first + 1] == '>' &&
       ((text[first + 2] | 0x20) >= 'a' && (text[first + 2] | 0x20) <= 'z')) ||
      ((c | 0x20) == 't' && is_title_directive(line)) ||
      (c == '*' && is_listing_control_directive(line))) {
    for (std::size_t k = first; k < end; ++k) {
      const auto b = static_cast<unsigned char>(text[k]);
      if (b == '\r') continue;
      if (b < 0x20 || b >= 0x80) cut_changed = true;
      text[k] = ' ';
    }
  }
  return {end, cut_changed};
}

}  // namespace

void blank_directive_lines_in_place(std::string& text) {
  const std::size_t n = text.size();
  std::size_t start = 0;
  while (start < n) {
    std::size_t end = blank_directive_line_at(text, start).end;
    if (end == std::string::npos) {
      const void* nl = std::memchr(text.data() + start, '\n', n - start);
      end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) : n;
    }
    start = end + 1;
  }
}

std::vector<std::string_view> blank_directive_lines_and_split(std::string& text) {
  std::vector<std::string_view> lines = support::splitlines_view(text);
  // The lines blank_directive_lines_in_place reads start the text or follow
  // a line feed; the cutter also ends lines at other boundaries.
  bool cut_changed = false;
  std::size_t done = 0;  // the text before it is decided
  for (const std::string_view line : lines) {
    const auto start = static_cast<std::size_t>(line.data() - text.data());
    if (start < done || (start != 0 && text[start - 1] != '\n')) continue;
    // The first byte that is no space, as blank_directive_line_at finds it
    // (a line of spaces ends at a boundary, which starts nothing).
    const std::size_t lead = support::skip_spaces(line, 0);
    const char c = lead < line.size() ? line[lead] : '\n';
    if (c != '>' && c != '*' && (c | 0x20) != 't' && c != '\t') continue;
    const DirectiveLine blanked = blank_directive_line_at(text, start);
    if (blanked.end == std::string::npos) continue;
    cut_changed = cut_changed || blanked.cut_changed;
    done = blanked.end;
  }
  if (cut_changed) lines = support::splitlines_view(text);
  return lines;
}

}  // namespace korvane::preprocess
