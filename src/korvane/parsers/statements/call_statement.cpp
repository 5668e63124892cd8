#include "korvane/parsers/statements/call_statement.hpp"

#include <optional>
#include <string>
#include <utility>

#include "korvane/models/statements/call.hpp"
#include "korvane/parsers/statements/conditions.hpp"
#include "korvane/parsers/statements/keyword_tests.hpp"
#include "korvane/parsers/statements/scope.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"

namespace korvane::parsers::statements {

using models::statements::CallStatement;
using models::statements::ClauseField;

namespace {

constexpr std::string_view kHandlerPlace = "a CALL exception/overflow handler";

// The token is the keyword of `kind`, or an identifier spelled `word`.
bool is_kind_or_word(const Token* token, TokenType kind, std::string_view word) {
  return is_kind(token, kind) || is_word(token, word);
}

// The keyword word of the first token past layout after offset `after`;
// "" for a literal or at the end.
std::string next_word(const ITokenStream& lexeme_feed, std::ptrdiff_t after) {
  return keyword_word(peek_past_noise(lexeme_feed, after + 1).first);
}

// Literals and figurative constants are parameters as they stand; a small
// number may arrive as a level-number token.
bool is_value_operand(const Token* token) {
  if (token == nullptr || token->value.empty()) return false;
  switch (token->type) {
    case TokenType::NUMERIC_LITERAL:
    case TokenType::FIGURATIVE_CONSTANT:
    case TokenType::BOOLEAN_LITERAL:
      return true;
    case TokenType::LEVEL_NUMBER:
      return is_digits_token(token);
    default:
      return false;
  }
}

// REFERENCE, CONTENT or VALUE standing where a parameter or BY may stand.
bool is_passing_mode(const Token* token) {
  if (!is_kind(token, TokenType::IDENTIFIER) && !is_kind(token, TokenType::VALUE)) return false;
  const std::string word = keyword_word(token);
  return word == "REFERENCE" || word == "CONTENT" || word == "VALUE";
}

// ADDRESS OF x and LENGTH OF x name one parameter each.
bool is_special_register_of(const ITokenStream& lexeme_feed) {
  const Token* token = lexeme_feed.peek(0);
  if (!is_word(token, "ADDRESS") && !is_word(token, "LENGTH")) return false;
  auto [of, of_offset] = peek_past_noise(lexeme_feed, 1);
  if (!is_kind_or_word(of, TokenType::OF, "OF")) return false;
  const Token* name = peek_past_noise(lexeme_feed, of_offset + 1).first;
  return name != nullptr && is_name_token(*name) && !name->value.empty();
}

// Reads the parameter at the cursor and answers its name; nullopt, with
// nothing consumed, when the token there cannot be a parameter.
std::optional<std::string> read_parameter(StatementScope& scope) {
  ITokenStream& lexeme_feed = scope.feed();
  const Token* token = lexeme_feed.peek(0);
  if (token == nullptr) return std::nullopt;
  // BY CONTENT -1 passes one signed literal.
  if (std::optional<std::string> number = consume_signed_numeric(lexeme_feed)) return number;
  switch (token->type) {
    case TokenType::STRING_LITERAL:
      // Kept as a literal, so no reader takes 'abc' for a data name.
      lexeme_feed.consume();
      return condition_token_text(*token);
    case TokenType::OMITTED:
      lexeme_feed.consume();
      return std::string("OMITTED");
    case TokenType::FUNCTION:
    case TokenType::IDENTIFIER: {
      if (token->value.empty()) {
        lexeme_feed.consume();
        return std::string("OMITTED");
      }
      // BY CONTENT FUNCTION UPPER-CASE (A) passes one value.
      if (std::optional<std::string> call = consume_function_operand(lexeme_feed)) return call;
      if (is_special_register_of(lexeme_feed)) {
        std::string prefix = scope.take().value;
        prefix += ' ' + scope.take().value + ' ';
        const Token& name = lexeme_feed.consume();
        return prefix + consume_optional_qualifiers(lexeme_feed, name.value);
      }
      lexeme_feed.consume();
      return consume_optional_qualifiers(lexeme_feed, token->value);
    }
    default:
      // An old verb the program declares as a data name.
      if (is_name_token(*token)) {
        lexeme_feed.consume();
        return consume_optional_qualifiers(lexeme_feed, token->value);
      }
      break;
  }
  if (!is_value_operand(token)) return std::nullopt;
  lexeme_feed.consume();
  return token->value;
}

}  // namespace

CallStatementParser::~CallStatementParser() = default;

bool CallStatementParser::matches(core::ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::CALL, "CALL");
}

core::NodePtr CallStatementParser::parse(core::ITokenStream& lexeme_feed,
                                         core::ParseContext* /*context*/) const {
  StatementScope scope(lexeme_feed);
  auto stmt = scope.create<CallStatement>();
  const SourceLocation verb_location = scope.location();
  ParseContext* context = get_parse_context(lexeme_feed);
  try {
    const Token* name = scope.next();
    if (name == nullptr || name->type == TokenType::EOF_) {
      report_parse_error(context, "CALL statement requires a program name (literal or variable)",
                         verb_location);
      return stmt;
    }
    if (name->type == TokenType::STRING_LITERAL || is_name_token(*name)) {
      const bool dynamic = name->type != TokenType::STRING_LITERAL;
      stmt->set_called_program(name->value, dynamic);
      scope.take();
      // CALL W-P OF W-H calls what the item under W-H holds: the OF/IN
      // chain, subscripts and a reference modification stay with the node.
      if (dynamic) {
        std::string reference = consume_optional_qualifiers(lexeme_feed, name->value);
        if (reference != name->value) stmt->called_reference = std::move(reference);
      }
    } else {
      report_parse_error(context,
                         "Expected program name (literal or identifier), found " +
                             std::string(token_type_name(name->type)),
                         name->location);
      scope.take();
      return stmt;
    }

    bool handler_phrase_read = false;
    bool not_on_exception_read = false;
    for (const Token* token = scope.next(); token != nullptr && token->type != TokenType::EOF_;
         token = scope.next()) {
      if (scope.consume_period() || is_verb_token(*token)) break;
      const std::string word = keyword_word(token);
      if (token->type == TokenType::IDENTIFIER && STATEMENT_KEYWORDS.contains(word) &&
          word != "RETURNING" && word != "GIVING")
        break;
      if (is_kind_or_word(token, TokenType::USING, "USING")) {
        scope.take();
        _parse_using_clause(scope, *stmt);
        continue;
      }
      if (is_word(token, "RETURNING") || is_word(token, "GIVING")) {
        scope.take();
        const Token* target = scope.next();
        if (target != nullptr && is_name_token(*target) && !scope.at_paragraph_header()) {
          if (word == "RETURNING")
            stmt->set_returning_parameter(target->value);
          else
            stmt->set_giving_parameter(target->value);
          scope.take();
        }
        continue;
      }
      // ON EXCEPTION, ON OVERFLOW, NOT ON EXCEPTION: ON may be left out, and
      // the words may stand on separate lines.
      const std::string first_word = keyword_word(token);
      const bool is_on = is_kind_or_word(token, TokenType::ON, "ON");
      const bool is_not = is_kind_or_word(token, TokenType::NOT, "NOT");
      const bool bare = first_word == "EXCEPTION" || first_word == "OVERFLOW";
      if (!is_on && !is_not && !bare) {
        // A period after END-CALL stays for the sentence.
        if (!scope.consume_end("END-CALL")) scope.at_paragraph_header();
        break;
      }
      std::string field;
      std::ptrdiff_t last = 0;
      if (bare) {
        field = first_word == "EXCEPTION" ? "on_exception" : "on_overflow";
      } else if (is_on) {
        auto [second, second_offset] = peek_past_noise(lexeme_feed, 1);
        const std::string second_word = keyword_word(second);
        if (second_word == "EXCEPTION")
          field = "on_exception";
        else if (second_word == "OVERFLOW")
          field = "on_overflow";
        last = second_offset;
      } else {
        auto [second, second_offset] = peek_past_noise(lexeme_feed, 1);
        if (is_kind_or_word(second, TokenType::ON, "ON") &&
            next_word(lexeme_feed, second_offset) == "EXCEPTION") {
          field = "not_on_exception";
          last = peek_past_noise(lexeme_feed, second_offset + 1).second;
        } else if (keyword_word(second) == "EXCEPTION") {
          field = "not_on_exception";
          last = second_offset;
        }
      }
      if (field.empty()) break;
      // A phrase this CALL has read already ends it: the phrase belongs to
      // a statement around this one (a CALL nested in an ON EXCEPTION body
      // that has its own NOT ON EXCEPTION).
      const bool negated = field == "not_on_exception";
      if (negated ? not_on_exception_read : handler_phrase_read) break;
      (negated ? not_on_exception_read : handler_phrase_read) = true;
      for (std::ptrdiff_t i = 0; i <= last; ++i) lexeme_feed.consume();
      // NOT ON EXCEPTION may come first; ON EXCEPTION or ON OVERFLOW then
      // still follows it.
      if (!negated)
        scope.continue_with(not_on_exception_read ? Continuations{}
                                                  : Continuations{Continuation::kNotException});
      else if (handler_phrase_read)
        scope.continue_with({});
      else
        scope.continue_with({Continuation::kOnException});
      std::vector<core::NodePtr> body;
      if (field == "on_exception")
        body = _parse_nested_stmts(scope, {"NOT", "END-CALL"});
      else if (negated && !handler_phrase_read)
        body = _parse_nested_stmts(scope, {"END-CALL", "ON", "EXCEPTION", "OVERFLOW"});
      else
        body = _parse_nested_stmts(scope, {"END-CALL"});
      ClauseField value;
      if (!body.empty() || field == "on_overflow") value = std::move(body);
      stmt->_set_clause(field, std::move(value));
      // The period that closed the sentence closes the CALL too.
      if (scope.sentence_closed()) break;
    }
    return stmt;
  } catch (ParseError& error) {
    // What was read stays; the error is recorded (raised again in fail-fast
    // mode), or left to the caller when nothing here can record it.
    if (context == nullptr || context->host == nullptr || error._already_recorded) throw;
    const std::optional<SourceLocation> where = parse_error_location(error);
    report_or_raise(context, error.message(), where ? where : verb_location);
    return stmt;
  }
}

std::vector<core::NodePtr> CallStatementParser::_parse_nested_stmts(StatementScope& scope,
                                                                    StopWords stop_at) const {
  return collect_clause_stmts(scope, stop_at, kHandlerPlace);
}

void CallStatementParser::_warn_and_skip_handler_statement(core::ITokenStream& lexeme_feed,
                                                           const Token* token,
                                                           StopWords stop_at) const {
  warn_and_skip_unclaimed_statement(lexeme_feed, token, stop_at, kHandlerPlace);
}

void CallStatementParser::_parse_using_clause(StatementScope& scope, CallStatement& stmt) const {
  std::string mode = "REFERENCE";
  for (const Token* token = scope.next(); token != nullptr; token = scope.next()) {
    if (token->type == TokenType::EOF_ || token->type == TokenType::PERIOD) return;
    if (token->type == TokenType::COMMA) {
      scope.take();
      continue;
    }
    // Words are read from non-literal tokens only: USING 'ON' passes a literal.
    const std::string word = keyword_word(token);
    if (token->type == TokenType::IDENTIFIER && !word.empty()) {
      if (word == "RETURNING" || word == "GIVING" || word == "ON" || word == "EXCEPTION" ||
          word == "OVERFLOW" || word == "NOT" || STATEMENT_KEYWORDS.contains(word) ||
          SCOPE_TERMINATORS.contains(word) || scope.at_paragraph_header() || scope.at_end_marker())
        return;
    } else if (is_verb_token(*token)) {
      return;
    }
    // BY may be left out: USING REFERENCE A CONTENT B.
    if (is_passing_mode(token)) {
      mode = keyword_word(token);
      scope.take();
      continue;
    }
    if (is_kind_or_word(token, TokenType::BY, "BY")) {
      scope.take();
      const Token* mode_token = scope.next();
      const std::string mode_word = keyword_word(mode_token);
      if ((is_kind(mode_token, TokenType::IDENTIFIER) || is_kind(mode_token, TokenType::VALUE)) &&
          (mode_word == "REFERENCE" || mode_word == "CONTENT" || mode_word == "VALUE")) {
        mode = mode_word;
        scope.take();
      }
      continue;
    }
    std::optional<std::string> name = read_parameter(scope);
    if (!name) return;
    stmt.add_using_parameter(*name, mode);
  }
}

}  // namespace korvane::parsers::statements
