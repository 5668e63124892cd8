/*
 * Builds expression nodes and writes them as JSON without recursing through nested expressions. A
 * node operand is both held in a field and added as a child of its expression, and the setters
 * keep the two in step. write_json drives a stack of frames: each round asks the top node for its
 * members up to the next one whose value is a node, then opens that node as a new frame or lets it
 * write itself. The step kept in the frame is what tells a node where to go on, so it has to move
 * before a node is handed back.
 */
#include "korvane/models/statements/expressions.hpp"

#include "korvane/models/statements/condition_nodes.hpp"

#include <cstddef>
#include <optional>
#include <typeinfo>
#include <vector>

namespace korvane::models::statements {

Json operand_to_json(const ExprOperand& operand) {
  return support::build_json([&](support::JsonSink& sink) { write_operand(sink, operand); });
}

// A text becomes a JSON string and a node writes its own form. An empty node pointer is written as
// null, so a key written before the call still gets a value.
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
// LOGICAL is 4, so five names are required. The check counts up to LOGICAL: a kind added after it
// must also become the bound here.
static_assert(std::size(kExpressionTypeNames) ==
              static_cast<std::size_t>(ExpressionType::LOGICAL) + 1);

std::string_view expression_type_value(ExpressionType type) {
  // The enumerator is the index, so the names must stand in enum order: ARITHMETIC is 2 and picks
  // the third name.
  return kExpressionTypeNames[static_cast<std::size_t>(type)];
}

CobolExpression::CobolExpression(ExpressionType expression_type_,
                                 std::optional<SourceLocation> location)
    : ASTNode(support::interned<"Expression">(), std::move(location)),
      expression_type(expression_type_) {}

CobolExpression::~CobolExpression() = default;

std::string CobolExpression::class_name() const { return "CobolExpression"; }

void CobolExpression::adopt_operand(const ExprOperand& operand) {
  // An empty node pointer is skipped, so it never becomes a child.
  if (const auto* node = std::get_if<NodePtr>(&operand); node && *node) add_child(*node);
}

void CobolExpression::release_operand(const std::optional<ExprOperand>& operand) {
  if (!operand) return;
  if (const auto* node = std::get_if<NodePtr>(&*operand); node && *node) {
    // A node that has since been given another parent is left alone; this expression may detach
    // just its own children.
    if ((*node)->parent() == this) remove_child(node->get());
  }
}

void CobolExpression::set_condition_tree(NodePtr tree) {
  // The old tree is detached while the field still names it. An empty `tree` then simply clears
  // the field, as nothing is adopted below.
  if (condition_tree && condition_tree->parent() == this) remove_child(condition_tree.get());
  condition_tree = std::move(tree);
  if (condition_tree) add_child(condition_tree);
}

Json CobolExpression::to_dict() const {
  return support::build_json([&](support::JsonSink& sink) { write_json(sink); });
}

namespace {

// The open expression objects of a walk, innermost last, each with the step
// it goes on from. Nearly every expression is a few levels deep: those
// frames stay in the walk's own storage, and only a long chain of terms
// takes more from the heap.
class ExpressionFrames {
 public:
  struct Frame {
    // Borrowed, not owned: the tree has to stay alive and unchanged for the whole walk.
    const CobolExpression* node;
    std::size_t step;
  };

  bool empty() const { return size_ == 0; }
  // `size_` counts the frames of both stores. With 32 local slots, the 32nd frame is local_[31]
  // and the 33rd is the last one in `more_`. Calling this on an empty stack would index below the
  // array.
  Frame& back() { return size_ <= kLocal ? local_[size_ - 1] : more_.back(); }
  void push(const CobolExpression* node) {
    // Here `size_` is the count before the push, hence `<` where back() has `<=`: at 32 the local
    // slots are full and the frame goes to the vector.
    if (size_ < kLocal) {
      local_[size_] = {node, 0};
    } else {
      more_.push_back({node, 0});
    }
    ++size_;
  }
  void pop() {
    // The count is still the old one, so popping the 33rd frame shrinks the vector, while popping
    // the 32nd just lowers the count.
    if (size_ > kLocal) more_.pop_back();
    --size_;
  }

 private:
  static constexpr std::size_t kLocal = 32;
  Frame local_[kLocal];
  std::vector<Frame> more_;
  std::size_t size_ = 0;
};

// Writes a text operand or null where it stands; answers a node operand,
// which the walk writes.
const ASTNode* operand_member(support::JsonSink& out, const std::optional<ExprOperand>& operand) {
  if (operand) {
    if (const auto* text = std::get_if<std::string>(&*operand)) {
      out.value(*text);
      return nullptr;
    }
    if (const ASTNode* node = std::get<NodePtr>(*operand).get()) return node;
  }
  // Reached for an operand never set and for an empty node pointer alike; the caller has already
  // written the key, which needs a value.
  out.null_value();
  return nullptr;
}

// The node as an expression, or null. The classes the parsers build are
// told by their exact type, which costs a comparison of two pointers where
// a cast walks the class tree; any other class takes the cast.
const CobolExpression* as_expression(const ASTNode& node) {
  const std::type_info& type = typeid(node);
  if (type == typeid(ConditionalExpression))
    return static_cast<const ConditionalExpression*>(&node);
  if (type == typeid(LogicalExpression)) return static_cast<const LogicalExpression*>(&node);
  if (type == typeid(ArithmeticExpression)) return static_cast<const ArithmeticExpression*>(&node);
  // A FunctionCall or a plain CobolExpression is recognised here. Null sends the node to its own
  // write_json.
  return dynamic_cast<const CobolExpression*>(&node);
}

}  // namespace

// An object is opened when its frame is pushed and closed when it is popped, so the two pair up.
// For A + (B * C) the sum writes up to the key "right_operand" and hands back the product; the
// product is opened, written and closed; then the sum is asked again, answers null and is closed.
void CobolExpression::write_json(support::JsonSink& sink) const {
  ExpressionFrames frames;
  sink.begin_object();
  frames.push(this);
  while (!frames.empty()) {
    // Not to be used after a push or pop, since growing the vector can move the frames.
    ExpressionFrames::Frame& frame = frames.back();
    const ASTNode* next = frame.node->_write_members(sink, frame.step);
    if (next == nullptr) {
      sink.end_object();
      frames.pop();
    } else if (const CobolExpression* expression = as_expression(*next)) {
      sink.begin_object();
      frames.push(expression);
    } else {
      // Any other node writes itself; no such node holds a chain of terms.
      next->write_json(sink);
    }
  }
}

const ASTNode* CobolExpression::_write_members(support::JsonSink& out, std::size_t& step) const {
  if (step != 0) return nullptr;
  // Moved on before the tree is handed back; otherwise the next call would write these members a
  // second time.
  step = kBaseSteps;
  out.member("node_type", node_type);
  out.member("expression_type", expression_type_value(expression_type));
  out.key("location");
  write_location(out, location);
  out.member("operands", operands);
  out.member("metadata", metadata());
  if (!condition_tree) return nullptr;
  out.key("condition_tree");
  return condition_tree.get();
}

// --- OperatorExpression ------------------------------------------------------

support::InternedName operator_name(std::string_view op) {
  static const support::InternedName kFixed[] = {"+",
                                                 "-",
                                                 "*",
                                                 "/",
                                                 "**",
                                                 "NEGATE",
                                                 "EQUAL",
                                                 "NOT_EQUAL",
                                                 "GREATER",
                                                 "LESS",
                                                 "GREATER_OR_EQUAL",
                                                 "LESS_OR_EQUAL",
                                                 "CONDITION_NAME",
                                                 "AND",
                                                 "OR",
                                                 "NOT"};
  for (const support::InternedName& name : kFixed) {
    // The match is exact, so a lower-case "and" is not found here and goes to the shared table
    // below.
    if (name.size() == op.size() && name.view() == op) return name;
  }
  return support::InternedName(op);
}

OperatorExpression::OperatorExpression(ExpressionType expression_type_, std::string_view op,
                                       std::optional<SourceLocation> location)
    : CobolExpression(expression_type_, std::move(location)), operator_(operator_name(op)) {}

OperatorExpression::~OperatorExpression() = default;

void OperatorExpression::set_left_operand(ExprOperand operand) {
  // The release comes first, while the field still names the old node. Adoption then works on the
  // stored operand, because `operand` has been moved from.
  release_operand(left_operand);
  left_operand = std::move(operand);
  adopt_operand(*left_operand);
}

void OperatorExpression::set_right_operand(ExprOperand operand) {
  release_operand(right_operand);
  right_operand = std::move(operand);
  adopt_operand(*right_operand);
}

const ASTNode* OperatorExpression::_write_members(support::JsonSink& out, std::size_t& step) const {
  if (step < kBaseSteps) {
    // With a condition tree the base hands it back and the next call starts at kBaseSteps. Without
    // one the base has moved `step` to 1, and this same call goes on to the operator.
    if (const ASTNode* next = CobolExpression::_write_members(out, step)) return next;
  }
  if (step == kBaseSteps) {
    out.member("operator", operator_);
    out.key("left_operand");
    // Set before the operand is written, because a node operand leaves the function here. A text
    // or null operand falls through to the right operand in the same call.
    step = kBaseSteps + 1;
    if (const ASTNode* next = operand_member(out, left_operand)) return next;
  }
  if (step == kBaseSteps + 1) {
    out.key("right_operand");
    step = kDone;
    return operand_member(out, right_operand);
  }
  return nullptr;
}

// --- ArithmeticExpression ------------------------------------------------------

ArithmeticExpression::ArithmeticExpression(std::string_view op,
                                           std::optional<SourceLocation> location)
    : OperatorExpression(ExpressionType::ARITHMETIC, op, std::move(location)) {}

ArithmeticExpression::~ArithmeticExpression() = default;

std::string ArithmeticExpression::class_name() const { return "ArithmeticExpression"; }

// --- FunctionCall ------------------------------------------------------------------

FunctionCall::FunctionCall(std::string function_name_, std::optional<SourceLocation> location)
    : CobolExpression(ExpressionType::FUNCTION_CALL, std::move(location)),
      function_name(std::move(function_name_)) {}

FunctionCall::~FunctionCall() = default;

std::string FunctionCall::class_name() const { return "FunctionCall"; }

void FunctionCall::add_argument(ExprOperand argument) {
  // Adopted before the move below empties `argument`.
  adopt_operand(argument);
  arguments.push_back(std::move(argument));
}

const ASTNode* FunctionCall::_write_members(support::JsonSink& out, std::size_t& step) const {
  if (step < kBaseSteps) {
    if (const ASTNode* next = CobolExpression::_write_members(out, step)) return next;
  }
  if (step == kDone) return nullptr;
  // From kBaseSteps + 1 on, the step is one past the index of the next
  // argument.
  if (step == kBaseSteps) {
    out.member("function_name", function_name);
    out.key("arguments");
    out.begin_array();
    step = kBaseSteps + 1;
  }
  // With a node and then a text as arguments, the first call starts at step 2, so i is 0; it sets
  // the step to 3 and hands back the node. The next call starts at i = 3 - 2 = 1, writes the text
  // and leaves the loop.
  for (std::size_t i = step - (kBaseSteps + 1); i < arguments.size(); ++i) {
    step = kBaseSteps + 2 + i;
    if (const auto* text = std::get_if<std::string>(&arguments[i])) {
      out.value(*text);
    } else if (const ASTNode* node = std::get<NodePtr>(arguments[i]).get()) {
      return node;
    } else {
      out.null_value();
    }
  }
  // An empty list comes straight here and gives []. After a last argument that was a node, the
  // next call skips the loop and closes the array.
  out.end_array();
  step = kDone;
  return nullptr;
}

}  // namespace korvane::models::statements
