// SORT and MERGE: the key phrases, the clauses in any order, the procedures
// with THRU, the file lists, where the statement ends, and the program form.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "korvane/core/parser_registry.hpp"
#include "korvane/frontend/parser.hpp"
#include "korvane/models/statements/sort_invoke_nodes.hpp"
#include "korvane/parsers/statements/sort_merge_statements.hpp"
#include "korvane/support/json.hpp"
#include "program_fixture.hpp"
#include "statement_fixture.hpp"

namespace korvane::testing {
namespace {

using namespace parsers::statements;
using namespace models::statements;

using Parsed = ParsedStatement;

// Parses SORT and MERGE statements and checks the collected keys, clauses and files as well as the
// token each statement leaves behind. Short sources go through parse_one and a registry of just
// these two parsers; the last test sends a complete program through parse_cobol and searches the
// serialised tree for the two forms. SORT rows compare chosen keys, while MERGE rows compare the
// whole verb-specific part, which also shows that MERGE has fewer keys. A host is passed where the
// warnings matter.
Parsed parse_one(std::string_view source, core::IParseHost* host = nullptr) {
  // The lambda runs once, on the first call, and later calls reuse its registry. With two parsers
  // in it, a source that starts with another verb is unclaimed.
  static const auto registry = [] {
    auto made = std::make_unique<core::StatementParserRegistry>();
    made->register_parser(std::make_shared<SortStatementParser>());
    made->register_parser(std::make_shared<MergeStatementParser>());
    return made;
  }();
  return parse_first_statement(source, *registry, host);
}

// The keys a SORT or MERGE form adds after the statement base's.
Json sort_fields(const Json& form) { return own_fields(form, "file_name"); }

// A clause that is absent still has its key, as null, false or an empty list; the SORT. X row
// spells out the full set. Most other rows name the keys their phrase affects, so that a row shows
// one rule at a time.
TEST(CollateVerbs, SortForms) {
  // next is the token at the cursor after the parse, with <end> standing for the end of the input.
  struct Case {
    const char* source;
    const char* fields;  // keys of the form that must match
    const char* next;
  };
  // A direction holds until the next one: in DESCENDING KEY SALARY, DEPT both fields are
  // descending. ON and KEY may be left out, and names may run on to a new line. After USING U1
  // DESCENDING KEY K2 the word DESCENDING is read as a file, KEY ends the list and K2 is dropped,
  // yet GIVING G is still found. A second USING or GIVING adds to its list instead of replacing
  // it. The quoted 'LIT-FILE' is recorded without its quotes, unlike a CANCEL literal, which keeps
  // them.
  const Case cases[] = {
      {"SORT WORK-FILE ON ASCENDING KEY EMP-ID ON DESCENDING KEY SALARY, DEPT\n"
       "  USING IN-FILE GIVING OUT-FILE. X",
       R"({"file_name":"WORK-FILE","keys":[{"field":"EMP-ID","order":"ASCENDING"},)"
       R"({"field":"SALARY","order":"DESCENDING"},{"field":"DEPT","order":"DESCENDING"}],)"
       R"("duplicates_in_order":false,"collating_sequence":null,"using_files":["IN-FILE"],)"
       R"("giving_files":["OUT-FILE"],"input_procedure":null,"input_procedure_thru":null,)"
       R"("output_procedure":null,"output_procedure_thru":null})",
       "X"},
      {"SORT. X",
       R"({"file_name":null,"keys":[],"duplicates_in_order":false,"collating_sequence":null,)"
       R"("using_files":[],"giving_files":[],"input_procedure":null,"input_procedure_thru":null,)"
       R"("output_procedure":null,"output_procedure_thru":null})",
       "X"},
      // The first word is the file whatever it is.
      {"SORT ON ASCENDING KEY A.",
       R"({"file_name":"ON","keys":[{"field":"A","order":"ASCENDING"}]})", "<end>"},
      {"SORT F DESCENDING A, B\n C USING U.",
       R"({"keys":[{"field":"A","order":"DESCENDING"},{"field":"B","order":"DESCENDING"},)"
       R"({"field":"C","order":"DESCENDING"}],"using_files":["U"]})",
       "<end>"},
      {"SORT F ASCENDING KEY A DESCENDING B ON ASCENDING C GIVING G.",
       R"({"keys":[{"field":"A","order":"ASCENDING"},{"field":"B","order":"DESCENDING"},)"
       R"({"field":"C","order":"ASCENDING"}],"giving_files":["G"]})",
       "<end>"},
      {"sort sf on descending key k using u giving g.",
       R"({"file_name":"sf","keys":[{"field":"k","order":"DESCENDING"}],"using_files":["u"],)"
       R"("giving_files":["g"]})",
       "<end>"},
      // IS ends the names; IS and A are then dropped.
      {"SORT F ASCENDING KEY IS A USING U.", R"({"keys":[],"using_files":["U"]})", "<end>"},
      // Key phrases come before the clauses only.
      {"SORT F ON ASCENDING K USING U1 DESCENDING KEY K2 GIVING G.",
       R"({"keys":[{"field":"K","order":"ASCENDING"}],"using_files":["U1","DESCENDING"],)"
       R"("giving_files":["G"]})",
       "<end>"},
      {"SORT F ON ASCENDING K WITH DUPLICATES IN ORDER USING U.",
       R"({"duplicates_in_order":true,"using_files":["U"]})", "<end>"},
      {"SORT F ON ASCENDING K WITH DUPLICATES ORDER USING U.",
       R"({"duplicates_in_order":true,"using_files":["U"]})", "<end>"},
      // WITH is optional: the compiler reads DUPLICATES alone as the phrase.
      {"SORT F ON ASCENDING K DUPLICATES IN ORDER USING U.",
       R"({"duplicates_in_order":true,"using_files":["U"]})", "<end>"},
      {"SORT F ON ASCENDING K DUPLICATES\n INPUT PROCEDURE P-IN GIVING G.",
       R"({"duplicates_in_order":true,"input_procedure":"P-IN","giving_files":["G"]})", "<end>"},
      {"SORT F ON ASCENDING K WITH NO DUPLICATES USING U.",
       R"({"duplicates_in_order":false,"using_files":["U"]})", "<end>"},
      {"SORT F ON ASCENDING K COLLATING SEQUENCE IS ALPHA-X USING U.",
       R"({"collating_sequence":"ALPHA-X","using_files":["U"]})", "<end>"},
      {"SORT F ON ASCENDING K COLLATING ALPHA-X GIVING G.",
       R"({"collating_sequence":"ALPHA-X","giving_files":["G"]})", "<end>"},
      {"SORT F ON ASCENDING K COLLATING SEQUENCE IS. X", R"({"collating_sequence":null})", "X"},
      // The clause on the line after the alphabet name is read, not dropped.
      {"SORT F ON ASCENDING K COLLATING SEQUENCE IS ALPHA-X\n USING U\n GIVING G.",
       R"({"collating_sequence":"ALPHA-X","using_files":["U"],"giving_files":["G"]})", "<end>"},
      {"SORT F ON ASCENDING K\n INPUT PROCEDURE IS READ-PARA THRU READ-EXIT\n"
       " OUTPUT PROCEDURE WRITE-PARA.",
       R"({"input_procedure":"READ-PARA","input_procedure_thru":"READ-EXIT",)"
       R"("output_procedure":"WRITE-PARA","output_procedure_thru":null})",
       "<end>"},
      {"SORT F ON ASCENDING K INPUT READ-PARA THROUGH READ-EXIT GIVING G.",
       R"({"input_procedure":"READ-PARA","input_procedure_thru":"READ-EXIT",)"
       R"("giving_files":["G"]})",
       "<end>"},
      // THRU without a name: the THRU word goes, the literal is dropped.
      {"SORT F ON ASCENDING K INPUT PROCEDURE P1 THRU 'X' GIVING G.",
       R"({"input_procedure":"P1","input_procedure_thru":null,"giving_files":["G"]})", "<end>"},
      {"SORT F ON ASCENDING K INPUT PROCEDURE 'P1' GIVING G.",
       R"({"input_procedure":null,"giving_files":["G"]})", "<end>"},
      // All-digit paragraph names are procedure names too.
      {"SORT F ON ASCENDING K INPUT PROCEDURE 1000 THRU 1999 OUTPUT 2000-OUT THRU 2999.",
       R"({"input_procedure":"1000","input_procedure_thru":"1999",)"
       R"("output_procedure":"2000-OUT","output_procedure_thru":"2999"})",
       "<end>"},
      {"SORT F ON ASCENDING K USING U1, 'LIT-FILE' U3 GIVING G1 G2.",
       R"({"using_files":["U1","LIT-FILE","U3"],"giving_files":["G1","G2"]})", "<end>"},
      {"SORT F ON ASCENDING K USING A USING B GIVING C GIVING D.",
       R"({"using_files":["A","B"],"giving_files":["C","D"]})", "<end>"},
      // No period: the statement ends before the next statement or terminator.
      {"SORT F ON ASCENDING K USING U GIVING G\n MOVE A TO B", R"({"giving_files":["G"]})", "MOVE"},
      {"SORT F ON ASCENDING K USING U GIVING G END-IF", R"({"giving_files":["G"]})", "END-IF"},
      {"SORT F ON ASCENDING K OUTPUT PROCEDURE P ELSE", R"({"output_procedure":"P"})", "ELSE"},
      {"SORT F ON ASCENDING K GIVING G", R"({"giving_files":["G"]})", "<end>"},
      // The end of input is no file or alphabet name.
      {"SORT", R"({"file_name":null,"keys":[]})", "<end>"},
      {"SORT F ON ASCENDING K COLLATING", R"({"collating_sequence":null})", "<end>"},
      // A table sort reads the same way.
      {"SORT WS-TABLE ON DESCENDING KEY WS-AMT.",
       R"({"file_name":"WS-TABLE","keys":[{"field":"WS-AMT","order":"DESCENDING"}]})", "<end>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const Parsed parsed = parse_one(c.source);
    ASSERT_TRUE(parsed.node);
    // The registry can return either of two classes, so the class is settled before the fields are
    // compared.
    ASSERT_EQ(parsed.node->class_name(), "SortStatement");
    EXPECT_EQ(parsed.node->location->line, 1);
    EXPECT_EQ(parsed.node->location->column, 1);
    const Json form = sort_fields(parsed.node->to_dict());
    const Json fields = Json::parse(c.fields);
    // The key is added to the message because the trace names just the source, and a row may check
    // several keys.
    for (const auto& [key, value] : fields.items()) EXPECT_EQ(form.at(key), value) << key;
    EXPECT_EQ(parsed.next, c.next);
  }
}

// The whole verb-specific form is compared here, so a key too many fails as well as a wrong value.
// MERGE has no duplicates_in_order and no input_procedure keys.
TEST(CollateVerbs, MergeForms) {
  struct Case {
    const char* source;
    const char* form;  // the whole of the MERGE part of the form
    const char* next;
  };
  // In the second row WITH DUPLICATES IN ORDER INPUT PROCEDURE IS P1 is passed over word by word,
  // and the parser still has to find USING A and GIVING G behind it. The last row ends before
  // DISPLAY with no period, although no parser for DISPLAY is registered here.
  const Case cases[] = {
      {"MERGE MF ON ASCENDING KEY K1 K2 COLLATING SEQUENCE ALPHA USING A B\n"
       " GIVING G OUTPUT PROCEDURE P1 THRU P2. X",
       R"({"file_name":"MF","keys":[{"field":"K1","order":"ASCENDING"},)"
       R"({"field":"K2","order":"ASCENDING"}],"collating_sequence":"ALPHA",)"
       R"("using_files":["A","B"],"giving_files":["G"],"output_procedure":"P1",)"
       R"("output_procedure_thru":"P2"})",
       "X"},
      // No duplicates phrase and no input side: their words are dropped.
      {"MERGE MF ON ASCENDING K WITH DUPLICATES IN ORDER INPUT PROCEDURE IS P1\n"
       " USING A GIVING G.",
       R"({"file_name":"MF","keys":[{"field":"K","order":"ASCENDING"}],)"
       R"("collating_sequence":null,"using_files":["A"],"giving_files":["G"],)"
       R"("output_procedure":null,"output_procedure_thru":null})",
       "<end>"},
      {"MERGE MF ON DESCENDING K USING A OUTPUT PROCEDURE P DISPLAY 'X'",
       R"({"file_name":"MF","keys":[{"field":"K","order":"DESCENDING"}],)"
       R"("collating_sequence":null,"using_files":["A"],"giving_files":[],)"
       R"("output_procedure":"P","output_procedure_thru":null})",
       "DISPLAY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const Parsed parsed = parse_one(c.source);
    ASSERT_TRUE(parsed.node);
    ASSERT_EQ(parsed.node->class_name(), "MergeStatement");
    // statement_type belongs to the statement base and is not in the rows' forms, so it is checked
    // separately.
    EXPECT_EQ(parsed.node->to_dict().at("statement_type"), "MERGE");
    // Both sides are turned into text by the same helper, so spacing in the raw strings does not
    // matter.
    EXPECT_EQ(line(sort_fields(parsed.node->to_dict())), line(Json::parse(c.form)));
    EXPECT_EQ(parsed.next, c.next);
  }
}

// A quoted 'SORT' is a literal and not the verb, SORT-KEY inside a MOVE is an operand, and
// SORTED-FILE merely begins with the same letters. The word must match as a whole and stand first.
TEST(CollateVerbs, RecognitionIsNarrow) {
  for (const char* source : {"'SORT' F.", "MOVE SORT-KEY TO X", "SORTED-FILE"}) {
    SCOPED_TRACE(source);
    EXPECT_EQ(parse_one(source).next, "<unclaimed>");
  }
  // Lower case is still claimed, so the narrow match does not depend on case.
  EXPECT_TRUE(parse_one("merge mf on ascending k using a.").node);
}

TEST(CollateVerbs, StopsOnceBeforeSwallowedParagraphHeader) {
  // Each reader stops before a header that starts left of the verb, warns
  // once and leaves it at the cursor.
  struct Case {
    // The header in this source has to start left of the verb: here the verbs are in column 5 and
    // the headers in column 2.
    const char* source;
    const char* fields;
    const char* header;
  };
  // The rows reach the header from different places: a file list, the key fields, the spot after a
  // procedure name where THRU could follow, and the GIVING list of a MERGE. The last header, 1000,
  // consists of digits, which are valid in a paragraph name too.
  const Case cases[] = {
      {"    SORT F ON ASCENDING K USING U\n P2.\n", R"({"using_files":["U"]})", "P2"},
      {"    SORT F ON ASCENDING K\n P2 SECTION.\n",
       R"({"keys":[{"field":"K","order":"ASCENDING"}]})", "P2"},
      {"    SORT F ON ASCENDING K OUTPUT PROCEDURE P1\n P2.\n", R"({"output_procedure":"P1"})",
       "P2"},
      {"    MERGE F ON ASCENDING K GIVING G\n 1000.\n", R"({"giving_files":["G"]})", "1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // A new host per row keeps the warning count below from including earlier rows.
    WarningHost host;
    const Parsed parsed = parse_one(c.source, &host);
    ASSERT_TRUE(parsed.node);
    const Json form = parsed.node->to_dict();
    const Json fields = Json::parse(c.fields);
    for (const auto& [key, value] : fields.items()) EXPECT_EQ(form.at(key), value);
    // Had P2 been taken as a file or key field, the cursor would be past it.
    EXPECT_EQ(parsed.next, c.header);
    // The same header can be met again when control returns from a list to the clauses, and that
    // must not add a second warning.
    ASSERT_EQ(host.warnings.size(), 1u);
    EXPECT_NE(host.warnings[0].find(c.header), std::string::npos) << host.warnings[0];
  }

  // Not left of the verb: one more file, and the period ends the statement.
  WarningHost quiet;
  // SORT is in column 1 and P2 in column 4, so P2 continues the USING list.
  const Parsed aligned = parse_one("SORT F ON ASCENDING K USING U\n   P2.\nX", &quiet);
  ASSERT_TRUE(aligned.node);
  EXPECT_EQ(aligned.node->to_dict().at("using_files"), Json::parse(R"(["U","P2"])"));
  EXPECT_EQ(aligned.next, "X");
  EXPECT_TRUE(quiet.warnings.empty());
}

// Every statement form under the PROCEDURE DIVISION of the program form.
void collect_forms(const Json& node, const std::string& type, std::vector<Json>& out) {
  // Walks the tree depth first and appends a copy of each match to out, which is not cleared here.
  // Strings, numbers and nulls fit neither branch and end the recursion.
  if (node.is_object()) {
    // contains comes first because objects such as a location have no statement_type, and a const
    // object must not be indexed by a missing key.
    if (node.contains("statement_type") && node["statement_type"] == type) out.push_back(node);
    // The walk goes on below a match too, so a statement nested inside another of the same type
    // would also be found.
    for (const auto& [key, value] : node.items()) collect_forms(value, type, out);
  } else if (node.is_array()) {
    // Array elements are visited in order, so statements in one list are collected in that order.
    for (const auto& value : node) collect_forms(value, type, out);
  }
}

// Neither SORT nor MERGE ends with a period here: SORT has to stop at MERGE, and MERGE at STOP.
// The period after STOP RUN closes the paragraph, so P-IN, though left of the verbs, is a normal
// header and causes no warning.
TEST(CollateVerbs, WholeProgramForm) {
  const char* source =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. SORTER.\n"
      "       PROCEDURE DIVISION.\n"
      "       MAIN-PARA.\n"
      "           SORT SORT-FILE\n"
      "               ON ASCENDING KEY SK-ID\n"
      "               INPUT PROCEDURE IS P-IN THRU P-IN-EXIT\n"
      "               OUTPUT PROCEDURE IS P-OUT\n"
      "           MERGE MERGE-FILE ON DESCENDING KEY MK-ID\n"
      "               USING IN-1, IN-2 GIVING OUT-1\n"
      "           STOP RUN.\n"
      "       P-IN.\n"
      "           RELEASE SORT-REC.\n"
      "       P-IN-EXIT.\n"
      "           EXIT.\n"
      "       P-OUT.\n"
      "           RETURN SORT-FILE AT END CONTINUE END-RETURN.\n";
  const frontend::ParseResult result = frontend::parse_cobol(source);
  // The tree is dereferenced below, so a failed parse has to stop the test here.
  ASSERT_TRUE(result.ast);
  EXPECT_TRUE(result.errors.empty());
  // The streamed message is evaluated only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();

  const std::vector<std::string> classes = statement_classes(*result.ast);
  // This guards the two index reads below and shows that statements after the MERGE were parsed as
  // well.
  ASSERT_GE(classes.size(), 3u);
  EXPECT_EQ(classes[0], "SortStatement");
  EXPECT_EQ(classes[1], "MergeStatement");

  const Json program = result.ast->to_dict();
  std::vector<Json> sorts, merges;
  collect_forms(program, "SORT", sorts);
  collect_forms(program, "MERGE", merges);
  // Exactly one match each: a form listed twice in the tree would fail here, and index 0 exists
  // afterwards.
  ASSERT_EQ(sorts.size(), 1u);
  ASSERT_EQ(merges.size(), 1u);
  // The whole SORT part is compared: with procedures on both sides the file lists are empty but
  // present, and the output side has a null THRU.
  EXPECT_EQ(line(sort_fields(sorts[0])),
            line(Json::parse(R"({"file_name":"SORT-FILE",)"
                             R"("keys":[{"field":"SK-ID","order":"ASCENDING"}],)"
                             R"("duplicates_in_order":false,"collating_sequence":null,)"
                             R"("using_files":[],"giving_files":[],)"
                             R"("input_procedure":"P-IN","input_procedure_thru":"P-IN-EXIT",)"
                             R"("output_procedure":"P-OUT","output_procedure_thru":null})")));
  EXPECT_EQ(sorts[0].at("location").at("line"), 5);
  // The comma between IN-1 and IN-2 separates the names and is not recorded.
  EXPECT_EQ(merges[0].at("using_files"), Json::parse(R"(["IN-1","IN-2"])"));
  EXPECT_EQ(merges[0].at("giving_files"), Json::parse(R"(["OUT-1"])"));
}

}  // namespace
}  // namespace korvane::testing
