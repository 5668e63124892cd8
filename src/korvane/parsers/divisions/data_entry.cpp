#include "korvane/parsers/divisions/data_entry.hpp"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <utility>

#include "korvane/core/division_base.hpp"
#include "korvane/models/sql_nodes.hpp"
#include "korvane/parsers/divisions/condition_renames_entries.hpp"
#include "korvane/parsers/divisions/data_entry_internal.hpp"
#include "korvane/parsers/divisions/select_clauses.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"
#include "korvane/support/saturate.hpp"
#include "korvane/support/text.hpp"
#include "korvane/syntax/literals.hpp"

namespace korvane::parsers::divisions {

using core::ITokenStream;
using korvane::NodePtr;
using models::CobolDataItem;
using statements::UpperWord;
using statements::WordTable;

namespace {

constexpr std::string_view kUsageWords[] = {"BINARY",
                                            "COMP",
                                            "COMP-1",
                                            "COMP-2",
                                            "COMP-3",
                                            "COMP-4",
                                            "COMP-5",
                                            "COMPUTATIONAL",
                                            "COMPUTATIONAL-1",
                                            "COMPUTATIONAL-2",
                                            "COMPUTATIONAL-3",
                                            "COMPUTATIONAL-4",
                                            "COMPUTATIONAL-5",
                                            "DISPLAY",
                                            "DISPLAY-1",
                                            "FUNCTION-POINTER",
                                            "INDEX",
                                            "NATIONAL",
                                            "PACKED-DECIMAL",
                                            "POINTER",
                                            "PROCEDURE-POINTER"};

// First words of the clauses of a data description entry.
constexpr std::string_view kClauseWords[] = {
    "BLANK",        "EXTERNAL", "GLOBAL", "GROUP-USAGE", "IS",        "JUST",    "JUSTIFIED",
    "LEADING",      "OCCURS",   "PIC",    "PICTURE",     "REDEFINES", "SIGN",    "SYNC",
    "SYNCHRONIZED", "TRAILING", "USAGE",  "VALUE",       "VALUES",    "VOLATILE"};

// The most digit positions a numeric item holds under ARITH(EXTEND), and a
// binary one under any option.
constexpr std::int64_t kMaxNumericDigits = 31;
constexpr std::int64_t kMaxBinaryDigits = 18;

constinit const WordTable kUsageTable(kUsageWords);
constinit const WordTable kClauseTable(kClauseWords);

bool is_usage_word(std::string_view upper_word) { return kUsageTable.contains(upper_word); }

bool is_clause_word(std::string_view upper_word) {
  // A data name is often longer than every clause and usage word: no hash.
  if (upper_word.size() > std::max(kClauseTable.longest(), kUsageTable.longest())) return false;
  const std::uint32_t hash = support::word_hash(upper_word);
  return kClauseTable.contains_hashed(hash, upper_word) ||
         kUsageTable.contains_hashed(hash, upper_word);
}

// is_clause_word of the token's upper-case text. Every clause word starts
// with a letter, so a digit, a parenthesis or a one-character token (the
// bulk of a PICTURE string) is none.
bool is_clause_token(const Token* token) {
  if (token == nullptr || token->value.size() < 2) return false;
  const char first = token->value[0];
  if ((first >= '0' && first <= '9') || first == '(' || first == ')') return false;
  return is_clause_word(UpperWord(token));
}

// The usage at the cursor (past line ends) set on `item` and taken; false,
// taking nothing, when no usage stands there. OBJECT REFERENCE [[METACLASS
// OF] class-name] is one usage, an object handle; the class it names is
// read past.
bool take_usage(ITokenStream& lexeme_feed, CobolDataItem& item);

bool is_newline(const Token* token) {
  return token != nullptr && token->type == TokenType::NEWLINE;
}

bool is_end(const Token* token) { return token == nullptr || token->type == TokenType::EOF_; }

void skip_line_ends(ITokenStream& lexeme_feed) {
  while (is_newline(lexeme_feed.peek(0))) lexeme_feed.consume();
}

// The next token past line ends (which are consumed); null at the end.
const Token* next_token(ITokenStream& lexeme_feed) {
  skip_line_ends(lexeme_feed);
  const Token* token = lexeme_feed.peek(0);
  return is_end(token) ? nullptr : token;
}

// Consumes the next word when it is one of `words`; answers which, or "".
std::string_view take(ITokenStream& lexeme_feed, std::initializer_list<std::string_view> words) {
  const Token* token = next_token(lexeme_feed);
  if (token == nullptr) return {};
  for (std::string_view candidate : words) {
    if (word_is(token, candidate)) {
      lexeme_feed.consume();
      return candidate;
    }
  }
  return {};
}

bool take_usage(ITokenStream& lexeme_feed, CobolDataItem& item) {
  const Token* token = next_token(lexeme_feed);
  if (token == nullptr) return false;
  const UpperWord word(token);
  if (is_usage_word(word)) {
    item.set_usage(std::string(word.view()));
    lexeme_feed.consume();
    return true;
  }
  if (word.view() != "OBJECT") return false;
  const auto [reference, reference_at] = statements::peek_past_noise(lexeme_feed, 1);
  if (!word_is(reference, "REFERENCE")) return false;
  for (std::ptrdiff_t i = 0; i <= reference_at; ++i) lexeme_feed.consume();
  item.set_usage("OBJECT REFERENCE");
  if (!take(lexeme_feed, {"METACLASS"}).empty()) take(lexeme_feed, {"OF"});
  // The class name is optional: a clause word, the period or the next
  // entry's level number is none.
  const Token* name = next_token(lexeme_feed);
  if (name != nullptr && name->type == TokenType::IDENTIFIER && !name->value.empty() &&
      !is_clause_token(name) && !at_section_or_division_header(lexeme_feed))
    lexeme_feed.consume();
  return true;
}

bool is_number_token(const Token* token) {
  return token != nullptr &&
         (token->type == TokenType::LEVEL_NUMBER || token->type == TokenType::NUMERIC_LITERAL);
}

// The integer of a LEVEL_NUMBER or NUMERIC_LITERAL token at the cursor
// (past line ends), consumed; nullopt, consuming nothing else, otherwise.
std::optional<std::int64_t> take_integer(ITokenStream& lexeme_feed) {
  const Token* token = next_token(lexeme_feed);
  if (!is_number_token(token)) return std::nullopt;
  std::optional<std::int64_t> value = support::read_saturating_int(token->value);
  if (value) lexeme_feed.consume();
  return value;
}

// A data name operand: a word that opens no clause or phrase.
bool is_name(const Token* token) {
  if (token == nullptr || token->type != TokenType::IDENTIFIER) return false;
  const UpperWord word(token);
  return !is_clause_word(word) && word != "ASCENDING" && word != "DESCENDING" &&
         word != "INDEXED" && word != "KEY" && word != "BY" && word != "TIMES" && word != "OF" &&
         word != "IN";
}

// The source text of a token as written.
std::string_view source_text(const Token& token) {
  return token.raw_value ? std::string_view(*token.raw_value) : token.value.view();
}

// True when `next` starts right where `previous` ends on the same line.
bool adjacent(const Token& previous, const Token& next) {
  return previous.location.line == next.location.line &&
         previous.location.column + static_cast<int>(support::cp_length(source_text(previous))) ==
             next.location.column;
}

// After PICTURE [IS], whether the digits at the cursor on a later line
// (read as a level number) open the next entry, the string having been left
// out. The compiler takes the next character-string as the string on any
// line, so they are the string when it goes on from them without a gap
// (9(14), 99V9, 9.), or when the entry's period or another clause follows
// them, on that line or a later one (99 COMP.); a name after them opens an
// entry.
bool starts_next_entry(ITokenStream& lexeme_feed, int clause_line) {
  const Token* first = lexeme_feed.peek(0);
  if (first->type != TokenType::LEVEL_NUMBER || first->location.line == clause_line) return false;
  const Token* after = lexeme_feed.peek(1);
  for (std::ptrdiff_t offset = 2; is_newline(after); ++offset) after = lexeme_feed.peek(offset);
  if (is_end(after)) return true;
  if (adjacent(*first, *after) || after->type == TokenType::PERIOD) return false;
  const UpperWord word(after);
  return !is_clause_token(after) || word == "PIC" || word == "PICTURE";
}

}  // namespace

namespace entry_detail {

const Token* next_entry_token(ITokenStream& lexeme_feed) { return next_token(lexeme_feed); }

std::string_view take_entry_word(ITokenStream& lexeme_feed,
                                 std::initializer_list<std::string_view> words) {
  return take(lexeme_feed, words);
}

std::optional<std::int64_t> take_entry_integer(ITokenStream& lexeme_feed) {
  return take_integer(lexeme_feed);
}

bool is_data_clause_word(std::string_view upper_word) { return is_clause_word(upper_word); }

}  // namespace entry_detail

DataEntryParser::DataEntryParser(core::IParseHost* host_, std::string section_name_)
    : host(host_), section_name(std::move(section_name_)) {}

bool DataEntryParser::at_section_end(const ITokenStream& lexeme_feed) {
  const Token* token = lexeme_feed.peek(0);
  if (is_end(token)) return true;
  if (token->type == TokenType::FD || token->type == TokenType::SD) return true;
  if (word_is(token, "FD") || word_is(token, "SD")) return true;
  if (word_is(token, "END")) {
    for (std::ptrdiff_t offset = 1;; ++offset) {
      const Token* next = lexeme_feed.peek(offset);
      if (is_newline(next)) continue;
      // END PROGRAM, END METHOD, END OBJECT ...
      if (next != nullptr && core::is_unit_end_word(support::ascii_upper(next->value))) return true;
      break;
    }
  }
  return at_section_or_division_header(lexeme_feed);
}

void DataEntryParser::warn(const std::string& message) const {
  if (host != nullptr) host->add_warning(message);
}

void DataEntryParser::error(const std::string& message, const Token* token) const {
  if (host == nullptr) return;
  std::optional<SourceLocation> location;
  if (token != nullptr) location = token->location;
  if (std::optional<ParseError> record = host->create_error(message, location))
    host->add_error(*record);
  else
    host->add_warning(message);
}

std::string DataEntryParser::where(const Token* token) const {
  return where(token != nullptr ? token->location.line : 0);
}

std::string DataEntryParser::where(int line) const {
  std::string text;
  if (line > 0) text = " at line " + std::to_string(line);
  if (!section_name.empty()) {
    text += " in " + section_name;
    if (!support::upper(section_name).ends_with(" SECTION")) text += " SECTION";
  }
  return text;
}

// Passes over a broken entry: through its period, or up to the next entry
// that starts a line or the end of the section. Consumes at least one token.
void DataEntryParser::skip_entry(ITokenStream& lexeme_feed) const {
  lexeme_feed.consume();
  bool line_start = false;
  while (!lexeme_feed.is_empty()) {
    const Token* token = lexeme_feed.peek(0);
    if (token == nullptr || at_section_end(lexeme_feed)) return;
    if (token->type == TokenType::PERIOD) {
      lexeme_feed.consume();
      return;
    }
    if (line_start && token->type == TokenType::LEVEL_NUMBER) return;
    line_start = token->type == TokenType::NEWLINE;
    lexeme_feed.consume();
  }
}

std::vector<NodePtr> DataEntryParser::parse_data_section(ITokenStream& lexeme_feed) const {
  std::vector<NodePtr> items;
  // The open groups, innermost last, with their level numbers.
  std::vector<std::pair<std::int64_t, std::shared_ptr<CobolDataItem>>> groups;
  // The item a following level-88 entry qualifies.
  std::shared_ptr<CobolDataItem> last_item;
  const SpecialEntryParser special;
  // The report whose RD entry came last, with the RD's clauses.
  std::optional<std::pair<std::string, Json>> report;

  while (!lexeme_feed.is_empty()) {
    const Token* token = lexeme_feed.peek(0);
    if (token == nullptr) break;
    if (is_layout(token->type)) {
      lexeme_feed.consume();
      continue;
    }
    if (at_section_end(lexeme_feed)) break;
    if (token->type == TokenType::PERIOD) {
      lexeme_feed.consume();
      continue;
    }
    if (in_report_section() && word_is(token, "RD")) {
      report = parse_report_description(lexeme_feed);
      groups.clear();
      last_item = nullptr;
      continue;
    }
    if (token->type == TokenType::LEVEL_NUMBER ||
        (token->type == TokenType::NUMERIC_LITERAL && support::read_saturating_int(token->value))) {
      const std::int64_t level = support::read_saturating_int(token->value).value_or(0);
      if (level == 88) {
        const Token* level_token = token;
        auto condition = special.parse_condition_name_item(lexeme_feed);
        if (!condition) {
          error("Level 88 entry without a condition name" + where(level_token), level_token);
        } else if (!last_item) {
          warn("Condition name '" + condition->name + "'" + where(level_token) +
               " has no data item to qualify; dropped");
        } else {
          last_item->add_child(condition);
        }
        continue;
      }
      if (level == 66) {
        const Token* level_token = token;
        auto renames = special.parse_renames_item(lexeme_feed);
        if (renames) {
          items.push_back(renames);
        } else {
          error("Malformed level 66 RENAMES entry" + where(level_token) + " skipped", level_token);
          if (!lexeme_feed.is_empty() && lexeme_feed.peek(0) != nullptr &&
              lexeme_feed.peek(0)->type == TokenType::PERIOD)
            lexeme_feed.consume();
        }
        groups.clear();
        last_item = nullptr;
        continue;
      }
      if ((level >= 1 && level <= 49) || level == 77) {
        std::shared_ptr<CobolDataItem> item = parse_data_entry(lexeme_feed);
        if (level == 1 || level == 77) groups.clear();
        if (report && level == 1) {
          item->set_metadata("rd_report_name", report->first);
          item->set_metadata("rd_clauses", report->second);
        }
        while (!groups.empty() && groups.back().first >= level) groups.pop_back();
        if (groups.empty()) {
          items.push_back(item);
        } else {
          // A group's USAGE is the usage of every item below it that names
          // none of its own.
          const std::string& group_usage = groups.back().second->usage;
          if (item->usage == "DISPLAY" && group_usage != "DISPLAY") item->set_usage(group_usage);
          groups.back().second->add_child(item);
        }
        // The coprocessor declares a SQL TYPE IS item's storage in its place.
        if (item->sql_host_type) models::apply_sql_host_type(*item, *item->sql_host_type);
        // PICTURE N names national characters (the compiler's default
        // NSYMBOL(NATIONAL)): an item with no usage of its own is NATIONAL.
        // (Only a string with an N can be national: the others need no
        // category.)
        if (item->usage == "DISPLAY" && item->picture_clause &&
            item->picture_clause->pattern.find_first_of("Nn") != std::string::npos) {
          const models::PictureCategory category =
              models::picture_category(item->picture_clause->pattern);
          if (category == models::PictureCategory::National ||
              category == models::PictureCategory::NationalEdited)
            item->set_usage("NATIONAL");
        }
        check_digit_limit(*item);
        // A level-77 item stands alone: nothing is subordinate to it.
        if (level != 77) groups.emplace_back(level, item);
        last_item = item;
        continue;
      }
      error("Invalid level number '" + token->value + "'" + where(token) + "; entry skipped",
            token);
      skip_entry(lexeme_feed);
      continue;
    }

    if (word_is(token, "EXEC")) {
      if (auto block = special.parse_exec_sql_in_data(lexeme_feed)) {
        // Problems with a DECLARE TABLE's columns belong in the parse's warnings.
        if (const auto* table = dynamic_cast<const models::DeclareTableStatement*>(block.get()))
          for (const std::string& w : table->warnings) warn(w);
        items.push_back(block);
      }
      if (!lexeme_feed.is_empty() && lexeme_feed.peek(0) != nullptr &&
          lexeme_feed.peek(0)->type == TokenType::PERIOD)
        lexeme_feed.consume();
      continue;
    }
    if (is_listing_directive(token->type)) {
      lexeme_feed.consume();
      continue;
    }
    warn("Unexpected token '" + token->value + "'" + where(token) +
         " in data description entries; skipped to the next entry");
    skip_entry(lexeme_feed);
  }
  return items;
}

std::shared_ptr<CobolDataItem> DataEntryParser::parse_data_entry(ITokenStream& lexeme_feed) const {
  const Token& level_token = lexeme_feed.consume();
  const std::int64_t level = support::read_saturating_int(level_token.value).value_or(0);

  // The name may be left out (an implicit FILLER).
  std::string name = "FILLER";
  if (const Token* token = next_token(lexeme_feed)) {
    if (token->type != TokenType::PERIOD && token->type != TokenType::LEVEL_NUMBER &&
        !is_entry_clause_word(UpperWord(token)) && !at_section_or_division_header(lexeme_feed) &&
        !(in_report_section() && word_is(token, "RD"))) {
      name = token->value;
      lexeme_feed.consume();
    }
  }
  auto item = korvane::make_node<CobolDataItem>(std::move(name), level, level_token.location);

  while (!lexeme_feed.is_empty()) {
    const Token* token = lexeme_feed.peek(0);
    if (token == nullptr) break;
    if (is_newline(token) || token->type == TokenType::COMMA ||
        token->type == TokenType::SEMICOLON) {
      lexeme_feed.consume();
      continue;
    }
    if (token->type == TokenType::PERIOD) {
      lexeme_feed.consume();
      break;
    }
    if (token->type == TokenType::LEVEL_NUMBER || at_section_end(lexeme_feed) ||
        word_is(token, "EXEC") || (in_report_section() && word_is(token, "RD"))) {
      warn("Missing period after data description entry '" + item->name + "'" +
           where(&level_token));
      break;
    }
    if (!parse_clause(lexeme_feed, *item)) {
      warn("Unrecognised clause word '" + token->value + "'" + where(token) +
           " in data description entry '" + item->name + "' skipped");
      lexeme_feed.consume();
    }
  }
  return item;
}

bool DataEntryParser::parse_clause(ITokenStream& lexeme_feed, CobolDataItem& item) const {
  const Token* token = lexeme_feed.peek(0);
  const UpperWord word(token);
  if (word == "PIC" || word == "PICTURE") {
    parse_picture(lexeme_feed, item);
  } else if (word == "VALUE" || word == "VALUES") {
    parse_value(lexeme_feed, item);
  } else if (word == "OCCURS") {
    parse_occurs(lexeme_feed, item);
  } else if (word == "REDEFINES") {
    lexeme_feed.consume();
    const Token* target = next_token(lexeme_feed);
    if (target != nullptr && target->type != TokenType::PERIOD &&
        target->type != TokenType::LEVEL_NUMBER) {
      item.set_redefines(target->value);
      lexeme_feed.consume();
    } else {
      warn("REDEFINES without a data name" + where(token) + " in data description entry '" +
           item.name + "'");
    }
  } else if (word == "USAGE") {
    lexeme_feed.consume();
    take(lexeme_feed, {"IS"});
    if (const Token* sql = next_token(lexeme_feed); sql != nullptr && word_is(sql, "SQL")) {
      parse_sql_type(lexeme_feed, item);
    } else if (!take_usage(lexeme_feed, item))
      warn("USAGE without a recognised usage" + where(token) + " in data description entry '" +
           item.name + "'");
  } else if (word == "SQL") {
    // SQL TYPE IS written without USAGE.
    parse_sql_type(lexeme_feed, item);
  } else if (take_usage(lexeme_feed, item)) {
    // A usage written without USAGE.
  } else if (word == "IS") {
    // Noise before EXTERNAL, GLOBAL or a usage.
    lexeme_feed.consume();
  } else if (word == "GROUP-USAGE") {
    // GROUP-USAGE NATIONAL: a national group, every item under it national.
    lexeme_feed.consume();
    take(lexeme_feed, {"IS"});
    if (!take(lexeme_feed, {"NATIONAL"}).empty())
      item.set_usage("NATIONAL");
    else
      warn("GROUP-USAGE without NATIONAL" + where(token) + " in data description entry '" +
           item.name + "'");
  } else if (word == "VOLATILE") {
    // Tells the optimiser the item may change at any time; no layout effect.
    lexeme_feed.consume();
  } else if (word == "EXTERNAL") {
    item.is_external = true;
    lexeme_feed.consume();
  } else if (word == "GLOBAL") {
    item.is_global = true;
    lexeme_feed.consume();
  } else if (word == "SIGN" || word == "LEADING" || word == "TRAILING") {
    if (word == "SIGN") {
      lexeme_feed.consume();
      take(lexeme_feed, {"IS"});
    }
    std::string position(take(lexeme_feed, {"LEADING", "TRAILING"}));
    if (position.empty()) {
      warn("SIGN without LEADING or TRAILING" + where(token) + " in data description entry '" +
           item.name + "'");
      return true;
    }
    if (!take(lexeme_feed, {"SEPARATE"}).empty()) {
      take(lexeme_feed, {"CHARACTER"});
      position += " SEPARATE";
    }
    item.sign_clause = position;
  } else if (word == "SYNC" || word == "SYNCHRONIZED") {
    lexeme_feed.consume();
    take(lexeme_feed, {"LEFT", "RIGHT"});
    item.synchronized = true;
  } else if (word == "JUST" || word == "JUSTIFIED") {
    lexeme_feed.consume();
    take(lexeme_feed, {"RIGHT"});
    item.justified = true;
  } else if (word == "BLANK") {
    lexeme_feed.consume();
    take(lexeme_feed, {"WHEN"});
    if (!take(lexeme_feed, {"ZERO", "ZEROS", "ZEROES"}).empty())
      item.blank_when_zero = true;
    else
      warn("BLANK without WHEN ZERO" + where(token) + " in data description entry '" + item.name +
           "'");
  } else if (in_report_section() && parse_report_clause(lexeme_feed, item)) {
    // TYPE, LINE, COLUMN, SOURCE, SUM ... of a report group.
  } else {
    return false;
  }
  return true;
}

// SQL TYPE IS host-type, cursor on SQL: the type read into item.sql_type
// and, when it is one the coprocessor knows, its layout into
// item.sql_host_type, which the section driver applies once the entry is
// complete.
void DataEntryParser::parse_sql_type(ITokenStream& lexeme_feed, CobolDataItem& item) const {
  const Token& sql = lexeme_feed.consume();
  take(lexeme_feed, {"TYPE"});
  take(lexeme_feed, {"IS"});
  // The words of the type up to the next clause, the period or the next
  // entry; a parenthesised length is read as one word, "(1M)".
  std::vector<std::string> words;
  std::string length_text;
  bool has_length = false;
  while (const Token* token = next_token(lexeme_feed)) {
    if (token->type == TokenType::PERIOD || token->type == TokenType::LEVEL_NUMBER ||
        at_section_or_division_header(lexeme_feed) || word_is(token, "EXEC"))
      break;
    if (token->type == TokenType::LEFT_PAREN) {
      lexeme_feed.consume();
      std::string inside;
      while (const Token* part = next_token(lexeme_feed)) {
        if (part->type == TokenType::PERIOD) break;
        lexeme_feed.consume();
        if (part->type == TokenType::RIGHT_PAREN) break;
        inside += support::ascii_upper(part->value.view());
      }
      words.push_back("(" + inside + ")");
      length_text = inside;
      has_length = true;
      continue;
    }
    const UpperWord word(token);
    // After a complete type, a clause word (OCCURS, VALUE, ...) ends it.
    // AS, LIKE and VARYING belong to the type.
    if (!words.empty() && is_clause_token(token) && word != "IS") break;
    words.emplace_back(word.view());
    lexeme_feed.consume();
  }
  std::string text;
  for (const std::string& w : words) {
    if (!text.empty() && !w.starts_with("(")) text += ' ';
    text += w;
  }
  item.sql_type = text;
  item.set_usage("DISPLAY");

  // XML AS <type> is laid out as the type.
  std::size_t at = 0;
  if (words.size() >= 2 && words[0] == "XML" && words[1] == "AS") at = 2;
  auto word_at = [&](std::size_t i) { return at + i < words.size() ? words[at + i] : ""; };
  const std::string first = word_at(0);
  const std::string second = word_at(1);
  std::optional<models::SqlHostKind> kind;
  bool takes_length = false;
  if (first == "CLOB" || (first == "CHARACTER" && second == "LARGE") ||
      (first == "CHAR" && second == "LARGE")) {
    kind = models::SqlHostKind::Clob;
    takes_length = true;
  } else if (first == "BLOB" || (first == "BINARY" && second == "LARGE")) {
    kind = models::SqlHostKind::Blob;
    takes_length = true;
  } else if (first == "DBCLOB") {
    kind = models::SqlHostKind::Dbclob;
    takes_length = true;
  } else if (first == "CLOB-LOCATOR" || first == "BLOB-LOCATOR" || first == "DBCLOB-LOCATOR" ||
             first == "RESULT-SET-LOCATOR" || (first == "TABLE" && second == "LIKE")) {
    kind = models::SqlHostKind::Locator;
  } else if (first == "CLOB-FILE" || first == "BLOB-FILE" || first == "DBCLOB-FILE") {
    kind = models::SqlHostKind::FileReference;
  } else if (first == "ROWID" && at == 0) {
    kind = models::SqlHostKind::Rowid;
  } else if (first == "VARBINARY" || (first == "BINARY" && second == "VARYING")) {
    kind = models::SqlHostKind::Varbinary;
    takes_length = true;
  } else if (first == "BINARY" && at == 0) {
    kind = models::SqlHostKind::Binary;
    takes_length = true;
  }
  std::int64_t length = 0;
  if (takes_length) {
    // n, nK, nM or nG, the multiplier written on the number or after it.
    std::string digits;
    std::int64_t unit = 1;
    bool well_formed = true;
    for (char c : length_text) {
      if (c >= '0' && c <= '9' && unit == 1)
        digits += c;
      else if (c == 'K' && unit == 1)
        unit = 1024;
      else if (c == 'M' && unit == 1)
        unit = 1024 * 1024;
      else if (c == 'G' && unit == 1)
        unit = 1024 * 1024 * 1024;
      else
        well_formed = false;
    }
    const std::optional<std::int64_t> count =
        digits.empty() || !well_formed ? std::nullopt : support::read_saturating_int(digits);
    if (!has_length || !count || *count <= 0) {
      // BINARY without a length is BINARY(1); the others need one.
      if (kind == models::SqlHostKind::Binary && !has_length) {
        length = 1;
      } else {
        warn("SQL TYPE IS " + text + " without a valid length" + where(&sql) +
             " in data description entry '" + item.name + "'");
        return;
      }
    } else {
      length = support::saturating_mul(*count, unit);
    }
  }
  if (!kind) {
    warn((text.empty() ? std::string("SQL TYPE IS without a host type")
                       : "SQL TYPE IS " + text + " is no host type the SQL coprocessor knows") +
         where(&sql) + " in data description entry '" + item.name + "'");
    return;
  }
  item.sql_host_type = models::SqlHostType{*kind, length};
}

void DataEntryParser::parse_picture(ITokenStream& lexeme_feed, CobolDataItem& item) const {
  const Token& keyword = lexeme_feed.consume();
  // The line of the last word read before the string: PICTURE, or IS.
  int clause_line = keyword.location.line;
  if (const Token* is = next_token(lexeme_feed); is != nullptr && word_is(is, "IS")) {
    clause_line = is->location.line;
    lexeme_feed.consume();
  }
  const Token* first = next_token(lexeme_feed);
  if (first == nullptr || first->type == TokenType::PERIOD || is_clause_token(first) ||
      starts_next_entry(lexeme_feed, clause_line)) {
    warn("PICTURE without a character string" + where(&keyword) + " in data description entry '" +
         item.name + "'");
    return;
  }
  // The string is the run of tokens written without a gap; a period or comma
  // inside it belongs to it only when more of the string follows at once.
  std::string pattern(source_text(*first));
  const SourceLocation location = first->location;
  const Token* previous = first;
  // A currency symbol declared by CURRENCY SIGN comes as a CURRENCY token
  // of its own character.
  std::optional<char32_t> currency;
  auto note_currency = [&](const Token& t) {
    if (t.type != TokenType::CURRENCY || t.value == "$" || t.value.empty()) return;
    std::size_t at = 0;
    currency = support::decode_utf8(t.value, at);
  };
  note_currency(*first);
  lexeme_feed.consume();
  while (!lexeme_feed.is_empty()) {
    const Token* next = lexeme_feed.peek(0);
    if (is_end(next) || is_newline(next) || !adjacent(*previous, *next)) break;
    if (is_clause_token(next)) break;
    if (next->value == "." || next->value == ",") {
      const Token* after = lexeme_feed.peek(1);
      if (is_end(after) || is_newline(after) || !adjacent(*next, *after)) break;
    }
    pattern += source_text(*next);
    note_currency(*next);
    previous = next;
    lexeme_feed.consume();
  }
  if (support::is_ascii(pattern)) {
    for (char& c : pattern)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  } else {
    pattern = support::upper(pattern);
  }
  const bool decimal_point_is_comma = host != nullptr && host->decimal_point_is_comma();
  if (currency || decimal_point_is_comma) {
    item.set_picture_clause(korvane::make_node<models::PictureClause>(
        std::move(pattern), location, currency.value_or(U'$'), decimal_point_is_comma));
  } else {
    item.set_picture_clause(
        korvane::make_node<models::PictureClause>(std::move(pattern), location));
  }
}

void DataEntryParser::check_digit_limit(const CobolDataItem& item) const {
  if (!item.picture_clause) return;
  const models::PictureClause& clause = *item.picture_clause;
  if (!clause.total_digits || clause.is_edited) return;
  // Without a repeat count each position is one character: a short string
  // holds no more digit positions than any limit allows.
  if (clause.pattern.size() <= static_cast<std::size_t>(kMaxBinaryDigits) &&
      clause.pattern.find('(') == std::string::npos)
    return;
  // The compiler refuses a numeric item of more digit positions than
  // ARITH(EXTEND) allows, and a binary one of more than 18; the scaling
  // positions P count with the 9s. (The ARITH(COMPAT) limit of 18 for the
  // other usages depends on an option the source need not show.)
  const bool binary = models::classify_usage(item.usage) == models::UsageKind::Binary;
  const std::int64_t limit = binary ? kMaxBinaryDigits : kMaxNumericDigits;
  std::int64_t digits = 0;
  for (const auto& run : models::expand_picture_runs(clause.pattern))
    if (run.symbol == "9" || run.symbol == "P") digits = support::saturating_add(digits, run.count);
  if (digits <= limit) return;
  const int line = clause.location ? clause.location->line : 0;
  warn("PICTURE '" + clause.pattern + "'" + where(line) + " in data description entry '" +
       item.name + "' has " + std::to_string(digits) + " digit positions; at most " +
       std::to_string(limit) + " are allowed" + (binary ? " for USAGE " + item.usage : ""));
}

void DataEntryParser::parse_value(ITokenStream& lexeme_feed, CobolDataItem& item) const {
  const Token& keyword = lexeme_feed.consume();
  take(lexeme_feed, {"IS", "ARE"});
  // The parts written (ALL, then the literal), joined by a blank.
  std::string value;
  bool any = false;
  auto add = [&](std::string_view part) {
    if (any) value += ' ';
    value += part;
    any = true;
  };
  const Token* token = next_token(lexeme_feed);
  if (token != nullptr && token->type == TokenType::FIGURATIVE_CONSTANT && word_is(token, "ALL")) {
    add(token->value);
    lexeme_feed.consume();
    token = next_token(lexeme_feed);
  }
  if (token != nullptr) {
    switch (token->type) {
      case TokenType::STRING_LITERAL:
        // Literals keep their quotes, so readers can tell them from names.
        if (token->raw_value)
          add(*token->raw_value);
        else
          add(quote_literal(token->value));
        lexeme_feed.consume();
        break;
      case TokenType::NUMERIC_LITERAL:
      case TokenType::LEVEL_NUMBER:
      case TokenType::FIGURATIVE_CONSTANT:
        add(token->value);
        lexeme_feed.consume();
        break;
      case TokenType::PLUS:
      case TokenType::MINUS: {
        const Token* number = lexeme_feed.peek(1);
        if (is_number_token(number)) {
          add(token->value);
          value += number->value;
          lexeme_feed.consume();
          lexeme_feed.consume();
        }
        break;
      }
      default:
        break;
    }
  }
  if (!any) {
    warn("VALUE without a literal" + where(&keyword) + " in data description entry '" + item.name +
         "'");
    return;
  }
  item.set_value_clause(std::move(value));
}

void DataEntryParser::parse_occurs(ITokenStream& lexeme_feed, CobolDataItem& item) const {
  const Token& keyword = lexeme_feed.consume();
  std::optional<std::int64_t> first = take_integer(lexeme_feed);
  if (!first) {
    warn("OCCURS without a count" + where(&keyword) + " in data description entry '" + item.name +
         "'");
    return;
  }
  auto occurs = korvane::make_node<models::OccursClause>(keyword.location);
  std::optional<std::int64_t> last;
  // OCCURS n TO UNBOUNDED: a table with no maximum (its count is its
  // DEPENDING ON object's value).
  bool unbounded = false;
  if (!take(lexeme_feed, {"TO"}).empty()) {
    unbounded = !take(lexeme_feed, {"UNBOUNDED"}).empty();
    if (!unbounded) last = take_integer(lexeme_feed);
    if (!last && !unbounded)
      warn("OCCURS " + std::to_string(*first) + " TO without a maximum" + where(&keyword) +
           " in data description entry '" + item.name + "'");
  }
  take(lexeme_feed, {"TIMES"});
  std::optional<std::string> depending_on;
  if (!take(lexeme_feed, {"DEPENDING"}).empty()) {
    take(lexeme_feed, {"ON"});
    const Token* object = next_token(lexeme_feed);
    if (is_name(object)) {
      depending_on = object->value;
      lexeme_feed.consume();
      // A qualified object keeps its base name; the qualifiers, which tell
      // apart items of one name, are kept beside it.
      while (!take(lexeme_feed, {"OF", "IN"}).empty()) {
        const Token* qualifier = next_token(lexeme_feed);
        if (!is_name(qualifier)) continue;
        occurs->depending_on_qualifiers.push_back(qualifier->value);
        lexeme_feed.consume();
      }
    } else {
      warn("DEPENDING ON without a data name" + where(&keyword) + " in data description entry '" +
           item.name + "'");
    }
  }
  if (unbounded) {
    occurs->min_times = *first;
    occurs->depending_on = depending_on;
  } else if (last) {
    occurs->min_times = *first;
    occurs->max_times = *last;
    occurs->depending_on = depending_on;
  } else if (depending_on) {
    // OCCURS n DEPENDING ON: the count runs from one to n.
    occurs->set_variable_occurs(std::min<std::int64_t>(1, *first), *first, *depending_on);
  } else {
    occurs->set_fixed_occurs(*first);
  }
  for (;;) {
    const std::string_view direction = take(lexeme_feed, {"ASCENDING", "DESCENDING"});
    if (!direction.empty()) {
      take(lexeme_feed, {"KEY"});
      take(lexeme_feed, {"IS"});
      std::vector<std::string> keys;
      while (is_name(next_token(lexeme_feed))) {
        keys.push_back(lexeme_feed.peek(0)->value);
        lexeme_feed.consume();
      }
      occurs->add_key_clause(direction, keys);
      continue;
    }
    if (!take(lexeme_feed, {"INDEXED"}).empty()) {
      take(lexeme_feed, {"BY"});
      while (is_name(next_token(lexeme_feed))) {
        occurs->add_index_name(lexeme_feed.peek(0)->value);
        lexeme_feed.consume();
      }
      continue;
    }
    break;
  }
  item.set_occurs_clause(occurs);
}

std::vector<NodePtr> parse_data_section(ITokenStream& lexeme_feed, core::IParseHost* host,
                                        std::string_view section_name) {
  return DataEntryParser(host, std::string(section_name)).parse_data_section(lexeme_feed);
}

}  // namespace korvane::parsers::divisions
