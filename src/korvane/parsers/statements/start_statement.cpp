#include "korvane/parsers/statements/start_statement.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "korvane/models/statements/io.hpp"
#include "korvane/parsers/statements/io_phrases.hpp"
#include "korvane/parsers/statements/keyword_tests.hpp"
#include "korvane/parsers/statements/scope.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"

namespace korvane::parsers::statements {

using models::statements::IOStartStatement;

namespace {

// The words that may open a relation written in words.
constexpr std::string_view kStartRelations[] = {"EQUAL", "EQUALS", "GREATER", "LESS"};
constinit const WordTable START_RELATIONS(kStartRelations);

bool is_symbol(const Token* token, std::string_view symbol) {
  return token != nullptr && token->value == symbol &&
         (token->type == TokenType::GREATER || token->type == TokenType::LESS ||
          token->type == TokenType::ASSIGN);
}

// A relation symbol at the cursor: =, >, <, or >= / <=, which the lexer
// hands over as two tokens. Answers the symbol as written, "" when none.
std::string take_relation_symbol(StatementScope& scope) {
  const Token* token = scope.next();
  std::string symbol;
  if (is_symbol(token, "=")) {
    symbol.push_back('=');  // (g++ 12 misreads the bound of assigning "=" here)
  } else if (is_symbol(token, ">") || is_symbol(token, "<")) {
    symbol.push_back(token->value.front());
  } else {
    return symbol;
  }
  scope.take();
  if (symbol != "=" && is_symbol(scope.next(), "=")) {
    symbol += '=';
    scope.take();
  }
  return symbol;
}

// The relation after KEY [IS], as its upper-cased words (or symbol) in
// source order; OR EQUAL and OR EQUALS become the one entry "OR EQUAL".
std::vector<std::string> take_relation(StatementScope& scope) {
  std::vector<std::string> entries;
  const Token* token = scope.next();
  if (token != nullptr && token->type == TokenType::NOT) {
    entries.emplace_back("NOT");
    scope.take();
  }

  if (std::string symbol = take_relation_symbol(scope); !symbol.empty()) {
    entries.push_back(std::move(symbol));
    return entries;
  }

  std::string word = token_value_upper(scope.next());
  if (!START_RELATIONS.contains(word) && word != "THAN" && word != "TO") return entries;
  const bool opens_order = word == "GREATER" || word == "LESS";
  entries.push_back(word);
  scope.take();

  word = token_value_upper(scope.next());
  const bool filler = word == "THAN" || word == "TO";
  if (filler) {
    entries.push_back(word);
    scope.take();
  } else if (!opens_order) {
    return entries;
  }

  if (token_value_upper(scope.next()) != "OR") return entries;
  if (!filler) {
    // GREATER OR EQUAL (THAN left out): OR belongs to the relation only
    // when EQUAL follows it.
    const std::string after = token_value_upper(scope.after_next());
    if (after != "EQUAL" && after != "EQUALS") return entries;
  }
  scope.take();
  word = token_value_upper(scope.next());
  if (word != "EQUAL" && word != "EQUALS") return entries;
  entries.emplace_back("OR EQUAL");
  scope.take();

  if (token_value_upper(scope.next()) == "TO") {
    entries.emplace_back("TO");
    scope.take();
  }
  return entries;
}

std::string join_entries(const std::vector<std::string>& entries) {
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

korvane::NodePtr StartStatementParser::parse(ITokenStream& lexeme_feed,
                                             core::ParseContext* /*context*/) const {
  StatementScope scope(lexeme_feed);
  auto stmt = scope.create<IOStartStatement>();

  // Without a file name nothing after the verb belongs to this statement.
  const Token* file = scope.take_name();
  if (file == nullptr) return stmt;
  stmt->set_file_name(file->value);

  // START f FIRST / LAST places the file at its first or last record; the
  // word stands where the KEY phrase would.
  if (const std::string word = token_value_upper(scope.next());
      (word == "FIRST" || word == "LAST") && !is_literal_token(scope.next())) {
    scope.take();
    stmt->set_key_condition(word);
  } else if (take_key_is(scope)) {
    const std::vector<std::string> entries = take_relation(scope);
    if (!entries.empty()) stmt->set_key_condition(join_entries(entries));

    const Token* token = scope.next();
    if (token != nullptr && is_name_token(*token) && !token->value.empty() &&
        !SCOPE_TERMINATORS.contains_upper_of(token->value)) {
      std::string name = token->value;
      lexeme_feed.consume();
      stmt->set_key_name(consume_optional_qualifiers(lexeme_feed, std::move(name)));
    }
  }

  parse_invalid_key_clauses(scope, *stmt, "END-START");
  scope.close("END-START");
  return stmt;
}

}  // namespace korvane::parsers::statements
