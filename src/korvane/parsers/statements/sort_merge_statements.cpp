#include "korvane/parsers/statements/sort_merge_statements.hpp"

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "korvane/models/statements/sort_invoke_nodes.hpp"
#include "korvane/parsers/statements/io_phrases.hpp"
#include "korvane/parsers/statements/scope.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"

namespace korvane::parsers::statements {

using models::statements::MergeStatement;
using models::statements::SortKey;
using models::statements::SortStatement;

namespace {

// Clause words are matched by their upper-cased text whatever their kind:
// most of them (ASCENDING, GIVING, INPUT, THRU ...) have no kind of their own.
std::string sort_word(const Token* token) { return token_value_upper(token); }

// Takes the next word when it reads `word`.
bool take_word(StatementScope& scope, std::string_view word) {
  if (sort_word(scope.next()) != word) return false;
  scope.take();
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
  for (const Token* token = scope.next(); token != nullptr; token = scope.next()) {
    if (token->type == TokenType::COMMA) {
      scope.take();
      continue;
    }
    if (token->type == TokenType::PERIOD) return;
    if (is_one_of(sort_word(token),
                  {"ASCENDING", "DESCENDING", "ON", "WITH", "COLLATING", "SEQUENCE", "INPUT",
                   "OUTPUT", "USING", "GIVING", "DUPLICATES"})) {
      return;
    }
    if (!is_name_token(*token) || scope.at_end()) return;
    // A key may be qualified (S-KEY OF S-REC); the qualifiers are part of
    // its name, not keys of their own.
    std::string name = scope.take().value.str();
    keys.push_back(SortKey{consume_optional_qualifiers(scope.feed(), std::move(name)), order});
  }
}

// [ON] {ASCENDING|DESCENDING} [KEY] name... repeated; read only between the
// file name and the first clause.
std::vector<SortKey> _parse_keys(StatementScope& scope) {
  std::vector<SortKey> keys;
  for (const Token* token = scope.next(); token != nullptr; token = scope.next()) {
    const std::string word = sort_word(token);
    if (word == "ON" || word == "KEY") {
      scope.take();
    } else if (word == "ASCENDING" || word == "DESCENDING") {
      scope.take();
      take_word(scope, "KEY");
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
  std::vector<std::string> files;
  for (const Token* token = scope.next(); token != nullptr; token = scope.next()) {
    if (token->type == TokenType::COMMA) {
      scope.take();
      continue;
    }
    if (token->type == TokenType::PERIOD ||
        is_one_of(sort_word(token),
                  {"GIVING", "OUTPUT", "INPUT", "WITH", "COLLATING", "SEQUENCE"})) {
      break;
    }
    if (is_name_token(*token)) {
      if (scope.at_end()) break;
    } else if (token->type != TokenType::STRING_LITERAL) {
      break;
    }
    files.push_back(scope.take().value);
  }
  return files;
}

struct ProcedureRef {
  std::string name;
  std::optional<std::string> thru;
};

// INPUT or OUTPUT [PROCEDURE] [IS] name [THRU|THROUGH name], next in the
// scope. None when no procedure name follows.
std::optional<ProcedureRef> read_procedure_phrase(StatementScope& scope) {
  scope.take();
  take_word(scope, "PROCEDURE");
  take_word(scope, "IS");
  // A paragraph keeps its section qualifier (P1 OF S1), as PERFORM's does.
  auto procedure_name = [&scope]() -> std::optional<std::string> {
    if (!is_procedure_name(scope.next())) return std::nullopt;
    if (auto name = consume_procedure_name(scope.feed())) return name;
    return scope.take().value.str();
  };
  std::optional<std::string> name = procedure_name();
  if (!name) return std::nullopt;
  ProcedureRef ref{std::move(*name), std::nullopt};
  if (take_word(scope, "THRU") || take_word(scope, "THROUGH")) ref.thru = procedure_name();
  return ref;
}

// The token can stand as an operand: neither the period nor the
// end-of-input marker, which belongs to no statement.
bool is_sort_operand(const Token* token) {
  return token != nullptr && token->type != TokenType::PERIOD && token->type != TokenType::EOF_;
}

// The whole statement, cursor on the verb. SORT-only phrases are read only
// for a SortStatement; in a MERGE their words fall to the last step and are
// dropped one at a time.
template <class Node>
std::shared_ptr<Node> parse_collate(ITokenStream& lexeme_feed) {
  constexpr bool kSort = std::is_same_v<Node, SortStatement>;
  StatementScope scope(lexeme_feed);
  auto stmt = scope.create<Node>();

  if (is_sort_operand(scope.next())) stmt->set_file_name(scope.take().value);

  for (const SortKey& key : _parse_keys(scope)) stmt->add_key(key.field, key.order);

  // A list reader that stopped before a paragraph header leaves it for the
  // test below, which ends the statement there without a second warning.
  for (const Token* token = scope.next(); token != nullptr; token = scope.next()) {
    const std::string word = sort_word(token);
    if (token->type == TokenType::PERIOD) {
      scope.consume_period();
      break;
    }
    // A header such as "1000." is all digits; it must not be swallowed either.
    if (scope.at_end()) break;
    if (kSort && (word == "WITH" || word == "DUPLICATES")) {
      // [WITH] DUPLICATES [IN] [ORDER]: WITH is optional.
      if (word == "WITH") scope.take();
      // WITH NO DUPLICATES keeps no order of duplicates.
      const bool no = take_word(scope, "NO");
      if (take_word(scope, "DUPLICATES") && !no) {
        if constexpr (kSort) stmt->duplicates_in_order = true;
        take_word(scope, "IN");
        take_word(scope, "ORDER");
      }
    } else if (word == "COLLATING" || word == "SEQUENCE") {
      // [COLLATING] SEQUENCE [IS] alphabet-name: COLLATING is optional.
      if (word == "COLLATING") scope.take();
      take_word(scope, "SEQUENCE");
      take_word(scope, "IS");
      if (is_sort_operand(scope.next())) stmt->collating_sequence = scope.take().value;
    } else if (word == "USING") {
      scope.take();
      for (const std::string& file : _parse_file_list(scope)) stmt->add_using_file(file);
    } else if (word == "GIVING") {
      scope.take();
      for (const std::string& file : _parse_file_list(scope)) stmt->add_giving_file(file);
    } else if (kSort && word == "INPUT") {
      if (auto ref = read_procedure_phrase(scope)) {
        if constexpr (kSort) stmt->set_input_procedure(ref->name, ref->thru);
      }
    } else if (word == "OUTPUT") {
      if (auto ref = read_procedure_phrase(scope)) {
        stmt->set_output_procedure(ref->name, ref->thru);
      }
    } else {
      // A stray word, or a key phrase after the first clause.
      scope.take();
    }
  }
  return stmt;
}

}  // namespace

SortStatementParser::~SortStatementParser() = default;

bool SortStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::SORT, "SORT");
}

korvane::NodePtr SortStatementParser::parse(ITokenStream& lexeme_feed,
                                            core::ParseContext* /*context*/) const {
  return parse_collate<SortStatement>(lexeme_feed);
}

MergeStatementParser::~MergeStatementParser() = default;

bool MergeStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::MERGE, "MERGE");
}

korvane::NodePtr MergeStatementParser::parse(ITokenStream& lexeme_feed,
                                             core::ParseContext* /*context*/) const {
  return parse_collate<MergeStatement>(lexeme_feed);
}

}  // namespace korvane::parsers::statements
