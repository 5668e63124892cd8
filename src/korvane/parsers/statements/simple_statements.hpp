/*
 * Declares the parsers of COBOL statements that are little more than a verb and its operands. In
 * each class matches tests for the statement at the cursor and parse reads it into a node.
 * try_parse_nested_statement gets a parser from the registry and calls parse on the same stream,
 * consuming nothing itself in between. A verb added here also belongs in the verb tables of
 * statement_reading.cpp, or the operand lists of the statement before it may run on into it.
 */
#pragma once

// Parsers of the short one-verb statements. Each is stateless: one instance
// serves every statement of its kind.

#include "korvane/core/parser_interfaces.hpp"
#include "korvane/models/statements/statement_base.hpp"

namespace korvane::parsers::statements {

// A forward declaration is enough, since the class appears below only as a reference parameter.
class StatementScope;

// CONTINUE does nothing at run time: control goes on to the next statement, not past the next
// period as with NEXT SENTENCE.
class ContinueStatementParser : public core::IStatementParser {
 public:
  ~ContinueStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  // The context may be null; report_parse_error then only writes a debug message and records no
  // error.
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed,
                         core::ParseContext* context = nullptr) const override;
};

// The verb tables hold NEXT alone, so is_statement_boundary answers true at that word without
// looking for SENTENCE.
class NextSentenceStatementParser : public core::IStatementParser {
 public:
  ~NextSentenceStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed,
                         core::ParseContext* context = nullptr) const override;
};

// A period after EJECT does not end the sentence around it: for "EJECT ." sentence_closed steps
// back over the period, finds the directive and answers false.
class EjectStatementParser : public core::IStatementParser {
 public:
  ~EjectStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed,
                         core::ParseContext* context = nullptr) const override;
};

// SKIP1, SKIP2 and SKIP3 are three token kinds and three words in the verb tables, so one
// matches_keyword call names only one of them.
class SkipStatementParser : public core::IStatementParser {
 public:
  ~SkipStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed,
                         core::ParseContext* context = nullptr) const override;
};

// READY TRACE and RESET TRACE, the debugging statements.
class TraceStatementParser : public core::IStatementParser {
 public:
  ~TraceStatementParser() override;
  // READY and RESET are separate verbs, and either one ends the statement before it, whether or
  // not TRACE follows.
  bool matches(core::ITokenStream& lexeme_feed) const override;
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed,
                         core::ParseContext* context = nullptr) const override;
};

// SERVICE LABEL and SERVICE RELOAD identifier.
class ServiceStatementParser : public core::IStatementParser {
 public:
  ~ServiceStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed,
                         core::ParseContext* context = nullptr) const override;
};

// ENTER language-name [routine-name].
class EnterStatementParser : public core::IStatementParser {
 public:
  ~EnterStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed,
                         core::ParseContext* context = nullptr) const override;
};

// A plain EXIT has no effect at run time; it gives a PERFORM THRU range a paragraph to end on.
class ExitStatementParser : public core::IStatementParser {
 public:
  ~ExitStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed,
                         core::ParseContext* context = nullptr) const override;
};

class GobackStatementParser : public core::IStatementParser {
 public:
  ~GobackStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed,
                         core::ParseContext* context = nullptr) const override;
};

class CancelStatementParser : public core::IStatementParser {
 public:
  ~CancelStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed,
                         core::ParseContext* context = nullptr) const override;
};

// ALTER changes the target of a GO TO at run time, so the GO TO as written may not show where
// control goes.
class AlterStatementParser : public core::IStatementParser {
 public:
  ~AlterStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed,
                         core::ParseContext* context = nullptr) const override;
};

class GenerateStatementParser : public core::IStatementParser {
 public:
  ~GenerateStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed,
                         core::ParseContext* context = nullptr) const override;
};

// RELEASE names a record, not a file, and passes it to the sort from an input procedure.
class ReleaseStatementParser : public core::IStatementParser {
 public:
  ~ReleaseStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed,
                         core::ParseContext* context = nullptr) const override;
};

// RETURN is the counterpart of RELEASE: it names the sort or merge file and fetches the next
// ordered record in an output procedure.
class ReturnStatementParser : public core::IStatementParser {
 public:
  ~ReturnStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed,
                         core::ParseContext* context = nullptr) const override;
  // The statements of one AT END or NOT AT END body, up to the word that
  // ends it (left at the cursor).
  static models::statements::StatementList _parse_clause_stmts(StatementScope& scope);
};

// USE is not executed in sequence; it states when the procedures of its declarative section run.
class UseStatementParser : public core::IStatementParser {
 public:
  ~UseStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed,
                         core::ParseContext* context = nullptr) const override;
};

// COMMIT and ROLLBACK are listed both as token kinds and as words, so is_statement_boundary still
// knows them when the lexer gives a plain identifier.
class CommitStatementParser : public core::IStatementParser {
 public:
  ~CommitStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed,
                         core::ParseContext* context = nullptr) const override;
};

class RollbackStatementParser : public core::IStatementParser {
 public:
  ~RollbackStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed,
                         core::ParseContext* context = nullptr) const override;
};

}  // namespace korvane::parsers::statements
