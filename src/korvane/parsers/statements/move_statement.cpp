#include "korvane/parsers/statements/move_statement.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "korvane/models/data_access.hpp"
#include "korvane/models/statements/data_nodes.hpp"
#include "korvane/parsers/statements/io_phrases.hpp"
#include "korvane/parsers/statements/loop_operands.hpp"
#include "korvane/parsers/statements/move_statement_internal.hpp"
#include "korvane/parsers/statements/scope.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"
#include "korvane/syntax/literals.hpp"

namespace korvane::parsers::statements {

namespace {

using models::statements::MoveStatement;

// Phrase words of enclosing statements that end the target list, beside the
// statement verbs.
constexpr TokenType kExtraStopKinds[] = {
    TokenType::GO,           TokenType::ELSE,        TokenType::WHEN, TokenType::END_IF,
    TokenType::END_EVALUATE, TokenType::END_PERFORM, TokenType::NOT,  TokenType::INVALID,
    TokenType::AT,           TokenType::ON};

// kExtraStopKinds and the end of input by kind: every target is tested.
constexpr auto kStopKinds = [] {
  std::array<bool, 256> t{};
  for (TokenType extra : kExtraStopKinds) t[static_cast<std::uint8_t>(extra)] = true;
  t[static_cast<std::uint8_t>(TokenType::EOF_)] = true;
  return t;
}();

bool is_stop_kind(const Token& token) {
  return kStopKinds[static_cast<std::uint8_t>(token.type)] || is_verb_token(token);
}

bool is_move_stop_word(std::string_view word) {
  const std::uint32_t hash = support::word_hash(word);
  if (STATEMENT_KEYWORDS.contains_hashed(hash, word) ||
      SCOPE_TERMINATORS.contains_hashed(hash, word))
    return true;
  // EXCEPTION and OVERFLOW are reserved: a CALL's phrase after a MOVE in
  // its NOT ON EXCEPTION body.
  return word == "END-MOVE" || word == "ON" || word == "RETURNING" || word == "GIVING" ||
         word == "END-IF" || word == "ELSE" || word == "THEN" || word == "EXCEPTION" ||
         word == "OVERFLOW";
}

// False for a word that cannot fold to a word is_move_stop_word knows:
// empty, or ASCII and longer than every such word (most data names are).
bool may_be_move_stop_word(std::string_view word) {
  if (word.empty()) return false;
  const std::size_t longest =
      std::max({STATEMENT_KEYWORDS.longest(), SCOPE_TERMINATORS.longest(), std::size_t{9}});
  if (word.size() <= longest) return true;
  return std::any_of(word.begin(), word.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Where an unclosed parenthesis must give up: the sentence's period or the
// verb of the next statement.
bool ends_open_group(const Token& token) {
  if (token.type == TokenType::PERIOD || token.type == TokenType::EOF_) return true;
  if (is_verb_token(token)) return true;
  return token.type == TokenType::IDENTIFIER && STATEMENT_KEYWORDS.contains_upper_of(token.value);
}

// _join_source_parts fed one part at a time, so the parts need no list.
class SourceJoiner {
 public:
  void add(std::string_view part) {
    if (part.empty()) return;
    const bool leading_sign = (part == "-" || part == "+") && (out_.empty() || after_separator_);
    const bool tight = out_.empty() || part == "(" || part == ")" || part == "," || part == ":" ||
                       after_opener_ || after_leading_sign_;
    if (!tight) out_ += ' ';
    out_ += part;
    after_separator_ = part == "(" || part == "," || part == ":";
    after_opener_ = part == "(" || part == ":";
    after_leading_sign_ = leading_sign;
  }
  // add(quote_literal(value)), written straight into the text.
  void add_quoted(std::string_view value) {
    if (!out_.empty() && !after_opener_ && !after_leading_sign_) out_ += ' ';
    out_ += '"';
    for (std::size_t at = 0;;) {
      const std::size_t quote = value.find('"', at);
      if (quote == std::string_view::npos) {
        out_.append(value.substr(at));
        break;
      }
      out_.append(value.substr(at, quote + 1 - at));
      out_ += '"';
      at = quote + 1;
    }
    out_ += '"';
    after_separator_ = false;
    after_opener_ = false;
    after_leading_sign_ = false;
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
  bool after_separator_ = false;
  bool after_opener_ = false;
  bool after_leading_sign_ = false;
};

// The sending operand up to the TO that ends it. `unclosed` tells whether a
// parenthesis was still open where the scan had to stop; `number` whether
// the operand is one numeric literal (with its sign).
std::string parse_source(StatementScope& scope, bool& unclosed, bool& number) {
  SourceJoiner joiner;
  int depth = 0;
  unclosed = false;
  number = true;
  int parts = 0;
  for (const Token* token = scope.next(); token != nullptr; token = scope.next()) {
    if (depth == 0) {
      // A literal 'TO' is the value sent, not the keyword.
      if (token->type == TokenType::TO || is_word(token, "TO")) break;
    } else if (ends_open_group(*token)) {
      unclosed = true;
      break;
    }
    if (token->type == TokenType::LEFT_PAREN) ++depth;
    if (token->type == TokenType::RIGHT_PAREN && depth > 0) --depth;
    if (depth == 0 && (token->type == TokenType::PERIOD || token->type == TokenType::EOF_)) break;
    const bool sign = token->type == TokenType::PLUS || token->type == TokenType::MINUS;
    number = number && (token->type == TokenType::NUMERIC_LITERAL ||
                        token->type == TokenType::LEVEL_NUMBER || (sign && parts == 0));
    ++parts;
    if (token->type == TokenType::STRING_LITERAL) {
      if (token->raw_value && !token->raw_value->empty())
        joiner.add(*token->raw_value);
      else
        joiner.add_quoted(token->value);
    } else {
      joiner.add(token->value);
    }
    scope.take();
  }
  number = number && parts > 0;
  return joiner.take();
}

// normalize_operand_text(text), without its pass over the texts it leaves
// as they are, which most sending operands are: one word (a name, a
// figurative constant, an integer) or one literal in quotes.
std::string normal_source(std::string text) {
  auto word_byte = [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c >= '0' && c <= '9') || c == '-' || c == '_';
  };
  // Words alone, one blank between two ("A OF B" too), come back as they
  // are.
  bool plain_words = text.empty() || (text.front() != ' ' && text.back() != ' ');
  for (std::size_t i = 0; plain_words && i < text.size(); ++i)
    plain_words = text[i] == ' ' ? text[i - 1] != ' ' : word_byte(text[i]);
  if (plain_words) return text;
  const bool one_literal = text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
                           text.back() == text.front() &&
                           quoted_literal_end(text, 0) == text.size();
  if (one_literal) return text;
  return korvane::models::normalize_operand_text(text);
}

}  // namespace

std::string _join_source_parts(const std::vector<std::string>& parts) {
  SourceJoiner joiner;
  for (const std::string& part : parts) joiner.add(part);
  return joiner.take();
}

MoveStatementParser::~MoveStatementParser() = default;

bool MoveStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::MOVE, "MOVE");
}

core::NodePtr MoveStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  StatementScope scope(lexeme_feed);
  auto node = scope.create<MoveStatement>();
  const ParseContext* context = get_parse_context(lexeme_feed);
  const SourceLocation location = node->location.value_or(SourceLocation(0, 0));

  const Token* next = scope.next();
  if (next != nullptr && next->type == TokenType::IDENTIFIER) {
    if (upper_is(next->value, "CORRESPONDING") || upper_is(next->value, "CORR")) {
      node->set_corresponding(true);
      scope.take();
    }
  }

  bool unclosed = false;
  bool number = false;
  std::string source = parse_source(scope, unclosed, number);
  // The spacing every operand field uses: WS-T(1) and WS-T ( 1 ) read alike.
  // A number stays as written: 12,5 under DECIMAL-POINT IS COMMA is one
  // literal, not a list.
  node->set_source(number ? std::move(source) : normal_source(std::move(source)));
  if (unclosed)
    report_parse_error(context, "MOVE statement has an unclosed parenthesis in its source",
                       location);

  const Token* to = scope.next();
  if (!is_kind(to, TokenType::TO) && !is_word(to, "TO")) {
    report_parse_error(context, "MOVE statement requires TO before its target(s)", location);
    return node;
  }
  scope.take();

  int target_count = 0;
  for (const Token* token = scope.next(); token != nullptr; token = scope.next()) {
    if (scope.consume_period()) break;
    if (is_stop_kind(*token)) break;
    if (is_name_token(*token)) {
      if (token->type == TokenType::IDENTIFIER && may_be_move_stop_word(token->value) &&
          is_move_stop_word(UpperWord(token)))
        break;
      if (scope.at_paragraph_header() || scope.at_end_marker()) break;
      std::string name = lexeme_feed.consume().value;
      std::string target = consume_optional_qualifiers(lexeme_feed, std::move(name));
      if (!target.empty()) node->add_target(std::move(target));
      ++target_count;
      continue;
    }
    scope.take();
  }
  if (target_count == 0)
    report_parse_error(context, "MOVE statement requires at least one target after TO", location);
  return node;
}

}  // namespace korvane::parsers::statements
