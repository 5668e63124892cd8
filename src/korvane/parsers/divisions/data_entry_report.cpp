// The REPORT SECTION's entries: RD entries and the clauses of report group
// description entries. Every number these clauses take (COLUMN 57, LINE
// PLUS 2, PAGE LIMIT 60, ...) is read as the clause's operand, never as the
// level number of a next entry.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "korvane/parsers/divisions/data_entry.hpp"
#include "korvane/parsers/divisions/data_entry_internal.hpp"
#include "korvane/parsers/divisions/select_clauses.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"
#include "korvane/support/text.hpp"

namespace korvane::parsers::divisions {

using core::ITokenStream;
using entry_detail::next_entry_token;
using entry_detail::take_entry_integer;
using entry_detail::take_entry_word;
using models::CobolDataItem;
using statements::UpperWord;
using statements::WordTable;

namespace {

// First words of the clauses only a report group description entry has.
constexpr std::string_view kReportGroupClauseWords[] = {"COL",   "COLUMN", "COLUMNS", "GROUP",
                                                        "LINE",  "LINES",  "NEXT",    "PRESENT",
                                                        "RESET", "SOURCE", "SUM",     "TYPE"};

// First words of the clauses of an RD entry.
constexpr std::string_view kReportDescriptionWords[] = {
    "CODE", "CONTROL", "CONTROLS", "FIRST", "FOOTING", "GLOBAL", "HEADING", "LAST", "PAGE"};

// Words inside a PRESENT WHEN condition after which a number on a later
// line is still the condition's operand.
constexpr std::string_view kReportConditionJoints[] = {
    "=",    "<",     ">",      "<=",   ">=",      "<>", "NOT", "AND", "OR", "TO", "IS",
    "THAN", "EQUAL", "EQUALS", "LESS", "GREATER", "(",  "+",   "-",   "*",  "/",  "**"};

// Words of the report clauses' phrases, never data names.
constexpr std::string_view kReportPhraseWords[] = {"FINAL", "OR", "ROUNDED", "UPON"};

// These tables hold upper-case spellings, so lookups pass an UpperWord of the token, or text
// already in upper case, instead of the token's own value.
constinit const WordTable kReportGroupClauseTable(kReportGroupClauseWords);
constinit const WordTable kReportPhraseTable(kReportPhraseWords);
constinit const WordTable kReportDescriptionTable(kReportDescriptionWords);
constinit const WordTable kReportConditionJointTable(kReportConditionJoints);

// A token that may name a data item here: a word, not a literal, number or
// punctuation.
bool report_token_is_word(const Token* token) {
  // Reserved words pass this test as well; the callers rule out the clause and phrase words that
  // may not stand as a name at their place.
  if (token == nullptr || token->value.empty()) return false;
  switch (token->type) {
    case TokenType::PERIOD:
    case TokenType::COMMA:
    case TokenType::SEMICOLON:
    case TokenType::LEVEL_NUMBER:
    case TokenType::NUMERIC_LITERAL:
    case TokenType::STRING_LITERAL:
    case TokenType::FIGURATIVE_CONSTANT:
    case TokenType::EOF_:
    case TokenType::NEWLINE:
      return false;
    default:
      break;
  }
  // The first character decides for the remaining token types: operators and parentheses fail
  // here. A leading digit is accepted because a COBOL word may start with one, as in 2ND-TOTAL,
  // and bytes from 0x80 up let names in national characters through.
  const char first = token->value[0];
  return (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') ||
         (first >= '0' && first <= '9') || static_cast<unsigned char>(first) >= 0x80;
}

// The space goes in only between parts, so the text stays empty until something is added; the
// callers rely on that when they test for a missing operand.
void report_append(std::string& text, std::string_view part) {
  if (!text.empty()) text += ' ';
  text += part;
}

// The two-word report group types and their one-word abbreviations.
std::optional<std::string> report_group_type(ITokenStream& lexeme_feed) {
  // Passes over line ends but otherwise consumes nothing unless a whole type is recognised, so
  // after nullopt the caller still has the unknown word at the cursor.
  const Token* token = next_entry_token(lexeme_feed);
  if (token == nullptr) return std::nullopt;
  const UpperWord word(token);
  static constexpr std::pair<std::string_view, std::string_view> kShort[] = {
      {"RH", "REPORT HEADING"}, {"PH", "PAGE HEADING"},  {"CH", "CONTROL HEADING"},
      {"DE", "DETAIL"},         {"DETAIL", "DETAIL"},    {"CF", "CONTROL FOOTING"},
      {"PF", "PAGE FOOTING"},   {"RF", "REPORT FOOTING"}};
  // One-word forms come out in their long spelling, so CF and CONTROL FOOTING both give "CONTROL
  // FOOTING" and later tests need to know just one form.
  for (const auto& [abbreviation, full] : kShort) {
    if (word == abbreviation) {
      lexeme_feed.consume();
      return std::string(full);
    }
  }
  if (word != "REPORT" && word != "PAGE" && word != "CONTROL") return std::nullopt;
  // The cursor is still on the first word, so the search for the second starts at offset 1. Its
  // offset comes back in `at`, which counts any line ends between the two words.
  const auto [second, at] = statements::peek_past_noise(lexeme_feed, 1);
  if (!word_is(second, "HEADING") && !word_is(second, "FOOTING")) return std::nullopt;
  std::string type = std::string(word.view()) + " " + std::string(UpperWord(second).view());
  // Consumes at + 1 tokens, that is the first word, whatever was passed over and the second word.
  // The type text is put together before this.
  for (std::ptrdiff_t i = 0; i <= at; ++i) lexeme_feed.consume();
  return type;
}

}  // namespace

// Accepts the section name with or without the word SECTION, in any letter case. The answer
// decides whether words such as SOURCE, SUM or LINE open a clause in is_entry_clause_word.
bool DataEntryParser::in_report_section() const {
  return support::iequals_ascii(section_name, "REPORT") ||
         support::iequals_ascii(section_name, "REPORT SECTION");
}

bool DataEntryParser::is_entry_clause_word(std::string_view upper_word) const {
  return entry_detail::is_data_clause_word(upper_word) ||
         (in_report_section() && kReportGroupClauseTable.contains(upper_word));
}

std::pair<std::string, Json> DataEntryParser::parse_report_description(
    ITokenStream& lexeme_feed) const {
  // The cursor must be on the RD word, which is consumed unchecked. The token is kept to give the
  // position in the warnings about a missing name or period.
  const Token& keyword = lexeme_feed.consume();
  std::string name;
  if (const Token* token = next_entry_token(lexeme_feed);
      report_token_is_word(token) && !kReportDescriptionTable.contains(UpperWord(token)) &&
      !at_section_or_division_header(lexeme_feed)) {
    // A clause word is not taken for the name: "RD PAGE LIMIT 60." warns, leaves the name empty
    // and still reads PAGE as a clause in the loop below.
    name = token->value;
    lexeme_feed.consume();
  } else {
    warn("RD entry without a report name" + where(&keyword));
  }
  Json clauses = Json::object();
  // An integer operand, or a data name standing for one.
  auto take_count = [&](const char* key) {
    // The value is stored as a JSON number for an integer and as a string for a data name, so
    // readers of these keys have to handle both.
    take_entry_word(lexeme_feed, {"IS", "ARE"});
    if (std::optional<std::int64_t> count = take_entry_integer(lexeme_feed)) {
      clauses[key] = *count;
      return true;
    }
    const Token* token = next_entry_token(lexeme_feed);
    // A clause word is refused as an operand and stays at the cursor. In "HEADING FOOTING 58"
    // HEADING is reported as lacking a value, and FOOTING still gets its 58.
    if (report_token_is_word(token) && !kReportDescriptionTable.contains(UpperWord(token))) {
      clauses[key] = token->value;
      lexeme_feed.consume();
      return true;
    }
    return false;
  };
  // Each turn either leaves the loop or consumes at least one token, so unknown words cannot hold
  // it up. The operands are consumed within their clause's branch, which is why a level number
  // seen at the top of the loop means that a new entry has begun.
  while (!lexeme_feed.is_empty()) {
    const Token* token = next_entry_token(lexeme_feed);
    if (token == nullptr) break;
    if (token->type == TokenType::PERIOD) {
      lexeme_feed.consume();
      break;
    }
    if (token->type == TokenType::COMMA || token->type == TokenType::SEMICOLON) {
      lexeme_feed.consume();
      continue;
    }
    // The token that shows the missing period is left at the cursor, since it belongs to the next
    // entry or section. With "RD SALES PAGE 60" followed by a line "01 HDR", 60 goes to page_limit
    // and reading stops before 01.
    if (at_section_end(lexeme_feed) || token->type == TokenType::LEVEL_NUMBER ||
        word_is(token, "RD")) {
      warn("Missing period after RD entry '" + name + "'" + where(&keyword));
      break;
    }
    const UpperWord word(token);
    const Token* clause = token;
    lexeme_feed.consume();
    bool read = true;
    // IS is a filler here, as in "RD SALES IS GLOBAL", and has no value of its own to check.
    if (word == "IS") {
      continue;
    } else if (word == "GLOBAL") {
      clauses["global"] = true;
    } else if (word == "CODE") {
      take_entry_word(lexeme_feed, {"IS"});
      const Token* code = next_entry_token(lexeme_feed);
      // Whatever token stands here is taken as the code, literal or name, except a period. The
      // period has to stay for the loop, which ends the entry on it.
      read = code != nullptr && code->type != TokenType::PERIOD;
      if (read) {
        clauses["code"] = code->value;
        lexeme_feed.consume();
      }
    } else if (word == "CONTROL" || word == "CONTROLS") {
      take_entry_word(lexeme_feed, {"IS", "ARE"});
      Json controls = Json::array();
      // Names are collected in the order written, with or without commas, up to the next RD clause
      // word or other non-name. "CONTROLS ARE FINAL DEPT PAGE LIMIT 60" gives ["FINAL", "DEPT"]
      // and leaves PAGE for the loop.
      for (;;) {
        const Token* control = next_entry_token(lexeme_feed);
        if (control != nullptr && control->type == TokenType::COMMA) {
          lexeme_feed.consume();
          continue;
        }
        if (!report_token_is_word(control) ||
            kReportDescriptionTable.contains(UpperWord(control)) ||
            at_section_or_division_header(lexeme_feed))
          break;
        // FINAL is stored in upper case however it was spelled, so it can be compared directly;
        // data names keep their source spelling.
        std::string text = word_is(control, "FINAL") ? std::string("FINAL") : control->value.str();
        lexeme_feed.consume();
        // A qualified control keeps its qualifiers: "DEPT OF REC".
        while (!take_entry_word(lexeme_feed, {"OF", "IN"}).empty()) {
          const Token* qualifier = next_entry_token(lexeme_feed);
          if (!report_token_is_word(qualifier)) break;
          // Both OF and IN are stored as OF, so "DEPT IN REC" becomes "DEPT OF REC".
          text += " OF " + qualifier->value.str();
          lexeme_feed.consume();
        }
        controls.push_back(std::move(text));
      }
      read = !controls.empty();
      if (read) clauses["controls"] = std::move(controls);
    } else if (word == "PAGE") {
      take_entry_word(lexeme_feed, {"LIMIT", "LIMITS"});
      read = take_count("page_limit");
      take_entry_word(lexeme_feed, {"LINE", "LINES"});
      // PAGE LIMIT n LINES m COLUMNS: the page's width.
      const Token* width = next_entry_token(lexeme_feed);
      const Token* unit = statements::peek_past_noise(lexeme_feed, 1).first;
      if (width != nullptr && (word_is(unit, "COLUMN") || word_is(unit, "COLUMNS"))) {
        if (std::optional<std::int64_t> columns = take_entry_integer(lexeme_feed)) {
          clauses["page_columns"] = *columns;
          take_entry_word(lexeme_feed, {"COLUMN", "COLUMNS"});
        }
      }
    } else if (word == "HEADING") {
      read = take_count("heading");
    } else if (word == "FIRST") {
      take_entry_word(lexeme_feed, {"DETAIL"});
      read = take_count("first_detail");
    } else if (word == "LAST") {
      // CONTROL tells the two LAST phrases apart: "LAST CONTROL HEADING 50" fills
      // last_control_heading, "LAST DETAIL 55" fills last_detail. HEADING and DETAIL themselves
      // may be left out.
      if (!take_entry_word(lexeme_feed, {"CONTROL"}).empty()) {
        take_entry_word(lexeme_feed, {"HEADING"});
        read = take_count("last_control_heading");
      } else {
        take_entry_word(lexeme_feed, {"DETAIL"});
        read = take_count("last_detail");
      }
    } else if (word == "FOOTING") {
      read = take_count("footing");
    } else {
      // The word has already been consumed, so the warning is all that is left to do, and reading
      // goes on with the word after it.
      warn("Unrecognised clause word '" + clause->value + "'" + where(clause) + " in RD entry '" +
           name + "' skipped");
      continue;
    }
    // A clause without its value leaves no key behind. The token that could not serve as the value
    // is still at the cursor and is looked at afresh in the next turn.
    if (!read)
      warn(std::string(word.view()) + " without a value" + where(clause) + " in RD entry '" + name +
           "'");
  }
  return {std::move(name), std::move(clauses)};
}

bool DataEntryParser::parse_report_clause(ITokenStream& lexeme_feed, CobolDataItem& item) const {
  // Looks at the cursor's own token without passing over line ends, so the caller has to stand on
  // the word. The section is not tested here either; outside the REPORT SECTION words such as TYPE
  // or SOURCE would be taken just the same.
  const Token* token = lexeme_feed.peek(0);
  const UpperWord word(token);
  if (!kReportGroupClauseTable.contains(word)) return false;
  // NEXT opens a clause only as NEXT GROUP.
  if (word == "NEXT" && !word_is(statements::peek_past_noise(lexeme_feed, 1).first, "GROUP"))
    return false;
  // The object is made at the entry's first report clause and shared by the later ones. It is
  // there before any operand is read, so an entry whose only report clause lacks its operand ends
  // up with an empty object.
  Json& metadata = item.metadata();
  if (!metadata.contains("report_clauses")) metadata["report_clauses"] = Json::object();
  Json& clauses = metadata["report_clauses"];
  const Token* clause = token;
  // From here on the result is true even if the operand is missing, because the clause word is
  // gone and the caller must not try it again as another clause.
  lexeme_feed.consume();
  auto warn_missing = [&](std::string_view what) {
    warn(std::string(word.view()) + " without " + std::string(what) + where(clause) +
         " in report group entry '" + item.name + "'");
  };

  // One data name with its qualifiers and subscripts, as written; "" when
  // none stands at the cursor.
  auto take_identifier = [&]() {
    std::string text;
    const Token* name = next_entry_token(lexeme_feed);
    // Refusing clause and phrase words is what ends a list of names without commas: in "SUM A B
    // UPON D1" UPON is not read as a third name, and a following COLUMN clause is not swallowed
    // either.
    if (!report_token_is_word(name) || is_entry_clause_word(UpperWord(name)) ||
        kReportPhraseTable.contains(UpperWord(name)) ||
        at_section_or_division_header(lexeme_feed) || word_is(name, "RD"))
      return text;
    text = name->value.str();
    lexeme_feed.consume();
    // Qualifiers and subscripts are added until something else follows. "AMT OF REC (IX) ROUNDED"
    // gives "AMT OF REC ( IX )" and leaves ROUNDED at the cursor.
    for (;;) {
      const Token* next = next_entry_token(lexeme_feed);
      if (next == nullptr) break;
      if (word_is(next, "OF") || word_is(next, "IN")) {
        // The word after OF or IN is checked before either is consumed, so an OF without a name
        // stays at the cursor. The connective is kept as OF or IN in upper case.
        const auto [qualifier, at] = statements::peek_past_noise(lexeme_feed, 1);
        if (!report_token_is_word(qualifier)) break;
        text += " " + std::string(UpperWord(next).view()) + " " + qualifier->value.str();
        for (std::ptrdiff_t i = 0; i <= at; ++i) lexeme_feed.consume();
        continue;
      }
      if (next->value == "(") {
        int depth = 0;
        std::string subscripts;
        // Parentheses are counted so that nested ones stay within the subscript text. A period
        // ends the loop unconsumed even when a parenthesis is still open, which keeps an unclosed
        // one from running into the next entry.
        while (const Token* part = next_entry_token(lexeme_feed)) {
          if (part->type == TokenType::PERIOD) break;
          if (part->value == "(") ++depth;
          if (part->value == ")") --depth;
          report_append(subscripts, part->value);
          lexeme_feed.consume();
          if (depth <= 0) break;
        }
        text += " " + subscripts;
        continue;
      }
      break;
    }
    return text;
  };
  // Data names, commas between them allowed, appended to the clause `key`'s
  // list; how many were read.
  auto take_identifiers = [&](const char* key) {
    // The list is made before any name is read, so it may remain empty. A second clause with the
    // same key appends to it: "SUM A SUM B" leaves ["A", "B"].
    if (!clauses.contains(key)) clauses[key] = Json::array();
    std::size_t taken = 0;
    for (;;) {
      const Token* next = next_entry_token(lexeme_feed);
      if (next != nullptr && next->type == TokenType::COMMA) {
        lexeme_feed.consume();
        continue;
      }
      std::string name = take_identifier();
      if (name.empty()) break;
      clauses[key].push_back(std::move(name));
      ++taken;
    }
    return taken;
  };
  // The next token of a list of line or column positions, commas passed
  // over; null at its end. The list stays on one line: a number on a later
  // line is the next entry's level number where a period was left out.
  auto next_position_token = [&](int& last_line) -> const Token* {
    for (;;) {
      const Token* next = next_entry_token(lexeme_feed);
      if (next == nullptr || (last_line >= 0 && next->location.line != last_line)) return nullptr;
      last_line = next->location.line;
      if (next->type != TokenType::COMMA) return next;
      lexeme_feed.consume();
    }
  };
  // A control name or FINAL.
  auto take_control = [&]() {
    // FINAL has to be tried first because take_identifier refuses it as a phrase word.
    if (!take_entry_word(lexeme_feed, {"FINAL"}).empty()) return std::string("FINAL");
    return take_identifier();
  };

  if (word == "TYPE") {
    take_entry_word(lexeme_feed, {"IS"});
    std::optional<std::string> type = report_group_type(lexeme_feed);
    if (!type) {
      warn_missing("a report group type");
      return true;
    }
    clauses["type"] = *type;
    // Only control groups take a control name. It may be left out: "TYPE CF LINE PLUS 2" stores no
    // "control", since LINE is refused as a name, and gives no warning.
    if (*type == "CONTROL HEADING" || *type == "CONTROL FOOTING") {
      take_entry_word(lexeme_feed, {"FOR", "ON"});
      std::string control = take_control();
      // CONTROL FOOTING FOR name OR PAGE, and further names.
      while (!control.empty()) {
        // The alternatives are joined into one string, so "CF DEPT OR PAGE" stores "DEPT OR PAGE"
        // and not a list.
        if (take_entry_word(lexeme_feed, {"OR"}).empty()) break;
        if (!take_entry_word(lexeme_feed, {"PAGE"}).empty()) {
          control += " OR PAGE";
          continue;
        }
        std::string more = take_control();
        if (more.empty()) break;
        control += " OR " + more;
      }
      if (!control.empty()) clauses["control"] = std::move(control);
    }
  } else if (word == "LINE" || word == "LINES") {
    take_entry_word(lexeme_feed, {"NUMBER", "NUMBERS"});
    take_entry_word(lexeme_feed, {"IS", "ARE"});
    std::string line;
    int last_line = -1;
    // Positions are gathered into one text with single spaces, and commas are dropped. A + sign is
    // written as PLUS, so "LINE + 2" and "LINE PLUS 2" both store "PLUS 2". The first token that
    // is no position, such as COLUMN, ends the list and stays for the next clause.
    while (const Token* next = next_position_token(last_line)) {
      if (word_is(next, "PLUS") || next->type == TokenType::PLUS) {
        lexeme_feed.consume();
        std::optional<std::int64_t> count = take_entry_integer(lexeme_feed);
        if (!count) break;
        report_append(line, "PLUS " + std::to_string(*count));
        continue;
      }
      if (word_is(next, "NEXT")) {
        const auto [page, at] = statements::peek_past_noise(lexeme_feed, 1);
        if (!word_is(page, "PAGE")) break;
        for (std::ptrdiff_t i = 0; i <= at; ++i) lexeme_feed.consume();
        report_append(line, "NEXT PAGE");
        continue;
      }
      std::optional<std::int64_t> number = take_entry_integer(lexeme_feed);
      if (!number) break;
      report_append(line, std::to_string(*number));
      // n ON NEXT PAGE
      if (!take_entry_word(lexeme_feed, {"ON"}).empty()) {
        // Once ON has been read, NEXT and PAGE are optional; the stored text has the full phrase
        // in any case, as in "3 ON NEXT PAGE".
        take_entry_word(lexeme_feed, {"NEXT"});
        take_entry_word(lexeme_feed, {"PAGE"});
        line += " ON NEXT PAGE";
      }
    }
    if (line.empty())
      warn_missing("a line number");
    else
      clauses["line"] = std::move(line);
  } else if (word == "NEXT") {
    // GROUP is known to follow from the check made before NEXT was consumed. The operand is stored
    // as text: "PLUS 2", "NEXT PAGE", "PAGE" or a plain number such as "10".
    take_entry_word(lexeme_feed, {"GROUP"});
    take_entry_word(lexeme_feed, {"IS"});
    std::string next_group;
    if (!take_entry_word(lexeme_feed, {"PLUS"}).empty()) {
      if (std::optional<std::int64_t> count = take_entry_integer(lexeme_feed))
        next_group = "PLUS " + std::to_string(*count);
    } else if (!take_entry_word(lexeme_feed, {"NEXT"}).empty()) {
      take_entry_word(lexeme_feed, {"PAGE"});
      next_group = "NEXT PAGE";
    } else if (!take_entry_word(lexeme_feed, {"PAGE"}).empty()) {
      next_group = "PAGE";
    } else if (std::optional<std::int64_t> number = take_entry_integer(lexeme_feed)) {
      next_group = std::to_string(*number);
    }
    if (next_group.empty())
      warn_missing("a line number");
    else
      clauses["next_group"] = std::move(next_group);
  } else if (word == "COL" || word == "COLUMN" || word == "COLUMNS") {
    take_entry_word(lexeme_feed, {"NUMBER", "NUMBERS"});
    take_entry_word(lexeme_feed, {"IS", "ARE"});
    // The alignment word leads the stored text, as in "RIGHT 20". The text may therefore be
    // non-empty without a position, which is why `any` and not an empty text decides about the
    // warning.
    std::string column(take_entry_word(lexeme_feed, {"LEFT", "RIGHT", "CENTER", "CENTRE"}));
    bool any = false;
    int last_line = -1;
    while (const Token* next = next_position_token(last_line)) {
      std::string part;
      if (word_is(next, "PLUS") || next->type == TokenType::PLUS) {
        lexeme_feed.consume();
        part = "PLUS ";
      }
      std::optional<std::int64_t> number = take_entry_integer(lexeme_feed);
      if (!number) break;
      // For "COLUMNS 1, 10 PLUS 3" the text grows from "1" to "1 10" to "1 10 PLUS 3".
      report_append(column, part + std::to_string(*number));
      any = true;
    }
    if (!any)
      warn_missing("a column number");
    else
      clauses["column"] = std::move(column);
  } else if (word == "GROUP") {
    if (take_entry_word(lexeme_feed, {"INDICATE"}).empty())
      warn_missing("INDICATE");
    else
      clauses["group_indicate"] = true;
  } else if (word == "SOURCE") {
    take_entry_word(lexeme_feed, {"IS"});
    std::string source = take_identifier();
    if (source.empty()) {
      warn_missing("a data name");
    } else {
      // ROUNDED is consumed so that it does not remain as a stray word for the caller, but it is
      // not recorded.
      take_entry_word(lexeme_feed, {"ROUNDED"});
      clauses["source"] = std::move(source);
    }
  } else if (word == "SUM") {
    take_entry_word(lexeme_feed, {"OF"});
    // Counts the names of this clause only; the length of the "sum" list would not do, as it may
    // hold names from an earlier SUM of the same entry.
    if (take_identifiers("sum") == 0) warn_missing("a data name");
    // UPON detail groups: the sums count only when those are generated.
    if (!take_entry_word(lexeme_feed, {"UPON"}).empty()) take_identifiers("upon");
  } else if (word == "RESET") {
    take_entry_word(lexeme_feed, {"ON"});
    std::string control = take_control();
    if (control.empty())
      warn_missing("a control name");
    else
      clauses["reset_on"] = std::move(control);
  } else if (word == "PRESENT") {
    if (!take_entry_word(lexeme_feed, {"AFTER"}).empty()) {
      // PRESENT AFTER NEW {control | PAGE} [OR PAGE]
      take_entry_word(lexeme_feed, {"NEW"});
      std::string after;
      for (;;) {
        // PAGE is tried before a control name so that it is stored as PAGE in any spelling.
        // "PRESENT AFTER NEW DEPT OR PAGE" builds "DEPT", then "DEPT OR", then "DEPT OR PAGE".
        if (!take_entry_word(lexeme_feed, {"PAGE"}).empty()) {
          report_append(after, "PAGE");
        } else {
          std::string control = take_control();
          if (control.empty()) break;
          report_append(after, control);
        }
        if (take_entry_word(lexeme_feed, {"OR"}).empty()) break;
        after += " OR";
      }
      if (after.empty())
        warn_missing("a control name");
      else
        clauses["present_after"] = std::move(after);
      return true;
    }
    take_entry_word(lexeme_feed, {"WHEN"});
    // The condition runs to the period or the next clause; a number on a
    // later line ends it only where it cannot be an operand (the next
    // entry's level number after a missing period).
    std::string condition;
    // Clause words and numbers on later lines can end the condition only outside parentheses; a
    // period or the end of the section ends it at any depth.
    int depth = 0;
    const Token* previous = clause;
    while (const Token* next = next_entry_token(lexeme_feed)) {
      if (next->type == TokenType::PERIOD || at_section_end(lexeme_feed)) break;
      // String literals are exempt because their text may happen to equal a clause word, as in
      // CODE-X = 'SUM', and IS because it may be part of a comparison.
      if (depth == 0 && !word_is(next, "IS") && next->type != TokenType::STRING_LITERAL &&
          is_entry_clause_word(UpperWord(next)))
        break;
      // With "A >" at a line's end, a 5 on the next line is still the operand because ">" is a
      // joint word. After "A > 5", a 05 on the next line follows a number, which is no joint, so
      // the condition ends before it.
      if (depth == 0 && next->type == TokenType::LEVEL_NUMBER &&
          next->location.line != previous->location.line &&
          !kReportConditionJointTable.contains(UpperWord(previous)))
        break;
      if (next->value == "(") ++depth;
      if (next->value == ")") --depth;
      // Literals go in with their raw text where the token has one; other tokens use their value.
      report_append(condition, next->type == TokenType::STRING_LITERAL && next->raw_value
                                   ? std::string_view(*next->raw_value)
                                   : next->value.view());
      previous = next;
      lexeme_feed.consume();
    }
    if (condition.empty())
      warn_missing("a condition");
    else
      clauses["present_when"] = std::move(condition);
  }
  return true;
}

}  // namespace korvane::parsers::divisions
