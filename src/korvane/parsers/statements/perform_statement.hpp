#pragma once

// PERFORM in all its forms: out-of-line (a paragraph, THRU, TIMES, WITH TEST,
// UNTIL, VARYING/AFTER) and inline (VARYING, UNTIL, a TIMES count, or a bare
// body) with its statements up to END-PERFORM.

#include <memory>
#include <string>
#include <vector>

#include "korvane/core/parser_interfaces.hpp"
#include "korvane/models/statements/control.hpp"
#include "korvane/support/logger.hpp"
#include "korvane/syntax/lexer.hpp"

namespace korvane::parsers::statements {

class StatementScope;

// The module's logger, "korvane.parsers.statements.perform_statement": debug traces
// of suppressed sub-parse errors, and the warnings no host takes.
const support::Logger& perform_logger();

class PerformStatementParser : public core::IStatementParser {
 public:
  using PerformStatement = models::statements::PerformStatement;
  using ExpressionPtr = std::shared_ptr<models::statements::CobolExpression>;

  ~PerformStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  // `context` is never read: errors go to the context attached to the stream.
  core::NodePtr parse(core::ITokenStream& lexeme_feed,
                      core::ParseContext* context = nullptr) const override;

  // VARYING right after the verb: the phrase, then the inline body.
  void _parse_varying_clause(StatementScope& scope, PerformStatement& stmt) const;
  // VARYING after the target paragraph names: the phrase alone.
  void _parse_out_of_line_varying_clause(StatementScope& scope, PerformStatement& stmt) const;
  // VARYING id FROM v BY v [WITH TEST ...] UNTIL cond, then the AFTER dimensions.
  void _parse_varying_header(StatementScope& scope, PerformStatement& stmt) const;
  void _parse_after_clauses(StatementScope& scope, PerformStatement& stmt) const;

  // The condition texts up to the first token that cannot belong to it; the
  // stopping token stays at the cursor.
  std::vector<std::string> _collect_until_condition_tokens(StatementScope& scope,
                                                           bool for_varying = false) const;
  // Inline UNTIL: the condition, then the body.
  void _parse_until_clause(StatementScope& scope, PerformStatement& stmt) const;
  // The UNTIL of a VARYING or AFTER dimension; null when no condition is read.
  ExpressionPtr _collect_until_expression(StatementScope& scope) const;
  // Out-of-line UNTIL, with the period or identifier END-PERFORM that ends it.
  void _parse_until_condition_only(StatementScope& scope, PerformStatement& stmt) const;

  // The inline body up to END-PERFORM (and a period right after it), or up
  // to a period or a paragraph header left by a missing period.
  void _parse_inline_statements(StatementScope& scope, PerformStatement& stmt) const;
};

}  // namespace korvane::parsers::statements
