#include "korvane/models/statements/simple_nodes.hpp"

#include <utility>

namespace korvane::models::statements {

// --- no-operation and listing statements ----------------------------------------

ContinueStatement::ContinueStatement(std::optional<SourceLocation> location)
    : CobolStatement("CONTINUE", std::move(location)) {}
ContinueStatement::~ContinueStatement() = default;
std::string ContinueStatement::class_name() const { return "ContinueStatement"; }

NextSentenceStatement::NextSentenceStatement(std::optional<SourceLocation> location)
    : CobolStatement("NEXT SENTENCE", std::move(location)) {}
NextSentenceStatement::~NextSentenceStatement() = default;
std::string NextSentenceStatement::class_name() const { return "NextSentenceStatement"; }

EjectStatement::EjectStatement(std::optional<SourceLocation> location)
    : CobolStatement("EJECT", std::move(location)) {}
EjectStatement::~EjectStatement() = default;
std::string EjectStatement::class_name() const { return "EjectStatement"; }

SkipStatement::SkipStatement(std::optional<SourceLocation> location, int lines_)
    : CobolStatement("SKIP", std::move(location)), lines(lines_) {}
SkipStatement::~SkipStatement() = default;
std::string SkipStatement::class_name() const { return "SkipStatement"; }
Json SkipStatement::to_dict() const {
  Json out = CobolStatement::to_dict();
  out["lines"] = lines;
  return out;
}

// --- EXIT and GOBACK ----------------------------------------------------------------

ExitStatement::ExitStatement(std::optional<SourceLocation> location)
    : CobolStatement("EXIT", std::move(location)) {}
ExitStatement::~ExitStatement() = default;
std::string ExitStatement::class_name() const { return "ExitStatement"; }
void ExitStatement::set_exit_type(const std::string& value) { exit_type = value; }
Json ExitStatement::to_dict() const {
  Json out = CobolStatement::to_dict();
  out["exit_type"] = support::json_or_null(exit_type);
  return out;
}

GobackStatement::GobackStatement(std::optional<SourceLocation> location)
    : CobolStatement("GOBACK", std::move(location)) {}
GobackStatement::~GobackStatement() = default;
std::string GobackStatement::class_name() const { return "GobackStatement"; }
void GobackStatement::set_returning_value(const std::string& value) {
  returning_value = value;
  _add_unique_operand(value);
}
Json GobackStatement::to_dict() const {
  Json out = CobolStatement::to_dict();
  out["returning_value"] = support::json_or_null(returning_value);
  return out;
}

// --- CANCEL and ALTER ------------------------------------------------------------------

CancelStatement::CancelStatement(std::optional<SourceLocation> location)
    : CobolStatement("CANCEL", std::move(location)) {}
CancelStatement::~CancelStatement() = default;
std::string CancelStatement::class_name() const { return "CancelStatement"; }
void CancelStatement::add_program_name(const std::string& name) {
  program_names.push_back(name);
  _add_unique_operand(name);
}
Json CancelStatement::to_dict() const {
  Json out = CobolStatement::to_dict();
  out["program_names"] = program_names;
  return out;
}

Json Alteration::to_dict() const {
  return Json{{"from_paragraph", from_paragraph}, {"to_paragraph", to_paragraph}};
}

AlterStatement::AlterStatement(std::optional<SourceLocation> location)
    : CobolStatement("ALTER", std::move(location)) {}
AlterStatement::~AlterStatement() = default;
std::string AlterStatement::class_name() const { return "AlterStatement"; }
void AlterStatement::add_alteration(const std::string& from_paragraph,
                                    const std::string& to_paragraph) {
  alterations.push_back(Alteration{from_paragraph, to_paragraph});
  _add_unique_operand(from_paragraph);
  _add_unique_operand(to_paragraph);
}
Json AlterStatement::to_dict() const {
  Json out = CobolStatement::to_dict();
  Json pairs = Json::array();
  for (const auto& alteration : alterations) pairs.push_back(alteration.to_dict());
  out["alterations"] = std::move(pairs);
  return out;
}

// --- GENERATE, RELEASE, RETURN ------------------------------------------------------------

GenerateStatement::GenerateStatement(std::optional<SourceLocation> location)
    : CobolStatement("GENERATE", std::move(location)) {}
GenerateStatement::~GenerateStatement() = default;
std::string GenerateStatement::class_name() const { return "GenerateStatement"; }
void GenerateStatement::set_report_name(const std::string& name) {
  report_name = name;
  _add_unique_operand(name);
}
Json GenerateStatement::to_dict() const {
  Json out = CobolStatement::to_dict();
  out["report_name"] = support::json_or_null(report_name);
  return out;
}

ReleaseStatement::ReleaseStatement(std::optional<SourceLocation> location)
    : CobolStatement("RELEASE", std::move(location)) {}
ReleaseStatement::~ReleaseStatement() = default;
std::string ReleaseStatement::class_name() const { return "ReleaseStatement"; }
void ReleaseStatement::set_record_name(const std::string& name) {
  record_name = name;
  _add_unique_operand(name);
}
void ReleaseStatement::set_from_source(const std::string& name) {
  from_source = name;
  _add_unique_operand(name);
}
Json ReleaseStatement::to_dict() const {
  Json out = CobolStatement::to_dict();
  out["record_name"] = support::json_or_null(record_name);
  out["from_source"] = support::json_or_null(from_source);
  return out;
}

ReturnStatement::ReturnStatement(std::optional<SourceLocation> location)
    : CobolStatement("RETURN", std::move(location)) {}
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
void ReturnStatement::set_at_end_clause(StatementList statements) {
  _adopt_clause(at_end, std::move(statements));
}
void ReturnStatement::set_not_at_end_clause(StatementList statements) {
  _adopt_clause(not_at_end, std::move(statements));
}
const ClauseField* ReturnStatement::find_clause(std::string_view name) const {
  if (name == "at_end") return &at_end;
  if (name == "not_at_end") return &not_at_end;
  return CobolStatement::find_clause(name);
}
Json ReturnStatement::to_dict() const {
  Json out = CobolStatement::to_dict();
  out["file_name"] = support::json_or_null(file_name);
  out["into_target"] = support::json_or_null(into_target);
  out.update(_serialize_clauses({"at_end", "not_at_end"}, /*omit_empty=*/true));
  return out;
}

// --- USE ----------------------------------------------------------------------------------

UseStatement::UseStatement(std::optional<SourceLocation> location)
    : CobolStatement("USE", std::move(location)) {}
UseStatement::~UseStatement() = default;
std::string UseStatement::class_name() const { return "UseStatement"; }
void UseStatement::set_global(bool value) { is_global = value; }
void UseStatement::set_use_type(const std::string& value) { use_type = value; }
void UseStatement::add_file_name(const std::string& name) {
  file_names.push_back(name);
  _add_unique_operand(name);
}
Json UseStatement::to_dict() const {
  Json out = CobolStatement::to_dict();
  out["is_global"] = is_global;
  out["use_type"] = support::json_or_null(use_type);
  out["file_names"] = file_names;
  return out;
}

// --- COMMIT and ROLLBACK ---------------------------------------------------------------------

CommitStatement::CommitStatement(std::optional<SourceLocation> location)
    : CobolStatement("COMMIT", std::move(location)) {}
CommitStatement::~CommitStatement() = default;
std::string CommitStatement::class_name() const { return "CommitStatement"; }

RollbackStatement::RollbackStatement(std::optional<SourceLocation> location)
    : CobolStatement("ROLLBACK", std::move(location)) {}
RollbackStatement::~RollbackStatement() = default;
std::string RollbackStatement::class_name() const { return "RollbackStatement"; }
void RollbackStatement::set_rollback_work(bool value) { rollback_work = value; }
Json RollbackStatement::to_dict() const {
  Json out = CobolStatement::to_dict();
  out["rollback_work"] = rollback_work;
  return out;
}

}  // namespace korvane::models::statements
