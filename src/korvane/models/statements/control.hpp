#pragma once

// Model nodes of the control-flow statements: IF, EVALUATE with its WHEN
// branches, PERFORM, GO TO, STOP and SEARCH.
//
// Setters adopt every nested statement and expression as a tree child and
// keep it in their field, so child walks and type searches reach nested
// statements while the fields keep the grammatical role. A node a setter
// replaces (condition, WHEN OTHER, AT END list) leaves the children too.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvane/models/statements/expressions.hpp"
#include "korvane/models/statements/statement_base.hpp"
#include "korvane/support/interned_name.hpp"
#include "korvane/support/json.hpp"
#include "korvane/support/optional_text.hpp"
#include "korvane/syntax/ast_node.hpp"

namespace korvane::models::statements {

using ExpressionPtr = std::shared_ptr<CobolExpression>;

// One ALSO-separated selector of a WHEN phrase. Its form is
// {"type": "Any"}, {"type": "Range", "start": ..., "end": ...},
// {"type": "Condition", "text": ...} with "operator": "OR" or "AND" when the
// text holds that connective, or {"type": "Literal", "value": ...}.
struct WhenSelector {
  enum class Kind : std::uint8_t { Any, Range, Condition, Literal };
  enum class Connective : std::uint8_t { None, Or, And };

  static WhenSelector any() { return {Kind::Any, Connective::None, {}, {}}; }
  static WhenSelector range(std::string start, std::string end) {
    return {Kind::Range, Connective::None, std::move(start), support::OptionalText(std::move(end))};
  }
  static WhenSelector condition(std::string text, Connective connective) {
    return {Kind::Condition, connective, std::move(text), {}};
  }
  static WhenSelector literal(std::string value) {
    return {Kind::Literal, Connective::None, std::move(value), {}};
  }

  void write_json(support::JsonSink& out) const;
  Json to_json() const;

  Kind kind = Kind::Literal;
  Connective connective = Connective::None;
  // The literal's value, the condition's text or the range's start.
  std::string text;
  // The range's end; absent on the other kinds.
  support::OptionalText end;
};

// One WHEN branch of an EVALUATE. Not a statement: statement counts see only
// the statements inside it.
class WhenClause : public ASTNode {
 public:
  // Built directly by the EVALUATE parser, never through the node factory.
  static constexpr std::string_view kFirstInitParam = "selectors";

  WhenClause(std::vector<WhenSelector> selectors, std::optional<SourceLocation> location);
  ~WhenClause() override;

  std::string class_name() const override;

  void add_statement(NodePtr statement);
  Json to_dict() const override;
  void write_json(support::JsonSink& out) const override;

  // One selector per ALSO-separated position; empty for WHEN OTHER.
  std::vector<WhenSelector> selectors;
  StatementList statements;
};

class EvaluateStatement : public CobolStatement {
 public:
  // A subject as the parser gives it: its source words joined by single
  // spaces, or an expression tree.
  using Subject = std::variant<std::string, ExpressionPtr>;

  explicit EvaluateStatement(std::optional<SourceLocation> location);
  ~EvaluateStatement() override;

  std::string class_name() const override;

  // A text subject becomes an operand; an expression subject a child.
  void add_subject(std::string subject);
  void add_subject(ExpressionPtr subject);
  void add_when_clause(std::shared_ptr<WhenClause> clause);
  void set_default_when(std::shared_ptr<WhenClause> clause);
  void _write_fields(support::JsonSink& out) const override;

  // For each entry of `when_clauses`, the clause whose statements run when
  // that phrase is selected. WHEN phrases written one after another with no
  // statement between them share the statements of the last one (WHEN 1
  // WHEN 2 DISPLAY 'A' displays for 1 and 2), so an empty phrase answers the
  // next clause in source order that has statements, or WHEN OTHER when it
  // comes first; an empty phrase that ends the EVALUATE answers itself and
  // runs nothing. Null for a null entry.
  std::vector<const WhenClause*> running_clauses() const;

  std::vector<Subject> subjects;
  std::vector<std::shared_ptr<WhenClause>> when_clauses;
  std::shared_ptr<WhenClause> default_when;
};

class IfStatement : public CobolStatement {
 public:
  explicit IfStatement(std::optional<SourceLocation> location);
  ~IfStatement() override;

  std::string class_name() const override;

  void set_condition(ExpressionPtr condition);
  void add_then_statement(NodePtr statement);
  void add_else_statement(NodePtr statement);
  void _write_fields(support::JsonSink& out) const override;

  ExpressionPtr condition;
  StatementList then_statements;
  StatementList else_statements;
};

// How a PERFORM repeats its procedure or its inline statements; written
// "SIMPLE", "TIMES", "UNTIL", "VARYING".
enum class PerformType { SIMPLE, TIMES, UNTIL, VARYING };
std::string_view perform_type_value(PerformType type);
// TIMES, UNTIL and VARYING run their body any number of times.
inline bool is_loop(PerformType type) { return type != PerformType::SIMPLE; }

class PerformStatement : public CobolStatement {
 public:
  // A literal count stays a number, a data name stays text.
  using TimesCount = std::variant<std::int64_t, std::string>;

  // The first VARYING dimension.
  struct VaryingClause {
    std::string variable;
    std::string from_value;
    std::string by_value;
    bool operator==(const VaryingClause&) const = default;
  };

  // One AFTER dimension; its condition may be missing.
  struct AfterClause {
    std::string variable;
    std::string from_value;
    std::string by_value;
    ExpressionPtr until_condition;
  };

  explicit PerformStatement(std::optional<SourceLocation> location);
  ~PerformStatement() override;

  std::string class_name() const override;

  // The target stands first among the operands, whenever it is set.
  void set_target_paragraph(const std::string& paragraph);
  void set_thru_paragraph(const std::string& paragraph);
  void set_times_clause(TimesCount count);
  void set_until_clause(ExpressionPtr condition);
  // Marks the loop as soon as VARYING is read, before its parts are known to
  // parse, so a malformed VARYING never reads as a plain PERFORM.
  void mark_varying();
  void set_varying_clause(const std::string& variable, const std::string& from_value,
                          const std::string& by_value, ExpressionPtr until_condition);
  void add_after_clause(const std::string& variable, const std::string& from_value,
                        const std::string& by_value, ExpressionPtr until_condition = nullptr);
  // Accepts BEFORE or AFTER in any letter case and stores it upper-cased;
  // anything else throws korvane::Error and changes nothing.
  PerformStatement& set_test_timing(const std::string& test_timing);
  void add_inline_statement(NodePtr statement);
  void _write_fields(support::JsonSink& out) const override;

  std::optional<std::string> target_paragraph;
  support::OptionalText thru_paragraph;
  PerformType perform_type = PerformType::SIMPLE;
  support::OptionalBox<TimesCount> times_count;
  ExpressionPtr until_condition;
  // "BEFORE" (the default) or "AFTER".
  support::InternedName test_timing;
  support::OptionalBox<VaryingClause> varying_clause;
  std::vector<AfterClause> after_clauses;
  StatementList inline_statements;

 private:
  void replace_until_condition(ExpressionPtr condition);
};

class GoStatement : public CobolStatement {
 public:
  explicit GoStatement(std::optional<SourceLocation> location);
  ~GoStatement() override;

  std::string class_name() const override;

  // Replaces the first target.
  void set_target_paragraph(const std::string& name);
  // Sets the first target only while there is none.
  void add_target_paragraph(const std::string& name);
  void set_depending_on_variable(const std::string& var_name);
  void _write_fields(support::JsonSink& out) const override;

  std::optional<std::string> target_paragraph;
  // Every target once, in first-seen order.
  support::TextList target_paragraphs;
  support::OptionalText depending_on_variable;

 private:
  void remember_target(const std::string& name);
  NameSet target_set_;
};

// STOP RUN or STOP literal; the STOP parser assigns the fields directly.
class StopStatement : public CobolStatement {
 public:
  explicit StopStatement(std::optional<SourceLocation> location);
  ~StopStatement() override;

  std::string class_name() const override;

  void _write_fields(support::JsonSink& out) const override;

  // "RUN", the literal's value, or the figurative constant (STOP ZERO).
  std::string stop_type = "RUN";
  support::OptionalText returning;
  // STOP with a literal or figurative constant: it shows the text and waits
  // for the operator, and the run goes on. Kept apart from `stop_type`,
  // which holds the literal's text, so that STOP 'RUN' does not end the run.
  bool shows_literal = false;

  // Whether the statement ends the run unit (STOP RUN).
  bool ends_run() const { return !shows_literal; }
};

class SearchStatement : public CobolStatement {
 public:
  // A WHEN phrase: its condition words and its statements (children of the
  // SEARCH node itself).
  struct WhenEntry {
    std::string condition;
    StatementList statements;
  };

  explicit SearchStatement(std::optional<SourceLocation> location);
  ~SearchStatement() override;

  std::string class_name() const override;

  void set_table_name(const std::string& name);
  void set_varying_variable(const std::string& variable);
  void add_when_clause(const std::string& condition, StatementList statements);
  // Statements of an earlier AT END list leave the tree.
  void set_at_end_clause(ClauseField statements);

  const ClauseField* find_clause(std::string_view name) const override;
  void _write_fields(support::JsonSink& out) const override;

  ClauseField at_end_clause;
  std::optional<std::string> table_name;
  std::optional<std::string> varying_variable;
  std::vector<WhenEntry> when_clauses;
};

}  // namespace korvane::models::statements
