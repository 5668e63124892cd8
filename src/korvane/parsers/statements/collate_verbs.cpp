#include "korvane/parsers/statements/collate_verbs.hpp"

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "korvane/models/statements/sort_invoke_nodes.hpp"
#include "korvane/parsers/statements/_utils.hpp"
#include "korvane/parsers/statements/_utils_io.hpp"
#include "korvane/parsers/statements/_utils_scope.hpp"

namespace korvane::parsers::statements {

using models::statements::MergeStatement;
using models::statements::SortKey;
using models::statements::SortStatement;

namespace {

// Clause words are matched by their upper-cased text whatever their kind:
// most of them (ASCENDING, GIVING, INPUT, THRU ...) have no kind of their own.
std::string _val(const Token* token) { return token_value_upper(token); }

// Consumes the word at the cursor when it reads `word`.
bool take_word(ITokenStream& ts, std::string_view word) {
  const Token* token = ts.peek();
  if (token == nullptr || _val(token) != word) return false;
  consume_and_skip(ts);
  return true;
}

bool is_one_of(std::string_view word, std::initializer_list<std::string_view> words) {
  for (std::string_view candidate : words) {
    if (word == candidate) return true;
  }
  return false;
}

// Paragraph names may be all digits (1000.), which the lexer gives as numbers.
bool is_numeric_name(const Token* token) {
  return token != nullptr &&
         (token->type == TokenType::NUMERIC_LITERAL || token->type == TokenType::LEVEL_NUMBER) &&
         is_digits_token(token);
}

bool is_procedure_name(const Token* token) {
  return is_kind(token, TokenType::IDENTIFIER) || is_numeric_name(token);
}

// The names of one key phrase, after its ASCENDING or DESCENDING [KEY].
void read_key_names(StatementScope& scope, const std::string& order, std::vector<SortKey>& keys) {
  ITokenStream& ts = scope.feed();
  while (!ts.is_empty()) {
    const Token* token = ts.peek();
    if (token == nullptr) return;
    if (token->type == TokenType::COMMA) {
      consume_and_skip(ts);
      continue;
    }
    if (token->type == TokenType::PERIOD) return;
    if (is_one_of(_val(token), {"ASCENDING", "DESCENDING", "ON", "WITH", "COLLATING", "INPUT",
                                "OUTPUT", "USING", "GIVING", "DUPLICATES"})) {
      return;
    }
    if (token->type != TokenType::IDENTIFIER || scope.at_end()) return;
    keys.push_back(SortKey{token->value, order});
    consume_and_skip(ts);
  }
}

// [ON] {ASCENDING|DESCENDING} [KEY] name... repeated; read only between the
// file name and the first clause.
std::vector<SortKey> _parse_keys(StatementScope& scope) {
  ITokenStream& ts = scope.feed();
  std::vector<SortKey> keys;
  while (!ts.is_empty()) {
    const Token* token = ts.peek();
    if (token == nullptr) break;
    const std::string word = _val(token);
    if (word == "ON" || word == "KEY") {
      consume_and_skip(ts);
    } else if (word == "ASCENDING" || word == "DESCENDING") {
      consume_and_skip(ts);
      take_word(ts, "KEY");
      read_key_names(scope, word, keys);
    } else {
      break;
    }
  }
  return keys;
}

// One USING or GIVING list: file names (identifiers, or literals given by
// their value) up to the next clause word.
std::vector<std::string> _parse_file_list(StatementScope& scope) {
  ITokenStream& ts = scope.feed();
  std::vector<std::string> files;
  while (!ts.is_empty()) {
    const Token* token = ts.peek();
    if (token == nullptr) break;
    if (token->type == TokenType::COMMA) {
      consume_and_skip(ts);
      continue;
    }
    if (token->type == TokenType::PERIOD ||
        is_one_of(_val(token), {"GIVING", "OUTPUT", "INPUT", "WITH", "COLLATING"})) {
      break;
    }
    if (token->type == TokenType::IDENTIFIER) {
      if (scope.at_end()) break;
    } else if (token->type != TokenType::STRING_LITERAL) {
      break;
    }
    files.push_back(token->value);
    consume_and_skip(ts);
  }
  return files;
}

struct ProcedureRef {
  std::string name;
  std::optional<std::string> thru;
};

// INPUT or OUTPUT [PROCEDURE] [IS] name [THRU|THROUGH name], cursor on the
// INPUT or OUTPUT word. None when no procedure name follows.
std::optional<ProcedureRef> read_procedure_phrase(ITokenStream& ts) {
  consume_and_skip(ts);
  take_word(ts, "PROCEDURE");
  take_word(ts, "IS");
  const Token* token = ts.peek();
  if (!is_procedure_name(token)) return std::nullopt;
  ProcedureRef ref{token->value, std::nullopt};
  consume_and_skip(ts);
  token = ts.peek();
  if (token != nullptr && (_val(token) == "THRU" || _val(token) == "THROUGH")) {
    consume_and_skip(ts);
    token = ts.peek();
    if (is_procedure_name(token)) {
      ref.thru = token->value;
      consume_and_skip(ts);
    }
  }
  return ref;
}

// The whole statement, cursor on the verb. SORT-only phrases are read only
// for a SortStatement; in a MERGE their words fall to the last step and are
// dropped one at a time.
template <class Node>
std::shared_ptr<Node> parse_collate(ITokenStream& lexeme_feed) {
  constexpr bool kSort = std::is_same_v<Node, SortStatement>;
  StatementScope scope(lexeme_feed);
  auto stmt = scope.create<Node>();

  const Token* token = lexeme_feed.peek();
  // The end-of-input marker belongs to no statement.
  if (token != nullptr && token->type != TokenType::PERIOD && token->type != TokenType::EOF_) {
    stmt->set_file_name(token->value);
    lexeme_feed.consume();
  }
  skip_whitespace(lexeme_feed);

  for (const SortKey& key : _parse_keys(scope)) stmt->add_key(key.field, key.order);

  // A list reader that stopped before a paragraph header leaves it for the
  // test below, which ends the statement there without a second warning.
  while (!lexeme_feed.is_empty()) {
    token = lexeme_feed.peek();
    if (token == nullptr) break;
    const std::string word = _val(token);
    if (token->type == TokenType::PERIOD) {
      lexeme_feed.consume();
      break;
    }
    // A header such as "1000." is all digits; it must not be swallowed either.
    if (scope.at_end()) break;
    if (kSort && word == "WITH") {
      consume_and_skip(lexeme_feed);
      if (take_word(lexeme_feed, "DUPLICATES")) {
        if constexpr (kSort) stmt->duplicates_in_order = true;
        take_word(lexeme_feed, "IN");
        take_word(lexeme_feed, "ORDER");
      }
    } else if (word == "COLLATING") {
      consume_and_skip(lexeme_feed);
      take_word(lexeme_feed, "SEQUENCE");
      take_word(lexeme_feed, "IS");
      token = lexeme_feed.peek();
      if (token != nullptr && token->type != TokenType::PERIOD && token->type != TokenType::EOF_) {
        stmt->collating_sequence = token->value;
        lexeme_feed.consume();
      }
    } else if (word == "USING") {
      consume_and_skip(lexeme_feed);
      for (const std::string& file : _parse_file_list(scope)) stmt->add_using_file(file);
    } else if (word == "GIVING") {
      consume_and_skip(lexeme_feed);
      for (const std::string& file : _parse_file_list(scope)) stmt->add_giving_file(file);
    } else if (kSort && word == "INPUT") {
      if (auto ref = read_procedure_phrase(lexeme_feed)) {
        if constexpr (kSort) stmt->set_input_procedure(ref->name, ref->thru);
      }
    } else if (word == "OUTPUT") {
      if (auto ref = read_procedure_phrase(lexeme_feed)) {
        stmt->set_output_procedure(ref->name, ref->thru);
      }
    } else {
      // A stray word, a key phrase after the first clause, a layout token.
      consume_and_skip(lexeme_feed);
    }
  }
  return stmt;
}

}  // namespace

SortStatementParser::~SortStatementParser() = default;

bool SortStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::SORT, "SORT");
}

models::NodePtr SortStatementParser::parse(ITokenStream& lexeme_feed,
                                           core::ParseContext* /*context*/) const {
  return parse_collate<SortStatement>(lexeme_feed);
}

MergeStatementParser::~MergeStatementParser() = default;

bool MergeStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::MERGE, "MERGE");
}

models::NodePtr MergeStatementParser::parse(ITokenStream& lexeme_feed,
                                            core::ParseContext* /*context*/) const {
  return parse_collate<MergeStatement>(lexeme_feed);
}

}  // namespace korvane::parsers::statements
