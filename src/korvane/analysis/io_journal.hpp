#pragma once

// The I/O operation log: every input and output operation of one program
// (CALL and ENTRY parameters, embedded SQL host variables, file verbs,
// ACCEPT and DISPLAY) as flat records with their direction.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvane/models/program.hpp"
#include "korvane/models/statements/statement_base.hpp"
#include "korvane/support/json.hpp"

namespace korvane::analysis {

struct IOOperation {
  std::string category;
  std::string operation;
  std::string direction;
  std::vector<std::string> variables;
  std::optional<std::string> target;
  std::optional<std::int64_t> line;
  Json details = Json::object();

  bool operator==(const IOOperation&) const = default;
  // {"category", "operation", "direction", "variables", "target", "line", "details"}
  Json to_dict() const;
};

struct IOLogReport {
  std::optional<std::string> program_name;
  std::vector<IOOperation> operations;

  std::vector<IOOperation> inputs() const;
  std::vector<IOOperation> outputs() const;
  std::vector<IOOperation> bidirectional() const;
  // CALL and ENTRY records.
  std::vector<IOOperation> calls() const;
  std::vector<IOOperation> sql_operations() const;
  std::vector<IOOperation> file_operations() const;
  std::vector<IOOperation> console_operations() const;

  // {"program_name", "operations", "summary"}
  Json to_dict() const;
  std::string to_json(int indent = 2) const;
};

// CALL passing mode -> direction; any other mode is "BIDIRECTIONAL".
std::string _passing_mode_direction(const std::string& mode);

class IOLogger {
 public:
  IOLogger() = default;

  IOLogReport analyze(const models::CobolProgram& ast);

  using Statements = std::vector<models::StatementPtr>;
  void _collect_call_operations(const Statements& statements);
  void _collect_entry_operations(const Statements& statements);
  void _collect_sql_operations(const Statements& statements);
  void _collect_file_io_operations(const Statements& statements);
  void _collect_console_io_operations(const Statements& statements);

  std::vector<IOOperation> _operations;
};

}  // namespace korvane::analysis
