#pragma once

// The IDENTIFICATION DIVISION: PROGRAM-ID and the six optional paragraphs,
// read into seven entries that become the division node's metadata.
//
// The optional paragraphs are COBOL-74 comment entries: free text that in
// the oldest style ends only at the next entry starting in Area A. Where the
// header column is known, a comment entry may therefore hold text shaped
// like a division header, indented into Area B, without ending the division.
//
// A class definition names its units with CLASS-ID, FACTORY, OBJECT and
// METHOD-ID instead of PROGRAM-ID; the name goes to "program_id" all the
// same, and the kind of unit to IdentificationInfo::unit_kind.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/core/division_base.hpp"
#include "korvane/core/parser_interfaces.hpp"
#include "korvane/models/program.hpp"
#include "korvane/support/json.hpp"
#include "korvane/syntax/lexer.hpp"

namespace korvane::parsers::divisions {

// The seven entries; a paragraph that does not occur stays empty (none), one
// that occurs without text holds "".
struct IdentificationInfo {
  std::optional<std::string> program_id;
  std::optional<std::string> author;
  std::optional<std::string> installation;
  std::optional<std::string> date_written;
  std::optional<std::string> date_compiled;
  std::optional<std::string> remarks;
  std::optional<std::string> security;
  // The attributes written after the PROGRAM-ID name; not in to_dict.
  bool is_recursive = false;
  bool is_initial = false;
  bool is_common = false;
  // The paragraph that named the unit: PROGRAM-ID, CLASS-ID, FACTORY,
  // OBJECT or METHOD-ID. A FACTORY or OBJECT unit is named by its keyword.
  models::ProgramUnit unit_kind = models::ProgramUnit::PROGRAM;

  // The entry for a paragraph keyword ("DATE-WRITTEN" -> date_written), or
  // null for a word that is no optional paragraph.
  std::optional<std::string>* entry_for(std::string_view keyword);
  // {"program_id", "author", "installation", "date_written",
  //  "date_compiled", "remarks", "security"}, null for the empty ones.
  Json to_dict() const;
};

class IdentificationDivisionParser : public core::DivisionParser<IdentificationInfo> {
 public:
  IdentificationDivisionParser();
  ~IdentificationDivisionParser() override;

  std::optional<std::string> division_name() const override { return "IDENTIFICATION"; }
  const std::vector<std::string>& division_keywords() const override;

  static constexpr std::array<std::string_view, 6> COMMENT_ENTRY_CLAUSES = {
      "AUTHOR", "INSTALLATION", "DATE-WRITTEN", "DATE-COMPILED", "REMARKS", "SECURITY"};

  bool _token_in_area_a(const Token* token) const;
  bool _at_comment_entry_aware_boundary(const core::ITokenStream& lexeme_feed,
                                        bool in_comment_entry) const;
  // Reads up to, not including, the next division header. Raises ParseError
  // for a missing PROGRAM-ID and for a paragraph keyword without its period.
  IdentificationInfo parse_division(core::ITokenStream& lexeme_feed) override;
  // The name; the attributes after it go to `info`.
  std::string _parse_program_id(core::ITokenStream& lexeme_feed,
                                IdentificationInfo* info = nullptr);
  // CLASS-ID or METHOD-ID at the cursor: the class or method name; the
  // phrases after it (INHERITS ..., OVERRIDE) are passed over up to the
  // period.
  std::string _parse_unit_id(core::ITokenStream& lexeme_feed);
  std::string _parse_clause_value(core::ITokenStream& lexeme_feed, bool in_comment_entry = false);
  // A CobolDivision named "IDENTIFICATION" whose metadata holds the seven
  // entries.
  NodePtr _create_ast_node(const Token* division_token, const IdentificationInfo& division_content,
                           const SourceLocation& start_location) override;
};

}  // namespace korvane::parsers::divisions
