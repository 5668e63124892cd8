#pragma once

// Data description entries of one DATA DIVISION section (or a bare
// copybook): levels 01-49 and 77 with their clauses, level-88 condition
// names under the item they qualify, level-66 RENAMES entries and EXEC SQL
// blocks at section level. Subordinate items become children of their group
// by level number.
//
// Reading stops, without consuming, at the next section or division header,
// an FD or SD entry, END PROGRAM or the end of input. Problems are reported
// to the host (warnings for tolerated ones, errors for entries that had to
// be dropped) and reading goes on; every pass consumes at least one token.
// Line ends (NEWLINE tokens) may stand anywhere between words.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/core/parser_interfaces.hpp"
#include "korvane/models/field_model.hpp"
#include "korvane/syntax/ast_node.hpp"
#include "korvane/syntax/lexer.hpp"

namespace korvane::parsers::divisions {

class DataEntryParser {
 public:
  explicit DataEntryParser(core::IParseHost* host = nullptr, std::string section_name = "");

  // The section's top-level nodes in source order: level-01 and level-77
  // items (and items whose level has no group above them), RenamesItem
  // nodes and EXEC SQL nodes.
  std::vector<korvane::NodePtr> parse_data_section(core::ITokenStream& lexeme_feed) const;

  // One entry of level 01-49 or 77, cursor on its level number: the item
  // with its clauses, through its period. No children are attached.
  std::shared_ptr<models::CobolDataItem> parse_data_entry(core::ITokenStream& lexeme_feed) const;

  // True where a section's entries end (see above). Consumes nothing.
  static bool at_section_end(const core::ITokenStream& lexeme_feed);

  core::IParseHost* host;
  std::string section_name;

 private:
  void warn(const std::string& message) const;
  void error(const std::string& message, const Token* token) const;
  std::string where(const Token* token) const;
  std::string where(int line) const;
  // Warns of a numeric PICTURE with more digit positions than its usage holds.
  void check_digit_limit(const models::CobolDataItem& item) const;
  void skip_entry(core::ITokenStream& lexeme_feed) const;
  bool parse_clause(core::ITokenStream& lexeme_feed, models::CobolDataItem& item) const;
  void parse_picture(core::ITokenStream& lexeme_feed, models::CobolDataItem& item) const;
  void parse_sql_type(core::ITokenStream& lexeme_feed, models::CobolDataItem& item) const;
  void parse_value(core::ITokenStream& lexeme_feed, models::CobolDataItem& item) const;
  void parse_occurs(core::ITokenStream& lexeme_feed, models::CobolDataItem& item) const;
};

// The entry the DATA DIVISION driver calls for each section.
std::vector<korvane::NodePtr> parse_data_section(core::ITokenStream& lexeme_feed,
                                                 core::IParseHost* host,
                                                 std::string_view section_name);

}  // namespace korvane::parsers::divisions
