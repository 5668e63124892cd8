#include "korvane/models/statements/expressions.hpp"

namespace korvane::models::statements {

Json operand_to_json(const ExprOperand& operand) {
  if (const auto* text = std::get_if<std::string>(&operand)) return *text;
  const auto& node = std::get<NodePtr>(operand);
  return node ? node->to_dict() : Json(nullptr);
}

// --- CobolExpression ---------------------------------------------------------

CobolExpression::CobolExpression(std::string expression_type_,
                                 std::optional<SourceLocation> location)
    : ASTNode("Expression", std::move(location)), expression_type(std::move(expression_type_)) {}

CobolExpression::~CobolExpression() = default;

std::string CobolExpression::class_name() const { return "CobolExpression"; }

void CobolExpression::adopt_operand(const ExprOperand& operand) {
  if (const auto* node = std::get_if<NodePtr>(&operand); node && *node) add_child(*node);
}

void CobolExpression::release_operand(const std::optional<ExprOperand>& operand) {
  if (!operand) return;
  if (const auto* node = std::get_if<NodePtr>(&*operand); node && *node) {
    if ((*node)->parent() == this) remove_child(node->get());
  }
}

void CobolExpression::set_condition_tree(NodePtr tree) {
  if (condition_tree && condition_tree->parent() == this) remove_child(condition_tree.get());
  condition_tree = std::move(tree);
  if (condition_tree) add_child(condition_tree);
}

Json CobolExpression::to_dict() const {
  Json out = Json::object();
  out["node_type"] = node_type;
  out["expression_type"] = expression_type;
  out["location"] = location ? location->to_dict() : Json(nullptr);
  out["operands"] = operands;
  out["metadata"] = _metadata;
  if (condition_tree) out["condition_tree"] = condition_tree->to_dict();
  return out;
}

// --- OperatorExpression ------------------------------------------------------

OperatorExpression::OperatorExpression(std::string expression_type_, std::string op,
                                       std::optional<SourceLocation> location)
    : CobolExpression(std::move(expression_type_), std::move(location)), operator_(std::move(op)) {}

OperatorExpression::~OperatorExpression() = default;

void OperatorExpression::set_left_operand(ExprOperand operand) {
  release_operand(left_operand);
  left_operand = std::move(operand);
  adopt_operand(*left_operand);
}

void OperatorExpression::set_right_operand(ExprOperand operand) {
  release_operand(right_operand);
  right_operand = std::move(operand);
  adopt_operand(*right_operand);
}

Json OperatorExpression::to_dict() const {
  Json out = CobolExpression::to_dict();
  out["operator"] = operator_;
  out["left_operand"] = left_operand ? operand_to_json(*left_operand) : Json(nullptr);
  out["right_operand"] = right_operand ? operand_to_json(*right_operand) : Json(nullptr);
  return out;
}

// --- ArithmeticExpression ------------------------------------------------------

ArithmeticExpression::ArithmeticExpression(std::string op, std::optional<SourceLocation> location)
    : OperatorExpression("ARITHMETIC", std::move(op), std::move(location)) {}

ArithmeticExpression::~ArithmeticExpression() = default;

std::string ArithmeticExpression::class_name() const { return "ArithmeticExpression"; }

// --- FunctionCall ------------------------------------------------------------------

FunctionCall::FunctionCall(std::string function_name_, std::optional<SourceLocation> location)
    : CobolExpression("FUNCTION_CALL", std::move(location)),
      function_name(std::move(function_name_)) {}

FunctionCall::~FunctionCall() = default;

std::string FunctionCall::class_name() const { return "FunctionCall"; }

void FunctionCall::add_argument(ExprOperand argument) {
  adopt_operand(argument);
  arguments.push_back(std::move(argument));
}

Json FunctionCall::to_dict() const {
  Json out = CobolExpression::to_dict();
  out["function_name"] = function_name;
  Json args = Json::array();
  for (const auto& argument : arguments) args.push_back(operand_to_json(argument));
  out["arguments"] = std::move(args);
  return out;
}

}  // namespace korvane::models::statements
