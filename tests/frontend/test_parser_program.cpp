// A whole program through the front end: the bundled sample, and the DATA
// and ENVIRONMENT drivers' placement rules.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "korvane/frontend/parser.hpp"
#include "korvane/models/field_model.hpp"
#include "korvane/models/program.hpp"
#include "korvane/models/statements/select_node.hpp"
#include "test_paths.hpp"

namespace korvane::frontend {
namespace {

using models::CobolDataItem;
using models::CobolFileDescription;

// The by-name field lookup is asked first and its first hit wins, so a duplicated name yields
// whichever item the lookup lists first. Only when it lists none is the tree walked for an exact,
// case-sensitive match. An unknown name gives nullptr. The pointer owns nothing: the program must
// outlive it.
const CobolDataItem* item_named(const models::CobolProgram& program, const std::string& name) {
  for (const auto& item : program.find_field_model(name)) return item.get();
  for (korvane::ASTNode* node : program.find_all_by_type("CobolDataItem")) {
    // The search by type name hands back plain ASTNode pointers, so the cast is needed to reach
    // the item's name.
    const auto* item = dynamic_cast<const CobolDataItem*>(node);
    if (item && item->name == name) return item;
  }
  return nullptr;
}

// The expected counts and names are tied to samples/payroll.cbl, so an edit to that sample has to
// be matched here. Text and path are the only arguments, which leaves dialect, recovery mode and
// layout to the defaults of parse_cobol.
TEST(ParserWholeProgram, SamplePayroll) {
  const std::string path = (testing::source_dir() / "samples" / "payroll.cbl").string();
  const frontend::ParseResult r = frontend::parse_cobol(testing::read_file(path), path);
  ASSERT_TRUE(r.ast);
  // ADD_FAILURE does not end the test, so every error is listed and the checks below still run.
  for (const ParseError& e : r.errors) ADD_FAILURE() << e.text();
  const models::CobolProgram& program = *r.ast;

  // IDENTIFICATION metadata.
  EXPECT_EQ(program.program_name, "PAYROLL");
  const auto ident = program.identification_division();
  ASSERT_TRUE(ident);
  EXPECT_EQ(ident->get_metadata("program_id"), "PAYROLL");
  EXPECT_EQ(ident->get_metadata("author"), "KORVANE SAMPLES");
  // The entry reads as JSON null, not as an empty string.
  EXPECT_TRUE(ident->get_metadata("security").is_null());

  // SELECT nodes under the ENVIRONMENT division.
  const auto env = program.environment_division();
  ASSERT_TRUE(env);
  const auto selects = env->find_all_by_type("SelectStatement");
  // The count is fatal because the next line indexes the first element.
  ASSERT_EQ(selects.size(), 1u);
  auto select = dynamic_cast<models::statements::SelectStatement*>(selects[0]);
  ASSERT_TRUE(select);
  EXPECT_EQ(select->to_dict()["file_name"], "EMP-FILE");
  // The SELECT is reachable in two ways, as a node in the tree and as JSON in the division's
  // metadata; this checks the second.
  EXPECT_EQ(env->get_metadata("input_output")["select_statements"][0]["file_status"],
            "WS-EMP-STATUS");

  // FD and its record with the file facts.
  const auto data = program.data_division();
  ASSERT_TRUE(data);
  const auto fds = data->find_all_by_type("FileDescription");
  ASSERT_EQ(fds.size(), 1u);
  auto fd = dynamic_cast<CobolFileDescription*>(fds[0]);
  EXPECT_EQ(fd->file_name, "EMP-FILE");
  ASSERT_EQ(fd->data_records.size(), 1u);
  auto record = item_named(program, "EMP-RECORD");
  ASSERT_TRUE(record);
  // Compares addresses: the record listed by the FD is the very object the name lookup returns,
  // not a copy.
  EXPECT_EQ(fd->data_records[0].get(), record);
  // The file facts are repeated as metadata on the record, so code holding just the record can
  // tell which file it belongs to.
  EXPECT_EQ(record->get_metadata("fd_file_name"), "EMP-FILE");
  EXPECT_EQ(record->get_metadata("fd_record_type"), "FD");
  EXPECT_TRUE(record->get_metadata("fd_clauses").is_object());
  EXPECT_EQ(record->section_name(), "FILE");

  // Data items: groups by level, PICTURE analysis, 88 under its item.
  ASSERT_EQ(record->children().size(), 3u);
  auto salary = item_named(program, "EMP-SALARY");
  ASSERT_TRUE(salary);
  EXPECT_EQ(salary->parent(), record);
  ASSERT_TRUE(salary->picture_clause);
  EXPECT_EQ(salary->calculate_size(), 5);
  auto status = item_named(program, "WS-EMP-STATUS");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->section_name(), "WORKING-STORAGE");
  // The condition names are searched from the item itself, so the two found lie in its own
  // subtree.
  EXPECT_EQ(status->find_all_by_type("ConditionNameItem").size(), 2u);
  auto count = item_named(program, "WS-COUNT");
  ASSERT_TRUE(count);
  // The VALUE is compared as text, not as a number.
  EXPECT_EQ(count->value_clause, "0");

  // PROCEDURE paragraphs.
  const auto proc = program.procedure_division();
  ASSERT_TRUE(proc);
  // get_section_by_name answers for paragraph names too.
  EXPECT_TRUE(proc->get_section_by_name("MAIN-LOGIC"));
  EXPECT_TRUE(proc->get_section_by_name("READ-EMPLOYEE"));

  // The JSON form is complete enough to carry all of it.
  const Json form = program.to_dict();
  EXPECT_EQ(form["program_name"], "PAYROLL");
  EXPECT_TRUE(form["divisions"].contains("DATA"));
  EXPECT_TRUE(form["divisions"]["DATA"]["sections"].contains("WORKING-STORAGE"));
}

// A text handed over to the parse is released, and the program, errors and
// warnings are those of the same text passed as a view: in fixed format
// (normalised copy) and in free form (the text itself is lexed).
TEST(ParserWholeProgram, HandedOverTextParsesAlikeAndIsReleased) {
  const std::string path = (testing::source_dir() / "samples" / "payroll.cbl").string();
  const std::string fixed = testing::read_file(path);
  // WS-A is declared nowhere in this text. That does no harm, since the test compares the two
  // parses with each other and does not ask for an error-free one.
  const std::string free_text =
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. FREE1.\nPROCEDURE DIVISION.\n"
      "    MOVE 1 TO WS-A\n    GOBACK.\n";
  for (const auto& [text, free_form] : {std::pair{fixed, false}, std::pair{free_text, true}}) {
    // The explicit string_view selects the call that borrows the text, so the same text is still
    // whole for the second parse.
    const frontend::ParseResult viewed =
        frontend::parse_cobol(std::string_view(text), "p.cbl", DialectType::IBM_FLAVOR,
                              ErrorRecoveryMode::COLLECT_ALL, free_form);
    // A copy is given away, because the loop's text is const and could not be moved from.
    std::string handed = text;
    const frontend::ParseResult owned =
        frontend::parse_cobol(std::move(handed), "p.cbl", DialectType::IBM_FLAVOR,
                              ErrorRecoveryMode::COLLECT_ALL, free_form);
    // std::move by itself changes nothing, so an empty string here shows that the call really took
    // the contents.
    EXPECT_TRUE(handed.empty());
    ASSERT_TRUE(viewed.ast && owned.ast);
    // The indented JSON compares the whole tree at once. Errors are compared by count, warnings
    // text by text.
    EXPECT_EQ(owned.ast->to_json(2), viewed.ast->to_json(2));
    EXPECT_EQ(owned.errors.size(), viewed.errors.size());
    EXPECT_EQ(owned.warnings, viewed.warnings);
    EXPECT_EQ(owned.statistics.lines_processed, viewed.statistics.lines_processed);
  }
}

TEST(ParserDataDivision, SectionsEntriesAndFileDescriptions) {
  const std::string source =
      "IDENTIFICATION DIVISION.\n"
      "PROGRAM-ID. DATAS.\n"
      "DATA DIVISION.\n"
      "FILE SECTION.\n"
      "FD IN-FILE RECORDING MODE IS F\n"
      "   BLOCK CONTAINS 0 RECORDS\n"
      "   RECORD CONTAINS 10 TO 80 CHARACTERS.\n"
      "01 IN-REC-A PIC X(80).\n"
      "01 IN-REC-B.\n"
      "   05 IN-KEY PIC 9(4).\n"
      "SD SORT-FILE.\n"
      "01 SORT-REC PIC X(10).\n"
      "WORKING-STORAGE SECTION.\n"
      "01 WS-GROUP.\n"
      "   05 WS-A PIC X.\n"
      "   05 WS-B PIC X.\n"
      "66 WS-ALL RENAMES WS-A THRU WS-B.\n"
      "77 WS-COUNT PIC 9(3) COMP.\n"
      "LOCAL-STORAGE SECTION.\n"
      "01 LS-X PIC X.\n"
      "LINKAGE SECTION.\n"
      "01 LK-X PIC X.\n"
      "PROCEDURE DIVISION.\n"
      "    GOBACK.\n";
  const frontend::ParseResult r = frontend::parse_cobol(source, "d.cbl", DialectType::IBM_FLAVOR,
                                                        ErrorRecoveryMode::COLLECT_ALL, true);
  ASSERT_TRUE(r.ast);
  for (const ParseError& e : r.errors) ADD_FAILURE() << e.text();
  const auto data = r.ast->data_division();
  ASSERT_TRUE(data);
  // The names are collected in the container's own order, and the vector comparison makes that
  // order count. It must be source order: sorted by name, LINKAGE would come before
  // WORKING-STORAGE.
  std::vector<std::string> names;
  for (const auto& [name, section] : data->_sections) names.push_back(name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"FILE", "WORKING-STORAGE", "LOCAL-STORAGE", "LINKAGE"}));

  const auto fds = data->find_all_by_type("FileDescription");
  // Both descriptions are found in source order, so index 0 is IN-FILE and index 1 is SORT-FILE.
  ASSERT_EQ(fds.size(), 2u);
  auto in_file = dynamic_cast<CobolFileDescription*>(fds[0]);
  auto sort_file = dynamic_cast<CobolFileDescription*>(fds[1]);
  EXPECT_EQ(in_file->recording_mode, "F");
  // RECORD CONTAINS 10 TO 80 is split into its two bounds, 10 and 80.
  EXPECT_EQ(in_file->record_contains_min, 10);
  EXPECT_EQ(in_file->record_contains_max, 80);
  // A written zero has to come through as the value 0.
  EXPECT_EQ(in_file->block_contains, 0);
  // The two level 01 entries count as records; IN-KEY, a level 05, belongs to IN-REC-B.
  EXPECT_EQ(in_file->data_records.size(), 2u);
  EXPECT_EQ(sort_file->record_type, "SD");
  ASSERT_EQ(sort_file->data_records.size(), 1u);

  // Every record of an FD carries the file facts, the SD's its own.
  for (const char* name : {"IN-REC-A", "IN-REC-B"}) {
    auto rec = item_named(*r.ast, name);
    ASSERT_TRUE(rec) << name;
    EXPECT_EQ(rec->get_metadata("fd_file_name"), "IN-FILE");
    EXPECT_EQ(rec->get_metadata("fd_clauses")["recording_mode"], "F");
  }
  EXPECT_EQ(item_named(*r.ast, "SORT-REC")->get_metadata("fd_record_type"), "SD");
  // File facts sit on the level 01 record and are not passed down to its fields. Nor do they carry
  // over into the next section, as WS-COUNT shows.
  EXPECT_FALSE(item_named(*r.ast, "IN-KEY")->has_metadata("fd_file_name"));
  EXPECT_FALSE(item_named(*r.ast, "WS-COUNT")->has_metadata("fd_file_name"));

  // 66 as a section child, 77 as a record of its own.
  auto ws =
      std::dynamic_pointer_cast<models::CobolSection>(data->get_section_by_name("WORKING-STORAGE"));
  ASSERT_TRUE(ws);
  // The two are WS-GROUP and WS-COUNT: WS-A and WS-B hang below their group, and the level 66
  // entry is not counted.
  EXPECT_EQ(ws->field_model.size(), 2u);
  EXPECT_EQ(ws->get_children_by_type("RenamesItem").size(), 1u);
  EXPECT_EQ(item_named(*r.ast, "LK-X")->section_name(), "LINKAGE");
}

// Two SELECTs, one minimal and one with OPTIONAL, organization, access mode and key, show that
// each entry ends at its own period.
TEST(ParserEnvironmentDivision, SectionsAndSelectNodes) {
  const std::string source =
      "IDENTIFICATION DIVISION.\n"
      "PROGRAM-ID. ENVS.\n"
      "ENVIRONMENT DIVISION.\n"
      "CONFIGURATION SECTION.\n"
      "SPECIAL-NAMES.\n"
      "    DECIMAL-POINT IS COMMA.\n"
      "INPUT-OUTPUT SECTION.\n"
      "FILE-CONTROL.\n"
      "    SELECT A-FILE ASSIGN TO AFILE.\n"
      "    SELECT OPTIONAL B-FILE ASSIGN TO BFILE\n"
      "        ORGANIZATION IS INDEXED ACCESS MODE IS DYNAMIC\n"
      "        RECORD KEY IS B-KEY.\n"
      "PROCEDURE DIVISION.\n"
      "    GOBACK.\n";
  const frontend::ParseResult r = frontend::parse_cobol(source, "e.cbl", DialectType::IBM_FLAVOR,
                                                        ErrorRecoveryMode::COLLECT_ALL, true);
  ASSERT_TRUE(r.ast);
  for (const ParseError& e : r.errors) ADD_FAILURE() << e.text();
  const auto env = r.ast->environment_division();
  ASSERT_TRUE(env);
  EXPECT_EQ(env->get_metadata("configuration")["special_names"]["decimal_point_is_comma"], true);
  const auto selects = r.ast->find_all_by_type("SelectStatement");
  ASSERT_EQ(selects.size(), 2u);
  // The SELECT node hangs directly under the division, with no section or FILE-CONTROL node
  // between them.
  EXPECT_EQ(selects[1]->parent(), env.get());
  EXPECT_EQ(selects[1]->to_dict()["record_key"], "B-KEY");
  // The clause is honoured (123,45 reads as one number), so no warning
  // claims otherwise.
  for (const std::string& w : r.warnings)
    EXPECT_EQ(w.find("DECIMAL-POINT IS COMMA"), std::string::npos) << w;
}

}  // namespace
}  // namespace korvane::frontend
