// The statement inventory of a program and the statement queries over it.

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "korvane/models/data_access.hpp"
#include "korvane/models/program.hpp"
#include "korvane/models/statements/control.hpp"

namespace korvane::models {

namespace {

using statements::ClauseField;
using statements::EvaluateStatement;
using statements::IfStatement;
using statements::PerformStatement;

// Phrases whose statements may be held without being children. The base's
// find_clause answers them for every statement class that has them; RETURN
// names its AT END and NOT AT END bodies "at_end" and "not_at_end".
constexpr std::array<std::string_view, 14> kClauseNames = {
    "at_end_clause",      "not_at_end_clause",      "at_end",        "not_at_end",
    "invalid_key_clause", "not_invalid_key_clause", "at_eop_clause", "not_at_eop_clause",
    "on_exception",       "not_on_exception",       "on_overflow",   "not_on_overflow",
    "on_size_error",      "not_on_size_error"};

bool is_block_node(const ASTNode& node) {
  return node.node_type == "EXEC_CICS" || node.node_type == "EXEC_IMS";
}

// Pre-order walk that lists every statement once. Besides the children it
// follows a paragraph's statement list and the phrase fields of statements,
// so a statement stored in a phrase without being adopted is still found.
class InventoryWalk {
 public:
  InventoryWalk(std::vector<StatementPtr>& statements, std::vector<NodePtr>& blocks)
      : statements_(statements), blocks_(blocks) {}

  void walk(const NodePtr& node) {
    // An explicit stack keeps deeply nested source from exhausting the call
    // stack; entries are pushed in reverse so they come off in order.
    std::vector<NodePtr> stack{node};
    std::vector<NodePtr> next;
    while (!stack.empty()) {
      NodePtr current = std::move(stack.back());
      stack.pop_back();
      if (!current || !visited_.insert(current.get()).second) continue;
      auto statement = std::dynamic_pointer_cast<CobolStatement>(current);
      if (statement) {
        statements_.push_back(statement);
        blocks_.push_back(current);
      } else if (is_block_node(*current)) {
        blocks_.push_back(current);
      }
      next.clear();
      successors(*current, statement.get(), next);
      for (auto it = next.rbegin(); it != next.rend(); ++it) stack.push_back(std::move(*it));
    }
  }

 private:
  static void append(std::vector<NodePtr>& out, std::span<const NodePtr> list) {
    out.insert(out.end(), list.begin(), list.end());
  }

  // What the walk visits after `node`, in order; visited entries are skipped
  // when they come off the stack.
  static void successors(const ASTNode& node, const CobolStatement* statement,
                         std::vector<NodePtr>& out) {
    append(out, node.children());
    if (node.node_type == "Paragraph") {
      if (const auto* paragraph = dynamic_cast<const CobolParagraph*>(&node)) {
        append(out, paragraph->statements);
      }
    }
    if (statement == nullptr) return;
    for (std::string_view name : kClauseNames) {
      if (const ClauseField* clause = statement->find_clause(name); clause && *clause) {
        append(out, **clause);
      }
    }
    if (const auto* evaluate = dynamic_cast<const EvaluateStatement*>(statement)) {
      for (const auto& when : evaluate->when_clauses) out.push_back(when);
      if (evaluate->default_when) out.push_back(evaluate->default_when);
    }
    if (const auto* if_statement = dynamic_cast<const IfStatement*>(statement)) {
      append(out, if_statement->then_statements);
      append(out, if_statement->else_statements);
    }
    if (const auto* perform = dynamic_cast<const PerformStatement*>(statement)) {
      append(out, perform->inline_statements);
    }
  }

  std::vector<StatementPtr>& statements_;
  std::vector<NodePtr>& blocks_;
  std::unordered_set<const ASTNode*> visited_;
};

}  // namespace

void CobolProgram::compute_inventories() const {
  std::vector<StatementPtr> statements;
  std::vector<NodePtr> blocks;
  if (auto procedure = get_division("PROCEDURE")) {
    InventoryWalk walk(statements, blocks);
    walk.walk(procedure);
  }
  for (const auto& program : contained_programs) {
    const auto& nested = program->get_all_statements();
    statements.insert(statements.end(), nested.begin(), nested.end());
    const auto& nested_blocks = program->embedded_inventory();
    blocks.insert(blocks.end(), nested_blocks.begin(), nested_blocks.end());
  }
  _cached_all_statements = std::move(statements);
  cached_block_nodes_ = std::move(blocks);
}

const std::vector<StatementPtr>& CobolProgram::get_all_statements() const {
  if (!_cached_all_statements) compute_inventories();
  return *_cached_all_statements;
}

const std::vector<NodePtr>& CobolProgram::embedded_inventory() const {
  if (!cached_block_nodes_ || !_cached_all_statements) compute_inventories();
  return *cached_block_nodes_;
}

std::vector<StatementPtr> CobolProgram::find_statements(
    const std::optional<std::string>& stmt_type) const {
  const auto& all = get_all_statements();
  if (!stmt_type) return all;
  std::vector<StatementPtr> result;
  for (const auto& statement : all) {
    if (statement->statement_type == *stmt_type) result.push_back(statement);
  }
  return result;
}

std::vector<StatementPtr> CobolProgram::find_statements_using_variable(
    std::string_view variable_name) const {
  std::vector<StatementPtr> result;
  // "A OF B" asks for A qualified by B (among its other qualifiers, in that
  // order); a plain name for every reference to it.
  const std::optional<DataRef> wanted = parse_data_ref(variable_name);
  if (!wanted) return result;
  auto matches = [&wanted](const DataRef& ref) {
    if (ref.name != wanted->name) return false;
    std::size_t next = 0;
    for (const std::string& qualifier : ref.qualifiers)
      if (next < wanted->qualifiers.size() && qualifier == wanted->qualifiers[next]) ++next;
    return next == wanted->qualifiers.size();
  };
  for (const auto& statement : get_all_statements()) {
    const DataAccess access = data_access(*statement);
    if (std::any_of(access.reads.begin(), access.reads.end(), matches) ||
        std::any_of(access.writes.begin(), access.writes.end(), matches))
      result.push_back(statement);
  }
  return result;
}

namespace {

// Every node below `root` in pre-order, as the owning pointer its parent
// holds (the program itself, a root in no division, is not among them).
template <class Visit>
void for_each_descendant(const ASTNode& root, Visit&& visit) {
  std::vector<std::pair<const NodeList*, std::size_t>> stack;
  stack.emplace_back(&root.children(), 0);
  while (!stack.empty()) {
    auto& [list, next] = stack.back();
    if (next == list->size()) {
      stack.pop_back();
      continue;
    }
    const NodePtr& node = (*list)[next++];
    visit(node);
    if (!node->children().empty()) stack.emplace_back(&node->children(), 0);
  }
}

}  // namespace

std::vector<NodePtr> CobolProgram::get_nodes_in_division(
    std::string_view division_name, const std::optional<std::string>& node_type) const {
  std::vector<NodePtr> result;
  for_each_descendant(*this, [&](const NodePtr& node) {
    if (node->division_name() != division_name) return;
    if (node_type && node->node_type != *node_type) return;
    result.push_back(node);
  });
  return result;
}

std::vector<StatementPtr> CobolProgram::get_statements_in_division(
    std::string_view division_name) const {
  std::vector<StatementPtr> result;
  for_each_descendant(*this, [&](const NodePtr& node) {
    auto statement = std::dynamic_pointer_cast<CobolStatement>(node);
    if (statement == nullptr || statement->division_name() != division_name) return;
    result.push_back(std::move(statement));
  });
  return result;
}

}  // namespace korvane::models
