// Inventories over the statement list: embedded SQL, CICS and IMS blocks,
// ENTRY points, DL/I interface calls, Language Environment services and
// intrinsic functions.

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/models/data_access.hpp"
#include "korvane/models/program.hpp"
#include "korvane/models/sql_nodes.hpp"
#include "korvane/models/statements/arithmetic.hpp"
#include "korvane/models/statements/call.hpp"
#include "korvane/models/statements/control.hpp"
#include "korvane/support/text.hpp"

namespace korvane::models {

namespace {

using statements::CallStatement;
using statements::ComputeStatement;
using statements::EntryStatement;

constexpr std::array<std::string_view, 3> kDliInterfaces = {"CBLTDLI", "AIBTDLI", "CEETDLI"};

// The text without the quote characters around it, repeatedly; no blanks
// are trimmed.
std::string_view unquoted(std::string_view text) { return support::strip_chars(text, "\"'"); }

bool is_cee_name(std::string_view text) {
  return support::upper(unquoted(text)).rfind("CEE", 0) == 0;
}

// The called program of a CALL node, quotes and blanks removed, upper-cased.
bool calls_dli_interface(const CallStatement& call) {
  if (!call.called_program) return false;
  const std::string name =
      support::upper(support::strip(unquoted(support::strip(*call.called_program))));
  for (auto interface_name : kDliInterfaces) {
    if (name == interface_name) return true;
  }
  return false;
}

}  // namespace

// --- embedded blocks -------------------------------------------------------------------

namespace {

bool is_sql_node(const ASTNode& node) {
  if (dynamic_cast<const ExecSQLStatement*>(&node) != nullptr) return true;
  const auto* statement = dynamic_cast<const CobolStatement*>(&node);
  return statement != nullptr && statement->statement_type == "EXEC-SQL";
}

// A statement of the given type, or an EXEC block node of the given node type.
bool is_block_of(const ASTNode& node, std::string_view statement_type,
                 std::string_view block_node_type) {
  if (const auto* statement = dynamic_cast<const CobolStatement*>(&node)) {
    return statement->statement_type == statement_type;
  }
  return node.node_type == block_node_type;
}

}  // namespace

bool CobolProgram::any_block(std::string_view statement_type,
                             std::string_view block_node_type) const {
  for (const auto& node : embedded_inventory()) {
    if (is_block_of(*node, statement_type, block_node_type)) return true;
  }
  return false;
}

std::vector<NodePtr> CobolProgram::blocks(std::string_view statement_type,
                                          std::string_view block_node_type) const {
  std::vector<NodePtr> result;
  for (const auto& node : embedded_inventory()) {
    if (is_block_of(*node, statement_type, block_node_type)) result.push_back(node);
  }
  return result;
}

bool CobolProgram::has_sql() const {
  for (const auto& statement : get_all_statements()) {
    if (is_sql_node(*statement)) return true;
  }
  return false;
}

bool CobolProgram::has_cics() const { return any_block("EXEC-CICS", "EXEC_CICS"); }

// EXEC DLI blocks, the batch entry point DLITCBL, or a CALL of the DL/I
// interface: a program that takes its PCBs through PROCEDURE DIVISION USING
// talks to IMS by its CALLs alone.
bool CobolProgram::has_ims() const {
  return any_block("EXEC-IMS", "EXEC_IMS") || is_ims_dlitcbl_program() || uses_ims_interface();
}

std::vector<NodePtr> CobolProgram::get_sql_nodes() const {
  std::vector<NodePtr> result;
  for (const auto& statement : get_all_statements()) {
    if (is_sql_node(*statement)) result.push_back(statement);
  }
  return result;
}

std::vector<NodePtr> CobolProgram::get_cics_statements() const {
  return blocks("EXEC-CICS", "EXEC_CICS");
}

std::vector<NodePtr> CobolProgram::get_ims_statements() const {
  return blocks("EXEC-IMS", "EXEC_IMS");
}

// --- IMS interface and ENTRY -------------------------------------------------------------

bool CobolProgram::uses_ims_interface() const {
  for (const auto& statement : get_all_statements()) {
    if (statement->statement_type != "CALL") continue;
    const auto* call = dynamic_cast<const CallStatement*>(statement.get());
    if (call != nullptr && calls_dli_interface(*call)) return true;
  }
  return false;
}

std::vector<StatementPtr> CobolProgram::get_ims_interface_calls() const {
  std::vector<StatementPtr> result;
  for (const auto& statement : get_all_statements()) {
    if (statement->statement_type != "CALL") continue;
    const auto* call = dynamic_cast<const CallStatement*>(statement.get());
    if (call != nullptr && calls_dli_interface(*call)) result.push_back(statement);
  }
  return result;
}

std::vector<StatementPtr> CobolProgram::get_entry_statements() const {
  std::vector<StatementPtr> result;
  for (const auto& statement : get_all_statements()) {
    if (dynamic_cast<const EntryStatement*>(statement.get()) != nullptr) {
      result.push_back(statement);
    }
  }
  return result;
}

bool CobolProgram::is_ims_dlitcbl_program() const {
  for (const auto& statement : get_entry_statements()) {
    const auto& entry = static_cast<const EntryStatement&>(*statement);
    if (support::upper(entry.entry_name.value_or("")) == "DLITCBL") return true;
  }
  return false;
}

// --- Language Environment and intrinsic functions --------------------------------------------

std::vector<StatementPtr> CobolProgram::get_le_callable_service_calls() const {
  std::vector<StatementPtr> result;
  for (const auto& statement : get_all_statements()) {
    if (statement->statement_type != "CALL") continue;
    const auto* call = dynamic_cast<const CallStatement*>(statement.get());
    if (call == nullptr) continue;
    if (call->called_program && is_cee_name(*call->called_program)) {
      result.push_back(statement);
      continue;
    }
    if (!call->is_dynamic()) continue;
    for (const auto& value : call->possible_values()) {
      if (is_cee_name(value)) {
        result.push_back(statement);
        break;
      }
    }
  }
  return result;
}

bool CobolProgram::uses_language_environment() const {
  return !get_le_callable_service_calls().empty();
}

std::vector<std::string> CobolProgram::get_intrinsic_function_usages() const {
  // The read/write query knows where each statement keeps its operands,
  // conditions and expressions (an IF's condition, DISPLAY items ...).
  std::vector<std::string> result;
  for (const auto& statement : get_all_statements()) {
    for (FunctionUse& use : data_access(*statement).function_uses)
      result.push_back(std::move(use.name));
  }
  return result;
}

bool CobolProgram::uses_intrinsic_functions() const {
  return !get_intrinsic_function_usages().empty();
}

}  // namespace korvane::models
