/*
 * Reads the CONFIGURATION and INPUT-OUTPUT sections from a token stream into records, and writes
 * those records as Json. Each section parser starts with the cursor on its header, steps over
 * SECTION and the period, then loops over the words and hands a known paragraph to a helper. The
 * stream's cursor is the state they share: a helper stops on the token that is not its own, and
 * the calling loop decides what that token means. The reader of SAME AREA clauses works
 * differently, looking ahead by offset and consuming nothing, so its caller still has to pass over
 * the same words.
 */
#include "korvane/parsers/divisions/configuration_section.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

#include "korvane/core/division_base.hpp"
#include "korvane/support/text.hpp"

namespace korvane::parsers::divisions {

using core::ITokenStream;

namespace {

bool contains(const std::vector<std::string>& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Stops in front of the EOF_ token rather than consuming it, so callers can still see the end.
void skip_blanks(ITokenStream& lexeme_feed) {
  while (!lexeme_feed.is_empty() && lexeme_feed.peek(0) != nullptr &&
         lexeme_feed.peek(0)->type != TokenType::EOF_ && is_blank_token(lexeme_feed.peek(0)))
    lexeme_feed.consume();
}

// The next token that is no line end, consuming the line ends before it;
// null at the end of the tokens.
const Token* next_clause_token(ITokenStream& lexeme_feed) {
  skip_blanks(lexeme_feed);
  const Token* token = lexeme_feed.peek(0);
  if (token == nullptr || token->type == TokenType::EOF_) return nullptr;
  return token;
}

// The `nth` token after the cursor that is no line end; consumes nothing.
const Token* peek_after_cursor(const ITokenStream& lexeme_feed, int nth = 1) {
  // Counting starts behind the cursor. With the cursor on C01 and a line end before IS, nth 1
  // returns IS from offset 2, and nth 2 returns the mnemonic name after it.
  for (std::ptrdiff_t offset = 1;; ++offset) {
    const Token* token = lexeme_feed.peek(offset);
    if (token == nullptr || token->type == TokenType::EOF_) return nullptr;
    if (!is_blank_token(token) && --nth == 0) return token;
  }
}

// Consumes the next word when it reads `word`.
bool take_word(ITokenStream& lexeme_feed, std::string_view word) {
  // On a mismatch the word stays on the stream, though line ends before it are gone. Callers
  // ignore the result for optional words such as SIGN, IS or STATUS.
  const Token* token = next_clause_token(lexeme_feed);
  if (token == nullptr || entry_word(token) != word) return false;
  lexeme_feed.consume();
  return true;
}

// The section's (and the paragraph's) end: a stop word, or a single token
// reading "<division> DIVISION".
bool at_stop(const ITokenStream& lexeme_feed, const std::vector<std::string>& stop_sections,
             const std::vector<std::string>& stop_divs) {
  // Tests the token right at the cursor without skipping line ends. A null token counts as a stop,
  // so loops guarded by this end with the stream.
  const Token* token = lexeme_feed.peek(0);
  if (token == nullptr) return true;
  const std::string word = entry_word(token);
  if (contains(stop_sections, word)) return true;
  for (const std::string& division : stop_divs) {
    if (word == division + " DIVISION") return true;
  }
  // A class definition's REPOSITORY may be followed directly by its
  // FACTORY or OBJECT, or by END CLASS.
  return core::at_unit_end(lexeme_feed) || core::at_headerless_unit_start(lexeme_feed);
}

// The system's environment names a SPECIAL-NAMES entry may give a mnemonic
// name: carriage-control channels, devices and the UPSI switches.
bool is_environment_name(const std::string& upper_word) {
  static const std::vector<std::string> kDevices = {"CSP",     "SYSIN",   "SYSIPT", "SYSOUT",
                                                    "SYSLIST", "SYSLST",  "SYSPCH", "SYSPUNCH",
                                                    "SYSERR",  "CONSOLE", "AFP-5A"};
  if (contains(kDevices, upper_word)) return true;
  // C01..C12, S01..S05, UPSI-0..UPSI-7: a prefix and a fixed number of digits.
  auto numbered = [&](std::string_view prefix, std::size_t width, int low, int high) {
    // The length must match exactly, which refuses a missing or an extra digit. "C12" has one
    // prefix character and two digits, reads as 12 and passes 1..12; "C1" fails on length and
    // "C13" on range.
    if (upper_word.size() != prefix.size() + width || !upper_word.starts_with(prefix)) return false;
    int number = 0;
    for (const char c : std::string_view(upper_word).substr(prefix.size())) {
      if (c < '0' || c > '9') return false;
      number = number * 10 + (c - '0');
    }
    return number >= low && number <= high;
  };
  return numbered("C", 2, 1, 12) || numbered("S", 2, 1, 5) || numbered("UPSI-", 1, 0, 7);
}

// An environment name followed by its mnemonic name with IS left out
// ("C01 TOP-OF-PAGE"): the name after it is a plain word.
bool names_mnemonic_without_is(const Token* token, const Token* next) {
  // Both tokens must be identifiers, and the second may be neither a clause keyword nor an
  // environment name itself. So "CONSOLE CRT" qualifies while "SYSIN SYSOUT" does not. A null on
  // either side gives false.
  if (token == nullptr || next == nullptr || token->type != TokenType::IDENTIFIER ||
      next->type != TokenType::IDENTIFIER || !is_environment_name(entry_word(token)))
    return false;
  static const std::vector<std::string> kNotNames = {
      "IS", "ON", "OFF", "CURRENCY", "DECIMAL-POINT", "CLASS", "ALPHABET", "SYMBOLIC", "STATUS"};
  const std::string word = entry_word(next);
  return !contains(kNotNames, word) && !is_environment_name(word);
}

Json location_or_null(const std::optional<SourceLocation>& location) {
  return location ? location->to_dict() : Json(nullptr);
}

}  // namespace

// --- records ------------------------------------------------------------------------

bool SpecialNames::empty() const {
  // The three lists are tested for being set, not for having entries; the paragraph reader sets a
  // list once it has met such a clause.
  return !currency_sign && !decimal_point_is_comma && !class_definitions && !alphabet_definitions &&
         !mnemonic_definitions;
}

// A key appears when its clause was recorded, so a reader of the output must treat a missing key
// as "not given".
Json SpecialNames::to_dict() const {
  Json out = Json::object();
  if (currency_sign) out["currency_sign"] = *currency_sign;
  if (decimal_point_is_comma) out["decimal_point_is_comma"] = true;
  if (class_definitions) {
    Json list = Json::array();
    for (const auto& entry : *class_definitions)
      list.push_back(Json{{"name", entry.name}, {"ranges", entry.ranges}});
    out["class_definitions"] = std::move(list);
  }
  if (alphabet_definitions) {
    Json list = Json::array();
    for (const auto& entry : *alphabet_definitions)
      list.push_back(Json{{"name", entry.name}, {"values", entry.values}});
    out["alphabet_definitions"] = std::move(list);
  }
  if (mnemonic_definitions) {
    Json list = Json::array();
    for (const auto& entry : *mnemonic_definitions) {
      Json item = Json{{"environment_name", entry.environment_name},
                       {"mnemonic_name", entry.mnemonic_name}};
      // The conditions on the two off_status lines exclude each other, so the key is added once,
      // before or after on_status as the source had them.
      if (entry.off_status_first && entry.off_status) item["off_status"] = *entry.off_status;
      if (entry.on_status) item["on_status"] = *entry.on_status;
      if (!entry.off_status_first && entry.off_status) item["off_status"] = *entry.off_status;
      list.push_back(std::move(item));
    }
    out["mnemonic_definitions"] = std::move(list);
  }
  return out;
}

// repository and debugging_mode are not written here; code that needs them reads the fields.
Json ConfigurationSection::to_dict() const {
  Json out = Json::object();
  out["type"] = type;
  if (location) out["location"] = location->to_dict();
  if (special_names) out["special_names"] = special_names->to_dict();
  return out;
}

// select_statements is written even when empty, unlike the two locations. The same_areas list is
// not part of the output.
Json InputOutputSection::to_dict() const {
  Json out = Json::object();
  out["type"] = type;
  Json selects = Json::array();
  for (const auto& record : select_statements) selects.push_back(record.to_dict());
  out["select_statements"] = std::move(selects);
  if (location) out["location"] = location->to_dict();
  if (file_control_location) out["file_control_location"] = location_or_null(file_control_location);
  return out;
}

// --- CONFIGURATION SECTION ------------------------------------------------------------------

ConfigurationSection ConfigurationSectionParser::parse_configuration_section(
    ITokenStream& lexeme_feed) const {
  // A division can arrive as the bare word or as one token such as "DATA DIVISION". This list
  // catches the bare form, and stop_divs, with " DIVISION" appended by at_stop, the joined one.
  static const std::vector<std::string> body_stop = {"INPUT-OUTPUT", "DATA", "PROCEDURE",
                                                     "IDENTIFICATION"};
  static const std::vector<std::string> stop_divs = {"DATA", "PROCEDURE", "IDENTIFICATION"};

  ConfigurationSection section;
  if (const Token* header = lexeme_feed.peek(0)) section.location = header->location;
  // The header is consumed unconditionally, so the caller must have the cursor on it. SECTION and
  // the period after it are both optional.
  lexeme_feed.consume();
  if (lexeme_feed.peek(0) != nullptr && entry_word(lexeme_feed.peek(0)) == "SECTION")
    lexeme_feed.consume();
  if (lexeme_feed.peek(0) != nullptr && lexeme_feed.peek(0)->value == ".") lexeme_feed.consume();

  SpecialNames special_names;
  while (!lexeme_feed.is_empty() && !at_stop(lexeme_feed, body_stop, stop_divs)) {
    const Token* token = lexeme_feed.peek(0);
    if (token == nullptr) break;
    if (entry_word(token) == "SPECIAL-NAMES") {
      lexeme_feed.consume();
      if (lexeme_feed.peek(0) != nullptr && lexeme_feed.peek(0)->value == ".")
        lexeme_feed.consume();
      // The result is assigned, so a further SPECIAL-NAMES paragraph replaces the earlier one,
      // whereas REPOSITORY paragraphs are merged. The `continue` leaves the token the helper
      // stopped on to be judged afresh by this loop.
      special_names = _parse_special_names_paragraph(lexeme_feed, body_stop, stop_divs);
      continue;
    }
    if (entry_word(token) == "REPOSITORY") {
      lexeme_feed.consume();
      section.repository.merge(_parse_repository_paragraph(lexeme_feed, body_stop, stop_divs));
      continue;
    }
    // `token` is read again after this call, so the code depends on the stream keeping consumed
    // tokens alive.
    lexeme_feed.consume();
    if (entry_word(token) == "SOURCE-COMPUTER") {
      // SOURCE-COMPUTER. [computer-name] [WITH] DEBUGGING MODE.
      if (const Token* dot = next_clause_token(lexeme_feed); dot != nullptr && dot->value == ".")
        lexeme_feed.consume();
      // Runs to the next period, which is left for the outer loop to pass over. The paragraph
      // names below end it too, in case that period is missing.
      while (const Token* word = next_clause_token(lexeme_feed)) {
        if (word->value == "." || at_stop(lexeme_feed, body_stop, stop_divs)) break;
        const std::string text = entry_word(word);
        if (text == "OBJECT-COMPUTER" || text == "SPECIAL-NAMES") break;
        lexeme_feed.consume();
        // DEBUGGING counts when MODE follows it, even on the next line. MODE itself is not
        // consumed here but by the next turn of the loop.
        if (text == "DEBUGGING" && entry_word(next_clause_token(lexeme_feed)) == "MODE")
          section.debugging_mode = true;
      }
    }
  }
  // A paragraph in which no clause was recognised leaves special_names unset, so to_dict writes no
  // key for it.
  if (!special_names.empty()) section.special_names = std::move(special_names);
  return section;
}

// Chooses a clause by the word at the cursor and lets each branch consume its own words. A period
// does not end the paragraph: it falls to the last branch and is skipped, so clauses are read
// whether or not periods part them. The reading ends at a stop or at REPOSITORY.
SpecialNames ConfigurationSectionParser::_parse_special_names_paragraph(
    ITokenStream& lexeme_feed, const std::vector<std::string>& stop_sections,
    const std::vector<std::string>& stop_divs) const {
  SpecialNames result;
  std::vector<ClassDefinition> classes;
  std::vector<AlphabetDefinition> alphabets;
  std::vector<MnemonicDefinition> mnemonics;
  // Each flag is raised in the same branch that pushes an entry, so a list that is set at the end
  // holds at least one.
  bool saw_class = false;
  bool saw_alphabet = false;
  bool saw_mnemonic = false;

  static const std::vector<std::string> clause_words = {"CURRENCY", "DECIMAL-POINT", "CLASS",
                                                        "ALPHABET"};

  // The words of a CLASS or ALPHABET list, up to the period, the next clause
  // or the end of the section. The next clause may follow with no period:
  // a name with IS, ON or OFF after it ("C01 IS TOP-OF-PAGE", "UPSI-0 ON
  // STATUS ...") or SYMBOLIC begins one; literals, THRU, ALSO and any other
  // word stay in the list.
  auto starts_clause = [&](const Token* token) {
    // The cursor must stand on `token`, because the lookahead starts from the cursor. In "CLASS
    // HEX IS 'A' THRU 'F' C01 IS TOP-OF-PAGE" the literals are turned down here, THRU has no IS,
    // ON or OFF after it, and C01 has IS after it, so the list ends before C01.
    if (token->type == TokenType::STRING_LITERAL || token->type == TokenType::NUMERIC_LITERAL ||
        token->type == TokenType::LEVEL_NUMBER || token->type == TokenType::FIGURATIVE_CONSTANT)
      return false;
    if (entry_word(token) == "SYMBOLIC") return true;
    const Token* after = peek_after_cursor(lexeme_feed);
    const std::string next = entry_word(after);
    return next == "IS" || next == "ON" || next == "OFF" || names_mnemonic_without_is(token, after);
  };
  auto collect_list = [&](std::vector<std::string>& into) {
    // Whatever ends the list stays on the stream: the main loop skips a period and dispatches a
    // clause word.
    while (const Token* token = next_clause_token(lexeme_feed)) {
      if (token->value == ".") break;
      const std::string word = entry_word(token);
      if (contains(clause_words, word) || contains(stop_sections, word)) break;
      if (at_stop(lexeme_feed, stop_sections, stop_divs)) break;
      if (starts_clause(token)) break;
      // Connecting words are stored beside the literals, so 'A' THRU 'F' becomes three entries in
      // a flat list.
      into.push_back(token->value);
      lexeme_feed.consume();
    }
  };
  // The name after CLASS or ALPHABET, "" when the tokens end.
  auto take_name = [&]() {
    const Token* token = next_clause_token(lexeme_feed);
    if (token == nullptr) return std::string();
    std::string name = token->value;
    lexeme_feed.consume();
    return name;
  };

  // Every branch below consumes at least the token it was chosen by, apart from the REPOSITORY
  // break; without that the loop would not end.
  while (!lexeme_feed.is_empty() && !at_stop(lexeme_feed, stop_sections, stop_divs)) {
    const Token* token = lexeme_feed.peek(0);
    if (token == nullptr) break;
    if (is_blank_token(token)) {
      lexeme_feed.consume();
      continue;
    }
    const std::string word = entry_word(token);
    // The REPOSITORY paragraph is read by its own reader: its CLASS and
    // FUNCTION entries are none of these clauses.
    if (word == "REPOSITORY") break;
    if (word == "CURRENCY") {
      lexeme_feed.consume();
      take_word(lexeme_feed, "SIGN");
      take_word(lexeme_feed, "IS");
      const Token* sign = next_clause_token(lexeme_feed);
      if (sign != nullptr && !sign->value.empty()) {
        // Quotes are stripped from both ends so that the bare sign is stored whether or not the
        // token text still has its delimiters. The copy is made before the token is consumed.
        result.currency_sign = std::string(support::strip_chars(sign->value, "'\""));
        lexeme_feed.consume();
      }
    } else if (word == "DECIMAL-POINT") {
      lexeme_feed.consume();
      take_word(lexeme_feed, "IS");
      // The front end reads 123,45 as one number once this clause is seen,
      // so there is nothing left to warn about.
      if (take_word(lexeme_feed, "COMMA")) result.decimal_point_is_comma = true;
    } else if (word == "CLASS") {
      lexeme_feed.consume();
      saw_class = true;
      ClassDefinition entry;
      entry.name = take_name();
      take_word(lexeme_feed, "IS");
      collect_list(entry.ranges);
      classes.push_back(std::move(entry));
    } else if (word == "ALPHABET") {
      lexeme_feed.consume();
      saw_alphabet = true;
      AlphabetDefinition entry;
      entry.name = take_name();
      take_word(lexeme_feed, "IS");
      collect_list(entry.values);
      alphabets.push_back(std::move(entry));
    } else if (word == "SYMBOLIC") {
      // SYMBOLIC CHARACTERS names IS|ARE ordinals ... [IN alphabet]: no
      // mnemonic names, so nothing of it is recorded.
      lexeme_feed.consume();
      take_word(lexeme_feed, "CHARACTERS");
      // In "SYMBOLIC CHARACTERS STX IS 3 CSP IS SKIP-0", STX is passed over because 3 stands two
      // tokens on, then IS and 3 go as noise. CSP has a name behind its IS, so the loop breaks and
      // the main loop reads it as a mnemonic clause.
      while (const Token* name = next_clause_token(lexeme_feed)) {
        const std::string name_word = entry_word(name);
        if (name->value == "." || contains(clause_words, name_word) ||
            at_stop(lexeme_feed, stop_sections, stop_divs))
          break;
        // An ordinal may arrive as a numeric literal or as a level number, so both types are
        // accepted here and in the lookahead below.
        if (name_word == "IS" || name_word == "ARE" || name_word == "IN" ||
            name->type == TokenType::NUMERIC_LITERAL || name->type == TokenType::LEVEL_NUMBER) {
          lexeme_feed.consume();
          continue;
        }
        // A name whose IS has no ordinal after it begins a mnemonic clause.
        const std::string after = entry_word(peek_after_cursor(lexeme_feed));
        // ON or OFF after the name marks a switch with its conditions, which the mnemonic branch
        // has to read.
        if (after == "ON" || after == "OFF") break;
        if (after == "IS") {
          const Token* value = peek_after_cursor(lexeme_feed, 2);
          if (value == nullptr ||
              (value->type != TokenType::NUMERIC_LITERAL && value->type != TokenType::LEVEL_NUMBER))
            break;
        }
        lexeme_feed.consume();
      }
    } else if (const std::string after = entry_word(peek_after_cursor(lexeme_feed));
               token->value != "." &&
               (after == "IS" ||
                ((after == "ON" || after == "OFF") && token->type == TokenType::IDENTIFIER) ||
                names_mnemonic_without_is(token, peek_after_cursor(lexeme_feed)))) {
      // environment-name IS mnemonic-name [ON/OFF STATUS IS condition], or a
      // switch with its conditions alone (UPSI-1 ON STATUS IS U1): no
      // mnemonic name then.
      saw_mnemonic = true;
      MnemonicDefinition entry;
      entry.environment_name = token->value;
      lexeme_feed.consume();
      // `after` was read before the token was consumed, and tells the cases apart when no IS is
      // taken. "C01 TOP-OF-PAGE" has neither ON nor OFF there, so the name is read; "UPSI-1 ON
      // STATUS IS U1" has ON, so mnemonic_name is left alone.
      const bool named = take_word(lexeme_feed, "IS") || (after != "ON" && after != "OFF");
      if (named) {
        if (const Token* name = next_clause_token(lexeme_feed)) {
          entry.mnemonic_name = name->value;
          lexeme_feed.consume();
        }
      }
      // Takes the ON and OFF phrases in either order, with STATUS and IS optional in both. Any
      // other word ends the entry and stays for the main loop; a repeated phrase overwrites the
      // earlier value.
      while (const Token* condition = next_clause_token(lexeme_feed)) {
        const std::string condition_word = entry_word(condition);
        if (condition_word != "ON" && condition_word != "OFF") break;
        const bool is_on = condition_word == "ON";
        lexeme_feed.consume();
        take_word(lexeme_feed, "STATUS");
        take_word(lexeme_feed, "IS");
        const Token* value = next_clause_token(lexeme_feed);
        if (value == nullptr) break;
        if (is_on) {
          entry.on_status = value->value;
        } else {
          // Records that OFF came before any ON, which to_dict uses to keep the source order of
          // the two keys.
          if (!entry.on_status) entry.off_status_first = true;
          entry.off_status = value->value;
        }
        lexeme_feed.consume();
      }
      mnemonics.push_back(std::move(entry));
    } else {
      // Periods and words that open no known clause are dropped one at a time.
      lexeme_feed.consume();
    }
  }
  if (saw_class) result.class_definitions = std::move(classes);
  if (saw_alphabet) result.alphabet_definitions = std::move(alphabets);
  if (saw_mnemonic) result.mnemonic_definitions = std::move(mnemonics);
  return result;
}

// Collects the paragraph's words up to its first closing period and leaves their meaning to
// read_repository_entries. A stop word or another paragraph's name also ends it and is left for
// the caller, which covers a missing period.
RepositoryFunctions ConfigurationSectionParser::_parse_repository_paragraph(
    ITokenStream& lexeme_feed, const std::vector<std::string>& stop_sections,
    const std::vector<std::string>& stop_divs) const {
  static const std::vector<std::string> paragraphs = {"SOURCE-COMPUTER", "OBJECT-COMPUTER",
                                                      "SPECIAL-NAMES"};
  // This is the period after the header. It must go first, or the loop would take it for the
  // closing one and return no entries.
  if (const Token* dot = next_clause_token(lexeme_feed); dot != nullptr && dot->value == ".")
    lexeme_feed.consume();
  std::vector<std::string> words;
  while (const Token* token = next_clause_token(lexeme_feed)) {
    if (at_stop(lexeme_feed, stop_sections, stop_divs)) break;
    if (token->value == ".") {
      lexeme_feed.consume();
      break;
    }
    const std::string word = entry_word(token);
    if (contains(paragraphs, word)) break;
    // Literals are left out but the words around them stay, so an entry with AS "name" still
    // passes on its AS.
    if (token->type != TokenType::STRING_LITERAL && token->type != TokenType::NUMERIC_LITERAL)
      words.push_back(word);
    lexeme_feed.consume();
  }
  return read_repository_entries(words);
}

// --- INPUT-OUTPUT SECTION ---------------------------------------------------------------------

namespace {

const std::vector<std::string>& io_section_stops() {
  static const std::vector<std::string> words = {"CONFIGURATION", "DATA", "PROCEDURE",
                                                 "IDENTIFICATION"};
  return words;
}

// Adds FILE-CONTROL to the section's stops. A second FILE-CONTROL header thus ends the paragraph
// and returns to the section loop, which opens a new one.
const std::vector<std::string>& io_paragraph_stops() {
  static const std::vector<std::string> words = {"CONFIGURATION", "DATA", "PROCEDURE",
                                                 "IDENTIFICATION", "FILE-CONTROL"};
  return words;
}

// Matches a division header that arrives as one token; the bare words are in the two stop lists
// above.
bool is_division_header_text(const std::string& word) {
  return word == "DATA DIVISION" || word == "PROCEDURE DIVISION" ||
         word == "IDENTIFICATION DIVISION";
}

}  // namespace

InputOutputSection InputOutputSectionParser::parse_input_output_section(
    ITokenStream& lexeme_feed) const {
  InputOutputSection section;
  if (const Token* header = lexeme_feed.peek(0)) section.location = header->location;
  lexeme_feed.consume();
  if (lexeme_feed.peek(0) != nullptr && entry_word(lexeme_feed.peek(0)) == "SECTION")
    lexeme_feed.consume();
  if (lexeme_feed.peek(0) != nullptr && lexeme_feed.peek(0)->value == ".") lexeme_feed.consume();

  bool read_paragraph = false;
  std::optional<SourceLocation> file_control_location;
  while (!lexeme_feed.is_empty()) {
    const Token* token = lexeme_feed.peek(0);
    if (token == nullptr) break;
    const std::string word = entry_word(token);
    if (contains(io_section_stops(), word) || is_division_header_text(word)) break;
    // Matches FILE-CONTROL as well as an I-O-CONTROL that stands without it. The paragraph reader
    // consumes a header with this same ending, which guarantees progress before the `continue`.
    if (word.ends_with("CONTROL")) {
      FileControlParagraph paragraph = _parse_file_control_paragraph(lexeme_feed);
      // Entries are appended, so several paragraphs add up in source order.
      for (auto& record : paragraph.selects) section.select_statements.push_back(std::move(record));
      for (auto& clause : paragraph.same_areas) section.same_areas.push_back(std::move(clause));
      read_paragraph = true;
      // The last paragraph read here sets the location. An I-O-CONTROL that follows FILE-CONTROL
      // does not, since the paragraph loop passes over it itself.
      file_control_location = paragraph.location;
      continue;
    }
    lexeme_feed.consume();
  }
  if (read_paragraph && file_control_location)
    section.file_control_location = file_control_location;
  return section;
}

FileControlParagraph InputOutputSectionParser::_parse_file_control_paragraph(
    ITokenStream& lexeme_feed) const {
  FileControlParagraph paragraph;
  const Token* header = lexeme_feed.peek(0);
  if (header != nullptr) {
    paragraph.location = header->location;
    // Has to come before the header is consumed: the clause reader starts one token past the
    // cursor and expects the header there.
    if (word_is(header, "I-O-CONTROL")) paragraph.same_areas = _read_same_area_clauses(lexeme_feed);
    if (entry_word(header).ends_with("CONTROL")) lexeme_feed.consume();
  }
  if (lexeme_feed.peek(0) != nullptr && lexeme_feed.peek(0)->value == ".") lexeme_feed.consume();

  while (!lexeme_feed.is_empty()) {
    const Token* token = lexeme_feed.peek(0);
    if (token == nullptr) break;
    const std::string word = entry_word(token);
    if (contains(io_paragraph_stops(), word) || is_division_header_text(word)) break;
    // The clauses are read by lookahead, so the header and their words are still on the stream.
    // The loop then drops them one by one, and nothing is recorded twice because the reading hangs
    // on the header alone.
    if (word == "I-O-CONTROL") {
      for (auto& clause : _read_same_area_clauses(lexeme_feed))
        paragraph.same_areas.push_back(std::move(clause));
    }
    // Words that begin with "ECT" are offered to the SELECT parser too. It may decline by
    // returning no record.
    if (word == "SELECT" || word.starts_with("ECT")) {
      std::optional<SelectRecord> record = _select_parser->parse_select_statement(lexeme_feed);
      if (record) paragraph.selects.push_back(std::move(*record));
      // A word the entry parser declined is passed over here, so the loop
      // always moves on.
      if (lexeme_feed.peek(0) == token) lexeme_feed.consume();
      continue;
    }
    lexeme_feed.consume();
  }
  return paragraph;
}

// Walks the paragraph by offset on a const stream, so the caller's cursor does not move. `at` is
// the position to look at next: next() moves it over line ends but leaves it on the token
// returned, and the code steps past that token with ++at once it is accepted.
std::vector<models::SameAreaClause> InputOutputSectionParser::_read_same_area_clauses(
    const ITokenStream& lexeme_feed) {
  using Kind = models::SameAreaClause::Kind;
  std::vector<models::SameAreaClause> out;
  std::ptrdiff_t at = 1;  // past the header
  // The next token that is not a line end, or null at the end.
  auto next = [&]() -> const Token* {
    while (true) {
      const Token* token = lexeme_feed.peek(at);
      if (token == nullptr || token->type == TokenType::EOF_) return nullptr;
      if (!is_blank_token(token)) return token;
      ++at;
    }
  };
  // Where the paragraph ends: the stops of the FILE-CONTROL loop, another
  // paragraph header, a SELECT entry (read by that loop).
  auto ends_paragraph = [](const Token* token) {
    // These stops must cover those of the FILE-CONTROL loop, or the lookahead would gather file
    // names from text beyond the paragraph.
    const std::string word = entry_word(token);
    return contains(io_paragraph_stops(), word) || is_division_header_text(word) ||
           word.ends_with("CONTROL") || word == "SELECT";
  };
  auto starts_entry = [](const Token* token) {
    return word_is(token, "SAME") || word_is(token, "RERUN") || word_is(token, "MULTIPLE") ||
           word_is(token, "APPLY");
  };
  auto separator = [](const Token* token) {
    return token->value == "," || token->value == ";" || token->value == ".";
  };
  while (const Token* token = next()) {
    if (ends_paragraph(token)) break;
    ++at;
    // Other entries, such as RERUN or APPLY, are stepped over word by word until the next SAME.
    if (!word_is(token, "SAME")) continue;
    models::SameAreaClause clause;
    const Token* word = next();
    if (word_is(word, "RECORD")) {
      clause.kind = Kind::RecordArea;
    } else if (word_is(word, "SORT")) {
      clause.kind = Kind::SortArea;
    } else if (word_is(word, "SORT-MERGE")) {
      clause.kind = Kind::SortMergeArea;
    }
    // A kind other than Area means that a kind word was matched and still has to be stepped over.
    // For a plain SAME AREA, `word` is already the AREA tested next.
    if (clause.kind != Kind::Area) {
      ++at;
      word = next();
    }
    if (word_is(word, "AREA")) {
      ++at;
      word = next();
    }
    if (word_is(word, "FOR")) ++at;
    // The file names, up to a period, the next entry or the paragraph's end.
    while (const Token* name = next()) {
      // `at` stays on the ending token, so the outer loop sees it again: another SAME opens a new
      // clause there, and a paragraph end stops the reading.
      if (name->value == "." || ends_paragraph(name) || starts_entry(name)) break;
      ++at;
      if (separator(name)) continue;
      // A file name: a user word, a letter in it somewhere.
      const bool user_word =
          std::any_of(name->value.begin(), name->value.end(),
                      [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }) &&
          std::all_of(name->value.begin(), name->value.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
          });
      // "SAME RECORD AREA FOR F1, F2." gives a RecordArea clause with F1 and F2: the comma is
      // skipped as a separator and the period ends the list. A token like "12" has no letter and
      // is not taken as a file name.
      if (user_word) clause.files.push_back(name->value);
    }
    // A SAME clause that names no file is not recorded.
    if (!clause.files.empty()) out.push_back(std::move(clause));
  }
  return out;
}

}  // namespace korvane::parsers::divisions
