#pragma once

// DATA DIVISION items that nothing names. An item is used when a statement
// (condition, subscript and EXEC block included) names it, directly or
// through one of its condition names; when the ENVIRONMENT DIVISION names it
// (RECORD KEY, ALTERNATE RECORD KEY, RELATIVE KEY, FILE STATUS, PASSWORD
// ...); when the DATA DIVISION names it (OCCURS DEPENDING ON and KEY,
// REDEFINES, RENAMES, an FD's RECORD VARYING DEPENDING ON, LINAGE, LABEL
// RECORDS, VALUE OF, DATA RECORDS); or, for a group, when any item under it
// is used. Removing an item named anywhere breaks the compile, so none of
// those is reported. A statement also uses members it does not name: one
// that reads or writes a group whole (MOVE, CALL, INITIALIZE, a comparison,
// an EXEC block's INTO ...) every item under it, redefinitions among them
// included; a statement naming a RENAMES item every item the RENAMES spans;
// READ and RETURN every record of their file; SORT and MERGE with USING or
// GIVING the records of the sort file and of the files they name; the file
// system the FILE STATUS items and keys of FILE-CONTROL; MOVE, ADD and SUBTRACT
// CORRESPONDING the same-named members of its two groups; EXEC SQL the
// elementary items of a host structure. A SEARCH steps through its table
// and uses no member for it. A view that redefines a used item, and a
// sibling of a used member, are not used by that. The PROCEDURE DIVISION
// header's USING and RETURNING items and those of ENTRY USING are the
// interface: the caller's storage, used whole. A table whose INDEXED BY
// index is used is used.
// A RENAMES entry nothing names is reported too. FILLER items are never
// reported, nor counted; nor are the members the SQL coprocessor declares
// under a SQL TYPE IS item (the item is reported when nothing uses it).
// In the REPORT SECTION the report writer reads the items its
// clauses name (SOURCE, SUM, RESET ON, PRESENT WHEN, PRESENT AFTER, UPON,
// a group's CONTROL HEADING or FOOTING name and an RD's CONTROLS), each
// whole, as a statement does; and it presents every report item itself, so
// none of those is reported.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "korvane/models/data_access.hpp"
#include "korvane/models/field_model.hpp"
#include "korvane/models/program.hpp"
#include "korvane/support/json.hpp"

namespace korvane::analysis {

// Upper-case COBOL reserved words: never data names. The clone fingerprints
// keep them when they blank out names.
const std::unordered_set<std::string>& _NON_IDENTIFIER_WORDS();

// The program's own data description entries (its DATA DIVISION, contained
// programs left out) in source order, each group before its members.
std::vector<std::shared_ptr<models::CobolDataItem>> collect_declared_items(
    const models::CobolProgram& program);

struct UnusedItem {
  std::string name;
  std::int64_t level = 0;
  std::optional<korvane::SourceLocation> location;
  // None when no copybook-origin information was given.
  std::optional<bool> from_copybook;

  // {"name", "level", "location", "from_copybook"}; absent values are null.
  Json to_dict() const;
};

class UnusedVariableReport {
 public:
  std::string program_name;
  // Named (non-FILLER) data items, RENAMES entries among them.
  std::size_t total_variables = 0;
  std::vector<UnusedItem> unused_items;
  // Unused copybook items left out because copybook variables were excluded.
  std::size_t excluded_copybook_items = 0;
  bool copybook_origin_known = false;

  std::size_t unused_count() const { return unused_items.size(); }

  // {"program_name", "total_variables", "unused_count",
  // "copybook_origin_known", "excluded_copybook_items", "unused_items"}
  Json to_dict() const;
};

class UnusedVariableAnalyzer {
 public:
  // Names whose use reaches members the statement does not name: the
  // (sending, receiving) groups of CORRESPONDING statements, and the host
  // structures of EXEC SQL blocks, which stand for their elementary items.
  struct MemberUses {
    std::vector<std::pair<models::DataRef, models::DataRef>> corresponding;
    // CORRESPONDING in a contained program between an outer group it names
    // and a group it declares itself (that program's item).
    std::vector<std::pair<models::DataRef, const models::CobolDataItem*>> corresponding_with_own;
    std::vector<models::DataRef> host_structures;
    // Unqualified names a statement reads or writes whole (every byte of a
    // group with it); the table a SEARCH steps through is not one.
    std::unordered_set<std::string> whole;
    // Qualified references that stand for no such use (upper case).
    std::vector<models::DataRef> not_whole_qualified;
  };

  // `copybook_item_names`: upper-cased names of the items that came from
  // copybooks, or none when that is unknown (an empty set means "none of
  // them"). With `include_copybook_variables` false, unused items of those
  // names are left out.
  UnusedVariableReport analyze(const models::CobolProgram& program,
                               bool include_copybook_variables = true,
                               const std::optional<std::unordered_set<std::string>>&
                                   copybook_item_names = std::nullopt) const;

 private:
  // Upper-cased words the PROCEDURE DIVISION names, outside literals: the
  // program's own, and those of its contained programs that can still name
  // one of its items (a name a contained program, or one between, declares
  // itself hides the outer item there).
  struct ReferencedWords {
    std::unordered_set<std::string> own;
    std::unordered_set<std::string> from_contained;
    // The same way apart.
    MemberUses own_members;
    MemberUses members_from_contained;
    // Qualified references (X OF A), upper case, kept whole: each names
    // only the item its qualifiers single out, not every item called X.
    std::vector<models::DataRef> own_qualified;
    std::vector<models::DataRef> qualified_from_contained;
  };
  static ReferencedWords _referenced_words(const models::CobolProgram& program);
};

}  // namespace korvane::analysis
