/*
 * Turns the clauses of a file entry into a JSON object in two passes. parse_fd_clauses walks the
 * token stream and sorts the raw texts into one bucket per clause word, without judging them.
 * _structure_fd_clauses then needs no stream: it reads each bucket by the rules of its clause. The
 * parser keeps nothing between calls, so the stream's cursor is all that carries over to the
 * caller. Incomplete clauses leave a null or an absent key in the result.
 */
#include "korvane/parsers/divisions/file_description.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "korvane/support/saturate.hpp"
#include "korvane/support/text.hpp"

namespace korvane::parsers::divisions {

using core::ITokenStream;

namespace {

// Token kinds in front of which the clause list stops: division and section
// headers, the next FD or SD, the end of input.
bool _is_division_token_type(TokenType type) {
  if (is_division_header(type)) return true;
  switch (type) {
    case TokenType::WORKING_STORAGE_SECTION:
    case TokenType::LOCAL_STORAGE_SECTION:
    case TokenType::LINKAGE_SECTION:
    case TokenType::FD:
    case TokenType::SD:
    case TokenType::EOF_:
      return true;
    default:
      return false;
  }
}

// The whole text as a decimal integer (sign, surrounding blanks and leading
// zeros allowed), saturating; nullopt for anything else.
std::optional<std::int64_t> read_integer(std::string_view text) {
  return support::read_saturating_int(support::strip(text));
}

// Words that are no integer are dropped, so positions in the result count numbers and not tokens:
// CONTAINS 5 TO 10 RECORDS gives {5, 10}.
std::vector<std::int64_t> ints(const std::vector<std::string>& tokens) {
  std::vector<std::int64_t> out;
  for (const auto& text : tokens) {
    if (auto value = read_integer(text)) out.push_back(*value);
  }
  return out;
}

bool any_is(const std::vector<std::string>& upper, std::string_view word) {
  return std::find(upper.begin(), upper.end(), word) != upper.end();
}

Json int_or_null(const std::vector<std::int64_t>& values, std::size_t index) {
  return index < values.size() ? Json(values[index]) : Json(nullptr);
}

}  // namespace

// The token after the number decides, because a number inside a clause can arrive with the same
// token type. If the stream runs out first, the answer is no and the number counts as clause text.
bool FileDescriptionClauseParser::_level_starts_record(const ITokenStream& lexeme_feed) {
  for (std::ptrdiff_t offset = 1;; ++offset) {
    const Token* token = lexeme_feed.peek(offset);
    if (token == nullptr) return false;
    if (token->type == TokenType::NEWLINE) continue;
    if (token->type == TokenType::IDENTIFIER) return true;
    return !token->value.empty() && support::upper(token->value) == "FILLER";
  }
}

Json FileDescriptionClauseParser::parse_fd_clauses(ITokenStream& lexeme_feed) const {
  RawClauses raw;
  // Points at the token list of the clause being read, inside raw. Growing raw can move the lists,
  // so open has to be set again after every emplace_back.
  std::vector<std::string>* open = nullptr;
  std::string open_word;
  while (!lexeme_feed.is_empty()) {
    const Token* token = lexeme_feed.peek(0);
    if (token == nullptr) break;
    if (token->type == TokenType::PERIOD) {
      lexeme_feed.consume();
      break;
    }
    // Left unconsumed, unlike the period, so that whoever reads on still finds the header.
    if (_is_division_token_type(token->type)) break;
    if (token->type == TokenType::LEVEL_NUMBER) {
      if (_level_starts_record(lexeme_feed)) break;
      // The number belongs to the open clause; with no clause open yet it is dropped.
      if (open != nullptr && !token->value.empty()) open->push_back(token->value);
      lexeme_feed.consume();
      continue;
    }
    if (token->type == TokenType::NEWLINE) {
      lexeme_feed.consume();
      continue;
    }
    const std::string word = support::upper(token->value);
    // LABEL RECORD and DATA RECORD: RECORD right after those words is theirs;
    // later, as in LABEL RECORDS ARE STANDARD RECORD CONTAINS 80, it opens
    // the RECORD clause.
    const bool keeps_record = word == "RECORD" && (open_word == "LABEL" || open_word == "DATA") &&
                              open != nullptr && open->empty();
    if (!keeps_record && std::find(FD_CLAUSE_STARTS.begin(), FD_CLAUSE_STARTS.end(), word) !=
                             FD_CLAUSE_STARTS.end()) {
      open_word = word;
      // A clause word met again adds to its first bucket, so each word has one entry in raw and
      // keeps its first place.
      auto existing = std::find_if(raw.begin(), raw.end(),
                                   [&](const auto& entry) { return entry.first == word; });
      if (existing == raw.end()) {
        raw.emplace_back(word, std::vector<std::string>{});
        existing = raw.end() - 1;
      }
      open = &existing->second;
    } else if (open != nullptr && !token->value.empty()) {
      open->push_back(token->value);
    }
    lexeme_feed.consume();
  }
  return _structure_fd_clauses(raw);
}

Json FileDescriptionClauseParser::_structure_fd_clauses(const RawClauses& raw) {
  Json out = Json::object();
  for (const auto& [clause, tokens] : raw) {
    // Shares its indexes with tokens: keywords are tested on this upper-cased copy, while names
    // are taken from tokens in their source spelling.
    std::vector<std::string> upper;
    upper.reserve(tokens.size());
    for (const auto& text : tokens) upper.push_back(support::upper(text));

    if (clause == "GLOBAL" || clause == "EXTERNAL") {
      out[support::lower(clause)] = true;
    } else if (clause == "BLOCK") {
      const auto numbers = ints(tokens);
      Json block = Json::object();
      // A single number is the upper limit: CONTAINS 10 RECORDS gives min null and max 10,
      // CONTAINS 5 TO 10 RECORDS gives 5 and 10.
      block["min"] = numbers.size() >= 2 ? Json(numbers.front()) : Json(nullptr);
      block["max"] = numbers.empty() ? Json(nullptr) : Json(numbers.back());
      block["unit"] = any_is(upper, "RECORDS")      ? Json("RECORDS")
                      : any_is(upper, "CHARACTERS") ? Json("CHARACTERS")
                                                    : Json(nullptr);
      out["block_contains"] = std::move(block);
    } else if (clause == "RECORD") {
      const auto numbers = ints(tokens);
      Json record = Json::object();
      if (any_is(upper, "VARYING")) {
        record["varying"] = true;
        // VARYING TO n states no minimum: it is the shortest record's length.
        // FROM is optional before the minimum: VARYING 10 TO 80 states one.
        const bool stated_min =
            numbers.size() >= 2 || any_is(upper, "FROM") || !any_is(upper, "TO");
        record["min"] = stated_min ? int_or_null(numbers, 0) : Json(nullptr);
        // FROM 10 TO 80 gives min 10 and max 80; TO 80 holds the single number 80, which becomes
        // the max while min is null.
        record["max"] = numbers.size() >= 2 ? Json(numbers[1]) : int_or_null(numbers, 0);
        Json depending_on = nullptr;
        // The name is the first token after DEPENDING that is not ON, so ON may be left out. It
        // stays null without DEPENDING or with nothing after it.
        auto depending = std::find(upper.begin(), upper.end(), "DEPENDING");
        if (depending != upper.end()) {
          for (std::size_t i = static_cast<std::size_t>(depending - upper.begin()) + 1;
               i < tokens.size(); ++i) {
            if (upper[i] == "ON") continue;
            depending_on = tokens[i];
            break;
          }
        }
        record["depending_on"] = std::move(depending_on);
      } else {
        record["varying"] = false;
        record["min"] = numbers.size() >= 2 ? Json(numbers.front()) : Json(nullptr);
        record["max"] = numbers.empty() ? Json(nullptr) : Json(numbers.back());
      }
      out["record"] = std::move(record);
    } else if (clause == "LABEL") {
      // OMITTED is tested before STANDARD; other wording is kept as text, and an empty clause
      // writes no key.
      if (any_is(upper, "OMITTED"))
        out["label_records"] = "OMITTED";
      else if (any_is(upper, "STANDARD"))
        out["label_records"] = "STANDARD";
      else if (!tokens.empty())
        out["label_records"] = support::join(tokens, " ");
    } else if (clause == "RECORDING") {
      // RECORDING MODE IS F stores F; if nothing but MODE and IS was gathered, the key is left
      // out.
      for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (upper[i] != "MODE" && upper[i] != "IS") {
          out["recording_mode"] = tokens[i];
          break;
        }
      }
    } else if (clause == "CODE-SET") {
      for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (upper[i] != "IS") {
          out["code_set"] = tokens[i];
          break;
        }
      }
    } else if (clause == "DATA") {
      // DATA RECORDS ARE REC-A REC-B leaves the two names REC-A and REC-B.
      std::vector<std::string> names;
      for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (upper[i] != "RECORD" && upper[i] != "RECORDS" && upper[i] != "IS" && upper[i] != "ARE")
          names.push_back(tokens[i]);
      }
      if (!names.empty()) out["data_records"] = names;
    } else if (clause == "LINAGE") {
      out["linage"] = support::join(tokens, " ");
    } else if (clause == "VALUE") {
      out["value_of"] = support::join(tokens, " ");
    }
  }
  return out;
}

}  // namespace korvane::parsers::divisions
