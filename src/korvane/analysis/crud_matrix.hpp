#pragma once

// The CRUD matrix of a program: for every COBOL file and every SQL table it
// touches, whether it creates, reads, updates or deletes, with the files'
// OPEN modes, organization and access mode and the cursors through which
// tables are read. A library entry point, written as JSON or CSV.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "korvane/models/program.hpp"
#include "korvane/support/json.hpp"

namespace korvane::analysis {

struct CRUDFlags {
  bool create = false;
  bool read = false;
  bool update = false;
  bool delete_ = false;

  // "CRUD" with "-" for each flag not set, e.g. "CR-D".
  std::string as_string() const;
  bool any() const { return create || read || update || delete_; }
  // {"create", "read", "update", "delete", "summary"}.
  Json to_dict() const;
  bool operator==(const CRUDFlags&) const = default;
};

struct FileEntry {
  std::string program_name;
  std::string file_name;
  CRUDFlags crud;
  // Upper-cased, each once, in first-met order.
  std::vector<std::string> open_modes;
  std::optional<std::string> organization;
  std::optional<std::string> access_mode;

  // {"program_name", "resource_type": "FILE", "resource_name", "crud",
  // "open_modes" (sorted), "organization", "access_mode"}.
  Json to_dict() const;
};

struct TableEntry {
  std::string program_name;
  std::string table_name;
  CRUDFlags crud;
  // Upper-cased, each once, in first-met order.
  std::vector<std::string> cursors;

  // {"program_name", "resource_type": "TABLE", "resource_name", "crud",
  // "cursors" (distinct, sorted)}.
  Json to_dict() const;
};

// One entry of the combined list: the matrix's own record.
using CRUDEntry = std::variant<const FileEntry*, const TableEntry*>;

struct CRUDMatrix {
  std::optional<std::string> program_name;
  std::vector<FileEntry> file_entries;
  std::vector<TableEntry> table_entries;

  // File entries then table entries, stably sorted by (program name,
  // resource name) in character-code order.
  std::vector<CRUDEntry> entries() const;
  // {"program_name", "files", "tables", "summary": {"total_files",
  // "total_tables", "total_resources"}}; lists in their own order.
  Json to_dict() const;
  std::string to_json(int indent = 2) const;
  // Header and one row per entry of entries(), every row ended by CR LF.
  std::string to_csv() const;
};

class CRUDMatrixGenerator {
 public:
  CRUDMatrix analyze(const models::CobolProgram& ast);

 private:
  void _collect_file_metadata(const models::CobolProgram& ast);
  void _collect_record_to_file_mapping(const models::CobolProgram& ast);
  void _collect_open_modes(const std::vector<models::StatementPtr>& statements);
  void _collect_cursor_declarations(const std::vector<models::StatementPtr>& statements);
  // Cursors declared in the DATA DIVISION, for the FETCHes that use them.
  void _collect_data_division_cursors(const models::CobolProgram& ast);
  void _mark_file_crud(const std::vector<models::StatementPtr>& statements);
  void _mark_sql_crud(const std::vector<models::StatementPtr>& statements);
  std::optional<std::string> _resolve_file_name(
      const std::optional<std::string>& file_name,
      const std::optional<std::string>& record_name) const;
  FileEntry& _get_or_create_file_entry(const std::string& file_name);
  TableEntry& _get_or_create_table_entry(const std::string& table_name);

  std::string entry_program_name() const;
  // A DECLARE CURSOR node adds its tables to the cursor's set.
  void record_cursor(const korvane::ASTNode* node);

  // Entries in first-sighting order, found by upper-cased name.
  std::vector<FileEntry> _file_entries;
  std::map<std::string, std::size_t> _file_index;
  std::vector<TableEntry> _table_entries;
  std::map<std::string, std::size_t> _table_index;
  std::map<std::string, std::set<std::string>> _cursor_tables;
  std::map<std::string, std::string> _record_to_file;
  std::optional<std::string> _program_name;
};

}  // namespace korvane::analysis
