#include "korvane/parsers/statements/string_unstring_statements.hpp"

#include <memory>
#include <string>

#include "korvane/models/statements/data_nodes.hpp"
#include "korvane/parsers/statements/io_phrases.hpp"
#include "korvane/parsers/statements/keyword_tests.hpp"
#include "korvane/parsers/statements/loop_operands.hpp"
#include "korvane/parsers/statements/scope.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"
#include "korvane/support/text.hpp"

namespace korvane::parsers::statements {

namespace {

using models::statements::StringStatement;
using models::statements::UnstringStatement;

// The statements of an ON OVERFLOW or NOT ON OVERFLOW body; ends before
// END-STRING or END-UNSTRING.
std::vector<core::NodePtr> _parse_overflow_stmts(StatementScope& scope);

bool is_literal(const Token* token) {
  return token != nullptr &&
         (token->type == TokenType::STRING_LITERAL || token->type == TokenType::NUMERIC_LITERAL);
}

// The word of a token for phrase-word tests: literals are operands and
// never read as phrase words (STRING 'INTO' ... sends the text INTO).
std::string string_word(const Token* token) {
  if (token == nullptr || is_literal(token)) return std::string();
  return token_value_upper(token);
}

bool is_string_period(const Token* token) {
  return token != nullptr && token->type == TokenType::PERIOD;
}

// No item can stand here: a period or the end-of-input marker.
bool ends_item(const Token* token) {
  return token != nullptr && (token->type == TokenType::PERIOD || token->type == TokenType::EOF_);
}

bool swallows_paragraph(const ITokenStream& lexeme_feed, const Token* token, int column) {
  return is_name_token(*token) && looks_like_paragraph_boundary(lexeme_feed) &&
         looks_dedented_relative_to(lexeme_feed, column);
}

// The body after ON OVERFLOW / OVERFLOW (`negated` false) or NOT [ON]
// OVERFLOW; the clause words are consumed already.
template <class Node>
void read_overflow_body(StatementScope& scope, Node& node, bool negated) {
  std::vector<core::NodePtr> body = _parse_overflow_stmts(scope);
  if (body.empty()) return;
  if (negated)
    node.set_not_on_overflow_clause(std::move(body));
  else
    node.set_on_overflow_clause(std::move(body));
}

// The overflow phrases a statement has read so far.
struct OverflowPhases {
  bool on = false;
  bool negated = false;
};

// ON OVERFLOW, NOT [ON] OVERFLOW and OVERFLOW at the cursor; false when the
// word there opens none of them. `ended` tells whether a statement of the
// body took the sentence's period, which ends this statement too. A phrase
// this statement has read already, or ON OVERFLOW after NOT ON OVERFLOW,
// ends it untaken: it belongs to a statement around this one.
template <class Node>
bool read_overflow_phrase(StatementScope& scope, Node& node, const std::string& word, bool& ended,
                          OverflowPhases& phases) {
  if (word != "OVERFLOW" && word != "ON" && word != "NOT") return false;
  const bool negated = word == "NOT";
  if (phases.negated || (!negated && phases.on)) {
    ended = true;
    return true;
  }
  (negated ? phases.negated : phases.on) = true;
  scope.take();
  if (negated) scope.take_word("ON");
  if (negated)
    scope.continue_with({});
  else
    scope.continue_with({Continuation::kNotOverflow});
  if (word == "OVERFLOW" || scope.take_word("OVERFLOW")) read_overflow_body(scope, node, negated);
  ended = scope.sentence_closed();
  return true;
}

// [WITH] POINTER p; false when the word is neither WITH nor POINTER.
template <class Node>
bool read_pointer_phrase(StatementScope& scope, Node& node, const std::string& word) {
  if (word != "WITH" && word != "POINTER") return false;
  if (word == "WITH") scope.take();
  if (scope.take_word("POINTER")) {
    const Token* item = scope.next();
    if (item != nullptr && !ends_item(item))
      node.set_pointer_variable(consume_one_operand(scope.feed()));
  }
  return true;
}

std::vector<core::NodePtr> _parse_overflow_stmts(StatementScope& scope) {
  return collect_clause_stmts(scope, {"END-STRING", "END-UNSTRING"});
}

// --- STRING --------------------------------------------------------------------

// The ways a STRING or UNSTRING statement ends at the token in hand: its
// period, its scope terminator (with an optional period), another statement,
// or a paragraph header it would otherwise swallow. Consumes what belongs to
// the statement.
bool statement_ends(StatementScope& scope, const Token* token, std::string_view terminator) {
  if (is_string_period(token)) {
    scope.consume_period();
    return true;
  }
  if (scope.consume_end(terminator)) {
    scope.consume_period();
    return true;
  }
  return scope.at_boundary() || (is_name_token(*token) && scope.at_paragraph_header());
}

// No delimiter stands at the cursor: the statement ends, or a phrase of its
// own opens there (DELIMITED INTO B lacks its delimiter).
bool opens_phrase(StatementScope& scope) {
  const Token* token = scope.next();
  if (token == nullptr || ends_item(token)) return true;
  if (is_literal(token)) return false;
  static constexpr std::string_view kPhraseWords[] = {"INTO",     "NOT",      "ON",
                                                      "OVERFLOW", "TALLYING", "WITH"};
  for (std::string_view word : kPhraseWords)
    if (support::iequals_ascii(token->value, word)) return true;
  return scope.at_end();
}

}  // namespace

StringStatementParser::~StringStatementParser() = default;

bool StringStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::STRING, "STRING");
}

core::NodePtr StringStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  StatementScope scope(lexeme_feed);
  auto node = scope.create<StringStatement>();

  bool ended = false;
  OverflowPhases phases;
  for (const Token* token = scope.next(); token != nullptr; token = scope.next()) {
    const std::string word = string_word(token);
    if (statement_ends(scope, token, "END-STRING")) break;
    if (word == "DELIMITED") {
      scope.take();
      // BY may be left out; ALL SPACE is the figurative constant SPACE.
      const bool by = scope.take_word("BY");
      scope.take_word("ALL");
      const Token* delimiter = scope.next();
      if (delimiter != nullptr && !ends_item(delimiter) && (by || !opens_phrase(scope)))
        node->add_delimiter(consume_one_operand(lexeme_feed));
    } else if (word == "INTO") {
      scope.take();
      const Token* target = scope.next();
      if (target != nullptr && !ends_item(target))
        node->set_into_target(consume_one_operand(lexeme_feed));
    } else if (read_pointer_phrase(scope, *node, word) ||
               read_overflow_phrase(scope, *node, word, ended, phases)) {
      if (ended) break;
    } else {
      switch (token->type) {
        case TokenType::IDENTIFIER:
        case TokenType::FUNCTION:
        case TokenType::STRING_LITERAL:
        case TokenType::NUMERIC_LITERAL:
        case TokenType::LEVEL_NUMBER:
          node->add_operand(consume_one_operand(lexeme_feed));
          break;
        case TokenType::FIGURATIVE_CONSTANT: {
          // Figurative constants are sending items too; ALL and its literal
          // are one.
          std::string item = consume_one_operand(lexeme_feed);
          if (const Token* next = scope.next();
              upper_is(item, "ALL") && next != nullptr &&
              (is_literal(next) || next->type == TokenType::FIGURATIVE_CONSTANT))
            item += ' ' + consume_one_operand(lexeme_feed);
          node->add_operand(item);
          break;
        }
        default:
          if (is_name_token(*token))
            node->add_operand(consume_one_operand(lexeme_feed));
          else
            scope.take();
          break;
      }
    }
  }
  return node;
}

// --- UNSTRING ------------------------------------------------------------------

UnstringStatementParser::~UnstringStatementParser() = default;

bool UnstringStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::UNSTRING, "UNSTRING");
}

core::NodePtr UnstringStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  StatementScope scope(lexeme_feed);
  auto node = scope.create<UnstringStatement>();
  const int verb_column = token_column(scope.verb());
  const Token* source = scope.next();
  if (source != nullptr && !ends_item(source)) node->set_source(consume_one_operand(lexeme_feed));

  bool ended = false;
  OverflowPhases phases;
  for (const Token* token = scope.next(); token != nullptr; token = scope.next()) {
    const std::string word = string_word(token);
    if (statement_ends(scope, token, "END-UNSTRING")) break;
    if (word == "DELIMITED") {
      scope.take();
      // BY may be left out.
      const bool by = scope.take_word("BY");
      for (;;) {
        // ALL makes a run of the delimiter one delimiter: it stays with it,
        // as written.
        std::string text;
        if (scope.at_word("ALL")) text = scope.take().value.str() + ' ';
        const Token* delimiter = scope.next();
        if (delimiter == nullptr || ends_item(delimiter) || (!by && opens_phrase(scope))) break;
        text += consume_one_operand(lexeme_feed);
        node->add_delimiter(text);
        if (!scope.take_word("OR")) break;
      }
    } else if (word == "INTO") {
      scope.take();
      _parse_into_targets(scope, *node, verb_column);
    } else if (word == "TALLYING") {
      scope.take();
      // IN may be left out: TALLYING T.
      scope.take_word("IN");
      const Token* item = scope.next();
      if (item != nullptr && !ends_item(item) && !scope.at_end())
        node->set_tallying_variable(consume_one_operand(lexeme_feed));
    } else if (read_pointer_phrase(scope, *node, word) ||
               read_overflow_phrase(scope, *node, word, ended, phases)) {
      if (ended) break;
    } else {
      scope.take();
    }
  }
  return node;
}

void UnstringStatementParser::_parse_into_targets(StatementScope& scope, UnstringStatement& stmt,
                                                  std::optional<int> reference_column) {
  ITokenStream& lexeme_feed = scope.feed();
  std::optional<std::string> current_target;
  std::optional<std::string> current_delim_var;
  std::optional<std::string> current_count_var;
  // DELIMITER [IN] item and COUNT [IN] item.
  const auto read_in_item = [&scope](std::optional<std::string>& into) {
    scope.take();
    scope.take_word("IN");
    const Token* item = scope.next();
    if (item != nullptr && !ends_item(item)) into = consume_one_operand(scope.feed());
  };
  for (const Token* token = scope.next(); token != nullptr; token = scope.next()) {
    const std::string word = string_word(token);
    // ON may be left out before OVERFLOW.
    if (is_string_period(token) || word == "WITH" || word == "TALLYING" || word == "ON" ||
        word == "NOT" || word == "OVERFLOW" || word == "POINTER" || word == "END-UNSTRING")
      break;
    if (word == "DELIMITER") {
      read_in_item(current_delim_var);
    } else if (word == "COUNT") {
      read_in_item(current_count_var);
    } else if (token->type == TokenType::IDENTIFIER &&
               (is_statement_boundary(token) || scope.at_end_marker())) {
      break;
    } else if (reference_column && swallows_paragraph(lexeme_feed, token, *reference_column)) {
      break;
    } else if (is_name_token(*token) || token->type == TokenType::STRING_LITERAL) {
      if (current_target) {
        stmt.add_into_target(*current_target, current_delim_var, current_count_var);
        current_delim_var.reset();
        current_count_var.reset();
      }
      // A subscripted or qualified receiving item is one target.
      current_target = consume_one_operand(lexeme_feed);
    } else if (token->type == TokenType::COMMA) {
      scope.take();
    } else {
      break;
    }
  }
  if (current_target) stmt.add_into_target(*current_target, current_delim_var, current_count_var);
}

}  // namespace korvane::parsers::statements
