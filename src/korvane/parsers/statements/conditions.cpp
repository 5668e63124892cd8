#include "korvane/parsers/statements/conditions.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

#include "korvane/models/statements/condition_nodes.hpp"
#include "korvane/support/text.hpp"
#include "korvane/syntax/literals.hpp"

namespace korvane::parsers::statements {

using models::statements::CobolExpression;
using models::statements::ConditionalExpression;
using models::statements::ExpressionType;
using models::statements::ExprOperand;
using models::statements::LogicalExpression;

namespace {

constexpr std::string_view kComparisonOps[] = {"<",  "<=",    "<>",     "=",       ">",
                                               ">=", "EQUAL", "EQUALS", "GREATER", "LESS"};
static_assert(std::is_sorted(std::begin(kComparisonOps), std::end(kComparisonOps)));

// Words that make a class or sign test after a subject.
constexpr std::string_view kTestWords[] = {
    "ALPHABETIC", "ALPHABETIC-LOWER", "ALPHABETIC-UPPER", "DBCS", "KANJI",
    "NEGATIVE",   "NUMERIC",          "POSITIVE",         "ZERO", "ZEROES",
    "ZEROS"};
static_assert(std::is_sorted(std::begin(kTestWords), std::end(kTestWords)));
constinit const WordTable TEST_WORDS(kTestWords);

// The condition cannot be decomposed; the builder falls back to raw text.
struct Undecomposable {};

bool is_literal_text(std::string_view text) {
  if (text.empty()) return false;
  const char first = text.front();
  if (first == '"' || first == '\'') return true;
  if ((first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.') return true;
  // Typed literals as written: X'FF', N"..", G'..', Z'..', U'..', B'..'.
  if (text.size() > 2 && (text[1] == '\'' || text[1] == '"')) return true;
  // The longest figurative word has 11 letters; a longer text is none, and
  // a shorter one is folded on the stack (ASCII letters only, as before).
  constexpr std::size_t kLongestFigurative = 11;
  if (text.size() > kLongestFigurative) return false;
  char folded[kLongestFigurative];
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    folded[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
  }
  const std::string_view word(folded, text.size());
  static constexpr std::string_view kFigurative[] = {
      "ALL",   "HIGH-VALUE", "HIGH-VALUES", "LOW-VALUE", "LOW-VALUES", "NULL",   "NULLS",
      "QUOTE", "QUOTES",     "SPACE",       "SPACES",    "ZERO",       "ZEROES", "ZEROS"};
  return std::binary_search(std::begin(kFigurative), std::end(kFigurative), word);
}

bool is_arithmetic_operator(std::string_view text) {
  return text == "+" || text == "-" || text == "*" || text == "/" || text == "**";
}

// Digits with at most one decimal point: a numeric literal without sign.
bool is_unsigned_number(std::string_view text) {
  bool digit = false;
  bool point = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if ((c == '.' || c == ',') && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

// support::strip(text), without its call for the texts nearly every
// condition holds: a printable ASCII byte at both ends strips nothing.
std::string_view strip_condition_text(std::string_view text) {
  if (!text.empty()) {
    const auto first = static_cast<unsigned char>(text.front());
    const auto last = static_cast<unsigned char>(text.back());
    if (first > ' ' && first < 0x7F && last > ' ' && last < 0x7F) return text;
  }
  return support::strip(text);
}

class ConditionBuilder {
 public:
  // `texts` must outlive the builder.
  ConditionBuilder(std::span<const std::string_view> texts, const SourceLocation& location,
                   const core::DataNameSet* data_names)
      : texts_(texts), location_(location), data_names_(data_names) {
    // Most texts are upper case already: only the others get a folded copy,
    // all in one buffer sized first so the views into it stay valid.
    auto has_lower = [](std::string_view text) {
      return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    };
    std::size_t folded = 0;
    for (std::string_view text : texts_) {
      if (has_lower(text)) folded += text.size();
    }
    if (folded == 0) {
      // All upper case (nearly every condition): the texts serve as they are.
      upper_ = texts_;
      return;
    }
    upper_buffer_.reserve(folded);
    for (std::string_view text : texts_) {
      if (!has_lower(text)) {
        upper_words_.push_back(text);
        continue;
      }
      const std::size_t at = upper_buffer_.size();
      for (char c : text) upper_buffer_ += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
      upper_words_.push_back(std::string_view(upper_buffer_).substr(at, text.size()));
    }
    upper_ = upper_words_.view();
  }

  NodePtr build() {
    NodePtr tree = parse_or();
    if (pos_ != texts_.size()) throw Undecomposable{};
    return tree;
  }

 private:
  // Counts one level of nesting for the duration of a scope.
  struct Depth {
    explicit Depth(ConditionBuilder& builder) : builder_(builder) {
      if (++builder_.depth_ > kMaxConditionDepth) {
        --builder_.depth_;
        throw ParseError(
            "Condition nested more than " + std::to_string(kMaxConditionDepth) + " levels deep",
            builder_.location_.line, builder_.location_.column, builder_.location_);
      }
    }
    ~Depth() { --builder_.depth_; }
    Depth(const Depth&) = delete;
    Depth& operator=(const Depth&) = delete;
    ConditionBuilder& builder_;
  };

  bool at_end() const { return pos_ >= texts_.size(); }
  std::string_view peek_upper(std::size_t ahead = 0) const {
    return pos_ + ahead < upper_.size() ? std::string_view(upper_[pos_ + ahead])
                                        : std::string_view();
  }
  bool peek_is(std::string_view word, std::size_t ahead = 0) const {
    return pos_ + ahead < upper_.size() && upper_[pos_ + ahead] == word;
  }

  NodePtr connective(const std::string& op, NodePtr left, NodePtr right) {
    auto node = korvane::make_node<LogicalExpression>(op, location_);
    if (left) node->set_left_condition(std::move(left));
    node->set_right_condition(std::move(right));
    return node;
  }

  NodePtr parse_or() {
    Depth depth(*this);
    NodePtr left = parse_and();
    while (peek_is("OR")) {
      ++pos_;
      left = connective("OR", std::move(left), parse_and());
    }
    return left;
  }

  NodePtr parse_and() {
    NodePtr left = parse_not();
    while (peek_is("AND")) {
      ++pos_;
      left = connective("AND", std::move(left), parse_not());
    }
    return left;
  }

  NodePtr parse_not() {
    // NOT directly before a relation belongs to an abbreviated relation
    // (A > 1 AND NOT < 5), not to the connective.
    if (peek_is("NOT") && !(last_subject_ && starts_relation(1))) {
      Depth depth(*this);
      ++pos_;
      return connective("NOT", nullptr, parse_not());
    }
    return parse_primary();
  }

  // Whether a relation (=, GREATER, ...) starts `ahead` texts from here.
  bool starts_relation(std::size_t ahead = 0) const {
    return COMPARISON_OPS.contains(peek_upper(ahead));
  }

  // The index just after the ")" matching the "(" at `open`, or npos.
  std::size_t after_matching_paren(std::size_t open) const {
    int level = 0;
    for (std::size_t i = open; i < upper_.size(); ++i) {
      if (upper_[i] == "(") ++level;
      if (upper_[i] == ")" && --level == 0) return i + 1;
    }
    return std::string::npos;
  }

  NodePtr parse_primary() {
    if (at_end()) throw Undecomposable{};
    if (peek_is("(")) {
      const std::size_t after = after_matching_paren(pos_);
      if (after == std::string::npos) throw Undecomposable{};
      // "(A + B) > C", "(A + B) - C > 0": the parentheses group an operand,
      // not a condition.
      const bool operand_group = after < upper_.size() &&
                                 (COMPARISON_OPS.contains(upper_[after]) || upper_[after] == "IS" ||
                                  upper_[after] == "NOT" || TEST_WORDS.contains(upper_[after]) ||
                                  is_arithmetic_operator(upper_[after]));
      if (!operand_group) {
        Depth depth(*this);
        ++pos_;
        NodePtr inner = parse_or();
        if (!peek_is(")")) throw Undecomposable{};
        ++pos_;
        return inner;
      }
    }
    return parse_simple();
  }

  // Operand texts up to a relation, IS, NOT, AND, OR, an unmatched ")" or,
  // once something was taken, a class or sign word.
  std::optional<std::string> parse_operand() {
    std::string text;
    int level = 0;
    while (!at_end()) {
      const std::string_view word = peek_upper();
      if (level == 0) {
        if (COMPARISON_OPS.contains(word) || word == "IS" || word == "NOT" || word == "AND" ||
            word == "OR" || word == ")")
          break;
        // ALL ZEROES is one figurative operand, no sign test.
        if (!text.empty() && TEST_WORDS.contains(word) && upper_[pos_ - 1] != "ALL") break;
      }
      if (word == "(") ++level;
      if (word == ")") --level;
      // A sign that opens the operand belongs to the number after it:
      // A = -1 reads -1, as MOVE -1 does.
      if (text.empty() && (word == "+" || word == "-") && pos_ + 1 < texts_.size() &&
          is_unsigned_number(texts_[pos_ + 1])) {
        text = std::string(texts_[pos_]) + std::string(texts_[pos_ + 1]);
        pos_ += 2;
        continue;
      }
      // The lexer gives ** as two * tokens: A ** 2 stays one operator.
      if (!text.empty() && !(word == "*" && upper_[pos_ - 1] == "*")) text += ' ';
      text += texts_[pos_++];
    }
    if (level != 0) throw Undecomposable{};
    if (text.empty()) return std::nullopt;
    return text;
  }

  // Reads a relation at the cursor; nullopt (nothing consumed) when none.
  std::optional<std::string> parse_relation() {
    const std::string_view word = peek_upper();
    // Symbols may come split: ">" "=" is ">=", "<" ">" is "<>".
    auto symbol = [&](std::string_view first, std::string_view second, const char* joined,
                      const char* alone) -> std::optional<std::string> {
      if (word != first) return std::nullopt;
      ++pos_;
      if (peek_is(second)) {
        ++pos_;
        return std::string(joined);
      }
      return std::string(alone);
    };
    if (auto r = symbol(">", "=", "GREATER_OR_EQUAL", "GREATER")) return r;
    if (word == "<") {
      ++pos_;
      if (peek_is("=")) return ++pos_, std::string("LESS_OR_EQUAL");
      if (peek_is(">")) return ++pos_, std::string("NOT_EQUAL");
      return std::string("LESS");
    }
    if (word == "=" || word == "EQUAL" || word == "EQUALS") {
      ++pos_;
      if (peek_is("TO")) ++pos_;
      return std::string("EQUAL");
    }
    if (word == ">=") return ++pos_, std::string("GREATER_OR_EQUAL");
    if (word == "<=") return ++pos_, std::string("LESS_OR_EQUAL");
    if (word == "<>") return ++pos_, std::string("NOT_EQUAL");
    if (word == "GREATER" || word == "LESS") {
      std::string kind = word == "GREATER" ? "GREATER" : "LESS";
      ++pos_;
      if (peek_is("THAN")) ++pos_;
      if (peek_is("OR") && (peek_is("EQUAL", 1) || peek_is("EQUALS", 1))) {
        pos_ += 2;
        if (peek_is("TO")) ++pos_;
        kind += "_OR_EQUAL";
      }
      return kind;
    }
    return std::nullopt;
  }

  // The first word of an operand names a data item of the program (not a
  // condition name, which the set leaves out).
  bool names_data_item(std::string_view upper_word) const {
    return data_names_ != nullptr && data_names_->count(std::string(upper_word)) > 0;
  }

  static std::string negate(const std::string& relation) {
    if (relation == "EQUAL") return "NOT_EQUAL";
    if (relation == "NOT_EQUAL") return "EQUAL";
    if (relation == "GREATER") return "LESS_OR_EQUAL";
    if (relation == "LESS") return "GREATER_OR_EQUAL";
    if (relation == "GREATER_OR_EQUAL") return "LESS";
    return "GREATER";  // LESS_OR_EQUAL
  }

  // Operands by value: a caller done with its text moves it in, which saves
  // a copy of every name too long for the string's inline buffer.
  NodePtr relation_node(const std::string& relation, std::string subject, std::string object) {
    auto node = korvane::make_node<ConditionalExpression>(relation, location_);
    node->set_left_operand(ExprOperand(std::move(subject)));
    node->set_right_operand(ExprOperand(std::move(object)));
    return node;
  }

  NodePtr parse_simple() {
    const std::size_t start = pos_;
    std::optional<std::string> subject = parse_operand();
    if (!subject) {
      // Subject left out: A > 1 AND < 10, A = 1 OR NOT = 2.
      if (!last_subject_) throw Undecomposable{};
      subject = last_subject_;
    } else if (at_end() || peek_is("AND") || peek_is("OR") || peek_is(")")) {
      // T HEX-DIGIT: a subject and a class name of SPECIAL-NAMES, IS left
      // out (two names make no one operand).
      if (pos_ - start == 2 && is_plain_name(upper_[start]) && is_plain_name(upper_[start + 1]))
        return class_test(false, std::string(texts_[start]), upper_[start + 1]);
      // A bare operand: an abbreviated object when it is a literal or a
      // data item after an earlier relation, else a condition name.
      if (last_relation_ && start > 0 &&
          (is_literal_text(*subject) || names_data_item(upper_[start]))) {
        return relation_node(*last_relation_, *last_subject_, std::move(*subject));
      }
      auto node = korvane::make_node<ConditionalExpression>("CONDITION_NAME", location_);
      node->set_left_operand(ExprOperand(std::move(*subject)));
      return node;
    }
    if (peek_is("IS")) ++pos_;
    bool negated = false;
    if (peek_is("NOT")) {
      negated = true;
      ++pos_;
    }
    if (std::optional<std::string> relation = parse_relation()) {
      std::optional<std::string> object = parse_operand();
      if (!object) throw Undecomposable{};
      std::string kind = negated ? negate(*relation) : std::move(*relation);
      last_subject_ = subject;
      NodePtr node = relation_node(kind, std::move(*subject), std::move(*object));
      last_relation_ = std::move(kind);
      return node;
    }
    if (TEST_WORDS.contains(peek_upper())) {
      std::string op = negated ? "IS NOT " : "IS ";
      op += peek_upper();
      ++pos_;
      auto node = korvane::make_node<ConditionalExpression>(op, location_);
      node->set_left_operand(ExprOperand(std::move(*subject)));
      return node;
    }
    // T IS HEX-DIGIT, T NOT HEX-DIGIT: a class name of SPECIAL-NAMES.
    if (!at_end() && is_plain_name(peek_upper()) &&
        (pos_ + 1 == upper_.size() || peek_is("AND", 1) || peek_is("OR", 1) || peek_is(")", 1))) {
      const std::string_view class_name = peek_upper();
      ++pos_;
      return class_test(negated, std::move(*subject), class_name);
    }
    throw Undecomposable{};
  }

  // A word that can name a data item or a class: no literal, operator,
  // qualifier word or parenthesis.
  static bool is_plain_name(std::string_view upper_word) {
    if (upper_word.empty() || is_literal_text(upper_word)) return false;
    if (upper_word == "OF" || upper_word == "IN" || upper_word == "NOT" || upper_word == "AND" ||
        upper_word == "OR" || upper_word == "IS" || COMPARISON_OPS.contains(upper_word))
      return false;
    return std::any_of(upper_word.begin(), upper_word.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || c < 0; });
  }

  NodePtr class_test(bool negated, std::string subject, std::string_view class_name) {
    std::string op = negated ? "IS NOT " : "IS ";
    op += class_name;
    auto node = korvane::make_node<ConditionalExpression>(op, location_);
    node->set_left_operand(ExprOperand(std::move(subject)));
    return node;
  }

  const std::span<const std::string_view> texts_;
  std::string upper_buffer_;
  ConditionTexts upper_words_;
  // The upper-cased texts, index for index with texts_.
  std::span<const std::string_view> upper_;
  SourceLocation location_;
  const core::DataNameSet* data_names_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::optional<std::string> last_subject_;
  std::optional<std::string> last_relation_;
};

}  // namespace

constinit const WordTable COMPARISON_OPS(kComparisonOps);

std::string condition_token_text(const Token& token) {
  switch (token.type) {
    case TokenType::WHITESPACE:
    case TokenType::NEWLINE:
    case TokenType::COMMENT:
    case TokenType::CONTINUATION:
      return std::string();
    case TokenType::STRING_LITERAL:
      return token.raw_value ? *token.raw_value : quote_literal(token.value);
    default:
      return token.value;
  }
}

void append_condition_word(std::string& text, std::string_view word) {
  if (text.empty()) {
    text.append(word);
    return;
  }
  const bool split_relation = word == "=" && (text.back() == '>' || text.back() == '<') &&
                              (text.size() == 1 || text[text.size() - 2] == ' ');
  if (!split_relation) text += ' ';
  text.append(word);
}

NodePtr build_condition_expression(const std::vector<std::string>& tokens,
                                   const SourceLocation& location,
                                   const core::DataNameSet* data_names) {
  std::vector<std::string_view> views(tokens.begin(), tokens.end());
  return build_condition_expression_from_views(views, location, data_names);
}

NodePtr build_condition_expression_from_views(std::span<const std::string_view> tokens,
                                              const SourceLocation& location,
                                              const core::DataNameSet* data_names) {
  // Texts that strip to themselves (nearly all) are read where they are;
  // the others are stripped into a list of their own, without the empty ones.
  const bool as_given = std::all_of(tokens.begin(), tokens.end(), [](std::string_view text) {
    return !text.empty() && strip_condition_text(text).size() == text.size();
  });
  ConditionTexts texts;
  if (!as_given) {
    for (std::string_view text : tokens) {
      const std::string_view trimmed = strip_condition_text(text);
      if (!trimmed.empty()) texts.push_back(trimmed);
    }
  }
  const std::span<const std::string_view> words = as_given ? tokens : texts.view();
  if (words.empty()) return nullptr;
  try {
    return ConditionBuilder(words, location, data_names).build();
  } catch (const Undecomposable&) {
    std::string raw;
    for (std::string_view text : words) append_condition_word(raw, text);
    auto wrapper = korvane::make_node<CobolExpression>(ExpressionType::CONDITION, location);
    wrapper->set_metadata("raw_condition", raw);
    return wrapper;
  }
}

}  // namespace korvane::parsers::statements
