// The CRUD matrix: file and SQL table accesses of a program.

#include "korvane/analysis/crud_matrix.hpp"

#include <algorithm>
#include <utility>

#include "korvane/models/field_model.hpp"
#include "korvane/models/sql_nodes.hpp"
#include "korvane/models/statements/io.hpp"
#include "korvane/models/statements/select_node.hpp"
#include "korvane/support/csv.hpp"
#include "korvane/support/text.hpp"

namespace korvane::analysis {

using models::SQLStatementType;
using namespace models::statements;

namespace {

// Passing the names through a set drops repeats and sorts them bytewise, so {"OUTPUT", "INPUT",
// "OUTPUT"} comes out as {"INPUT", "OUTPUT"}. The entries keep their lists in first-seen order;
// sorting happens only on output.
std::vector<std::string> distinct_sorted(const std::vector<std::string>& names) {
  std::set<std::string> set(names.begin(), names.end());
  return {set.begin(), set.end()};
}

// An absent text becomes JSON null, while a present but empty one stays "", so a consumer can tell
// the two apart.
Json optional_json(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// A linear search instead of a set keeps the order in which values were first met.
void append_once(std::vector<std::string>& list, const std::string& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// Callers dereference the optional right after this test, so it has to rule out the absent case as
// well as the empty one.
bool non_empty(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

// --- records ----------------------------------------------------------------------------------

std::string CRUDFlags::as_string() const {
  // Each letter has a fixed position, so a resource that is read and updated gives "-RU-", and the
  // text is four characters long whatever the flags.
  std::string text = "----";
  if (create) text[0] = 'C';
  if (read) text[1] = 'R';
  if (update) text[2] = 'U';
  if (delete_) text[3] = 'D';
  return text;
}

Json CRUDFlags::to_dict() const {
  Json form = Json::object();
  form["create"] = create;
  form["read"] = read;
  form["update"] = update;
  form["delete"] = delete_;
  // The summary is derived from the same four flags on every call, so it cannot drift from them.
  form["summary"] = as_string();
  return form;
}

// Shares its first four keys with the table form; resource_type tells a consumer which of the
// remaining keys to expect.
Json FileEntry::to_dict() const {
  Json form = Json::object();
  form["program_name"] = program_name;
  form["resource_type"] = "FILE";
  form["resource_name"] = file_name;
  form["crud"] = crud.to_dict();
  form["open_modes"] = distinct_sorted(open_modes);
  form["organization"] = optional_json(organization);
  form["access_mode"] = optional_json(access_mode);
  return form;
}

Json TableEntry::to_dict() const {
  Json form = Json::object();
  form["program_name"] = program_name;
  form["resource_type"] = "TABLE";
  form["resource_name"] = table_name;
  form["crud"] = crud.to_dict();
  form["cursors"] = distinct_sorted(cursors);
  return form;
}

// Merges both kinds of entry into one list ordered by program, then resource name. The list holds
// pointers into file_entries and table_entries, so it must not outlive the matrix or be used after
// either vector changes.
std::vector<CRUDEntry> CRUDMatrix::entries() const {
  std::vector<CRUDEntry> list;
  for (const auto& entry : file_entries) list.emplace_back(&entry);
  for (const auto& entry : table_entries) list.emplace_back(&entry);
  // The return type is spelled out so that the pair holds references: the sort then compares the
  // names in place without copying strings for each comparison.
  auto key = [](const CRUDEntry& entry) -> std::pair<const std::string&, const std::string&> {
    if (const auto* file = std::get_if<const FileEntry*>(&entry)) {
      return {(*file)->program_name, (*file)->file_name};
    }
    const TableEntry* table = std::get<const TableEntry*>(entry);
    return {table->program_name, table->table_name};
  };
  // Files were appended before tables, and a stable sort keeps equal keys in that order: a file
  // and a table both named ORDERS in one program come out file first.
  std::stable_sort(list.begin(), list.end(),
                   [&key](const CRUDEntry& a, const CRUDEntry& b) { return key(a) < key(b); });
  return list;
}

// Unlike the CSV, this form keeps files and tables apart and in their stored order; it does not go
// through entries().
Json CRUDMatrix::to_dict() const {
  Json form = Json::object();
  form["program_name"] = optional_json(program_name);
  Json files = Json::array();
  for (const auto& entry : file_entries) files.push_back(entry.to_dict());
  form["files"] = std::move(files);
  Json tables = Json::array();
  for (const auto& entry : table_entries) tables.push_back(entry.to_dict());
  form["tables"] = std::move(tables);
  Json summary = Json::object();
  summary["total_files"] = file_entries.size();
  summary["total_tables"] = table_entries.size();
  // Files and tables are added up without comparing names, so a name used for both counts twice.
  summary["total_resources"] = file_entries.size() + table_entries.size();
  form["summary"] = std::move(summary);
  return form;
}

std::string CRUDMatrix::to_json(int indent) const { return support::dumps(to_dict(), indent); }

// Writes one row per resource in the order of entries(). Both branches must fill the ten columns
// of the header: three that identify the resource, five from flag_columns, then Extra and
// Organization.
std::string CRUDMatrix::to_csv() const {
  std::string text = support::csv_row({"Program", "ResourceType", "ResourceName", "C", "R", "U",
                                       "D", "CRUD", "Extra", "Organization"});
  auto flag_columns = [](const CRUDFlags& crud, support::CsvRow& row) {
    row.push_back(crud.create ? "C" : "");
    row.push_back(crud.read ? "R" : "");
    row.push_back(crud.update ? "U" : "");
    row.push_back(crud.delete_ ? "D" : "");
    row.push_back(crud.as_string());
  };
  for (const CRUDEntry& entry : entries()) {
    support::CsvRow row;
    if (const auto* file = std::get_if<const FileEntry*>(&entry)) {
      row = {(*file)->program_name, "FILE", (*file)->file_name};
      flag_columns((*file)->crud, row);
      // Extra depends on the kind of row: open modes for a file, cursor names for a table. Several
      // values share the cell, as in "INPUT|OUTPUT".
      row.push_back(support::join(distinct_sorted((*file)->open_modes), "|"));
      row.push_back((*file)->organization.value_or(""));
    } else {
      const TableEntry* table = std::get<const TableEntry*>(entry);
      row = {table->program_name, "TABLE", table->table_name};
      flag_columns(table->crud, row);
      row.push_back(support::join(distinct_sorted(table->cursors), "|"));
      // A table has no organization; the blank cell keeps its row as wide as a file's.
      row.push_back("");
    }
    text += support::csv_row(row);
  }
  return text;
}

// --- generator -----------------------------------------------------------------------------------

CRUDMatrix CRUDMatrixGenerator::analyze(const models::CobolProgram& ast) {
  // Clearing everything lets one generator analyze several programs in turn. Entries and their
  // index must be emptied together, since an index left over would give positions in a vector that
  // no longer has them.
  _file_entries.clear();
  _file_index.clear();
  _table_entries.clear();
  _table_index.clear();
  _cursor_tables.clear();
  _record_to_file.clear();
  // Set before the passes below, because each entry copies the program name at the moment it is
  // created.
  _program_name =
      ast.program_name.empty() ? std::nullopt : std::optional<std::string>(ast.program_name);
  const std::vector<models::StatementPtr>& statements = ast.get_all_statements();
  // The passes that collect names come before those that mark access: _mark_file_crud needs the
  // record map to resolve a record to its file, and _mark_sql_crud needs the cursor map to resolve
  // a FETCH. With the SELECT entries made first, they also lead the file list.
  _collect_file_metadata(ast);
  _collect_record_to_file_mapping(ast);
  _collect_open_modes(statements);
  _collect_data_division_cursors(ast);
  _collect_cursor_declarations(statements);
  _mark_file_crud(statements);
  _mark_sql_crud(statements);
  return CRUDMatrix{_program_name, _file_entries, _table_entries};
}

// Entries hold a plain string, so a missing program name becomes "" there, while the matrix itself
// keeps it absent and reports null.
std::string CRUDMatrixGenerator::entry_program_name() const { return _program_name.value_or(""); }

void CRUDMatrixGenerator::_collect_file_metadata(const models::CobolProgram& ast) {
  auto environment = ast.get_division("ENVIRONMENT");
  if (!environment) return;
  for (const korvane::ASTNode* node : environment->find_all_by_type("Statement")) {
    const auto* select = dynamic_cast<const SelectStatement*>(node);
    if (select == nullptr || !non_empty(select->file_name)) continue;
    // The entry is made here whether or not a statement ever uses the file, so a file that is only
    // declared is still listed. A second SELECT of the same name reuses the entry and overwrites
    // both attributes.
    FileEntry& entry = _get_or_create_file_entry(support::upper(*select->file_name));
    entry.organization = select->organization;
    entry.access_mode = select->access_mode;
  }
}

// COBOL's WRITE and REWRITE name a record, not a file, so this map leads back to the file. With
// record CUST-REC under file CUSTFILE, it holds CUST-REC -> CUSTFILE, and WRITE CUST-REC can be
// charged to CUSTFILE. Both sides are upper-cased to match the later lookup.
void CRUDMatrixGenerator::_collect_record_to_file_mapping(const models::CobolProgram& ast) {
  auto data = ast.get_division("DATA");
  if (!data) return;
  for (const auto& [name, section] : data->_sections) {
    if (name != "FILE" || !section) continue;
    for (const auto& item : section->field_model) {
      const Json fd = item->get_metadata("fd_file_name");
      // The type is tested first because get<std::string> throws on a JSON value that is not a
      // string.
      if (!fd.is_string() || fd.get<std::string>().empty() || item->name.empty()) continue;
      _record_to_file[support::upper(item->name)] = support::upper(fd.get<std::string>());
    }
    // Only the registered FILE section counts; a later one of the same key replaced it.
    break;
  }
}

void CRUDMatrixGenerator::_collect_open_modes(const std::vector<models::StatementPtr>& statements) {
  for (const auto& statement : statements) {
    const auto* open = dynamic_cast<const IOOpenStatement*>(statement.get());
    if (open == nullptr) continue;
    for (const auto& file : open->file_names) {
      std::string mode;
      // One OPEN may list files under different modes, so the file's own mode wins and the
      // statement's mode is only the fallback. The lookup uses the name as written in the
      // statement, before upper-casing.
      auto per_file = open->file_modes.find(file);
      if (per_file != open->file_modes.end() && per_file->is_string()) {
        mode = per_file->get<std::string>();
      }
      if (mode.empty()) mode = open->open_mode.value_or("");
      // Leaving before the entry is requested means that an OPEN without a known mode adds no file
      // to the matrix.
      if (mode.empty()) continue;
      // An OPEN creates the entry of a file that had no SELECT, but it sets no CRUD flag: opening
      // alone is not counted as access.
      append_once(_get_or_create_file_entry(support::upper(file)).open_modes, support::upper(mode));
    }
  }
}

// A file name given by the statement wins over its record. Either way the result is upper-cased,
// as the map's values already are, so it can serve directly as an entry key.
std::optional<std::string> CRUDMatrixGenerator::_resolve_file_name(
    const std::optional<std::string>& file_name,
    const std::optional<std::string>& record_name) const {
  if (non_empty(file_name)) return support::upper(*file_name);
  if (non_empty(record_name)) {
    auto it = _record_to_file.find(support::upper(*record_name));
    if (it != _record_to_file.end()) return it->second;
  }
  return std::nullopt;
}

void CRUDMatrixGenerator::_mark_file_crud(const std::vector<models::StatementPtr>& statements) {
  for (const auto& statement : statements) {
    const CobolStatement* node = statement.get();
    std::optional<std::string> file;
    // Each branch picks the flag as a pointer to member, so resolving, skipping and marking are
    // written once below. Other statements leave through the continue, so the pointer is never
    // null when used.
    bool CRUDFlags::*flag = nullptr;
    if (const auto* read = dynamic_cast<const IOReadStatement*>(node)) {
      file = _resolve_file_name(read->file_name, read->record_name);
      flag = &CRUDFlags::read;
    } else if (const auto* write = dynamic_cast<const IOWriteStatement*>(node)) {
      file = _resolve_file_name(write->file_name, write->record_name);
      flag = &CRUDFlags::create;
    } else if (const auto* rewrite = dynamic_cast<const IORewriteStatement*>(node)) {
      file = _resolve_file_name(rewrite->file_name, rewrite->record_name);
      flag = &CRUDFlags::update;
    } else if (const auto* erase = dynamic_cast<const IODeleteStatement*>(node)) {
      file = _resolve_file_name(erase->file_name, std::nullopt);
      flag = &CRUDFlags::delete_;
    } else {
      continue;
    }
    // A statement whose record belongs to no known file is dropped; no entry is made under the
    // record's name.
    if (!non_empty(file)) continue;
    _get_or_create_file_entry(*file).crud.*flag = true;
  }
}

void CRUDMatrixGenerator::_collect_cursor_declarations(
    const std::vector<models::StatementPtr>& statements) {
  // The whole list is scanned before any FETCH is marked, so a cursor resolves even if its
  // declaration stands after the FETCH in the source.
  for (const auto& statement : statements) record_cursor(statement.get());
}

void CRUDMatrixGenerator::_collect_data_division_cursors(const models::CobolProgram& ast) {
  // Most programs declare their cursors in WORKING-STORAGE; a FETCH through
  // one reads the cursor's tables all the same.
  auto data = ast.get_division("DATA");
  if (!data) return;
  // This only fills the cursor map. It adds no table entry; the tables appear once a statement
  // handled by _mark_sql_crud uses them.
  for (const korvane::ASTNode* node : data->find_all_by_type("Statement")) record_cursor(node);
}

void CRUDMatrixGenerator::record_cursor(const korvane::ASTNode* node) {
  const auto* sql = dynamic_cast<const models::ExecSQLStatement*>(node);
  if (sql == nullptr || !non_empty(sql->cursor_name)) return;
  const bool declares = dynamic_cast<const models::DeclareCursorStatement*>(sql) != nullptr ||
                        sql->sql_type() == SQLStatementType::DECLARE_CURSOR;
  if (!declares) return;
  // Indexing creates the set if needed, so a cursor declared twice ends up with the tables of both
  // declarations, and one that names no table is known but marks nothing when fetched.
  std::set<std::string>& tables = _cursor_tables[support::upper(*sql->cursor_name)];
  for (const auto& table : sql->tables) {
    if (!table.empty()) tables.insert(support::upper(table));
  }
}

void CRUDMatrixGenerator::_mark_sql_crud(const std::vector<models::StatementPtr>& statements) {
  for (const auto& statement : statements) {
    // Tables come from the SQL model's own list, which never holds names
    // from string literals or comments of the block.
    const auto* sql = dynamic_cast<const models::ExecSQLStatement*>(statement.get());
    if (sql == nullptr) continue;
    const std::string& kind = sql->sql_type();
    auto mark_all = [&](bool CRUDFlags::*flag) {
      for (const auto& table : sql->tables)
        _get_or_create_table_entry(support::upper(table)).crud.*flag = true;
    };
    // Tested before the kind, so the INSERT, UPDATE and DELETE branches below serve only
    // statements without a target table. For INSERT INTO A SELECT ... FROM B, with A as target, A
    // takes the flags of the changes and B is marked read.
    if (sql->target_table) {
      // A statement that changes one table (INSERT, UPDATE, DELETE, MERGE)
      // reads every other table it names: those of its SELECT, subqueries
      // and joins, and a MERGE's source.
      const models::SQLTableChanges& changes = sql->target_changes;
      for (const auto& table : sql->tables) {
        CRUDFlags& crud = _get_or_create_table_entry(support::upper(table)).crud;
        if (table != *sql->target_table) {
          crud.read = true;
          continue;
        }
        // Flags accumulate over the program's statements. Plain assignment would let a later
        // DELETE wipe the create flag set by an earlier INSERT.
        crud.create = crud.create || changes.insert;
        crud.update = crud.update || changes.update;
        crud.delete_ = crud.delete_ || changes.delete_;
        crud.read = crud.read || sql->target_read;
      }
    } else if (kind == SQLStatementType::INSERT) {
      mark_all(&CRUDFlags::create);
    } else if (kind == SQLStatementType::SELECT || kind == SQLStatementType::UNKNOWN) {
      // A statement of no kind of its own names tables in its subqueries
      // only (SET :X = (SELECT ...), VALUES ...).
      mark_all(&CRUDFlags::read);
    } else if (kind == SQLStatementType::UPDATE) {
      mark_all(&CRUDFlags::update);
    } else if (kind == SQLStatementType::DELETE) {
      mark_all(&CRUDFlags::delete_);
    } else if (kind == SQLStatementType::DECLARE_CURSOR) {
      for (const auto& table : sql->tables) {
        TableEntry& entry = _get_or_create_table_entry(support::upper(table));
        entry.crud.read = true;
        if (non_empty(sql->cursor_name))
          append_once(entry.cursors, support::upper(*sql->cursor_name));
      }
    } else if (kind == SQLStatementType::FETCH) {
      if (!non_empty(sql->cursor_name)) continue;
      const std::string cursor = support::upper(*sql->cursor_name);
      auto declared = _cursor_tables.find(cursor);
      // A FETCH carries only the cursor's name, so without a recorded declaration there is no
      // table to mark.
      if (declared == _cursor_tables.end()) continue;
      for (const auto& table : declared->second) {
        // The names in the cursor map were upper-cased when recorded, so they are used as keys
        // unchanged. Fetching C1 over ORDERS twice leaves one ORDERS entry, marked read, with C1
        // listed once.
        TableEntry& entry = _get_or_create_table_entry(table);
        entry.crud.read = true;
        append_once(entry.cursors, cursor);
      }
    }
  }
}

// Finds the entry by exact name, so callers pass it upper-cased. The index stores positions, which
// stay valid as the vector grows; the returned reference does not, because the next new entry may
// move the storage. Use it before asking for another.
FileEntry& CRUDMatrixGenerator::_get_or_create_file_entry(const std::string& file_name) {
  // The current size is the position a new entry will take: with two entries stored, a new name
  // gets 2 and the push_back fills it. For a known name emplace changes nothing and the old
  // position stands.
  auto [it, added] = _file_index.emplace(file_name, _file_entries.size());
  if (added) _file_entries.push_back(FileEntry{entry_program_name(), file_name, {}, {}, {}, {}});
  return _file_entries[it->second];
}

// Works as for files but with an index of its own, so a table and a file of the same name keep
// separate entries and flags.
TableEntry& CRUDMatrixGenerator::_get_or_create_table_entry(const std::string& table_name) {
  auto [it, added] = _table_index.emplace(table_name, _table_entries.size());
  if (added) _table_entries.push_back(TableEntry{entry_program_name(), table_name, {}, {}});
  return _table_entries[it->second];
}

}  // namespace korvane::analysis
