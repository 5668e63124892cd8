#pragma once

// The DATA DIVISION entries that are no ordinary data descriptions: level-88
// condition names with their value lists, level-66 RENAMES entries, and
// EXEC SQL blocks written among the data items. The parser builds nodes and
// moves the stream; the DATA DIVISION driver places them in the tree.

#include <memory>

#include "korvane/core/parser_interfaces.hpp"
#include "korvane/models/field_model.hpp"
#include "korvane/models/sql_nodes.hpp"

namespace korvane::parsers::divisions {

class SpecialEntryParser {
 public:
  // Cursor on the level number 88. Null when no name follows it. Values are
  // stored as written, a string literal without its delimiters and marked
  // as quoted; a range adds the low value and "THROUGH:" + high.
  // VALUE and VALUES (with IS or ARE) both open the value list.
  std::shared_ptr<models::ConditionNameItem> parse_condition_name_item(
      core::ITokenStream& lexeme_feed) const;

  // Cursor on the level number 66. Null for a malformed entry (the rest of
  // it is passed over up to its period or the next level number).
  std::shared_ptr<models::RenamesItem> parse_renames_item(core::ITokenStream& lexeme_feed) const;

  // Cursor on EXEC. Null when the block holds no text.
  std::shared_ptr<models::ExecSQLStatement> parse_exec_sql_in_data(
      core::ITokenStream& lexeme_feed) const;
};

}  // namespace korvane::parsers::divisions
