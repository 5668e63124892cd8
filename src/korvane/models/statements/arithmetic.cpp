/*
 * Records the operands, results, rounding and size-error clauses of COBOL arithmetic statements
 * and writes them as JSON members. ADD, SUBTRACT, MULTIPLY and DIVIDE share one base class and
 * differ in their verb, with DIVIDE adding a remainder and a mode. COMPUTE derives from the
 * general statement instead, because its source is an expression held as text or as a tree node.
 * An item has to be added before its rounding mode, since the mode is filed under the position of
 * the item added last.
 */
#include "korvane/models/statements/arithmetic.hpp"

#include <utility>

namespace korvane::models::statements {

namespace {

// Empty text counts as not set, so it is left out of the JSON just like an absent value.
bool is_set(const std::optional<std::string>& text) { return text && !text->empty(); }
bool is_set(const support::OptionalText& text) { return text && !text->empty(); }

}  // namespace

// --- ArithmeticStatement -------------------------------------------------------

ArithmeticStatement::ArithmeticStatement(support::InternedName statement_type,
                                         std::optional<SourceLocation> location)
    : CobolStatement(statement_type, std::move(location)) {}

ArithmeticStatement::~ArithmeticStatement() = default;

std::string ArithmeticStatement::class_name() const { return "ArithmeticStatement"; }

// The source list keeps the order and any repeats; the operand is also passed on to the
// statement's unique operand list.
void ArithmeticStatement::add_source_operand(const std::string& operand) {
  source_operands.push_back(operand);
  _add_unique_operand(operand);
}

void ArithmeticStatement::set_target(const std::string& item) {
  // The single field keeps the first target while the list takes each one. After ADD 1 TO A B,
  // target is A and targets holds A and B.
  if (!target) target = item;
  targets.push_back(item);
  _add_unique_operand(item);
}

void ArithmeticStatement::set_corresponding(bool value) { is_corresponding = value; }

void ArithmeticStatement::set_giving(const std::string& item) {
  // Same scheme as set_target: giving stays at the first item and givings grows.
  if (!giving) giving = item;
  givings.push_back(item);
  _add_unique_operand(item);
}

// Changes the flag alone; modes already recorded by set_rounded_mode stay in the list.
void ArithmeticStatement::set_rounded(bool value) { rounded = value; }

namespace {

// One entry of a statement's ROUNDED phrases: the list's letter, the
// item's place and the mode.
std::string arithmetic_rounding_entry(char list, std::size_t at, const std::string& mode) {
  // The leading char is joined to a string, so this is concatenation and not addition: list T,
  // place 0 and mode TRUNCATION give "T0 TRUNCATION".
  return list + std::to_string(at) + " " + mode;
}

std::optional<std::string> arithmetic_find_rounding(const support::TextList& modes, char list,
                                                    std::size_t at) {
  // The space at the end of the key matters: without it T1 would also match the entry of T10.
  const std::string key = list + std::to_string(at) + " ";
  std::optional<std::string> out;
  for (const std::string& entry : modes) {
    // The loop does not stop at a match, so a mode recorded later for the same item replaces the
    // earlier one.
    if (entry.compare(0, key.size(), key) == 0) out = entry.substr(key.size());
  }
  return out;
}

}  // namespace

// Applies to the item added last: after two set_target calls the entry starts with T1. Without an
// item in the chosen list the rounded flag is set but no mode is stored.
void ArithmeticStatement::set_rounded_mode(const std::string& mode, bool giving_item) {
  rounded = true;
  const std::size_t count = giving_item ? givings.size() : targets.size();
  if (count > 0)
    rounding_modes.push_back(arithmetic_rounding_entry(giving_item ? 'G' : 'T', count - 1, mode));
}

// The place counts from zero within the chosen list; nullopt means that no mode was recorded for
// that item.
std::optional<std::string> ArithmeticStatement::rounding_mode(std::size_t at,
                                                              bool giving_item) const {
  return arithmetic_find_rounding(rounding_modes, giving_item ? 'G' : 'T', at);
}

void ArithmeticStatement::set_on_size_error_clause(ClauseField statements) {
  // The clause name is also the one find_clause and _write_fields use, so a renamed clause has to
  // change in all of these places.
  _set_clause("on_size_error", std::move(statements));
}

void ArithmeticStatement::set_not_on_size_error_clause(ClauseField statements) {
  _set_clause("not_on_size_error", std::move(statements));
}

// Answers a pointer into this object, valid no longer than the statement itself. Names not known
// here go to the base class.
const ClauseField* ArithmeticStatement::find_clause(std::string_view name) const {
  if (name == "on_size_error") return &on_size_error;
  if (name == "not_on_size_error") return &not_on_size_error;
  return CobolStatement::find_clause(name);
}

// The base members come first, and the fields added here appear only when set or non-empty. The
// recorded rounding modes are not among them; only the rounded flag is.
void ArithmeticStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  if (is_set(target)) out.member("target", *target);
  if (!targets.empty()) out.member("targets", targets);
  if (is_set(giving)) out.member("giving", *giving);
  if (!givings.empty()) out.member("givings", givings);
  if (rounded) out.member("rounded", true);
  if (is_corresponding) out.member("is_corresponding", true);
  _write_clauses(out, {"on_size_error", "not_on_size_error"}, /*omit_empty=*/true);
}

// --- the four verbs ------------------------------------------------------------

AddStatement::AddStatement(std::optional<SourceLocation> location)
    : ArithmeticStatement(support::interned<"ADD">(), std::move(location)) {}
AddStatement::~AddStatement() = default;
std::string AddStatement::class_name() const { return "AddStatement"; }

SubtractStatement::SubtractStatement(std::optional<SourceLocation> location)
    : ArithmeticStatement(support::interned<"SUBTRACT">(), std::move(location)) {}
SubtractStatement::~SubtractStatement() = default;
std::string SubtractStatement::class_name() const { return "SubtractStatement"; }

MultiplyStatement::MultiplyStatement(std::optional<SourceLocation> location)
    : ArithmeticStatement(support::interned<"MULTIPLY">(), std::move(location)) {}
MultiplyStatement::~MultiplyStatement() = default;
std::string MultiplyStatement::class_name() const { return "MultiplyStatement"; }

DivideStatement::DivideStatement(std::optional<SourceLocation> location)
    : ArithmeticStatement(support::interned<"DIVIDE">(), std::move(location)) {}
DivideStatement::~DivideStatement() = default;
std::string DivideStatement::class_name() const { return "DivideStatement"; }

void DivideStatement::set_division_mode(const std::string& mode) { division_mode = mode; }

void DivideStatement::set_remainder(const std::string& item) {
  // A second call replaces the remainder, unlike set_target and set_giving, which keep the first
  // item in their single field.
  remainder = item;
  _add_unique_operand(item);
}

void DivideStatement::_write_fields(support::JsonSink& out) const {
  // Writes the shared arithmetic members first, so the two of DIVIDE follow them.
  ArithmeticStatement::_write_fields(out);
  if (is_set(remainder)) out.member("remainder", *remainder);
  if (is_set(division_mode)) out.member("division_mode", *division_mode);
}

// --- ComputeStatement ----------------------------------------------------------

ComputeStatement::ComputeStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"COMPUTE">(), std::move(location)) {}

ComputeStatement::~ComputeStatement() = default;

std::string ComputeStatement::class_name() const { return "ComputeStatement"; }

void ComputeStatement::add_target(const std::string& item) {
  targets.push_back(item);
  _add_unique_operand(item);
}

void ComputeStatement::set_rounded(bool value) { rounded = value; }

// Follows the same order rule as the arithmetic verbs: add_target first, then the mode. COMPUTE
// has one result list, so its entries use the letter T throughout.
void ComputeStatement::set_rounded_mode(const std::string& mode) {
  rounded = true;
  if (!targets.empty())
    rounding_modes.push_back(arithmetic_rounding_entry('T', targets.size() - 1, mode));
}

std::optional<std::string> ComputeStatement::rounding_mode(std::size_t at) const {
  return arithmetic_find_rounding(rounding_modes, 'T', at);
}

namespace {

// Null stands for three cases alike: no expression, an expression held as text, and an empty node
// pointer.
NodePtr node_of(const std::optional<ComputeStatement::Expression>& expression) {
  if (!expression) return nullptr;
  if (const auto* node = std::get_if<NodePtr>(&*expression)) return *node;
  return nullptr;
}

}  // namespace

// A replaced expression node leaves the tree unless the other field still
// holds the same object.
void ComputeStatement::release(const NodePtr& old_node) {
  // A node that has since moved to another parent is not this statement's to remove.
  if (!old_node || old_node->parent() != this) return;
  // Reads the fields as they are after the change, so callers must store the new value before
  // calling release.
  if (old_node == node_of(expression) || old_node == expression_tree) return;
  remove_child(old_node);
}

// Nodes are adopted before they are stored: add_child refuses one that would
// close a cycle, and the field must not keep it then.
void ComputeStatement::set_expression(Expression value) {
  if (const auto* node = std::get_if<NodePtr>(&value); node && *node) add_child(*node);
  // The old node is taken before the field is overwritten and released afterwards. Setting the
  // same node again therefore finds it still in use and leaves it in the tree.
  auto old = node_of(expression);
  expression = std::move(value);
  release(old);
}

void ComputeStatement::set_expression_tree(std::shared_ptr<CobolExpression> tree) {
  if (tree) add_child(tree);
  // The exchange stores the new tree and hands back the old one in one step, so release already
  // sees the new state.
  auto old = std::exchange(expression_tree, std::move(tree));
  release(old);
}

void ComputeStatement::set_on_size_error_clause(ClauseField statements) {
  _set_clause("on_size_error", std::move(statements));
}

void ComputeStatement::set_not_on_size_error_clause(ClauseField statements) {
  _set_clause("not_on_size_error", std::move(statements));
}

const ClauseField* ComputeStatement::find_clause(std::string_view name) const {
  if (name == "on_size_error") return &on_size_error;
  if (name == "not_on_size_error") return &not_on_size_error;
  return CobolStatement::find_clause(name);
}

// Unlike the arithmetic verbs, targets, expression and expression_tree are written even when empty
// or unset.
void ComputeStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("targets", targets);
  out.key("expression");
  // Null both when there is no expression and when it holds a node; the branches below tell the
  // two apart by testing expression again. Empty text ends up as a JSON null.
  const std::string* text = expression ? std::get_if<std::string>(&*expression) : nullptr;
  if (text != nullptr && !text->empty()) {
    out.value(*text);
  } else if (expression && text == nullptr) {
    write_node(out, std::get<NodePtr>(*expression));
  } else {
    out.null_value();
  }
  out.key("expression_tree");
  write_node(out, expression_tree);
  if (rounded) out.member("rounded", true);
  _write_clauses(out, {"on_size_error", "not_on_size_error"}, /*omit_empty=*/true);
}

}  // namespace korvane::models::statements
