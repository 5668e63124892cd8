/*
 * Gives statement nodes their common state: operands without repeats, clauses stored by name, and
 * JSON output. Seldom needed state sits in a Rare block, which rare() allocates on first use; code
 * that only reads tests rare_ for null instead. Output has a single path: to_dict runs write_json
 * on a sink, and write_json calls the virtual _write_fields, to which derived classes add their
 * keys.
 */
#include "korvane/models/statements/statement_base.hpp"

#include <algorithm>

namespace korvane::models::statements {

NameSet::~NameSet() = default;

bool NameSet::contains(const std::string* names, std::size_t count, const std::string& name) {
  if (count < kScanned) {
    index_.reset();
    return std::find(names, names + count, name) != names + count;
  }
  // seen counts the leading names already indexed, so only the rest is added: at seen 40 and count
  // 42 the loop inserts names[40] and names[41]. A seen above count means the list has shrunk, so
  // the index starts afresh.
  if (!index_ || index_->seen > count) index_ = std::make_unique<Index>();
  for (; index_->seen < count; ++index_->seen) index_->names.insert(names[index_->seen]);
  return index_->names.count(name) != 0;
}

// Needed after an insertion at the front: A, B with seen 2 becomes Z, A, B with seen 3. Without it
// the next contains would index names[2], which is B again, and miss Z. Appended names need no
// call, since contains catches up with them.
void NameSet::inserted(const std::string& name) {
  if (!index_) return;
  index_->names.insert(name);
  ++index_->seen;
}

CobolStatement::CobolStatement(support::InternedName statement_type_,
                               std::optional<SourceLocation> location)
    : ASTNode(support::interned<"Statement">(), std::move(location)),
      statement_type(statement_type_) {}

CobolStatement::~CobolStatement() = default;

std::string CobolStatement::class_name() const { return "CobolStatement"; }

void CobolStatement::add_operand(const std::string& value) { _add_unique_operand(value); }

CobolStatement::Rare& CobolStatement::rare() {
  if (!rare_) rare_ = std::make_unique<Rare>();
  return *rare_;
}

// Returns true only when the value was added. A known value keeps its place, even when front is
// set.
bool CobolStatement::_add_unique_operand(const std::string& value, bool front) {
  // A short list with no index yet is scanned here; the set takes over once
  // the list is long, and keeps its index in step from then on.
  const bool known = operands.size() < NameSet::kScanned && !rare_
                         ? std::find(operands.begin(), operands.end(), value) != operands.end()
                         : rare().operand_set.contains(operands, value);
  if (known) return false;
  // Most statements name two operands or more: one allocation for the first two.
  if (operands.empty()) operands.reserve(2);
  if (front) {
    operands.insert(operands.begin(), value);
    if (rare_) rare_->operand_set.inserted(value);
  } else {
    operands.push_back(value);
  }
  return true;
}

// Old statements are detached before new ones are attached, so one that is in both lists ends up
// as a child. The parent test leaves alone a statement that now belongs to another node. Returns
// true only if the new clause holds statements; an empty optional clears the field.
bool CobolStatement::_adopt_clause(ClauseField& field, ClauseField statements) {
  // Statements of the replaced list must not stay behind as children.
  if (field) {
    for (const auto& old : *field) {
      if (old && old->parent() == this) remove_child(old.get());
    }
  }
  field = std::move(statements);
  if (!field) return false;
  for (const auto& statement : *field) add_child(statement);
  return !field->empty();
}

const ClauseField* CobolStatement::find_clause(std::string_view name) const {
  if (!rare_) return nullptr;
  for (const auto& [key, clause] : rare_->named_clauses) {
    if (key == name) return &clause;
  }
  return nullptr;
}

// The lookup is virtual, so a class that maps the name to its own member gets that member filled.
// Only a name that find_clause does not know creates an entry in the base.
void CobolStatement::_set_clause(std::string_view name, ClauseField statements) {
  auto* field = const_cast<ClauseField*>(find_clause(name));
  if (field == nullptr) {
    NamedClauses& named = rare().named_clauses;
    named.emplace_back(std::string(name), std::nullopt);
    field = &named.back().second;
  }
  _adopt_clause(*field, std::move(statements));
}

Json clause_to_json(const ClauseField& clause) {
  return support::build_json([&](support::JsonSink& sink) { write_clause(sink, clause); });
}

void write_clause(support::JsonSink& sink, const ClauseField& clause) {
  if (clause) {
    write_statements(sink, *clause);
  } else {
    sink.null_value();
  }
}

void write_statements(support::JsonSink& sink, const StatementList& statements) {
  sink.begin_array();
  for (const auto& statement : statements) write_node(sink, statement);
  sink.end_array();
}

Json CobolStatement::_serialize_clauses(std::initializer_list<std::string_view> names,
                                        bool omit_empty) const {
  return support::build_json([&](support::JsonSink& sink) {
    sink.begin_object();
    _write_clauses(sink, names, omit_empty);
    sink.end_object();
  });
}

void CobolStatement::_write_clauses(support::JsonSink& sink,
                                    std::initializer_list<std::string_view> names,
                                    bool omit_empty) const {
  for (std::string_view name : names) {
    const ClauseField* clause = find_clause(name);
    // Covers a clause that is not found, one that is unset and one with an empty list. Without
    // omit_empty the first two are written as null and the last as an empty array.
    const bool empty = clause == nullptr || !*clause || (*clause)->empty();
    if (omit_empty && empty) continue;
    sink.key(name);
    if (clause) {
      write_clause(sink, *clause);
    } else {
      sink.null_value();
    }
  }
}

Json CobolStatement::to_dict() const {
  return support::build_json([&](support::JsonSink& sink) { write_json(sink); });
}

void CobolStatement::write_json(support::JsonSink& sink) const {
  sink.begin_object();
  _write_fields(sink);
  sink.end_object();
}

// Writes no braces, as write_json opens and closes the object; this lets overrides append keys
// after calling it.
void CobolStatement::_write_fields(support::JsonSink& out) const {
  out.member("node_type", node_type);
  out.member("statement_type", statement_type);
  out.key("location");
  write_location(out, location);
  out.member("operands", operands);
  out.member("metadata", metadata());
}

}  // namespace korvane::models::statements
