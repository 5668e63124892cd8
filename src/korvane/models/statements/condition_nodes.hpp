#pragma once

// The nodes of a decomposed condition: simple conditions (relations, class,
// sign and condition-name tests) and the AND / OR / NOT connectives that
// combine them. The condition builder of the statement parsers makes them;
// the flow texts and metrics read them.

#include <optional>
#include <string>

#include "korvane/models/statements/expressions.hpp"

namespace korvane::models::statements {

// One simple condition. `operator_` is a relation kind ("EQUAL", "GREATER",
// "LESS", "GREATER_OR_EQUAL", "LESS_OR_EQUAL", "NOT_EQUAL"),
// "CONDITION_NAME", or a test beginning with "IS" ("IS NUMERIC",
// "IS NOT POSITIVE").
class ConditionalExpression : public OperatorExpression {
 public:
  static constexpr std::string_view kFirstInitParam = "operator";

  ConditionalExpression(std::string_view op, std::optional<SourceLocation> location);
  ~ConditionalExpression() override;

  std::string class_name() const override;
};

// A connective: "AND" or "OR" with both sides, or "NOT" with only the right
// side. The sides are children, left before right.
class LogicalExpression : public CobolExpression {
 public:
  static constexpr std::string_view kFirstInitParam = "operator";

  LogicalExpression(std::string_view op, std::optional<SourceLocation> location);
  ~LogicalExpression() override;

  std::string class_name() const override;

  void set_left_condition(NodePtr condition);
  void set_right_condition(NodePtr condition);

  // The base form, then "operator", "left_condition", "right_condition"
  // (null when absent).
  const ASTNode* _write_members(support::JsonSink& out, std::size_t& step) const override;

  // "AND", "OR" or "NOT", held once.
  support::InternedName operator_;
  NodePtr left_condition;
  NodePtr right_condition;
};

}  // namespace korvane::models::statements
