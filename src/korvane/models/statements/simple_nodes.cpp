/*
 * Builds, fills and serializes the model nodes for statements that carry little beyond a verb.
 * Each constructor hands the verb text and location to CobolStatement, whose statement_type tells
 * the statements apart in the output. Setters that take a name keep it twice: in the node's own
 * field, which records its role, and in the shared operands list through _add_unique_operand,
 * which drops repeats. Each _write_fields override calls the base first and then appends its own
 * keys; nodes without an override write just the base keys.
 */
#include "korvane/models/statements/simple_nodes.hpp"

#include <utility>

namespace korvane::models::statements {

// --- no-operation and listing statements ----------------------------------------

ContinueStatement::ContinueStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"CONTINUE">(), std::move(location)) {}
ContinueStatement::~ContinueStatement() = default;
std::string ContinueStatement::class_name() const { return "ContinueStatement"; }

NextSentenceStatement::NextSentenceStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"NEXT SENTENCE">(), std::move(location)) {}
NextSentenceStatement::~NextSentenceStatement() = default;
std::string NextSentenceStatement::class_name() const { return "NextSentenceStatement"; }

EjectStatement::EjectStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"EJECT">(), std::move(location)) {}
EjectStatement::~EjectStatement() = default;
std::string EjectStatement::class_name() const { return "EjectStatement"; }

SkipStatement::SkipStatement(std::optional<SourceLocation> location, int lines_)
    : CobolStatement(support::interned<"SKIP">(), std::move(location)), lines(lines_) {}
SkipStatement::~SkipStatement() = default;
std::string SkipStatement::class_name() const { return "SkipStatement"; }
void SkipStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("lines", lines);
}

// The flag is not stored. It only picks the verb text, so code that has to tell the two forms
// apart must compare statement_type.
TraceStatement::TraceStatement(std::optional<SourceLocation> location, bool ready)
    : CobolStatement(
          ready ? support::interned<"READY TRACE">() : support::interned<"RESET TRACE">(),
          std::move(location)) {}
TraceStatement::~TraceStatement() = default;
std::string TraceStatement::class_name() const { return "TraceStatement"; }

// As in TraceStatement, the choice survives only in statement_type, which the base already writes,
// so no extra field or key is needed.
ServiceStatement::ServiceStatement(std::optional<SourceLocation> location, bool reload)
    : CobolStatement(
          reload ? support::interned<"SERVICE RELOAD">() : support::interned<"SERVICE LABEL">(),
          std::move(location)) {}
ServiceStatement::~ServiceStatement() = default;
std::string ServiceStatement::class_name() const { return "ServiceStatement"; }

EnterStatement::EnterStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"ENTER">(), std::move(location)) {}
EnterStatement::~EnterStatement() = default;
std::string EnterStatement::class_name() const { return "EnterStatement"; }

// --- EXIT and GOBACK ----------------------------------------------------------------

ExitStatement::ExitStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"EXIT">(), std::move(location)) {}
ExitStatement::~ExitStatement() = default;
std::string ExitStatement::class_name() const { return "ExitStatement"; }
// Indexed by the ExitType value, so the order must follow the enumerators: PERFORM_CYCLE is 4 and
// picks "PERFORM CYCLE", written with a space. A new enumerator needs its text at the same
// position, or the lookup gives a wrong name or reads past the end.
constexpr std::string_view kExitTypeNames[] = {"PROGRAM", "SECTION",       "PARAGRAPH",
                                               "PERFORM", "PERFORM CYCLE", "METHOD"};

std::string_view exit_type_value(ExitType type) {
  return kExitTypeNames[static_cast<std::size_t>(type)];
}

void ExitStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  // A plain EXIT has no type and is written as an explicit null, so the key is present in both
  // cases.
  if (exit_type)
    out.member("exit_type", exit_type_value(*exit_type));
  else
    out.member("exit_type", nullptr);
}

GobackStatement::GobackStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"GOBACK">(), std::move(location)) {}
GobackStatement::~GobackStatement() = default;
std::string GobackStatement::class_name() const { return "GobackStatement"; }
void GobackStatement::set_returning_value(const std::string& value) {
  returning_value = value;
  _add_unique_operand(value);
}
void GobackStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("returning_value", returning_value);
}

// --- CANCEL and ALTER ------------------------------------------------------------------

CancelStatement::CancelStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"CANCEL">(), std::move(location)) {}
CancelStatement::~CancelStatement() = default;
std::string CancelStatement::class_name() const { return "CancelStatement"; }
// The two lists differ on repeats: CANCEL A B A leaves program_names as A, B, A and the operands
// as A, B.
void CancelStatement::add_program_name(const std::string& name) {
  program_names.push_back(name);
  _add_unique_operand(name);
}
void CancelStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("program_names", program_names);
}

Json Alteration::to_dict() const {
  return Json{{"from_paragraph", from_paragraph}, {"to_paragraph", to_paragraph}};
}

AlterStatement::AlterStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"ALTER">(), std::move(location)) {}
AlterStatement::~AlterStatement() = default;
std::string AlterStatement::class_name() const { return "AlterStatement"; }
// The pair is kept whole while its names are registered one by one, source before target. ALTER P1
// TO P2 followed by P2 TO P3 gives two pairs but the operands P1, P2, P3.
void AlterStatement::add_alteration(const std::string& from_paragraph,
                                    const std::string& to_paragraph) {
  alterations.push_back(Alteration{from_paragraph, to_paragraph});
  _add_unique_operand(from_paragraph);
  _add_unique_operand(to_paragraph);
}
void AlterStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  // Starts as an array so that a node without pairs still writes an empty list.
  Json pairs = Json::array();
  for (const auto& alteration : alterations) pairs.push_back(alteration.to_dict());
  out.member("alterations", std::move(pairs));
}

// --- GENERATE, RELEASE, RETURN ------------------------------------------------------------

GenerateStatement::GenerateStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"GENERATE">(), std::move(location)) {}
GenerateStatement::~GenerateStatement() = default;
std::string GenerateStatement::class_name() const { return "GenerateStatement"; }
void GenerateStatement::set_report_name(const std::string& name) {
  report_name = name;
  _add_unique_operand(name);
}
void GenerateStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("report_name", report_name);
}

ReleaseStatement::ReleaseStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"RELEASE">(), std::move(location)) {}
ReleaseStatement::~ReleaseStatement() = default;
std::string ReleaseStatement::class_name() const { return "ReleaseStatement"; }
void ReleaseStatement::set_record_name(const std::string& name) {
  record_name = name;
  _add_unique_operand(name);
}
// Operands follow the order of the calls, not that of the output keys: calling this before
// set_record_name puts the source first.
void ReleaseStatement::set_from_source(const std::string& name) {
  from_source = name;
  _add_unique_operand(name);
}
void ReleaseStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("record_name", record_name);
  out.member("from_source", from_source);
}

ReturnStatement::ReturnStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"RETURN">(), std::move(location)) {}
ReturnStatement::~ReturnStatement() = default;
std::string ReturnStatement::class_name() const { return "ReturnStatement"; }
void ReturnStatement::set_file_name(const std::string& name) {
  file_name = name;
  _add_unique_operand(name);
}
void ReturnStatement::set_into_target(const std::string& name) {
  into_target = name;
  _add_unique_operand(name);
}
// An empty list still counts as set: the field then holds an empty list rather than nothing. A
// second call detaches the previous statements from this node before the new ones become its
// children.
void ReturnStatement::set_at_end_clause(StatementList statements) {
  _adopt_clause(at_end, std::move(statements));
}
void ReturnStatement::set_not_at_end_clause(StatementList statements) {
  _adopt_clause(not_at_end, std::move(statements));
}
// Maps the clause names to the two members, which lets the base's _set_clause and _write_clauses
// reach them by name. The pointer is non-null even when the clause was never set, so callers must
// also test the field itself. Other names fall through to the clauses the base keeps.
const ClauseField* ReturnStatement::find_clause(std::string_view name) const {
  if (name == "at_end") return &at_end;
  if (name == "not_at_end") return &not_at_end;
  return CobolStatement::find_clause(name);
}
void ReturnStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("file_name", file_name);
  out.member("into_target", into_target);
  // These names must match the ones find_clause knows; a misspelt one would go to the base lookup
  // and, finding nothing, be left out silently. A clause that is unset or holds no statements gets
  // no key at all.
  _write_clauses(out, {"at_end", "not_at_end"}, /*omit_empty=*/true);
}

// --- USE ----------------------------------------------------------------------------------

UseStatement::UseStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"USE">(), std::move(location)) {}
UseStatement::~UseStatement() = default;
std::string UseStatement::class_name() const { return "UseStatement"; }
void UseStatement::set_global(bool value) { is_global = value; }
constexpr std::string_view kUseTypeNames[] = {"EXCEPTION", "ERROR", "DEBUGGING"};
// DEBUGGING has the value 2, so three names are required. This checks the count but not the order,
// which has to be kept in step with UseType by hand.
static_assert(std::size(kUseTypeNames) == static_cast<std::size_t>(UseType::DEBUGGING) + 1);

std::string_view use_type_value(UseType type) {
  return kUseTypeNames[static_cast<std::size_t>(type)];
}

void UseStatement::set_use_type(UseType value) { use_type = value; }
// An open mode takes the same path as a file name, so INPUT also ends up among the operands.
// Repeats stay in file_names but not in operands.
void UseStatement::add_file_name(const std::string& name) {
  file_names.push_back(name);
  _add_unique_operand(name);
}
void UseStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("is_global", is_global);
  if (use_type)
    out.member("use_type", use_type_value(*use_type));
  else
    out.member("use_type", nullptr);
  out.member("file_names", file_names);
}

// --- COMMIT and ROLLBACK ---------------------------------------------------------------------

CommitStatement::CommitStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"COMMIT">(), std::move(location)) {}
CommitStatement::~CommitStatement() = default;
std::string CommitStatement::class_name() const { return "CommitStatement"; }

RollbackStatement::RollbackStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"ROLLBACK">(), std::move(location)) {}
RollbackStatement::~RollbackStatement() = default;
std::string RollbackStatement::class_name() const { return "RollbackStatement"; }
// Kept apart from statement_type, which is "ROLLBACK" with or without WORK, so the output shows
// the difference only in this flag.
void RollbackStatement::set_rollback_work(bool value) { rollback_work = value; }
void RollbackStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("rollback_work", rollback_work);
}

}  // namespace korvane::models::statements
