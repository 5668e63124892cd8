// parse_cobol: the road from source text to tokens, and the host parser's
// reporting side.

#include "korvane/frontend/parser.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "korvane/frontend/parser_internal.hpp"
#include "korvane/frontend/parser_source.hpp"
#include "korvane/parsers/divisions/procedure_division.hpp"
#include "korvane/parsers/divisions/repository_functions.hpp"
#include "korvane/parsers/statements/io_phrases.hpp"
#include "korvane/preprocess/conditional_compilation.hpp"
#include "korvane/preprocess/fixed_format.hpp"
#include "korvane/preprocess/replace_statement.hpp"
#include "korvane/support/profiler.hpp"
#include "korvane/support/text.hpp"

namespace korvane::frontend {

namespace {

bool is_exec_word(const Token& t) {
  if (t.type == TokenType::EXEC) return true;
  if (t.value.size() != 4) return false;
  // Runs on every token: EXEC in any case as one compare, not a call. Only
  // E, X and C (either case) become e, x and c when 0x20 is set.
  std::uint32_t word;
  std::memcpy(&word, t.value.data(), 4);
  std::uint32_t exec;
  std::memcpy(&exec, "exec", 4);
  return (word | 0x20202020u) == exec;
}

// A comma or semicolon followed by a space, a line end or nothing separates
// like a space. One written against the next word (123,45, ZZ,ZZ9) is text.
bool is_separator_candidate(const Token& t) {
  return (t.type == TokenType::COMMA || t.type == TokenType::SEMICOLON) &&
         (t.value == "," || t.value == ";");
}
// `procedure`: in the PROCEDURE DIVISION, where a run of separators (",;",
// ",,") and one right before a period (DEPENDING ON I;.) separate as one
// does. Elsewhere a comma before a period may close a picture (9,9,.).
// `after` is the token after `next`, or null.
bool separates(const Token& t, const Token* next, const Token* after, bool procedure) {
  if (next == nullptr) return true;
  if (next->type == TokenType::WHITESPACE || next->type == TokenType::NEWLINE ||
      next->type == TokenType::COMMENT || next->type == TokenType::EOF_)
    return true;
  if (procedure && next->type == TokenType::PERIOD) return true;
  // A comma against a number may be its decimal point (;,45 under
  // DECIMAL-POINT IS COMMA): that one is no run.
  if (procedure && is_separator_candidate(*next))
    return !(
        next->value == "," && after != nullptr &&
        (after->type == TokenType::NUMERIC_LITERAL || after->type == TokenType::LEVEL_NUMBER) &&
        after->location.line == next->location.line &&
        after->location.column == next->location.column + 1);
  return next->location.line != t.location.line || next->location.column > t.location.column + 1;
}

bool is_number_token(const Token& t) {
  return t.type == TokenType::NUMERIC_LITERAL || t.type == TokenType::LEVEL_NUMBER;
}

bool is_layout_kind(TokenType type) {
  return type == TokenType::WHITESPACE || type == TokenType::NEWLINE ||
         type == TokenType::COMMENT || type == TokenType::CONTINUATION;
}

bool is_decimal_point_word(const Token& t) {
  // The length test first: this runs on every token of every parse.
  return t.value.size() == 13 && support::iequals_ascii(t.value, "DECIMAL-POINT");
}

// The index of the first token at or after `from` that is no blank,
// comment or continuation, or tokens.size().
std::size_t next_word_at(const std::vector<Token>& tokens, std::size_t from) {
  while (from < tokens.size() && is_layout_kind(tokens[from].type)) ++from;
  return from;
}

// DECIMAL-POINT [IS] COMMA at tokens[i].
bool decimal_point_clause_at(const std::vector<Token>& tokens, std::size_t i) {
  if (!is_decimal_point_word(tokens[i])) return false;
  std::size_t j = next_word_at(tokens, i + 1);
  if (j < tokens.size() && support::iequals_ascii(tokens[j].value, "IS"))
    j = next_word_at(tokens, j + 1);
  return j < tokens.size() && support::iequals_ascii(tokens[j].value, "COMMA");
}

// DECIMAL-POINT IS COMMA anywhere in tokens[from..].
bool decimal_point_is_comma(const std::vector<Token>& tokens, std::size_t from) {
  for (std::size_t i = from; i < tokens.size(); ++i) {
    if (decimal_point_clause_at(tokens, i)) return true;
  }
  return false;
}

// IDENTIFICATION DIVISION (or ID DIVISION) at tokens[i].
bool program_header_at(const std::vector<Token>& tokens, std::size_t i) {
  const Token& t = tokens[i];
  if (t.type == TokenType::IDENTIFICATION_DIVISION) return true;
  if (t.type == TokenType::STRING_LITERAL ||
      !(support::iequals_ascii(t.value, "ID") || support::iequals_ascii(t.value, "IDENTIFICATION")))
    return false;
  const std::size_t j = next_word_at(tokens, i + 1);
  return j < tokens.size() && support::iequals_ascii(tokens[j].value, "DIVISION");
}

// END PROGRAM at tokens[i]: the index of the word after PROGRAM, else 0.
std::size_t end_program_at(const std::vector<Token>& tokens, std::size_t i) {
  const Token& t = tokens[i];
  if (t.type == TokenType::STRING_LITERAL || !support::iequals_ascii(t.value, "END")) return 0;
  const std::size_t j = next_word_at(tokens, i + 1);
  if (j >= tokens.size() || !support::iequals_ascii(tokens[j].value, "PROGRAM")) return 0;
  return next_word_at(tokens, j + 1);
}

// The name an END PROGRAM names (its word at tokens[at]), upper-cased, or "".
std::string end_program_name_at(const std::vector<Token>& tokens, std::size_t at) {
  if (at >= tokens.size() || tokens[at].type == TokenType::PERIOD ||
      tokens[at].type == TokenType::EOF_)
    return "";
  return support::ascii_upper(tokens[at].value);
}

// The PROGRAM-ID name of the program whose header is at tokens[i],
// upper-cased, or "" when none follows in the header's paragraph.
std::string program_name_after(const std::vector<Token>& tokens, std::size_t i) {
  std::size_t j = next_word_at(tokens, i + 1);
  if (j < tokens.size() && support::iequals_ascii(tokens[j].value, "DIVISION"))
    j = next_word_at(tokens, j + 1);
  if (j < tokens.size() && tokens[j].type == TokenType::PERIOD) j = next_word_at(tokens, j + 1);
  if (j >= tokens.size() || !support::iequals_ascii(tokens[j].value, "PROGRAM-ID")) return "";
  j = next_word_at(tokens, j + 1);
  if (j < tokens.size() && tokens[j].type == TokenType::PERIOD) j = next_word_at(tokens, j + 1);
  if (j >= tokens.size() || tokens[j].type == TokenType::EOF_) return "";
  return support::ascii_upper(tokens[j].value);
}

// Where DECIMAL-POINT IS COMMA holds: in the outermost program that
// declares it and the programs it contains, not in its siblings, which
// read 1,5 as two numbers. The programs are told apart as the host parser
// tells them: a header opens a contained program only when an END PROGRAM
// of an open program follows it. The answer is a list of (first token,
// holds) runs in token order.
std::vector<std::pair<std::size_t, bool>> decimal_comma_runs(const std::vector<Token>& tokens) {
  struct Program {
    std::string name;
    std::size_t parent;  // kNone for an outermost program
    bool comma = false;
  };
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::pair<std::string, std::size_t>> last_end;  // name, index of END
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (const std::size_t at = end_program_at(tokens, i)) {
      std::string name = end_program_name_at(tokens, at);
      auto it = std::find_if(last_end.begin(), last_end.end(),
                             [&](const auto& entry) { return entry.first == name; });
      if (it == last_end.end()) {
        last_end.emplace_back(std::move(name), i);
      } else {
        it->second = i;
      }
    }
  }
  std::vector<Program> programs;
  std::vector<std::size_t> open;
  std::vector<std::pair<std::size_t, std::size_t>> owners;  // first token, program or kNone
  bool outside_comma = false;                               // the clause outside any program header
  auto ends_later = [&](std::size_t position) {
    for (std::size_t p : open) {
      if (programs[p].name.empty()) return true;
      for (const auto& [name, at] : last_end)
        if (name == programs[p].name && at > position) return true;
    }
    return false;
  };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (program_header_at(tokens, i)) {
      if (!open.empty() && !ends_later(i)) open.clear();
      programs.push_back({program_name_after(tokens, i), open.empty() ? kNone : open.back()});
      open.push_back(programs.size() - 1);
      owners.emplace_back(i, open.back());
    } else if (const std::size_t at = end_program_at(tokens, i); at != 0 && !open.empty()) {
      // An END PROGRAM of an enclosing program ends the ones inside it too;
      // one naming no open program ends the innermost.
      const std::string name = end_program_name_at(tokens, at);
      std::size_t keep = open.size() - 1;
      for (std::size_t k = open.size(); k-- > 0;) {
        if (!name.empty() && programs[open[k]].name == name) {
          keep = k;
          break;
        }
      }
      open.resize(keep);
      owners.emplace_back(i, open.empty() ? kNone : open.back());
    } else if (decimal_point_clause_at(tokens, i)) {
      // A contained program's own clause does not count: the compiler
      // refuses its CONFIGURATION SECTION, and it reads under its
      // container's.
      if (open.empty()) {
        outside_comma = true;
      } else if (programs[open.back()].parent == kNone) {
        programs[open.back()].comma = true;
      }
    }
  }
  // A parent comes before its children, so one pass passes the clause down.
  for (Program& p : programs)
    if (p.parent != kNone && programs[p.parent].comma) p.comma = true;
  std::vector<std::pair<std::size_t, bool>> runs;
  runs.emplace_back(0, outside_comma);
  for (const auto& [first, owner] : owners) {
    const bool holds = owner == kNone ? outside_comma : programs[owner].comma;
    if (runs.back().second == holds) continue;
    if (runs.back().first == first) {
      runs.back().second = holds;
    } else {
      runs.emplace_back(first, holds);
    }
  }
  return runs;
}

bool written_against(const Token& left, const Token& right) {
  return left.location.line == right.location.line &&
         right.location.column ==
             left.location.column + static_cast<int>(support::cp_length(left.value));
}

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Where a period stands between two digits of a number, or npos.
std::size_t period_between_digits(const Token& t) {
  const auto& v = t.value;
  for (std::size_t k = 1; k + 1 < v.size(); ++k)
    if (v[k] == '.' && ascii_digit(v[k - 1]) && ascii_digit(v[k + 1])) return k;
  return std::string::npos;
}

// With DECIMAL-POINT IS COMMA, 123,45 is one number, and the period of
// 1.5 is a separator between the numbers 1 and 5, as the compiler reads it
// (a picture string written that way comes together again from its
// adjacent pieces); in the programs the clause holds for only. `mark`,
// when given, is an index into `tokens` that comes back as the index of
// the same token in the result.
std::vector<Token> merge_decimal_commas(std::vector<Token> tokens, std::size_t* mark = nullptr) {
  const std::vector<std::pair<std::size_t, bool>> runs = decimal_comma_runs(tokens);
  std::size_t run = 0;
  std::vector<Token> merged;
  merged.reserve(tokens.size());
  bool in_exec_block = false;
  bool marked = false;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (mark != nullptr && !marked && i == *mark) {
      *mark = merged.size();
      marked = true;
    }
    while (run + 1 < runs.size() && runs[run + 1].first <= i) ++run;
    Token& t = tokens[i];
    if (!runs[run].second) {
      merged.push_back(std::move(t));
      continue;
    }
    if (in_exec_block) {
      if (is_end_exec(t)) in_exec_block = false;
      merged.push_back(std::move(t));
      continue;
    }
    if (is_exec_word(t)) {
      in_exec_block = true;
      merged.push_back(std::move(t));
      continue;
    }
    if (t.type == TokenType::NUMERIC_LITERAL) {
      for (std::size_t at; (at = period_between_digits(t)) != std::string::npos;) {
        SourceLocation where = t.location;
        where.length = static_cast<int>(at);
        merged.emplace_back(TokenType::NUMERIC_LITERAL, t.value.substr(0, at), where);
        where.column += static_cast<int>(at);
        where.length = 1;
        merged.emplace_back(TokenType::PERIOD, ".", where);
        t.value.erase(0, at + 1);
        t.location.column = where.column + 1;
        t.location.length = static_cast<int>(t.value.size());
      }
    }
    if (is_number_token(t) && i + 2 < tokens.size() && tokens[i + 1].type == TokenType::COMMA &&
        is_number_token(tokens[i + 2]) && written_against(t, tokens[i + 1]) &&
        written_against(tokens[i + 1], tokens[i + 2]) &&
        t.value.find_first_of(".,") == std::string::npos &&
        period_between_digits(tokens[i + 2]) == std::string::npos) {
      Token number(TokenType::NUMERIC_LITERAL, t.value + "," + tokens[i + 2].value, t.location);
      number.location.length = static_cast<int>(support::cp_length(number.value));
      merged.push_back(std::move(number));
      i += 2;
      continue;
    }
    // ,25 and -,25 are numbers too: a comma written against the digits
    // after it, with a blank or a sign before it, is their decimal point.
    if (t.type == TokenType::COMMA && i + 1 < tokens.size() && is_number_token(tokens[i + 1]) &&
        written_against(t, tokens[i + 1]) &&
        tokens[i + 1].value.find_first_of(".,") == std::string::npos &&
        (merged.empty() || !written_against(merged.back(), t) ||
         merged.back().type == TokenType::MINUS || merged.back().type == TokenType::PLUS)) {
      Token number(TokenType::NUMERIC_LITERAL, "," + tokens[i + 1].value, t.location);
      number.location.length = static_cast<int>(support::cp_length(number.value));
      merged.push_back(std::move(number));
      i += 1;
      continue;
    }
    merged.push_back(std::move(t));
  }
  if (mark != nullptr && !marked) *mark = merged.size();
  return merged;
}

// Drops what no parser reads: blanks, comments, and commas and semicolons
// that separate like a space. Embedded SQL and CICS keep their separators
// (their own grammar), and so do parenthesised lists, where the comma
// splits function arguments and subscripts.
//
// It decides tokens[pos_..] and compacts them in place, so it can run on
// the lexer's vector as the lines come: a kept token then moves only past
// the dropped tokens of the last few lines (a second vector, or one pass at
// the end, would move every token after the first separator). A separator
// candidate last in the vector waits for the token after it.
class SeparatorFilter {
  // The kinds feed() tests for, with the division headers and the listing
  // directives, which it notes: one look-up passes a token that needs none
  // of it.
  static constexpr auto kFilterKinds = [] {
    std::array<bool, 256> t{};
    for (TokenType k :
         {TokenType::WHITESPACE, TokenType::COMMENT, TokenType::EXEC, TokenType::LEFT_PAREN,
          TokenType::RIGHT_PAREN, TokenType::PERIOD, TokenType::COMMA, TokenType::SEMICOLON})
      t[static_cast<std::uint8_t>(k)] = true;
    for (int k = 0; k < 256; ++k)
      if (is_division_header(static_cast<TokenType>(k)) ||
          is_listing_directive(static_cast<TokenType>(k)))
        t[k] = true;
    return t;
  }();
  // Whether a text of 4 or 13 bytes may spell EXEC or DECIMAL-POINT: by
  // its first letter.
  static bool may_spell_exec_or_decimal_point(const TokenText& value, std::size_t size) {
    if (size != 4 && size != 13) return false;
    const char first = static_cast<char>(value[0] | 0x20);
    return first == (size == 4 ? 'e' : 'd');
  }
  static constexpr auto kListingKinds = [] {
    std::array<bool, 256> t{};
    for (int k = 0; k < 256; ++k) t[k] = is_listing_directive(static_cast<TokenType>(k));
    return t;
  }();

 public:
  // `watch_decimal_point`: stop deciding at the first DECIMAL-POINT word,
  // so finish() can still join 123,45 if the clause turns out to say IS
  // COMMA; the tokens before that word hold no such clause.
  explicit SeparatorFilter(bool watch_decimal_point) : watch_(watch_decimal_point) {}

  void feed(std::vector<Token>& tokens, bool at_end) {
    if (stopped_) return;
    const std::size_t n = tokens.size();
    Token* const first = tokens.data();
    std::size_t kept = pos_;
    std::size_t i = pos_;
    for (; i < n; ++i) {
      Token& t = first[i];
      // Most tokens are kept on one look-up: outside EXEC blocks, a token
      // of no kind below whose text cannot spell EXEC or DECIMAL-POINT.
      if (!in_exec_ && !kFilterKinds[static_cast<std::uint8_t>(t.type)] &&
          !may_spell_exec_or_decimal_point(t.value, t.value.size())) {
        if (kept != i) first[kept] = std::move(t);
        ++kept;
        continue;
      }
      if (is_division_header(t.type)) procedure_ = t.type == TokenType::PROCEDURE_DIVISION;
      listing_ = listing_ || kListingKinds[static_cast<std::uint8_t>(t.type)];
      if (watch_ && is_decimal_point_word(t)) {
        stopped_ = true;
        break;
      }
      if (in_exec_) {
        // A line of an EXEC block holding only a comment leaves no line end
        // in the block, as a comment line never has in fixed format.
        if (t.type == TokenType::COMMENT && exec_line_start_) {
          exec_comment_line_ = true;
          continue;
        }
        if (t.type == TokenType::NEWLINE) {
          const bool comment_line = exec_comment_line_;
          exec_comment_line_ = false;
          exec_line_start_ = true;
          if (comment_line) continue;
        } else if (t.type != TokenType::WHITESPACE && t.type != TokenType::COMMENT) {
          exec_line_start_ = false;
          exec_comment_line_ = false;
        }
      }
      if (t.type == TokenType::WHITESPACE || t.type == TokenType::COMMENT) continue;
      if (in_exec_) {
        if (is_end_exec(t)) in_exec_ = false;
      } else if (is_exec_word(t)) {
        in_exec_ = true;
        exec_line_start_ = false;
        exec_comment_line_ = false;
      } else if (t.type == TokenType::LEFT_PAREN) {
        ++depth_;
      } else if (t.type == TokenType::RIGHT_PAREN) {
        if (depth_ > 0) --depth_;
      } else if (t.type == TokenType::PERIOD) {
        // The period of a listing directive line (EJECT.) ends nothing.
        if (kept == 0 || !is_listing_directive(first[kept - 1].type)) depth_ = 0;
      } else if (depth_ == 0 && is_separator_candidate(t)) {
        if (i + 1 == n && !at_end) break;
        // A comma after this one may open a decimal number (,45): the token
        // after it is looked at too.
        if (procedure_ && i + 2 == n && !at_end && first[i + 1].value == ",") break;
        if (separates(t, i + 1 < n ? &first[i + 1] : nullptr, i + 2 < n ? &first[i + 2] : nullptr,
                      procedure_))
          continue;
      }
      if (kept != i) first[kept] = std::move(t);
      ++kept;
    }
    if (kept != i) {
      // The undecided rest follows the kept tokens.
      std::move(tokens.begin() + static_cast<std::ptrdiff_t>(i), tokens.end(),
                tokens.begin() + static_cast<std::ptrdiff_t>(kept));
      tokens.erase(tokens.end() - static_cast<std::ptrdiff_t>(i - kept), tokens.end());
    }
    pos_ = kept;
  }

  // feed() for a parse: once a block's worth of tokens is decided, the
  // vector they stand in becomes a block of `store` (the rest moves to a
  // fresh vector), so that the lexer's vector never holds the whole
  // program. After a DECIMAL-POINT word they stay: finish() may still join
  // numbers anywhere in them.
  void feed(std::vector<Token>& tokens, core::TokenStore& store) {
    feed(tokens, false);
    if (stopped_ || pos_ < core::TokenStore::kBlockSize) return;
    store.append_block(tokens);
    pos_ -= core::TokenStore::kBlockSize;
  }

  // After the last feed: joins 123,45 under DECIMAL-POINT IS COMMA and
  // decides what is left. Joining before or after dropping separators
  // gives the same tokens: a joined comma touches both numbers, so it
  // never separates, and a dropped token takes room on the line, so no
  // two tokens come to touch once it is gone.
  void finish(std::vector<Token>& tokens) {
    if (stopped_ && decimal_point_is_comma(tokens, pos_))
      tokens = merge_decimal_commas(std::move(tokens), &pos_);
    stopped_ = false;
    watch_ = false;
    feed(tokens, true);
  }

  // Whether any token fed so far is a listing directive (EJECT, SKIP1, ...).
  bool saw_listing_directive() const { return listing_; }

  // finish() for feeds into `store`: every token ends there.
  void finish(std::vector<Token>& tokens, core::TokenStore& store) {
    if (stopped_ && decimal_point_is_comma(tokens, pos_) && !store.empty()) {
      // The join reads the whole list: the store's tokens go back in front.
      std::vector<Token> all = store.take_vector();
      pos_ += all.size();
      all.insert(all.end(), std::make_move_iterator(tokens.begin()),
                 std::make_move_iterator(tokens.end()));
      tokens = std::move(all);
    }
    finish(tokens);
    store.append(std::move(tokens));
  }

 private:
  bool watch_;
  bool stopped_ = false;
  std::size_t pos_ = 0;
  bool in_exec_ = false;
  bool exec_line_start_ = false;    // in an EXEC block, only blanks since the line end
  bool exec_comment_line_ = false;  // and then a comment
  int depth_ = 0;
  // Past a PROCEDURE DIVISION header (text without headers counts as one).
  bool procedure_ = true;
  bool listing_ = false;
};

// EJECT, SKIP1, SKIP2 and SKIP3 alone on a line, with or without a period,
// only lay out the listing. In the procedure division (and in text without
// division headers) the line becomes a line end that keeps the directive's
// word as its written text: every statement reader steps over line ends, and
// none takes the word for a verb, so a directive inside
// a statement (between IF and its condition, between a verb and its
// operands) leaves the statement as written, and the statement loop still
// takes one that stands between statements as the directive's statement.
// Before the procedure division the lexer has dropped such lines already.
template <class Tokens>
void retire_listing_directive_lines(Tokens& tokens) {
  bool procedure = true;
  const std::size_t n = tokens.size();
  for (std::size_t i = 0; i < n; ++i) {
    Token& t = tokens[i];
    if (t.type == TokenType::PROCEDURE_DIVISION) {
      procedure = true;
      continue;
    }
    if (is_division_header(t.type)) {
      procedure = false;
      continue;
    }
    if (!procedure || !is_listing_directive(t.type)) continue;
    if (i > 0 && tokens[i - 1].type != TokenType::NEWLINE) continue;
    std::size_t end = i + 1;
    if (end < n && tokens[end].type == TokenType::PERIOD) ++end;
    if (end < n && tokens[end].type != TokenType::NEWLINE && tokens[end].type != TokenType::EOF_)
      continue;
    t.raw_value = t.value.str();
    t.type = TokenType::NEWLINE;
    t.value = "\n";
    if (end == i + 2) {
      tokens[i + 1].type = TokenType::NEWLINE;
      tokens[i + 1].value = "\n";
    }
    i = end - 1;
  }
}

}  // namespace

std::vector<Token> _parser_tokens(std::vector<Token> tokens) {
  if (decimal_point_is_comma(tokens, 0)) tokens = merge_decimal_commas(std::move(tokens));
  SeparatorFilter filter(false);
  filter.feed(tokens, true);
  retire_listing_directive_lines(tokens);
  return tokens;
}

core::TokenStore _lex_parser_token_store(CobolLexer& lexer) {
  SeparatorFilter filter(true);
  core::TokenStore store;
  // The lexer offers each line's tokens; they are decided a few hundred at
  // a time, which moves a kept token past no more than that many and
  // spares a pass for every line.
  constexpr std::size_t kRun = 256;
  std::size_t offered = 0;  // tokens the filter has been given
  lexer.tokenize_filtered([&](std::vector<Token>& tokens) {
    if (tokens.size() - offered < kRun) return;
    filter.feed(tokens, store);
    offered = tokens.size();
  });
  // The rest is decided as a line of its own first: a DECIMAL-POINT word in
  // it must stop the filter before finish() asks whether to join numbers.
  filter.feed(lexer.tokens, store);
  filter.finish(lexer.tokens, store);
  std::vector<Token>().swap(lexer.tokens);
  // Every token went through the filter: without a listing directive among
  // them there is no line to retire.
  if (filter.saw_listing_directive()) retire_listing_directive_lines(store);
  return store;
}

std::vector<Token> _lex_parser_tokens(CobolLexer& lexer) {
  return _lex_parser_token_store(lexer).take_vector();
}

namespace {

// The source-directive step on the (normalised) text right before lexing:
// unexpanded COPY statements are blanked (one warning each), then REPLACE
// statements are applied and blanked, then directive lines. Every line
// stays in place so locations stay true. Warnings go to `warnings`; the
// answer is the lines of the text, as the lexer cuts them.
std::vector<std::string_view> _apply_source_directives(std::string& text,
                                                       std::vector<std::string>& warnings) {
  // COPY statements that reached the parser were not expanded; blanking them
  // first keeps their REPLACING pseudo-text away from the REPLACE scanner.
  preprocess::strip_unexpanded_copy_statements_in_place(text, &warnings);
  preprocess::apply_word_swaps_in_place(text, &warnings);
  return preprocess::blank_directive_lines_and_split(text);
}

// The words of free-format text up to the first DATA or PROCEDURE
// DIVISION say SOURCE-COMPUTER. ... [WITH] DEBUGGING MODE.
bool free_text_declares_debugging_mode(std::string_view text) {
  bool source_computer = false;
  std::string_view before;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' ||
                                text[at] == '\n' || text[at] == '.' || text[at] == ','))
      ++at;
    std::size_t end = at;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\r' &&
           text[end] != '\n' && text[end] != '.')
      ++end;
    if (end == at) break;
    const std::string_view word = text.substr(at, end - at);
    // A floating comment runs to the line's end.
    if (word.starts_with("*>")) {
      end = text.find('\n', at);
      if (end == std::string_view::npos) break;
      at = end;
      continue;
    }
    if (support::iequals_ascii(word, "DIVISION") &&
        (support::iequals_ascii(before, "DATA") || support::iequals_ascii(before, "PROCEDURE")))
      return false;
    if (support::iequals_ascii(word, "SOURCE-COMPUTER")) source_computer = true;
    if (source_computer && (support::iequals_ascii(word, "OBJECT-COMPUTER") ||
                            support::iequals_ascii(word, "SPECIAL-NAMES")))
      source_computer = false;
    if (source_computer && support::iequals_ascii(word, "DEBUGGING")) return true;
    before = word;
    at = end;
  }
  return false;
}

// Where the debugging marker >>D stands when it is the first text of the
// line [start, end) and a blank or the line's end follows it; npos when not.
std::size_t debugging_marker_at(std::string_view text, std::size_t start, std::size_t end) {
  std::size_t first = start;
  while (first < end && (text[first] == ' ' || text[first] == '\t')) ++first;
  if (end - first >= 3 && text.compare(first, 2, ">>") == 0 && (text[first + 2] | 0x20) == 'd' &&
      (end - first == 3 || text[first + 3] == ' ' || text[first + 3] == '\t' ||
       text[first + 3] == '\r'))
    return first;
  return std::string_view::npos;
}

// Calls `each(start, end, marker)` for every line of `text` that begins
// with the debugging marker.
template <typename Each>
void for_each_debugging_line(const std::string& text, Each&& each) {
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::size_t marker = debugging_marker_at(text, start, end);
    if (marker != std::string_view::npos) each(start, end, marker);
    start = end + 1;
  }
}

// Debugging lines marked >>D (first on the line) are program text when
// the program says WITH DEBUGGING MODE: the marker goes and the rest stays.
// Otherwise they stay as they are, and go as the directive lines do.
void keep_free_debugging_lines(std::string& text) {
  if (text.find(">>") == std::string::npos || !free_text_declares_debugging_mode(text)) return;
  for_each_debugging_line(text, [&](std::size_t, std::size_t, std::size_t marker) {
    text[marker] = text[marker + 1] = text[marker + 2] = ' ';
  });
}

double peak_memory_mb() {
  struct rusage usage {};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0.0;
  // ru_maxrss is in KiB on Linux.
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

struct LexedSource {
  core::TokenStore tokens;
  std::vector<ParseError> errors;
  std::vector<std::string> warnings;
  std::int64_t lines = 0;
  // Free-format source throughout: no Area A.
  bool free_format = false;
  // Of a fixed-format program that switches layout by >>SOURCE directives:
  // for every line, whether it is free format. Empty when none is.
  std::vector<bool> free_lines;
};

// The lines of `physical` that a >>SOURCE FORMAT FREE directive puts in
// free format, up to the directive that switches back (the directive lines
// themselves are no program text); empty when there are none.
std::vector<bool> free_format_regions(const std::vector<std::string_view>& physical,
                                      bool start_free) {
  std::vector<bool> lines;
  bool free_now = start_free;
  bool any = false;
  lines.reserve(physical.size());
  for (std::string_view line : physical) {
    const std::optional<bool> directive = line.find(">>") == std::string_view::npos
                                              ? std::nullopt
                                              : preprocess::source_format_directive(line);
    lines.push_back(free_now && !directive);
    if (directive) free_now = *directive;
    any = any || lines.back();
  }
  if (!any) lines.clear();
  return lines;
}

// Detection and normalisation exactly as the tokenize pipeline does them,
// with the source-directive step between normalisation and lexing.
// `owned`, when given, holds `source` and is released (or moved from) once
// the text to lex is made.
LexedSource lex_source(std::string_view source, std::string_view filename, DialectType dialect,
                       bool free_form, std::optional<bool> preprocess_fixed,
                       std::string* owned = nullptr) {
  KORVANE_PROFILE_FUNCTION();
  LexedSource out;
  if (source.starts_with(preprocess::UTF8_BYTE_ORDER_MARK)) {
    source.remove_prefix(preprocess::UTF8_BYTE_ORDER_MARK.size());
    if (owned != nullptr) {
      owned->erase(0, preprocess::UTF8_BYTE_ORDER_MARK.size());
      source = *owned;
    }
  }
  std::string compiled;
  if (_apply_conditionals(source, compiled, out.warnings)) {
    if (owned != nullptr) {
      *owned = std::move(compiled);
      source = *owned;
    } else {
      source = compiled;
    }
  }
  std::vector<std::string_view> physical;
  const SourceFormat format = _decide_source_format(source, free_form, preprocess_fixed, physical);
  out.lines = static_cast<std::int64_t>(physical.size());
  out.free_format = format.lex_free && !format.normalise;
  if (format.normalise && source.find(">>") != std::string_view::npos)
    out.free_lines = free_format_regions(physical, format.start_free);

  std::string text;
  std::vector<preprocess::JoinedText> joined;
  // The lexer's own fixed-format reading keeps debugging lines as the
  // normalisation does.
  const bool debugging_lines =
      !format.normalise && !format.lex_free && preprocess::declares_debugging_mode(physical);
  if (format.normalise) {
    NormalisedSource normalised = _normalise_source(physical, format, out.warnings);
    if (normalised.error) {
      const int line = normalised.error->second;
      out.errors.emplace_back(normalised.error->first, line, 1,
                              korvane::SourceLocation(line, 1, 1));
    }
    text = std::move(normalised.text);
    joined = std::move(normalised.joined);
  } else if (owned != nullptr) {
    text = std::move(*owned);
  } else {
    text = std::string(source);
  }
  // Neither the lines nor an owned source are read past this point.
  std::vector<std::string_view>().swap(physical);
  if (owned != nullptr) std::string().swap(*owned);
  // Normalised fixed-format text is free form too, and a fixed-format
  // program may mark its debugging lines with >>D as well.
  if (out.free_format || format.normalise) keep_free_debugging_lines(text);
  std::vector<std::string_view> text_lines = _apply_source_directives(text, out.warnings);

  CobolLexer lexer{std::move(text), std::move(text_lines), std::string(filename), dialect,
                   format.lex_free};
  lexer.debugging_lines = debugging_lines;
  out.tokens = _lex_parser_token_store(lexer);
  // Text joined from continuation lines is placed where it was written.
  TokenPlacer placer(joined);
  for (std::size_t i = 0; i < out.tokens.size(); i += core::TokenStore::kBlockSize) {
    Token* block = &out.tokens[i];
    placer.place(block, block + std::min(core::TokenStore::kBlockSize, out.tokens.size() - i));
  }
  preprocess::JoinedTextMap error_places(joined);
  for (LexerError& e : lexer.errors) {
    _relocate_lexer_error(e, error_places);
    ParseError error = e;
    error.location = e.location;
    out.errors.push_back(std::move(error));
  }
  for (auto& w : lexer.warnings) out.warnings.push_back(std::move(w));
  return out;
}

}  // namespace

void _settle_debugging_lines(std::string& text) {
  if (text.find(">>") == std::string::npos) return;
  if (free_text_declares_debugging_mode(text)) {
    keep_free_debugging_lines(text);
    return;
  }
  // Without debugging mode the line is no program text: it is emptied, as
  // a fixed-format D line is, and its line end stays.
  std::string kept;
  kept.reserve(text.size());
  std::size_t copied = 0;
  for_each_debugging_line(text, [&](std::size_t start, std::size_t end, std::size_t) {
    kept.append(text, copied, start - copied);
    if (end > start && text[end - 1] == '\r') kept.push_back('\r');
    copied = end;
  });
  if (copied == 0) return;
  kept.append(text, copied, std::string::npos);
  text = std::move(kept);
}

namespace {

ParseResult parse_source(std::string_view source, std::string* owned, std::string_view filename,
                         DialectType dialect, ErrorRecoveryMode error_recovery, bool free_form,
                         std::optional<bool> preprocess_fixed) {
  KORVANE_PROFILE_FUNCTION();
  const auto started = std::chrono::steady_clock::now();
  ParseResult result;
  LexedSource lexed = lex_source(source, filename, dialect, free_form, preprocess_fixed, owned);
  result.statistics.lines_processed = lexed.lines;
  result.statistics.tokens_processed = static_cast<std::int64_t>(lexed.tokens.size());

  Korvane host(std::string(filename), dialect, error_recovery);
  host.errors = std::move(lexed.errors);
  host.warnings = std::move(lexed.warnings);
  // Intrinsic functions a REPOSITORY paragraph lets the program name bare
  // read, from here on, as the FUNCTION references they are.
  parsers::divisions::supply_implied_function_words(lexed.tokens);
  core::TokenStream stream(std::move(lexed.tokens));
  // An expansion that knows its copybooks' free lines has said so already.
  const std::vector<bool>* outer_lines =
      parsers::statements::FreeFormatSource::free_lines_in_force();
  const parsers::statements::FreeFormatSource layout(
      lexed.free_format, outer_lines != nullptr     ? outer_lines
                         : lexed.free_lines.empty() ? nullptr
                                                    : &lexed.free_lines);
  try {
    result.ast = host.parse(stream);
  } catch (const ParseError& e) {
    // FAIL_FAST: the error is on record; the parse yields no program.
    result.ast = nullptr;
  } catch (const std::exception& e) {
    // A fault below the drivers: kept as the parse's last error.
    host.errors.emplace_back(std::string("Unexpected error while parsing: ") + e.what());
    result.ast = nullptr;
  }
  result.errors = std::move(host.errors);
  result.warnings = std::move(host.warnings);
  result.success = result.ast != nullptr && result.errors.empty();
  result.statistics.parse_time_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  result.statistics.memory_peak_mb = peak_memory_mb();
  return result;
}

}  // namespace

ParseResult parse_cobol(std::string_view source, std::string_view filename, DialectType dialect,
                        ErrorRecoveryMode error_recovery, bool free_form,
                        std::optional<bool> preprocess_fixed) {
  return parse_source(source, nullptr, filename, dialect, error_recovery, free_form,
                      preprocess_fixed);
}

ParseResult parse_cobol(std::string&& source, std::string_view filename, DialectType dialect,
                        ErrorRecoveryMode error_recovery, bool free_form,
                        std::optional<bool> preprocess_fixed) {
  return parse_source(source, &source, filename, dialect, error_recovery, free_form,
                      preprocess_fixed);
}

// --- Host: reporting ----------------------------------------------------------------------

Korvane::Korvane(std::string filename_, DialectType dialect_, ErrorRecoveryMode error_recovery_)
    : filename(std::move(filename_)), dialect(dialect_), _error_recovery(error_recovery_) {}

Korvane::~Korvane() = default;

korvane::NodePtr Korvane::parse_statement() {
  if (_stream == nullptr) return nullptr;
  _skip_layout(*_stream);
  if (_at_end(*_stream)) return nullptr;
  const core::FixedStatementRegistry* registry =
      parsers::divisions::ProcedureDivisionParser::SHARED_REGISTRY();
  if (registry == nullptr) return nullptr;
  const core::IStatementParser* parser = registry->find_parser(*_stream);
  if (parser == nullptr) return nullptr;
  return parser->parse(*_stream);
}

std::optional<ParseError> Korvane::create_error(
    const std::string& message, const std::optional<korvane::SourceLocation>& location) {
  if (location) return ParseError(message, location->line, location->column, location);
  return ParseError(message);
}

void Korvane::add_error(const ParseError& error) { errors.push_back(error); }

bool Korvane::add_warning(const std::string& message) {
  warnings.push_back(message);
  return true;
}

void Korvane::record_failure(const ParseError& error) {
  // The statement recovery records an error before raising it again in
  // FAIL_FAST mode, without marking it; it is the last one on record then.
  const bool on_record =
      error._already_recorded || (!errors.empty() && errors.back().text() == error.text() &&
                                  errors.back().message() == error.message());
  if (!on_record) errors.push_back(error);
  if (_error_recovery == ErrorRecoveryMode::FAIL_FAST) {
    ParseError again = error;
    again._already_recorded = true;
    throw again;
  }
}

}  // namespace korvane::frontend
