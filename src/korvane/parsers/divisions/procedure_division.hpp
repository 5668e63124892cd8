#pragma once

// The PROCEDURE DIVISION parser: walks sections and paragraphs, hands every
// statement to the statement parser that claims it through the one
// statement-parser registry of the process, recovers from statements that
// fail or that no parser claims, and builds the division node.

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "korvane/core/division_base.hpp"
#include "korvane/core/parser_interfaces.hpp"
#include "korvane/core/parser_registry.hpp"
#include "korvane/parsers/divisions/statement_recovery.hpp"
#include "korvane/syntax/ast_node.hpp"
#include "korvane/syntax/lexer.hpp"

namespace korvane::parsers::divisions {

// One parsed statement of a paragraph.
struct StatementRecord {
  NodePtr statement;
  // A period closes the statement (it ends a sentence).
  bool ends_sentence = false;
};

// A named paragraph, or the implicit (unnamed) paragraph that collects
// statements standing outside any named one.
struct ParagraphRecord {
  std::string name;
  SourceLocation location;
  std::vector<StatementRecord> statements;
  bool _is_implicit_paragraph = false;
};

struct SectionRecord {
  std::string name;
  SourceLocation location;
  std::vector<ParagraphRecord> paragraphs;
};

// What the walk returns: paragraphs before the first section, the sections
// by name (a repeated name replaces the record in place), and the section
// names in order of first appearance.
struct ProcedureDivisionContent {
  std::vector<ParagraphRecord> paragraphs;
  std::vector<std::pair<std::string, SectionRecord>> sections;
  std::vector<std::string> section_order;

  // The section stored under `name`, or null.
  const SectionRecord* find_section(std::string_view name) const;
};

class ProcedureDivisionParser : public core::DivisionParser<ProcedureDivisionContent>,
                                public IRecoveryOwner {
 public:
  explicit ProcedureDivisionParser(core::IDivisionHost* host = nullptr);
  ~ProcedureDivisionParser() override;

  std::optional<std::string> division_name() const override { return "PROCEDURE"; }

  void set_host(core::IDivisionHost* new_host) { host = new_host; }

  // The registry shared by every parser of the process.
  static const core::FixedStatementRegistry* SHARED_REGISTRY();

  // Upper-cased names of the DATA DIVISION entries (CobolDataItem nodes) of
  // the host's current program; empty without host, program or division.
  std::shared_ptr<const core::DataNameSet> _collect_known_data_names() const;
  // The upper-cased names of the DATA DIVISION's condition names, indexes,
  // RENAMES items and files, which operands may name too.
  core::DataNameSet _collect_other_declared_names() const;
  // Both of the above in one walk; a null set is not filled.
  void _collect_declared_names(core::DataNameSet* known, core::DataNameSet* other) const;

  ProcedureDivisionContent parse_division(core::ITokenStream& lexeme_feed) override;
  std::vector<StatementRecord> _parse_paragraph_statements(core::ITokenStream& lexeme_feed);
  // Puts the registry (when the stream has none) and a fresh ParseContext
  // on the stream.
  void _attach_context(core::ITokenStream& lexeme_feed) const;

  void _warn_unsupported_statement(const Token* token) const;
  virtual bool _is_paragraph_or_section_start(const core::ITokenStream& lexeme_feed) const;
  virtual bool _is_section_marker(const core::ITokenStream& lexeme_feed) const;
  static bool _is_statement_keyword(std::string_view word);
  ParseError _wrap_unexpected(const std::exception& exc, const Token* token) const;
  void _handle_statement_error(const ParseError& error, const Token* token,
                               core::ITokenStream& lexeme_feed,
                               std::exception_ptr in_flight = nullptr) const;
  void _skip_to_next_statement(core::ITokenStream& lexeme_feed) const;

  NodePtr _create_ast_node(const Token* division_token,
                           const ProcedureDivisionContent& division_content,
                           const SourceLocation& start_location) override;
  // The walk of parse_division, building each paragraph's node as soon as
  // its statements are read: the node _create_ast_node makes from that
  // walk's records, without a record of the whole division beside the tree.
  NodePtr parse(core::ITokenStream& lexeme_feed, const Token* division_token,
                const SourceLocation& start_location) override;

  // IRecoveryOwner
  core::IDivisionHost* recovery_host() const override { return host; }
  const core::IStatementParserRegistry* recovery_registry() const override {
    return _statement_registry;
  }

  // The registry statements are dispatched through: the shared one unless
  // replaced (tests dispatch through their own).
  const core::IStatementParserRegistry* _statement_registry = nullptr;
  StatementRecoveryHandler _recovery;
  std::shared_ptr<const core::DataNameSet> _known_data_names;

 private:
  const core::IStatementParser* find_parser(core::ITokenStream& lexeme_feed) const;
  // The listing directives (turned into layout by the front end) among the
  // layout around the cursor, as statements appended to `records`; answers
  // whether there were any. Each stretch of layout is read once.
  bool take_listing_directives(const core::ITokenStream& lexeme_feed,
                               std::vector<StatementRecord>& records);
  // The token after the layout read last by take_listing_directives.
  const Token* _listing_anchor = nullptr;
  // Dispatches the statement at the cursor to `parser` (null: none claims
  // it). Answers true and fills `record` when the parser returned; false
  // when the statement failed or was unclaimed (both already handled).
  bool dispatch(core::ITokenStream& lexeme_feed, const Token* token,
                const core::IStatementParser* parser, bool top_level, StatementRecord& record);
  // Appends the statements of the paragraph at the cursor to `statements`.
  void read_paragraph_statements(core::ITokenStream& lexeme_feed,
                                 std::vector<StatementRecord>& statements);
  // The walk of parse_division, reporting what it reads to `out` (the
  // records of parse_division, or the nodes of parse).
  template <class Builder>
  void walk(core::ITokenStream& lexeme_feed, Builder& out);
};

}  // namespace korvane::parsers::divisions
