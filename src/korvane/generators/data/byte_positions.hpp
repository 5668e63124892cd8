#pragma once

// Byte-accurate positions of a program's data items, as IBM Enterprise
// COBOL lays them out: for every entry of a record, its offset from the
// start of the record, the length of one occurrence, its REDEFINES chain,
// OCCURS bounds and level-88 values; level-66 RENAMES entries after their
// record. Offsets are record-relative: every record root starts at byte 0.
// SYNCHRONIZED binary, floating-point, index and pointer items get the
// slack bytes that put them on their boundary (counted from the record's
// start, which is doubleword-aligned), and an occurrence of a table holding
// such items ends with the slack bytes that align the next one. A table
// with OCCURS DEPENDING ON counts at its maximum (what is allocated); what
// follows it moves with its count, so those offsets are ambiguous (null).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvane/models/field_model.hpp"
#include "korvane/models/program.hpp"
#include "korvane/support/json.hpp"

namespace korvane::generators::data {

struct OccursBounds {
  std::int64_t min = 0;
  std::int64_t max = 0;
  bool operator==(const OccursBounds&) const = default;
};

// One entry of a record's byte layout: the root, a data item below it, or a
// level-88 condition name (which repeats its item's offset and length).
struct LayoutItem {
  std::string name;
  std::string qualified_name;
  std::int64_t level = 0;
  bool is_group = false;
  std::optional<std::string> picture;
  std::optional<std::string> usage;
  std::optional<std::int64_t> byte_offset;  // null when offset_ambiguous
  std::int64_t byte_length = 0;             // one occurrence
  bool offset_ambiguous = false;
  std::vector<std::string> redefines_chain;
  std::optional<OccursBounds> occurs;
  std::vector<std::string> condition_values;
  std::optional<std::string> parent_qualified_name;

  // The thirteen fields under their own names, in declaration order.
  Json to_dict() const;
  void write_json(support::JsonSink& out) const;
  bool operator==(const LayoutItem&) const = default;
};

using SiblingMap = std::map<std::string, const models::CobolDataItem*>;

// The names `item` redefines hop by hop, each as written, looked up through
// `siblings_by_name` (upper-cased names); stops at a repeat or an unknown
// name (which is still listed).
std::vector<std::string> _walk_redefines_chain(const models::CobolDataItem& item,
                                               const SiblingMap& siblings_by_name);

// The record root first, then its level-88 entries, then each child's block
// (descendants, the child itself, its level-88 entries). Groups nest at most
// kMaxLayoutDepth deep; deeper entries are laid out as elementary. Offsets
// and lengths are the model's models::RecordStorage.
inline constexpr int kMaxLayoutDepth = models::kMaxStorageDepth;
std::vector<LayoutItem> compute_record_layout(const models::CobolDataItem& record);

// The level-66 entries of a program's DATA DIVISION by the record each
// follows (the record whose bytes it regroups).
using RenamesByRecord =
    std::map<const models::CobolDataItem*, std::vector<const models::RenamesItem*>>;
RenamesByRecord program_renames(const models::CobolProgram& program);
// A RENAMES whose first or last item is a table (has OCCURS) or lies in
// one: no RENAMES can name one occurrence, so the compiler refuses it.
// `table` is the OCCURS entry's name; `at_table` when the operand is that
// entry itself.
struct RenamesTableFault {
  std::string table;
  bool at_table = false;
};
std::optional<RenamesTableFault> renames_table_fault(const models::RenamesItem& renames,
                                                     const std::vector<LayoutItem>& record_layout);
// The layout entry of a RENAMES over its record's layout: from the start of
// its first item to the end of its last. Null when a name is not there, or
// when the RENAMES starts or ends in a table.
std::optional<LayoutItem> renames_layout_entry(const models::RenamesItem& renames,
                                               const std::vector<LayoutItem>& record_layout);

// The `data-items` payload: {"items": [...], "unresolved": []}, sections in
// the order FILE, WORKING-STORAGE, LOCAL-STORAGE, LINKAGE.
Json compute_program_field_model(const models::CobolProgram& program);
// The same two members written into an object `out` holds open, one record
// at a time: a whole program's layout never sits in memory.
void write_program_field_model(const models::CobolProgram& program, support::JsonSink& out);

}  // namespace korvane::generators::data
