#pragma once

// Model nodes of the short one-verb statements: CONTINUE, NEXT SENTENCE,
// EJECT, SKIP1-3, READY TRACE, RESET TRACE, SERVICE LABEL, SERVICE RELOAD,
// ENTER, EXIT, GOBACK, CANCEL, ALTER,
// GENERATE, RELEASE, RETURN, USE, COMMIT and ROLLBACK.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/models/statements/statement_base.hpp"
#include "korvane/support/json.hpp"
#include "korvane/syntax/ast_node.hpp"

namespace korvane::models::statements {

class ContinueStatement : public CobolStatement {
 public:
  explicit ContinueStatement(std::optional<SourceLocation> location);
  ~ContinueStatement() override;
  std::string class_name() const override;
};

class NextSentenceStatement : public CobolStatement {
 public:
  explicit NextSentenceStatement(std::optional<SourceLocation> location);
  ~NextSentenceStatement() override;
  std::string class_name() const override;
};

// Listing directive: page eject, no run-time effect.
class EjectStatement : public CobolStatement {
 public:
  explicit EjectStatement(std::optional<SourceLocation> location);
  ~EjectStatement() override;
  std::string class_name() const override;
};

// SKIP1, SKIP2 or SKIP3: blank listing lines, no run-time effect.
class SkipStatement : public CobolStatement {
 public:
  SkipStatement(std::optional<SourceLocation> location, int lines = 1);
  ~SkipStatement() override;
  std::string class_name() const override;
  void _write_fields(support::JsonSink& out) const override;

  int lines = 1;
};

// READY TRACE or RESET TRACE: turns the compiler's paragraph trace on or
// off; no effect on data or on the flow of control.
class TraceStatement : public CobolStatement {
 public:
  // `ready`: READY TRACE (written "READY TRACE"), else RESET TRACE.
  TraceStatement(std::optional<SourceLocation> location, bool ready);
  ~TraceStatement() override;
  std::string class_name() const override;
};

// SERVICE LABEL or SERVICE RELOAD: a note to the compiler (a restart point
// for a debugger, storage of an SQL program to refresh); no effect on data
// or on the flow of control. SERVICE RELOAD's item is its one operand.
class ServiceStatement : public CobolStatement {
 public:
  // `reload`: SERVICE RELOAD (written "SERVICE RELOAD"), else SERVICE LABEL.
  ServiceStatement(std::optional<SourceLocation> location, bool reload);
  ~ServiceStatement() override;
  std::string class_name() const override;
};

// ENTER language-name [routine-name]: the old switch to another language,
// which the compiler takes as a comment. The names are its operands.
class EnterStatement : public CobolStatement {
 public:
  explicit EnterStatement(std::optional<SourceLocation> location);
  ~EnterStatement() override;
  std::string class_name() const override;
};

// What an EXIT leaves; written "PROGRAM", "SECTION", "PARAGRAPH", "PERFORM",
// "PERFORM CYCLE".
enum class ExitType { PROGRAM, SECTION, PARAGRAPH, PERFORM, PERFORM_CYCLE, METHOD };
std::string_view exit_type_value(ExitType type);
// EXIT PROGRAM, or EXIT METHOD, which returns from a method to the program
// that INVOKEd it as EXIT PROGRAM returns from a called program.
inline bool exits_program(ExitType type) {
  return type == ExitType::PROGRAM || type == ExitType::METHOD;
}

class ExitStatement : public CobolStatement {
 public:
  explicit ExitStatement(std::optional<SourceLocation> location);
  ~ExitStatement() override;
  std::string class_name() const override;
  void _write_fields(support::JsonSink& out) const override;

  // None for a plain EXIT.
  std::optional<ExitType> exit_type;
};

class GobackStatement : public CobolStatement {
 public:
  explicit GobackStatement(std::optional<SourceLocation> location);
  ~GobackStatement() override;
  std::string class_name() const override;
  void set_returning_value(const std::string& value);
  void _write_fields(support::JsonSink& out) const override;

  std::optional<std::string> returning_value;
};

class CancelStatement : public CobolStatement {
 public:
  explicit CancelStatement(std::optional<SourceLocation> location);
  ~CancelStatement() override;
  std::string class_name() const override;
  void add_program_name(const std::string& name);
  void _write_fields(support::JsonSink& out) const override;

  // In source order, repeats kept.
  support::TextList program_names;
};

// One ALTER pair: the paragraph whose GO TO is altered and its new target.
struct Alteration {
  std::string from_paragraph;
  std::string to_paragraph;

  bool operator==(const Alteration&) const = default;
  Json to_dict() const;
};

class AlterStatement : public CobolStatement {
 public:
  explicit AlterStatement(std::optional<SourceLocation> location);
  ~AlterStatement() override;
  std::string class_name() const override;
  void add_alteration(const std::string& from_paragraph, const std::string& to_paragraph);
  void _write_fields(support::JsonSink& out) const override;

  std::vector<Alteration> alterations;
};

// Report Writer GENERATE.
class GenerateStatement : public CobolStatement {
 public:
  explicit GenerateStatement(std::optional<SourceLocation> location);
  ~GenerateStatement() override;
  std::string class_name() const override;
  void set_report_name(const std::string& name);
  void _write_fields(support::JsonSink& out) const override;

  std::optional<std::string> report_name;
};

// RELEASE record [FROM identifier], inside a SORT input procedure.
class ReleaseStatement : public CobolStatement {
 public:
  explicit ReleaseStatement(std::optional<SourceLocation> location);
  ~ReleaseStatement() override;
  std::string class_name() const override;
  void set_record_name(const std::string& name);
  void set_from_source(const std::string& name);
  void _write_fields(support::JsonSink& out) const override;

  std::optional<std::string> record_name;
  std::optional<std::string> from_source;
};

// RETURN file [RECORD] [INTO identifier] [AT END ...] [NOT AT END ...].
class ReturnStatement : public CobolStatement {
 public:
  explicit ReturnStatement(std::optional<SourceLocation> location);
  ~ReturnStatement() override;
  std::string class_name() const override;
  void set_file_name(const std::string& name);
  void set_into_target(const std::string& name);
  void set_at_end_clause(StatementList statements);
  void set_not_at_end_clause(StatementList statements);
  const ClauseField* find_clause(std::string_view name) const override;
  void _write_fields(support::JsonSink& out) const override;

  std::optional<std::string> file_name;
  std::optional<std::string> into_target;
  ClauseField at_end;
  ClauseField not_at_end;
};

// What a USE declares; written "EXCEPTION", "ERROR", "DEBUGGING".
enum class UseType { EXCEPTION, ERROR, DEBUGGING };
std::string_view use_type_value(UseType type);

// USE [GLOBAL] AFTER ... EXCEPTION/ERROR PROCEDURE ON files, or USE FOR
// DEBUGGING: the head of a declarative section.
class UseStatement : public CobolStatement {
 public:
  explicit UseStatement(std::optional<SourceLocation> location);
  ~UseStatement() override;
  std::string class_name() const override;
  void set_global(bool value);
  void set_use_type(UseType value);
  // A file name, or an open mode (INPUT, OUTPUT, I-O, EXTEND) standing for
  // every file opened that way.
  void add_file_name(const std::string& name);
  void _write_fields(support::JsonSink& out) const override;

  bool is_global = false;
  std::optional<UseType> use_type;
  support::TextList file_names;
};

class CommitStatement : public CobolStatement {
 public:
  explicit CommitStatement(std::optional<SourceLocation> location);
  ~CommitStatement() override;
  std::string class_name() const override;
};

class RollbackStatement : public CobolStatement {
 public:
  explicit RollbackStatement(std::optional<SourceLocation> location);
  ~RollbackStatement() override;
  std::string class_name() const override;
  void set_rollback_work(bool value);
  void _write_fields(support::JsonSink& out) const override;

  // True when ROLLBACK WORK was written.
  bool rollback_work = false;
};

}  // namespace korvane::models::statements
