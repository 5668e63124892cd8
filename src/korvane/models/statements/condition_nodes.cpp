#include "korvane/models/statements/condition_nodes.hpp"

namespace korvane::models::statements {

// --- ConditionalExpression -------------------------------------------------------

ConditionalExpression::ConditionalExpression(std::string op, std::optional<SourceLocation> location)
    : OperatorExpression(ExpressionType::CONDITION, std::move(op), std::move(location)) {}

ConditionalExpression::~ConditionalExpression() = default;

std::string ConditionalExpression::class_name() const { return "ConditionalExpression"; }

// --- LogicalExpression -------------------------------------------------------------

LogicalExpression::LogicalExpression(std::string op, std::optional<SourceLocation> location)
    : CobolExpression(ExpressionType::LOGICAL, std::move(location)), operator_(std::move(op)) {}

LogicalExpression::~LogicalExpression() = default;

std::string LogicalExpression::class_name() const { return "LogicalExpression"; }

void LogicalExpression::set_left_condition(NodePtr condition) {
  if (left_condition && left_condition->parent() == this) remove_child(left_condition.get());
  left_condition = std::move(condition);
  if (left_condition) add_child(left_condition);
}

void LogicalExpression::set_right_condition(NodePtr condition) {
  if (right_condition && right_condition->parent() == this) remove_child(right_condition.get());
  right_condition = std::move(condition);
  if (right_condition) add_child(right_condition);
}

void LogicalExpression::_write_fields(support::JsonSink& out) const {
  CobolExpression::_write_fields(out);
  out.member("operator", operator_);
  out.key("left_condition");
  write_node(out, left_condition);
  out.key("right_condition");
  write_node(out, right_condition);
}

}  // namespace korvane::models::statements
