/*
 * Models the control-flow statements (EVALUATE, IF, PERFORM, GO TO, STOP and SEARCH) and writes
 * each as JSON. The parser fills a node through its setters: nested statements, clauses and
 * expression nodes become tree children and are also kept in a typed field, while names and texts
 * are stored as strings. The fields tell which role a child plays, and the child list keeps the
 * order of adding, which EvaluateStatement::running_clauses relies on. Setters that replace a node
 * adopt the new one first and then take the old one out, unless another field still holds it.
 */
#include "korvane/models/statements/control.hpp"

#include <algorithm>
#include <utility>

#include "korvane/support/error.hpp"
#include "korvane/support/text.hpp"

namespace korvane::models::statements {

namespace {

// A node that a setter replaces leaves the tree, unless the same object
// comes back. Callers check first that no other field still holds it.
void detach(ASTNode& owner, const std::shared_ptr<ASTNode>& old_node,
            const std::shared_ptr<ASTNode>& new_node) {
  // A null old node, as on the first set, is skipped, and so is one that now belongs to another
  // parent and is not this owner's to remove.
  if (old_node && old_node != new_node && old_node->parent() == &owner)
    owner.remove_child(old_node);
}

}  // namespace

// --- WhenSelector --------------------------------------------------------------

void WhenSelector::write_json(support::JsonSink& out) const {
  out.begin_object();
  switch (kind) {
    case Kind::Any:
      out.member("type", "Any");
      break;
    case Kind::Range:
      out.member("type", "Range");
      out.member("start", text);
      // A range without an end still writes the key, with empty text, so a reader finds both
      // bounds under every Range.
      out.member("end", end ? *end : std::string());
      break;
    case Kind::Condition:
      out.member("type", "Condition");
      out.member("text", text);
      // A condition with neither connective gets no "operator" key at all.
      if (connective == Connective::Or) out.member("operator", "OR");
      if (connective == Connective::And) out.member("operator", "AND");
      break;
    case Kind::Literal:
      out.member("type", "Literal");
      out.member("value", text);
      break;
  }
  out.end_object();
}

Json WhenSelector::to_json() const {
  return support::build_json([&](support::JsonSink& sink) { write_json(sink); });
}

// --- WhenClause ----------------------------------------------------------------

WhenClause::WhenClause(std::vector<WhenSelector> selectors_, std::optional<SourceLocation> location)
    : ASTNode(support::interned<"WhenClause">(), std::move(location)),
      selectors(std::move(selectors_)) {}

WhenClause::~WhenClause() = default;

std::string WhenClause::class_name() const { return "WhenClause"; }

// Setters adopt before they store: add_child refuses a null node or one that
// would close a cycle, and a field must not keep such a node either.

void WhenClause::add_statement(NodePtr statement) {
  add_child(statement);
  statements.push_back(std::move(statement));
}

Json WhenClause::to_dict() const {
  // The qualified call picks this class's own writer, whatever a derived class might override.
  return support::build_json([&](support::JsonSink& sink) { WhenClause::write_json(sink); });
}

void WhenClause::write_json(support::JsonSink& out) const {
  out.begin_object();
  out.member("node_type", node_type);
  out.key("selectors");
  out.begin_array();
  for (const WhenSelector& selector : selectors) selector.write_json(out);
  out.end_array();
  out.key("statements");
  write_statements(out, statements);
  out.key("location");
  write_location(out, location);
  out.member("metadata", metadata());
  out.end_object();
}

// --- EvaluateStatement ---------------------------------------------------------

EvaluateStatement::EvaluateStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"EVALUATE">(), std::move(location)) {}

EvaluateStatement::~EvaluateStatement() = default;

std::string EvaluateStatement::class_name() const { return "EvaluateStatement"; }

// A text subject has no node to put in the tree, so it is registered as an operand; the overload
// for expressions adopts a child instead.
void EvaluateStatement::add_subject(std::string subject) {
  subjects.emplace_back(subject);
  add_operand(subject);
}

void EvaluateStatement::add_subject(ExpressionPtr subject) {
  add_child(subject);
  subjects.emplace_back(std::move(subject));
}

// Clauses must be added in source order, with set_default_when called at the place where WHEN
// OTHER stands, because running_clauses reads that order back from the children.
void EvaluateStatement::add_when_clause(std::shared_ptr<WhenClause> clause) {
  add_child(clause);
  when_clauses.push_back(std::move(clause));
}

void EvaluateStatement::set_default_when(std::shared_ptr<WhenClause> clause) {
  add_child(clause);
  auto old = std::exchange(default_when, clause);
  // If the old default is also listed as a WHEN clause it stays in the tree, since that list still
  // refers to it.
  if (std::find(when_clauses.begin(), when_clauses.end(), old) == when_clauses.end())
    detach(*this, old, clause);
}

// Tells for each WHEN which clause's statements run when it matches, as an empty WHEN shares those
// of the next clause that has some. With WHEN 1 empty, WHEN 2 filled, WHEN 3 empty and then WHEN
// OTHER, the result is WHEN 2, WHEN 2, WHEN OTHER. Entry i belongs to when_clauses[i]. The
// pointers do not own the clauses, so they hold only as long as the clauses live.
std::vector<const WhenClause*> EvaluateStatement::running_clauses() const {
  auto has_statements = [](const WhenClause& clause) {
    return std::any_of(clause.statements.begin(), clause.statements.end(),
                       [](const NodePtr& s) { return s != nullptr; });
  };
  std::vector<const WhenClause*> out(when_clauses.size(), nullptr);
  // The clauses are children in source order, WHEN OTHER at its own place
  // (even where it is misplaced before a WHEN); walked from the end, with
  // `when_clauses` followed in step.
  std::size_t pending = when_clauses.size();
  // The nearest clause further down that an empty WHEN falls into; null until the walk has met
  // one.
  const WhenClause* next = nullptr;
  const auto& kids = children();
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
    // Expression subjects are children as well, so anything that is not a clause is passed over.
    const auto* clause = dynamic_cast<const WhenClause*>(it->get());
    if (!clause) continue;
    if (clause == default_when.get()) {
      // WHEN OTHER becomes the goal even without statements: an empty one ends the fall-through
      // and is not skipped. It has no entry of its own in the result.
      next = clause;
      continue;
    }
    while (pending > 0 && !when_clauses[pending - 1]) --pending;
    // A child that is not the expected entry leaves `pending` where it is. So an entry missing
    // from the children also keeps the entries before it from matching, and they are left to the
    // final loop.
    if (pending == 0 || when_clauses[pending - 1].get() != clause) continue;
    --pending;
    if (has_statements(*clause)) next = clause;
    // An empty WHEN with nothing filled after it and no WHEN OTHER below stands for itself,
    // meaning that nothing runs.
    out[pending] = has_statements(*clause) || !next ? clause : next;
  }
  // Entries the children do not show in step run their own statements.
  for (std::size_t i = 0; i < when_clauses.size(); ++i) {
    // A null entry in `when_clauses` stays null here, so a caller has to expect null pointers in
    // the result.
    if (!out[i]) out[i] = when_clauses[i].get();
  }
  return out;
}

void EvaluateStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.key("subjects");
  out.begin_array();
  for (const auto& subject : subjects) {
    // Text subjects are written as JSON strings and expression subjects as nodes, so the array can
    // mix both.
    if (const auto* text = std::get_if<std::string>(&subject)) {
      out.value(*text);
    } else {
      write_node(out, std::get<ExpressionPtr>(subject).get());
    }
  }
  out.end_array();
  out.key("when_clauses");
  out.begin_array();
  for (const auto& clause : when_clauses) clause->write_json(out);
  out.end_array();
  out.key("default_when");
  write_node(out, default_when.get());
}

// --- IfStatement ---------------------------------------------------------------

IfStatement::IfStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"IF">(), std::move(location)) {}

IfStatement::~IfStatement() = default;

std::string IfStatement::class_name() const { return "IfStatement"; }

// Adopting first means that a refused condition leaves the old one in place. No other field holds
// the condition, so the old one can be detached without a further check.
void IfStatement::set_condition(ExpressionPtr new_condition) {
  add_child(new_condition);
  auto old = std::exchange(condition, new_condition);
  detach(*this, old, new_condition);
}

// The children do not show which branch a statement belongs to; only the two lists keep THEN and
// ELSE apart.
void IfStatement::add_then_statement(NodePtr statement) {
  add_child(statement);
  then_statements.push_back(std::move(statement));
}

void IfStatement::add_else_statement(NodePtr statement) {
  add_child(statement);
  else_statements.push_back(std::move(statement));
}

void IfStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.key("condition");
  write_node(out, condition.get());
  out.key("then_statements");
  write_statements(out, then_statements);
  out.key("else_statements");
  write_statements(out, else_statements);
}

// --- PerformStatement ----------------------------------------------------------

PerformStatement::PerformStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"PERFORM">(), std::move(location)),
      test_timing(support::interned<"BEFORE">()) {}

PerformStatement::~PerformStatement() = default;

std::string PerformStatement::class_name() const { return "PerformStatement"; }

void PerformStatement::set_target_paragraph(const std::string& paragraph) {
  target_paragraph = paragraph;
  // Put at the front so that the target precedes the THRU name among the operands even when that
  // was set earlier.
  _add_unique_operand(paragraph, /*front=*/true);
}

// Indexed by the numeric value of PerformType, so the names must stand in the order of its
// enumerators, and a new enumerator needs its name here.
constexpr std::string_view kPerformTypeNames[] = {"SIMPLE", "TIMES", "UNTIL", "VARYING"};

std::string_view perform_type_value(PerformType type) {
  return kPerformTypeNames[static_cast<std::size_t>(type)];
}

void PerformStatement::set_thru_paragraph(const std::string& paragraph) {
  thru_paragraph = paragraph;
  _add_unique_operand(paragraph);
}

// The clause setters each overwrite `perform_type`, so the last one called decides it. A condition
// or VARYING clause stored before is not cleared and is still written.
void PerformStatement::set_times_clause(TimesCount count) {
  perform_type = PerformType::TIMES;
  times_count = std::move(count);
}

void PerformStatement::replace_until_condition(ExpressionPtr condition) {
  add_child(condition);
  auto old = std::exchange(until_condition, condition);
  // An AFTER clause may share the old condition; removing it from the tree would then leave that
  // clause with a node that is no longer a child.
  bool held_elsewhere = std::any_of(after_clauses.begin(), after_clauses.end(),
                                    [&](const AfterClause& c) { return c.until_condition == old; });
  if (!held_elsewhere) detach(*this, old, condition);
}

void PerformStatement::set_until_clause(ExpressionPtr condition) {
  replace_until_condition(std::move(condition));
  // Set only after the condition has been accepted, so a refused one does not change the type.
  perform_type = PerformType::UNTIL;
}

// Changes the type alone. Unless set_varying_clause was called too, the form shows "VARYING"
// beside a null "varying_clause".
void PerformStatement::mark_varying() { perform_type = PerformType::VARYING; }

void PerformStatement::set_varying_clause(const std::string& variable,
                                          const std::string& from_value,
                                          const std::string& by_value, ExpressionPtr condition) {
  replace_until_condition(std::move(condition));
  perform_type = PerformType::VARYING;
  varying_clause = VaryingClause{variable, from_value, by_value};
}

void PerformStatement::add_after_clause(const std::string& variable, const std::string& from_value,
                                        const std::string& by_value, ExpressionPtr condition) {
  // An AFTER clause may come without a condition, unlike the UNTIL and VARYING setters, which pass
  // theirs to add_child unchecked. The null test is needed because add_child refuses null.
  if (condition) add_child(condition);
  after_clauses.push_back(AfterClause{variable, from_value, by_value, std::move(condition)});
}

PerformStatement& PerformStatement::set_test_timing(const std::string& timing) {
  // Case does not matter: "after" is stored as "AFTER". Any other word throws before the field is
  // touched, so the former timing stays, and the message quotes the word as given.
  std::string upper = support::upper(timing);
  if (upper != "BEFORE" && upper != "AFTER") throw Error("Invalid test timing: " + timing);
  test_timing = std::move(upper);
  return *this;
}

void PerformStatement::add_inline_statement(NodePtr statement) {
  add_child(statement);
  inline_statements.push_back(std::move(statement));
}

void PerformStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("target_paragraph", target_paragraph);
  out.member("thru_paragraph", thru_paragraph);
  out.member("perform_type", perform_type_value(perform_type));
  // Three forms are possible: null without a TIMES count, a JSON number for a count held as an
  // integer, and a string for one held as text. A count of 5 gives 5, a data name gives its text.
  if (!times_count) {
    out.member("times_count", nullptr);
  } else if (const auto* number = std::get_if<std::int64_t>(&*times_count)) {
    out.member("times_count", *number);
  } else {
    out.member("times_count", std::get<std::string>(*times_count));
  }
  out.key("until_condition");
  write_node(out, until_condition.get());
  out.member("test_timing", test_timing);
  if (varying_clause) {
    out.key("varying_clause");
    out.begin_object();
    out.member("variable", varying_clause->variable);
    out.member("from_value", varying_clause->from_value);
    out.member("by_value", varying_clause->by_value);
    out.end_object();
  } else {
    out.member("varying_clause", nullptr);
  }
  out.key("inline_statements");
  write_statements(out, inline_statements);
  // Written only when there is an AFTER clause, whereas a missing VARYING clause still shows as
  // null.
  if (!after_clauses.empty()) {
    out.key("after_clauses");
    out.begin_array();
    for (const auto& clause : after_clauses) {
      out.begin_object();
      out.member("variable", clause.variable);
      out.member("from_value", clause.from_value);
      out.member("by_value", clause.by_value);
      out.key("until_condition");
      write_node(out, clause.until_condition.get());
      out.end_object();
    }
    out.end_array();
  }
}

// --- GoStatement ---------------------------------------------------------------

GoStatement::GoStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"GOTO">(), std::move(location)) {}

GoStatement::~GoStatement() = default;

std::string GoStatement::class_name() const { return "GoStatement"; }

// Keeps the names in order of first appearance: A, B, A is stored as A, B.
void GoStatement::remember_target(const std::string& name) {
  if (!target_set_.contains(target_paragraphs, name)) target_paragraphs.push_back(name);
  _add_unique_operand(name);
}

// Replaces the main target, but the earlier one stays in the list. Adding A and B and then setting
// C leaves C as the target and A, B, C in the list.
void GoStatement::set_target_paragraph(const std::string& name) {
  target_paragraph = name;
  remember_target(name);
}

void GoStatement::add_target_paragraph(const std::string& name) {
  // The first name added becomes the main target; later ones only extend the list.
  if (!target_paragraph) target_paragraph = name;
  remember_target(name);
}

void GoStatement::set_depending_on_variable(const std::string& var_name) {
  depending_on_variable = var_name;
  _add_unique_operand(var_name);
}

void GoStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("target_paragraph", target_paragraph);
  out.member("target_paragraphs", target_paragraphs);
  out.member("depending_on_variable", depending_on_variable);
}

// --- StopStatement -------------------------------------------------------------

StopStatement::StopStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"STOP">(), std::move(location)) {}

StopStatement::~StopStatement() = default;

std::string StopStatement::class_name() const { return "StopStatement"; }

void StopStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  // Both keys are handed over on every write, with no test for a missing value, unlike the SEARCH
  // form below.
  out.member("stop_type", stop_type);
  out.member("returning", returning);
}

// --- SearchStatement -----------------------------------------------------------

SearchStatement::SearchStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"SEARCH">(), std::move(location)) {}

SearchStatement::~SearchStatement() = default;

std::string SearchStatement::class_name() const { return "SearchStatement"; }

// Sets the field alone; neither this name nor the VARYING one is registered among the operands
// here.
void SearchStatement::set_table_name(const std::string& name) { table_name = name; }

void SearchStatement::set_varying_variable(const std::string& variable) {
  varying_variable = variable;
}

void SearchStatement::add_when_clause(const std::string& condition, StatementList statements) {
  // The statements are adopted before the list is moved into the entry, as the loop would find
  // nothing left afterwards. The condition is plain text and adds no child.
  for (const auto& statement : statements) add_child(statement);
  when_clauses.push_back(WhenEntry{condition, std::move(statements)});
}

void SearchStatement::set_at_end_clause(ClauseField statements) {
  _adopt_clause(at_end_clause, std::move(statements));
}

const ClauseField* SearchStatement::find_clause(std::string_view name) const {
  if (name == "at_end_clause") return &at_end_clause;
  return CobolStatement::find_clause(name);
}

void SearchStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  // An unset name and an empty one are treated alike: the key is left out. The same holds for the
  // VARYING name, the WHEN list and the AT END phrase, so a bare SEARCH writes just the base
  // fields.
  if (table_name && !table_name->empty()) out.member("table_name", *table_name);
  if (varying_variable && !varying_variable->empty())
    out.member("varying_variable", *varying_variable);
  if (!when_clauses.empty()) {
    out.key("when_clauses");
    out.begin_array();
    for (const auto& entry : when_clauses) {
      out.begin_object();
      out.member("condition", entry.condition);
      out.key("statements");
      write_statements(out, entry.statements);
      out.end_object();
    }
    out.end_array();
  }
  _write_clauses(out, {"at_end_clause"}, /*omit_empty=*/true);
}

}  // namespace korvane::models::statements
