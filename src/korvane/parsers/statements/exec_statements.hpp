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

#include "korvane/core/parser_interfaces.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"
#include "korvane/support/json.hpp"
#include "korvane/syntax/ast_node.hpp"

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

}  // namespace korvane::parsers::statements
