/*
 * Takes operands and receiving fields off the token stream as text for the arithmetic verb
 * parsers. The single-item scanners answer no value when the next token does not fit, and the list
 * scanners call them in a loop until a stop word, the end marker, a swallowed paragraph header or
 * a non-name. A list scanner stores fields and rounding modes straight into the statement node, so
 * a caller reads the first field and its ROUNDED itself and then hands over the rest.
 */
#include "korvane/parsers/statements/arithmetic_statements.hpp"

#include "korvane/parsers/statements/arithmetic_phrases.hpp"
#include "korvane/parsers/statements/arithmetic_statements_internal.hpp"
#include "korvane/parsers/statements/scope.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"

namespace korvane::parsers::statements {

namespace {

// SIZE is reserved, so it names no field: it opens SIZE ERROR written
// without ON.
bool in_outside_stop_sets(const std::string& word) {
  return word == "SIZE" || STATEMENT_KEYWORDS.contains(word) ||
         CONTROL_FLOW_BOUNDARIES.contains(word) || SCOPE_TERMINATORS.contains(word);
}

// `Giving` picks both the stop words and the side of the node that is filled, so the two kinds of
// list share one loop. In ADD A TO B C GIVING D the target form takes C and leaves GIVING for the
// caller.
template <bool Giving>
void consume_additional(StatementScope& scope, ArithmeticStatement& stmt,
                        std::optional<int> reference_column) {
  ITokenStream& stream = scope.feed();
  while (true) {
    // One comma is skipped per pass; a second in a row is no name and ends the list.
    if (token_value_upper(scope.next()) == ",") scope.take();
    const std::string word = token_value_upper(scope.next());
    if (Giving ? is_additional_giving_stop(word) : is_additional_target_stop(word)) return;
    if (scope.at_end_marker()) return;
    // A paragraph header is itself a name, so this test must come before the target is consumed.
    // Without a reference column it never fires.
    if (looks_like_paragraph_boundary(stream) && reference_column &&
        looks_dedented_relative_to(stream, *reference_column)) {
      warn_paragraph_boundary_swallowed(stream);
      return;
    }
    std::optional<std::string> field = _consume_arithmetic_target(scope);
    if (!field) return;
    if constexpr (Giving) {
      stmt.set_giving(*field);
    } else {
      stmt.set_target(*field);
    }
    if (const auto mode = _consume_rounded_mode(scope)) stmt.set_rounded_mode(*mode, Giving);
  }
}

}  // namespace

bool is_additional_target_stop(const std::string& upper_word) {
  return upper_word == "GIVING" || upper_word == "REMAINDER" || in_outside_stop_sets(upper_word);
}

bool is_additional_giving_stop(const std::string& upper_word) {
  return upper_word == "REMAINDER" || in_outside_stop_sets(upper_word);
}

// Signed numbers and function calls are tried first because they span several tokens. Only a name
// goes on to take qualifiers; a literal is answered as it stands.
std::optional<std::string> _consume_arithmetic_operand(StatementScope& scope) {
  ITokenStream& stream = scope.feed();
  const Token* token = scope.next();
  if (token == nullptr) return std::nullopt;
  if (auto signed_number = consume_signed_numeric(stream)) return signed_number;
  if (auto call = consume_function_operand(stream)) return call;
  const bool name = is_name_token(*token);
  if ((!name && !ARITHMETIC_OPERAND_TOKEN_TYPES.contains(token->type)) || token->value.empty()) {
    return std::nullopt;
  }
  std::string value = token->value;
  stream.consume();
  if (name) return consume_optional_qualifiers(stream, std::move(value));
  return value;
}

std::optional<std::string> _consume_arithmetic_target(StatementScope& scope) {
  const Token* token = scope.next();
  if (token == nullptr || !is_name_token(*token) || token->value.empty()) return std::nullopt;
  std::string value = token->value;
  scope.feed().consume();
  return consume_optional_qualifiers(scope.feed(), std::move(value));
}

// True for an unrecognised mode as well, since the empty string still counts as a value.
bool _consume_optional_rounded(StatementScope& scope) {
  return _consume_rounded_mode(scope).has_value();
}

std::optional<std::string> _consume_rounded_mode(StatementScope& scope) {
  if (token_value_upper(scope.next()) != "ROUNDED") return std::nullopt;
  scope.take();
  // ROUNDED MODE [IS] mode: the words belong to the phrase, never a target.
  if (token_value_upper(scope.next()) != "MODE") return std::string("NEAREST-AWAY-FROM-ZERO");
  static constexpr std::string_view kModes[] = {
      "AWAY-FROM-ZERO", "NEAREST-AWAY-FROM-ZERO", "NEAREST-EVEN",  "NEAREST-TOWARD-ZERO",
      "PROHIBITED",     "TOWARD-GREATER",         "TOWARD-LESSER", "TRUNCATION"};
  scope.take();
  if (token_value_upper(scope.next()) == "IS") scope.take();
  const std::string mode = token_value_upper(scope.next());
  // The mode word is consumed only once it matches the table.
  for (std::string_view known : kModes) {
    if (mode == known) {
      scope.take();
      return mode;
    }
  }
  return std::string();
}

void _consume_additional_arithmetic_targets(StatementScope& scope, ArithmeticStatement& stmt,
                                            std::optional<int> reference_column) {
  consume_additional<false>(scope, stmt, reference_column);
}

void _consume_additional_giving_targets(StatementScope& scope, ArithmeticStatement& stmt,
                                        std::optional<int> reference_column) {
  consume_additional<true>(scope, stmt, reference_column);
}

}  // namespace korvane::parsers::statements
