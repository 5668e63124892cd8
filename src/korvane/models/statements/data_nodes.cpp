/*
 * Fills and serializes the statement nodes of MOVE, SET, STRING, UNSTRING, INITIALIZE and INSPECT.
 * Setters keep each text in the field that gives its grammatical role; sources, targets, SET
 * values, pointers and counters are also passed, unless empty, to the operand list of the
 * CobolStatement base. Delimiters, REPLACING and CONVERTING texts and BEFORE or AFTER qualifiers
 * stay in their fields alone. Overflow branches go to the base through _adopt_clause and are found
 * again by name with find_clause. Each _write_fields lets the base write first and then adds its
 * own keys.
 */
#include "korvane/models/statements/data_nodes.hpp"

#include <utility>

namespace korvane::models::statements {

// --- MoveStatement -------------------------------------------------------------

MoveStatement::MoveStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"MOVE">(), std::move(location)) {}

MoveStatement::~MoveStatement() = default;

std::string MoveStatement::class_name() const { return "MoveStatement"; }

void MoveStatement::set_corresponding(bool value) { is_corresponding = value; }

void MoveStatement::set_source(const std::string& text) {
  source = text;
  // The second argument is true for the source, while targets leave it at its default. Both
  // set_source overloads must pass it, or the same MOVE would register its operands differently
  // for an lvalue and an rvalue.
  if (!text.empty()) _add_unique_operand(text, true);
}

void MoveStatement::set_source(std::string&& text) {
  // Register the operand before the move: once source has taken the string, text is left in an
  // unspecified state and could be read as empty.
  if (!text.empty()) _add_unique_operand(text, true);
  source = std::move(text);
}

void MoveStatement::add_target(const std::string& text) {
  // Every call appends, even for an empty or repeated text: adding A, B, A leaves three targets.
  // Repeats among the operands are left to _add_unique_operand.
  targets.push_back(text);
  if (!text.empty()) _add_unique_operand(text);
}

void MoveStatement::add_target(std::string&& text) {
  // Has to precede the move into targets, as in the moving set_source.
  if (!text.empty()) _add_unique_operand(text);
  targets.push_back(std::move(text));
}

void MoveStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  // The source is a plain string rather than an optional, so a MOVE whose source was never set
  // writes an empty string here.
  out.member("source", source);
  out.member("targets", targets);
  out.member("is_corresponding", is_corresponding);
}

// --- SetStatement --------------------------------------------------------------

SetStatement::SetStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"SET">(), std::move(location)) {}

SetStatement::~SetStatement() = default;

std::string SetStatement::class_name() const { return "SetStatement"; }

void SetStatement::add_target(const std::string& text) {
  targets.push_back(text);
  if (!text.empty()) _add_unique_operand(text);
}

// Indexed by the number of the enumerator, so the order must follow SetType: UP_BY is 3 and picks
// the fourth entry. TO_TRUE and TO_FALSE are written without their prefix.
constexpr std::string_view kSetTypeNames[] = {"TO", "TRUE", "FALSE", "UP_BY", "DOWN_BY"};
// DOWN_BY is 4, which calls for five names. This checks the count and not the order, and it covers
// the whole enum only while DOWN_BY stays the last enumerator.
static_assert(std::size(kSetTypeNames) == static_cast<std::size_t>(SetType::DOWN_BY) + 1);

std::string_view set_type_value(SetType type) {
  return kSetTypeNames[static_cast<std::size_t>(type)];
}

void SetStatement::set_set_type(SetType type) { set_type = type; }

void SetStatement::set_value(const std::string& text, bool address_of) {
  value = text;
  // Overwritten on each call, so a later call that relies on the default argument turns the flag
  // off again.
  is_address_of = address_of;
  if (!text.empty()) _add_unique_operand(text);
}

void SetStatement::add_further_setting(SetPhrase phrase) {
  // Operands are read while the phrase is still whole, since the last step moves it away. A phrase
  // with targets SW-2 and value OFF passes on SW-2 first, then OFF.
  for (const std::string& target : phrase.targets)
    if (!target.empty()) _add_unique_operand(target);
  // The value is optional, so its presence is tested before it is dereferenced; a phrase without
  // one adds only its targets.
  if (phrase.value && !phrase.value->empty()) _add_unique_operand(*phrase.value);
  further_settings.push_back(std::move(phrase));
}

std::vector<SetPhrase> SetStatement::phrases() const {
  // The braces fill SetPhrase by position and must follow its member order; the two adjacent flags
  // could be swapped without a compile error. This entry is built even when nothing was set, so
  // the result is never empty: one further setting gives two phrases.
  std::vector<SetPhrase> all{{targets, set_type, value, is_address_of, targets_address_of}};
  all.insert(all.end(), further_settings.begin(), further_settings.end());
  return all;
}

namespace {

// Shared by the first phrase, whose keys sit directly in the statement's object, and the further
// ones, so that both carry the same keys. The targets_address_of flag is not passed in and
// therefore not written for either.
void write_set_phrase(support::JsonSink& out, const std::vector<std::string>& targets,
                      const std::optional<SetType>& set_type,
                      const std::optional<std::string>& value, bool is_address_of) {
  out.member("targets", targets);
  // An unset type still writes its key, with null, so readers can rely on the key being there.
  if (set_type)
    out.member("set_type", set_type_value(*set_type));
  else
    out.member("set_type", nullptr);
  out.member("value", value);
  out.member("is_address_of", is_address_of);
}

}  // namespace

void SetStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  write_set_phrase(out, targets, set_type, value, is_address_of);
  if (further_settings.empty()) return;
  out.key("further_settings");
  out.begin_array();
  for (const SetPhrase& phrase : further_settings) {
    // Each phrase needs an object of its own, because its keys repeat those of the first phrase
    // and an array element cannot hold bare keys.
    out.begin_object();
    write_set_phrase(out, phrase.targets, phrase.set_type, phrase.value, phrase.is_address_of);
    out.end_object();
  }
  out.end_array();
}

// --- StringStatement -----------------------------------------------------------

StringStatement::StringStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"STRING">(), std::move(location)) {}

StringStatement::~StringStatement() = default;

std::string StringStatement::class_name() const { return "StringStatement"; }

void StringStatement::add_operand(const std::string& text) {
  sending_items.push_back(text);
  // The qualifier is essential: a bare add_operand would call this method again without end.
  // Sending items go through the base's add_operand, not through _add_unique_operand as the INTO
  // target and the pointer do.
  if (!text.empty()) CobolStatement::add_operand(text);
}

// Nothing ties a delimiter to the items it applies to: the two lists grow independently, so an
// index into one says nothing about the other.
void StringStatement::add_delimiter(const std::string& text) { delimiters.push_back(text); }

void StringStatement::set_into_target(const std::string& text) {
  into_target = text;
  if (!text.empty()) _add_unique_operand(text);
}

void StringStatement::set_pointer_variable(const std::string& text) {
  pointer_variable = text;
  if (!text.empty()) _add_unique_operand(text);
}

void StringStatement::set_on_overflow_clause(StatementList statements) {
  _adopt_clause(on_overflow, std::move(statements));
}

void StringStatement::set_not_on_overflow_clause(StatementList statements) {
  _adopt_clause(not_on_overflow, std::move(statements));
}

// Returns the address of a field inside this node, so the pointer must not outlive the node. For
// the two overflow names it is non-null even when the clause was never set. The names must stay in
// step with those _write_fields passes to _write_clauses.
const ClauseField* StringStatement::find_clause(std::string_view name) const {
  if (name == "on_overflow") return &on_overflow;
  if (name == "not_on_overflow") return &not_on_overflow;
  return CobolStatement::find_clause(name);
}

void StringStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("sending_items", sending_items);
  out.member("delimiters", delimiters);
  out.member("into_target", into_target);
  out.member("pointer_variable", pointer_variable);
  _write_clauses(out, {"on_overflow", "not_on_overflow"}, /*omit_empty=*/true);
}

// --- UnstringStatement ---------------------------------------------------------

UnstringStatement::UnstringStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"UNSTRING">(), std::move(location)) {}

UnstringStatement::~UnstringStatement() = default;

std::string UnstringStatement::class_name() const { return "UnstringStatement"; }

void UnstringStatement::set_source(const std::string& text) {
  source = text;
  if (!text.empty()) _add_unique_operand(text, true);
}

void UnstringStatement::add_delimiter(const std::string& text) { delimiters.push_back(text); }

void UnstringStatement::add_into_target(const std::string& name,
                                        const std::optional<std::string>& delimiter_in,
                                        const std::optional<std::string>& count_in) {
  // Filled by position; the last two have the same type, so exchanging them would still compile.
  into_targets.push_back({name, delimiter_in, count_in});
  // Only the receiving item becomes an operand. Code that needs the DELIMITER IN and COUNT IN
  // items has to read them from into_targets.
  if (!name.empty()) _add_unique_operand(name);
}

void UnstringStatement::set_pointer_variable(const std::string& text) {
  pointer_variable = text;
  if (!text.empty()) _add_unique_operand(text);
}

void UnstringStatement::set_tallying_variable(const std::string& text) {
  tallying_variable = text;
  if (!text.empty()) _add_unique_operand(text);
}

void UnstringStatement::set_on_overflow_clause(StatementList statements) {
  _adopt_clause(on_overflow, std::move(statements));
}

void UnstringStatement::set_not_on_overflow_clause(StatementList statements) {
  _adopt_clause(not_on_overflow, std::move(statements));
}

// The lookup follows the same contract as the one in StringStatement, including the non-null
// answer for a clause that was never set.
const ClauseField* UnstringStatement::find_clause(std::string_view name) const {
  if (name == "on_overflow") return &on_overflow;
  if (name == "not_on_overflow") return &not_on_overflow;
  return CobolStatement::find_clause(name);
}

void UnstringStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("source", source);
  out.member("delimiters", delimiters);
  // Created as an array up front, so an UNSTRING without targets writes an empty array.
  Json targets = Json::array();
  for (const UnstringTarget& target : into_targets)
    targets.push_back(Json{{"name", target.name},
                           {"delimiter_in", support::json_or_null(target.delimiter_in)},
                           {"count_in", support::json_or_null(target.count_in)}});
  out.member("into_targets", std::move(targets));
  out.member("pointer_variable", pointer_variable);
  out.member("tallying_variable", tallying_variable);
  _write_clauses(out, {"on_overflow", "not_on_overflow"}, /*omit_empty=*/true);
}

// --- InitializeStatement -------------------------------------------------------

InitializeStatement::InitializeStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"INITIALIZE">(), std::move(location)) {}

InitializeStatement::~InitializeStatement() = default;

std::string InitializeStatement::class_name() const { return "InitializeStatement"; }

void InitializeStatement::add_target(const std::string& text) {
  targets.push_back(text);
  if (!text.empty()) _add_unique_operand(text);
}

void InitializeStatement::add_replacing_clause(const std::string& category,
                                               const std::string& value) {
  // Neither the category nor the value is passed on as an operand; INITIALIZE registers only its
  // targets.
  replacing_clauses.push_back({category, value});
}

void InitializeStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("targets", targets);
  out.member("with_filler", with_filler);
  Json clauses = Json::array();
  for (const InitializeReplacing& clause : replacing_clauses)
    clauses.push_back(Json{{"category", clause.category}, {"value", clause.value}});
  out.member("replacing_clauses", std::move(clauses));
  if (to_value) out.member("to_value", *to_value);
  // The constant is enough because the key is left out when the flag is false, so a reader takes a
  // missing key as false.
  if (to_default) out.member("to_default", true);
}

// --- InspectStatement ----------------------------------------------------------

InspectStatement::InspectStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"INSPECT">(), std::move(location)) {}

InspectStatement::~InspectStatement() = default;

std::string InspectStatement::class_name() const { return "InspectStatement"; }

void InspectStatement::set_target(const std::string& text) {
  target = text;
  if (!text.empty()) _add_unique_operand(text, true);
}

void InspectStatement::set_inspect_type(const std::string& type) { inspect_type = type; }

// Leaves the BEFORE and AFTER qualifiers untouched; only the four-argument overload sets them.
void InspectStatement::set_converting(const std::string& from, const std::string& to) {
  converting_from = from;
  converting_to = to;
}

void InspectStatement::set_converting(const std::string& from, const std::string& to,
                                      const std::optional<std::string>& before,
                                      const std::optional<std::string>& after) {
  set_converting(from, to);
  // Assigned unconditionally, so an absent qualifier clears one stored by an earlier call.
  converting_before = before;
  converting_after = after;
}

void InspectStatement::add_tallying_clause(const std::string& counter,
                                           const std::string& for_type) {
  // The three empty optionals select the five-argument overload, which does the storing and
  // registers the counter. Counter WS-N with CHARACTERS becomes a clause with those two texts and
  // no value, BEFORE or AFTER.
  add_tallying_clause(counter, for_type, std::nullopt, std::nullopt, std::nullopt);
}

void InspectStatement::add_tallying_clause(const std::string& counter, const std::string& for_type,
                                           const std::optional<std::string>& value,
                                           const std::optional<std::string>& before,
                                           const std::optional<std::string>& after) {
  // The clause is kept even when its counter is empty; in that case only the operand is skipped.
  tallying_clauses.push_back({counter, for_type, value, before, after});
  if (!counter.empty()) _add_unique_operand(counter);
}

void InspectStatement::add_replacing_clause(const std::string& replace_type,
                                            const std::string& from_value,
                                            const std::string& to_value,
                                            const std::optional<std::string>& before,
                                            const std::optional<std::string>& after) {
  // The five values follow the member order of ReplacingClause. Mixing up the first three, or the
  // last two, would go unnoticed by the compiler.
  replacing_clauses.push_back({replace_type, from_value, to_value, before, after});
}

void InspectStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("target", target);
  out.member("inspect_type", inspect_type);
  Json tallying = Json::array();
  for (const TallyingClause& clause : tallying_clauses)
    tallying.push_back(Json{{"counter", clause.counter},
                            {"for_type", clause.for_type},
                            {"value", support::json_or_null(clause.value)},
                            {"before", support::json_or_null(clause.before)},
                            {"after", support::json_or_null(clause.after)}});
  out.member("tallying_clauses", std::move(tallying));
  // Both arrays are written whatever inspect_type says, so an INSPECT that only tallies still
  // carries an empty replacing_clauses.
  Json replacing = Json::array();
  for (const ReplacingClause& clause : replacing_clauses)
    replacing.push_back(Json{{"replace_type", clause.replace_type},
                             {"from_value", clause.from_value},
                             {"to_value", clause.to_value},
                             {"before", support::json_or_null(clause.before)},
                             {"after", support::json_or_null(clause.after)}});
  out.member("replacing_clauses", std::move(replacing));
  // The from text alone decides, which works because the setters fill from and to together. From
  // 'abc' and to 'xyz' without qualifiers gives an object with those two texts and null for before
  // and after.
  if (converting_from)
    out.member("converting", Json{{"from", *converting_from},
                                  {"to", support::json_or_null(converting_to)},
                                  {"before", support::json_or_null(converting_before)},
                                  {"after", support::json_or_null(converting_after)}});
  else
    out.member("converting", nullptr);
}

}  // namespace korvane::models::statements
