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

// Bytes of one occurrence of an elementary item and the boundary a
// SYNCHRONIZED one is put on: the model's one rule
// (models::elementary_storage_size, models::sync_boundary).
std::int64_t _elementary_byte_length(const models::CobolDataItem& item);
std::int64_t _sync_alignment(const models::CobolDataItem& item);

std::optional<OccursBounds> _occurs_dict(const models::CobolDataItem& item);

// Every level-77 item anywhere below `item`, in source order, those below
// another nested level-77 item included.
std::vector<const models::CobolDataItem*> _find_misnested_level_77_items(
    const models::CobolDataItem& item);

}  // namespace korvane::generators::data
