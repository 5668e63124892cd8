/*
 * Reads the paragraphs of an IDENTIFICATION DIVISION into an IdentificationInfo and puts them on
 * an AST node. parse_division loops over the stream and calls a helper for each kind of paragraph;
 * _create_ast_node copies the collected texts into the node's metadata. Comment entries are free
 * text that may contain keywords, so in_comment_entry and the column of the division header
 * together decide whether a word ends the text. Without a header column every token counts as Area
 * A. A wrong token where a keyword's period belongs raises a ParseError, while a missing period
 * after a unit's name gives at most a warning.
 */
#include "korvane/parsers/divisions/identification_division.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include "korvane/models/program.hpp"
#include "korvane/support/text.hpp"

namespace korvane::parsers::divisions {

using core::ITokenStream;

namespace {

bool at_end(const ITokenStream& lexeme_feed) {
  const Token* token = lexeme_feed.peek(0);
  return token == nullptr || token->type == TokenType::EOF_;
}

// Demands the period after a paragraph keyword; a mismatch becomes a
// ParseError on the offending token's line, keeping the mismatch as cause.
void expect_keyword_period(ITokenStream& lexeme_feed, const std::string& message) {
  // The period may stand on the next line.
  lexeme_feed.skip_whitespace_and_comments();
  try {
    lexeme_feed.expect(".");
  } catch (const TokenMismatch&) {
    const Token* token = lexeme_feed.peek(0);
    const int line = token != nullptr && token->location.line > 0 ? token->location.line : 1;
    // Has to run inside the handler, because it captures the exception being handled as the cause.
    std::throw_with_nested(ParseError(message, line));
  }
}

}  // namespace

// --- IdentificationInfo -------------------------------------------------------------

std::optional<std::string>* IdentificationInfo::entry_for(std::string_view keyword) {
  // The keyword has to be in capitals. The pointer leads into this object, so the caller can
  // assign through it but must not keep it longer than the object; null means the word opens no
  // such paragraph.
  if (keyword == "AUTHOR") return &author;
  if (keyword == "INSTALLATION") return &installation;
  if (keyword == "DATE-WRITTEN") return &date_written;
  if (keyword == "DATE-COMPILED") return &date_compiled;
  if (keyword == "REMARKS") return &remarks;
  if (keyword == "SECURITY") return &security;
  return nullptr;
}

// unit_kind and the recursive, initial and common flags are not written here, so the node metadata
// built from this holds just the name and the paragraph texts.
Json IdentificationInfo::to_dict() const {
  auto text = [](const std::optional<std::string>& value) { return support::json_or_null(value); };
  Json out = Json::object();
  // Seven distinct keys: appended in order into room made for them, without
  // a search for each.
  auto& fields = out.get_ref<Json::object_t&>();
  fields.reserve(7);
  fields.emplace_back("program_id", text(program_id));
  fields.emplace_back("author", text(author));
  fields.emplace_back("installation", text(installation));
  fields.emplace_back("date_written", text(date_written));
  fields.emplace_back("date_compiled", text(date_compiled));
  fields.emplace_back("remarks", text(remarks));
  fields.emplace_back("security", text(security));
  return out;
}

// --- the parser ---------------------------------------------------------------------------

IdentificationDivisionParser::IdentificationDivisionParser() = default;
IdentificationDivisionParser::~IdentificationDivisionParser() = default;

const std::vector<std::string>& IdentificationDivisionParser::division_keywords() const {
  static const std::vector<std::string> keywords = {"ID"};
  return keywords;
}

bool IdentificationDivisionParser::_token_in_area_a(const Token* token) const {
  // Fixed-format normalisation keeps the Area A/B split as indentation, so
  // the header's own column marks Area A.
  if (!_division_header_column || token == nullptr || token->location.column <= 0) return true;
  // With the header in column 8, a token in column 8 is in Area A and one in column 12 is not.
  return token->location.column <= *_division_header_column;
}

// Outside a comment entry a boundary counts in any column. Inside one it must also stand in Area
// A, so an indented mention of a division stays text.
bool IdentificationDivisionParser::_at_comment_entry_aware_boundary(const ITokenStream& lexeme_feed,
                                                                    bool in_comment_entry) const {
  if (!core::at_division_boundary(lexeme_feed)) return false;
  if (!in_comment_entry) return true;
  return _token_in_area_a(lexeme_feed.peek(0));
}

// Each break leaves the token that caused it unread, for the caller to go on with. The tests for a
// boundary and a unit's end come before the paragraph keywords, since the last branch consumes
// whatever nothing else claimed.
IdentificationInfo IdentificationDivisionParser::parse_division(ITokenStream& lexeme_feed) {
  IdentificationInfo info;
  bool in_comment_entry = false;
  while (!lexeme_feed.is_empty()) {
    const Token* token = lexeme_feed.peek(0);
    if (token == nullptr) break;
    const std::string keyword = support::upper(token->value);
    if (_at_comment_entry_aware_boundary(lexeme_feed, in_comment_entry)) break;
    // END PROGRAM, END FACTORY ... right after the paragraphs: the unit has
    // no other division.
    if (core::at_unit_end(lexeme_feed) && (!in_comment_entry || _token_in_area_a(token))) break;
    // The rest of a comment entry is text, whatever it reads.
    const bool names_unit = !in_comment_entry && (keyword == "CLASS-ID" || keyword == "METHOD-ID" ||
                                                  ((keyword == "FACTORY" || keyword == "OBJECT") &&
                                                   core::at_headerless_unit_start(lexeme_feed)));
    if (names_unit && info.program_id && !info.program_id->empty()) {
      // The next unit of a class definition, written without its own
      // IDENTIFICATION DIVISION header.
      break;
    }
    if (keyword == "PROGRAM-ID") {
      in_comment_entry = false;
      info.program_id = _parse_program_id(lexeme_feed, &info);
    } else if (names_unit) {
      in_comment_entry = false;
      if (keyword == "FACTORY" || keyword == "OBJECT") {
        info.unit_kind =
            keyword == "FACTORY" ? models::ProgramUnit::FACTORY : models::ProgramUnit::OBJECT;
        // This kind of unit has no name of its own, so the keyword fills program_id, which also
        // satisfies the mandatory check below.
        info.program_id = keyword;
        lexeme_feed.consume();
        lexeme_feed.skip_whitespace_and_comments();
        lexeme_feed.consume();  // the period at_headerless_unit_start saw
      } else {
        info.unit_kind =
            keyword == "CLASS-ID" ? models::ProgramUnit::CLASS : models::ProgramUnit::METHOD;
        info.program_id = _parse_unit_id(lexeme_feed);
      }
    } else if (std::optional<std::string>* entry = info.entry_for(keyword)) {
      // Set before the value is read, which depends on it, and kept afterwards, because the value
      // stops at its first period and the entry may run on past it.
      in_comment_entry = _token_in_area_a(token);
      *entry = _parse_clause_value(lexeme_feed, in_comment_entry);
    } else {
      // A word back in Area A ends the comment entry; line ends and comments do not, wherever they
      // stand.
      if (in_comment_entry && !is_layout(token->type) && _token_in_area_a(token))
        in_comment_entry = false;
      lexeme_feed.consume();
    }
  }
  if (!info.program_id || info.program_id->empty()) {
    ParseError missing("PROGRAM-ID is mandatory in IDENTIFICATION DIVISION");
    // A host that collects errors keeps the other paragraphs of the division.
    if (host != nullptr && host->error_recovery() == ErrorRecoveryMode::COLLECT_ALL) {
      host->add_error(missing);
      return info;
    }
    throw missing;
  }
  return info;
}

// PROGRAM-ID. PAYROLL IS INITIAL PROGRAM. returns PAYROLL and sets is_initial; IS and PROGRAM are
// consumed without effect. Reaching the end of input before the name is a ParseError.
std::string IdentificationDivisionParser::_parse_program_id(ITokenStream& lexeme_feed,
                                                            IdentificationInfo* info) {
  lexeme_feed.consume();
  expect_keyword_period(lexeme_feed, "Expected '.' after PROGRAM-ID keyword");
  lexeme_feed.skip_whitespace_and_comments();
  if (lexeme_feed.is_empty() || at_end(lexeme_feed))
    throw ParseError("Expected program name after PROGRAM-ID.");
  const std::string name = lexeme_feed.consume().value;
  lexeme_feed.skip_whitespace_and_comments();

  // [IS] RECURSIVE / INITIAL / COMMON [PROGRAM], in any order.
  while (!lexeme_feed.is_empty()) {
    const Token* token = lexeme_feed.peek(0);
    if (token == nullptr || token->value.empty() || token->type == TokenType::STRING_LITERAL) break;
    const std::string word = support::upper(token->value);
    if (word != "IS" && word != "INITIAL" && word != "COMMON" && word != "RECURSIVE" &&
        word != "PROGRAM")
      break;
    if (info != nullptr) {
      // Each pass sees one word, so the old value is or-ed in; a plain assignment would clear
      // is_initial again when PROGRAM follows INITIAL.
      info->is_recursive = info->is_recursive || word == "RECURSIVE";
      info->is_initial = info->is_initial || word == "INITIAL";
      info->is_common = info->is_common || word == "COMMON";
    }
    lexeme_feed.consume();
    lexeme_feed.skip_whitespace_and_comments();
  }

  bool has_period = false;
  // A different token and the end of input are both accepted here; the name is still returned,
  // with a warning if there is a host.
  try {
    lexeme_feed.expect(".");
    has_period = true;
  } catch (const TokenMismatch&) {
  } catch (const UnexpectedEndOfInput&) {
  }
  if (!has_period && host != nullptr)
    host->add_warning("Missing '.' after program name '" + name +
                      "' in PROGRAM-ID clause (tolerated)");
  return name;
}

std::string IdentificationDivisionParser::_parse_unit_id(ITokenStream& lexeme_feed) {
  const std::string keyword = support::ascii_upper(lexeme_feed.consume().value);
  expect_keyword_period(lexeme_feed, "Expected '.' after " + keyword + " keyword");
  lexeme_feed.skip_whitespace_and_comments();
  if (lexeme_feed.is_empty() || at_end(lexeme_feed))
    throw ParseError("Expected a name after " + keyword + ".");
  // A method is often named by a literal, which comes without delimiters.
  const std::string name = lexeme_feed.consume().value;
  // [IS] INHERITS class ..., OVERRIDE, [IS] FINAL: nothing the model keeps.
  while (!lexeme_feed.is_empty() && !at_end(lexeme_feed)) {
    const Token* token = lexeme_feed.peek(0);
    if (token->type == TokenType::PERIOD) {
      lexeme_feed.consume();
      return name;
    }
    // A missing period must not swallow the next division or the unit's end, so the skipping stops
    // in front of them.
    if (core::at_division_boundary(lexeme_feed) || core::at_unit_end(lexeme_feed)) break;
    lexeme_feed.consume();
  }
  if (host != nullptr)
    host->add_warning("Missing '.' after name '" + name + "' in " + keyword +
                      " clause (tolerated)");
  return name;
}

std::string IdentificationDivisionParser::_parse_clause_value(ITokenStream& lexeme_feed,
                                                              bool in_comment_entry) {
  const Token& keyword = lexeme_feed.consume();
  // Line of the last token taken, beginning with the keyword. While it is empty, the Area A test
  // in the loop is off.
  std::optional<int> last_line;
  if (keyword.location.line > 0) last_line = keyword.location.line;
  expect_keyword_period(lexeme_feed, "Expected '.' after clause keyword");

  std::vector<std::string> values;
  while (!lexeme_feed.is_empty()) {
    const Token* token = lexeme_feed.peek(0);
    if (token == nullptr) break;
    if (token->value == ".") {
      lexeme_feed.consume();
      break;
    }
    if (token->type == TokenType::EOF_) break;
    // Line ends and comments are layout, not text of the entry.
    if (is_layout(token->type)) {
      lexeme_feed.consume();
      continue;
    }
    if (in_comment_entry && token->location.line > 0 && last_line &&
        token->location.line != *last_line && _token_in_area_a(token))
      break;
    if (_at_comment_entry_aware_boundary(lexeme_feed, in_comment_entry)) break;
    values.push_back(token->value);
    lexeme_feed.consume();
    // Read after consume(), so the stream must keep a consumed token in place.
    if (token->location.line > 0) last_line = token->location.line;
  }
  return support::join(values, " ");
}

NodePtr IdentificationDivisionParser::_create_ast_node(const Token* /*division_token*/,
                                                       const IdentificationInfo& division_content,
                                                       const SourceLocation& start_location) {
  auto division = korvane::make_node<models::CobolDivision>("IDENTIFICATION", start_location);
  Json entries = division_content.to_dict();
  Json& metadata = division->metadata();
  if (metadata.empty()) {
    metadata = std::move(entries);
  } else {
    // Metadata the node already has is kept, except that a key of the same name is overwritten.
    for (const auto& [key, value] : entries.items()) metadata[key] = value;
  }
  return division;
}

}  // namespace korvane::parsers::divisions
