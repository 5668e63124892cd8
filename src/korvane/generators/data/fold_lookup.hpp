#pragma once

// The program layout index seen through constant folding's field layer:
// names resolve through the index, and writes reach every field whose bytes
// they share (fields under a group, REDEFINES overlays, records of one file
// or of one REDEFINES family sharing their storage, level-66 RENAMES
// entries and level-88 names over groups). Each file's records share its
// record area; the I-O-CONTROL paragraph's SAME RECORD AREA and SAME AREA
// clauses join the record areas of the files they name. The parameters of the program's USING
// lists may be one storage (a caller may pass an item twice, or an item and
// a part of it): a write to one may reach the others. Once a SET takes or sets an address,
// the LINKAGE items and the items whose address it takes may change
// through another name at any time, as may an item whose address a CALL
// passes: folding never claims them.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "korvane/analysis/constant_folding.hpp"
#include "korvane/generators/data/program_layout.hpp"

namespace korvane::generators::data {

class IndexFieldLookup : public analysis::FieldLookup {
 public:
  // The index must outlive this lookup.
  explicit IndexFieldLookup(ProgramLayoutIndex& index);
  ~IndexFieldLookup() override;

  std::optional<analysis::FoldField> resolve(const std::string& name) override;
  std::vector<std::string> overlapped_fields(const std::string& name) override;
  std::vector<std::string> file_record_fields(const std::string& file_name) override;
  std::vector<std::string> outside_written_fields() override;
  std::vector<std::string> file_status_fields(const std::string& name) override;
  std::vector<std::string> caller_storage_fields() override;
  std::vector<std::string> external_fields() override;
  std::vector<std::string> aliased_fields(const std::string& name) override;
  std::vector<analysis::FoldField> group_fields(const std::string& name) override;
  std::optional<analysis::GroupLayout> group_layout(const std::string& name) override;
  std::optional<std::string> condition_first_value(const std::string& name) override;
  std::optional<std::vector<analysis::GroupMember>> group_members(const std::string& name) override;
  std::optional<analysis::SpanLayout> span_layout(const std::string& name) override;

 private:
  struct Entry {
    std::string area;  // storage shared by overlapping records
    std::int64_t lo = 0;
    std::int64_t hi = 0;  // exclusive; a table entry spans the whole table
    std::string qualified_name;
    std::string record_upper;
    std::vector<std::string> path_upper;
    bool elementary = false;
    bool linkage = false;   // the caller's storage
    bool in_table = false;  // the entry or a group holding it has OCCURS
    bool renames = false;   // a level-66 entry
    // Per name of `path_upper`: that item is a FILLER or has REDEFINES or
    // OCCURS.
    std::vector<bool> odd_at;
    // The first occurrence's place and one occurrence's length; below
    // zero where not known.
    std::int64_t first = -1;
    std::int64_t length = 0;
    // Each table around the entry (its own OCCURS too), outermost first:
    // the length of one occurrence and the number of occurrences; zero
    // occurrences where the table's length varies.
    std::vector<std::pair<std::int64_t, std::int64_t>> dims;
    // Per name of `path_upper`: a FILLER, and an item with REDEFINES.
    std::vector<bool> filler_at;
    std::vector<bool> redefines_at;
  };
  // What the field's own entry and its groups say of how it is written.
  struct Traits {
    bool justified = false;
    bool scaled = false;    // a P in its PICTURE
    bool outside = false;   // EXTERNAL, or GLOBAL with contained programs
    bool external = false;  // EXTERNAL, its own entry or a group's
    bool binary = false;    // binary storage, its own USAGE or a group's
    // A USAGE other than DISPLAY, its own or a group's.
    bool not_display = false;
    bool separate_sign = false;  // SIGN ... SEPARATE, its own or a group's
    // An edited PICTURE's symbols as the fold reads them (FoldField's
    // edit_symbols); empty when the fold does not edit into the item.
    std::string edit_symbols;
    bool blank_when_zero = false;
    analysis::FoldField::InitialValue initial = analysis::FoldField::InitialValue::None;
    std::string value_literal;  // the VALUE clause as written, when Literal
  };
  void add_record(const models::CobolDataItem& record, const std::string& area,
                  const std::string& file, const std::vector<const models::RenamesItem*>& renames,
                  bool linkage);
  // The fields whose storage a SET ADDRESS OF makes reachable through
  // another name, as outside-written.
  void add_addressed(const models::CobolProgram& program);
  // `values_kept`: the record's VALUE clauses give its items their
  // values (WORKING-STORAGE, LOCAL-STORAGE).
  void add_traits(const models::CobolDataItem& record, bool global_shared, bool values_kept);
  std::vector<std::string> overlaps_of(const std::vector<std::size_t>& targets) const;
  // The entries a name denotes (a level-88 name: the item it belongs to).
  std::vector<std::size_t> targets_of(const std::string& name);

  ProgramLayoutIndex& index_;
  std::vector<Entry> entries_;
  std::map<std::string, std::vector<std::size_t>> by_name_;
  std::map<std::string, std::vector<std::size_t>> by_qualified_;
  std::map<std::string, std::vector<std::size_t>> fields_by_area_;
  std::map<std::string, std::vector<std::size_t>> fields_by_file_;
  // Level-88 names (upper-cased) to the entries they test.
  std::map<std::string, std::vector<std::size_t>> by_condition_;
  std::map<std::string, Traits> traits_;  // by qualified name
  // A CURRENCY SIGN clause of the program (or one around it): the $ of a
  // PICTURE may stand for another string, so such PICTUREs are not edited.
  bool own_currency_ = false;
  // Level-88 names (upper-cased) to the first value of each declaration,
  // written as a MOVE literal.
  std::map<std::string, std::vector<std::string>> condition_first_;
  std::vector<std::string> linkage_fields_;
  std::set<std::string> addressed_;  // qualified names, outside-written
  // The records (upper case) of the program's PROCEDURE DIVISION and ENTRY
  // USING lists: a caller may pass one storage for any two of them.
  std::set<std::string> parameters_;
};

analysis::FoldCategory fold_category(FieldCategory category);

}  // namespace korvane::generators::data
