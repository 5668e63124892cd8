#include "korvane/parsers/statements/position_verb.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "korvane/models/statements/io.hpp"
#include "korvane/parsers/statements/_utils.hpp"
#include "korvane/parsers/statements/_utils_branch.hpp"
#include "korvane/parsers/statements/_utils_io.hpp"
#include "korvane/parsers/statements/_utils_scope.hpp"

namespace korvane::parsers::statements {

using models::statements::IOStartStatement;

namespace {

// The words that may open a relation written in words.
constexpr std::string_view kComparisonOps[] = {"EQUAL", "EQUALS", "GREATER", "LESS"};
constinit const WordTable COMPARISON_OPS(kComparisonOps);

void take(ITokenStream& lexeme_feed) {
  lexeme_feed.consume();
  skip_whitespace(lexeme_feed);
}

bool is_symbol(const Token* token, std::string_view symbol) {
  return token != nullptr && token->value == symbol &&
         (token->type == TokenType::GREATER || token->type == TokenType::LESS ||
          token->type == TokenType::ASSIGN);
}

// A relation symbol at the cursor: =, >, <, or >= / <=, which the lexer
// hands over as two tokens. Answers the symbol as written, "" when none.
std::string take_relation_symbol(ITokenStream& lexeme_feed) {
  const Token* token = lexeme_feed.peek(0);
  std::string symbol;
  if (is_symbol(token, "=")) {
    symbol = "=";
  } else if (is_symbol(token, ">") || is_symbol(token, "<")) {
    symbol = token->value;
  } else {
    return symbol;
  }
  take(lexeme_feed);
  if (symbol != "=" && is_symbol(lexeme_feed.peek(0), "=")) {
    symbol += '=';
    take(lexeme_feed);
  }
  return symbol;
}

// The relation after KEY [IS], as its upper-cased words (or symbol) in
// source order; OR EQUAL and OR EQUALS become the one entry "OR EQUAL".
std::vector<std::string> take_relation(ITokenStream& lexeme_feed) {
  std::vector<std::string> entries;
  const Token* token = lexeme_feed.peek(0);
  if (token != nullptr && token->type == TokenType::NOT) {
    entries.emplace_back("NOT");
    take(lexeme_feed);
  }

  if (std::string symbol = take_relation_symbol(lexeme_feed); !symbol.empty()) {
    entries.push_back(std::move(symbol));
    return entries;
  }

  std::string word = peek_value_upper(lexeme_feed);
  if (!COMPARISON_OPS.contains(word) && word != "THAN" && word != "TO") return entries;
  const bool opens_order = word == "GREATER" || word == "LESS";
  entries.push_back(word);
  take(lexeme_feed);

  word = peek_value_upper(lexeme_feed);
  const bool filler = word == "THAN" || word == "TO";
  if (filler) {
    entries.push_back(word);
    take(lexeme_feed);
  } else if (!opens_order) {
    return entries;
  }

  if (peek_value_upper(lexeme_feed) != "OR") return entries;
  if (!filler) {
    // GREATER OR EQUAL (THAN left out): OR belongs to the relation only
    // when EQUAL follows it.
    const std::string after = token_value_upper(peek_past_noise(lexeme_feed, 1).first);
    if (after != "EQUAL" && after != "EQUALS") return entries;
  }
  take(lexeme_feed);
  word = peek_value_upper(lexeme_feed);
  if (word != "EQUAL" && word != "EQUALS") return entries;
  entries.emplace_back("OR EQUAL");
  take(lexeme_feed);

  if (peek_value_upper(lexeme_feed) == "TO") {
    entries.emplace_back("TO");
    take(lexeme_feed);
  }
  return entries;
}

std::string join(const std::vector<std::string>& entries) {
  std::string out;
  for (const std::string& entry : entries) {
    if (!out.empty()) out += ' ';
    out += entry;
  }
  return out;
}

}  // namespace

StartStatementParser::~StartStatementParser() = default;

bool StartStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::START, "START");
}

models::NodePtr StartStatementParser::parse(ITokenStream& lexeme_feed,
                                            core::ParseContext* /*context*/) const {
  StatementScope scope(lexeme_feed);
  auto stmt = scope.create<IOStartStatement>();

  // Without a file name nothing after the verb belongs to this statement.
  const Token* file = scope.take_name();
  if (file == nullptr) return stmt;
  stmt->set_file_name(file->value);

  if (consume_key_is(lexeme_feed)) {
    const std::vector<std::string> entries = take_relation(lexeme_feed);
    if (!entries.empty()) stmt->set_key_condition(join(entries));

    const Token* token = lexeme_feed.peek(0);
    if (token != nullptr && token->type == TokenType::IDENTIFIER && !token->value.empty() &&
        !SCOPE_TERMINATORS.contains_upper_of(token->value)) {
      std::string name = token->value;
      lexeme_feed.consume();
      stmt->set_key_name(consume_optional_qualifiers(lexeme_feed, std::move(name)));
      skip_whitespace(lexeme_feed);
    }
  }

  parse_invalid_key_clauses(lexeme_feed, *stmt, "END-START");
  scope.close("END-START");
  return stmt;
}

}  // namespace korvane::parsers::statements
