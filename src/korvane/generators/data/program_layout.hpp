#pragma once

// The per-program layout index: which record and which elementary field a
// data name denotes, which records a file's FD or SD owns, and what is known
// about each file. Built once per program (`build` from a parsed program,
// `from_file` from a source file); afterwards only `ambiguities` (by the
// name lookups) and, once, `unresolved` (by `from_file`) change.
//
// Contract for callers (constant folding, boundary inventory, fixtures):
// - A nested program's index holds its own records and, after them, the
//   GLOBAL records (and GLOBAL files) of the programs around it that its
//   own do not hide: a name means the nearest program's entry that fits it.
// - Names are compared upper-cased; requests are trimmed before splitting.
// - `resolve` accepts a bare name (CUST-ID), OF/IN-qualified names
//   (CUST-ID OF ORDER-REC, any number of qualifiers, any order, levels may
//   be skipped) and dotted names (ORDER-REC.CUST-ID). It answers the one
//   elementary field the name denotes, or null: no match, several matches
//   (recorded in `ambiguities`), a group item (only elementary fields are
//   indexed), a subscripted text such as A(1) (strip subscripts first).
//   A level-88 name resolves to the field it qualifies, when no field bears
//   that name.
// - Lookups never raise for a text argument. The returned pointers stay
//   valid as long as the index lives.
// - Fields come from `flatten_record` with FILLER and REDEFINES fields
//   included and OCCURS tables not expanded, so every table field resolves
//   by its own name.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "korvane/generators/data/layout.hpp"
#include "korvane/models/field_model.hpp"
#include "korvane/models/program.hpp"
#include "korvane/support/json.hpp"

namespace korvane::generators::data {

// One elementary field of one record: its flattened description, the key
// of its record's section ("file", "working_storage", "local_storage",
// "linkage") and the top-level record that holds it; `scope` is 0 for the
// program's own records, n for a GLOBAL record of the n-th program around
// it (a name means the nearest one).
struct ResolvedField {
  FieldSpecPtr field_def;
  std::string section;
  const models::CobolDataItem* record = nullptr;
  int scope = 0;

  bool operator==(const ResolvedField& other) const {
    return field_def == other.field_def && section == other.section && record == other.record;
  }
};

// The SELECT and FD/SD facts of one file, merged; immutable.
struct FileFacts {
  std::string file_name;  // upper-cased
  std::optional<std::string> organization;
  std::optional<std::string> access_mode;
  std::optional<std::string> record_key;
  Json alternate_keys = Json::array();  // list of maps, the SELECT's order
  std::optional<std::string> relative_key;
  std::optional<std::string> file_status_field;
  bool is_optional = false;
  std::optional<std::int64_t> record_contains;
  std::optional<std::int64_t> record_contains_min;
  std::optional<std::int64_t> record_contains_max;
  std::optional<std::string> recording_mode;
  std::vector<std::string> record_names;  // as written, source order
  std::string record_type = "FD";         // "FD" or "SD"

  bool operator==(const FileFacts&) const = default;
};

// A name request split into its base name and qualifiers, upper-cased:
// "A OF B IN C" (split at OF/IN), "C.B.A" (split at dots), or a bare name.
// Null when nothing is left after splitting. `request` is already trimmed.
struct NameRequest {
  std::string base;
  std::vector<std::string> qualifiers;
};
std::optional<NameRequest> _split_request(const std::string& request);

// (section key, record) as the record map holds it.
using SectionRecord = std::pair<std::string, const models::CobolDataItem*>;

class ProgramLayoutIndex {
 public:
  ProgramLayoutIndex();

  // Indexes a parsed program; the index keeps the program alive.
  static std::unique_ptr<ProgramLayoutIndex> build(std::shared_ptr<models::CobolProgram> ast);

  // Parses the file (expanding COPY through `copybook_paths` when given)
  // and indexes it. Raises ProgramLayoutError: "<path>: no such file";
  // "<path>: unresolved copybook dependency: <why>" (strict, a missing or
  // circular copybook; the preprocessor error is its cause); "Parse failed
  // for <path>" and the parse's errors, one a line. Not strict, a missing or
  // circular copybook parses the file again without expansion and notes
  // "copybooks not expanded: <why>" on `unresolved`.
  static std::unique_ptr<ProgramLayoutIndex> from_file(
      const std::filesystem::path& path,
      const std::optional<std::vector<std::string>>& copybook_paths = std::nullopt,
      bool strict_copybooks = true);

  // File lookups by file name (upper-cased, not trimmed).
  std::vector<const models::CobolDataItem*> records_for_file(const std::string& file_name) const;
  const models::CobolDataItem* record_for_file(const std::string& file_name) const;
  const FileFacts* file_facts(const std::string& file_name) const;

  // Name lookups (see the contract above). Null for no or several matches.
  const ResolvedField* resolve(const std::optional<std::string>& name);
  std::optional<std::string> section_of(const std::optional<std::string>& name);
  // A top-level record by its name (trimmed, upper-cased; no qualification).
  const models::CobolDataItem* record_named(const std::optional<std::string>& name);
  std::vector<const models::CobolDataItem*> linkage_records() const;
  std::vector<const models::CobolDataItem*> working_storage_records() const;
  // Every top-level record of every section, sections in index order.
  std::vector<const models::CobolDataItem*> all_records() const;
  // The OCCURS ... DEPENDING ON tables of every record, worked out once.
  const std::vector<DependingOccurrence>& depending_tables();

  // The indexed program (null before build).
  std::shared_ptr<models::CobolProgram> ast;
  // Ambiguous requests, each with the sorted texts of its candidates.
  std::map<std::string, std::vector<std::string>> ambiguities;
  // Notes on what construction or loading left unplaced, in order found.
  std::vector<std::string> unresolved;
  // The warnings of the parse from_file made (empty after build alone).
  std::vector<std::string> parse_warnings;

  // Every indexed field (FILLER ones too) by upper-cased name.
  std::map<std::string, std::vector<std::shared_ptr<const ResolvedField>>> _name_index;
  // The fields each level-88 name (upper-cased) belongs to; the constraint
  // lookup reads it. Field and condition lists hold shared ResolvedFields: a
  // condition entry is the very object the field entry holds.
  std::map<std::string, std::vector<std::shared_ptr<const ResolvedField>>> _condition_index;
  // Records by section key: always the four keys, in indexing order (the
  // fold lookup walks it).
  std::vector<std::pair<std::string, std::vector<const models::CobolDataItem*>>> _section_records;

 private:
  void _build(std::shared_ptr<models::CobolProgram> program);
  void _index_record(const models::CobolDataItem& record, const std::string& section,
                     int scope = 0);
  void _collect_file_facts(const models::CobolProgram& program);
  // The GLOBAL files of containers the program's names reach.
  std::set<std::string> _inherited_files;

  std::map<std::string, std::vector<const models::CobolDataItem*>> _records_by_file;
  std::map<std::string, FileFacts> _file_facts;
  std::map<std::string, std::vector<SectionRecord>> _records_by_name;
  std::optional<std::vector<DependingOccurrence>> _depending_tables;
};

}  // namespace korvane::generators::data
