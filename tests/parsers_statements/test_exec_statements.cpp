// EXEC SQL / CICS / IMS blocks: recognition, the option and argument
// scanners and the nodes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "korvane/core/token_stream.hpp"
#include "korvane/frontend/parser.hpp"
#include "korvane/models/program.hpp"
#include "korvane/models/sql_nodes.hpp"
#include "korvane/parsers/statements/exec_statements.hpp"
#include "korvane/parsers/statements/exec_statements_internal.hpp"
#include "korvane/support/json.hpp"
#include "parsers_divisions/cobol_tokens.hpp"
#include "test_paths.hpp"

namespace korvane::testing {
namespace {

using namespace parsers::statements;

Token tok(TokenType type, std::string value, int line = 1, int column = 1) {
  return Token(type, std::move(value), SourceLocation(line, column));
}

// Recognition goes by the first two tokens that are not line ends. A keyword counts whether it
// arrives with its own token type or as an identifier, in any letter case, so "exec" "sql" matches
// like EXEC SQL. A string literal with the value SQL does not count, nor does EXEC with nothing
// after it. The IMS parser takes both DLI and IMS as its second word.
TEST(EmbeddedBlocks, Recognition) {
  struct Case {
    std::vector<Token> tokens;
    bool sql, cics, ims;
  };
  const Case cases[] = {
      {{tok(TokenType::EXEC, "EXEC"), tok(TokenType::SQL, "SQL")}, true, false, false},
      {{tok(TokenType::EXEC, "EXEC"), tok(TokenType::CICS, "CICS")}, false, true, false},
      {{tok(TokenType::IDENTIFIER, "exec"), tok(TokenType::IDENTIFIER, "sql")}, true, false, false},
      {{tok(TokenType::EXEC, "EXEC"), tok(TokenType::IDENTIFIER, "dli")}, false, false, true},
      {{tok(TokenType::EXEC, "EXEC"), tok(TokenType::IDENTIFIER, "Ims")}, false, false, true},
      {{tok(TokenType::EXEC, "EXEC"), tok(TokenType::NEWLINE, "\n"), tok(TokenType::CICS, "CICS")},
       false,
       true,
       false},
      {{tok(TokenType::EXEC, "EXEC"), tok(TokenType::STRING_LITERAL, "SQL")}, false, false, false},
      {{tok(TokenType::EXEC, "EXEC")}, false, false, false},
      {{}, false, false, false},
      {{tok(TokenType::IDENTIFIER, ""), tok(TokenType::SQL, "SQL")}, false, false, false},
  };
  // The three parsers look at one shared stream, so matches() must leave the cursor where it was.
  // In the "dli" case the SQL and CICS parsers look first, and the IMS parser must still find EXEC
  // at the front.
  for (const Case& c : cases) {
    core::TokenStream stream(c.tokens);
    EXPECT_EQ(ExecSqlStatementParser().matches(stream), c.sql);
    EXPECT_EQ(ExecCicsStatementParser().matches(stream), c.cics);
    EXPECT_EQ(ExecImsStatementParser().matches(stream), c.ims);
  }
}

// The scan turns option text into a map from upper-cased name to value. A bare name maps to null,
// while NOHANDLE() with empty parentheses maps to an empty string, so the two forms stay distinct.
TEST(EmbeddedBlocks, CicsOptionScan) {
  struct Case {
    const char* text;
    const char* options;  // the map as compact JSON
  };
  // A repeated option keeps its first position but takes its last value: RESP(A) NOHANDLE RESP(B)
  // gives RESP as "B", still ahead of NOHANDLE. A parenthesis inside quotes closes nothing, so
  // TEXT('A)B') X yields 'A)B' and then X. A value whose parenthesis or quote is left open runs to
  // the end of the text. Literals and parentheses with no name before them add no key, though the
  // words inside such parentheses count as options of their own.
  const Case cases[] = {
      {"MAP ( 'MAP1' ) MAPSET ( 'SET1' ) ERASE",
       R"j({"MAP":"'MAP1'","MAPSET":"'SET1'","ERASE":null})j"},
      {"", "{}"},
      {"map('m1') erase", R"j({"MAP":"'m1'","ERASE":null})j"},
      {"FROM ( WS-DATA ( 1:10 ) ) LENGTH(20)", R"j({"FROM":"WS-DATA(1:10)","LENGTH":"20"})j"},
      {"RESP(A) NOHANDLE RESP(B)", R"j({"RESP":"B","NOHANDLE":null})j"},
      {"NOHANDLE()", R"j({"NOHANDLE":""})j"},
      {"TEXT('A)B') X", R"j({"TEXT":"'A)B'","X":null})j"},
      {"FROM('IT''S')", R"j({"FROM":"'IT''S'"})j"},
      {"MAP('X'", R"j({"MAP":"'X'"})j"},
      {"MAP('X) Y", R"j({"MAP":"'X) Y"})j"},
      {"'LIT' ERASE", R"j({"ERASE":null})j"},
      {"MAP'X' ERASE", R"j({"MAP":null,"ERASE":null})j"},
      {"( A B ) C", R"j({"A":null,"B":null,"C":null})j"},
      {") ERASE", R"j({"ERASE":null})j"},
      // Blanks inside a quoted value stay as written; runs outside collapse.
      {"MAP ('A   B')", R"j({"MAP":"'A   B'"})j"},
      {"FROM (\n  WS-A\n   OF  WS-B ) LENGTH\n(LENGTH OF WS-A)",
       R"j({"FROM":"WS-A OF WS-B","LENGTH":"LENGTH OF WS-A"})j"},
  };
  // The maps are compared as written text, so the order of the options is checked along with their
  // names and values.
  for (const Case& c : cases) {
    EXPECT_EQ(_parse_cics_options(c.text).dump(), c.options) << c.text;
  }
}

// Unlike the CICS options, the arguments form a list of strings: order and duplicates stay, so "A
// A" gives two entries, and names keep the letter case of the source.
TEST(EmbeddedBlocks, ImsArgumentScan) {
  struct Case {
    const char* text;
    std::vector<std::string> arguments;
  };
  // A word and the parentheses after it become one argument without the blanks around the
  // brackets: "PCB ( 1 )" gives "PCB(1)". Parentheses with no word before them stand as an
  // argument of their own. A missing closing bracket is supplied, so "SEGMENT(A" gives
  // "SEGMENT(A)", while an unclosed quote stays open and a stray closing bracket is dropped.
  const Case cases[] = {
      {"SEGMENT ( EMPLOYEE ) WHERE ( EMPID = :WS-ID ) INTO ( WS-REC )",
       {"SEGMENT(EMPLOYEE)", "WHERE(EMPID = :WS-ID)", "INTO(WS-REC)"}},
      {"PCB ( 1 )", {"PCB(1)"}},
      {"PCB-NAME IO-AREA SSA-1", {"PCB-NAME", "IO-AREA", "SSA-1"}},
      {"segment(employee) ws-rec", {"segment(employee)", "ws-rec"}},
      {"", {}},
      {"( A B ) C", {"(A B)", "C"}},
      {") X", {"X"}},
      {"'A  B' X", {"'A  B'", "X"}},
      {"WHERE(KEY='X)Y')", {"WHERE(KEY='X)Y')"}},
      {"SEGMENT(A", {"SEGMENT(A)"}},
      {"X 'UNTERMINATED", {"X", "'UNTERMINATED"}},
      {"A A", {"A", "A"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_parse_ims_arguments(c.text), c.arguments) << c.text;
  }
}

// A node that nothing has filled in still writes each of its keys, with empty text, an empty
// option map or argument list, and UNKNOWN as the IMS call type. The location has a length only
// when one was given, as in the 1, 12, 4 case below.
TEST(EmbeddedBlocks, NodesSerialise) {
  ExecCicsStatement cics(SourceLocation(3, 8));
  EXPECT_EQ(cics.to_dict().dump(),
            R"j({"node_type":"EXEC_CICS","cics_command":"","cics_text":"","options":{},)j"
            R"j("location":{"line":3,"column":8}})j");
  // The form must be a snapshot. MAP is added to the node after to_dict(), and the earlier form
  // may still show only ERASE, which would fail if the form shared the node's map.
  cics.options["ERASE"] = nullptr;
  Json before = cics.to_dict();
  cics.options["MAP"] = "'M'";
  EXPECT_EQ(before["options"].dump(), R"j({"ERASE":null})j");

  ExecImsStatement ims(SourceLocation(1, 12, 4));
  EXPECT_EQ(ims.to_dict().dump(),
            R"j({"node_type":"EXEC_IMS","ims_command":"","ims_call_type":"UNKNOWN",)j"
            R"j("ims_text":"","arguments":[],"location":{"line":1,"column":12,"length":4}})j");
  // Membership is exact and in upper case: GU is in the set and gu is not, so a word from the
  // source has to be upper-cased before it is looked up here.
  for (const char* member : {"GU", "ROLLB", "XDLT"}) EXPECT_EQ(IMS_CALL_TYPES().count(member), 1u);
  for (const char* other : {"gu", "GHU", "LOAD"}) EXPECT_EQ(IMS_CALL_TYPES().count(other), 0u);
}

// The value of the next token that is no line end; "" at the end.
std::string next_value(core::TokenStream& stream) {
  // Only line ends are consumed. The token whose value is returned stays at the cursor, so a
  // second call gives the same answer.
  while (const Token* token = stream.peek()) {
    if (token->type != TokenType::NEWLINE) return token->value;
    stream.consume();
  }
  return "";
}

// Blanks inside a quoted option value survive the whole road from source
// through the block text to the option map; runs outside quotes collapse.
TEST(EmbeddedBlocks, CicsParseKeepsQuotedBlanks) {
  // The block mixes what the scanners must cope with: a lower-case command, runs of blanks inside
  // quotes, an option on the next line and a line break inside the RESP parentheses. The trailing
  // period and MOVE show where parsing stopped.
  core::TokenStream stream = cobol_stream(
      "EXEC CICS send TEXT FROM('A   B  C') LENGTH ( 5 )\n"
      "     QUEUE('Q  1') RESP( WS-R\n   ) ERASE END-EXEC. MOVE");
  auto node = std::dynamic_pointer_cast<ExecCicsStatement>(ExecCicsStatementParser().parse(stream));
  ASSERT_NE(node, nullptr);
  // Only the first word is the command, and it is upper-cased. TEXT, the second word of the
  // command as written, therefore turns up in the option map with a null value.
  EXPECT_EQ(node->cics_command, "SEND");
  // The block text is checked apart from the options, so a failure tells whether the blanks were
  // lost while the text was built or later in the option scan.
  EXPECT_NE(node->cics_text.find("'A   B  C'"), std::string::npos) << node->cics_text;
  EXPECT_EQ(node->options.dump(),
            R"j({"TEXT":null,"FROM":"'A   B  C'","LENGTH":"5","QUEUE":"'Q  1'",)j"
            R"j("RESP":"WS-R","ERASE":null})j");
  // The period after END-EXEC is not part of the block and must still be waiting in the stream.
  EXPECT_EQ(next_value(stream), ".");
}

// The SQL node of a block gets the text with its literals quoted and its
// line breaks, and from it the right kind, tables and host variables.
TEST(EmbeddedBlocks, SqlParseKeepsLiteralsAndLines) {
  struct Case {
    const char* source;
    const char* text;
    const char* kind;
    std::vector<std::string> tables;
    std::vector<std::string> host_variables;
  };
  // The cases differ in how the text is laid out and how the block ends. The first spans several
  // lines and has a period after END-EXEC; the other two go straight on to MOVE. Expected names
  // are listed in the order in which the SQL mentions them, and a qualified table keeps its
  // qualifier, as in CARDDEMO.T1.
  const Case cases[] = {
      {"EXEC SQL\n  SELECT NAME INTO :WS-NAME FROM EMP\n   WHERE ID = :WS-ID AND TAG = 'A  B'\n"
       "END-EXEC. MOVE",
       "\nSELECT NAME INTO :WS-NAME FROM EMP\nWHERE ID = :WS-ID AND TAG = 'A  B' \n",
       "SELECT",
       {"EMP"},
       {"WS-NAME", "WS-ID"}},
      {"exec sql UPDATE CARDDEMO.T1 SET D = :WS-D WHERE K = 'X''Y' END-EXEC MOVE",
       "UPDATE CARDDEMO.T1 SET D = :WS-D WHERE K = 'X''Y' ",
       "UPDATE",
       {"CARDDEMO.T1"},
       {"WS-D"}},
      {"EXEC SQL DELETE FROM T2 WHERE A = :H-A AND B <> :H-B END-EXEC MOVE",
       "DELETE FROM T2 WHERE A = :H-A AND B <> :H-B ",
       "DELETE",
       {"T2"},
       {"H-A", "H-B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    core::TokenStream stream = cobol_stream(c.source);
    ASSERT_TRUE(ExecSqlStatementParser().matches(stream));
    auto node =
        std::dynamic_pointer_cast<models::ExecSQLStatement>(ExecSqlStatementParser().parse(stream));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->location->line, 1);
    EXPECT_EQ(node->sql_type(), c.kind);
    EXPECT_EQ(node->tables, c.tables);
    EXPECT_EQ(node->host_variables, c.host_variables);
    // The node's text is searched for inside the expected text, not the other way round, so it may
    // lack the blank or line break at either end and still match.
    EXPECT_NE(std::string(c.text).find(node->sql_text), std::string::npos) << node->sql_text;
    // The block ends after END-EXEC; a period after it stays for the sentence.
    const std::string next = next_value(stream);
    EXPECT_TRUE(next == "." || next == "MOVE") << next;
  }
}

// The ":NAME" host references of SQL text, literals skipped, indicator
// variables (":A:B") left out.
std::set<std::string> host_references(const std::string& sql) {
  std::set<std::string> names;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    // Jumps to the closing quote, so a colon inside a literal starts no name. A doubled quote
    // needs no special care: 'X''Y' is passed as two literals that touch. With no closing quote
    // the rest of the text is taken as literal and the scan ends.
    if (sql[i] == '\'' || sql[i] == '"') {
      const std::size_t close = sql.find(sql[i], i + 1);
      if (close == std::string::npos) break;
      i = close;
      continue;
    }
    if (sql[i] != ':') continue;
    std::size_t end = i + 1;
    while (end < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[end])) ||
                                sql[end] == '-' || sql[end] == '_')) {
      ++end;
    }
    // A colon that directly follows a name character belongs to an indicator. In ":A:B" the first
    // colon gives A, and the second has A just before it, so B is not added.
    const bool indicator = i > 0 && (std::isalnum(static_cast<unsigned char>(sql[i - 1])) ||
                                     sql[i - 1] == '-' || sql[i - 1] == '_');
    if (end > i + 1 && !indicator) names.insert(sql.substr(i + 1, end - i - 1));
    // Steps back by one because the loop adds one, which puts the next look exactly at the
    // character that ended the name. That character may be the colon of an indicator and must not
    // be skipped.
    i = end - 1;
  }
  return names;
}

// EXEC SQL blocks of the PROCEDURE DIVISION of a fixed-format source,
// comment lines left out.
std::size_t procedure_sql_blocks(const std::string& source) {
  std::size_t count = 0;
  bool in_procedure = false;
  std::size_t start = 0;
  while (start < source.size()) {
    std::size_t end = source.find('\n', start);
    if (end == std::string::npos) end = source.size();
    std::string line = source.substr(start, end - start);
    // Moves past the line end before the checks below can continue the loop. On a last line
    // without a line end, start becomes size + 1 and the loop stops.
    start = end + 1;
    // Index 6 is column 7, the indicator column of fixed format, where an asterisk or slash marks
    // a comment line.
    if (line.size() > 6 && (line[6] == '*' || line[6] == '/')) continue;
    // Columns 73 onward are outside the program text in fixed format, so words there must not be
    // counted.
    if (line.size() > 72) line.resize(72);
    for (char& ch : line) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // The flag is set once and stays set, so blocks in the DATA DIVISION are passed over and those
    // after the header count. The count goes by lines: one line adds at most one.
    if (line.find("PROCEDURE DIVISION") != std::string::npos) in_procedure = true;
    if (in_procedure && line.find("EXEC SQL") != std::string::npos) ++count;
  }
  return count;
}

// Every EXEC SQL block of the corpus's DB2 programs becomes one SQL node
// whose text keeps its literals whole and whose tables and host variables
// are those the text names.
TEST(EmbeddedBlocks, CorpusSqlNodes) {
  KORVANE_REQUIRE_CORPUS();
  std::size_t checked = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus_dir())) {
    if (!entry.is_regular_file() || entry.path().extension() != ".cbl") continue;
    const std::string source = read_file(entry.path());
    const std::size_t expected = procedure_sql_blocks(source);
    // A program without such blocks is skipped before parsing, so the checks below run only where
    // SQL nodes are due.
    if (expected == 0) continue;
    SCOPED_TRACE(entry.path().filename().string());
    frontend::ParseResult result = frontend::parse_cobol(source, entry.path().string());
    ASSERT_TRUE(result.ast);
    std::size_t found = 0;
    for (const auto& statement : result.ast->get_all_statements()) {
      auto* sql = dynamic_cast<models::ExecSQLStatement*>(statement.get());
      if (sql == nullptr) continue;
      ++found;
      SCOPED_TRACE(sql->sql_text);
      EXPECT_EQ(sql->sql_text.find("END-EXEC"), std::string::npos);
      // Each whole literal adds an even number of quotes, and a doubled quote adds two more:
      // 'X''Y' has four. An odd count means a literal was cut or joined wrongly.
      EXPECT_EQ(std::count(sql->sql_text.begin(), sql->sql_text.end(), '\'') % 2, 0);
      // Both sides are sets, so a variable used twice in one statement counts once and order does
      // not matter here.
      const std::set<std::string> hosts(sql->host_variables.begin(), sql->host_variables.end());
      EXPECT_EQ(hosts, host_references(sql->sql_text));
      const std::string& kind = sql->sql_type();
      // Only these four kinds must name a table; other SQL statements may have none.
      if (kind == "SELECT" || kind == "INSERT" || kind == "UPDATE" || kind == "DELETE") {
        EXPECT_FALSE(sql->tables.empty());
      }
      for (const std::string& table : sql->tables) {
        EXPECT_NE(sql->sql_text.find(table), std::string::npos) << table;
      }
    }
    // The count comes from a plain line scan that shares no code with the parser, so a block that
    // the parser lost or split shows up as a difference.
    EXPECT_EQ(found, expected);
    checked += found;
  }
  // Without a lower bound the test would pass when the directory walk found no SQL at all.
  EXPECT_GE(checked, 20u);
}

}  // namespace
}  // namespace korvane::testing
