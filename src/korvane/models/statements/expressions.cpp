#include "korvane/models/statements/expressions.hpp"

namespace korvane::models::statements {

Json operand_to_json(const ExprOperand& operand) {
  return support::build_json([&](support::JsonSink& sink) { write_operand(sink, operand); });
}

void write_operand(support::JsonSink& sink, const ExprOperand& operand) {
  if (const auto* text = std::get_if<std::string>(&operand)) {
    sink.value(*text);
  } else if (const auto& node = std::get<NodePtr>(operand)) {
    node->write_json(sink);
  } else {
    sink.null_value();
  }
}

// --- CobolExpression ---------------------------------------------------------

constexpr std::string_view kExpressionTypeNames[] = {"CONDITION", "OPERAND", "ARITHMETIC",
                                                     "FUNCTION_CALL", "LOGICAL"};
static_assert(std::size(kExpressionTypeNames) ==
              static_cast<std::size_t>(ExpressionType::LOGICAL) + 1);

std::string_view expression_type_value(ExpressionType type) {
  return kExpressionTypeNames[static_cast<std::size_t>(type)];
}

CobolExpression::CobolExpression(ExpressionType expression_type_,
                                 std::optional<SourceLocation> location)
    : ASTNode("Expression", std::move(location)), expression_type(expression_type_) {}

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
  return support::build_json([&](support::JsonSink& sink) { write_json(sink); });
}

void CobolExpression::write_json(support::JsonSink& sink) const {
  sink.begin_object();
  _write_fields(sink);
  sink.end_object();
}

void CobolExpression::_write_fields(support::JsonSink& out) const {
  out.member("node_type", node_type);
  out.member("expression_type", expression_type_value(expression_type));
  out.key("location");
  write_location(out, location);
  out.member("operands", operands);
  out.member("metadata", metadata());
  if (condition_tree) {
    out.key("condition_tree");
    condition_tree->write_json(out);
  }
}

// --- OperatorExpression ------------------------------------------------------

OperatorExpression::OperatorExpression(ExpressionType expression_type_, std::string op,
                                       std::optional<SourceLocation> location)
    : CobolExpression(expression_type_, std::move(location)), operator_(std::move(op)) {}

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

void OperatorExpression::_write_fields(support::JsonSink& out) const {
  CobolExpression::_write_fields(out);
  out.member("operator", operator_);
  out.key("left_operand");
  if (left_operand) {
    write_operand(out, *left_operand);
  } else {
    out.null_value();
  }
  out.key("right_operand");
  if (right_operand) {
    write_operand(out, *right_operand);
  } else {
    out.null_value();
  }
}

// --- ArithmeticExpression ------------------------------------------------------

ArithmeticExpression::ArithmeticExpression(std::string op, std::optional<SourceLocation> location)
    : OperatorExpression(ExpressionType::ARITHMETIC, std::move(op), std::move(location)) {}

ArithmeticExpression::~ArithmeticExpression() = default;

std::string ArithmeticExpression::class_name() const { return "ArithmeticExpression"; }

// --- FunctionCall ------------------------------------------------------------------

FunctionCall::FunctionCall(std::string function_name_, std::optional<SourceLocation> location)
    : CobolExpression(ExpressionType::FUNCTION_CALL, std::move(location)),
      function_name(std::move(function_name_)) {}

FunctionCall::~FunctionCall() = default;

std::string FunctionCall::class_name() const { return "FunctionCall"; }

void FunctionCall::add_argument(ExprOperand argument) {
  adopt_operand(argument);
  arguments.push_back(std::move(argument));
}

void FunctionCall::_write_fields(support::JsonSink& out) const {
  CobolExpression::_write_fields(out);
  out.member("function_name", function_name);
  out.key("arguments");
  out.begin_array();
  for (const auto& argument : arguments) write_operand(out, argument);
  out.end_array();
}

}  // namespace korvane::models::statements
