#pragma once

// Embedded EXEC blocks of the PROCEDURE DIVISION: EXEC SQL (handed to the
// SQL model), EXEC CICS and EXEC IMS / EXEC DLI (kept as plain nodes with
// their command, text and options or arguments).

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvane/core/interfaces.hpp"
#include "korvane/node_root.hpp"
#include "korvane/parsers/statements/_utils.hpp"
#include "korvane/support/json.hpp"

namespace korvane::parsers::statements {

// One EXEC CICS ... END-EXEC block. Not a CobolStatement: it has no
// statement type or operands, only what the block says.
class ExecCicsStatement : public korvane::ASTNode {
 public:
  explicit ExecCicsStatement(SourceLocation location);
  ~ExecCicsStatement() override;
  std::string class_name() const override;
  Json to_dict() const override;
  void write_json(support::JsonSink& out) const override;

  std::string cics_command;
  std::string cics_text;
  // Option keyword (upper case) -> argument text, or null for a flag option;
  // in order of first occurrence.
  Json options = Json::object();
};

// One EXEC IMS / EXEC DLI ... END-EXEC block.
class ExecImsStatement : public korvane::ASTNode {
 public:
  explicit ExecImsStatement(SourceLocation location);
  ~ExecImsStatement() override;
  std::string class_name() const override;
  Json to_dict() const override;
  void write_json(support::JsonSink& out) const override;

  std::string ims_command;
  std::string ims_call_type = "UNKNOWN";
  std::string ims_text;
  std::vector<std::string> arguments;
};

// The DL/I call types accepted as ims_call_type (exact, upper case).
const std::set<std::string, std::less<>>& IMS_CALL_TYPES();

class ExecSqlStatementParser : public core::IStatementParser {
 public:
  NodePtr parse(ITokenStream& lexeme_feed, ParseContext* context = nullptr) const override;
  bool matches(ITokenStream& lexeme_feed) const override;
};

class ExecCicsStatementParser : public core::IStatementParser {
 public:
  NodePtr parse(ITokenStream& lexeme_feed, ParseContext* context = nullptr) const override;
  bool matches(ITokenStream& lexeme_feed) const override;
};

class ExecImsStatementParser : public core::IStatementParser {
 public:
  NodePtr parse(ITokenStream& lexeme_feed, ParseContext* context = nullptr) const override;
  bool matches(ITokenStream& lexeme_feed) const override;
};

// --- block text scanners (byte offsets into UTF-8 text) -----------------------

// Index just past the quoted literal whose opening quote is at `start`
// (a doubled quote belongs to the literal); text size when unterminated.
std::size_t _skip_quoted(std::string_view text, std::size_t start);
// The balanced group whose "(" is at `start`: (normalised inner text, index
// after the closing ")"). An unclosed group runs to the end of the text.
std::pair<std::string, std::size_t> _read_paren_group(std::string_view text, std::size_t start);
// Collapses white-space runs outside quoted literals to one blank, trims,
// and drops the blanks next to parentheses. Quoted literals stay as written.
std::string _normalize_arg_text(std::string_view text);
// Option keyword -> argument (null for a flag), first place kept, last value.
Json _parse_cics_options(std::string_view text);
// The top-level arguments of a DL/I call, in order, case kept.
std::vector<std::string> _parse_ims_arguments(std::string_view text);

}  // namespace korvane::parsers::statements
