#pragma once

// The child walks, byte sizes and alignment rules the record layout is built from.
// Only the byte_positions module's sources and its tests include this header.

#include "korvane/generators/data/byte_positions.hpp"

namespace korvane::generators::data {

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

std::optional<OccursBounds> _occurs_dict(const models::CobolDataItem& item);

// Every level-77 item anywhere below `item`, in source order, those below
// another nested level-77 item included.
std::vector<const models::CobolDataItem*> _find_misnested_level_77_items(
    const models::CobolDataItem& item);

}  // namespace korvane::generators::data
