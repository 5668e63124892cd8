#pragma once

// Model nodes of the arithmetic statements: ADD, SUBTRACT, MULTIPLY and
// DIVIDE on one shared base, and COMPUTE.
//
// Item texts are data references as the parser gives them (subscripts and
// qualification folded in); the nodes store them unchanged. Every receiving,
// GIVING and REMAINDER item is also registered once among the operands,
// where constant folding looks for it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvane/models/statements/expressions.hpp"
#include "korvane/models/statements/statement_base.hpp"
#include "korvane/support/json.hpp"
#include "korvane/support/optional_text.hpp"
#include "korvane/syntax/ast_node.hpp"

namespace korvane::models::statements {

// What ADD, SUBTRACT, MULTIPLY and DIVIDE share. Built only through the
// four verb classes.
class ArithmeticStatement : public CobolStatement {
 public:
  ArithmeticStatement(support::InternedName statement_type, std::optional<SourceLocation> location);
  ~ArithmeticStatement() override;

  std::string class_name() const override;

  // A sending operand: kept in `source_operands` every time it is written
  // and registered once among the operands.
  void add_source_operand(const std::string& operand);
  // The first item stays in `target` / `giving`; every item goes to the list.
  void set_target(const std::string& target);
  void set_corresponding(bool is_corresponding = true);
  void set_giving(const std::string& giving);
  void set_rounded(bool rounded = true);
  // ROUNDED written after the receiving item set last, a TO/FROM/BY/INTO
  // item or (`giving`) a GIVING item, with its mode: "NEAREST-AWAY-FROM-ZERO"
  // for ROUNDED alone, the mode word after ROUNDED MODE [IS], "" for a word
  // no mode names. Sets `rounded` too.
  void set_rounded_mode(const std::string& mode, bool giving);
  // The rounding mode of item `at` of `targets` or (`giving`) of `givings`,
  // as set_rounded_mode took it; no value where it has no ROUNDED phrase.
  std::optional<std::string> rounding_mode(std::size_t at, bool giving) const;
  // Statements of an earlier list of the same phrase leave the tree.
  void set_on_size_error_clause(ClauseField statements);
  void set_not_on_size_error_clause(ClauseField statements);

  const ClauseField* find_clause(std::string_view name) const override;
  // Only set keys are written: no empty text, empty list or false flag.
  void _write_fields(support::JsonSink& out) const override;

  ClauseField on_size_error;
  ClauseField not_on_size_error;
  // The sending operands in source order, repeats kept (ADD 1 1 TO B adds
  // 2), which the de-duplicated `operands` cannot show. Not serialised.
  support::TextList source_operands;
  std::optional<std::string> target;
  support::TextList targets;
  support::OptionalText giving;
  support::TextList givings;
  bool rounded = false;
  bool is_corresponding = false;
  // The ROUNDED phrases, one entry per rounded item: "T" or "G" (targets
  // or givings), the item's place, a space and the mode. Not serialised.
  support::TextList rounding_modes;
};

class AddStatement : public ArithmeticStatement {
 public:
  explicit AddStatement(std::optional<SourceLocation> location);
  ~AddStatement() override;
  std::string class_name() const override;
};

class SubtractStatement : public ArithmeticStatement {
 public:
  explicit SubtractStatement(std::optional<SourceLocation> location);
  ~SubtractStatement() override;
  std::string class_name() const override;
};

class MultiplyStatement : public ArithmeticStatement {
 public:
  explicit MultiplyStatement(std::optional<SourceLocation> location);
  ~MultiplyStatement() override;
  std::string class_name() const override;
};

class DivideStatement : public ArithmeticStatement {
 public:
  explicit DivideStatement(std::optional<SourceLocation> location);
  ~DivideStatement() override;
  std::string class_name() const override;

  // "BY" or "INTO": decides which source operand divides which.
  void set_division_mode(const std::string& mode);
  void set_remainder(const std::string& remainder);
  void _write_fields(support::JsonSink& out) const override;

  support::OptionalText remainder;
  support::OptionalText division_mode;
};

class ComputeStatement : public CobolStatement {
 public:
  // The expression as the parser stores it (its tokens joined by single
  // blanks), or an expression node a caller stored instead.
  using Expression = std::variant<std::string, NodePtr>;

  explicit ComputeStatement(std::optional<SourceLocation> location);
  ~ComputeStatement() override;

  std::string class_name() const override;

  void add_target(const std::string& target);
  void set_rounded(bool rounded = true);
  // ROUNDED, with its mode, after the target added last (as for the
  // arithmetic statements). Sets `rounded` too.
  void set_rounded_mode(const std::string& mode);
  std::optional<std::string> rounding_mode(std::size_t at) const;
  // A node is also adopted as a child; a text adds none.
  void set_expression(Expression expression);
  // Null leaves no tree: a failed tree build costs only the tree.
  void set_expression_tree(std::shared_ptr<CobolExpression> tree);
  void set_on_size_error_clause(ClauseField statements);
  void set_not_on_size_error_clause(ClauseField statements);

  const ClauseField* find_clause(std::string_view name) const override;
  void _write_fields(support::JsonSink& out) const override;

  support::TextList targets;
  bool rounded = false;
  // The ROUNDED phrases as for the arithmetic statements ("T" entries
  // only). Not serialised.
  support::TextList rounding_modes;
  std::optional<Expression> expression;
  std::shared_ptr<CobolExpression> expression_tree;
  ClauseField on_size_error;
  ClauseField not_on_size_error;

 private:
  void release(const NodePtr& old_node);
};

}  // namespace korvane::models::statements
