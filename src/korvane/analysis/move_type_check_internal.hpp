#pragma once

// The PICTURE and literal classifiers the MOVE checker is built on.
// Only the move_type_check module's sources and its tests include this header.

#include <optional>
#include <string_view>

#include "korvane/analysis/move_type_check.hpp"

namespace korvane::analysis {

// Category of a PICTURE clause, read from its character string alone.
DataCategory _classify_picture(const models::PictureClause* pic);
DataCategory _classify_picture(std::string_view pattern);
// Category of an operand text that names no catalogued item.
DataCategory _classify_literal(std::string_view value);
// The category a figurative constant (ALL literal included) moves as, for
// the pair tables; none for NULL and for any text that is no figurative
// constant.
std::optional<DataCategory> _figurative_sender_category(std::string_view value);

}  // namespace korvane::analysis
