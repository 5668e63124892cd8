// The DATA DIVISION driver: sections, FD/SD entries with their records, and
// the data description entries of each section.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvane/frontend/parser.hpp"
#include "korvane/frontend/parser_internal.hpp"
#include "korvane/models/field_model.hpp"
#include "korvane/parsers/divisions/data_entry.hpp"
#include "korvane/parsers/divisions/file_description.hpp"
#include "korvane/support/text.hpp"

namespace korvane::frontend {

namespace {

using models::CobolDataItem;
using models::CobolFileDescription;
using models::CobolSection;

// A word followed (past line ends) by SECTION at the cursor: its name.
std::optional<std::string> section_header_at(const core::ITokenStream& lexeme_feed) {
  // Only peeks, so a caller that gets no name can go on to test the same token for something else.
  const Token* t = lexeme_feed.peek(0);
  // A period or a token without text cannot name a section, so it is turned away before the look
  // ahead.
  if (t == nullptr || t->type == TokenType::PERIOD || t->value.empty()) return std::nullopt;
  // The search starts one past the cursor, so the name may stand on one line and SECTION on a
  // later one.
  std::ptrdiff_t offset = 1;
  const Token* next = _peek_word(lexeme_feed, offset);
  if (next == nullptr || !support::iequals_ascii(next->value, "SECTION")) return std::nullopt;
  return support::ascii_upper(t->value);
}

// Token type and text are both tested, so FD or SD is recognised in any letter case even when the
// lexer gave the word another type.
bool at_fd_entry(const core::ITokenStream& lexeme_feed) {
  const Token* t = lexeme_feed.peek(0);
  if (t == nullptr) return false;
  return t->type == TokenType::FD || t->type == TokenType::SD ||
         support::iequals_ascii(t->value, "FD") || support::iequals_ascii(t->value, "SD");
}

// Consumes `word SECTION [.]`.
void consume_section_header(core::ITokenStream& lexeme_feed) {
  // Relies on section_header_at having just matched: the name and the word SECTION are consumed
  // here without being checked again.
  lexeme_feed.consume();
  _skip_layout(lexeme_feed);
  lexeme_feed.consume();  // SECTION
  // The period is optional, so it is looked for before anything is consumed; without one, the
  // cursor stays right after SECTION. When found, the layout in front of it goes too: with one
  // line end between SECTION and the period, offset is 1 and two tokens are consumed.
  std::ptrdiff_t offset = 0;
  const Token* period = _peek_word(lexeme_feed, offset);
  if (period != nullptr && period->type == TokenType::PERIOD) {
    for (std::ptrdiff_t i = 0; i <= offset; ++i) lexeme_feed.consume();
  }
}

// Gives no value for a non-object, a missing key or a non-integer, so callers can pass any clause
// value and test just the result.
std::optional<std::int64_t> json_int(const Json& map, const char* key) {
  if (!map.is_object() || !map.contains(key)) return std::nullopt;
  const Json& v = map[key];
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

// The text counterpart of json_int, with the same empty result for a missing key or another type.
std::optional<std::string> json_text(const Json& map, const char* key) {
  if (!map.is_object() || !map.contains(key)) return std::nullopt;
  const Json& v = map[key];
  if (v.is_string()) return v.get<std::string>();
  return std::nullopt;
}

// A LINAGE operand: a count when it reads as a whole number, else a name.
CobolFileDescription::LinageValue linage_value(const std::string& word) {
  // Eighteen digits always fit in 64 bits, so stoll cannot go out of range. "066" gives the count
  // 66, while "-5", "1.5" and a word of nineteen digits stay names.
  bool digits = !word.empty() && word.size() <= 18;
  for (char c : word) digits = digits && c >= '0' && c <= '9';
  if (digits) return static_cast<std::int64_t>(std::stoll(word));
  return word;
}

// Places the section's top-level nodes: data items as section entries,
// everything else (RENAMES entries, EXEC SQL blocks) as plain children.
void place(const std::vector<korvane::NodePtr>& nodes, CobolSection& section,
           CobolFileDescription* fd, const Json& fd_clauses) {
  for (const korvane::NodePtr& node : nodes) {
    auto item = std::dynamic_pointer_cast<CobolDataItem>(node);
    if (!item) {
      section.add_child(node);
      continue;
    }
    section.add_data_item(item);
    // Records of an FD or SD entry are shared between the section and the file description, and
    // each carries the entry's clauses, file name and record type as metadata. Other sections pass
    // a null fd and skip this.
    if (fd != nullptr) {
      item->set_metadata("fd_clauses", fd_clauses);
      item->set_metadata("fd_file_name", fd->file_name);
      item->set_metadata("fd_record_type", fd->record_type);
      fd->data_records.push_back(item);
    }
  }
}

// The report names of the FD entry's REPORT IS / REPORTS ARE clause, read
// ahead of the clause parser (which takes the words as operands of the
// clause before them); nothing is consumed.
std::vector<std::string> fd_report_names(const core::ITokenStream& lexeme_feed) {
  // These words end a list of report names even when the lexer typed them as plain identifiers.
  static constexpr std::string_view kFdClauseWords[] = {
      "BLOCK", "RECORD", "LABEL",    "RECORDING", "CODE-SET", "DATA",   "LINAGE",
      "VALUE", "GLOBAL", "EXTERNAL", "IS",        "ARE",      "REPORT", "REPORTS"};
  auto is_fd_word = [](const Token* t) {
    for (std::string_view word : kFdClauseWords)
      if (support::iequals_ascii(t->value, word)) return true;
    return false;
  };
  std::vector<std::string> names;
  bool in_clause = false;
  // The scan has no fixed length; it ends at the entry's period, or at a level number, a division
  // header or the end of the stream when the period is missing.
  for (std::ptrdiff_t offset = 0;; ++offset) {
    const Token* t = lexeme_feed.peek(offset);
    if (t == nullptr || t->type == TokenType::EOF_ || t->type == TokenType::PERIOD ||
        t->type == TokenType::LEVEL_NUMBER || is_division_header(t->type))
      break;
    if (is_layout(t->type) || t->type == TokenType::COMMA) continue;
    if (support::iequals_ascii(t->value, "REPORT") || support::iequals_ascii(t->value, "REPORTS")) {
      in_clause = true;
      continue;
    }
    if (!in_clause) continue;
    if (support::iequals_ascii(t->value, "IS") || support::iequals_ascii(t->value, "ARE")) continue;
    // Any other token closes the list until the next REPORT or REPORTS. In REPORT IS SALES-RPT
    // RECORD CONTAINS 80, SALES-RPT is taken, RECORD closes the list, and CONTAINS and 80 are
    // passed over.
    if (t->type != TokenType::IDENTIFIER || is_fd_word(t)) {
      in_clause = false;
      continue;
    }
    names.push_back(t->value);
  }
  return names;
}

}  // namespace

DataDivisionParser::DataDivisionParser() = default;
DataDivisionParser::~DataDivisionParser() = default;

// Copies the clause parser's result into the file description, key by key. Unknown keys match no
// branch and are ignored, and a result that is not an object leaves fd unchanged.
void DataDivisionParser::_apply_fd_clauses(CobolFileDescription& fd, const Json& clauses) {
  if (!clauses.is_object()) return;
  for (const auto& [key, value] : clauses.items()) {
    if (key == "block_contains") {
      // Two bounds make a range and a lone max a fixed size: min 10 with max 20 passes both as the
      // range, while max 20 alone goes in the first argument.
      const auto min = json_int(value, "min");
      const auto max = json_int(value, "max");
      if (min && max)
        fd.set_block_contains(std::nullopt, min, max, json_text(value, "unit"));
      else
        fd.set_block_contains(max, std::nullopt, std::nullopt, json_text(value, "unit"));
    } else if (key == "record") {
      const auto min = json_int(value, "min");
      const auto max = json_int(value, "max");
      // A varying record takes the range form even when its bounds are absent, so the depending_on
      // name is still passed on. The object test comes first because value() needs an object.
      const bool varying = value.is_object() && value.value("varying", false);
      if (varying || (min && max))
        fd.set_record_contains(std::nullopt, min, max, json_text(value, "depending_on"));
      else
        fd.set_record_contains(max);
    } else if (key == "label_records" && value.is_string()) {
      fd.set_label_records(value.get<std::string>());
    } else if (key == "recording_mode" && value.is_string()) {
      fd.set_recording_mode(value.get<std::string>());
    } else if (key == "code_set" && value.is_string()) {
      fd.set_code_set(value.get<std::string>());
    } else if (key == "data_records" && value.is_array()) {
      // These are the names written in the clause; the record items themselves reach data_records
      // later, through place.
      for (const Json& name : value)
        if (name.is_string()) fd.data_record_names.push_back(name.get<std::string>());
    } else if (key == "linage" && value.is_string()) {
      // IS n LINES WITH FOOTING AT f LINES AT TOP t LINES AT BOTTOM b
      std::optional<CobolFileDescription::LinageValue> lines, footing, top, bottom;
      std::optional<CobolFileDescription::LinageValue>* slot = &lines;
      for (const std::string& word : support::split_ws(value.get<std::string>())) {
        const std::string upper = support::ascii_upper(word);
        if (upper == "FOOTING") {
          slot = &footing;
        } else if (upper == "TOP") {
          slot = &top;
        } else if (upper == "BOTTOM") {
          slot = &bottom;
        } else if (upper == "IS" || upper == "LINES" || upper == "LINE" || upper == "WITH" ||
                   upper == "AT" || upper == "ARE") {
          continue;
        } else if (slot != nullptr && !slot->has_value()) {
          *slot = linage_value(word);
        }
      }
      fd.set_linage(lines, footing, top, bottom);
    } else if (key == "value_of" && value.is_string()) {
      fd.value_of.push_back(value);
    } else if (key == "global" && value == true) {
      fd.set_global(true);
    } else if (key == "external" && value == true) {
      fd.set_external(true);
    }
  }
}

// Each pass of the loop handles one thing: a listing directive, a section header, an FD or SD
// entry with its records, or a run of data entries. The token that ends the division is left in
// the stream for the caller.
korvane::NodePtr DataDivisionParser::parse(core::ITokenStream& lexeme_feed,
                                           const Token* division_token,
                                           const korvane::SourceLocation& start_location) {
  auto division = korvane::make_node<models::CobolDivision>("DATA", start_location);
  std::shared_ptr<CobolSection> section;
  // Replaces the current section; the division keeps the earlier ones. The section is added before
  // its entries are read, so one without entries still appears in the model.
  auto open_section = [&](const std::string& name, const korvane::SourceLocation& location) {
    section = korvane::make_node<CobolSection>(name, location);
    division->add_section(section);
    _set_current_section(host, name);
  };

  while (true) {
    _skip_layout(lexeme_feed);
    if (_at_end(lexeme_feed) || korvane::core::at_division_boundary(lexeme_feed) ||
        Korvane::_at_unit_boundary(lexeme_feed))
      break;
    // A listing directive before a section header opens no section.
    if (_skip_listing_directive(lexeme_feed)) continue;
    const Token& token = *lexeme_feed.peek(0);
    if (std::optional<std::string> name = section_header_at(lexeme_feed)) {
      // The location is copied while the cursor is still on the header, since token is a reference
      // into the stream and is not used once tokens are consumed.
      const korvane::SourceLocation location = token.location;
      consume_section_header(lexeme_feed);
      open_section(*name, location);
      continue;
    }
    if (at_fd_entry(lexeme_feed)) {
      // An entry ahead of any section header opens FILE; otherwise it joins whichever section is
      // open.
      if (!section) open_section("FILE", token.location);
      const std::string kind = support::ascii_upper(token.value) == "SD" ? "SD" : "FD";
      const korvane::SourceLocation location = token.location;
      lexeme_feed.consume();
      _skip_layout(lexeme_feed);
      std::string file_name;
      const Token* name = lexeme_feed.peek(0);
      // A period, a level number or the end of the stream here means the name was left out. That
      // token is not consumed, and the entry is still built, with an empty name and a warning.
      if (name != nullptr && name->type != TokenType::PERIOD && name->type != TokenType::EOF_ &&
          name->type != TokenType::LEVEL_NUMBER) {
        file_name = name->value;
        lexeme_feed.consume();
      } else if (host != nullptr) {
        host->add_warning(kind + " entry without a file name at line " +
                          std::to_string(location.line) + ", column " +
                          std::to_string(location.column));
      }
      auto fd = korvane::make_node<CobolFileDescription>(file_name, location, kind);
      // Must come before parse_fd_clauses, which moves the cursor past the words this reads.
      fd->report_names = fd_report_names(lexeme_feed);
      const Json clauses =
          parsers::divisions::FileDescriptionClauseParser().parse_fd_clauses(lexeme_feed);
      _apply_fd_clauses(*fd, clauses);
      section->add_child(fd);
      place(parsers::divisions::parse_data_section(lexeme_feed, host,
                                                   section->section_name().value_or("")),
            *section, fd.get(), clauses);
      continue;
    }
    // Entries before any section header: WORKING-STORAGE.
    if (!section) open_section("WORKING-STORAGE", token.location);
    const std::size_t before = lexeme_feed.is_empty() ? 0 : 1;
    // The token's address is kept to detect progress: if the cursor still yields the same pointer
    // after parse_data_section, nothing was consumed. This relies on the stream returning a stable
    // address for a token.
    const Token* first = lexeme_feed.peek(0);
    place(parsers::divisions::parse_data_section(lexeme_feed, host,
                                                 section->section_name().value_or("")),
          *section, nullptr, Json());
    if (before != 0 && lexeme_feed.peek(0) == first) {
      // Nothing the entry parser reads stands here: report it once and pass
      // over it, so the loop always moves on.
      if (host != nullptr)
        host->add_warning("Unexpected '" + first->value + "' in DATA DIVISION at line " +
                          std::to_string(first->location.line) + ", column " +
                          std::to_string(first->location.column));
      // Without this step the next pass would meet the same token again and the loop would not
      // end.
      lexeme_feed.consume();
    }
  }
  return division;
}

}  // namespace korvane::frontend
