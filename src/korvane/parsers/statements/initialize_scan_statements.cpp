#include "korvane/parsers/statements/initialize_scan_statements.hpp"

#include <memory>
#include <string_view>

#include "korvane/models/statements/data_nodes.hpp"
#include "korvane/parsers/statements/io_phrases.hpp"
#include "korvane/parsers/statements/loop_operands.hpp"
#include "korvane/parsers/statements/scope.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"

namespace korvane::parsers::statements {

namespace {

using models::statements::InitializeStatement;
using models::statements::InspectStatement;

std::string _val(const Token* token) { return token_value_upper(token); }

constexpr std::string_view kReplacingCategoryWords[] = {
    "ALPHABETIC",      "ALPHANUMERIC", "ALPHANUMERIC-EDITED", "DBCS", "EGCS", "NATIONAL",
    "NATIONAL-EDITED", "NUMERIC",      "NUMERIC-EDITED"};
constinit const WordTable REPLACING_CATEGORIES(kReplacingCategoryWords);

// Words of the INSPECT phrases, whatever kind the lexer gives them: never
// an operand of ALL, LEADING or FIRST.
constexpr std::string_view kInspectPhraseWords[] = {
    "AFTER", "ALL",     "BEFORE",  "BY",        "CHARACTERS", "CONVERTING", "FIRST",
    "FOR",   "INITIAL", "LEADING", "REPLACING", "TALLYING",   "TO",         "TRAILING"};
constinit const WordTable INSPECT_PHRASE_WORDS(kInspectPhraseWords);

bool is_initialize_period(const Token* token) {
  return token != nullptr && token->type == TokenType::PERIOD;
}

// No item can stand here: a period or the end-of-input marker.
bool ends_initialize_item(const Token* token) {
  return token != nullptr && (token->type == TokenType::PERIOD || token->type == TokenType::EOF_);
}

// An operand of a TALLYING or REPLACING phrase. Figurative constants and
// small numbers (level-number tokens) are operands too, so ALL SPACES BY
// ZEROS keeps both values; the word ALL itself is a phrase word.
bool is_phrase_operand(const Token* token) {
  if (token == nullptr) return false;
  switch (token->type) {
    case TokenType::IDENTIFIER:
      return !is_statement_boundary(token);
    case TokenType::STRING_LITERAL:
    case TokenType::NUMERIC_LITERAL:
    case TokenType::LEVEL_NUMBER:
      return true;
    case TokenType::FIGURATIVE_CONSTANT:
      return _val(token) != "ALL";
    default:
      return is_name_token(*token);
  }
}

// One operand of a phrase next in the scope, taken; nullopt, taking
// nothing, when none stands there.
std::optional<std::string> take_phrase_operand(StatementScope& scope) {
  if (!is_phrase_operand(scope.next())) return std::nullopt;
  return consume_one_operand(scope.feed());
}

// A counter of a TALLYING phrase cannot open a line left of the verb and be
// followed by a period or SECTION: that is a header a missing period left.
bool is_dedented_header(StatementScope& scope) {
  return scope.next() != nullptr && looks_like_paragraph_boundary(scope.feed()) &&
         looks_dedented_relative_to(scope.feed(), token_column(scope.verb()));
}

// Another operand of the ALL, LEADING or FIRST phrase in hand stands at the
// cursor: not a header a missing period left, nor the next counter of a
// TALLYING list (a name with FOR after it).
bool takes_phrase_operand(StatementScope& scope) {
  const Token* token = scope.next();
  if (!is_phrase_operand(token) || scope.at_end_marker()) return false;
  if (!is_name_token(*token)) return true;
  if (INSPECT_PHRASE_WORDS.contains_upper_of(token->value)) return false;
  if (is_dedented_header(scope)) return false;
  const ITokenStream& feed = scope.feed();
  return !upper_is(keyword_text(peek_past_noise(feed, skip_operand_ahead(feed, 0)).first), "FOR");
}

}  // namespace

// --- INITIALIZE ----------------------------------------------------------------

InitializeStatementParser::~InitializeStatementParser() = default;

bool InitializeStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::INITIALIZE, "INITIALIZE");
}

core::NodePtr InitializeStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  StatementScope scope(lexeme_feed);
  auto node = scope.create<InitializeStatement>();

  for (const Token* token = scope.next(); token != nullptr; token = scope.next()) {
    if (scope.consume_period()) return node;
    const std::string word = _val(token);
    // FILLER is reserved: WITH FILLER written without WITH, not a target.
    // So are ALL, THEN and the category words that open the TO VALUE,
    // THEN REPLACING and THEN TO DEFAULT phrases.
    if (word == "REPLACING" || word == "WITH" || word == "FILLER" || word == "ALL" ||
        word == "THEN" || REPLACING_CATEGORIES.contains(word))
      break;
    if (is_name_token(*token) && scope.at_end()) break;
    if (token->type == TokenType::COMMA) {
      scope.take();
    } else if (is_name_token(*token)) {
      // A qualified or subscripted item is one target.
      lexeme_feed.consume();
      node->add_target(consume_optional_qualifiers(lexeme_feed, token->value));
    } else if (token->type == TokenType::STRING_LITERAL) {
      node->add_target(scope.take().value);
    } else {
      break;
    }
  }

  scope.take_word("WITH");
  if (scope.take_word("FILLER")) node->with_filler = true;
  // {ALL | category} [TO] VALUE: the items take their VALUE clauses.
  if (const Token* head = scope.next();
      head != nullptr && (_val(head) == "ALL" || REPLACING_CATEGORIES.contains(_val(head)))) {
    const std::string after = _val(scope.after_next());
    if (after == "TO" || after == "VALUE") {
      node->to_value = _val(&scope.take());
      scope.take_word("TO");
      scope.take_word("VALUE");
    }
  }
  // [THEN] REPLACING ..., then [THEN] TO DEFAULT.
  if (scope.at_word("THEN") && _val(scope.after_next()) == "REPLACING") scope.take();
  if (scope.take_word("REPLACING")) _parse_replacing(scope, *node);
  if (scope.at_word("THEN") && _val(scope.after_next()) == "TO") scope.take();
  if (scope.at_word("TO") && _val(scope.after_next()) == "DEFAULT") {
    scope.take();
    scope.take();
    node->to_default = true;
  }
  scope.finish("");
  return node;
}

void InitializeStatementParser::_parse_replacing(StatementScope& scope,
                                                 InitializeStatement& stmt) const {
  for (const Token* token = scope.next(); token != nullptr && !is_initialize_period(token);
       token = scope.next()) {
    const std::string category = _val(token);
    if (!REPLACING_CATEGORIES.contains(category)) return;
    scope.take();
    scope.take_word("DATA");
    scope.take_word("BY");
    token = scope.next();
    // A literal keeps its delimiters, a data name its qualifiers and
    // subscript, a number its sign.
    if (token != nullptr && !ends_initialize_item(token))
      stmt.add_replacing_clause(category, consume_one_operand(scope.feed()));
  }
}

// --- INSPECT -------------------------------------------------------------------

InspectStatementParser::~InspectStatementParser() = default;

bool InspectStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::INSPECT, "INSPECT");
}

core::NodePtr InspectStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  StatementScope scope(lexeme_feed);
  auto node = scope.create<InspectStatement>();

  const Token* item = scope.next();
  if (item != nullptr && !ends_initialize_item(item)) {
    // WS-TABLE (IDX) and A OF B are one inspected item.
    if (is_name_token(*item) || item->type == TokenType::FUNCTION)
      node->set_target(consume_one_operand(lexeme_feed));
    else
      node->set_target(scope.take().value);
  }
  const Token* head = scope.next();
  if (head == nullptr) return node;
  const std::string form = _val(head);
  if (form == "TALLYING" || form == "REPLACING" || form == "CONVERTING") {
    node->set_inspect_type(form);
    scope.take();
    if (form == "TALLYING")
      _parse_tallying(scope, *node);
    else if (form == "REPLACING")
      _parse_replacing(scope, *node);
    else
      _parse_converting(scope, *node);
  }

  for (const Token* token = scope.next(); token != nullptr; token = scope.next()) {
    if (scope.consume_period()) break;
    if (node->inspect_type == "TALLYING" && scope.take_word("REPLACING")) {
      node->set_inspect_type("TALLYING_REPLACING");
      _parse_replacing(scope, *node);
      continue;
    }
    if (scope.at_boundary() || (is_name_token(*token) && scope.at_paragraph_header())) break;
    scope.take();
  }
  return node;
}

void InspectStatementParser::_parse_tallying(StatementScope& scope, InspectStatement& stmt) const {
  for (const Token* token = scope.next(); token != nullptr; token = scope.next()) {
    if (is_initialize_period(token) || _val(token) == "REPLACING") return;
    if (!is_name_token(*token)) return;
    if (is_statement_boundary(token) || scope.at_end_marker()) return;
    if (is_dedented_header(scope)) return;
    const std::string counter = consume_one_operand(scope.feed());
    if (!scope.take_word("FOR")) {
      stmt.add_tallying_clause(counter, "CHARACTERS");
      return;
    }
    // One counter counts for several phrases, ALL and LEADING each for
    // several operands, each with its own BEFORE/AFTER: one clause per
    // operand (FOR ALL 'A' 'B' LEADING 'C').
    bool counted = false;
    for (token = scope.next(); token != nullptr; token = scope.next()) {
      const std::string for_type = _val(token);
      if (for_type != "CHARACTERS" && for_type != "ALL" && for_type != "LEADING") break;
      scope.take();
      counted = true;
      if (for_type == "CHARACTERS") {
        auto [before, after] = _parse_before_after(scope);
        stmt.add_tallying_clause(counter, for_type, std::nullopt, before, after);
        continue;
      }
      bool valued = false;
      while (takes_phrase_operand(scope)) {
        std::optional<std::string> value = take_phrase_operand(scope);
        auto [before, after] = _parse_before_after(scope);
        stmt.add_tallying_clause(counter, for_type, value, before, after);
        valued = true;
      }
      if (!valued) {
        auto [before, after] = _parse_before_after(scope);
        stmt.add_tallying_clause(counter, for_type, std::nullopt, before, after);
      }
    }
    if (!counted) return;
  }
}

void InspectStatementParser::_parse_replacing(StatementScope& scope, InspectStatement& stmt) const {
  for (const Token* token = scope.next(); token != nullptr && !is_initialize_period(token);
       token = scope.next()) {
    const std::string replace_type = _val(token);
    if (replace_type != "CHARACTERS" && replace_type != "ALL" && replace_type != "LEADING" &&
        replace_type != "FIRST")
      return;
    scope.take();
    // ALL, LEADING and FIRST each replace several operands, each with its
    // own BY and BEFORE/AFTER: ALL 'A' BY 'B' 'C' BY 'D'.
    bool first = true;
    while (first || (replace_type != "CHARACTERS" && takes_phrase_operand(scope))) {
      first = false;
      std::string from_value;
      if (replace_type == "CHARACTERS")
        from_value = "CHARACTERS";
      else
        from_value = take_phrase_operand(scope).value_or("");
      std::string to_value;
      if (scope.take_word("BY")) to_value = take_phrase_operand(scope).value_or("");
      auto [before, after] = _parse_before_after(scope);
      stmt.add_replacing_clause(replace_type, from_value, to_value, before, after);
    }
  }
}

InspectStatementParser::Qualifiers InspectStatementParser::_parse_before_after(
    StatementScope& scope) const {
  Qualifiers pair;
  for (;;) {
    const std::string word = _val(scope.next());
    const bool take_before = word == "BEFORE" && !pair.first;
    const bool take_after = word == "AFTER" && !pair.second;
    if (!take_before && !take_after) return pair;
    scope.take();
    scope.take_word("INITIAL");
    std::optional<std::string> operand = take_phrase_operand(scope);
    if (!operand) return pair;
    (take_before ? pair.first : pair.second) = std::move(operand);
  }
}

void InspectStatementParser::_parse_converting(StatementScope& scope,
                                               InspectStatement& stmt) const {
  const auto is_converting_operand = [](const Token* token) {
    return token != nullptr && (is_name_token(*token) || token->type == TokenType::STRING_LITERAL);
  };
  if (!is_converting_operand(scope.next())) return;
  const std::string from = consume_one_operand(scope.feed());
  if (!scope.take_word("TO")) return;
  if (!is_converting_operand(scope.next())) return;
  const std::string to = consume_one_operand(scope.feed());
  auto [before, after] = _parse_before_after(scope);
  stmt.set_converting(from, to, before, after);
}

}  // namespace korvane::parsers::statements
