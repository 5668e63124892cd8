// DELETE, START and UNLOCK: file names, key relations, INVALID KEY bodies
// and scope terminators, alone and in whole programs.

#include <gtest/gtest.h>

#include <filesystem>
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
#include "korvane/parsers/statements/delete_statement.hpp"
#include "korvane/parsers/statements/display_statement.hpp"
#include "korvane/parsers/statements/start_statement.hpp"
#include "korvane/parsers/statements/unlock_statement.hpp"
#include "korvane/support/json.hpp"
#include "program_fixture.hpp"
#include "test_paths.hpp"

namespace korvane::testing {
namespace {

using namespace models::statements;
using namespace parsers::statements;

// A stream whose INVALID KEY bodies are parsed by the DISPLAY parser and by
// the parsers under test.
struct KeyStream : RegisteredStream {
  // The DISPLAY parser is needed for the handler bodies. The registered verbs also let a body or
  // statement end where one of them begins without a period, as in the START row followed by
  // DISPLAY.
  explicit KeyStream(std::string_view source)
      : RegisteredStream(source, {std::make_shared<DisplayStatementParser>(),
                                  std::make_shared<DeleteStatementParser>(),
                                  std::make_shared<StartStatementParser>(),
                                  std::make_shared<UnlockStatementParser>()}) {}
};

using Texts = std::vector<std::string>;

TEST(IoKeys, MatchesOnlyItsVerb) {
  const struct {
    const char* source;
    bool del, start, unlock;
  } cases[] = {
      {"DELETE F.", true, false, false},         {"start F.", false, true, false},
      {"UNLOCK F.", false, false, true},         {"'DELETE'", false, false, false},
      {"'START' 'UNLOCK'", false, false, false}, {"MOVE A TO B", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    KeyStream s(c.source);
    // The three parsers look at the same stream in turn, so each result depends on the calls
    // before it having left the verb in place.
    EXPECT_EQ(DeleteStatementParser().matches(s.stream), c.del);
    EXPECT_EQ(StartStatementParser().matches(s.stream), c.start);
    EXPECT_EQ(UnlockStatementParser().matches(s.stream), c.unlock);
    EXPECT_FALSE(s.stream.peek()->value.empty());  // nothing consumed
  }
}

TEST(IoKeys, DeleteForms) {
  struct Case {
    const char* source;
    std::optional<std::string> file;
    Texts invalid, not_invalid;
    // Set for an INVALID KEY phrase alone: a statement with just NOT INVALID KEY has a handler
    // body but still expects false.
    bool has_invalid_key;
    const char* next;  // first significant token left in the stream
  };
  // RECORD may be left out, and so may KEY after INVALID. The first body collects statements until
  // NOT INVALID, which gives 'I' and 'J' in one list and 'V' in the other. In the row with a
  // quoted 'F' the literal is not a file name, so it is the next token and END-DELETE behind it is
  // not reached.
  const Case cases[] = {
      {"DELETE F1 RECORD. X", "F1", {}, {}, false, "X"},
      {"DELETE cust-file. X", "cust-file", {}, {}, false, "X"},
      {"DELETE F1 INVALID KEY DISPLAY 'I' END-DELETE. X", "F1", {"\"I\""}, {}, true, "X"},
      {"DELETE F1 RECORD INVALID DISPLAY 'I' DISPLAY 'J' NOT INVALID KEY DISPLAY 'V' "
       "END-DELETE X",
       "F1",
       {"\"I\"", "\"J\""},
       {"\"V\""},
       true,
       "X"},
      {"DELETE F1 NOT INVALID KEY DISPLAY 'V'. X", "F1", {}, {"\"V\""}, false, "X"},
      // The body ends with the sentence.
      {"DELETE F1 INVALID KEY DISPLAY 'I'. DISPLAY 'AFTER'.", "F1", {"\"I\""}, {}, true, "DISPLAY"},
      // No file name: nothing after the verb is taken, END-DELETE included.
      {"DELETE. X", {}, {}, {}, false, "."},
      {"DELETE 'F' END-DELETE.", {}, {}, {}, false, "F"},
      {"DELETE", {}, {}, {}, false, ""},
      // A qualifier is not part of a file name; it stays for the caller.
      {"DELETE F1 OF X.", "F1", {}, {}, false, "OF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    KeyStream s(c.source);
    auto node = s.parse<IODeleteStatement>(DeleteStatementParser());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->statement_type, "DELETE_STATEMENT");
    EXPECT_EQ(node->file_name, c.file);
    // The file name is held in file_name and not repeated as an operand, unlike START, which lists
    // its key there.
    EXPECT_TRUE(node->operands.empty());
    EXPECT_EQ(display_texts(node->invalid_key_clause), c.invalid);
    EXPECT_EQ(display_texts(node->not_invalid_key_clause), c.not_invalid);
    // The metadata value is JSON, so the expected bool is wrapped to compare the same type.
    EXPECT_EQ(node->get_metadata("has_invalid_key"), Json(c.has_invalid_key));
    EXPECT_EQ(s.next_value(), c.next);
    EXPECT_TRUE(s.host.warnings.empty());
  }
}

// Every way of writing the relation keeps the relation and the key name,
// symbols included.
TEST(IoKeys, StartRelations) {
  struct Case {
    const char* phrase;  // written after "START F "
    // The relation in upper case with its words joined by single spaces and without IS. It is
    // unset when the key follows IS directly.
    std::optional<std::string> condition;
    // The key as written, with its case, qualifier and subscript. It is unset when no name follows
    // the relation.
    std::optional<std::string> key;
    const char* next;
  };
  // Short and long spellings are kept apart, so EQUAL, EQUALS and EQUAL TO give three different
  // conditions, but EQUALS after OR is stored as EQUAL. The separate symbols > and = are joined to
  // >=. In GREATER OR K the word after OR is not EQUAL, so OR is neither part of the relation nor
  // a key: it stays in the stream and the key is unset. END-START is not taken as a key either.
  const Case cases[] = {
      {"KEY IS EQUAL TO K", "EQUAL TO", "K", "X"},
      {"KEY EQUAL K", "EQUAL", "K", "X"},
      {"KEY EQUALS K", "EQUALS", "K", "X"},
      {"KEY = K", "=", "K", "X"},
      {"KEY IS GREATER THAN K", "GREATER THAN", "K", "X"},
      {"KEY GREATER K", "GREATER", "K", "X"},
      {"KEY > K", ">", "K", "X"},
      {"KEY IS NOT LESS THAN K", "NOT LESS THAN", "K", "X"},
      {"KEY NOT LESS K", "NOT LESS", "K", "X"},
      {"KEY NOT < K", "NOT <", "K", "X"},
      {"KEY IS NOT < K", "NOT <", "K", "X"},
      {"KEY IS GREATER THAN OR EQUAL TO K", "GREATER THAN OR EQUAL TO", "K", "X"},
      {"KEY IS greater than or equals k-1", "GREATER THAN OR EQUAL", "k-1", "X"},
      {"KEY IS GREATER OR EQUAL K", "GREATER OR EQUAL", "K", "X"},
      {"KEY IS GREATER OR EQUAL TO K", "GREATER OR EQUAL TO", "K", "X"},
      {"KEY >= K", ">=", "K", "X"},
      {"KEY > = K", ">=", "K", "X"},
      {"KEY IS LESS THAN K", "LESS THAN", "K", "X"},
      {"KEY < K", "<", "K", "X"},
      {"KEY IS LESS THAN OR EQUAL TO K", "LESS THAN OR EQUAL TO", "K", "X"},
      {"KEY <= K", "<=", "K", "X"},
      {"KEY IS NOT K", "NOT", "K", "X"},
      {"KEY IS K", {}, "K", "X"},
      {"KEY IS THAN K", "THAN", "K", "X"},
      // OR after THAN is part of the relation even when EQUAL is missing.
      {"KEY IS GREATER THAN OR K", "GREATER THAN", "K", "X"},
      // OR without THAN is taken only before EQUAL.
      {"KEY IS GREATER OR K", "GREATER", {}, "OR"},
      {"KEY IS EQUAL TO K OF REC-A", "EQUAL TO", "K OF REC-A", "X"},
      {"KEY IS EQUAL TO T (I)", "EQUAL TO", "T ( I )", "X"},
      {"KEY IS > END-START", ">", {}, "X"},
      {"KEY IS", {}, {}, "X"},
      {"", {}, {}, "X"},
  };
  for (const Case& c : cases) {
    // X is added behind the period, so seeing X next shows that the whole phrase and the period
    // were consumed.
    const std::string source = std::string("START F ") + c.phrase + ". X";
    SCOPED_TRACE(source);
    KeyStream s(source);
    auto node = s.parse<IOStartStatement>(StartStatementParser());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->statement_type, "START_STATEMENT");
    EXPECT_EQ(node->file_name, "F");
    EXPECT_EQ(node->key_condition, c.condition);
    EXPECT_EQ(node->key_name, c.key);
    // The key is the only operand, so operands is empty exactly when key_name is unset.
    EXPECT_EQ(node->operands, c.key ? Texts{*c.key} : Texts{});
    EXPECT_EQ(s.next_value(), c.next);
  }
}

TEST(IoKeys, StartPhrasesAndEnds) {
  struct Case {
    const char* source;
    std::optional<std::string> file, condition, key;
    Texts invalid, not_invalid;
    const char* next;
  };
  // The handler phrases can follow the key on a later line, and END-START closes the statement
  // with or without a period after it. A START with neither ends at the next verb, which is left
  // for the caller. With no file name the INVALID KEY phrase is not read at all, so its lists stay
  // empty although the source has a handler.
  const Case cases[] = {
      {"START acct-file KEY >= acct-id INVALID KEY DISPLAY 'I' NOT INVALID KEY DISPLAY 'V' "
       "END-START X",
       "acct-file",
       ">=",
       "acct-id",
       {"\"I\""},
       {"\"V\""},
       "X"},
      {"START F INVALID KEY DISPLAY 'I'. X", "F", {}, {}, {"\"I\""}, {}, "X"},
      {"START F KEY NOT < K\n INVALID DISPLAY 'I'\n END-START.\n X",
       "F",
       "NOT <",
       "K",
       {"\"I\""},
       {},
       "X"},
      {"START F KEY IS K END-START X", "F", {}, "K", {}, {}, "X"},
      {"START F KEY IS END-START. X", "F", {}, {}, {}, {}, "X"},
      // START then the next statement, no period.
      {"START F KEY = K DISPLAY 'N'", "F", "=", "K", {}, {}, "DISPLAY"},
      // No file name: the parser stops right after the verb.
      {"START. X", {}, {}, {}, {}, {}, "."},
      {"START 'F' INVALID KEY DISPLAY 'I' END-START.", {}, {}, {}, {}, {}, "F"},
      {"START", {}, {}, {}, {}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    KeyStream s(c.source);
    auto node = s.parse<IOStartStatement>(StartStatementParser());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->file_name, c.file);
    EXPECT_EQ(node->key_condition, c.condition);
    EXPECT_EQ(node->key_name, c.key);
    EXPECT_EQ(display_texts(node->invalid_key_clause), c.invalid);
    EXPECT_EQ(display_texts(node->not_invalid_key_clause), c.not_invalid);
    // The flag is derived from the expected texts instead of a column of its own. A new row with
    // an INVALID KEY phrase therefore needs at least one DISPLAY in its body, or the expectation
    // comes out as false.
    EXPECT_EQ(node->get_metadata("has_invalid_key"), Json(!c.invalid.empty()));
    EXPECT_EQ(s.next_value(), c.next);
    EXPECT_TRUE(s.host.warnings.empty());
  }
}

TEST(IoKeys, UnlockForms) {
  struct Case {
    const char* source;
    std::optional<std::string> file, scope;
    const char* next;
  };
  // RECORD and RECORDS, in either case, are both stored as RECORD. With no file name the period is
  // still consumed here, so UNLOCK. X leaves X, while DELETE and START leave the period. A
  // statement verb is taken neither as the file nor as the scope, whether or not a line break
  // comes before it.
  const Case cases[] = {
      {"UNLOCK F. X", "F", {}, "X"},
      {"UNLOCK F RECORDS. X", "F", "RECORD", "X"},
      {"UNLOCK cust-file record. X", "cust-file", "RECORD", "X"},
      {"UNLOCK F RECORD", "F", "RECORD", ""},
      {"UNLOCK. X", {}, {}, "X"},
      // The next statement is neither the file nor a scope.
      {"UNLOCK F\n DISPLAY 'N'.", "F", {}, "DISPLAY"},
      {"UNLOCK DISPLAY 'N'.", {}, {}, "DISPLAY"},
      // The file comes first: RECORD right after the verb is taken as it.
      {"UNLOCK RECORD. X", "RECORD", {}, "X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    KeyStream s(c.source);
    auto node = s.parse<IOUnlockStatement>(UnlockStatementParser());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->statement_type, "UNLOCK_STATEMENT");
    EXPECT_EQ(node->file_name, c.file);
    EXPECT_EQ(node->record_scope, c.scope);
    // The flag follows the presence of the scope, not of the file: UNLOCK F alone gives false.
    EXPECT_EQ(node->get_metadata("has_record_scope"), Json(c.scope.has_value()));
    EXPECT_TRUE(node->operands.empty());
    EXPECT_EQ(s.next_value(), c.next);
  }
}

// The three verbs through the front end: the registry dispatches them, the
// handlers nest in their statements and the program JSON carries the fields.
TEST(IoKeys, WholeProgram) {
  // The first START is closed by END-START. The second has no handler, terminator or period, so
  // the DELETE verb has to end it.
  const char* source =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. KEYS1.\n"
      "       PROCEDURE DIVISION.\n"
      "       MAIN-PARA.\n"
      "           START ACCT-FILE KEY IS GREATER THAN OR EQUAL TO ACCT-ID\n"
      "               INVALID KEY DISPLAY 'NO ACCT'\n"
      "           END-START\n"
      "           START ACCT-FILE KEY >= ACCT-ID\n"
      "           DELETE ACCT-FILE RECORD\n"
      "               INVALID KEY DISPLAY 'DEL FAILED'\n"
      "               NOT INVALID KEY DISPLAY 'DELETED'\n"
      "           END-DELETE\n"
      "           UNLOCK ACCT-FILE RECORDS\n"
      "           GOBACK.\n";
  const frontend::ParseResult result = frontend::parse_cobol(source);
  ASSERT_TRUE(result.ast);
  EXPECT_TRUE(result.errors.empty());
  // The message is evaluated only when the expectation fails, which means that the list has an
  // element, so front is not called on an empty one.
  EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();

  // classes covers the flat list with nested DISPLAY statements included, while forms keeps the
  // JSON of the other statements. An index into forms is therefore not an index into classes.
  std::vector<std::string> classes;
  std::vector<std::string> forms;
  for (const auto& statement : result.ast->get_all_statements()) {
    classes.push_back(statement->class_name());
    if (dynamic_cast<DisplayStatement*>(statement.get()) == nullptr) {
      Json dict = statement->to_dict();
      // Dropping the source position keeps the exact comparisons below independent of it. Only the
      // statement's own key is erased: the dictionaries of nested statements are left as they are.
      dict.erase("location");
      forms.push_back(support::dumps(dict));
    }
  }
  EXPECT_EQ(classes, (Texts{"IOStartStatement", "DisplayStatement", "IOStartStatement",
                            "IODeleteStatement", "DisplayStatement", "DisplayStatement",
                            "IOUnlockStatement", "GobackStatement"}));
  // Eight statements less three DISPLAYs leave START, START, DELETE, UNLOCK and GOBACK. The
  // assertion protects the indexing below.
  ASSERT_EQ(forms.size(), 5u);
  // The text is split at the first array that holds an object, which is the INVALID KEY body. The
  // operands array does not match because it opens with a string. The part before the split is
  // compared exactly, the part with the nested statement just by search.
  const std::string display_no_acct = forms[0].substr(forms[0].find("[{"));
  EXPECT_EQ(
      forms[0].substr(0, forms[0].find("[{")),
      R"({"node_type": "Statement", "statement_type": "START_STATEMENT", "operands": ["ACCT-ID"], )"
      R"("metadata": {"has_invalid_key": true}, "file_name": "ACCT-FILE", )"
      R"("key_condition": "GREATER THAN OR EQUAL TO", "key_name": "ACCT-ID", "invalid_key_clause": )");
  EXPECT_NE(display_no_acct.find("NO ACCT"), std::string::npos);
  EXPECT_NE(display_no_acct.find(R"("not_invalid_key_clause": [])"), std::string::npos);
  // This START has no handlers, so the whole text can be compared. Absent handler phrases are
  // written as empty arrays, not left out.
  EXPECT_EQ(
      forms[1],
      R"({"node_type": "Statement", "statement_type": "START_STATEMENT", "operands": ["ACCT-ID"], )"
      R"("metadata": {"has_invalid_key": false}, "file_name": "ACCT-FILE", "key_condition": ">=", )"
      R"("key_name": "ACCT-ID", "invalid_key_clause": [], "not_invalid_key_clause": []})");
  EXPECT_NE(forms[2].find(R"("statement_type": "DELETE_STATEMENT")"), std::string::npos);
  // The opening brace after the bracket shows that the handler body is nested in the DELETE and
  // not empty.
  EXPECT_NE(forms[2].find(R"("file_name": "ACCT-FILE", "invalid_key_clause": [{)"),
            std::string::npos);
  EXPECT_NE(forms[2].find("DELETED"), std::string::npos);
  // The closing brace in the search text makes with_lock the last field of the object.
  EXPECT_NE(forms[2].find(R"("with_lock": false})"), std::string::npos);
  // The source says RECORDS, and the JSON carries the stored form RECORD.
  EXPECT_EQ(
      forms[3],
      R"({"node_type": "Statement", "statement_type": "UNLOCK_STATEMENT", "operands": [], )"
      R"("metadata": {"has_record_scope": true}, "file_name": "ACCT-FILE", "record_scope": "RECORD"})");
}

// Text after a statement that these parsers leave behind is reported by the
// procedure-division parser, and the program goes on.
TEST(IoKeys, LeftoversAreReportedByTheCaller) {
  const char* source =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. KEYS2.\n"
      "       PROCEDURE DIVISION.\n"
      "       MAIN-PARA.\n"
      "           DELETE 'F'\n"
      "           UNLOCK F\n"
      "           GOBACK.\n";
  const frontend::ParseResult result = frontend::parse_cobol(source);
  ASSERT_TRUE(result.ast);
  const std::vector<std::string> classes = statement_classes(*result.ast);
  EXPECT_EQ(classes, (Texts{"IODeleteStatement", "IOUnlockStatement", "GobackStatement"}));
  // Warnings and errors are joined into one text, so the test does not depend on which of the two
  // lists carries the report. The text is also printed on failure.
  std::string reports;
  for (const auto& w : result.warnings) reports += w + "\n";
  for (const auto& e : result.errors) reports += std::string(e.what()) + "\n";
  EXPECT_NE(reports.find("Unparsed tokens starting at 'F' at line 5"), std::string::npos)
      << reports;
}

TEST(IoKeys, CorpusReportsNoneOfTheseVerbs) {
  KORVANE_REQUIRE_CORPUS();
  for (const auto& path : corpus_programs()) {
    SCOPED_TRACE(path.filename().string());
    const frontend::ParseResult result = frontend::parse_cobol(read_file(path));
    // A program without a tree ends the test here, and the programs after it are not checked. The
    // trace above names the program concerned.
    ASSERT_TRUE(result.ast);
    for (const std::string& warning : result.warnings) {
      // Only reports about these three verbs fail the test; other warnings in a program are
      // accepted. The verb is searched for with both quotes around it, so a longer name such as
      // START-UP does not match.
      for (const char* verb : {"DELETE", "START", "UNLOCK"}) {
        EXPECT_EQ(warning.find(std::string("Unsupported statement '") + verb + "'"),
                  std::string::npos)
            << warning;
        EXPECT_EQ(warning.find(std::string("Unparsed tokens starting at '") + verb + "'"),
                  std::string::npos)
            << warning;
      }
    }
  }
}

}  // namespace
}  // namespace korvane::testing
