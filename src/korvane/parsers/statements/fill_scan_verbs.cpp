/*
 * Parses INITIALIZE and INSPECT statements into their nodes. Each parse() opens a StatementScope,
 * reads the items named after the verb and hands the phrases to helpers that work on the same
 * token feed. A helper stops at the first token it cannot use and leaves it at the cursor, so
 * parse() decides whether the statement goes on, ends or has words to pass over. Incomplete
 * phrases raise no error here: what was read is kept and the rest of the statement is still
 * consumed or left for the next parser.
 */
#include "korvane/parsers/statements/fill_scan_verbs.hpp"

#include <memory>
#include <string_view>

#include "korvane/models/statements/data_nodes.hpp"
#include "korvane/parsers/statements/_utils.hpp"
#include "korvane/parsers/statements/_utils_io.hpp"
#include "korvane/parsers/statements/_utils_loops.hpp"
#include "korvane/parsers/statements/_utils_scope.hpp"

namespace korvane::parsers::statements {

namespace {

using models::statements::InitializeStatement;
using models::statements::InspectStatement;

std::string _val(const Token* token) { return token_value_upper(token); }

constexpr std::string_view kReplacingCategoryWords[] = {
    "ALPHABETIC",      "ALPHANUMERIC", "ALPHANUMERIC-EDITED", "DBCS", "EGCS", "NATIONAL",
    "NATIONAL-EDITED", "NUMERIC",      "NUMERIC-EDITED"};
// Lookups use the upper-cased token text. A word outside this table ends the REPLACING phrase of
// INITIALIZE.
const WordTable REPLACING_CATEGORIES(kReplacingCategoryWords);

bool is_period(const Token* token) { return token != nullptr && token->type == TokenType::PERIOD; }

// No item can stand here: a period or the end-of-input marker.
bool ends_item(const Token* token) {
  return token != nullptr && (token->type == TokenType::PERIOD || token->type == TokenType::EOF_);
}

// An operand of a TALLYING or REPLACING phrase. Figurative constants and
// small numbers (level-number tokens) are operands too, so ALL SPACES BY
// ZEROS keeps both values; the word ALL itself is a phrase word.
bool is_phrase_operand(const Token* token) {
  // Null is answered with false, so callers can pass peek() directly at the end of the input.
  if (token == nullptr) return false;
  switch (token->type) {
    case TokenType::IDENTIFIER:
      // A word that starts another statement is refused, so a phrase with a missing operand does
      // not swallow the next verb.
      return !is_statement_boundary(token);
    case TokenType::STRING_LITERAL:
    case TokenType::NUMERIC_LITERAL:
    case TokenType::LEVEL_NUMBER:
      return true;
    case TokenType::FIGURATIVE_CONSTANT:
      return _val(token) != "ALL";
    default:
      return false;
  }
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

  // Collects targets until a period, a phrase word, the end of the statement or a token that
  // cannot be a target. "A, B OF C" gives two targets, the comma being passed over.
  for (const Token* token = scope.next(); token != nullptr; token = scope.next()) {
    if (scope.consume_period()) return node;
    const std::string word = _val(token);
    // Tested before the identifier branch, which could otherwise take these words as targets. They
    // stay in the feed for the phrase handling after the loop.
    if (word == "REPLACING" || word == "WITH") break;
    if (token->type == TokenType::IDENTIFIER && scope.at_end()) break;
    if (token->type == TokenType::COMMA) {
      scope.take();
    } else if (token->type == TokenType::IDENTIFIER) {
      // A qualified or subscripted item is one target.
      lexeme_feed.consume();
      node->add_target(consume_optional_qualifiers(lexeme_feed, token->value));
    } else if (token->type == TokenType::STRING_LITERAL) {
      node->add_target(scope.take().value);
    } else {
      break;
    }
  }

  // WITH FILLER is looked for before REPLACING, so the phrases are recognised in that order. The
  // flag needs both words.
  if (scope.take_word("WITH") && scope.take_word("FILLER")) node->with_filler = true;
  if (scope.take_word("REPLACING")) _parse_replacing(lexeme_feed, *node);
  scope.finish("");
  return node;
}

void InitializeStatementParser::_parse_replacing(ITokenStream& ts,
                                                 InitializeStatement& stmt) const {
  // One turn reads one category with its value, and DATA and BY may be missing. "NUMERIC DATA BY
  // ZERO ALPHANUMERIC BY SPACE" adds the pairs NUMERIC, ZERO and ALPHANUMERIC, SPACE. A turn
  // consumes at least the category word, so the loop moves on.
  while (!ts.is_empty()) {
    const Token* token = ts.peek();
    if (token == nullptr || is_period(token)) return;
    const std::string category = _val(token);
    // The unknown word stays at the cursor, as does a period, for parse() to finish the statement.
    if (!REPLACING_CATEGORIES.contains(category)) return;
    ts.consume();
    skip_whitespace(ts);
    token = ts.peek();
    if (token != nullptr && _val(token) == "DATA") {
      ts.consume();
      skip_whitespace(ts);
    }
    token = ts.peek();
    if (token != nullptr && _val(token) == "BY") {
      ts.consume();
      skip_whitespace(ts);
    }
    // A category directly followed by a period or the end of input adds no clause, and the period
    // is not mistaken for its value.
    token = ts.peek();
    if (token != nullptr && !ends_item(token))
      stmt.add_replacing_clause(category, ts.consume().value);
    skip_whitespace(ts);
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
  // Kept for _parse_tallying, which compares the indentation of a possible paragraph name with
  // that of the verb.
  const int verb_column = token_column(scope.verb());

  const Token* item = lexeme_feed.peek();
  // With a period or the end of input right after the verb there is no item, and the target stays
  // unset.
  if (item != nullptr && !ends_item(item)) {
    // WS-TABLE (IDX) and A OF B are one inspected item.
    if (item->type == TokenType::IDENTIFIER || item->type == TokenType::FUNCTION)
      node->set_target(consume_one_operand(lexeme_feed));
    else
      node->set_target(lexeme_feed.consume().value);
  }
  skip_whitespace(lexeme_feed);
  const Token* head = lexeme_feed.peek();
  if (head == nullptr) return node;
  const std::string form = _val(head);
  if (form == "TALLYING" || form == "REPLACING" || form == "CONVERTING") {
    // The type is set before the phrase is read, so it is recorded even when the phrase turns out
    // incomplete.
    node->set_inspect_type(form);
    lexeme_feed.consume();
    skip_whitespace(lexeme_feed);
    if (form == "TALLYING")
      _parse_tallying(lexeme_feed, *node, verb_column);
    else if (form == "REPLACING")
      _parse_replacing(lexeme_feed, *node);
    else
      _parse_converting(lexeme_feed, *node);
  }

  // Reads on to the end of the statement after the phrase helpers have stopped. Words that fit
  // nowhere are dropped one by one, which keeps the loop moving.
  while (!lexeme_feed.is_empty()) {
    const Token* token = lexeme_feed.peek();
    if (token == nullptr) break;
    if (is_period(token)) {
      lexeme_feed.consume();
      break;
    }
    // _parse_tallying stops in front of REPLACING, and the second phrase is read from here. The
    // type changes first, so this branch runs at most once; a further REPLACING is passed over
    // like any other word.
    if (_val(token) == "REPLACING" && node->inspect_type == "TALLYING") {
      node->set_inspect_type("TALLYING_REPLACING");
      lexeme_feed.consume();
      skip_whitespace(lexeme_feed);
      _parse_replacing(lexeme_feed, *node);
      continue;
    }
    // The token belongs to the next statement or paragraph and is left in the feed, which covers
    // statements without a closing period.
    if (scope.at_boundary() ||
        (token->type == TokenType::IDENTIFIER && scope.at_paragraph_header()))
      break;
    lexeme_feed.consume();
    skip_whitespace(lexeme_feed);
  }
  return node;
}

void InspectStatementParser::_parse_tallying(ITokenStream& ts, InspectStatement& stmt,
                                             std::optional<int> reference_column) const {
  // One turn reads one counter with its FOR phrase. "C1 FOR ALL 'X' BEFORE '.' C2 FOR CHARACTERS"
  // adds two clauses, the first with value 'X' and a BEFORE limit, the second with neither.
  while (!ts.is_empty()) {
    const Token* token = ts.peek();
    if (token == nullptr || is_period(token)) return;
    if (_val(token) == "REPLACING") return;
    if (token->type != TokenType::IDENTIFIER) return;
    if (is_statement_boundary(token)) return;
    // After a missing period the next paragraph name would look like another counter. It must both
    // look like a paragraph start and be dedented against the verb, so a counter on a continuation
    // line is still accepted.
    if (reference_column && looks_like_paragraph_boundary(ts) &&
        looks_dedented_relative_to(ts, *reference_column))
      return;
    const std::string counter = consume_one_operand(ts);
    skip_whitespace(ts);
    token = ts.peek();
    if (token == nullptr || _val(token) != "FOR") {
      // A counter without FOR is recorded as counting CHARACTERS, and the phrase ends there.
      stmt.add_tallying_clause(counter, "CHARACTERS");
      return;
    }
    ts.consume();
    skip_whitespace(ts);
    token = ts.peek();
    if (token == nullptr) return;
    const std::string for_type = _val(token);
    // Without one of these three words after FOR nothing is recorded for the counter.
    if (for_type != "CHARACTERS" && for_type != "ALL" && for_type != "LEADING") return;
    ts.consume();
    skip_whitespace(ts);
    // Stays empty for CHARACTERS, which takes no operand, and for ALL or LEADING when none
    // follows; the clause is added all the same.
    std::optional<std::string> value;
    if (for_type != "CHARACTERS" && is_phrase_operand(ts.peek())) {
      value = consume_one_operand(ts);
      skip_whitespace(ts);
    }
    auto [before, after] = _parse_before_after(ts);
    stmt.add_tallying_clause(counter, for_type, value, before, after);
  }
}

void InspectStatementParser::_parse_replacing(ITokenStream& ts, InspectStatement& stmt) const {
  // One turn reads one replacement and must begin with one of the four type words; anything else
  // ends the phrase unconsumed. "ALL 'A' BY 'B' FIRST 'C' BY 'D'" adds two clauses.
  while (!ts.is_empty()) {
    const Token* token = ts.peek();
    if (token == nullptr || is_period(token)) return;
    const std::string replace_type = _val(token);
    if (replace_type != "CHARACTERS" && replace_type != "ALL" && replace_type != "LEADING" &&
        replace_type != "FIRST")
      return;
    ts.consume();
    skip_whitespace(ts);
    std::string from_value;
    if (replace_type == "CHARACTERS") {
      // CHARACTERS has no operand to replace, so the word itself fills the from place. For the
      // other types a missing operand leaves it as an empty string.
      from_value = "CHARACTERS";
    } else if (is_phrase_operand(ts.peek())) {
      from_value = consume_one_operand(ts);
      skip_whitespace(ts);
    }
    // Remains an empty string when BY or its operand is missing, and the clause is still added.
    std::string to_value;
    token = ts.peek();
    if (token != nullptr && _val(token) == "BY") {
      ts.consume();
      skip_whitespace(ts);
      if (is_phrase_operand(ts.peek())) {
        to_value = consume_one_operand(ts);
        skip_whitespace(ts);
      }
    }
    auto [before, after] = _parse_before_after(ts);
    stmt.add_replacing_clause(replace_type, from_value, to_value, before, after);
  }
}

InspectStatementParser::Qualifiers InspectStatementParser::_parse_before_after(
    ITokenStream& ts) const {
  Qualifiers pair;
  // The limits may come in either order, each at most once. "AFTER INITIAL '(' BEFORE ')'" puts
  // ')' in first and '(' in second. A repeated BEFORE or AFTER ends the loop and stays at the
  // cursor, so the earlier value is not overwritten.
  for (;;) {
    const Token* token = ts.peek();
    const std::string word = _val(token);
    const bool take_before = word == "BEFORE" && !pair.first;
    const bool take_after = word == "AFTER" && !pair.second;
    if (!take_before && !take_after) return pair;
    ts.consume();
    skip_whitespace(ts);
    token = ts.peek();
    if (token != nullptr && _val(token) == "INITIAL") {
      ts.consume();
      skip_whitespace(ts);
    }
    // The limit word is already consumed here; its place stays empty and a limit read earlier is
    // kept.
    if (!is_phrase_operand(ts.peek())) return pair;
    (take_before ? pair.first : pair.second) = consume_one_operand(ts);
    skip_whitespace(ts);
  }
}

void InspectStatementParser::_parse_converting(ITokenStream& ts, InspectStatement& stmt) const {
  // Narrower than is_phrase_operand: identifiers and string literals are taken, other token types
  // end the phrase.
  const auto is_converting_operand = [](const Token* token) {
    return token != nullptr &&
           (token->type == TokenType::IDENTIFIER || token->type == TokenType::STRING_LITERAL);
  };
  if (!is_converting_operand(ts.peek())) return;
  const std::string from = consume_one_operand(ts);
  skip_whitespace(ts);
  const Token* token = ts.peek();
  if (token == nullptr || _val(token) != "TO") return;
  ts.consume();
  skip_whitespace(ts);
  if (!is_converting_operand(ts.peek())) return;
  // Both operands are stored together, once the second is known to exist. On an early return above
  // neither is set, and the type CONVERTING stands alone.
  stmt.set_converting(from, consume_one_operand(ts));
}

}  // namespace korvane::parsers::statements
