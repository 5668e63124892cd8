/*
 * Token readers shared by the arithmetic statements. They take one operand, one target or an
 * optional ROUNDED from the stream, and the list readers repeat the target step until a stop word,
 * a paragraph header or a token that is no target. Each target found goes straight into the
 * statement, and the stopping token stays at the cursor for the caller.
 */
#include "korvane/parsers/statements/calc_verbs.hpp"

#include "korvane/parsers/statements/_utils.hpp"
#include "korvane/parsers/statements/_utils_calc.hpp"

namespace korvane::parsers::statements {

namespace {

// The sets are searched for the word as given, so callers pass it in upper case.
bool in_outside_stop_sets(const std::string& word) {
  return STATEMENT_KEYWORDS.contains(word) || CONTROL_FLOW_BOUNDARIES.contains(word) ||
         SCOPE_TERMINATORS.contains(word);
}

// Giving selects both the stop words and the setter, so the two kinds of list share one loop.
template <bool Giving>
void consume_additional(ITokenStream& stream, ArithmeticStatement& stmt,
                        std::optional<int> reference_column) {
  while (true) {
    _skip_newlines(stream);
    if (peek_value_upper(stream) == ",") {
      stream.consume();
      _skip_newlines(stream);
    }
    // Stop words must be tested before the target is read, because a target may be any identifier
    // token and a word such as REMAINDER could be taken for a field.
    const std::string word = peek_value_upper(stream);
    if (Giving ? is_additional_giving_stop(word) : is_additional_target_stop(word)) return;
    // Without a reference column this check is off, and a paragraph name is read as one more
    // target.
    if (looks_like_paragraph_boundary(stream) && reference_column &&
        looks_dedented_relative_to(stream, *reference_column)) {
      warn_paragraph_boundary_swallowed(stream);
      return;
    }
    std::optional<std::string> field = _consume_arithmetic_target(stream);
    if (!field) return;
    if constexpr (Giving) {
      stmt.set_giving(*field);
    } else {
      stmt.set_target(*field);
    }
    if (_consume_optional_rounded(stream)) stmt.set_rounded(true);
  }
}

}  // namespace

// For B C GIVING D the list ends after C, with GIVING still at the cursor.
bool is_additional_target_stop(const std::string& upper_word) {
  return upper_word == "GIVING" || upper_word == "REMAINDER" || in_outside_stop_sets(upper_word);
}

bool is_additional_giving_stop(const std::string& upper_word) {
  return upper_word == "REMAINDER" || in_outside_stop_sets(upper_word);
}

std::optional<std::string> _consume_arithmetic_operand(ITokenStream& stream) {
  _skip_newlines(stream);
  const Token* token = stream.peek();
  if (token == nullptr) return std::nullopt;
  // Both readers must leave the stream untouched when they find nothing, since the token peeked
  // above is still used below.
  if (auto signed_number = consume_signed_numeric(stream)) return signed_number;
  if (auto call = consume_function_operand(stream)) return call;
  if (!ARITHMETIC_OPERAND_TOKEN_TYPES.contains(token->type) || token->value.empty()) {
    return std::nullopt;
  }
  std::string value = token->value;
  // Value and type are copied out before consume, so the token is not read once the stream has
  // moved on.
  const TokenType kind = token->type;
  stream.consume();
  if (kind == TokenType::IDENTIFIER) return consume_optional_qualifiers(stream, std::move(value));
  return value;
}

// Unlike an operand, a target must be an identifier: a literal gives nullopt and stays in the
// stream.
std::optional<std::string> _consume_arithmetic_target(ITokenStream& stream) {
  _skip_newlines(stream);
  const Token* token = stream.peek();
  if (token == nullptr || token->type != TokenType::IDENTIFIER || token->value.empty()) {
    return std::nullopt;
  }
  std::string value = token->value;
  stream.consume();
  return consume_optional_qualifiers(stream, std::move(value));
}

// Newlines before the word are skipped even when the answer is false.
bool _consume_optional_rounded(ITokenStream& stream) {
  _skip_newlines(stream);
  if (peek_value_upper(stream) != "ROUNDED") return false;
  stream.consume();
  return true;
}

void _consume_additional_arithmetic_targets(ITokenStream& stream, ArithmeticStatement& stmt,
                                            std::optional<int> reference_column) {
  consume_additional<false>(stream, stmt, reference_column);
}

void _consume_additional_giving_targets(ITokenStream& stream, ArithmeticStatement& stmt,
                                        std::optional<int> reference_column) {
  consume_additional<true>(stream, stmt, reference_column);
}

}  // namespace korvane::parsers::statements
