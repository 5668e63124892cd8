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
//
// In the REPORT SECTION an RD entry opens each report and the entries after
// it describe its report groups: their TYPE, LINE, NEXT GROUP, COLUMN,
// GROUP INDICATE, SOURCE, SUM, RESET and PRESENT clauses are read with the
// ordinary ones. The RD's clauses go to the metadata entries "rd_report_name"
// and "rd_clauses" of each level-01 group of the report, and each entry's
// report clauses to its metadata entry "report_clauses".

#include <memory>
#include <string>
#include <string_view>
#include <utility>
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
  bool in_report_section() const;
  // A word that opens a clause of a data description entry here (the report
  // group clauses count in the REPORT SECTION only).
  bool is_entry_clause_word(std::string_view upper_word) const;
  // The RD entry at the cursor through its period: its name (empty when left
  // out) and its clauses.
  std::pair<std::string, Json> parse_report_description(core::ITokenStream& lexeme_feed) const;
  // One report group clause at the cursor into the item's "report_clauses";
  // false, consuming nothing, when none starts there.
  bool parse_report_clause(core::ITokenStream& lexeme_feed, models::CobolDataItem& item) const;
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
