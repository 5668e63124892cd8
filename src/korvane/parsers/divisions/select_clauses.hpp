#pragma once

// FILE-CONTROL SELECT entries: the entry parser with its clause readers, the
// record it fills, and the mapping of a record to a SelectStatement node.
//
// Tokens are recognised by their text (keywords upper-cased, the period as
// written). Line breaks reach the parser as NEWLINE tokens, which count as
// blank and are passed over wherever a clause looks for its next word.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvane/core/division_base.hpp"
#include "korvane/core/parser_interfaces.hpp"
#include "korvane/models/statements/select_node.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"
#include "korvane/support/json.hpp"
#include "korvane/syntax/ast_node.hpp"
#include "korvane/syntax/lexer.hpp"

namespace korvane::parsers::divisions {

// Where an entry parser sends its warnings: the host of its owning division
// parser, looked up when the warning is sent (the front end may attach the
// host after building its entry parsers), or a host given directly. With no
// host the warning is dropped.
class EntryWarningSink {
 public:
  EntryWarningSink() = default;
  explicit EntryWarningSink(const core::BaseDivisionParser* owner) : owner_(owner) {}
  explicit EntryWarningSink(core::IParseHost* host) : host_(host) {}

  core::IParseHost* host() const;
  void warn(const std::string& message) const;

 private:
  const core::BaseDivisionParser* owner_ = nullptr;
  core::IParseHost* host_ = nullptr;
};

// The record of one SELECT entry. Optional fields stay empty until their
// clause is read; a repeated clause overwrites them, alternate keys add up.
struct SelectRecord {
  using ReserveValue = models::statements::SelectStatement::ReserveValue;
  using AlternateKey = models::statements::AlternateKey;

  std::string type = "SELECT";
  std::string file_name;
  bool is_optional = false;
  std::optional<SourceLocation> location;

  std::optional<std::string> assign_to;
  std::optional<std::string> assign_device;
  std::optional<std::string> organization;
  std::optional<std::string> access_mode;
  std::optional<std::string> record_key;
  std::optional<std::string> record_delimiter;
  std::optional<std::string> relative_key;
  std::optional<std::string> file_status;
  std::optional<std::string> file_status_vsam;
  std::optional<std::vector<AlternateKey>> alternate_keys;
  std::optional<ReserveValue> reserve_areas;
  std::optional<std::string> padding_character;
  std::optional<std::string> sharing_mode;
  std::optional<std::string> lock_mode;
  std::optional<std::string> lock_on;
  std::optional<bool> lock_with_rollback;
  std::optional<std::string> password;

  // "type", "file_name", "is_optional", "location" first, then each clause
  // key that was read.
  Json to_dict() const;
};

// Words that end an ASSIGN operand list and that a second FILE STATUS name
// may not be (17 words).
inline constexpr std::array<std::string_view, 17> SELECT_CLAUSE_KEYWORDS = {
    "ASSIGN",    "ORGANIZATION",  "ACCESS",  "RECORD",    "RELATIVE",   "FILE",
    "ALTERNATE", "PADDING",       "RESERVE", "SHARING",   "LOCK",       "PASSWORD",
    "SELECT",    "CONFIGURATION", "DATA",    "PROCEDURE", "I-O-CONTROL"};
// Device names of ASSIGN (10 words).
inline constexpr std::array<std::string_view, 10> ASSIGN_DEVICE_WORDS = {
    "DISK",    "TAPE",  "PRINTER", "DISPLAY",  "KEYBOARD",
    "CONSOLE", "SYSIN", "SYSOUT",  "SYSPRINT", "SYSPUNCH"};

class SelectClauseParser {
 public:
  SelectClauseParser() = default;
  // `parser` is the owning ENVIRONMENT DIVISION driver; its `host` receives
  // the warnings.
  explicit SelectClauseParser(const core::BaseDivisionParser* parser) : _parser(parser) {}
  explicit SelectClauseParser(core::IParseHost* host) : _parser(host) {}

  // Reads one entry from its SELECT word through its period. Null when the
  // cursor is not on a SELECT word (nothing consumed) or the entry stops
  // before its file name. The entry also ends, unconsumed, at the next
  // SELECT word or at a paragraph, section or division header.
  std::optional<SelectRecord> parse_select_statement(core::ITokenStream& lexeme_feed) const;

  std::shared_ptr<models::statements::SelectStatement> create_select_statement_node(
      const SelectRecord& select_data) const;

  void _warn_dropped_select_token(const Token* token, const SelectRecord& select_data) const;
  static void _skip_select_blanks(core::ITokenStream& lexeme_feed);
  static bool _try_consume_word(core::ITokenStream& lexeme_feed,
                                std::initializer_list<std::string_view> words);

  void _parse_alternate_key_clause(core::ITokenStream& lexeme_feed,
                                   SelectRecord& select_data) const;
  void _parse_padding_clause(core::ITokenStream& lexeme_feed, SelectRecord& select_data) const;
  void _parse_reserve_clause(core::ITokenStream& lexeme_feed, SelectRecord& select_data) const;
  void _parse_sharing_clause(core::ITokenStream& lexeme_feed, SelectRecord& select_data) const;
  void _parse_lock_mode_clause(core::ITokenStream& lexeme_feed, SelectRecord& select_data) const;
  void _parse_password_clause(core::ITokenStream& lexeme_feed, SelectRecord& select_data) const;
  void _parse_assign_clause(core::ITokenStream& lexeme_feed, SelectRecord& select_data) const;
  void _parse_organization_clause(core::ITokenStream& lexeme_feed, SelectRecord& select_data) const;
  void _parse_access_mode_clause(core::ITokenStream& lexeme_feed, SelectRecord& select_data) const;
  void _parse_record_key_clause(core::ITokenStream& lexeme_feed, SelectRecord& select_data) const;
  void _parse_relative_key_clause(core::ITokenStream& lexeme_feed, SelectRecord& select_data) const;
  void _parse_file_status_clause(core::ITokenStream& lexeme_feed, SelectRecord& select_data) const;

  EntryWarningSink _parser;
};

// --- token tests shared by the ENVIRONMENT DIVISION entry parsers -----------------

// The token's text upper-cased; "" for null.
std::string entry_word(const Token* token);
// entry_word(token) == upper_word, without building the upper-case text for
// an ASCII word. `upper_word` is upper-case ASCII and not empty. In line:
// the entry loops ask it of nearly every token, and the first byte decides
// most.
inline bool word_is(const Token* token, std::string_view upper_word) {
  return token != nullptr && statements::upper_is(token->value, upper_word);
}
// A token whose text is empty or white space only (line ends, end of input).
// The test past its common answers: a printable ASCII first byte (no),
// a lone line end or blank (yes).
bool is_blank_token_text(std::string_view value);
inline bool is_blank_token(const Token* token) {
  if (token == nullptr) return true;
  const std::string_view value(token->value);
  if (!value.empty()) {
    const auto first = static_cast<unsigned char>(value.front());
    if (first > ' ' && first < 0x7F) return false;
    if (value.size() == 1 && (first == '\n' || first == ' ')) return true;
  }
  return is_blank_token_text(value);
}
// True at a token that opens the next division: a word followed by DIVISION
// (past line ends), or a single token reading "<name> DIVISION".
bool at_division_header(const core::ITokenStream& lexeme_feed);
// True at a word followed by SECTION (past line ends), or a single token
// reading "<name> SECTION".
bool at_section_header(const core::ITokenStream& lexeme_feed);
// at_section_header || at_division_header, looking ahead once.
bool at_section_or_division_header(const core::ITokenStream& lexeme_feed);

}  // namespace korvane::parsers::divisions
