// The one-verb statement parsers: recognition, the fields each records and
// where each leaves the cursor.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "korvane/core/parser_registry.hpp"
#include "korvane/models/statements/simple_nodes.hpp"
#include "korvane/parsers/statements/simple_statements.hpp"
#include "statement_fixture.hpp"

namespace korvane::testing {
namespace {

using namespace parsers::statements;
using namespace models::statements;

// Parses one-verb statements and checks the node class, chosen keys of its serialised form and the
// token left at the cursor. This registry holds the parsers under test and no parser for MOVE;
// parse_one hands it to parse_first_statement, and the result carries the node together with the
// next token. The table test covers the plain forms, and the later tests look inside RETURN bodies
// and at where CANCEL stops. A source that no registered parser takes comes back with the mark
// <unclaimed> as its next token.
std::unique_ptr<core::StatementParserRegistry> plain_registry() {
  auto registry = std::make_unique<core::StatementParserRegistry>();
  registry->register_parser(std::make_shared<ContinueStatementParser>());
  registry->register_parser(std::make_shared<NextSentenceStatementParser>());
  registry->register_parser(std::make_shared<EjectStatementParser>());
  registry->register_parser(std::make_shared<SkipStatementParser>());
  registry->register_parser(std::make_shared<ExitStatementParser>());
  registry->register_parser(std::make_shared<GobackStatementParser>());
  registry->register_parser(std::make_shared<CancelStatementParser>());
  registry->register_parser(std::make_shared<AlterStatementParser>());
  registry->register_parser(std::make_shared<GenerateStatementParser>());
  registry->register_parser(std::make_shared<ReleaseStatementParser>());
  registry->register_parser(std::make_shared<ReturnStatementParser>());
  registry->register_parser(std::make_shared<UseStatementParser>());
  registry->register_parser(std::make_shared<CommitStatementParser>());
  registry->register_parser(std::make_shared<RollbackStatementParser>());
  return registry;
}

using Parsed = ParsedStatement;

Parsed parse_one(std::string_view source, core::IParseHost* host = nullptr) {
  // Built on the first call and shared by the tests in this file, so a parser that kept state from
  // one source would disturb the next.
  static const auto registry = plain_registry();
  // A null host is enough for tests that look at the node and cursor; a test that counts warnings
  // passes its own host.
  return parse_first_statement(source, *registry, host);
}

TEST(PlainVerbs, FormsFieldsAndCursor) {
  // A row lists just the keys it cares about: with {} as fields, the class, the location and the
  // cursor are still checked.
  struct Case {
    const char* source;
    const char* class_name;
    const char* fields;  // keys of the serialised form that must match
    const char* next;
  };
  // Operands come back as their tokens joined by single spaces, so T (I) reads T ( I ), and a
  // literal in single quotes comes back in double quotes. Rows whose text holds a closing bracket
  // followed by a quote use the R"j( )j" delimiter, because the plain raw string would end there.
  // One period belongs to the statement: CONTINUE. . leaves the second. A comma separates CANCEL
  // names but ends the ALTER list, so ALTER P1 TO P2, P3 TO P4 keeps one pair and leaves the
  // comma. EXIT PROGRAMS matches no exit word, so the type is null and PROGRAMS stays.
  const Case cases[] = {
      {"CONTINUE. X", "ContinueStatement", R"({"statement_type":"CONTINUE"})", "X"},
      {"CONTINUE END-IF", "ContinueStatement", "{}", "END-IF"},
      {"CONTINUE. .", "ContinueStatement", "{}", "."},
      {"NEXT SENTENCE.", "NextSentenceStatement", R"({"statement_type":"NEXT SENTENCE"})", "<end>"},
      {"NEXT\n  SENTENCE ELSE", "NextSentenceStatement", "{}", "ELSE"},
      {"EJECT.", "EjectStatement", R"({"statement_type":"EJECT"})", "<end>"},
      {"SKIP1.", "SkipStatement", R"({"lines":1})", "<end>"},
      {"SKIP2", "SkipStatement", R"({"lines":2})", "<end>"},
      {"SKIP3. SKIP1", "SkipStatement", R"({"lines":3})", "SKIP1"},
      {"EXIT.", "ExitStatement", R"({"exit_type":null})", "<end>"},
      {"exit program.", "ExitStatement", R"({"exit_type":"PROGRAM"})", "<end>"},
      {"EXIT SECTION.", "ExitStatement", R"({"exit_type":"SECTION"})", "<end>"},
      {"EXIT PARAGRAPH.", "ExitStatement", R"({"exit_type":"PARAGRAPH"})", "<end>"},
      {"EXIT PERFORM\n CYCLE.", "ExitStatement", R"({"exit_type":"PERFORM CYCLE"})", "<end>"},
      {"EXIT PERFORM", "ExitStatement", R"({"exit_type":"PERFORM"})", "<end>"},
      {"EXIT PERFORM MOVE", "ExitStatement", R"({"exit_type":"PERFORM"})", "MOVE"},
      {"EXIT PROGRAM CYCLE.", "ExitStatement", R"({"exit_type":"PROGRAM"})", "CYCLE"},
      {"EXIT PROGRAMS.", "ExitStatement", R"({"exit_type":null})", "PROGRAMS"},
      {"GOBACK.", "GobackStatement", R"({"returning_value":null})", "<end>"},
      {"GOBACK returning ws-rc.", "GobackStatement", R"({"returning_value":"ws-rc"})", "<end>"},
      {"GOBACK RETURNING.", "GobackStatement", R"({"returning_value":null})", "<end>"},
      {"GOBACK RETURNING X OF Y.", "GobackStatement", R"({"returning_value":"X OF Y"})", "<end>"},
      {"GOBACK RETURNING T (I).", "GobackStatement", R"j({"returning_value":"T ( I )"})j", "<end>"},
      {"GOBACK MOVE", "GobackStatement", "{}", "MOVE"},
      {"COMMIT.", "CommitStatement", R"({"statement_type":"COMMIT"})", "<end>"},
      {"COMMIT WORK.", "CommitStatement", "{}", "<end>"},
      {"ROLLBACK WORK.", "RollbackStatement", R"({"rollback_work":true})", "<end>"},
      {"rollback work", "RollbackStatement", R"({"rollback_work":true})", "<end>"},
      {"ROLLBACK MOVE", "RollbackStatement", R"({"rollback_work":false})", "MOVE"},
      {"GENERATE REPORT-1.", "GenerateStatement", R"({"report_name":"REPORT-1"})", "<end>"},
      {"GENERATE.", "GenerateStatement", R"({"report_name":null})", "<end>"},
      {"GENERATE DETAIL-LINE IN REPORT-1.", "GenerateStatement",
       R"({"report_name":"DETAIL-LINE IN REPORT-1"})", "<end>"},
      {"RELEASE SORT-REC.", "ReleaseStatement", R"({"record_name":"SORT-REC","from_source":null})",
       "<end>"},
      {"RELEASE sort-rec from ws-rec.", "ReleaseStatement",
       R"({"record_name":"sort-rec","from_source":"ws-rec","operands":["sort-rec","ws-rec"]})",
       "<end>"},
      {"RELEASE SORT-REC FROM.", "ReleaseStatement", R"({"from_source":null})", "<end>"},
      {"RELEASE SORT-REC FROM WS-REC OF G.", "ReleaseStatement", R"({"from_source":"WS-REC OF G"})",
       "<end>"},
      {"RELEASE SORT-REC FROM T (I 2).", "ReleaseStatement", R"j({"from_source":"T ( I 2 )"})j",
       "<end>"},
      {"RELEASE SORT-REC FROM 'A'.", "ReleaseStatement", R"({"from_source":"\"A\""})", "<end>"},
      {"RELEASE", "ReleaseStatement", R"({"record_name":null})", "<end>"},
      {"ALTER P1 TO P2.", "AlterStatement",
       R"({"alterations":[{"from_paragraph":"P1","to_paragraph":"P2"}]})", "<end>"},
      {"ALTER p1 to proceed to p2.", "AlterStatement",
       R"({"alterations":[{"from_paragraph":"p1","to_paragraph":"p2"}]})", "<end>"},
      {"ALTER P1 TO PROCEED P2 P3 TO P4.", "AlterStatement",
       R"({"alterations":[{"from_paragraph":"P1","to_paragraph":"P2"},)"
       R"({"from_paragraph":"P3","to_paragraph":"P4"}]})",
       "<end>"},
      {"ALTER P1 TO P2, P3 TO P4.", "AlterStatement",
       R"({"alterations":[{"from_paragraph":"P1","to_paragraph":"P2"}]})", ","},
      {"ALTER P1 TO.", "AlterStatement", R"({"alterations":[]})", "."},
      // A name without TO after it is no part of the ALTER.
      {"ALTER P1 P2.", "AlterStatement", R"({"alterations":[]})", "P1"},
      {"ALTER P1 OF S1 TO PROCEED TO P2 IN S1.", "AlterStatement",
       R"({"alterations":[{"from_paragraph":"P1 OF S1","to_paragraph":"P2 IN S1"}]})", "<end>"},
      {"ALTER", "AlterStatement", R"({"alterations":[]})", "<end>"},
      {"CANCEL PROG1.", "CancelStatement", R"({"program_names":["PROG1"]})", "<end>"},
      {"CANCEL , PROG1, PROG2 'SUBPGM'.", "CancelStatement",
       R"({"program_names":["PROG1","PROG2","\"SUBPGM\""]})", "<end>"},
      {"CANCEL \"PGM-A\" 'PGM-B'.", "CancelStatement",
       R"({"program_names":["\"PGM-A\"","\"PGM-B\""]})", "<end>"},
      {"CANCEL PROG1 MOVE", "CancelStatement", R"({"program_names":["PROG1"]})", "MOVE"},
      {"CANCEL.", "CancelStatement", R"({"program_names":[]})", "<end>"},
      {"USE AFTER STANDARD ERROR PROCEDURE ON FILE-A file-b.", "UseStatement",
       R"({"is_global":false,"use_type":"ERROR","file_names":["FILE-A","file-b"]})", "<end>"},
      {"USE GLOBAL AFTER EXCEPTION PROCEDURE ON INPUT I-O.", "UseStatement",
       R"({"is_global":true,"use_type":"EXCEPTION","file_names":["INPUT","I-O"]})", "<end>"},
      {"USE FOR DEBUGGING ON ALL PROCEDURES.", "UseStatement", R"({"use_type":"DEBUGGING"})",
       "<end>"},
      {"USE AFTER ERROR PROCEDURE ON F1 MOVE", "UseStatement", R"({"file_names":["F1"]})", "MOVE"},
      {"RETURN SORT-FILE.", "ReturnStatement", R"({"file_name":"SORT-FILE","into_target":null})",
       "<end>"},
      {"RETURN SORT-FILE INTO.", "ReturnStatement", R"({"into_target":null})", "<end>"},
      {"RETURN SORT-FILE RECORD INTO WS-REC AT END CONTINUE NOT AT END CONTINUE END-RETURN.",
       "ReturnStatement", R"({"file_name":"SORT-FILE","into_target":"WS-REC"})", "<end>"},
      // AT may be left out before END.
      {"RETURN SORT-FILE END CONTINUE NOT END CONTINUE END-RETURN.", "ReturnStatement",
       R"({"file_name":"SORT-FILE"})", "<end>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const Parsed parsed = parse_one(c.source);
    // An unclaimed source stops the test here, before the node is read.
    ASSERT_TRUE(parsed.node);
    EXPECT_EQ(parsed.node->class_name(), c.class_name);
    EXPECT_EQ(parsed.node->location->line, 1);
    EXPECT_EQ(parsed.node->location->column, 1);
    const Json form = parsed.node->to_dict();
    const Json fields = Json::parse(c.fields);
    // Keys the row does not name may hold anything. A null in the row means that the key is
    // present with a null value, since at() needs the key to exist.
    for (const auto& [key, value] : fields.items()) EXPECT_EQ(form.at(key), value);
    EXPECT_EQ(parsed.next, c.next);
  }
}

// NEXT alone is not enough to claim a statement; SENTENCE must follow. MOVE is unclaimed because
// no parser for it is registered.
TEST(PlainVerbs, RecognitionIsNarrow) {
  for (const char* source : {"NEXT RECORD", "NEXT", "MOVE A TO B"}) {
    SCOPED_TRACE(source);
    EXPECT_EQ(parse_one(source).next, "<unclaimed>");
  }
}

TEST(PlainVerbs, ReturnBodies) {
  // CONTINUE and EXIT form the first body, NOT END opens the second with GOBACK, and END-RETURN
  // with its period closes the statement. The AT END after that comes too late to belong to it and
  // must stay at the cursor.
  const Parsed parsed =
      parse_one("RETURN SF AT END CONTINUE EXIT NOT END GOBACK END-RETURN. AT END ROLLBACK WORK");
  auto node = std::dynamic_pointer_cast<ReturnStatement>(parsed.node);
  ASSERT_TRUE(node);
  // The clause may be absent, so its presence is checked before the list is dereferenced and
  // indexed.
  ASSERT_TRUE(node->at_end);
  ASSERT_EQ(node->at_end->size(), 2u);
  EXPECT_EQ((*node->at_end)[0]->class_name(), "ContinueStatement");
  EXPECT_EQ((*node->at_end)[1]->class_name(), "ExitStatement");
  // A body statement points back to the RETURN that holds it.
  EXPECT_EQ((*node->at_end)[1]->parent(), node.get());
  ASSERT_TRUE(node->not_at_end);
  ASSERT_EQ(node->not_at_end->size(), 1u);
  EXPECT_EQ(parsed.next, "AT");

  // An empty body sets nothing; a clause left out is not in the form.
  const Parsed empty = parse_one("RETURN SF AT END NOT AT END.");
  auto bare = std::dynamic_pointer_cast<ReturnStatement>(empty.node);
  ASSERT_TRUE(bare);
  // NOT follows AT END at once, so there is no statement to store and the clause counts as absent.
  EXPECT_FALSE(bare->at_end);
  // This differs from into_target, which the form shows as null when there is no INTO.
  EXPECT_FALSE(bare->to_dict().contains("at_end"));
  EXPECT_EQ(empty.next, "<end>");

  // AT left out before END: the bodies are still read.
  const Parsed without_at = parse_one("RETURN SF END CONTINUE NOT END EXIT END-RETURN.");
  auto short_form = std::dynamic_pointer_cast<ReturnStatement>(without_at.node);
  ASSERT_TRUE(short_form);
  // A bare END opens the first body, and NOT END still closes it and opens the second.
  ASSERT_TRUE(short_form->at_end);
  EXPECT_EQ((*short_form->at_end)[0]->class_name(), "ContinueStatement");
  ASSERT_TRUE(short_form->not_at_end);
  EXPECT_EQ((*short_form->not_at_end)[0]->class_name(), "ExitStatement");

  // A RETURN in the AT END that has read both its phrases leaves the next
  // NOT AT END to the outer one; read again, it lost its own body.
  const Parsed nested = parse_one(
      "RETURN SF AT END RETURN SF AT END CONTINUE NOT AT END EXIT NOT AT END GOBACK END-RETURN.");
  // The inner RETURN takes CONTINUE and EXIT and is then complete. The second NOT AT END therefore
  // falls to the outer one with GOBACK, and the single END-RETURN closes the outer statement.
  auto outer = std::dynamic_pointer_cast<ReturnStatement>(nested.node);
  ASSERT_TRUE(outer);
  ASSERT_TRUE(outer->at_end);
  // The inner RETURN is the one statement in this body; a second entry would mean that it had
  // ended too early.
  ASSERT_EQ(outer->at_end->size(), 1u);
  auto inner = std::dynamic_pointer_cast<ReturnStatement>((*outer->at_end)[0]);
  ASSERT_TRUE(inner);
  ASSERT_TRUE(inner->at_end && inner->not_at_end);
  EXPECT_EQ((*inner->at_end)[0]->class_name(), "ContinueStatement");
  EXPECT_EQ((*inner->not_at_end)[0]->class_name(), "ExitStatement");
  ASSERT_TRUE(outer->not_at_end);
  // GOBACK here shows that the inner statement did not take the later phrase as its own.
  EXPECT_EQ((*outer->not_at_end)[0]->class_name(), "GobackStatement");
  EXPECT_EQ(nested.next, "<end>");
}

TEST(PlainVerbs, CancelStopsBeforeSwallowedParagraphHeader) {
  // PARA-2 starts left of CANCEL: a paragraph header after a missing period.
  WarningHost host;
  // CANCEL starts in column 5 and PARA-2 in column 2. Read as a name, PARA-2 would join the
  // program list and the paragraph would be lost.
  const Parsed dedented = parse_one("    CANCEL PROG1\n PARA-2.\n", &host);
  auto node = std::dynamic_pointer_cast<CancelStatement>(dedented.node);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->program_names, std::vector<std::string>{"PROG1"});
  // The header stays at the cursor, so whoever reads on can still take it as a paragraph.
  EXPECT_EQ(dedented.next, "PARA-2");
  ASSERT_EQ(host.warnings.size(), 1u);
  // The warning has to name the header, so that the place of the missing period can be found.
  EXPECT_NE(host.warnings[0].find("PARA-2"), std::string::npos);

  // Not left of the verb: just one more program name, period included.
  WarningHost quiet;
  // Here CANCEL starts in column 1 and PARA-2 in column 4. The column is compared with that of the
  // verb; a new line by itself does not end the list.
  const Parsed aligned = parse_one("CANCEL PROG1\n   PARA-2.\nX", &quiet);
  node = std::dynamic_pointer_cast<CancelStatement>(aligned.node);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->program_names, (std::vector<std::string>{"PROG1", "PARA-2"}));
  EXPECT_EQ(aligned.next, "X");
  // A warning here would mean that ordinary continuation lines are reported as headers.
  EXPECT_TRUE(quiet.warnings.empty());
}

}  // namespace
}  // namespace korvane::testing
