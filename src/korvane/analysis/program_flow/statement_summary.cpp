/*
 * Turns a statement node into a short COBOL-like text for flow output. summarize_statement tries
 * one statement type after another with dynamic_cast and builds the text from the fields of the
 * first match; where a needed part is missing, it settles for the bare verb or hands the node to
 * generic. Operand texts go through _truncate, while fixed words such as GOBACK are returned
 * directly. summarize_arm applies the same path to the first statement of a branch. Nothing is
 * kept between calls.
 */
#include "korvane/analysis/program_flow/statement_summary.hpp"

#include <variant>
#include <vector>

#include "korvane/analysis/program_flow/condition_text.hpp"
#include "korvane/analysis/program_flow/statement_summary_internal.hpp"
#include "korvane/models/statements/arithmetic.hpp"
#include "korvane/models/statements/call.hpp"
#include "korvane/models/statements/control.hpp"
#include "korvane/models/statements/data_nodes.hpp"
#include "korvane/models/statements/display_node.hpp"
#include "korvane/models/statements/simple_nodes.hpp"
#include "korvane/support/text.hpp"

namespace korvane::analysis::program_flow {

namespace ms = models::statements;

namespace {

std::string _join(const std::vector<std::string>& items) { return support::join(items, ", "); }

// An absent text and an empty one both count as missing, so callers may dereference after a true
// result.
bool non_empty(const std::optional<std::string>& text) { return text && !text->empty(); }

// The fallback form. A node that is no CobolStatement has no operands to read, so its class name
// stands alone.
std::string generic(const korvane::ASTNode& node) {
  const auto* statement = dynamic_cast<const ms::CobolStatement*>(&node);
  std::string text = statement != nullptr && !statement->statement_type.empty()
                         ? statement->statement_type.str()
                         : node.class_name();
  if (statement != nullptr) {
    for (const std::string& operand : statement->operands) text += " " + operand;
  }
  return _truncate(text);
}

// Returns none when the parts for a readable form are lacking or the kind has no form here;
// summarize_statement then uses generic instead.
std::optional<std::string> arithmetic(const ms::ArithmeticStatement& stmt) {
  const bool add = dynamic_cast<const ms::AddStatement*>(&stmt) != nullptr;
  const bool subtract = dynamic_cast<const ms::SubtractStatement*>(&stmt) != nullptr;
  if (add || subtract) {
    // The sending operands as the statement keeps them: a name both sent
    // and received (ADD A TO A) stays, a GIVING item is no source.
    if (stmt.targets.empty() || stmt.source_operands.empty()) return std::nullopt;
    // Sources A and B with target C and GIVING D read "ADD A, B TO C GIVING D"; for SUBTRACT the
    // middle word is FROM.
    std::string text = std::string(add ? "ADD " : "SUBTRACT ") + _join(stmt.source_operands) +
                       (add ? " TO " : " FROM ") + _join(stmt.targets);
    if (!stmt.givings.empty()) text += " GIVING " + _join(stmt.givings);
    return _truncate(text);
  }
  // The remaining kinds read operands and the single target, not source_operands and targets. Only
  // the first operand is shown.
  if (stmt.operands.empty() || !non_empty(stmt.target)) return std::nullopt;
  if (dynamic_cast<const ms::MultiplyStatement*>(&stmt) != nullptr)
    return _truncate("MULTIPLY " + stmt.operands.front() + " BY " + *stmt.target);
  if (const auto* divide = dynamic_cast<const ms::DivideStatement*>(&stmt)) {
    // Without a stored mode the text reads INTO, so operand A and target B give "DIVIDE A INTO B".
    const std::string mode = non_empty(divide->division_mode) ? *divide->division_mode : "INTO";
    return _truncate("DIVIDE " + stmt.operands.front() + " " + mode + " " + *stmt.target);
  }
  return std::nullopt;
}

// One phrase of a SET as written: its ADDRESS OF words and the verb of its
// action kept, so that a pointer set or a count stepped reads as such.
std::string set_phrase_text(const ms::SetPhrase& phrase) {
  // A copy, because the prefix is written into each name and the phrase is const. Targets P and Q
  // become "ADDRESS OF P, ADDRESS OF Q".
  std::vector<std::string> targets = phrase.targets;
  if (phrase.targets_address_of) {
    for (std::string& target : targets) target = "ADDRESS OF " + target;
  }
  std::string text = _join(targets);
  if (phrase.set_type == ms::SetType::TO_TRUE) return text + " TO TRUE";
  if (phrase.set_type == ms::SetType::TO_FALSE) return text + " TO FALSE";
  const bool up = phrase.set_type == ms::SetType::UP_BY;
  // A missing value leaves the phrase ending in "UP BY" or "DOWN BY".
  if (up || phrase.set_type == ms::SetType::DOWN_BY)
    return text + (up ? " UP BY" : " DOWN BY") + (phrase.value ? " " + *phrase.value : "");
  if (phrase.value)
    text += " TO " + std::string(phrase.is_address_of ? "ADDRESS OF " : "") + *phrase.value;
  return text;
}

// Every phrase of a SET in source order (SET F-ON TO TRUE G-ON TO TRUE).
std::string set_text(const ms::SetStatement& set) {
  std::string text = "SET";
  for (const ms::SetPhrase& phrase : set.phrases()) text += " " + set_phrase_text(phrase);
  return text;
}

}  // namespace

// Keeps one entry per subject, in order and unshortened; shortening is left to the caller.
std::vector<std::string> evaluate_subject_texts(const ms::EvaluateStatement& stmt) {
  std::vector<std::string> subjects;
  for (const auto& subject : stmt.subjects) {
    if (const auto* text = std::get_if<std::string>(&subject)) {
      subjects.push_back(*text);
    } else {
      subjects.push_back(render_predicate_words(std::get<ms::ExpressionPtr>(subject).get()));
    }
  }
  return subjects;
}

// Counting code points rather than bytes keeps a multibyte character from being split. A text of
// 48 is returned whole; one of 60 keeps its first 45, and the three dots bring it back to 48, or
// fewer when blanks were stripped before them.
std::string _truncate(const std::string& text) {
  if (support::cp_length(text) <= _MAX_SUMMARY_LEN) return text;
  std::string cut = support::cp_slice(text, 0, _MAX_SUMMARY_LEN - 3);
  return std::string(support::rstrip(cut)) + "...";
}

std::string summarize_statement(const korvane::ASTNode& stmt) {
  if (const auto* move = dynamic_cast<const ms::MoveStatement*>(&stmt)) {
    if (!move->source.empty() && !move->targets.empty())
      return _truncate("MOVE " + move->source + " TO " + _join(move->targets));
    return generic(stmt);
  }
  if (const auto* perform = dynamic_cast<const ms::PerformStatement*>(&stmt)) {
    if (non_empty(perform->target_paragraph)) {
      std::string text = "PERFORM " + *perform->target_paragraph;
      if (non_empty(perform->thru_paragraph)) text += " THRU " + *perform->thru_paragraph;
      return _truncate(text);
    }
    // An inline PERFORM has no target name, so a marker stands for its body, whose statements are
    // not summarized here.
    return perform->inline_statements.empty() ? "PERFORM" : "PERFORM (inline)";
  }
  if (const auto* go = dynamic_cast<const ms::GoStatement*>(&stmt)) {
    // The list wins over the single target, which is used only when the list is empty. With no
    // target in either, the text is a bare "GO TO" and DEPENDING ON is not looked at.
    std::vector<std::string> targets = go->target_paragraphs;
    if (targets.empty() && non_empty(go->target_paragraph))
      targets.push_back(*go->target_paragraph);
    if (targets.empty()) return "GO TO";
    std::string text = "GO TO " + _join(targets);
    if (non_empty(go->depending_on_variable)) text += " DEPENDING ON " + *go->depending_on_variable;
    return _truncate(text);
  }
  if (const auto* call = dynamic_cast<const ms::CallStatement*>(&stmt)) {
    if (non_empty(call->called_program)) return _truncate("CALL " + *call->called_program);
    return generic(stmt);
  }
  if (const auto* set = dynamic_cast<const ms::SetStatement*>(&stmt)) {
    if (set->targets.empty()) return generic(stmt);
    return _truncate(set_text(*set));
  }
  // COMPUTE is handled apart from the other arithmetic because arithmetic has no form for it. Only
  // the first target is shown: targets A and B with the expression "C + 1" give "COMPUTE A = C +
  // 1". An absent or empty expression drops the equals sign too.
  if (const auto* compute = dynamic_cast<const ms::ComputeStatement*>(&stmt)) {
    if (compute->targets.empty()) return generic(stmt);
    std::string expression;
    if (compute->expression) {
      if (const auto* text = std::get_if<std::string>(&*compute->expression)) {
        expression = *text;
      } else {
        expression = render_predicate_words(std::get<korvane::NodePtr>(*compute->expression).get());
      }
    }
    if (!expression.empty())
      return _truncate("COMPUTE " + compute->targets.front() + " = " + expression);
    return _truncate("COMPUTE " + compute->targets.front());
  }
  if (const auto* arith = dynamic_cast<const ms::ArithmeticStatement*>(&stmt)) {
    if (auto text = arithmetic(*arith)) return *text;
    return generic(stmt);
  }
  if (const auto* display = dynamic_cast<const ms::DisplayStatement*>(&stmt)) {
    // Items are joined by blanks here, not by the commas _join puts between names.
    if (!display->display_items.empty())
      return _truncate("DISPLAY " + support::join(display->display_items, " "));
    return generic(stmt);
  }
  if (const auto* branch = dynamic_cast<const ms::IfStatement*>(&stmt)) {
    if (!branch->condition) return "IF";
    return _truncate("IF " + render_predicate_words(branch->condition.get()));
  }
  if (const auto* evaluate = dynamic_cast<const ms::EvaluateStatement*>(&stmt)) {
    const std::vector<std::string> subjects = evaluate_subject_texts(*evaluate);
    const std::string joined = _join(subjects);
    // Without subjects the joined text is empty, and the bare verb avoids a trailing blank.
    if (joined.empty()) return "EVALUATE";
    return _truncate("EVALUATE " + joined);
  }
  if (const auto* stop = dynamic_cast<const ms::StopStatement*>(&stmt))
    return stop->ends_run() ? "STOP RUN" : "STOP";
  if (dynamic_cast<const ms::GobackStatement*>(&stmt) != nullptr) return "GOBACK";
  if (const auto* exit = dynamic_cast<const ms::ExitStatement*>(&stmt))
    return exit->exit_type ? "EXIT " + std::string(ms::exit_type_value(*exit->exit_type)) : "EXIT";
  return generic(stmt);
}

// A null first entry also gives none, which keeps the dereference below valid. Later statements do
// not show: an arm of MOVE followed by GO TO reads as the MOVE.
std::optional<std::string> summarize_arm(const ms::StatementList& statements) {
  if (statements.empty() || !statements.front()) return std::nullopt;
  return summarize_statement(*statements.front());
}

}  // namespace korvane::analysis::program_flow
