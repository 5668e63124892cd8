#pragma once

// What every division parser shares: the host it reports to, the hooks the
// front end calls (parse_division, then _create_ast_node), and the test for
// the header that ends a division.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/core/parser_interfaces.hpp"
#include "korvane/syntax/ast_node.hpp"
#include "korvane/syntax/lexer.hpp"
#include "korvane/syntax/parse_errors.hpp"

namespace korvane::models {
class CobolProgram;
}

namespace korvane::core {

using korvane::NodePtr;
using korvane::SourceLocation;

// The host parser as the division parsers see it: the statement host plus
// what the PROCEDURE DIVISION walk and its recovery read. The front end's
// host parser implements it; every capability has a default standing for a
// host that lacks it.
class IDivisionHost : public core::IParseHost {
 public:
  ~IDivisionHost() override;

  // The recovery mode of the parse; nullopt reads as "recover".
  virtual std::optional<ErrorRecoveryMode> error_recovery() const { return std::nullopt; }
  // The program being built (its DATA DIVISION supplies the known data
  // names), or null.
  virtual std::shared_ptr<models::CobolProgram> current_program() const { return nullptr; }
};

// Base of the division drivers. The front end builds one, sets `host` (and
// `_division_header_column` when it knows the header's column), positions
// the stream after the division header and calls parse().
class BaseDivisionParser {
 public:
  BaseDivisionParser();
  virtual ~BaseDivisionParser();

  BaseDivisionParser(const BaseDivisionParser&) = delete;
  BaseDivisionParser& operator=(const BaseDivisionParser&) = delete;

  // The division's name ("PROCEDURE"), nullopt for a driver of no one division.
  virtual std::optional<std::string> division_name() const { return std::nullopt; }
  // Words that open the division's own paragraphs or entries.
  virtual const std::vector<std::string>& division_keywords() const;

  // Reads the division body and builds its node: parse_division followed by
  // _create_ast_node with what it returned. `division_token` is the header
  // token (null when the front end has none); `start_location` becomes the
  // node's location.
  virtual NodePtr parse(core::ITokenStream& lexeme_feed, const Token* division_token,
                        const SourceLocation& start_location) = 0;

  IDivisionHost* host = nullptr;
  // Column of this division's own header token, when known.
  std::optional<int> _division_header_column;
};

// The two hooks over a division-specific content record: parse_division
// reads the body into `Content`, _create_ast_node turns it into the node.
template <class Content>
class DivisionParser : public BaseDivisionParser {
 public:
  using content_type = Content;

  virtual Content parse_division(core::ITokenStream& lexeme_feed) = 0;
  virtual NodePtr _create_ast_node(const Token* division_token, const Content& division_content,
                                   const SourceLocation& start_location) = 0;

  NodePtr parse(core::ITokenStream& lexeme_feed, const Token* division_token,
                const SourceLocation& start_location) override {
    Content content = parse_division(lexeme_feed);
    return _create_ast_node(division_token, content, start_location);
  }
};

// True when the token at the cursor opens a division header: a header token
// of the lexer (IDENTIFICATION DIVISION ... PROCEDURE DIVISION, also written
// as one word value such as "DATA DIVISION"), or one of the words
// IDENTIFICATION, ID, ENVIRONMENT, DATA or PROCEDURE followed, past layout
// tokens, by DIVISION. Consumes nothing.
bool at_division_boundary(const core::ITokenStream& lexeme_feed);

// The word after END that closes a program unit: PROGRAM, or CLASS,
// FACTORY, OBJECT and METHOD of a class definition (upper-case).
bool is_unit_end_word(std::string_view upper_word);

// True when END followed, past layout tokens, by a unit end word stands at
// the cursor (END PROGRAM, END CLASS, END METHOD ...). Consumes nothing.
bool at_unit_end(const core::ITokenStream& lexeme_feed);

// True when a class definition's unit opens at the cursor without an
// IDENTIFICATION DIVISION header: FACTORY or OBJECT followed by a period,
// or METHOD-ID. Consumes nothing.
bool at_headerless_unit_start(const core::ITokenStream& lexeme_feed);

}  // namespace korvane::core
