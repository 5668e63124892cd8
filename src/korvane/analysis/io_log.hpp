#pragma once

// The I/O operation log: every input and output operation of one program
// (CALL and ENTRY parameters, embedded SQL host variables, file verbs,
// ACCEPT and DISPLAY) as flat records with their direction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/models/program.hpp"
#include "korvane/models/statements/statement_base.hpp"
#include "korvane/support/json.hpp"

namespace korvane::analysis {

// What an operation belongs to; written "CALL", "ENTRY", "SQL", "FILE-IO",
// "CONSOLE-IO".
enum class IOCategory { CALL, ENTRY, SQL, FILE_IO, CONSOLE_IO };
// Which way its data goes; written "INPUT", "OUTPUT", "BIDIRECTIONAL".
enum class IODirection { INPUT, OUTPUT, BIDIRECTIONAL };
std::string_view category_value(IOCategory category);
std::string_view direction_value(IODirection direction);

struct IOOperation {
  IOCategory category = IOCategory::CALL;
  std::string operation;
  IODirection direction = IODirection::INPUT;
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

class IOLogger {
 public:
  IOLogger() = default;

  IOLogReport analyze(const models::CobolProgram& ast);

  using Statements = std::vector<models::StatementPtr>;

 private:
  void _collect_call_operations(const Statements& statements);
  void _collect_entry_operations(const Statements& statements);
  void _collect_sql_operations(const Statements& statements);
  void _collect_file_io_operations(const Statements& statements);
  void _collect_console_io_operations(const Statements& statements);

  std::vector<IOOperation> _operations;
};

}  // namespace korvane::analysis
