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

// Data children: the item's data-item children whose level is not 77 (a
// level-77 entry the parser nested under another is laid out on its own).
std::vector<const models::CobolDataItem*> _direct_data_children(const models::CobolDataItem& item);
std::vector<const models::ConditionNameItem*> _direct_condition_children(
    const models::CobolDataItem& item);

// Bytes of one occurrence of an elementary item, by its USAGE and PICTURE:
// PROCEDURE-POINTER 8, POINTER, FUNCTION-POINTER, INDEX and COMP-1 4,
// COMP-2 8, packed (d + 1) / 2 rounded up,
// binary 2/4/8 by digits, national two bytes a position, anything else its
// PICTURE size; SIGN SEPARATE on a DISPLAY signed item adds the sign byte.
// USAGE texts are read through the
// data model's one classification (synonyms, any case).
std::int64_t _elementary_byte_length(const models::CobolDataItem& item);

// The boundary a SYNCHRONIZED elementary item is put on: binary 2 up to
// four digits, else 4; COMP-1, INDEX and pointers 4; COMP-2 8. 1 (no slack)
// for any other item, a group or an item without SYNCHRONIZED.
std::int64_t _sync_alignment(const models::CobolDataItem& item);

using SiblingMap = std::map<std::string, const models::CobolDataItem*>;

// The names `item` redefines hop by hop, each as written, looked up through
// `siblings_by_name` (upper-cased names); stops at a repeat or an unknown
// name (which is still listed).
std::vector<std::string> _walk_redefines_chain(const models::CobolDataItem& item,
                                               const SiblingMap& siblings_by_name);

std::optional<OccursBounds> _occurs_dict(const models::CobolDataItem& item);

// The record root first, then its level-88 entries, then each child's block
// (descendants, the child itself, its level-88 entries). Groups nest at most
// kMaxLayoutDepth deep; deeper entries are laid out as elementary.
inline constexpr int kMaxLayoutDepth = 256;
std::vector<LayoutItem> compute_record_layout(const models::CobolDataItem& record);

// Every level-77 item anywhere below `item`, in source order, those below
// another nested level-77 item included.
std::vector<const models::CobolDataItem*> _find_misnested_level_77_items(
    const models::CobolDataItem& item);

// The `data-items` payload: {"items": [...], "unresolved": []}, sections in
// the order FILE, WORKING-STORAGE, LOCAL-STORAGE, LINKAGE.
Json compute_program_field_model(const models::CobolProgram& program);
// The same two members written into an object `out` holds open, one record
// at a time: a whole program's layout never sits in memory.
void write_program_field_model(const models::CobolProgram& program, support::JsonSink& out);

}  // namespace korvane::generators::data
