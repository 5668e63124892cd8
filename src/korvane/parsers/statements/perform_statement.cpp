#include "korvane/parsers/statements/perform_statement.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "korvane/parsers/statements/conditions.hpp"
#include "korvane/parsers/statements/io_phrases.hpp"
#include "korvane/parsers/statements/loop_operands.hpp"
#include "korvane/parsers/statements/perform_statement_internal.hpp"
#include "korvane/parsers/statements/scope.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"
#include "korvane/support/pyrepr.hpp"
#include "korvane/support/text.hpp"

namespace korvane::parsers::statements {

using models::statements::CobolExpression;
using models::statements::ExpressionType;
using models::statements::PerformStatement;

namespace {

constexpr const char* kMissingTarget =
    "PERFORM statement requires a target paragraph or inline clause";
constexpr const char* kMissingThruEnd = "PERFORM THRU requires an ending paragraph name";

// The next meaningful token; the end-of-file marker counts as no token, so
// no loop below ever consumes it.
const Token* next_token(StatementScope& scope) {
  const Token* token = scope.next();
  return token != nullptr && token->type == TokenType::EOF_ ? nullptr : token;
}

bool is_times_word(const Token* token) {
  return is_kind(token, TokenType::TIMES) || is_word(token, "TIMES") || is_word(token, "TIME");
}

bool is_end_perform_word(const Token* token) { return is_word(token, "END-PERFORM"); }

// The item or function reference that holds a TIMES count.
std::optional<std::string> consume_count_operand(core::ITokenStream& lexeme_feed) {
  if (std::optional<std::string> call = consume_function_operand(lexeme_feed)) return call;
  return consume_identifier_operand(lexeme_feed);
}

// A word that closes or continues an enclosing construct (END-IF, ELSE,
// WHEN, ...): a condition never runs past it, or an out-of-line PERFORM
// inside an IF would swallow the IF's own end.
bool closes_enclosing_scope(const Token* token) {
  const std::string_view word = keyword_text(token);
  return !word.empty() && (SCOPE_TERMINATORS.contains_upper_of(word) ||
                           CONTROL_FLOW_BOUNDARIES.contains_upper_of(word));
}

// A statement word the lexer left as an identifier.
bool is_statement_word(const Token* token) {
  return is_kind(token, TokenType::IDENTIFIER) && !token->value.empty() &&
         STATEMENT_KEYWORDS.contains_upper_of(token->value);
}

// The error as a debug trace shows it: its class name and quoted message.
std::string parse_error_repr(const ParseError& error) {
  const char* name = "ParseError";
  if (dynamic_cast<const TokenMismatch*>(&error) != nullptr) {
    name = "TokenMismatch";
  } else if (dynamic_cast<const UnexpectedEndOfInput*>(&error) != nullptr) {
    name = "UnexpectedEndOfInput";
  } else if (dynamic_cast<const LexerError*>(&error) != nullptr) {
    name = "LexerError";
  }
  return std::string(name) + "(" + support::py_repr(error.message()) + ")";
}

void trace_suppressed(std::string_view pattern_head, const ParseError& error) {
  const support::Logger& log = perform_logger();
  if (!log.enabled_for(support::LogLevel::DEBUG)) return;
  log.debug(std::string(pattern_head) + parse_error_repr(error));
}

// " at line N" for a known, non-zero line.
std::string line_text(const std::optional<SourceLocation>& location) {
  if (!location || location->line == 0) return {};
  return " at line " + std::to_string(location->line);
}

// WITH [TEST [BEFORE|AFTER]], cursor on WITH. WITH and TEST are taken even
// when what should follow them does not.
void parse_with_test(StatementScope& scope, PerformStatement& stmt) {
  // WITH is optional before TEST.
  if (is_kind(next_token(scope), TokenType::WITH)) scope.take();
  if (!is_kind(next_token(scope), TokenType::TEST)) return;
  scope.take();
  const Token* token = next_token(scope);
  if (is_kind(token, TokenType::BEFORE) || is_kind(token, TokenType::AFTER)) {
    stmt.set_test_timing(token->type == TokenType::BEFORE ? "BEFORE" : "AFTER");
    scope.take();
  }
}

// A period, or an END-PERFORM the lexer left as an identifier, directly at
// the cursor. An END-PERFORM keyword stays for the enclosing inline body.
void close_statement(StatementScope& scope) {
  if (!scope.consume_period() && is_end_perform_word(next_token(scope))) scope.take();
}

void warn_dropped_body_token(const core::ITokenStream& stream, const Token& token) {
  if (token.value.empty()) return;
  send_host_warning(stream,
                    "PERFORM inline body: unparsed tokens starting at '" + token.value + "'" +
                        line_text(token.location) +
                        " skipped: no statement parser claims them; tokens discarded",
                    perform_logger());
}

}  // namespace

const support::Logger& perform_logger() {
  static const support::Logger& logger =
      support::get_logger("korvane.parsers.statements.perform_statement");
  return logger;
}

std::shared_ptr<CobolExpression> _make_until_condition_expression(
    const std::vector<std::string>& condition_tokens, const core::DataNameSet* data_names) {
  std::string joined;
  for (const std::string& text : condition_tokens) {
    // Layout tokens enter as empty texts and take no word of their own.
    if (!text.empty()) append_condition_word(joined, text);
  }
  auto node = korvane::make_node<CobolExpression>(ExpressionType::CONDITION, SourceLocation(0, 0));
  node->operands = {std::string(support::strip(joined))};
  NodePtr tree;
  try {
    tree = build_condition_expression(std::vector<std::string>(condition_tokens),
                                      SourceLocation(0, 0), data_names);
  } catch (const std::exception&) {
    // The tree is a bonus over the text: a condition the builder rejects
    // (nesting too deep, say) keeps its text and goes without a tree.
    tree = nullptr;
  }
  if (tree) node->set_condition_tree(std::move(tree));
  return node;
}

namespace {

// The data names of the program being read, for the UNTIL conditions.
const core::DataNameSet* known_data_names(const StatementScope& scope) {
  const ParseContext* context = get_parse_context(scope.feed());
  return context != nullptr ? context->known_data_names.get() : nullptr;
}

// Warns that `token`, after the target paragraph, is no TIMES count and is
// discarded. Nothing for a missing token or an empty value.
void _warn_stray_trailing_token(const core::ITokenStream& stream, const Token* token) {
  if (token == nullptr || token->value.empty()) return;
  send_host_warning(stream,
                    "PERFORM statement: unexpected token '" + token->value + "'" +
                        line_text(token->location) +
                        " after the target paragraph skipped: not a valid TIMES clause; token "
                        "discarded",
                    perform_logger());
}

// Warns that a VARYING phrase of `stmt` was not fully recognised.
void _warn_incomplete_varying_clause(const core::ITokenStream& stream,
                                     const PerformStatement& stmt) {
  send_host_warning(stream,
                    "PERFORM VARYING clause" + line_text(stmt.location) +
                        ": FROM/BY/UNTIL not fully recognized -- varying_clause left unset "
                        "(perform_type is still recorded as 'VARYING', not the default 'SIMPLE')",
                    perform_logger());
}

}  // namespace

// --- the statement -------------------------------------------------------------

PerformStatementParser::~PerformStatementParser() = default;

bool PerformStatementParser::matches(core::ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::PERFORM, "PERFORM");
}

core::NodePtr PerformStatementParser::parse(core::ITokenStream& lexeme_feed,
                                            core::ParseContext* /*context*/) const {
  StatementScope scope(lexeme_feed);
  auto stmt = scope.create<PerformStatement>();
  const SourceLocation location = scope.location();
  const ParseContext* context = get_parse_context(lexeme_feed);

  const Token* token = next_token(scope);
  if (token == nullptr || scope.consume_period()) {
    report_parse_error(context, kMissingTarget, location);
    return stmt;
  }
  if (token->type == TokenType::WITH || token->type == TokenType::TEST) {
    parse_with_test(scope, *stmt);
    token = next_token(scope);
  }
  // VARYING is taken after a WITH TEST phrase too, which the header keeps
  // unless the phrase is written again after BY.
  if (is_kind(token, TokenType::VARYING)) {
    _parse_varying_clause(scope, *stmt);
    return stmt;
  }
  if (is_kind(token, TokenType::UNTIL)) {
    _parse_until_clause(scope, *stmt);
    return stmt;
  }

  // Inline count: n TIMES, n a number or a run of digits.
  if (token != nullptr &&
      (token->type == TokenType::NUMERIC_LITERAL || token->type == TokenType::LEVEL_NUMBER ||
       (token->type == TokenType::IDENTIFIER && is_digits_token(token)))) {
    if (is_times_word(peek_past_noise(lexeme_feed, 1).first)) {
      if (std::optional<std::int64_t> count = parse_count_integer(token->value)) {
        scope.take();
        scope.take();
        stmt->set_times_clause(*count);
        _parse_inline_statements(scope, *stmt);
        return stmt;
      }
    }
  }

  // Inline count held in an item or given by a function: N TIMES, T (I)
  // TIMES, FUNCTION MAX (A B) TIMES ... END-PERFORM.
  if (token != nullptr && (is_name_token(*token) || token->type == TokenType::FUNCTION) &&
      !is_digits_token(token) &&
      is_times_word(peek_past_noise(lexeme_feed, skip_operand_ahead(lexeme_feed, 0)).first)) {
    if (std::optional<std::string> count = consume_count_operand(lexeme_feed)) {
      scope.take();
      stmt->set_times_clause(std::move(*count));
      _parse_inline_statements(scope, *stmt);
      return stmt;
    }
  }

  if (!is_procedure_name_token(token)) {
    // A body that starts right after the verb (or its WITH TEST phrase) is
    // an inline PERFORM without a loop phrase; it runs to END-PERFORM.
    if (starts_statement(token)) {
      _parse_inline_statements(scope, *stmt);
      return stmt;
    }
    close_statement(scope);
    return stmt;
  }

  // Out of line: the target, THRU, a count, WITH TEST, VARYING or UNTIL.
  stmt->set_target_paragraph(consume_procedure_name(lexeme_feed).value_or(token->value));
  if (scope.take_word("THRU") || scope.take_word("THROUGH")) {
    if (std::optional<std::string> thru = consume_procedure_name(lexeme_feed)) {
      stmt->set_thru_paragraph(*thru);
    } else {
      report_parse_error(context, kMissingThruEnd, location);
    }
  }

  token = next_token(scope);
  if (token != nullptr && (is_name_token(*token) || token->type == TokenType::FUNCTION)) {
    // The count may be a qualified or subscripted item, or a function:
    // T (I) TIMES, FUNCTION MAX (A B) TIMES.
    if (is_times_word(peek_past_noise(lexeme_feed, skip_operand_ahead(lexeme_feed, 0)).first)) {
      PerformStatement::TimesCount count = token->value;
      if (std::optional<std::int64_t> number = parse_count_integer(token->value)) {
        count = *number;
        scope.take();
      } else {
        count = consume_count_operand(lexeme_feed).value_or(token->value);
      }
      scope.take();
      stmt->set_times_clause(std::move(count));
    } else if (!scope.at_end()) {
      _warn_stray_trailing_token(lexeme_feed, token);
      scope.take();
    }
  } else if (is_kind(token, TokenType::NUMERIC_LITERAL) ||
             is_kind(token, TokenType::LEVEL_NUMBER)) {
    if (is_times_word(peek_past_noise(lexeme_feed, 1).first)) {
      if (std::optional<std::int64_t> number = parse_count_integer(token->value)) {
        scope.take();
        scope.take();
        stmt->set_times_clause(*number);
      }
    } else {
      _warn_stray_trailing_token(lexeme_feed, token);
      scope.take();
    }
  }

  token = next_token(scope);
  if (is_kind(token, TokenType::WITH) || is_kind(token, TokenType::TEST)) {
    parse_with_test(scope, *stmt);
    token = next_token(scope);
  }
  if (is_kind(token, TokenType::VARYING)) {
    _parse_out_of_line_varying_clause(scope, *stmt);
  } else if (is_kind(token, TokenType::UNTIL)) {
    try {
      _parse_until_condition_only(scope, *stmt);
    } catch (ParseError& error) {
      trace_suppressed("PERFORM UNTIL condition parse suppressed ", error);
      if (record_sub_parse_error(lexeme_feed, error, location)) throw;
    }
  }
  close_statement(scope);
  return stmt;
}

// --- VARYING and AFTER ------------------------------------------------------------

void PerformStatementParser::_parse_varying_clause(StatementScope& scope,
                                                   PerformStatement& stmt) const {
  try {
    _parse_varying_header(scope, stmt);
    if (!stmt.varying_clause) _warn_incomplete_varying_clause(scope.feed(), stmt);
    _parse_inline_statements(scope, stmt);
  } catch (ParseError& error) {
    trace_suppressed("PERFORM VARYING clause parse suppressed ", error);
    if (record_sub_parse_error(scope.feed(), error, stmt.location)) throw;
  }
}

void PerformStatementParser::_parse_out_of_line_varying_clause(StatementScope& scope,
                                                               PerformStatement& stmt) const {
  try {
    _parse_varying_header(scope, stmt);
    if (!stmt.varying_clause) _warn_incomplete_varying_clause(scope.feed(), stmt);
  } catch (ParseError& error) {
    trace_suppressed("PERFORM VARYING clause (out-of-line) parse suppressed ", error);
    if (record_sub_parse_error(scope.feed(), error, stmt.location)) throw;
  }
}

namespace {

// The controlled item of a VARYING or AFTER dimension, its qualifiers and
// subscript folded in; nullopt, taking nothing, when no name stands there.
std::optional<std::string> read_loop_variable(StatementScope& scope) {
  const Token* token = next_token(scope);
  if (token == nullptr || !is_name_token(*token)) return std::nullopt;
  std::string variable = consume_identifier_operand(scope.feed()).value_or(token->value);
  if (variable == token->value && next_token(scope) == token) scope.take();
  return variable;
}

// FROM v or BY v: the value after `word`; nullopt when either is missing.
std::optional<std::string> read_loop_value(StatementScope& scope, std::string_view word) {
  if (!scope.take_word(word)) return std::nullopt;
  return consume_value_operand(scope.feed());
}

}  // namespace

void PerformStatementParser::_parse_varying_header(StatementScope& scope,
                                                   PerformStatement& stmt) const {
  scope.take();  // VARYING
  stmt.mark_varying();
  const std::optional<std::string> variable = read_loop_variable(scope);
  if (!variable) return;
  const std::optional<std::string> from_value = read_loop_value(scope, "FROM");
  if (!from_value) return;
  const std::optional<std::string> by_value = read_loop_value(scope, "BY");
  if (!by_value) return;
  const Token* token = next_token(scope);
  if (is_kind(token, TokenType::WITH) || is_kind(token, TokenType::TEST)) {
    parse_with_test(scope, stmt);
    token = next_token(scope);
  }
  if (is_kind(token, TokenType::UNTIL)) {
    if (ExpressionPtr condition = _collect_until_expression(scope))
      stmt.set_varying_clause(*variable, *from_value, *by_value, std::move(condition));
  }
  _parse_after_clauses(scope, stmt);
}

void PerformStatementParser::_parse_after_clauses(StatementScope& scope,
                                                  PerformStatement& stmt) const {
  for (;;) {
    const Token* token = next_token(scope);
    if (!is_kind(token, TokenType::AFTER) && !is_word(token, "AFTER")) return;
    scope.take();
    const std::optional<std::string> variable = read_loop_variable(scope);
    if (!variable) return;
    const std::optional<std::string> from_value = read_loop_value(scope, "FROM");
    if (!from_value) {
      stmt.add_after_clause(*variable, "", "");
      return;
    }
    const std::optional<std::string> by_value = read_loop_value(scope, "BY");
    if (!by_value) {
      stmt.add_after_clause(*variable, *from_value, "");
      return;
    }
    ExpressionPtr condition;
    if (is_kind(next_token(scope), TokenType::UNTIL)) condition = _collect_until_expression(scope);
    stmt.add_after_clause(*variable, *from_value, *by_value, std::move(condition));
  }
}

// --- UNTIL ---------------------------------------------------------------------------

std::vector<std::string> PerformStatementParser::_collect_until_condition_tokens(
    StatementScope& scope, bool for_varying) const {
  std::vector<std::string> texts;
  for (const Token* token = next_token(scope); token != nullptr; token = next_token(scope)) {
    if (token->type == TokenType::PERIOD || token->type == TokenType::END_PERFORM) break;
    // Only the word AFTER opens the next dimension; a literal 'AFTER' is an
    // operand of the condition.
    if (for_varying && (token->type == TokenType::AFTER || upper_is(keyword_text(token), "AFTER")))
      break;
    if (is_verb_token(*token) || is_statement_word(token)) break;
    if (closes_enclosing_scope(token) || scope.at_paragraph_header() ||
        scope.at_enclosing_continuation())
      break;
    texts.push_back(condition_token_text(*token));
    scope.take();
  }
  return texts;
}

void PerformStatementParser::_parse_until_clause(StatementScope& scope,
                                                 PerformStatement& stmt) const {
  try {
    scope.take();  // UNTIL
    std::vector<std::string> texts = _collect_until_condition_tokens(scope, false);
    if (!texts.empty())
      stmt.set_until_clause(_make_until_condition_expression(texts, known_data_names(scope)));
    _parse_inline_statements(scope, stmt);
  } catch (ParseError& error) {
    trace_suppressed("PERFORM UNTIL inline clause parse suppressed ", error);
    if (record_sub_parse_error(scope.feed(), error, stmt.location)) throw;
  }
}

PerformStatementParser::ExpressionPtr PerformStatementParser::_collect_until_expression(
    StatementScope& scope) const {
  const SourceLocation where = token_location(next_token(scope));
  try {
    scope.take();  // UNTIL
    std::vector<std::string> texts = _collect_until_condition_tokens(scope, true);
    if (texts.empty()) return nullptr;
    return _make_until_condition_expression(texts, known_data_names(scope));
  } catch (ParseError& error) {
    trace_suppressed("PERFORM VARYING ... AFTER UNTIL expression parse suppressed ", error);
    if (record_sub_parse_error(scope.feed(), error, where)) throw;
    return nullptr;
  }
}

void PerformStatementParser::_parse_until_condition_only(StatementScope& scope,
                                                         PerformStatement& stmt) const {
  scope.take_word("UNTIL");
  std::vector<std::string> texts;
  for (const Token* token = next_token(scope); token != nullptr; token = next_token(scope)) {
    if (scope.consume_period()) break;
    if (is_end_perform_word(token)) {
      scope.take();
      break;
    }
    if (is_verb_token(*token) || is_statement_word(token)) break;
    if (closes_enclosing_scope(token) || scope.at_paragraph_header() ||
        scope.at_enclosing_continuation())
      break;
    texts.push_back(condition_token_text(*token));
    scope.take();
  }
  if (!texts.empty())
    stmt.set_until_clause(_make_until_condition_expression(texts, known_data_names(scope)));
}

// --- inline body ----------------------------------------------------------------

void PerformStatementParser::_parse_inline_statements(StatementScope& scope,
                                                      PerformStatement& stmt) const {
  try {
    bool dropping = false;
    for (const Token* token = next_token(scope); token != nullptr; token = next_token(scope)) {
      if (token->type == TokenType::END_PERFORM || is_end_perform_word(token)) {
        // Only a period right after END-PERFORM belongs to the PERFORM.
        scope.feed().consume();
        consume_period(scope.feed());
        break;
      }
      if (scope.consume_period() || scope.at_paragraph_header()) break;
      // END-PERFORM left out: the loop ends where a statement around it
      // goes on, not by dropping that statement's words.
      if (scope.at_enclosing_continuation()) break;
      if (NodePtr nested = scope.parse_nested()) {
        stmt.add_inline_statement(std::move(nested));
        dropping = false;
        // A period the nested statement took ends the sentence, and with it
        // the body: the loop never runs on into the next paragraph.
        if (scope.sentence_closed()) break;
        continue;
      }
      if (!dropping) warn_dropped_body_token(scope.feed(), *token);
      dropping = true;
      scope.take();
    }
  } catch (ParseError& error) {
    trace_suppressed("PERFORM inline statement body parse suppressed ", error);
    if (record_sub_parse_error(scope.feed(), error, stmt.location)) throw;
  }
}

}  // namespace korvane::parsers::statements
