// OPEN, CLOSE, READ, WRITE, REWRITE and ACCEPT, with their phrase bodies.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data_statement_fixture.hpp"
#include "korvane/core/parser_registry.hpp"
#include "korvane/frontend/parser.hpp"
#include "korvane/models/program.hpp"
#include "korvane/models/statements/display_node.hpp"
#include "korvane/models/statements/io.hpp"
#include "korvane/parsers/statements/accept_statement.hpp"
#include "korvane/parsers/statements/close_statement.hpp"
#include "korvane/parsers/statements/display_statement.hpp"
#include "korvane/parsers/statements/open_statement.hpp"
#include "korvane/parsers/statements/read_statement.hpp"
#include "korvane/parsers/statements/rewrite_statement.hpp"
#include "korvane/parsers/statements/write_statement.hpp"

namespace korvane::testing {
namespace {

using namespace models::statements;
using namespace parsers::statements;

// A stream whose nested phrase bodies are parsed by the I/O parsers.
struct IoStream : RegisteredStream {
  // Only these three verbs are registered, so a phrase body in these tests should use no others.
  // The statement under test gets its own parser through parse, which is why OPEN, CLOSE, REWRITE
  // and ACCEPT need no entry here.
  explicit IoStream(std::string_view source)
      : RegisteredStream(source, {std::make_shared<DisplayStatementParser>(),
                                  std::make_shared<ReadStatementParser>(),
                                  std::make_shared<WriteStatementParser>()}) {}
};

TEST(IoFiles, Open) {
  // A mode applies to the files after it until the next mode. A is named under INPUT and again
  // under I-O: it keeps its first place in file_names without a duplicate, while file_modes holds
  // the later I-O. open_mode stays at the first mode, in upper case, and b keeps its lower case.
  IoStream s("OPEN input A b OUTPUT C EXTEND D I-O A. MOVE");
  auto node = s.parse<IOOpenStatement>(OpenStatementParser());
  EXPECT_EQ(node->open_mode, "INPUT");
  EXPECT_EQ(node->file_names, (std::vector<std::string>{"A", "b", "C", "D"}));
  EXPECT_EQ(node->file_modes.at("A"), "I-O");
  EXPECT_EQ(node->file_modes.at("b"), "INPUT");
  EXPECT_EQ(s.next_value(), "MOVE");

  // WITH belongs to the file before it; the list goes on after the phrase.
  IoStream r("OPEN I-O F WITH REPOSITION G. X");
  auto reposition = r.parse<IOOpenStatement>(OpenStatementParser());
  EXPECT_TRUE(reposition->with_reposition);
  EXPECT_EQ(reposition->file_names, (std::vector<std::string>{"F", "G"}));
  EXPECT_EQ(r.next_value(), "X");

  // Without a mode word neither open_mode nor file_modes gets a value. The READ on the next line
  // ends the file list although no period comes before it.
  IoStream m("OPEN A\n READ A.");
  auto no_mode = m.parse<IOOpenStatement>(OpenStatementParser());
  EXPECT_FALSE(no_mode->open_mode);
  EXPECT_TRUE(no_mode->file_modes.empty());
  EXPECT_EQ(m.next_value(), "READ");
}

TEST(IoFiles, Close) {
  // F1 appears twice, first plain and then with REEL. The name is listed once and the options of
  // the first mention are kept, hence reel false in the check below.
  IoStream s("CLOSE F1 F2 REEL F3 WITH LOCK F4 unit WITH NO REWIND F1 REEL.");
  auto node = s.parse<IOCloseStatement>(CloseStatementParser());
  EXPECT_EQ(node->file_names, (std::vector<std::string>{"F1", "F2", "F3", "F4"}));
  EXPECT_EQ(s.next_value(), "");
  const Json dict = node->to_dict();
  // The search text relies on dump writing no spaces after colons and on reel being the first key
  // of the entry. The whole JSON is printed if the text is not found.
  EXPECT_EQ(dict.dump().find("\"F1\":{\"reel\":false") != std::string::npos, true) << dict.dump();

  // A file name takes no qualifier here: the list ends at OF, which stays in the stream.
  IoStream o("CLOSE F1 OF X.");
  auto qualified = o.parse<IOCloseStatement>(CloseStatementParser());
  EXPECT_EQ(qualified->file_names, std::vector<std::string>{"F1"});
  EXPECT_EQ(o.next_value(), "OF");
}

TEST(IoFiles, ReadPhrases) {
  struct Case {
    const char* source;
    // The access word is stored in upper case however it was written, while INTO keeps a full
    // qualified name such as R OF G.
    std::optional<std::string> access, into, key;
    // The two flags are separate: WITH LOCK sets with_lock, and WITH NO LOCK sets with_nowait and
    // leaves with_lock false.
    bool with_lock, with_nowait;
    // These lists hold the texts of the DISPLAY statements in the phrase bodies, in source order,
    // so a statement filed under the wrong phrase shows up as a mismatch.
    std::vector<std::string> at_end, not_at_end, invalid, not_invalid;
    const char* next;
  };
  // A body runs until its opposite phrase, the scope terminator or the period, so one body can
  // hold several statements, as with 'A' and 'B'. In that row no period comes before X, and X is
  // gone from the stream afterwards. NEXT counts as an access word only before INTO: in the last
  // row it comes too late and is left.
  const Case cases[] = {
      {"READ F. X", {}, {}, {}, false, false, {}, {}, {}, {}, "X"},
      {"READ F next RECORD INTO R OF G AT END DISPLAY 'E' NOT AT END DISPLAY 'N' END-READ. X",
       "NEXT",
       "R OF G",
       {},
       false,
       false,
       {"\"E\""},
       {"\"N\""},
       {},
       {},
       "X"},
      {"READ F previous KEY IS K WITH NO LOCK INVALID KEY DISPLAY 'I' NOT INVALID KEY "
       "DISPLAY 'V'. X",
       "PREVIOUS",
       {},
       "K",
       false,
       true,
       {},
       {},
       {"\"I\""},
       {"\"V\""},
       "X"},
      {"READ F WITH LOCK END DISPLAY 'E'. X", {}, {}, {}, true, false, {"\"E\""}, {}, {}, {}, "X"},
      // AT left out of both phrases.
      {"READ F END DISPLAY 'E' NOT END DISPLAY 'N' END-READ X",
       {},
       {},
       {},
       false,
       false,
       {"\"E\""},
       {"\"N\""},
       {},
       {},
       "X"},
      {"READ F AT END DISPLAY 'A' DISPLAY 'B'\n X",
       {},
       {},
       {},
       false,
       false,
       {"\"A\"", "\"B\""},
       {},
       {},
       {},
       ""},
      {"READ F INTO R NEXT.", {}, "R", {}, false, false, {}, {}, {}, {}, "NEXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    IoStream s(c.source);
    auto node = s.parse<IOReadStatement>(ReadStatementParser());
    // The checks below dereference the node, so a null one has to end the test here.
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->file_name, "F");
    EXPECT_EQ(node->access_mode, c.access);
    EXPECT_EQ(node->into_target, c.into);
    EXPECT_EQ(node->key_name, c.key);
    EXPECT_EQ(node->with_lock, c.with_lock);
    EXPECT_EQ(node->with_nowait, c.with_nowait);
    EXPECT_EQ(display_texts(node->at_end_clause), c.at_end);
    EXPECT_EQ(display_texts(node->not_at_end_clause), c.not_at_end);
    EXPECT_EQ(display_texts(node->invalid_key_clause), c.invalid);
    EXPECT_EQ(display_texts(node->not_invalid_key_clause), c.not_invalid);
    EXPECT_EQ(s.next_value(), c.next);
  }
  // The body ends with the sentence: statements after the period are not in it.
  IoStream sentence("READ F AT END DISPLAY 'E'. DISPLAY 'AFTER'.");
  auto node = sentence.parse<IOReadStatement>(ReadStatementParser());
  EXPECT_EQ(display_texts(node->at_end_clause), std::vector<std::string>{"\"E\""});
  EXPECT_EQ(sentence.next_value(), "DISPLAY");
}

TEST(IoFiles, WriteAdvancing) {
  struct Case {
    const char* source;
    // The comparison is on text, so the key order type, value, unit is part of the expectation.
    const char* advancing;  // advancing_clause as JSON, "" for none
    const char* next;
  };
  // An integer count is stored as a number, and 0 stays 0 instead of turning into null. A name
  // before LINES is stored as a string with unit LINES, a name with no unit gets MNEMONIC, and
  // PAGE gets CHANNEL. 1.5 is consumed but is not a count, so the type is kept with null value and
  // unit. With no record name the parser leaves the period, where the other rows consume it.
  const Case cases[] = {
      {"WRITE R AFTER ADVANCING 2 LINES. X", R"({"type":"AFTER","value":2,"unit":"LINES"})", "X"},
      {"WRITE R AFTER ADVANCING 0 LINES. X", R"({"type":"AFTER","value":0,"unit":"LINES"})", "X"},
      {"WRITE R before page. X", R"({"type":"BEFORE","value":"PAGE","unit":"CHANNEL"})", "X"},
      {"WRITE R AFTER WS-N LINES. X", R"({"type":"AFTER","value":"WS-N","unit":"LINES"})", "X"},
      {"WRITE R AFTER ADVANCING TOP-PAGE. X",
       R"({"type":"AFTER","value":"TOP-PAGE","unit":"MNEMONIC"})", "X"},
      {"WRITE R AFTER 1.5. X", R"({"type":"AFTER","value":null,"unit":null})", "X"},
      {"WRITE R FROM 'a\"b'. X", "", "X"},
      {"WRITE. X", "", "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    IoStream s(c.source);
    auto node = s.parse<IOWriteStatement>(WriteStatementParser());
    ASSERT_NE(node, nullptr);
    // An absent clause is turned into an empty string so that rows without ADVANCING fit the same
    // comparison.
    EXPECT_EQ(node->advancing_clause ? node->advancing_clause->dump() : "", c.advancing);
    EXPECT_EQ(s.next_value(), c.next);
  }
  // EOP and END-OF-PAGE open the same kind of phrase, and NOT AT closes the first body. The FROM
  // literal is stored requoted, with its inner quote doubled.
  IoStream from(
      "WRITE R OF F FROM 'a\"b' AT EOP DISPLAY 'P' NOT AT END-OF-PAGE DISPLAY 'Q' "
      "END-WRITE.");
  auto node = from.parse<IOWriteStatement>(WriteStatementParser());
  EXPECT_EQ(node->record_name, "R OF F");
  EXPECT_EQ(node->from_clause, "\"a\"\"b\"");
  EXPECT_EQ(display_texts(node->at_eop_clause), std::vector<std::string>{"\"P\""});
  EXPECT_EQ(display_texts(node->not_at_eop_clause), std::vector<std::string>{"\"Q\""});
  EXPECT_EQ(from.next_value(), "");
}

TEST(IoFiles, Rewrite) {
  IoStream s("REWRITE REC-A FROM WS-REC INVALID KEY DISPLAY 'I' END-REWRITE. X");
  auto node = s.parse<IORewriteStatement>(RewriteStatementParser());
  EXPECT_EQ(node->record_name, "REC-A");
  EXPECT_EQ(node->from_clause, "WS-REC");
  EXPECT_EQ(display_texts(node->invalid_key_clause), std::vector<std::string>{"\"I\""});
  EXPECT_EQ(s.next_value(), "X");
  // With no record name the parser stops right after the verb and leaves the period, as WRITE
  // does.
  IoStream empty("REWRITE. X");
  auto bare = empty.parse<IORewriteStatement>(RewriteStatementParser());
  EXPECT_FALSE(bare->record_name);
  EXPECT_EQ(empty.next_value(), ".");
}

TEST(IoFiles, Accept) {
  struct Case {
    const char* source;
    // Words after FROM are stored in upper case, and DATE YYYYMMDD is kept as one two-word source.
    // The environment name is the literal's content without quotes and in its own case, so 'Home'
    // gives Home.
    std::optional<std::string> target, from, env;
    std::optional<std::int64_t> line, column, timeout;
    bool secure, no_echo;
    const char* next;
  };
  const Case cases[] = {
      {"ACCEPT WS-IN. X", "WS-IN", {}, {}, {}, {}, {}, false, false, "X"},
      {"ACCEPT WS-D FROM DATE YYYYMMDD. X",
       "WS-D",
       "DATE YYYYMMDD",
       {},
       {},
       {},
       {},
       false,
       false,
       "X"},
      {"ACCEPT WS-D FROM day-of-week. X", "WS-D", "DAY-OF-WEEK", {}, {}, {}, {}, false, false, "X"},
      {"ACCEPT WS-H FROM ENVIRONMENT 'Home'. X",
       "WS-H",
       "ENVIRONMENT",
       "Home",
       {},
       {},
       {},
       false,
       false,
       "X"},
      {"ACCEPT WS-X AT 0510 WITH SECURE NO-ECHO TIMEOUT 30. X",
       "WS-X",
       {},
       {},
       5,
       10,
       30,
       true,
       true,
       "X"},
      {"ACCEPT WS-X AT LINE 5. X", "WS-X", {}, {}, {}, {}, {}, false, false, "LINE"},
      {"ACCEPT WS-A OF WS-REC. X", "WS-A OF WS-REC", {}, {}, {}, {}, {}, false, false, "X"},
      {"ACCEPT WS-T (2). X", "WS-T ( 2 )", {}, {}, {}, {}, {}, false, false, "X"},
      {"ACCEPT MOVE", {}, {}, {}, {}, {}, {}, false, false, "MOVE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    IoStream s(c.source);
    auto node = s.parse<IOAcceptStatement>(AcceptStatementParser());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->target, c.target);
    EXPECT_EQ(node->from_source, c.from);
    EXPECT_EQ(node->environment_name, c.env);
    EXPECT_EQ(node->at_line, c.line);
    EXPECT_EQ(node->at_column, c.column);
    EXPECT_EQ(node->timeout_value, c.timeout);
    EXPECT_EQ(node->secure, c.secure);
    EXPECT_EQ(node->with_no_echo, c.no_echo);
    EXPECT_EQ(s.next_value(), c.next);
  }
}

// The I/O faults through the front end: an unclosed DISPLAY subscript is
// reported at its line and the rest of the program still parses; qualified,
// subscripted and small-number DISPLAY items are single items; END and NOT
// END open the READ phrases; ADVANCING 0 LINES keeps its count.
TEST(IoFiles, FaultsInWholeProgram) {
  const char* source =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. IOFAULTS.\n"
      "       PROCEDURE DIVISION.\n"
      "       MAIN-PARA.\n"
      "           DISPLAY T (I 'X'\n"
      "           MOVE 1 TO I\n"
      "           DISPLAY A OF B T (I) 05 'Z'\n"
      "           READ F1 END DISPLAY 'E' NOT END DISPLAY 'N' END-READ\n"
      "           WRITE R AFTER ADVANCING 0 LINES\n"
      "           DISPLAY T (I.\n"
      "       P2.\n"
      "           GOBACK.\n";
  const frontend::ParseResult result = frontend::parse_cobol(source);
  ASSERT_TRUE(result.ast);
  EXPECT_TRUE(result.errors.empty());
  EXPECT_EQ(result.warnings,
            (std::vector<std::string>{"Unclosed parenthesis in DISPLAY operand at line 5",
                                      "Unclosed parenthesis in DISPLAY operand at line 10"}));
  // Each statement is reduced to one string, so a single comparison covers the order, the types
  // and the fields of interest.
  std::vector<std::string> shapes;
  for (const auto& statement : result.ast->get_all_statements()) {
    std::string shape = statement->class_name();
    if (auto* display = dynamic_cast<DisplayStatement*>(statement.get())) {
      // The brackets make item boundaries visible: T ( I ) and 05 have to be two items, not one.
      for (const auto& item : display->display_items) shape += " [" + item + "]";
    } else if (auto* read = dynamic_cast<IOReadStatement*>(statement.get())) {
      // A missing phrase counts as 0, the same as an empty body.
      shape += " at_end=" + std::to_string(read->at_end_clause ? read->at_end_clause->size() : 0) +
               " not_at_end=" +
               std::to_string(read->not_at_end_clause ? read->not_at_end_clause->size() : 0);
    } else if (auto* write = dynamic_cast<IOWriteStatement*>(statement.get())) {
      shape += " " + (write->advancing_clause ? write->advancing_clause->dump() : "none");
    }
    shapes.push_back(shape);
  }
  // The statement list is flat: the two DISPLAY statements nested in READ follow their parent as
  // entries of their own. The first open subscript takes in the literal and stops at MOVE, the
  // last one stops at the period. The number 05 keeps its leading zero.
  EXPECT_EQ(shapes, (std::vector<std::string>{
                        "DisplayStatement [T ( I \"X\"]",
                        "MoveStatement",
                        "DisplayStatement [A OF B] [T ( I )] [05] [\"Z\"]",
                        "IOReadStatement at_end=1 not_at_end=1",
                        "DisplayStatement [\"E\"]",
                        "DisplayStatement [\"N\"]",
                        R"(IOWriteStatement {"type":"AFTER","value":0,"unit":"LINES"})",
                        "DisplayStatement [T ( I]",
                        "GobackStatement",
                    }));
}

}  // namespace
}  // namespace korvane::testing
