#include "korvane/parsers/statements/invoke_statement.hpp"

#include <string>
#include <string_view>

#include "korvane/models/statements/sort_invoke_nodes.hpp"
#include "korvane/parsers/statements/io_phrases.hpp"
#include "korvane/parsers/statements/scope.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"

namespace korvane::parsers::statements {

using models::statements::InvokeStatement;

namespace {

bool is_name(const Token* token) {
  return token != nullptr && token->type == TokenType::IDENTIFIER && !token->value.empty();
}

// Quote characters at either end of a literal method name go, however many.
std::string strip_quotes(std::string_view text) {
  const auto first = text.find_first_not_of("\"'");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of("\"'");
  return std::string(text.substr(first, last - first + 1));
}

bool is_argument_kind(TokenType kind) {
  switch (kind) {
    case TokenType::IDENTIFIER:
    case TokenType::STRING_LITERAL:
    case TokenType::NUMERIC_LITERAL:
    case TokenType::LEVEL_NUMBER:
    case TokenType::FIGURATIVE_CONSTANT:
      return true;
    default:
      return false;
  }
}

// A data name just taken, with the OF/IN qualifiers and the subscript that
// follow it folded in ("R5 ( 1 )", "X OF G").
std::string invoke_reference(StatementScope& scope, const Token& name) {
  return consume_optional_qualifiers(scope.feed(), name.value);
}

// ADDRESS OF or LENGTH OF at the cursor, before a data name.
bool invoke_register_of(StatementScope& scope) {
  const std::string word = token_value_upper(scope.next());
  if (word != "ADDRESS" && word != "LENGTH") return false;
  const Token* of = peek_past_noise(scope.feed(), 1).first;
  return of != nullptr && token_value_upper(of) == "OF";
}

// The arguments after USING. A BY phrase sets the mode of every argument
// after it; an unknown mode word after BY leaves the mode as it was.
void _parse_using_clause(StatementScope& scope, InvokeStatement& stmt) {
  std::string mode = "REFERENCE";
  for (const Token* token = scope.next(); token != nullptr; token = scope.next()) {
    if (token->type == TokenType::PERIOD) return;
    if (token->type == TokenType::COMMA) {
      scope.take();
      continue;
    }
    const std::string word = token_value_upper(token);
    // EXCEPTION is reserved: it opens the phrase written without ON.
    if (word == "RETURNING" || word == "EXCEPTION" || word == "END-INVOKE" ||
        SCOPE_TERMINATORS.contains(word))
      return;
    if (STATEMENT_KEYWORDS.contains(word) && word != "USING") return;
    if (scope.at_paragraph_header()) return;
    if (word == "BY" || token->type == TokenType::BY) {
      scope.take();
      const std::string mode_word = token_value_upper(scope.next());
      if (mode_word == "REFERENCE" || mode_word == "CONTENT" || mode_word == "VALUE") {
        mode = mode_word;
        scope.take();
      }
      continue;
    }
    if (invoke_register_of(scope)) {
      std::string prefix = token_value_upper(&scope.take());
      prefix += " " + token_value_upper(&scope.take()) + " ";
      if (!is_name(scope.next())) return;
      stmt.add_using_parameter(prefix + invoke_reference(scope, scope.take()), mode);
      continue;
    }
    // A second USING is no argument: the phrase loop starts a new list.
    if (!is_argument_kind(token->type)) return;
    if (token->type == TokenType::IDENTIFIER) {
      stmt.add_using_parameter(invoke_reference(scope, scope.take()), mode);
      continue;
    }
    stmt.add_using_parameter(operand_token_text(scope.take()), mode);
  }
}

}  // namespace

InvokeStatementParser::~InvokeStatementParser() = default;

bool InvokeStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::INVOKE, "INVOKE");
}

korvane::NodePtr InvokeStatementParser::parse(ITokenStream& lexeme_feed,
                                              core::ParseContext* /*context*/) const {
  StatementScope scope(lexeme_feed);
  auto stmt = scope.create<InvokeStatement>();
  const ParseContext* context = get_parse_context(lexeme_feed);

  const Token* token = scope.next();
  if (!is_name(token)) {
    report_parse_error(context, "INVOKE statement requires an object identifier", stmt->location);
    return stmt;
  }
  stmt->set_object_name(invoke_reference(scope, scope.take()));

  token = scope.next();
  if (token != nullptr && token->type == TokenType::STRING_LITERAL) {
    stmt->set_method_name(strip_quotes(token->value), /*is_literal=*/true);
  } else if (is_name(token)) {
    stmt->set_method_name(invoke_reference(scope, scope.take()), /*is_literal=*/false);
    token = nullptr;
  } else {
    report_parse_error(context, "INVOKE statement requires a method name (literal or identifier)",
                       stmt->location);
    return stmt;
  }
  if (token != nullptr) scope.take();

  for (token = scope.next(); token != nullptr; token = scope.next()) {
    if (scope.consume_period() || scope.close("END-INVOKE")) break;
    const std::string word = token_value_upper(token);
    if (SCOPE_TERMINATORS.contains(word)) break;
    // [ON] EXCEPTION and NOT [ON] EXCEPTION: what runs when the method
    // cannot be invoked, and what runs when it returns.
    if (word == "EXCEPTION" || token->type == TokenType::ON ||
        continuation_at(lexeme_feed) == Continuation::kNotException) {
      ExceptionBodies bodies = read_exception_clauses(scope, "END-INVOKE", ExceptionPhrases::kOwn);
      if (!bodies.on_exception && !bodies.not_on_exception) break;
      if (bodies.on_exception) stmt->_set_clause("on_exception", std::move(*bodies.on_exception));
      if (bodies.not_on_exception)
        stmt->_set_clause("not_on_exception", std::move(*bodies.not_on_exception));
      if (!scope.sentence_closed()) scope.close("END-INVOKE");
      break;
    }
    if (STATEMENT_KEYWORDS.contains(word) && word != "USING" && word != "RETURNING") break;
    if (word == "USING" || token->type == TokenType::USING) {
      scope.take();
      _parse_using_clause(scope, *stmt);
      continue;
    }
    if (word == "RETURNING") {
      scope.take();
      token = scope.next();
      if (is_name(token) && !scope.at_paragraph_header())
        stmt->set_returning_target(invoke_reference(scope, scope.take()));
      continue;
    }
    // Anything else belongs to the next statement, or is a paragraph header
    // a missing period left behind.
    scope.at_paragraph_header();
    break;
  }
  return stmt;
}

}  // namespace korvane::parsers::statements
