/*
 * Reads one SELECT entry into a SelectRecord and turns such a record into a SelectStatement node.
 * After SELECT, OPTIONAL and the file name, a loop looks up the word at the cursor in a table and
 * calls that clause's method, which consumes the clause and fills fields of the record. Words that
 * no clause claims are reported through the warning sink and skipped. The header tests near the
 * top tell where an entry stops when its period is missing, so the loop and the operand checks
 * both depend on them.
 */
#include "korvane/parsers/divisions/select_clauses.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "korvane/core/token_stream.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"
#include "korvane/support/saturate.hpp"
#include "korvane/support/text.hpp"
#include "korvane/syntax/literals.hpp"

namespace korvane::parsers::divisions {

using core::ITokenStream;
using models::statements::SelectStatement;

namespace {

// The comparison is exact, so callers pass a word that is already upper case.
template <std::size_t N>
bool in_words(const std::array<std::string_view, N>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The first token from `offset` on that is no line end.
template <class Feed>
const Token* peek_past_blanks_in(const Feed& lexeme_feed, std::ptrdiff_t offset) {
  // The loop has no bound of its own: it relies on the feed answering null or an end token past
  // the last word. The end token is reported as null, so callers have one case to test.
  for (;; ++offset) {
    const Token* token = lexeme_feed.peek(offset);
    if (token == nullptr || token->type == TokenType::EOF_) return nullptr;
    if (!is_blank_token(token)) return token;
  }
}

const Token* peek_past_blanks(const ITokenStream& lexeme_feed, std::ptrdiff_t offset) {
  return peek_past_blanks_in(lexeme_feed, offset);
}

// The header test over the full upper-case mapping, for a word that is not
// ASCII (its upper-case form may be ASCII, and of another length).
bool at_header_mapped(const ITokenStream& lexeme_feed, const std::string& value,
                      std::string_view header_word) {
  // The upper-cased copy is used for each comparison here, since byte positions in the original
  // text need not match those of its upper-case form.
  const std::string word = support::upper(value);
  const std::string suffix = " " + std::string(header_word);
  if (word.size() > suffix.size() && word.ends_with(suffix)) return true;
  if (word == header_word || word == ".") return false;
  const Token* next = peek_past_blanks(lexeme_feed, 1);
  return next != nullptr && word_is(next, header_word);
}

// True when `word` ends with a blank and `header_word` ("DATA DIVISION").
bool ends_with_header(std::string_view word, std::string_view header_word) {
  // The length test requires at least one character before the blank and also keeps the
  // subtractions below from wrapping. For "DATA DIVISION" (13 characters) and "DIVISION" (8),
  // index 4 must be the blank and the rest from index 5 must match.
  return word.size() > header_word.size() + 1 &&
         word[word.size() - header_word.size() - 1] == ' ' &&
         support::iequals_ascii(word.substr(word.size() - header_word.size()), header_word);
}

// Accepts a header written as one token ("DATA DIVISION") or as two, where line ends may stand
// between the words. It only peeks, so the caller finds the cursor where it was.
bool at_header(const ITokenStream& lexeme_feed, std::string_view header_word) {
  const Token* token = lexeme_feed.peek(0);
  if (token == nullptr || is_blank_token(token)) return false;
  const auto& value = token->value;
  if (!support::is_ascii(value)) return at_header_mapped(lexeme_feed, value, header_word);
  if (ends_with_header(value, header_word)) return true;
  // A period or the header word itself cannot be the name in front of a header, so these are
  // refused before looking further ahead.
  if (value == "." || support::iequals_ascii(value, header_word)) return false;
  const Token* next = peek_past_blanks(lexeme_feed, 1);
  return next != nullptr && word_is(next, header_word);
}

// Ends an entry without being consumed: the next SELECT word, a paragraph
// header of the INPUT-OUTPUT SECTION, or a section or division header.
bool ends_entry(const ITokenStream& lexeme_feed) {
  const Token* token = lexeme_feed.peek(0);
  if (token == nullptr) return false;
  // ECT is what remains of a SELECT whose first columns were lost, and parse_select_statement
  // accepts it as the start of an entry, so it has to end the previous one too.
  if (word_is(token, "SELECT") || word_is(token, "ECT") || word_is(token, "FILE-CONTROL") ||
      word_is(token, "I-O-CONTROL"))
    return true;
  return at_section_or_division_header(lexeme_feed);
}

// A token a clause may take as its operand: never the entry's period nor a
// word that ends the entry.
bool is_operand(const ITokenStream& lexeme_feed) {
  // Clause words are not refused here: a method for which a following clause word would be
  // ambiguous also asks starts_select_clause.
  const Token* token = lexeme_feed.peek(0);
  if (token == nullptr || is_blank_token(token) || token->value == ".") return false;
  return !ends_entry(lexeme_feed);
}

// A word that opens a clause of its own, with or without its first words
// (STATUS for FILE STATUS, SEQUENTIAL for ORGANIZATION SEQUENTIAL).
bool starts_select_clause(std::string_view upper_word) {
  static constexpr std::array<std::string_view, 4> kOmittedFirstWords = {"STATUS", "SEQUENTIAL",
                                                                         "INDEXED", "LINE"};
  return in_words(SELECT_CLAUSE_KEYWORDS, upper_word) || in_words(kOmittedFirstWords, upper_word);
}

}  // namespace

// --- shared token tests ------------------------------------------------------------

std::string entry_word(const Token* token) {
  // A null token gives an empty word, which equals no keyword, so callers can compare the result
  // without a null test of their own.
  return token == nullptr ? std::string() : support::upper(token->value);
}

// Empty text counts as blank. ASCII text is settled byte by byte; the first byte of 0x80 or above
// hands the whole text to support::strip, because a single byte cannot tell whether a wider
// character is a space.
bool is_blank_token_text(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) return support::strip(value).empty();
    if (!support::is_space(byte)) return false;
  }
  return true;
}

// Looks for this one kind of header, whereas at_section_or_division_header tests both kinds in one
// pass. A change to the rules in at_header has to be carried over to that combined test.
bool at_division_header(const ITokenStream& lexeme_feed) {
  return at_header(lexeme_feed, "DIVISION");
}

bool at_section_header(const ITokenStream& lexeme_feed) {
  return at_header(lexeme_feed, "SECTION");
}

namespace {

// Gives the answer of at_header for SECTION or DIVISION, arranged so that ordinary words leave
// early. At ASSIGN in ASSIGN TO X the next word starts with T and ASSIGN holds no blank, so the
// answer is false without any full word comparison.
template <class Feed>
bool at_section_or_division_header_in(const Feed& lexeme_feed) {
  const Token* token = lexeme_feed.peek(0);
  if (token == nullptr || is_blank_token(token)) return false;
  const auto& value = token->value;
  // Most words are followed by one that cannot read SECTION or DIVISION
  // (its first letter upper-cases to neither S nor D): the word is then a
  // header only as "<name> SECTION" in one token, which takes a blank.
  if (const Token* next = peek_past_blanks_in(lexeme_feed, 1);
      next == nullptr || next->value.empty() ||
      (static_cast<unsigned char>(next->value.front()) < 0x80 &&
       (next->value.front() | 0x20) != 's' && (next->value.front() | 0x20) != 'd')) {
    // Setting bit 0x20 folds ASCII capitals to small letters, so S and s both pass the test above.
    // A next word starting with a non-ASCII byte does not take this exit, because its upper-case
    // form might still begin with S or D.
    if (std::string_view(value).find(' ') == std::string_view::npos) return false;
  }
  // One pass both notes a blank, needed for the one-token form, and finds a non-ASCII byte, which
  // sends the word to the slower mapped test for both header words.
  bool blank = false;
  for (const char c : value) {
    if (static_cast<unsigned char>(c) >= 0x80)
      return at_header_mapped(lexeme_feed, value, "SECTION") ||
             at_header_mapped(lexeme_feed, value, "DIVISION");
    blank = blank || c == ' ';
  }
  if (blank && (ends_with_header(value, "SECTION") || ends_with_header(value, "DIVISION")))
    return true;
  if (value == ".") return false;
  // Peeked again because the earlier pointer was local to the quick test. It can be null here when
  // the word holds a blank but is no header by itself.
  const Token* next = peek_past_blanks_in(lexeme_feed, 1);
  if (next == nullptr) return false;
  // The next word decides; only then does the word itself matter (SECTION
  // SECTION is no header).
  return (word_is(next, "SECTION") && !support::iequals_ascii(value, "SECTION")) ||
         (word_is(next, "DIVISION") && !support::iequals_ascii(value, "DIVISION"));
}

}  // namespace

// Both branches run the same template and differ only in the stream type it is built for, so they
// must give the same answer.
bool at_section_or_division_header(const ITokenStream& lexeme_feed) {
  if (const core::TokenStream* stream = lexeme_feed.as_token_stream())
    return at_section_or_division_header_in(*stream);
  return at_section_or_division_header_in(lexeme_feed);
}

// --- EntryWarningSink -------------------------------------------------------------------

core::IParseHost* EntryWarningSink::host() const {
  // The owner's host is read at each call instead of being kept, so a host that is set or replaced
  // on the owner later is the one that receives warnings.
  return owner_ != nullptr ? owner_->host : host_;
}

// Without a host the message is dropped, which lets the parser run on its own.
void EntryWarningSink::warn(const std::string& message) const {
  if (core::IParseHost* target = host()) target->add_warning(message);
}

// --- SelectRecord -------------------------------------------------------------------------

Json SelectRecord::to_dict() const {
  // Type, file name and the optional flag are always written. The other keys appear only when
  // their clause was read, so a missing key means the clause was absent, not empty.
  Json out = Json::object();
  out["type"] = type;
  out["file_name"] = file_name;
  out["is_optional"] = is_optional;
  if (location) out["location"] = location->to_dict();
  auto put = [&out](const char* key, const std::optional<std::string>& value) {
    if (value) out[key] = *value;
  };
  put("assign_to", assign_to);
  put("assign_device", assign_device);
  put("organization", organization);
  put("access_mode", access_mode);
  put("record_key", record_key);
  put("record_delimiter", record_delimiter);
  put("relative_key", relative_key);
  put("file_status", file_status);
  put("file_status_vsam", file_status_vsam);
  // Each key object carries all three members, with null for an absent password, unlike the outer
  // object, which leaves absent values out.
  if (alternate_keys) {
    Json keys = Json::array();
    for (const auto& key : *alternate_keys) {
      keys.push_back(Json{{"key", key.key},
                          {"duplicates_allowed", key.duplicates_allowed},
                          {"password", support::json_or_null(key.password)}});
    }
    out["alternate_keys"] = std::move(keys);
  }
  put("padding_character", padding_character);
  // A count is written as a number and any other operand as a string, so readers of the dictionary
  // must accept both.
  if (reserve_areas) {
    if (const auto* count = std::get_if<std::int64_t>(&*reserve_areas))
      out["reserve_areas"] = *count;
    else
      out["reserve_areas"] = std::get<std::string>(*reserve_areas);
  }
  put("sharing_mode", sharing_mode);
  put("lock_mode", lock_mode);
  put("lock_on", lock_on);
  if (lock_with_rollback) out["lock_with_rollback"] = *lock_with_rollback;
  put("password", password);
  return out;
}

// --- entry driver ---------------------------------------------------------------------------

std::optional<SelectRecord> SelectClauseParser::parse_select_statement(
    ITokenStream& lexeme_feed) const {
  const Token* first = lexeme_feed.peek(0);
  if (first == nullptr) return std::nullopt;
  // The SELECT word can arrive cut to "ECT" when its first columns were lost.
  const std::string first_word = entry_word(first);
  // A null result here leaves the feed untouched, so the caller can try something else at the same
  // token. The later null result, for a source that ends before the file name, comes after SELECT
  // has been consumed.
  if (first_word != "SELECT" && !first_word.ends_with("ECT")) return std::nullopt;
  SelectRecord record;
  record.location = first->location;
  lexeme_feed.consume();
  _skip_select_blanks(lexeme_feed);

  const Token* token = lexeme_feed.peek(0);
  if (token != nullptr && entry_word(token) == "OPTIONAL") {
    record.is_optional = true;
    lexeme_feed.consume();
    _skip_select_blanks(lexeme_feed);
  }
  token = lexeme_feed.peek(0);
  if (token == nullptr || token->type == TokenType::EOF_) return std::nullopt;
  record.file_name = token->value;
  lexeme_feed.consume();

  using ClauseMethod = void (SelectClauseParser::*)(ITokenStream&, SelectRecord&) const;
  // Searched by whole word. A shortened form such as STATUS leads to the same method as the full
  // clause, so that method has to cope with either first word.
  static const std::pair<std::string_view, ClauseMethod> kDispatch[] = {
      {"ASSIGN", &SelectClauseParser::_parse_assign_clause},
      {"ORGANIZATION", &SelectClauseParser::_parse_organization_clause},
      {"ACCESS", &SelectClauseParser::_parse_access_mode_clause},
      {"RECORD", &SelectClauseParser::_parse_record_key_clause},
      {"RELATIVE", &SelectClauseParser::_parse_relative_key_clause},
      {"FILE", &SelectClauseParser::_parse_file_status_clause},
      // Clauses whose first words may be left out.
      {"STATUS", &SelectClauseParser::_parse_file_status_clause},
      {"SEQUENTIAL", &SelectClauseParser::_parse_organization_clause},
      {"INDEXED", &SelectClauseParser::_parse_organization_clause},
      {"LINE", &SelectClauseParser::_parse_organization_clause},
      {"ALTERNATE", &SelectClauseParser::_parse_alternate_key_clause},
      {"PADDING", &SelectClauseParser::_parse_padding_clause},
      {"RESERVE", &SelectClauseParser::_parse_reserve_clause},
      {"SHARING", &SelectClauseParser::_parse_sharing_clause},
      {"LOCK", &SelectClauseParser::_parse_lock_mode_clause},
      {"PASSWORD", &SelectClauseParser::_parse_password_clause},
  };

  // Each pass must consume a token or leave the loop, or it would not end. The clause methods hold
  // to this by taking at least the word that selected them.
  while (!lexeme_feed.is_empty()) {
    token = lexeme_feed.peek(0);
    if (token == nullptr) break;
    if (is_blank_token(token)) {
      lexeme_feed.consume();
      continue;
    }
    if (token->value == ".") {
      lexeme_feed.consume();
      break;
    }
    // A missing period must not pull the next entry or section into this one.
    if (ends_entry(lexeme_feed)) break;
    // The lookup has to come after the stop test: FILE SECTION would otherwise be taken for a FILE
    // STATUS clause and its words consumed.
    const std::string word = entry_word(token);
    ClauseMethod method = nullptr;
    for (const auto& [clause_word, clause] : kDispatch) {
      if (word == clause_word) {
        method = clause;
        break;
      }
    }
    if (method != nullptr) {
      (this->*method)(lexeme_feed, record);
      continue;
    }
    // Skipping a single word lets reading resume at the next clause word, so one unsupported
    // clause costs only its own words, each with a warning.
    _warn_dropped_select_token(token, record);
    lexeme_feed.consume();
  }
  return record;
}

void SelectClauseParser::_warn_dropped_select_token(const Token* token,
                                                    const SelectRecord& select_data) const {
  const std::string text = token != nullptr ? std::string(support::strip(token->value)) : "";
  // Tokens with nothing visible in them are skipped silently, as there would be no text to show in
  // the message.
  if (text.empty()) return;
  std::string position;
  if (token->location.line != 0) position = " at line " + std::to_string(token->location.line);
  const std::string name = select_data.file_name.empty() ? "?" : select_data.file_name;
  _parser.warn("Unparsed token '" + text + "'" + position + " in SELECT " + name +
               " skipped: clause not fully supported; content dropped from the AST");
}

// Clause methods call this before testing an operand, since is_operand answers false on a blank
// token and a value on the next line would be missed.
void SelectClauseParser::_skip_select_blanks(ITokenStream& lexeme_feed) {
  while (!lexeme_feed.is_empty()) {
    const Token* token = lexeme_feed.peek(0);
    if (token == nullptr || !is_blank_token(token)) return;
    lexeme_feed.consume();
  }
}

// Takes at most one word out of `words`. Blanks in front of it are consumed even when no word
// matches, but the word that did not match stays at the cursor, so optional words can be tried one
// after another.
bool SelectClauseParser::_try_consume_word(ITokenStream& lexeme_feed,
                                           std::initializer_list<std::string_view> words) {
  _skip_select_blanks(lexeme_feed);
  const Token* token = lexeme_feed.peek(0);
  if (token == nullptr || token->value.empty()) return false;
  const std::string word = entry_word(token);
  for (std::string_view candidate : words) {
    if (word == candidate) {
      lexeme_feed.consume();
      return true;
    }
  }
  return false;
}

// --- clauses: organisation, access, keys, status ----------------------------------------------
//
// Optional noise words are looked for past line ends: a clause written over
// two lines ("ACCESS MODE" / "IS DYNAMIC") reads like one written on one.

void SelectClauseParser::_parse_assign_clause(ITokenStream& lexeme_feed,
                                              SelectRecord& select_data) const {
  lexeme_feed.consume();
  _try_consume_word(lexeme_feed, {"TO"});
  // The target may be several words, so it is gathered until something that cannot belong to it
  // appears: a period, a clause word or the end of the entry. None of these is consumed; the
  // driver loop handles them.
  std::vector<std::string> parts;
  while (!lexeme_feed.is_empty()) {
    const Token* token = lexeme_feed.peek(0);
    if (token == nullptr) break;
    if (is_blank_token(token)) {
      lexeme_feed.consume();
      continue;
    }
    const std::string word = entry_word(token);
    if (word == "." || in_words(SELECT_CLAUSE_KEYWORDS, word) || ends_entry(lexeme_feed)) break;
    // Clauses written without their first words (STATUS IS, SEQUENTIAL,
    // LINE SEQUENTIAL).
    if (token->type != TokenType::STRING_LITERAL &&
        (word == "STATUS" || word == "SEQUENTIAL" || word == "INDEXED" || word == "LINE"))
      break;
    // Literals go through quote_literal so that the joined text still tells them from plain words.
    parts.push_back(token->type == TokenType::STRING_LITERAL ? quote_literal(token->value)
                                                             : token->value.str());
    lexeme_feed.consume();
  }
  // ASSIGN without any target leaves both fields unset.
  if (parts.empty()) return;
  select_data.assign_to = support::join(parts, " ");
  const std::string first = support::upper(parts.front());
  if (in_words(ASSIGN_DEVICE_WORDS, first)) {
    select_data.assign_device = first;
    return;
  }
  // Covers names that carry the device in front: UT-S-SYSUT1 splits into three segments and gives
  // the device UT-S. A name with only two segments, such as UT-SYSUT1, sets no device, and
  // assign_to keeps the full text in either case.
  const std::vector<std::string> segments = support::split(first, "-");
  if (segments.size() >= 3 && (segments[0] == "UT" || segments[0] == "UR" || segments[0] == "DA")) {
    select_data.assign_device = segments[0] + "-" + segments[1];
  }
}

void SelectClauseParser::_parse_organization_clause(ITokenStream& lexeme_feed,
                                                    SelectRecord& select_data) const {
  // ORGANIZATION IS may be left out: the clause is then the value alone.
  if (entry_word(lexeme_feed.peek(0)) == "ORGANIZATION") {
    // When the clause starts with its value, nothing is consumed here and the value itself is read
    // below.
    lexeme_feed.consume();
    _try_consume_word(lexeme_feed, {"IS"});
  }
  _skip_select_blanks(lexeme_feed);
  if (!is_operand(lexeme_feed)) return;
  const std::string value = entry_word(lexeme_feed.peek(0));
  // The operand is consumed whether or not it is a known organization. An unknown one leaves the
  // field as it was.
  lexeme_feed.consume();
  if (value == "LINE") {
    if (_try_consume_word(lexeme_feed, {"SEQUENTIAL"}))
      select_data.organization = "LINE SEQUENTIAL";
    else
      select_data.organization = "LINE";
  } else if (value == "RECORD") {
    // RECORD SEQUENTIAL is another name of SEQUENTIAL.
    if (_try_consume_word(lexeme_feed, {"SEQUENTIAL"})) select_data.organization = "SEQUENTIAL";
  } else if (value == "SEQUENTIAL" || value == "INDEXED" || value == "RELATIVE") {
    select_data.organization = value;
  }
}

void SelectClauseParser::_parse_access_mode_clause(ITokenStream& lexeme_feed,
                                                   SelectRecord& select_data) const {
  // The value is consumed only if it is one of the three modes. Another word stays at the cursor,
  // where the driver loop treats it as a clause, an end or a word to report.
  lexeme_feed.consume();
  _try_consume_word(lexeme_feed, {"MODE"});
  _try_consume_word(lexeme_feed, {"IS"});
  _skip_select_blanks(lexeme_feed);
  const std::string value = entry_word(lexeme_feed.peek(0));
  if (value == "SEQUENTIAL" || value == "RANDOM" || value == "DYNAMIC") {
    select_data.access_mode = value;
    lexeme_feed.consume();
  }
}

void SelectClauseParser::_parse_record_key_clause(ITokenStream& lexeme_feed,
                                                  SelectRecord& select_data) const {
  // RECORD opens three different clauses, so the word after it decides. SEQUENTIAL and DELIMITER
  // are tried first, because the key branch takes the next operand whatever it is and would store
  // them as key names.
  lexeme_feed.consume();
  // RECORD SEQUENTIAL: the organisation with ORGANIZATION IS left out.
  if (_try_consume_word(lexeme_feed, {"SEQUENTIAL"})) {
    select_data.organization = "SEQUENTIAL";
    return;
  }
  if (_try_consume_word(lexeme_feed, {"DELIMITER"})) {
    _try_consume_word(lexeme_feed, {"IS"});
    _skip_select_blanks(lexeme_feed);
    if (is_operand(lexeme_feed)) {
      select_data.record_delimiter = lexeme_feed.peek(0)->value;
      lexeme_feed.consume();
    }
    return;
  }
  _try_consume_word(lexeme_feed, {"KEY"});
  _try_consume_word(lexeme_feed, {"IS"});
  _skip_select_blanks(lexeme_feed);
  if (is_operand(lexeme_feed)) {
    // The name is copied into a string of its own before the qualifier scan moves the feed on.
    const std::string key = lexeme_feed.consume().value;
    // K1 IN REC: the key may be qualified.
    select_data.record_key = statements::consume_optional_qualifiers(lexeme_feed, key);
  }
}

void SelectClauseParser::_parse_relative_key_clause(ITokenStream& lexeme_feed,
                                                    SelectRecord& select_data) const {
  lexeme_feed.consume();
  // RELATIVE alone is the organisation with ORGANIZATION IS left out.
  // RELATIVE KEY IS K, RELATIVE K: KEY and IS may both be left out, so a
  // data name right after RELATIVE is the key.
  _skip_select_blanks(lexeme_feed);
  // The decision is made by peeking, before KEY or IS is consumed. RELATIVE KEY IS K and RELATIVE
  // K set the key; RELATIVE followed by a period, a literal or a clause word such as STATUS sets
  // the organization.
  const std::string next = entry_word(lexeme_feed.peek(0));
  if (next != "KEY" && next != "IS" &&
      (!is_operand(lexeme_feed) || lexeme_feed.peek(0)->type == TokenType::STRING_LITERAL ||
       starts_select_clause(next))) {
    select_data.organization = "RELATIVE";
    return;
  }
  _try_consume_word(lexeme_feed, {"KEY"});
  _try_consume_word(lexeme_feed, {"IS"});
  _skip_select_blanks(lexeme_feed);
  // The argument consumes the key's own token before the call begins, so the qualifier scan starts
  // at the word after it.
  if (is_operand(lexeme_feed)) {
    // K OF GRP: the key may be qualified.
    select_data.relative_key =
        statements::consume_optional_qualifiers(lexeme_feed, lexeme_feed.consume().value);
  }
}

void SelectClauseParser::_parse_file_status_clause(ITokenStream& lexeme_feed,
                                                   SelectRecord& select_data) const {
  // This takes either FILE or a STATUS standing alone. For STATUS IS S1 the next attempt to read
  // STATUS simply finds nothing.
  lexeme_feed.consume();
  _try_consume_word(lexeme_feed, {"STATUS"});
  _try_consume_word(lexeme_feed, {"IS"});
  _skip_select_blanks(lexeme_feed);
  // S OF GRP: both status fields may be qualified.
  if (is_operand(lexeme_feed)) {
    select_data.file_status =
        statements::consume_optional_qualifiers(lexeme_feed, lexeme_feed.consume().value);
  }
  _skip_select_blanks(lexeme_feed);
  // The second field is optional, so a word that opens a clause is left alone: in FILE STATUS IS
  // S1 INDEXED, INDEXED goes back to the driver loop as the organization. In FILE STATUS IS S1 S2,
  // S2 is stored here.
  if (is_operand(lexeme_feed) && !starts_select_clause(entry_word(lexeme_feed.peek(0)))) {
    select_data.file_status_vsam =
        statements::consume_optional_qualifiers(lexeme_feed, lexeme_feed.consume().value);
  }
}

void SelectClauseParser::_parse_alternate_key_clause(ITokenStream& lexeme_feed,
                                                     SelectRecord& select_data) const {
  lexeme_feed.consume();
  _try_consume_word(lexeme_feed, {"RECORD"});
  _try_consume_word(lexeme_feed, {"KEY"});
  _try_consume_word(lexeme_feed, {"IS"});
  _skip_select_blanks(lexeme_feed);
  // Without a key name nothing is added, so the list holds no entry with an empty key.
  if (!is_operand(lexeme_feed)) return;
  SelectRecord::AlternateKey key;
  // K2 OF REC: qualified as a RECORD KEY may be.
  key.key = statements::consume_optional_qualifiers(lexeme_feed, lexeme_feed.consume().value);
  _try_consume_word(lexeme_feed, {"WITH"});
  // WITH is optional, so DUPLICATES is looked for whether or not WITH was found, and the flag is
  // simply whether the word was there.
  key.duplicates_allowed = _try_consume_word(lexeme_feed, {"DUPLICATES"});
  // The list is created with the first key and kept for later ones. An entry without alternate
  // keys leaves it unset, and to_dict then writes no alternate_keys.
  if (!select_data.alternate_keys) select_data.alternate_keys.emplace();
  select_data.alternate_keys->push_back(std::move(key));
}

// --- clauses: padding, reserve, sharing, lock, password
// -------------------------------------------

void SelectClauseParser::_parse_padding_clause(ITokenStream& lexeme_feed,
                                               SelectRecord& select_data) const {
  lexeme_feed.consume();
  _try_consume_word(lexeme_feed, {"CHARACTER"});
  _try_consume_word(lexeme_feed, {"IS"});
  _skip_select_blanks(lexeme_feed);
  if (is_operand(lexeme_feed)) {
    // The token's text is stored as it stands, whether it is a literal or a data name, so the
    // record does not tell the two apart.
    select_data.padding_character = lexeme_feed.peek(0)->value;
    lexeme_feed.consume();
  }
}

void SelectClauseParser::_parse_reserve_clause(ITokenStream& lexeme_feed,
                                               SelectRecord& select_data) const {
  lexeme_feed.consume();
  _skip_select_blanks(lexeme_feed);
  if (is_operand(lexeme_feed)) {
    const auto& text = lexeme_feed.peek(0)->value;
    // RESERVE 2 AREAS stores the number 2. An operand that does not read as a number is kept as
    // text, and the word AREA or AREAS after either form is dropped.
    if (auto count = support::read_saturating_int(text))
      select_data.reserve_areas = *count;
    else
      select_data.reserve_areas = text;
    lexeme_feed.consume();
  }
  _try_consume_word(lexeme_feed, {"AREA", "AREAS"});
}

void SelectClauseParser::_parse_sharing_clause(ITokenStream& lexeme_feed,
                                               SelectRecord& select_data) const {
  lexeme_feed.consume();
  _try_consume_word(lexeme_feed, {"WITH"});
  _skip_select_blanks(lexeme_feed);
  const Token* token = lexeme_feed.peek(0);
  if (token == nullptr) return;
  // The second word of each mode may be left out, and the stored value is the same either way:
  // SHARING WITH NO and SHARING WITH NO OTHER both give "NO OTHER". A word that names no mode is
  // not consumed.
  const std::string word = entry_word(token);
  if (word == "ALL") {
    lexeme_feed.consume();
    _try_consume_word(lexeme_feed, {"OTHER"});
    select_data.sharing_mode = "ALL";
  } else if (word == "NO") {
    lexeme_feed.consume();
    _try_consume_word(lexeme_feed, {"OTHER"});
    select_data.sharing_mode = "NO OTHER";
  } else if (word == "READ") {
    lexeme_feed.consume();
    _try_consume_word(lexeme_feed, {"ONLY"});
    select_data.sharing_mode = "READ ONLY";
  }
}

void SelectClauseParser::_parse_lock_mode_clause(ITokenStream& lexeme_feed,
                                                 SelectRecord& select_data) const {
  lexeme_feed.consume();
  _try_consume_word(lexeme_feed, {"MODE"});
  _try_consume_word(lexeme_feed, {"IS"});
  _skip_select_blanks(lexeme_feed);
  const Token* token = lexeme_feed.peek(0);
  if (token == nullptr) return;
  const std::string mode = entry_word(token);
  // Nothing is stored for an unknown mode and its word is left at the cursor. This also means that
  // lock_on and lock_with_rollback are set only together with a mode.
  if (mode != "MANUAL" && mode != "AUTOMATIC" && mode != "EXCLUSIVE") return;
  lexeme_feed.consume();
  select_data.lock_mode = mode;
  // Takes any number of WITH phrases in either order. MANUAL WITH LOCK ON MULTIPLE RECORDS WITH
  // ROLLBACK goes round twice, storing "MULTIPLE RECORDS" in lock_on and then setting the rollback
  // flag.
  while (_try_consume_word(lexeme_feed, {"WITH"})) {
    if (_try_consume_word(lexeme_feed, {"LOCK"})) {
      _try_consume_word(lexeme_feed, {"ON"});
      std::vector<std::string> parts;
      if (_try_consume_word(lexeme_feed, {"MULTIPLE"})) parts.emplace_back("MULTIPLE");
      _skip_select_blanks(lexeme_feed);
      const std::string word = entry_word(lexeme_feed.peek(0));
      // RECORD must be consumed here, or the driver loop would read it as the start of a RECORD
      // KEY clause.
      if (word == "RECORD" || word == "RECORDS") {
        parts.push_back(word);
        lexeme_feed.consume();
      }
      if (!parts.empty()) select_data.lock_on = support::join(parts, " ");
    } else if (_try_consume_word(lexeme_feed, {"ROLLBACK"})) {
      select_data.lock_with_rollback = true;
    } else {
      // The WITH that led here is already consumed; the word after it is left for the driver loop.
      break;
    }
  }
}

void SelectClauseParser::_parse_password_clause(ITokenStream& lexeme_feed,
                                                SelectRecord& select_data) const {
  lexeme_feed.consume();
  _try_consume_word(lexeme_feed, {"IS"});
  _skip_select_blanks(lexeme_feed);
  if (is_operand(lexeme_feed)) {
    // The operand's text goes unchanged into the record, and from there into both to_dict and the
    // node.
    select_data.password = lexeme_feed.peek(0)->value;
    lexeme_feed.consume();
  }
}

// --- record to node ---------------------------------------------------------------------------

std::shared_ptr<SelectStatement> SelectClauseParser::create_select_statement_node(
    const SelectRecord& select_data) const {
  auto node = korvane::make_node<SelectStatement>(select_data.location ? *select_data.location
                                                                       : SourceLocation(0, 0));
  // For the fields tested with this, an empty string counts as absent, so the node's setter is not
  // called with empty text.
  auto set = [](const std::optional<std::string>& value) { return value && !value->empty(); };
  if (!select_data.file_name.empty())
    node->set_file_name(select_data.file_name, select_data.is_optional);
  if (set(select_data.assign_to))
    node->set_assign_to(*select_data.assign_to, select_data.assign_device);
  if (set(select_data.organization)) node->set_organization(*select_data.organization);
  if (set(select_data.access_mode)) node->set_access_mode(*select_data.access_mode);
  if (set(select_data.record_key)) node->set_record_key(*select_data.record_key);
  if (set(select_data.relative_key)) node->relative_key = *select_data.relative_key;
  // The second status field travels only with the first, so a record holding file_status_vsam
  // alone passes neither on.
  if (set(select_data.file_status))
    node->set_file_status(*select_data.file_status, select_data.file_status_vsam);
  if (select_data.alternate_keys) {
    for (const auto& key : *select_data.alternate_keys)
      node->add_alternate_key(key.key, key.duplicates_allowed, key.password);
  }
  if (select_data.reserve_areas) {
    // A count goes through the setter, while text such as a name is assigned straight to the
    // field.
    if (const auto* count = std::get_if<std::int64_t>(&*select_data.reserve_areas))
      node->set_reserve_areas(*count);
    else
      node->reserve_areas = *select_data.reserve_areas;
  }
  if (select_data.padding_character) node->set_padding_character(*select_data.padding_character);
  if (select_data.record_delimiter) node->set_record_delimiter(*select_data.record_delimiter);
  if (select_data.sharing_mode) node->set_sharing_mode(*select_data.sharing_mode);
  // The lock details are passed on only along with a mode, and an unset rollback flag counts as
  // false.
  if (select_data.lock_mode) {
    node->set_lock_mode(*select_data.lock_mode, select_data.lock_on,
                        select_data.lock_with_rollback.value_or(false));
  }
  if (select_data.password) node->set_password(*select_data.password);
  return node;
}

}  // namespace korvane::parsers::divisions
