#include "korvane/parsers/statements/evaluate_statement.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "korvane/models/statements/control.hpp"
#include "korvane/parsers/statements/conditions.hpp"
#include "korvane/parsers/statements/io_phrases.hpp"
#include "korvane/parsers/statements/scope.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"
#include "korvane/support/text.hpp"
#include "korvane/syntax/parse_errors.hpp"

namespace korvane::parsers::statements {

using models::statements::EvaluateStatement;
using models::statements::WhenClause;
using models::statements::WhenSelector;

namespace {

constexpr const char* kConsecutiveAlso = "Consecutive ALSO keywords without selector";
constexpr const char* kIncompleteRange = "THRU/THROUGH range is incomplete - missing end value";

// The scan of subjects and selectors stops at WHEN, END-EVALUATE and a
// statement verb; literals never stop it ('DELETE' is a selector value).
bool ends_operand_scan(const Token& token) {
  const std::string_view word = keyword_text(&token);
  return upper_is(word, "WHEN") || upper_is(word, "END-EVALUATE") || is_verb_word(token);
}

bool has_non_space(const std::string& text) {
  for (char c : text)
    if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')) return true;
  return false;
}

std::string join_range(const std::vector<std::string>& parts, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) append_condition_word(out, parts[i]);
  return std::string(support::strip(out));
}

std::size_t parse_subjects(StatementScope& scope, EvaluateStatement& stmt) {
  std::vector<std::string> current;
  auto add_current = [&]() {
    std::string text;
    for (const std::string& part : current) append_condition_word(text, part);
    text = std::string(support::strip(text));
    if (!text.empty()) stmt.add_subject(std::move(text));
    current.clear();
  };
  for (const Token* token = scope.next(); token != nullptr; token = scope.next()) {
    const std::string_view word = keyword_text(token);
    if (ends_operand_scan(*token) || scope.at_paragraph_header()) break;
    // A period is never part of a subject. Before a WHEN it is a slip (the
    // compiler refuses it) and is passed over, so no WHEN leaves the
    // EVALUATE; anywhere else it ends the statement.
    if (scope.at_period()) {
      if (!upper_is(keyword_text(scope.after_next()), "WHEN")) break;
      scope.take();
      continue;
    }
    if (upper_is(word, "ALSO"))
      add_current();
    else
      current.push_back(condition_token_text(*token));
    scope.take();
  }
  add_current();
  return stmt.subjects.size();
}

// Under a subject TRUE or FALSE the selectors are conditions: a selector
// that reads as one operand there is a condition-name (WHEN F-ON), not a
// value. TRUE, FALSE, numbers and quoted literals stay values.
void mark_condition_names(const EvaluateStatement& stmt, std::vector<WhenSelector>& selectors) {
  const std::size_t n = std::min(selectors.size(), stmt.subjects.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto* subject = std::get_if<std::string>(&stmt.subjects[i]);
    if (subject == nullptr || !(upper_is(*subject, "TRUE") || upper_is(*subject, "FALSE")))
      continue;
    WhenSelector& selector = selectors[i];
    if (selector.kind != WhenSelector::Kind::Literal) continue;
    const std::string& text = selector.text;
    if (text.empty() || upper_is(text, "TRUE") || upper_is(text, "FALSE") ||
        text.find_first_of("'\"") != std::string::npos ||
        text.find_first_not_of("0123456789+-.,") == std::string::npos)
      continue;
    selector = WhenSelector::condition(text, WhenSelector::Connective::None);
  }
}

}  // namespace

namespace {

// One word of printable ASCII: no blank can split or strip it.
bool is_plain_word(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b > 0x20 && b < 0x80;
  });
}

// The logical connective of a condition selector: OR when an OR joins two
// conditions, else AND when an AND does. The OR of GREATER THAN OR EQUAL
// (LESS OR EQUAL) is part of one relation, as >= is.
WhenSelector::Connective selector_connective(const std::vector<std::string>& parts) {
  bool has_and = false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const UpperWord part(parts[i]);
    if (part == "AND") has_and = true;
    if (!(part == "OR")) continue;
    if (i > 0 && i + 1 < parts.size()) {
      const UpperWord before(parts[i - 1]);
      const UpperWord after(parts[i + 1]);
      if ((before == "GREATER" || before == "LESS" || before == "THAN") && after == "EQUAL")
        continue;
    }
    return WhenSelector::Connective::Or;
  }
  return has_and ? WhenSelector::Connective::And : WhenSelector::Connective::None;
}

}  // namespace

std::optional<WhenSelector> build_when_selector(const std::vector<std::string>& selector_tokens) {
  // The common selector is one plain word (a literal, ANY, TRUE): it needs
  // no join_range, split or upper-case copy, and gives the same selector.
  if (selector_tokens.size() == 1 && is_plain_word(selector_tokens.front())) {
    const std::string& text = selector_tokens.front();
    if (upper_is(text, "ANY")) return WhenSelector::any();
    if (upper_is(text, "THRU") || upper_is(text, "THROUGH")) return WhenSelector::range("", "");
    static constexpr std::string_view kWords[] = {"AND", "OR", "NOT", "=", "<",
                                                  ">",   "<=", ">=",  "<>"};
    for (std::string_view word : kWords) {
      if (!upper_is(text, word)) continue;
      // One word, padded, holds " OR " or " AND " only when it is that word.
      const WhenSelector::Connective connective = word == "OR"    ? WhenSelector::Connective::Or
                                                  : word == "AND" ? WhenSelector::Connective::And
                                                                  : WhenSelector::Connective::None;
      return WhenSelector::condition(text, connective);
    }
    return WhenSelector::literal(text);
  }
  std::vector<std::string> kept;
  for (const std::string& text : selector_tokens)
    if (has_non_space(text)) kept.push_back(text);
  if (kept.empty()) return std::nullopt;
  const std::string selector_text = join_range(kept, 0, kept.size());
  const std::string selector_upper = support::upper(selector_text);
  if (selector_upper == "ANY") return WhenSelector::any();
  const std::vector<std::string> parts = support::split_ws(selector_text);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const UpperWord part(parts[i]);
    if (part == "THRU" || part == "THROUGH")
      return WhenSelector::range(join_range(parts, 0, i), join_range(parts, i + 1, parts.size()));
  }
  static const char* const kConditionWords[] = {"AND", "OR", "NOT", "=", "<",
                                                ">",   "<=", ">=",  "<>"};
  for (const std::string& part : parts) {
    const UpperWord upper_part(part);
    for (const char* word : kConditionWords) {
      if (!(upper_part == word)) continue;
      return WhenSelector::condition(selector_text, selector_connective(parts));
    }
  }
  return WhenSelector::literal(selector_text);
}

WhenSelectors parse_when_selectors(core::ITokenStream& lexeme_feed) {
  WhenSelectors result;
  std::vector<std::string> current;
  bool saw_separator = false;
  bool expecting_selector = true;
  auto finish_current = [&]() {
    if (auto record = build_when_selector(current)) {
      result.selectors.push_back(std::move(*record));
      ++result.selector_count;
    }
    current.clear();
  };
  while (!lexeme_feed.is_empty()) {
    const Token* token = lexeme_feed.peek(0);
    if (token == nullptr) break;
    const std::string_view word = keyword_text(token);
    if (ends_operand_scan(*token)) break;
    if (upper_is(word, "ALSO")) {
      if (expecting_selector)
        result.issues.emplace_back(kConsecutiveAlso);
      else if (!current.empty())
        finish_current();
      saw_separator = true;
      expecting_selector = true;
      lexeme_feed.consume();
      continue;
    }
    if (is_layout_token(token)) {
      lexeme_feed.consume();
      continue;
    }
    // A signed number is one value (WHEN -803, WHEN 1 THRU +9), as its
    // literal is in every other statement.
    if (current.empty() || upper_is(current.back(), "THRU") ||
        upper_is(current.back(), "THROUGH") || upper_is(current.back(), "NOT")) {
      if (std::optional<std::string> number = consume_signed_numeric(lexeme_feed)) {
        current.push_back(std::move(*number));
        saw_separator = false;
        expecting_selector = false;
        continue;
      }
    }
    // A literal keeps its delimiters: WHEN 'ABC' compares with a value, not
    // with a data item ABC (and a blank literal does not vanish).
    current.push_back(token->type == TokenType::STRING_LITERAL ? condition_token_text(*token)
                                                               : token->value.str());
    saw_separator = false;
    expecting_selector = false;
    lexeme_feed.consume();
  }
  if (!current.empty())
    finish_current();
  else if (saw_separator)
    result.issues.emplace_back(kConsecutiveAlso);
  for (const WhenSelector& selector : result.selectors) {
    if (selector.kind == WhenSelector::Kind::Range && (!selector.end || selector.end->empty()))
      result.issues.emplace_back(kIncompleteRange);
  }
  return result;
}

namespace {

struct Branch {
  std::vector<NodePtr> statements;
  // The sentence ended, or a statement around the EVALUATE goes on: either
  // way the EVALUATE ends with this branch.
  bool period_terminated = false;
};

// The statements of one WHEN branch, up to the next WHEN, END-EVALUATE, the
// period that closes the sentence, a word with which a statement around the
// EVALUATE goes on (ELSE, END-IF, NOT AT END, ...) or a paragraph header that
// a missing period left behind (which ends the sentence too). A verb no
// parser claims is skipped with a warning; other tokens no parser claims
// are dropped.
Branch read_branch(StatementScope& scope) {
  Branch branch;
  for (const Token* token = scope.next(); token != nullptr; token = scope.next()) {
    if (scope.at_word("WHEN") || scope.at_word("END-EVALUATE")) break;
    if (scope.consume_period() || scope.at_paragraph_header() ||
        scope.at_enclosing_continuation()) {
      branch.period_terminated = true;
      break;
    }
    if (NodePtr nested = scope.parse_nested()) {
      branch.statements.push_back(std::move(nested));
      if (scope.sentence_closed()) {
        branch.period_terminated = true;
        break;
      }
    } else if (skip_unclaimed_verb(scope, {"WHEN", "END-EVALUATE"}, "a WHEN branch")) {
      // A verb without a parser is reported; the branch goes on after it.
      continue;
    } else if (scope.next() == token) {
      scope.take();
    }
  }
  return branch;
}

}  // namespace

EvaluateStatementParser::~EvaluateStatementParser() = default;

bool EvaluateStatementParser::matches(core::ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::EVALUATE, "EVALUATE");
}

core::NodePtr EvaluateStatementParser::parse(core::ITokenStream& lexeme_feed,
                                             core::ParseContext* /*context*/) const {
  ParseContext* context = get_parse_context(lexeme_feed);
  std::shared_ptr<EvaluateStatement> stmt;
  try {
    StatementScope scope(lexeme_feed);
    stmt = scope.create<EvaluateStatement>();
    const SourceLocation start_location = scope.location();
    auto report = [&](const std::string& message, const SourceLocation& where) {
      report_parse_error(context, message, where);
    };
    const std::size_t subject_count = parse_subjects(scope, *stmt);
    scope.continue_with({Continuation::kWhen});
    bool found_when_clause = false;
    bool found_when_other = false;
    bool found_end_evaluate = false;
    for (const Token* token = scope.next(); token != nullptr; token = scope.next()) {
      if (scope.consume_end("END-EVALUATE")) {
        found_end_evaluate = true;
        break;
      }
      if (scope.consume_period()) break;
      if (!scope.at_word("WHEN")) {
        // No END-EVALUATE: a statement around it goes on here.
        if (scope.at_enclosing_continuation()) return stmt;
        if (STATEMENT_KEYWORDS.contains_upper_of(keyword_text(token))) break;
        if (scope.at_paragraph_header()) return stmt;
        scope.take();
        continue;
      }
      found_when_clause = true;
      const SourceLocation when_location =
          token->location.line > 0 || token->location.column > 0 ? token->location : start_location;
      scope.take();
      if (scope.take_word("OTHER")) {
        std::shared_ptr<WhenClause> default_clause;
        if (found_when_other && stmt->default_when) {
          report("Multiple WHEN OTHER clauses not allowed", when_location);
          default_clause = stmt->default_when;
        } else {
          default_clause =
              korvane::make_node<WhenClause>(std::vector<WhenSelector>{}, when_location);
          stmt->set_default_when(default_clause);
        }
        // Nothing follows WHEN OTHER: a WHEN after its statements belongs to
        // an EVALUATE around this one, which this one's missing END-EVALUATE
        // leaves open (the compiler ends the inner EVALUATE there).
        scope.continue_with({});
        Branch branch = read_branch(scope);
        for (NodePtr& nested : branch.statements) default_clause->add_statement(std::move(nested));
        if (branch.period_terminated) return stmt;
        if (scope.at_word("WHEN")) {
          if (scope.at_enclosing_continuation()) return stmt;
          report("WHEN OTHER must be the last WHEN clause", when_location);
        }
        scope.continue_with({Continuation::kWhen});
        found_when_other = true;
        continue;
      }
      WhenSelectors selectors = parse_when_selectors(lexeme_feed);
      mark_condition_names(*stmt, selectors.selectors);
      for (const std::string& issue : selectors.issues) report(issue, when_location);
      if (selectors.selector_count == 0)
        report("WHEN clause must have at least one selector", when_location);
      if (subject_count > 0 && selectors.selector_count > 0 &&
          subject_count != selectors.selector_count)
        report("Selector count mismatch: expected " + std::to_string(subject_count) +
                   " selectors, got " + std::to_string(selectors.selector_count),
               when_location);
      auto when_clause =
          korvane::make_node<WhenClause>(std::move(selectors.selectors), when_location);
      stmt->add_when_clause(when_clause);
      Branch branch = read_branch(scope);
      for (NodePtr& nested : branch.statements) when_clause->add_statement(std::move(nested));
      if (branch.period_terminated) return stmt;
    }
    if (!found_when_clause)
      report("EVALUATE statement must have at least one WHEN clause", start_location);
    if (!found_end_evaluate)
      report("EVALUATE statement missing END-EVALUATE terminator", start_location);
    return stmt;
  } catch (ParseError& error) {
    // A failure inside a branch keeps what was read: the error is recorded
    // (or raised again in fail-fast mode) and the partial statement stays.
    if (!stmt || context == nullptr || error._already_recorded) throw;
    std::optional<SourceLocation> where = error.location;
    if (!where && error.line_number)
      where = SourceLocation(*error.line_number, error.column.value_or(0));
    report_or_raise(context, error.message(), where ? where : stmt->location);
    return stmt;
  }
}

}  // namespace korvane::parsers::statements
