/*
 * Turns a condition tree into one line of text by recursive descent. The render function picks a
 * form by the dynamic type of the node and leaves the parts to side, conditional and render_value,
 * which come back to render with the depth raised by one. A node without a structural form, or one
 * too deep, ends in fallback. Nothing is kept between calls, so the text depends on the tree
 * alone.
 */
#include "korvane/analysis/program_flow/condition_text.hpp"

#include <array>
#include <string_view>
#include <utility>
#include <variant>

#include "korvane/analysis/program_flow/condition_text_internal.hpp"
#include "korvane/support/text.hpp"

namespace korvane::analysis::program_flow {

using korvane::ASTNode;
using models::statements::CobolExpression;
using models::statements::ConditionalExpression;
using models::statements::ExprOperand;
using models::statements::FunctionCall;
using models::statements::LogicalExpression;

namespace {

// The lookup compares whole operator names, so GREATER cannot catch GREATER_OR_EQUAL and the order
// of the rows does not matter.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> _COMPARISON_SYMBOLS = {{
    {"EQUAL", "="},
    {"GREATER", ">"},
    {"LESS", "<"},
    {"GREATER_OR_EQUAL", ">="},
    {"LESS_OR_EQUAL", "<="},
    {"NOT_EQUAL", "<>"},
}};

// The condition builder bounds its own nesting far below this; a deeper
// synthetic tree renders its innermost parts by the fallback instead of
// recursing further.
constexpr int kMaxDepth = 256;

std::string render(const ASTNode* expr, int depth);

// Must not call render: it is what stops the descent once the depth bound is passed. An empty
// "raw_condition" string counts as absent, while a value that is neither null nor a string is
// written out as JSON.
std::string fallback(const ASTNode& node) {
  const auto* expression = dynamic_cast<const CobolExpression*>(&node);
  if (expression == nullptr) return node.class_name();
  if (!expression->operands.empty()) return expression->operands.front();
  const Json raw = node.get_metadata("raw_condition");
  if (raw.is_string() && !raw.get<std::string>().empty()) return raw.get<std::string>();
  if (!raw.is_null() && !raw.is_string()) return support::dumps(raw);
  return std::string(models::statements::expression_type_value(expression->expression_type));
}

std::string render_value(const ExprOperand& operand, int depth) {
  if (const auto* text = std::get_if<std::string>(&operand)) return *text;
  return render(std::get<korvane::NodePtr>(operand).get(), depth + 1);
}

// An empty result is no error; it sends render on to fallback. A missing right operand leaves "A
// =", as the strip takes off the trailing blank.
std::optional<std::string> conditional(const ConditionalExpression& expr, int depth) {
  const std::string& op = expr.operator_;
  if (!expr.left_operand) return std::nullopt;
  for (const auto& [kind, symbol] : _COMPARISON_SYMBOLS) {
    if (kind != op) continue;
    const std::string left = render_value(*expr.left_operand, depth);
    const std::string right = expr.right_operand ? render_value(*expr.right_operand, depth) : "";
    return std::string(support::strip(left + " " + std::string(symbol) + " " + right));
  }
  if (op == "CONDITION_NAME") return render_value(*expr.left_operand, depth);
  if (op.starts_with("IS")) return render_value(*expr.left_operand, depth) + " " + op;
  return std::nullopt;
}

// The parentheses keep the grouping of the tree visible: an AND over (A = 1 OR B = 2) and C = 3
// reads "(A = 1 OR B = 2) AND C = 3".
std::string side(const korvane::NodePtr& node, int depth) {
  std::string text = render(node.get(), depth + 1);
  if (dynamic_cast<const LogicalExpression*>(node.get()) != nullptr) return "(" + text + ")";
  return text;
}

std::string render(const ASTNode* expr, int depth) {
  if (expr == nullptr) return "";
  if (depth > kMaxDepth) return fallback(*expr);
  if (const auto* logical = dynamic_cast<const LogicalExpression*>(expr)) {
    const std::string left = side(logical->left_condition, depth);
    const std::string right = side(logical->right_condition, depth);
    // A null side renders as "", and the strip then leaves just "OP right" or "left OP".
    return std::string(support::strip(left + " " + logical->operator_ + " " + right));
  }
  if (const auto* call = dynamic_cast<const FunctionCall*>(expr)) {
    std::string out = call->function_name + "(";
    for (std::size_t i = 0; i < call->arguments.size(); ++i) {
      if (i != 0) out += ", ";
      out += render_value(call->arguments[i], depth);
    }
    return out + ")";
  }
  if (const auto* comparison = dynamic_cast<const ConditionalExpression*>(expr)) {
    if (auto text = conditional(*comparison, depth)) return *text;
  }
  return fallback(*expr);
}

}  // namespace

std::string render_predicate_words(const ASTNode* expr) { return render(expr, 0); }

std::optional<std::string> _render_conditional(const ConditionalExpression& expr) {
  return conditional(expr, 0);
}

}  // namespace korvane::analysis::program_flow
