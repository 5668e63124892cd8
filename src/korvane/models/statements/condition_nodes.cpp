/*
 * Builds the nodes of a condition tree and writes a connective in resumable steps. A connective
 * owns its two sides as children, and its writer does not recurse into them: it hands each side
 * back to the caller and continues when called again.
 */
#include "korvane/models/statements/condition_nodes.hpp"

namespace korvane::models::statements {

// --- ConditionalExpression -------------------------------------------------------

ConditionalExpression::ConditionalExpression(std::string_view op,
                                             std::optional<SourceLocation> location)
    : OperatorExpression(ExpressionType::CONDITION, op, std::move(location)) {}

ConditionalExpression::~ConditionalExpression() = default;

std::string ConditionalExpression::class_name() const { return "ConditionalExpression"; }

// --- LogicalExpression -------------------------------------------------------------

LogicalExpression::LogicalExpression(std::string_view op, std::optional<SourceLocation> location)
    : CobolExpression(ExpressionType::LOGICAL, std::move(location)), operator_(operator_name(op)) {}

LogicalExpression::~LogicalExpression() = default;

std::string LogicalExpression::class_name() const { return "LogicalExpression"; }

// The parent check spares a node that has since moved to another owner. Set the left side before
// the right, as children follow the order of adding; null just clears the side.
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

const ASTNode* LogicalExpression::_write_members(support::JsonSink& out, std::size_t& step) const {
  if (step < kBaseSteps) {
    if (const ASTNode* next = CobolExpression::_write_members(out, step)) return next;
  }
  if (step == kBaseSteps) {
    out.member("operator", operator_);
    out.key("left_condition");
    // The step moves on before the return, so the next call resumes at the right side. For NOT the
    // left is null: null is written and the same call runs on to the right.
    step = kBaseSteps + 1;
    if (left_condition) return left_condition.get();
    out.null_value();
  }
  if (step == kBaseSteps + 1) {
    out.key("right_condition");
    step = kDone;
    if (right_condition) return right_condition.get();
    out.null_value();
  }
  return nullptr;
}

}  // namespace korvane::models::statements
