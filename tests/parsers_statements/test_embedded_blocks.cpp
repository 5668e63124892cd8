// EXEC SQL / CICS / IMS blocks: recognition, the option and argument
// scanners and the nodes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/core/lexeme_feed.hpp"
#include "korvane/parsers/statements/embedded_blocks.hpp"
#include "korvane/support/json.hpp"

namespace korvane::testing {
namespace {

using namespace parsers::statements;

// Tests embedded EXEC blocks at three levels, without running the lexer or a whole parse.
// Hand-made tokens from tok feed a token stream, on which the SQL, CICS and IMS parsers say
// whether they claim the block. The option and argument scanners are called directly on block
// text, and the statement nodes are filled by hand and turned into JSON. The default position
// suits cases where location plays no part.
Token tok(TokenType type, std::string value, int line = 1, int column = 1) {
  return Token(type, std::move(value), SourceLocation(line, column));
}

TEST(EmbeddedBlocks, Recognition) {
  struct Case {
    std::vector<Token> tokens;
    bool sql, cics, ims;
  };
  // The words count in any case and whether they come as keywords or identifiers, and a newline
  // between them is skipped. DLI and IMS both lead to the IMS parser. A string literal spelling
  // SQL does not count.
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
  for (const Case& c : cases) {
    // The three parsers share one stream, so matches must leave the position unchanged: the CICS
    // row would fail if the SQL parser had consumed EXEC first.
    core::TokenStream stream(c.tokens);
    EXPECT_EQ(ExecSqlStatementParser().matches(stream), c.sql);
    EXPECT_EQ(ExecCicsStatementParser().matches(stream), c.cics);
    EXPECT_EQ(ExecImsStatementParser().matches(stream), c.ims);
  }
}

TEST(EmbeddedBlocks, CicsOptionScan) {
  struct Case {
    const char* text;
    const char* options;  // the map as compact JSON
  };
  // An option without parentheses maps to null, one with empty parentheses to an empty string.
  // Names become upper case, values keep theirs. In "RESP(A) NOHANDLE RESP(B)" the later value B
  // wins but RESP keeps its first place. A parenthesis inside quotes does not close the value.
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
  for (const Case& c : cases) {
    EXPECT_EQ(_parse_cics_options(c.text).dump(), c.options) << c.text;
  }
}

TEST(EmbeddedBlocks, ImsArgumentScan) {
  struct Case {
    const char* text;
    std::vector<std::string> arguments;
  };
  // Unlike the options, arguments form a plain list: "A A" stays two entries and case is kept. A
  // missing closing parenthesis is supplied, so "SEGMENT(A" gives "SEGMENT(A)", while a stray one
  // is skipped.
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

TEST(EmbeddedBlocks, NodesSerialise) {
  ExecCicsStatement cics(SourceLocation(3, 8));
  EXPECT_EQ(cics.to_dict().dump(),
            R"j({"node_type":"EXEC_CICS","cics_command":"","cics_text":"","options":{},)j"
            R"j("location":{"line":3,"column":8}})j");
  cics.options["ERASE"] = nullptr;
  // The dictionary must be a snapshot: MAP, added to the node afterwards, may not appear in it.
  Json before = cics.to_dict();
  cics.options["MAP"] = "'M'";
  EXPECT_EQ(before["options"].dump(), R"j({"ERASE":null})j");

  ExecImsStatement ims(SourceLocation(1, 12, 4));
  EXPECT_EQ(ims.to_dict().dump(),
            R"j({"node_type":"EXEC_IMS","ims_command":"","ims_call_type":"UNKNOWN",)j"
            R"j("ims_text":"","arguments":[],"location":{"line":1,"column":12,"length":4}})j");
  // The lookup is case-sensitive, so "gu" is not found although "GU" is.
  for (const char* member : {"GU", "ROLLB", "XDLT"}) EXPECT_EQ(_IMS_CALL_TYPES().count(member), 1u);
  for (const char* other : {"gu", "GHU", "LOAD"}) EXPECT_EQ(_IMS_CALL_TYPES().count(other), 0u);
}

}  // namespace
}  // namespace korvane::testing
