#pragma once

// Expression nodes: the generic CobolExpression (condition wrappers, the
// bare operand of a COMPUTE), arithmetic operators and intrinsic function
// calls. All are model nodes so statements can adopt them as children.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvane/support/interned_name.hpp"
#include "korvane/support/json.hpp"
#include "korvane/syntax/ast_node.hpp"

namespace korvane::models::statements {

// An operand of an expression: a plain text leaf or an expression node.
using ExprOperand = std::variant<std::string, NodePtr>;

// The held form of an operator or relation text: the fixed ones from
// names looked up once, any other through the shared table.
support::InternedName operator_name(std::string_view op);

// The serialised form of an operand: the text, or the node's form.
Json operand_to_json(const ExprOperand& operand);
void write_operand(support::JsonSink& sink, const ExprOperand& operand);

// The kind of an expression node; written "CONDITION", "OPERAND",
// "ARITHMETIC", "FUNCTION_CALL", "LOGICAL".
enum class ExpressionType { CONDITION, OPERAND, ARITHMETIC, FUNCTION_CALL, LOGICAL };
std::string_view expression_type_value(ExpressionType type);

// Node type "Expression". `expression_type` is the kind tag; `operands`
// holds operand texts, on a wrapper node first the verbatim source text.
class CobolExpression : public ASTNode {
 public:
  static constexpr std::string_view kFirstInitParam = "expression_type";

  CobolExpression(ExpressionType expression_type, std::optional<SourceLocation> location);
  ~CobolExpression() override;

  std::string class_name() const override;

  // Keeps `tree` as the decomposed condition and adopts it; a tree set
  // earlier is detached.
  void set_condition_tree(NodePtr tree);

  // The object of _write_members; to_dict() is the same written into a
  // tree. The walk keeps its own stack instead of recursing into the
  // operands: a condition of many thousand terms is as many levels deep.
  Json to_dict() const final;
  void write_json(support::JsonSink& sink) const final;
  // Writes the members of the form in order, from `step` on (0 at first),
  // up to the first whose value is a node: answers that node, its key
  // written and `step` set to where to go on once the node is. Null once
  // the members are all written. The base writes {"node_type",
  // "expression_type", "location", "operands", "metadata"}, then
  // "condition_tree" when one is set; classes go on from kBaseSteps.
  virtual const ASTNode* _write_members(support::JsonSink& out, std::size_t& step) const;

  ExpressionType expression_type;
  support::TextList operands;
  NodePtr condition_tree;

 protected:
  // The first step of a class's own members.
  static constexpr std::size_t kBaseSteps = 1;
  // The step of a node whose members are all written.
  static constexpr std::size_t kDone = static_cast<std::size_t>(-1);

  // Adopts a node operand as a child; a text needs nothing.
  void adopt_operand(const ExprOperand& operand);
  // Detaches a node operand that is still a child of this node.
  void release_operand(const std::optional<ExprOperand>& operand);
};

// An operator with a left and a right operand, the shape that arithmetic
// operators and simple conditions share. Node operands are children, left
// before right.
class OperatorExpression : public CobolExpression {
 public:
  ~OperatorExpression() override;

  void set_left_operand(ExprOperand operand);
  void set_right_operand(ExprOperand operand);

  // The base form, then "operator", "left_operand", "right_operand" (null
  // when never set).
  const ASTNode* _write_members(support::JsonSink& out, std::size_t& step) const override;

  // `operator` is a C++ keyword; the trailing underscore follows EOF_. A
  // text of a small vocabulary (the operators, the relation kinds, the
  // class and sign tests), held once: it reads as the string it stands for.
  support::InternedName operator_;
  std::optional<ExprOperand> left_operand;
  std::optional<ExprOperand> right_operand;

 protected:
  OperatorExpression(ExpressionType expression_type, std::string_view op,
                     std::optional<SourceLocation> location);
};

// A two-operand operator ("+", "-", "*", "/", "**") or "NEGATE" with only a
// right operand.
class ArithmeticExpression : public OperatorExpression {
 public:
  static constexpr std::string_view kFirstInitParam = "operator";

  ArithmeticExpression(std::string_view op, std::optional<SourceLocation> location);
  ~ArithmeticExpression() override;

  std::string class_name() const override;
};

// An intrinsic function reference: the name as written and its arguments.
class FunctionCall : public CobolExpression {
 public:
  static constexpr std::string_view kFirstInitParam = "function_name";

  FunctionCall(std::string function_name, std::optional<SourceLocation> location);
  ~FunctionCall() override;

  std::string class_name() const override;

  void add_argument(ExprOperand argument);

  // The base form, then "function_name", "arguments".
  const ASTNode* _write_members(support::JsonSink& out, std::size_t& step) const override;

  std::string function_name;
  std::vector<ExprOperand> arguments;
};

}  // namespace korvane::models::statements
