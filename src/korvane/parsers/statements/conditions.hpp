#pragma once

// The condition builder: turns the texts of a condition's tokens into a tree
// of ConditionalExpression and LogicalExpression nodes.
//
// Shape of the tree:
// - a relation is a ConditionalExpression whose operator is one of
//   "EQUAL", "NOT_EQUAL", "GREATER", "LESS", "GREATER_OR_EQUAL",
//   "LESS_OR_EQUAL" (a NOT before the relation is folded in: A NOT > B is
//   LESS_OR_EQUAL), with the subject and object texts as operands;
// - a class or sign test (A IS NUMERIC, A NOT POSITIVE, A IS HEX-DIGIT
//   over a class of SPECIAL-NAMES, IS optional) has the operator
//   "IS NUMERIC" / "IS NOT POSITIVE" / "IS HEX-DIGIT" and only a left
//   operand;
// - a lone name is "CONDITION_NAME" with the name as its left operand;
// - AND and OR are LogicalExpression nodes with both sides; NOT before a
//   condition name or a parenthesised condition is a LogicalExpression "NOT"
//   with only its right side;
// - abbreviated combined relations are expanded: A = 1 OR 2 gives
//   A = 1 OR A = 2 (a literal, or a name the DATA DIVISION defines as a
//   data item, after AND/OR repeats the subject and relation, as the
//   compiler reads A = B OR C; any other name there is a condition name).
// Operand texts are the token texts joined by single blanks.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/parsers/statements/statement_reading.hpp"
#include "korvane/syntax/ast_node.hpp"
#include "korvane/syntax/lexer.hpp"

namespace korvane::parsers::statements {

// Relation words and symbols: "<", "<=", "<>", "=", ">", ">=", "EQUAL",
// "EQUALS", "GREATER", "LESS".
extern const WordTable COMPARISON_OPS;

// How deeply parentheses and NOT may nest in one condition.
inline constexpr int kMaxConditionDepth = 64;

// Texts of one condition, kept on the stack while they fit: most conditions
// have a handful of words, and a vector would cost an allocation for each.
class ConditionTexts {
 public:
  static constexpr std::size_t kInline = 48;

  void push_back(std::string_view text) {
    if (spill_.empty() && size_ < kInline) {
      inline_[size_++] = text;
      return;
    }
    if (spill_.empty()) spill_.assign(inline_.begin(), inline_.begin() + size_);
    spill_.push_back(text);
    ++size_;
  }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  std::span<const std::string_view> view() const {
    return spill_.empty() ? std::span<const std::string_view>(inline_.data(), size_)
                          : std::span<const std::string_view>(spill_);
  }

 private:
  std::array<std::string_view, kInline> inline_;
  std::size_t size_ = 0;
  std::vector<std::string_view> spill_;
};

// The text under which a token enters a condition: string literals in
// double quotes (a typed literal as written, X'FF'), layout tokens as the
// empty text (the builder drops them), anything else its value.
std::string condition_token_text(const Token& token);

// Appends one word of a condition to `text`, after a blank unless `text` is
// empty. The lexer reads >= and <= as two tokens; their = joins the > or <
// before it again, so the text reads as written.
void append_condition_word(std::string& text, std::string_view word);

// The condition tree for the token texts, located at `location`; null when
// no text is left once blank ones are dropped. A condition the builder
// cannot decompose comes back as a CobolExpression "CONDITION" whose
// metadata "raw_condition" holds the texts joined by blanks. Raises
// ParseError when parentheses or NOT nest deeper than kMaxConditionDepth.
// `data_names` (upper case, level-88 names not among them; may be null)
// tells a data item from a condition name after AND/OR.
NodePtr build_condition_expression(const std::vector<std::string>& tokens,
                                   const SourceLocation& location,
                                   const core::DataNameSet* data_names = nullptr);
// The same over views; the texts need only live through the call.
NodePtr build_condition_expression_from_views(std::span<const std::string_view> tokens,
                                              const SourceLocation& location,
                                              const core::DataNameSet* data_names = nullptr);

}  // namespace korvane::parsers::statements
