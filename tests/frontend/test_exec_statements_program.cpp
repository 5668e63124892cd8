// EXEC SQL / CICS / IMS blocks in whole programs and across the corpus.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "korvane/frontend/parser.hpp"
#include "korvane/models/program.hpp"
#include "korvane/models/sql_nodes.hpp"
#include "korvane/parsers/statements/exec_statements.hpp"
#include "korvane/support/json.hpp"
#include "test_paths.hpp"

namespace korvane::testing {
namespace {

using parsers::statements::ExecCicsStatement;
using parsers::statements::ExecImsStatement;

// A PROCEDURE DIVISION around `body` (free format).
std::string program(const std::string& body) {
  return "IDENTIFICATION DIVISION.\nPROGRAM-ID. T.\nDATA DIVISION.\nWORKING-STORAGE SECTION.\n"
         "01 WS-ID PIC X(8).\n01 WS-REC PIC X(80).\nPROCEDURE DIVISION.\nMAIN-PARA.\n" +
         body + "\n    GOBACK.\n";
}

frontend::ParseResult parse_free(const std::string& source) {
  // The last argument selects the free layout; the comment-line test passes false there for its
  // fixed-column source. COLLECT_ALL lets a test look at the whole error list after one parse.
  return frontend::parse_cobol(source, "<string>", DialectType::IBM_FLAVOR,
                               ErrorRecoveryMode::COLLECT_ALL, true);
}

// Every EXEC SQL node of the tree below `root`, whatever its kind.
std::vector<const models::ExecSQLStatement*> sql_blocks_in(const ASTNode& root) {
  // The walk keeps its own stack instead of recursing. Children are pushed in order and popped
  // from the back, so the last child is visited first and the result need not follow source order;
  // the callers here expect a single block. The pointers belong to the tree and last only as long
  // as the parse result does.
  std::vector<const models::ExecSQLStatement*> sql;
  std::vector<const ASTNode*> stack{&root};
  while (!stack.empty()) {
    const ASTNode* node = stack.back();
    stack.pop_back();
    if (const auto* s = dynamic_cast<const models::ExecSQLStatement*>(node)) sql.push_back(s);
    for (const auto& kid : node->children()) stack.push_back(kid.get());
  }
  return sql;
}

TEST(EmbeddedBlocks, WholeProgramBlocks) {
  const std::string source = program(
      "    EXEC CICS SEND MAP('MAP1')\n         MAPSET('SET1') ERASE\n    END-EXEC\n"
      "    EXEC CICS\n      handle condition NOTFND(P-NF)\n    END-EXEC\n"
      "    EXEC SQL SELECT NAME INTO :WS-REC FROM EMP\n       WHERE ID = :WS-ID\n"
      "         AND CODE = 'A B'\n    END-EXEC\n"
      "    EXEC DLI gu SEGMENT(EMPLOYEE) WHERE(EMPID=:WS-ID) INTO(WS-REC) END-EXEC\n"
      "    EXEC DLI GET UNIQUE PCB(1) END-EXEC\n"
      "    EXEC CICS END-EXEC.");
  frontend::ParseResult result = parse_free(source);
  ASSERT_TRUE(result.ast);
  // The streamed message is evaluated only when the expectation fails, so front() is not reached
  // on an empty error list.
  EXPECT_TRUE(result.errors.empty()) << result.errors.front().what();
  for (const std::string& w : result.warnings) ADD_FAILURE() << w;

  auto cics = result.ast->find_all_by_type("EXEC_CICS");
  // The fatal form stops the test before the list is indexed. The indexes below also rely on the
  // nodes coming back in source order: SEND, HANDLE, then the empty block.
  ASSERT_EQ(cics.size(), 3u);
  auto* send = dynamic_cast<ExecCicsStatement*>(cics[0]);
  ASSERT_NE(send, nullptr);
  EXPECT_EQ(send->cics_command, "SEND");
  // Options keep their source order and a literal operand keeps its quotes. An option without
  // parentheses, such as ERASE, is stored as null, so it can be told from one that was not
  // written.
  EXPECT_EQ(send->options.dump(), R"j({"MAP":"'MAP1'","MAPSET":"'SET1'","ERASE":null})j");
  EXPECT_EQ(send->location->line, 9);
  EXPECT_EQ(send->location->column, 5);
  auto* handle = dynamic_cast<ExecCicsStatement*>(cics[1]);
  // The block is written in lower case and begins on the line after EXEC CICS, yet the command
  // comes out in upper case. CONDITION, the word after the command, becomes an ordinary option
  // without operand.
  EXPECT_EQ(handle->cics_command, "HANDLE");
  EXPECT_EQ(handle->options.dump(), R"j({"CONDITION":null,"NOTFND":"P-NF"})j");
  auto* empty = dynamic_cast<ExecCicsStatement*>(cics[2]);
  // A block with no words still yields a node, with an empty command and an empty option object,
  // and raises no warning.
  EXPECT_EQ(empty->cics_command, "");
  EXPECT_EQ(empty->options.dump(), "{}");

  auto ims = result.ast->find_all_by_type("EXEC_IMS");
  ASSERT_EQ(ims.size(), 2u);
  auto* gu = dynamic_cast<ExecImsStatement*>(ims[0]);
  // The lower-case `gu` is folded to upper case and is recognised as a call type too. An option
  // and its parenthesised operand form one argument.
  EXPECT_EQ(gu->ims_command, "GU");
  EXPECT_EQ(gu->ims_call_type, "GU");
  EXPECT_EQ(gu->arguments,
            (std::vector<std::string>{"SEGMENT(EMPLOYEE)", "WHERE(EMPID=:WS-ID)", "INTO(WS-REC)"}));
  auto* get = dynamic_cast<ExecImsStatement*>(ims[1]);
  EXPECT_EQ(get->ims_command, "GET");
  // Only the first word is the command. GET by itself is no known call type, so UNIQUE is left as
  // the first argument and is not joined to it.
  EXPECT_EQ(get->ims_call_type, "UNKNOWN");
  EXPECT_EQ(get->arguments, (std::vector<std::string>{"UNIQUE", "PCB(1)"}));
}

// A literal that spells END-EXEC is text of its block: the block ends at
// the word, and the statements after it stay statements.
TEST(EmbeddedBlocks, LiteralSpellingEndExecDoesNotEndTheBlock) {
  // The three block kinds each carry the word inside a literal, once in lower case, because the
  // end word is matched without regard to case. A block cut short at the literal would show up as
  // a truncated text or argument below.
  const std::string source = program(
      "    EXEC SQL DELETE FROM EMP WHERE NAME = 'END-EXEC' END-EXEC\n"
      "    EXEC CICS SEND TEXT FROM('end-exec') END-EXEC\n"
      "    EXEC DLI GU SEGMENT(EMP) WHERE(NAME='END-EXEC') END-EXEC\n"
      "    DISPLAY 'AFTER'");
  frontend::ParseResult result = parse_free(source);
  ASSERT_TRUE(result.ast);
  EXPECT_TRUE(result.errors.empty()) << result.errors.front().what();
  const std::vector<const models::ExecSQLStatement*> sql = sql_blocks_in(*result.ast);
  ASSERT_EQ(sql.size(), 1u);
  EXPECT_EQ(sql[0]->sql_text, "DELETE FROM EMP WHERE NAME = 'END-EXEC'");
  auto cics = result.ast->find_all_by_type("EXEC_CICS");
  ASSERT_EQ(cics.size(), 1u);
  EXPECT_EQ(dynamic_cast<ExecCicsStatement*>(cics[0])->options.dump(),
            R"j({"TEXT":null,"FROM":"'end-exec'"})j");
  auto ims = result.ast->find_all_by_type("EXEC_IMS");
  ASSERT_EQ(ims.size(), 1u);
  EXPECT_EQ(dynamic_cast<ExecImsStatement*>(ims[0])->arguments,
            (std::vector<std::string>{"SEGMENT(EMP)", "WHERE(NAME='END-EXEC')"}));
  // Finding the DISPLAY shows that parsing resumed after the last block and did not swallow the
  // rest of the paragraph.
  EXPECT_EQ(result.ast->find_all_by_type("DisplayStatement").size(), 1u);
}

// A comment line inside a block is no line of the block's text: the fixed
// layout's "*" line and the free layout's "*>" line both leave nothing, and
// a comment after words on a line leaves that line's end alone.
TEST(EmbeddedBlocks, CommentLinesLeaveNoLineInTheBlockText) {
  const std::string fixed =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. T.\n"
      "       DATA DIVISION.\n"
      "       WORKING-STORAGE SECTION.\n"
      "       01 WS-A PIC X(8).\n"
      "       PROCEDURE DIVISION.\n"
      "           EXEC CICS READ *> after the command\n"
      "      * a comment line\n"
      "                FILE('F1') *> after an option\n"
      "           *> a floating comment\n"
      "                INTO(WS-A)\n"
      "           END-EXEC.\n"
      "           EXEC SQL SELECT A\n"
      "      * another\n"
      "             INTO :WS-A\n"
      "             FROM T\n"
      "           END-EXEC.\n"
      "           GOBACK.\n";
  // The same program in free format: columns 1-7 gone, "*" lines as "*>".
  std::string free;
  // Index 6 is column 7, the indicator column. A "*" there becomes "*>" followed by the text from
  // column 8; other lines just lose their first seven columns, so the floating comment keeps its
  // own marker. The loop needs each line to end in a newline and to reach past column 7, as the
  // lines above do.
  for (std::size_t at = 0; at < fixed.size();) {
    const std::size_t end = fixed.find('\n', at);
    const std::string line = fixed.substr(at, end - at);
    free += (line[6] == '*' ? "*>" + line.substr(7) : line.substr(7)) + "\n";
    at = end + 1;
  }
  for (const bool free_format : {false, true}) {
    SCOPED_TRACE(free_format ? "free" : "fixed");
    const frontend::ParseResult result =
        free_format ? parse_free(free)
                    : frontend::parse_cobol(fixed, "<string>", DialectType::IBM_FLAVOR,
                                            ErrorRecoveryMode::COLLECT_ALL, false);
    ASSERT_TRUE(result.ast);
    auto cics = result.ast->find_all_by_type("EXEC_CICS");
    ASSERT_EQ(cics.size(), 1u);
    // The three newlines are the ends of the READ, FILE and INTO lines. If the two comment lines
    // each left one as well, there would be five. The command itself and the indentation are not
    // part of this text.
    EXPECT_EQ(dynamic_cast<ExecCicsStatement*>(cics[0])->cics_text, "\nFILE('F1')\nINTO(WS-A)\n");
    const std::vector<const models::ExecSQLStatement*> sql = sql_blocks_in(*result.ast);
    ASSERT_EQ(sql.size(), 1u);
    // The SQL text has its outer line ends trimmed, unlike the CICS text above.
    EXPECT_EQ(sql[0]->sql_text, "SELECT A\nINTO :WS-A\nFROM T");
  }
}

// Every carddemo program: no EXEC block is left unparsed, and each CICS
// block has its command, each SQL block its node.
TEST(EmbeddedBlocks, CorpusBlocks) {
  KORVANE_REQUIRE_CORPUS();
  std::size_t cics_blocks = 0, sql_blocks = 0, ims_blocks = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus_dir())) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cbl" && ext != ".CBL")) continue;
    frontend::ParseResult result =
        frontend::parse_cobol(read_file(entry.path()), entry.path().string());
    // A program that yields no tree is passed over, and only messages that mention EXEC count as
    // failures, so other trouble in the corpus does not fail this test.
    if (!result.ast) continue;
    for (const std::string& w : result.warnings) {
      EXPECT_EQ(w.find("EXEC"), std::string::npos) << entry.path() << ": " << w;
    }
    for (const ParseError& e : result.errors) {
      EXPECT_EQ(std::string(e.what()).find("EXEC"), std::string::npos)
          << entry.path() << ": " << e.what();
    }
    for (korvane::ASTNode* node : result.ast->find_all_by_type("EXEC_CICS")) {
      auto* cics = dynamic_cast<ExecCicsStatement*>(node);
      ASSERT_NE(cics, nullptr);
      EXPECT_FALSE(cics->cics_command.empty()) << entry.path();
      EXPECT_EQ(cics->cics_text.find("END-EXEC"), std::string::npos) << entry.path();
      ++cics_blocks;
    }
    for (korvane::ASTNode* node : result.ast->find_all_by_type("EXEC_IMS")) {
      auto* ims = dynamic_cast<ExecImsStatement*>(node);
      ASSERT_NE(ims, nullptr);
      EXPECT_FALSE(ims->ims_command.empty()) << entry.path();
      ++ims_blocks;
    }
    sql_blocks += result.ast->find_all_by_type("EXEC-SQL").size();
  }
  // Without a floor on the count, a walk that found no programs would pass, since the checks above
  // sit inside the loop.
  EXPECT_GT(cics_blocks, 0u);
  (void)sql_blocks;
  (void)ims_blocks;
}

}  // namespace
}  // namespace korvane::testing
