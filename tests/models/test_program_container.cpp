// The program skeleton: container, divisions, sections, paragraphs, FD/SD
// entries, statistics and the structural check.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "korvane/models/field_model.hpp"
#include "korvane/models/program.hpp"
#include "test_program_helpers.hpp"

namespace korvane::models {
namespace {

using testing::at;
using testing::item;
using testing::statement;

// Keeps the order that divisions() gives, so a test can compare names and order in one step. The
// optional name is dereferenced without a check, so each division in the program must have one.
std::vector<std::string> division_names(const CobolProgram& program) {
  std::vector<std::string> names;
  for (const auto& division : program.divisions()) names.push_back(*division->division_name());
  return names;
}

TEST(ProgramContainer, NewProgramIsEmpty) {
  CobolProgram program("DEMO", at(1));
  EXPECT_TRUE(program.divisions().empty());
  // A standard division that was never added comes back as a null pointer, so a caller has to test
  // the result before using it.
  EXPECT_EQ(program.identification_division(), nullptr);
  EXPECT_EQ(program.procedure_division(), nullptr);
  EXPECT_FALSE(program.has_division("DATA"));
  EXPECT_TRUE(program.contained_programs.empty());
  EXPECT_EQ(program.parent(), nullptr);
  EXPECT_EQ(program.node_type, "Program");
}

TEST(ProgramContainer, DivisionsKeepFirstAddedOrderAndReplaceInPlace) {
  auto program = std::make_shared<CobolProgram>("DEMO", at(1));
  auto procedure = std::make_shared<CobolDivision>("PROCEDURE", at(20));
  auto data1 = std::make_shared<CobolDivision>("DATA", at(5));
  auto data2 = std::make_shared<CobolDivision>("DATA", at(6));
  auto custom = std::make_shared<CobolDivision>("REPORT", at(30));
  program->add_division(procedure);
  program->add_division(data1);
  program->add_division(custom);
  program->add_division(data2);

  EXPECT_EQ(division_names(*program), (std::vector<std::string>{"PROCEDURE", "DATA", "REPORT"}));
  EXPECT_EQ(program->data_division(), data2);
  EXPECT_EQ(program->get_division("DATA"), data2);
  // Four adds give four children but three listed divisions. Code that walks children() therefore
  // still meets data1, while a lookup by name gives data2.
  EXPECT_EQ(program->children().size(), 4u);  // the replaced division stays a child
  // The replaced division keeps its parent pointer too, so having a parent does not prove that a
  // division is the current one of its name.
  EXPECT_EQ(data1->parent(), program.get());
  // Exact names only; a non-standard name is found by name alone.
  EXPECT_EQ(program->get_division("data"), nullptr);
  EXPECT_FALSE(program->has_division("data"));
  EXPECT_EQ(program->get_division("REPORT"), custom);
}

// A contained program is reachable both as a child and through contained_programs, but its
// PROCEDURE division must not show up among the divisions of the outer program.
TEST(ProgramContainer, ContainedProgramKeepsItsOwnDivisions) {
  auto outer = std::make_shared<CobolProgram>("OUTER", at(1));
  auto inner = std::make_shared<CobolProgram>("INNER", at(40));
  inner->add_division(std::make_shared<CobolDivision>("PROCEDURE", at(41)));
  outer->add_contained_program(inner);
  EXPECT_EQ(inner->parent(), outer.get());
  ASSERT_EQ(outer->contained_programs.size(), 1u);
  EXPECT_EQ(outer->children().back(), inner);
  EXPECT_TRUE(outer->divisions().empty());
}

TEST(Division, ProcedureSectionsFallBackToParagraphs) {
  auto procedure = std::make_shared<CobolDivision>("PROCEDURE", at(10));
  // With neither sections nor paragraphs the fallback has nothing to offer, and the list is empty.
  EXPECT_TRUE(procedure->sections().empty());
  auto p1 = std::make_shared<CobolParagraph>("P1", at(11));
  procedure->add_paragraph(p1);
  ASSERT_EQ(procedure->sections().size(), 1u);
  EXPECT_EQ(procedure->sections()[0], p1);
  EXPECT_EQ(procedure->get_section_by_name("P1"), p1);
  // has_section looks at real sections only, so it stays false here although sections() and
  // get_section_by_name() both hand back the paragraph P1.
  EXPECT_FALSE(procedure->has_section("P1"));

  // Once a section exists, only sections are listed; a section wins over a
  // paragraph of the same name.
  auto same_name = std::make_shared<CobolSection>("P1", at(12));
  // The size stays 1 across this call, so the checks compare the element itself: the paragraph
  // drops out of the list and the section takes its place.
  procedure->add_section(same_name);
  ASSERT_EQ(procedure->sections().size(), 1u);
  EXPECT_EQ(procedure->sections()[0], same_name);
  EXPECT_EQ(procedure->get_section_by_name("P1"), same_name);

  // Only the exact name PROCEDURE switches the paragraph rules on.
  auto lower = std::make_shared<CobolDivision>("procedure", at(10));
  lower->add_paragraph(std::make_shared<CobolParagraph>("P1", at(11)));
  EXPECT_TRUE(lower->sections().empty());
  EXPECT_EQ(lower->get_section_by_name("P1"), nullptr);
}

// Sections follow the same replacement rule as divisions: the name is the key, and the latest
// section under it is the current one.
TEST(Division, SectionReplacedUnderSameKeyKeepsPlace) {
  auto data = std::make_shared<CobolDivision>("DATA", at(5));
  auto first = std::make_shared<CobolSection>("WORKING-STORAGE", at(6));
  auto linkage = std::make_shared<CobolSection>("LINKAGE", at(7));
  auto second = std::make_shared<CobolSection>("WORKING-STORAGE", at(8));
  data->add_section(first);
  data->add_section(linkage);
  data->add_section(second);
  ASSERT_EQ(data->sections().size(), 2u);
  // The second WORKING-STORAGE stands at index 0, ahead of LINKAGE, although it was added last.
  EXPECT_EQ(data->sections()[0], second);
  // All three added sections remain children, while only two are listed.
  EXPECT_EQ(data->children().size(), 3u);
  Json form = data->to_dict();
  EXPECT_EQ(form["sections"]["WORKING-STORAGE"]["location"]["line"], 8);
}

// Shows where statements go when they are added straight to a division: to its last paragraph, or
// to a nameless one made on demand when there is none.
TEST(Division, ImplicitParagraph) {
  auto division = std::make_shared<CobolDivision>("PROCEDURE", at(10));
  auto s1 = statement("MOVE", 12);
  auto s2 = statement("ADD", 13);
  // A section is already present when the statements arrive, yet they do not go into it; they end
  // up in a paragraph held by the division itself.
  division->add_section(std::make_shared<CobolSection>("S1", at(11)));
  division->add_statement(s1);
  // The paragraph made for the first statement is reused here, so two statements still leave one
  // paragraph.
  division->add_statement(s2);
  ASSERT_EQ(division->paragraphs.size(), 1u);
  // The one implicit paragraph: no name, where its first statement stands.
  auto implicit = division->paragraphs[0];
  EXPECT_TRUE(implicit->is_implicit());
  EXPECT_EQ(implicit->paragraph_name, "");
  EXPECT_EQ(implicit->to_dict()["location"], (Json{{"line", 12}, {"column", 12}}));
  EXPECT_EQ(implicit->statements, (std::vector<NodePtr>{s1, s2}));
  EXPECT_FALSE(CobolParagraph("P1", at(1)).is_implicit());

  // A later paragraph takes the statements that follow.
  auto p2 = std::make_shared<CobolParagraph>("P2", at(20));
  division->add_paragraph(p2);
  auto s3 = statement("DISPLAY");
  division->add_statement(s3);
  // Only s3 is in P2: the earlier statements stay in the implicit paragraph when a named one
  // follows.
  EXPECT_EQ(p2->statements, (std::vector<NodePtr>{s3}));
}

#if defined(__x86_64__) && defined(__GLIBCXX__)
// One list of statements and no second copy of its name.
static_assert(sizeof(CobolParagraph) <= 136);
#endif

// A paragraph holds its statements once: they are its children, and a
// statement that leaves the paragraph leaves its statements.
TEST(Paragraph, StatementsAreTheChildren) {
  auto paragraph = std::make_shared<CobolParagraph>("P1", at(3));
  // Comparing addresses proves that both names refer to one list, which equal contents would not.
  // Any change to the children is thus a change to the statements, with nothing to keep in step.
  EXPECT_EQ(&paragraph->statements, &paragraph->children());
  auto s1 = statement("MOVE", 4);
  auto s2 = statement("ADD", 5);
  paragraph->add_statement(s1);
  paragraph->add_statement(s2);
  EXPECT_EQ(paragraph->statements, (std::vector<NodePtr>{s1, s2}));
  EXPECT_EQ(s2->parent(), paragraph.get());
  // Removal goes through the general child call, and the statement list shrinks with it because
  // the two are the same list.
  EXPECT_TRUE(paragraph->remove_child(s1));
  EXPECT_EQ(paragraph->statements, (std::vector<NodePtr>{s2}));
  // Moved to another paragraph, it is that paragraph's statement alone.
  auto other = std::make_shared<CobolParagraph>("P2", at(6));
  // Adding s2 here also takes it out of P1, so a move needs no separate remove_child and the node
  // never has two parents.
  other->add_statement(s2);
  EXPECT_TRUE(paragraph->statements.empty());
  EXPECT_EQ(other->statements, (std::vector<NodePtr>{s2}));
  EXPECT_EQ(other->to_dict()["statements"].size(), 1u);
}

// Shows how a data item added straight to the division gets a section: one named WORKING-STORAGE
// is made when no section has exactly that name.
TEST(Division, ImplicitWorkingStorageSection) {
  auto data = std::make_shared<CobolDivision>("DATA", at(5));
  data->add_section(std::make_shared<CobolSection>("FILE", at(6)));
  // The lower-case name does not match, so the items below cause a third section to be made and
  // this one stays without them.
  data->add_section(std::make_shared<CobolSection>("working-storage", at(7)));
  auto a = item("A", 1);
  auto b = item("B", 1);
  data->add_data_item(a);
  // The second item finds the section made for the first, which is why the count below is 3 and
  // not 4.
  data->add_data_item(b);
  ASSERT_EQ(data->_sections.size(), 3u);
  EXPECT_EQ(data->_sections[2].first, "WORKING-STORAGE");
  auto ws = data->_sections[2].second;
  EXPECT_EQ(ws->location, SourceLocation(1, 1));
  EXPECT_EQ(ws->field_model, (std::vector<std::shared_ptr<CobolDataItem>>{a, b}));
  EXPECT_EQ(a->section_name(), "WORKING-STORAGE");
  // The item can name its division only because the made section was itself attached to DATA.
  EXPECT_EQ(a->division_name(), "DATA");
}

TEST(Division, AddProcedureTakesParagraphsAndSectionsOnly) {
  auto division = std::make_shared<CobolDivision>("PROCEDURE", at(10));
  // A statement is ignored here and does not open an implicit paragraph as add_statement would. A
  // null pointer on the next line is ignored in the same way, with no exception.
  division->add_procedure(statement("MOVE"));
  division->add_procedure(nullptr);
  EXPECT_TRUE(division->children().empty());
  division->add_procedure(std::make_shared<CobolSection>("S1", at(11)));
  division->add_procedure(std::make_shared<CobolParagraph>("P1", at(12)));
  EXPECT_TRUE(division->has_section("S1"));
  EXPECT_EQ(division->paragraphs.size(), 1u);
}

// An empty division still writes its sections, paragraphs and metadata. Sections are an object
// keyed by name, while paragraphs are a list.
TEST(Division, FormOfNewDataDivision) {
  CobolDivision data("DATA", at(5, 8));
  Json expected = Json::parse(
      R"({"node_type": "Division", "division_name": "DATA", "location": {"line": 5, "column": 8},
          "sections": {}, "paragraphs": [], "metadata": {}})");
  EXPECT_EQ(data.to_dict(), expected);
  EXPECT_EQ(data.to_dict().dump(), expected.dump());  // key order too
}

TEST(SectionAndParagraph, ParagraphIsTheSectionContextOfItsStatements) {
  auto division = std::make_shared<CobolDivision>("PROCEDURE", at(10));
  auto section = std::make_shared<CobolSection>("S1", at(11));
  auto paragraph = std::make_shared<CobolParagraph>("P1", at(12));
  auto move = statement("MOVE");
  paragraph->add_statement(move);
  section->add_paragraph(paragraph);
  // The nearest enclosing paragraph answers for the statement, so the result is P1 and not S1, the
  // section around it.
  EXPECT_EQ(move->section_name(), "P1");
  // The section has no division yet. The same call gives PROCEDURE once the section is attached,
  // so the name is not fixed when the statement is added.
  EXPECT_EQ(move->division_name(), std::nullopt);
  division->add_section(section);
  EXPECT_EQ(move->division_name(), "PROCEDURE");
  EXPECT_EQ(section->section_name(), "S1");
  EXPECT_EQ(section->get_paragraph_by_name("P1"), paragraph);
  EXPECT_EQ(section->get_paragraph_by_name("p1"), nullptr);
}

TEST(SectionAndParagraph, Forms) {
  auto section = std::make_shared<CobolSection>("WORKING-STORAGE", at(6, 8));
  Json empty_section = section->to_dict();
  // Comparing the dumped text pins the key order as well as the values. There is no renames_items
  // key here: it appears only when the section has such an item.
  EXPECT_EQ(
      empty_section.dump(),
      R"({"node_type":"Section","section_name":"WORKING-STORAGE","location":{"line":6,"column":8},"paragraphs":[],"field_model":[],"metadata":{}})");

  section->add_data_item(item("A", 1));
  section->add_data_item(item("B", 1));
  // Added as a plain child, the renames item gets a list of its own in the form, so field_model
  // still counts 2.
  section->add_child(std::make_shared<RenamesItem>("R", "A", at(9)));
  Json form = section->to_dict();
  EXPECT_EQ(form["field_model"].size(), 2u);
  ASSERT_TRUE(form.contains("renames_items"));
  EXPECT_EQ(form["renames_items"].size(), 1u);
  // The optional key comes after metadata, at the very end, so the leading keys are the same with
  // or without it.
  EXPECT_EQ(std::prev(form.end()).key(), "renames_items");

  // The third location argument is a length. It is written as location.length here, while the
  // section above, built without one, has only line and column.
  CobolParagraph paragraph("P1", SourceLocation(12, 8, 2));
  paragraph.set_metadata("note", "x");
  auto move = statement("MOVE");
  paragraph.add_statement(move);
  paragraph.add_statement(move);  // one node stands at one place: listed once, its one child
  Json pform = paragraph.to_dict();
  std::vector<std::string> keys;
  for (const auto& [key, value] : pform.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"node_type", "paragraph_name", "location", "statements",
                                            "metadata"}));
  EXPECT_EQ(pform["location"]["length"], 2);
  EXPECT_EQ(pform["statements"].size(), 1u);
  EXPECT_EQ(paragraph.children().size(), 1u);
  EXPECT_EQ(pform["metadata"], (Json{{"note", "x"}}));
}

// --- FD and SD entries ---------------------------------------------------------------------

TEST(FileDescription, NewEntryForm) {
  // In the form data_records is a number and data_record_details is the list, although the member
  // data_records of the entry is itself the list. Without a third argument the record type is FD.
  CobolFileDescription fd("F1", at(3, 8));
  EXPECT_EQ(
      fd.to_dict().dump(),
      R"({"node_type":"FileDescription","file_name":"F1","record_type":"FD","data_records":0,"data_record_details":[],"location":{"line":3,"column":8},"metadata":{}})");
  CobolFileDescription sd("SORTF", at(4), "SD");
  EXPECT_EQ(sd.to_dict()["record_type"], "SD");
}

// Each row runs its setter calls on a new entry and checks one key of the form. A null expected
// text means that the key must be absent, which differs from being present with the value null.
TEST(FileDescription, ClauseForms) {
  struct Case {
    const char* name;
    void (*apply)(CobolFileDescription&);
    const char* key;
    const char* expected;  // JSON of the member, or nullptr when absent
  };
  // The edge values matter most here: a block count of 0 is still written, a block minimum without
  // a maximum writes nothing, an empty label and an external flag of false leave their keys out,
  // and the recording mode is turned to upper case.
  const Case cases[] = {
      {"block count 0", [](CobolFileDescription& f) { f.set_block_contains(0); }, "block_contains",
       R"({"count":0,"unit":null})"},
      {"block range",
       [](CobolFileDescription& f) { f.set_block_contains(std::nullopt, 2, 5, "RECORDS"); },
       "block_contains", R"({"min":2,"max":5,"unit":"RECORDS"})"},
      {"block min only", [](CobolFileDescription& f) { f.set_block_contains(std::nullopt, 2); },
       "block_contains", nullptr},
      {"fixed then variable block",
       [](CobolFileDescription& f) {
         // The count 10 survives the later range call and hides the range 1 to 4, but the unit of
         // the later call replaces CHARACTERS. The result is count 10 with unit RECORDS.
         f.set_block_contains(10, std::nullopt, std::nullopt, "CHARACTERS");
         f.set_block_contains(std::nullopt, 1, 4, "RECORDS");
       },
       "block_contains", R"({"count":10,"unit":"RECORDS"})"},
      {"record fixed with depending",
       [](CobolFileDescription& f) {
         // A fixed length of 80 is written alone, and the depending name is left out of the form.
         f.set_record_contains(80, std::nullopt, std::nullopt, "WS-LEN");
       },
       "record_contains", R"({"count":80})"},
      {"record varying",
       [](CobolFileDescription& f) { f.set_record_contains(std::nullopt, 10, 90, "WS-LEN"); },
       "record_contains", R"({"min":10,"max":90,"depending_on":"WS-LEN"})"},
      // RECORD VARYING TO 90: a maximum and no stated minimum.
      {"record varying to a maximum",
       [](CobolFileDescription& f) {
         // A maximum is enough to write the range, and the unstated minimum is written as null and
         // not dropped.
         f.set_record_contains(std::nullopt, std::nullopt, 90, "WS-LEN");
       },
       "record_contains", R"({"min":null,"max":90,"depending_on":"WS-LEN"})"},
      {"label empty", [](CobolFileDescription& f) { f.set_label_records(""); }, "label_records",
       nullptr},
      {"label", [](CobolFileDescription& f) { f.set_label_records("STANDARD"); }, "label_records",
       R"("STANDARD")"},
      {"linage value only", [](CobolFileDescription& f) { f.set_linage(60); }, "linage",
       R"({"value":60,"footing":null,"top":null,"bottom":null})"},
      {"linage names", [](CobolFileDescription& f) { f.set_linage(std::string("WS-L"), 55, 2, 3); },
       "linage", R"({"value":"WS-L","footing":55,"top":2,"bottom":3})"},
      {"code set", [](CobolFileDescription& f) { f.set_code_set("EBC"); }, "code_set",
       R"({"name":"EBC","for_alphanumeric":null,"for_national":null})"},
      {"recording mode", [](CobolFileDescription& f) { f.set_recording_mode("v"); },
       "recording_mode", R"("V")"},
      {"external", [](CobolFileDescription& f) { f.set_external(); }, "is_external", "true"},
      {"external false", [](CobolFileDescription& f) { f.set_external(false); }, "is_external",
       nullptr},
      {"global", [](CobolFileDescription& f) { f.set_global(); }, "is_global", "true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CobolFileDescription fd("F1", at(3));
    c.apply(fd);
    Json form = fd.to_dict();
    // The streamed text is the form's text: one serialisation.
    EXPECT_EQ(fd.to_json(2), support::dumps(form, 2));
    if (c.expected == nullptr) {
      EXPECT_FALSE(form.contains(c.key));
    } else {
      // A missing key ends the test here, so the index on the next line reads a member that is
      // known to exist.
      ASSERT_TRUE(form.contains(c.key));
      EXPECT_EQ(form[c.key].dump(), c.expected);
    }
  }
}

TEST(FileDescription, RecordsAndListsInOrder) {
  CobolFileDescription fd("F1", at(3));
  // Records are put into the list directly, with no add call, so they do not become children of
  // the entry, as the check on children() confirms.
  fd.data_records.push_back(item("REC-A", 1));
  fd.data_records.push_back(item("REC-B", 1));
  fd.data_record_names = {"REC-A", "REC-B"};
  fd.report_names = {"RPT"};
  fd.set_external();
  fd.set_global();
  fd.set_recording_mode("f");
  Json form = fd.to_dict();
  EXPECT_EQ(form["data_records"], 2);
  EXPECT_EQ(form["data_record_details"].size(), 2u);
  EXPECT_TRUE(fd.children().empty());
  std::vector<std::string> keys;
  for (const auto& [key, value] : form.items()) keys.push_back(key);
  // The optional keys follow metadata in a fixed order, not in the order of the calls:
  // recording_mode was set last but comes before is_external.
  EXPECT_EQ(keys, (std::vector<std::string>{"node_type", "file_name", "record_type", "data_records",
                                            "data_record_details", "location", "metadata",
                                            "data_record_names", "recording_mode", "is_external",
                                            "is_global", "report_names"}));
}

// --- statistics -------------------------------------------------------------------------------

TEST(ProgramStatistics, CountsOneWalkAndStaysCached) {
  auto program = std::make_shared<CobolProgram>("DEMO", at(1));
  auto data = std::make_shared<CobolDivision>("DATA", at(3));
  auto ws = std::make_shared<CobolSection>("WORKING-STORAGE", at(4));
  auto group = item("WS-A", 1, 5);
  auto flag = std::make_shared<ConditionNameItem>("IS-ON", at(6));
  group->add_child(flag);  // level 88 does not count as a data item
  ws->add_data_item(group);
  ws->add_data_item(item("WS-B", 1, 7));
  ws->add_data_item(item("WS-C", 1, 8));
  data->add_section(ws);
  program->add_division(data);

  std::vector<NodePtr> first;
  std::vector<NodePtr> second;
  for (int i = 0; i < 4; ++i) first.push_back(statement("MOVE", 20 + i));
  for (int i = 0; i < 4; ++i) second.push_back(statement("ADD", 30 + i));
  program->add_division(testing::procedure_with({{"P1", first}, {"P2", second}}));

  // A nested program's nodes are counted, its divisions are not.
  auto inner = std::make_shared<CobolProgram>("INNER", at(50));
  inner->add_division(testing::procedure_with({{"Q1", {statement("STOP", 55)}}}));
  program->add_contained_program(inner);

  const Json& stats = program->get_statistics();
  EXPECT_EQ(
      stats.dump(),
      R"({"total_lines":55,"data_item_count":3,"procedure_count":4,"statement_count":9,"division_count":2})");

  // A fresh count would give 3 divisions and 99 lines. The old numbers remain, so a tree has to be
  // complete before its statistics are first asked for.
  program->add_division(std::make_shared<CobolDivision>("ENVIRONMENT", at(99)));
  EXPECT_EQ(&program->get_statistics(), &stats);
  EXPECT_EQ(program->get_statistics()["division_count"], 2);
  EXPECT_EQ(program->get_statistics()["total_lines"], 55);
}

// The program node takes part in the walk itself, so total_lines is 1 from its own position and
// not 0.
TEST(ProgramStatistics, EmptyProgramSeesItsOwnLine) {
  CobolProgram program("DEMO", at(1));
  EXPECT_EQ(
      program.get_statistics().dump(),
      R"({"total_lines":1,"data_item_count":0,"procedure_count":0,"statement_count":0,"division_count":0})");
}

// --- validation --------------------------------------------------------------------------------

TEST(ProgramValidation, Findings) {
  struct Case {
    const char* name;
    std::string program_name;
    std::vector<std::string> divisions;  // added in this order, empty
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
  };
  // The program name is checked only when an IDENTIFICATION division exists, so lacking both gives
  // one error, not two. The expected order in the warning lists just the divisions present, which
  // is why a gap between IDENTIFICATION and PROCEDURE is no finding. Warnings come in the order
  // sequence, DATA, PROCEDURE.
  const std::vector<Case> cases = {
      {"no divisions", "DEMO", {}, {"Missing required IDENTIFICATION DIVISION"}, {}},
      {"identification only", "DEMO", {"IDENTIFICATION"}, {}, {}},
      {"empty name", "", {"IDENTIFICATION"}, {"Missing PROGRAM-ID in IDENTIFICATION DIVISION"}, {}},
      {"no identification, empty name", "", {}, {"Missing required IDENTIFICATION DIVISION"}, {}},
      {"out of order",
       "DEMO",
       {"DATA", "IDENTIFICATION", "PROCEDURE"},
       {},
       {"Divisions not in standard order. Found: ['DATA', 'IDENTIFICATION', 'PROCEDURE'], "
        "Expected: ['IDENTIFICATION', 'DATA', 'PROCEDURE']",
        "DATA DIVISION has no sections", "PROCEDURE DIVISION is empty"}},
      {"gaps are in order",
       "DEMO",
       {"IDENTIFICATION", "PROCEDURE"},
       {},
       {"PROCEDURE DIVISION is empty"}},
      {"lower-case data is no DATA DIVISION", "DEMO", {"IDENTIFICATION", "data"}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto program = std::make_shared<CobolProgram>(c.program_name, at(1));
    for (const auto& name : c.divisions) {
      // The divisions get no content, which is what brings out the warnings about a DATA division
      // without sections and an empty PROCEDURE division.
      program->add_division(std::make_shared<CobolDivision>(name, at(2)));
    }
    ValidationResult result = program->validate();
    EXPECT_EQ(result.errors, c.errors);
    EXPECT_EQ(result.warnings, c.warnings);
    // Validity depends on errors alone: the out-of-order program has three warnings and is still
    // valid.
    EXPECT_EQ(result.is_valid(), c.errors.empty());
  }
}

TEST(ProgramValidation, ProcedureWithStatementsOrSectionsIsNotEmpty) {
  auto program = std::make_shared<CobolProgram>("DEMO", at(1));
  program->add_division(std::make_shared<CobolDivision>("IDENTIFICATION", at(1)));
  auto procedure = std::make_shared<CobolDivision>("PROCEDURE", at(2));
  // The statement goes into an implicit paragraph, and that is enough for the division to count as
  // not empty.
  procedure->add_statement(statement("STOP"));
  program->add_division(procedure);
  auto data = std::make_shared<CobolDivision>("DATA", at(2));
  // This call makes the WORKING-STORAGE section, so DATA has a section without add_section being
  // called.
  data->add_data_item(item("A", 1));
  // Added after PROCEDURE on purpose: the order IDENTIFICATION, PROCEDURE, DATA produces the one
  // warning expected below.
  program->add_division(data);
  ValidationResult result = program->validate();
  EXPECT_TRUE(result.errors.empty());
  ASSERT_EQ(result.warnings.size(), 1u);  // only the order warning
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the listed names open.
  EXPECT_EQ(result.warnings[0].rfind("Divisions not in standard order.", 0), 0u);
}

}  // namespace
}  // namespace korvane::models
