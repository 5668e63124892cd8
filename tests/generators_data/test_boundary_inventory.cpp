// The boundary inventory: file verbs, ACCEPT, CALL argument directions,
// SQL/CICS/DLI site keys, and a walk over the CardDemo programs.

#include "korvane/generators/data/boundary_inventory.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "layout_program.hpp"
#include "test_paths.hpp"

namespace {

using korvane::Json;
using korvane::analysis::boundary_category_value;
using korvane::analysis::BoundaryCategory;
using korvane::generators::data::Boundary;
using korvane::generators::data::BoundaryHandler;
using korvane::generators::data::BoundaryInventoryAnalyzer;
using korvane::generators::data::BoundaryRef;
using korvane::generators::data::BoundaryReport;
using korvane::generators::data::CallArg;
using korvane::generators::data::ProgramLayoutIndex;

// Keeps the parsed tree, its layout index and the report together, so a test can look at the
// report while the objects it was built from are still alive. When parsing fails, ast and index
// stay null and the report keeps its default state.
struct Run {
  std::shared_ptr<korvane::models::CobolProgram> ast;
  std::unique_ptr<ProgramLayoutIndex> index;
  BoundaryReport report;
};

// Parses, builds the layout index, then analyzes, in that order because the analyzer takes both
// the tree and the index. EXPECT_TRUE is used since gtest's ASSERT macros need a void function.
// The early return keeps a null tree from being dereferenced, and the caller then sees an empty
// report.
Run run(const std::string& text) {
  Run r;
  r.ast = korvane::frontend::parse_cobol(text, "t.cbl").ast;
  EXPECT_TRUE(r.ast);
  if (!r.ast) return r;
  r.index = ProgramLayoutIndex::build(r.ast);
  // No callee maps are passed on this path, so the directions of CALL arguments must come from the
  // CALL's own wording and from the statements around it. The two CalleeSource tests below call
  // analyze themselves in order to pass the maps.
  r.report = BoundaryInventoryAnalyzer().analyze(*r.ast, *r.index);
  return r;
}

// The data text has to bring its own section header, as the frame is shared by tests that declare
// different sections. The frame also supplies the paragraph MAIN-PARA, which
// NestedStatementsKeepTheirParagraph relies on when it checks paragraph names.
Run run_proc(const std::string& data, const std::string& proc) {
  return run(korvane::testing::layout_program_text(data, proc));
}

// Flattens the report to "CATEGORY KEY DIRECTION" strings in report order, so one vector
// comparison checks the number of sites, their order and their content. CALL and DYNCALL sites
// have an empty direction of their own, because direction belongs to their arguments. Their
// strings therefore end in a space, as in "DYNCALL EXT-PGM ".
std::vector<std::string> sites(const BoundaryReport& report) {
  std::vector<std::string> out;
  for (const auto& b : report.boundaries)
    out.push_back(std::string(boundary_category_value(b.ref.category)) + " " + b.ref.key + " " +
                  b.direction);
  return out;
}

// Pins the serialized shape on a record built by hand, without the parser. The expected keys are
// not in alphabetical order, so the test also shows that the Json type keeps insertion order.
TEST(BoundaryRecords, MapFormsKeepEveryKeyInOrder) {
  // The line number is left unset and the direction is empty, so one record covers both ways of
  // saying nothing: an absent optional becomes null, while an empty string stays an empty string.
  Boundary b{BoundaryRef{BoundaryCategory::CALL, "SUB", "P", std::nullopt}, ""};
  b.call_args.push_back(CallArg{"A", "REFERENCE", "IN", "giving-parameter"});
  b.handlers = {BoundaryHandler::AT_END, BoundaryHandler::INVALID_KEY,
                BoundaryHandler::ON_EXCEPTION, BoundaryHandler::ON_OVERFLOW,
                BoundaryHandler::AT_EOP};
  const Json d = b.to_dict();
  std::vector<std::string> keys;
  for (const auto& [k, v] : d.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"category", "key", "paragraph", "line", "direction",
                                            "record_names", "status_field", "handlers", "call_args",
                                            "unresolved"}));
  EXPECT_TRUE(d["line"].is_null());
  EXPECT_EQ(d["direction"], "");
  EXPECT_TRUE(d["status_field"].is_null());
  // Comparing the compact text checks the spelling of the handler names and their order in one
  // step. The same method below also fixes the key order inside a call argument.
  EXPECT_EQ(d["handlers"].dump(),
            R"(["AT_END","INVALID_KEY","ON_EXCEPTION","ON_OVERFLOW","AT_EOP"])");
  EXPECT_EQ(
      d["call_args"][0].dump(),
      R"({"name":"A","passing_mode":"REFERENCE","direction":"IN","provenance":"giving-parameter"})");
  // A default report still writes its three keys: the absent program name as null and the lists as
  // empty arrays, so a reader of the JSON need not test whether a key exists.
  EXPECT_EQ(BoundaryReport{}.to_dict().dump(),
            R"({"program_name":null,"boundaries":[],"unresolved":[]})");
}

// Two files with different status fields, so a status taken from the wrong SELECT shows up at
// once. CUST-FILE is indexed and dynamic, which lets the program use READ with INVALID KEY,
// REWRITE, DELETE and START on it, while RPT-FILE serves the plain WRITE.
const char* kFiles =
    "       ENVIRONMENT DIVISION.\n"
    "       INPUT-OUTPUT SECTION.\n"
    "       FILE-CONTROL.\n"
    "           SELECT CUST-FILE ASSIGN TO CUSTF\n"
    "               ORGANIZATION IS INDEXED ACCESS MODE IS DYNAMIC\n"
    "               RECORD KEY IS CUST-ID FILE STATUS IS WS-CUST-ST.\n"
    "           SELECT RPT-FILE ASSIGN TO RPTF FILE STATUS IS WS-RPT-ST.\n"
    "       DATA DIVISION.\n"
    "       FILE SECTION.\n"
    "       FD CUST-FILE.\n"
    "       01 CUST-REC.\n"
    "           05 CUST-ID PIC 9(5).\n"
    "           05 CUST-NAME PIC X(20).\n"
    "       FD RPT-FILE.\n"
    "       01 RPT-LINE PIC X(80).\n"
    "       WORKING-STORAGE SECTION.\n"
    "       01 WS-CUST-ST PIC XX.\n"
    "       01 WS-RPT-ST PIC XX.\n"
    "       01 WS-CUST.\n"
    "           05 WS-ID PIC 9(5).\n"
    "       01 WS-NAME PIC X(10).\n";

// Writes its own division headers instead of using layout_program_text, because the SELECT entries
// belong in an ENVIRONMENT DIVISION that comes before the DATA DIVISION. The statements passed in
// land in MAIN-PARA.
std::string files_program(const std::string& proc) {
  return "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. FILES1.\n" + std::string(kFiles) +
         "       PROCEDURE DIVISION.\n       MAIN-PARA.\n" + proc;
}

// READ brings data in, WRITE and REWRITE send it out, and OPEN, CLOSE, DELETE and START give just
// a status. A statement naming several files yields one site per file: the eight file statements
// here make ten sites, since OPEN and CLOSE name two files each. STOP RUN adds none.
TEST(BoundaryInventory, FileVerbsGiveDirectionsRecordsStatusAndHandlers) {
  auto r =
      run(files_program("           OPEN INPUT cust-file OUTPUT RPT-FILE.\n"
                        "           READ CUST-FILE INTO WS-CUST\n"
                        "               INVALID KEY DISPLAY 'X'\n"
                        "           END-READ.\n"
                        "           READ CUST-FILE AT END DISPLAY 'E' END-READ.\n"
                        "           WRITE RPT-LINE.\n"
                        "           REWRITE CUST-REC.\n"
                        "           DELETE CUST-FILE.\n"
                        "           START CUST-FILE KEY IS EQUAL TO CUST-ID.\n"
                        "           CLOSE CUST-FILE RPT-FILE.\n"
                        "           STOP RUN.\n"));
  // WRITE and REWRITE are keyed by record name, because COBOL names the record there; the other
  // verbs are keyed by file. The source writes cust-file in lower case, and the expected key is
  // upper case.
  EXPECT_EQ(sites(r.report),
            (std::vector<std::string>{
                "OPEN CUST-FILE STATUS_ONLY", "OPEN RPT-FILE STATUS_ONLY", "READ CUST-FILE IN",
                "READ CUST-FILE IN", "WRITE RPT-LINE OUT", "REWRITE CUST-REC OUT",
                "DELETE CUST-FILE STATUS_ONLY", "START CUST-FILE STATUS_ONLY",
                "CLOSE CUST-FILE STATUS_ONLY", "CLOSE RPT-FILE STATUS_ONLY"}));
  const auto& b = r.report.boundaries;
  EXPECT_EQ(b[0].status_field, "WS-CUST-ST");
  EXPECT_EQ(b[1].status_field, "WS-RPT-ST");
  // INTO replaces the file's own record: the first READ reports WS-CUST, where the data ends up,
  // while the second has no INTO and falls back to CUST-REC, the record under the FD.
  EXPECT_EQ(b[2].record_names, std::vector<std::string>{"WS-CUST"});
  EXPECT_EQ(b[2].handlers, std::vector<BoundaryHandler>{BoundaryHandler::INVALID_KEY});
  EXPECT_EQ(b[3].record_names, std::vector<std::string>{"CUST-REC"});
  EXPECT_EQ(b[3].handlers, std::vector<BoundaryHandler>{BoundaryHandler::AT_END});
  EXPECT_EQ(b[4].status_field, std::nullopt);  // WRITE never carries the status
  EXPECT_EQ(b[4].record_names, std::vector<std::string>{"RPT-LINE"});
  // For START the recorded name is the field in the KEY phrase, not the file's record, since the
  // statement positions the file and moves no record.
  EXPECT_EQ(b[6].record_names, std::vector<std::string>{"CUST-ID"});
  EXPECT_EQ(b[0].ref.paragraph, "MAIN-PARA");
  EXPECT_TRUE(b[0].ref.line.has_value());
}

// DATE, DAY, TIME and DAY-OF-WEEK read the system clock and are no boundary, so those four ACCEPTs
// give no site, with or without a format word after them. An ACCEPT without FROM, or FROM CONSOLE,
// is one. Of the seven statements three remain.
TEST(BoundaryInventory, AcceptSourcesAreToldByTheirFirstWord) {
  auto r = run_proc(
      "       WORKING-STORAGE SECTION.\n"
      "       01 WS-D PIC X(8).\n"
      "       01 WS-NAME PIC X(10).\n",
      "           ACCEPT WS-D FROM DATE YYYYMMDD.\n"
      "           ACCEPT WS-D FROM DAY YYYYDDD.\n"
      "           ACCEPT WS-D FROM TIME.\n"
      "           ACCEPT WS-D FROM day-of-week.\n"
      "           ACCEPT ws-name.\n"
      "           ACCEPT WS-NAME FROM CONSOLE.\n"
      "           ACCEPT NOT-DECLARED.\n"
      "           STOP RUN.\n");
  EXPECT_EQ(sites(r.report), (std::vector<std::string>{"ACCEPT WS-NAME IN", "ACCEPT WS-NAME IN",
                                                       "ACCEPT NOT-DECLARED IN"}));
  EXPECT_EQ(r.report.boundaries[0].record_names, std::vector<std::string>{"WS-NAME"});
  // An undeclared target is not dropped. Its site stays in the list above under the name as
  // written, and the report adds a message, so an incomplete layout can be told from a program
  // that accepts nothing.
  EXPECT_EQ(r.report.unresolved,
            std::vector<std::string>{"ACCEPT target NOT-DECLARED not resolvable in layout index"});
}

// Directions are seen from the caller: OUT is what it hands over, IN what it gets back. BY CONTENT
// settles OUT and RETURNING settles IN by their wording alone. For BY REFERENCE the surrounding
// statements decide: WS-A is set before the CALL, WS-D is read after it, and WS-C is both, which
// gives BIDIRECTIONAL.
TEST(BoundaryInventory, CallArgumentsClimbTheDirectionLadder) {
  auto r = run_proc(
      "       WORKING-STORAGE SECTION.\n"
      "       01 WS-A PIC X(4).\n"
      "       01 WS-B PIC X(4).\n"
      "       01 WS-C PIC X(4).\n"
      "       01 WS-D PIC X(4).\n"
      "       01 WS-E PIC X(4).\n"
      "       01 WS-R PIC X(4).\n"
      "       01 WS-PGM PIC X(8).\n",
      "           MOVE 'X' TO WS-A.\n"
      "           MOVE 'Y' TO WS-C.\n"
      "           CALL 'SUBPGM' USING BY CONTENT WS-B\n"
      "               BY REFERENCE WS-A WS-C WS-D WS-E\n"
      "               RETURNING WS-R\n"
      "               ON EXCEPTION DISPLAY 'NO'\n"
      "           END-CALL.\n"
      "           MOVE WS-D TO WS-B.\n"
      "           MOVE WS-C TO WS-B.\n"
      "           MOVE 'Z' TO WS-E.\n"
      "           CALL WS-PGM.\n"
      "           STOP RUN.\n");
  // ASSERT rather than EXPECT, because the lines below index into the list and would read past its
  // end if a site were absent.
  ASSERT_EQ(r.report.boundaries.size(), 2u);
  const auto& call = r.report.boundaries[0];
  EXPECT_EQ(call.ref.category, BoundaryCategory::CALL);
  EXPECT_EQ(call.ref.key, "SUBPGM");
  EXPECT_EQ(call.handlers, std::vector<BoundaryHandler>{BoundaryHandler::ON_EXCEPTION});
  std::vector<std::string> got;
  for (const auto& a : call.call_args)
    got.push_back(a.name + " " + a.passing_mode + " " + a.direction + " " + a.provenance);
  // WS-E is neither set before the CALL nor read after it; it is just overwritten afterwards, and
  // the expected answer is still IN from the caller's dataflow. RETURNING comes last, after the
  // USING arguments, and is listed as an argument like them.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "WS-B CONTENT OUT by-content-rule",
                     "WS-A REFERENCE OUT caller-dataflow",
                     "WS-C REFERENCE BIDIRECTIONAL caller-dataflow",
                     "WS-D REFERENCE IN caller-dataflow",
                     "WS-E REFERENCE IN caller-dataflow",
                     "WS-R REFERENCE IN giving-parameter",
                 }));
  // A CALL of a data item becomes DYNCALL, keyed by the item's name. WS-PGM has no VALUE and
  // nothing is moved into it, so no target program can be worked out, and that is reported at
  // report level.
  EXPECT_EQ(r.report.boundaries[1].ref.category, BoundaryCategory::DYNCALL);
  EXPECT_EQ(r.report.boundaries[1].ref.key, "WS-PGM");
  EXPECT_EQ(r.report.unresolved,
            std::vector<std::string>{"dynamic CALL WS-PGM: no possible target values resolved"});
}

// A dynamic CALL's targets are read over the whole file: what another
// program of it moves into an EXTERNAL item resolves the CALL of that item,
// whichever program of the file comes first.
TEST(BoundaryInventory, DynamicCallsSeeTheOtherProgramsOfTheFile) {
  // END PROGRAM closes each text, so the second program follows the first as a sibling instead of
  // being nested in it. EXTERNAL makes the two declarations of EXT-PGM one piece of storage, which
  // is why a MOVE in one program can supply the CALL in the other.
  const auto program = [](const std::string& id, const std::string& proc) {
    return "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. " + id +
           ".\n       DATA DIVISION.\n       WORKING-STORAGE SECTION.\n"
           "       01 EXT-PGM PIC X(8) EXTERNAL.\n       PROCEDURE DIVISION.\n" +
           proc + "           GOBACK.\n       END PROGRAM " + id + ".\n";
  };
  const std::string sets = "           MOVE 'TGTA' TO EXT-PGM\n";
  const std::string calls = "           CALL EXT-PGM\n";
  struct Case {
    const char* what;
    std::string first;
    std::string second;
  };
  const Case cases[] = {
      {"the first program sets the item", sets, calls},
      {"a later program sets the item", calls, sets},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto ast = korvane::frontend::parse_cobol(
                   program("FIRSTP", c.first) + program("SECONDP", c.second), "t.cbl")
                   .ast;
    ASSERT_TRUE(ast);
    // The parser hands back the first program as the tree and puts later ones in sibling_programs.
    // The exact count is asserted because the next line may index the list.
    ASSERT_EQ(ast->sibling_programs.size(), 1u);
    // Picks whichever program holds the CALL. In the first case that is the sibling, in the second
    // the tree itself. The analyzer is given that one program, so the MOVE in the other has to be
    // found through what the caller's tree leads to.
    const auto caller = c.first == calls ? ast : ast->sibling_programs[0];
    const auto index = ProgramLayoutIndex::build(caller);
    const BoundaryReport report = BoundaryInventoryAnalyzer().analyze(*caller, *index);
    EXPECT_EQ(sites(report), std::vector<std::string>{"DYNCALL EXT-PGM "});
    // The site string looks the same whether or not a target was found. The empty list is what
    // proves TGTA was seen, since an unresolved dynamic CALL adds a message, as in the ladder test
    // above.
    EXPECT_EQ(report.unresolved, std::vector<std::string>{});
  }
}

// Without the callee, the caller's own statements decide: a condition or a
// DISPLAY after the CALL reads the argument, and a write before it to an
// element, a part or a qualified child of the argument writes it.
TEST(BoundaryInventory, CallerDataflowSeesConditionsDisplaysAndElements) {
  // Three arguments are written before the CALL and the other three are read after it, so no
  // answer mixes the two. WS-TAB is written through a subscript, WS-REC through a qualified child
  // and WS-E through reference modification. WS-A is read by IF, WS-B by DISPLAY and WS-D by a
  // WHEN.
  auto r = run_proc(
      "       WORKING-STORAGE SECTION.\n"
      "       01 WS-A PIC X(4).\n"
      "       01 WS-B PIC X(4).\n"
      "       01 WS-TAB.\n"
      "           05 WS-T PIC X OCCURS 4.\n"
      "       01 WS-REC.\n"
      "           05 WS-R1 PIC X(2).\n"
      "       01 WS-D PIC X(4).\n"
      "       01 WS-E PIC X(4).\n",
      "           MOVE 'A' TO WS-T(2).\n"
      "           MOVE 'B' TO WS-R1 OF WS-REC.\n"
      "           MOVE 'C' TO WS-E(1:2).\n"
      "           CALL 'SUBPGM' USING WS-A WS-B WS-TAB WS-REC WS-D WS-E.\n"
      "           IF WS-A = 'X'\n"
      "               CONTINUE\n"
      "           END-IF.\n"
      "           DISPLAY 'B IS ' WS-B.\n"
      "           EVALUATE TRUE WHEN WS-D = 'Y' CONTINUE END-EVALUATE.\n"
      "           STOP RUN.\n");
  ASSERT_EQ(r.report.boundaries.size(), 1u);
  std::vector<std::string> got;
  for (const auto& a : r.report.boundaries[0].call_args)
    got.push_back(a.name + " " + a.direction + " " + a.provenance);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "WS-A IN caller-dataflow",
                     "WS-B IN caller-dataflow",
                     "WS-TAB OUT caller-dataflow",
                     "WS-REC OUT caller-dataflow",
                     "WS-D IN caller-dataflow",
                     "WS-E OUT caller-dataflow",
                 }));
}

// What the caller does around the CALL, as the read/write query answers
// it: statements nested in an IF count, a field qualified by the argument
// is part of it even where no layout is known, and ADD ... TO the
// argument reads what the callee left there.
TEST(BoundaryInventory, CallerDataflowFollowsTheReadWriteQuery) {
  // EXT-REC is not declared here, so just the OF qualifier ties MSG-ID and CORR-ID to it. MSG-ID
  // is written before the CALL and CORR-ID read after it, which makes EXT-REC BIDIRECTIONAL. WS-N
  // is set to 1 before the CALL and read by ADD after it.
  auto r = run_proc(
      "       WORKING-STORAGE SECTION.\n"
      "       01 WS-A PIC X(4).\n"
      "       01 WS-N PIC 9(4).\n",
      "           MOVE 'A' TO MSG-ID OF EXT-REC.\n"
      "           MOVE 1 TO WS-N.\n"
      "           CALL 'SUBPGM' USING EXT-REC WS-N.\n"
      "           IF WS-A = 'X'\n"
      "               MOVE CORR-ID OF EXT-REC TO WS-A\n"
      "           END-IF.\n"
      "           ADD 1 TO WS-N.\n"
      "           STOP RUN.\n");
  ASSERT_EQ(r.report.boundaries.size(), 1u);
  std::vector<std::string> got;
  for (const auto& a : r.report.boundaries[0].call_args)
    got.push_back(a.name + " " + a.direction + " " + a.provenance);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "EXT-REC BIDIRECTIONAL caller-dataflow",
                     "WS-N BIDIRECTIONAL caller-dataflow",
                 }));
}

// The callee's USING list, not its LINKAGE order, says which record an
// argument lands in; writes through subscripts and OF still count.
TEST(BoundaryInventory, CalleeSourceMapsThroughUsingAndBaseNames) {
  // LINKAGE declares LK-OUT first, but USING starts with LK-IN. So WS-A lands in LK-IN, which is
  // read and never written, giving OUT, and WS-B in LK-OUT, which is written through LK-TAB(1),
  // giving IN. Going by LINKAGE order would swap these two answers.
  auto callee = korvane::frontend::parse_cobol(
                    "       IDENTIFICATION DIVISION.\n"
                    "       PROGRAM-ID. SUBPGM.\n"
                    "       DATA DIVISION.\n"
                    "       LINKAGE SECTION.\n"
                    "       01 LK-OUT.\n"
                    "           05 LK-TAB PIC X OCCURS 3.\n"
                    "           05 LK-F PIC X.\n"
                    "       01 LK-IN PIC X(4).\n"
                    "       01 LK-REC.\n"
                    "           05 LK-X PIC X.\n"
                    "       PROCEDURE DIVISION USING LK-IN LK-OUT LK-REC.\n"
                    "       MAIN-PARA.\n"
                    "           MOVE LK-IN TO LK-TAB(1).\n"
                    "           MOVE 'A' TO LK-X OF LK-REC.\n"
                    "           GOBACK.\n",
                    "s.cbl")
                    .ast;
  ASSERT_TRUE(callee);
  auto callee_index = ProgramLayoutIndex::build(callee);
  // The caller writes 'subpgm' while the maps below hold SUBPGM, so the lookup has to ignore case.
  // The caller does nothing else with the three arguments, so the directions can come from the
  // callee alone.
  auto caller = korvane::frontend::parse_cobol(
                    korvane::testing::layout_program_text(
                        "       WORKING-STORAGE SECTION.\n"
                        "       01 WS-A PIC X(4).\n"
                        "       01 WS-B PIC X(4).\n"
                        "       01 WS-C PIC X(4).\n",
                        "           CALL 'subpgm' USING WS-A WS-B WS-C.\n           STOP RUN.\n"),
                    "t.cbl")
                    .ast;
  auto index = ProgramLayoutIndex::build(caller);
  // Both maps carry the callee under its program name: one gives its layout, the other its tree.
  // The index map takes a bare pointer, so callee_index keeps ownership and has to outlive this
  // call.
  auto report = BoundaryInventoryAnalyzer().analyze(
      *caller, *index, {{"SUBPGM", callee_index.get()}}, {{"SUBPGM", callee}});
  ASSERT_EQ(report.boundaries.size(), 1u);
  std::vector<std::string> got;
  for (const auto& a : report.boundaries[0].call_args)
    got.push_back(a.direction + " " + a.provenance);
  EXPECT_EQ(
      got, (std::vector<std::string>{"OUT callee-source", "IN callee-source", "IN callee-source"}));
}

// A CALL naming an ENTRY maps its arguments through that ENTRY's USING
// list, found whether the maps hold the callee under its program name or
// under the entry's; with no USING list at all, LINKAGE order decides.
TEST(BoundaryInventory, CalleeSourceMapsThroughEntryUsingLists) {
  // Every callee writes LK-B and no other linkage record. The direction thus shows where an
  // argument landed: IN means it was matched to LK-B, OUT means LK-A or LK-C.
  auto parse = [](const std::string& id, const std::string& header, const std::string& body) {
    auto ast = korvane::frontend::parse_cobol(
                   "       IDENTIFICATION DIVISION.\n"
                   "       PROGRAM-ID. " +
                       id +
                       ".\n"
                       "       DATA DIVISION.\n"
                       "       LINKAGE SECTION.\n"
                       "       01 LK-A PIC X(4).\n"
                       "       01 LK-B PIC X(4).\n"
                       "       01 LK-C PIC X(4).\n"
                       "       PROCEDURE DIVISION" +
                       header +
                       ".\n"
                       "       MAIN-PARA.\n" +
                       body + "           MOVE 'B' TO LK-B.\n           GOBACK.\n",
                   id + ".cbl")
                   .ast;
    EXPECT_TRUE(ast);
    return ast;
  };
  // SUBPGM receives (LK-A, LK-B), its entry SUBENT (LK-B, LK-A), its entry
  // NOARGS nothing; LINKPGM has no USING list; TWIN1 and TWIN2 both declare
  // the entry TWIN.
  std::map<std::string, std::shared_ptr<korvane::models::CobolProgram>> programs{
      {"SUBPGM", parse("SUBPGM", " USING LK-A LK-B",
                       "           ENTRY 'SUBENT' USING LK-B LK-A.\n"
                       "           ENTRY \"NOARGS\".\n")},
      {"LINKPGM", parse("LINKPGM", "", "")},
      {"TWIN1", parse("TWIN1", " USING LK-A", "           ENTRY 'TWIN' USING LK-B.\n")},
      {"TWIN2", parse("TWIN2", " USING LK-A", "           ENTRY 'TWIN' USING LK-B.\n")},
  };
  // This map owns the layout indexes, and by_program holds bare pointers into them. It is declared
  // outside the case loop because every case uses the same indexes.
  std::map<std::string, std::unique_ptr<ProgramLayoutIndex>> owned;
  korvane::generators::data::CalleeIndexes by_program;
  korvane::generators::data::CalleeAsts asts_by_program;
  for (const auto& [name, ast] : programs) {
    // The lambda can do no more than record a failed parse, so the null check is repeated here,
    // where it can end the test before build receives a null tree.
    ASSERT_TRUE(ast);
    owned[name] = ProgramLayoutIndex::build(ast);
    by_program[name] = owned[name].get();
    asts_by_program[name] = ast;
  }
  struct Case {
    std::string callee;
    bool entry_key_registered;
    std::vector<std::string> want;
  };
  const std::string assumed = "BIDIRECTIONAL assumed-bidirectional";
  // SUBENT swaps the parameters, so the first argument is IN and the second OUT. An argument
  // beyond the USING list falls back to the assumed answer, as do all three for NOARGS, which has
  // no list. LINKPGM has no list on its PROCEDURE DIVISION, so LK-A, LK-B, LK-C apply in LINKAGE
  // order. TWIN is declared by two programs, so neither is chosen.
  const std::vector<Case> cases{
      {"SUBPGM", false, {"OUT callee-source", "IN callee-source", assumed}},
      {"SUBENT", false, {"IN callee-source", "OUT callee-source", assumed}},
      {"subent", true, {"IN callee-source", "OUT callee-source", assumed}},
      {"NOARGS", false, {assumed, assumed, assumed}},
      {"LINKPGM", false, {"OUT callee-source", "IN callee-source", "OUT callee-source"}},
      {"TWIN", false, {assumed, assumed, assumed}},
      {"TWIN1", false, {"OUT callee-source", assumed, assumed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.callee);
    auto caller =
        korvane::frontend::parse_cobol(
            korvane::testing::layout_program_text(
                "       WORKING-STORAGE SECTION.\n"
                "       01 WS-1 PIC X(4).\n"
                "       01 WS-2 PIC X(4).\n"
                "       01 WS-3 PIC X(4).\n",
                "           CALL '" + c.callee + "' USING WS-1 WS-2 WS-3.\n           STOP RUN.\n"),
            "t.cbl")
            .ast;
    ASSERT_TRUE(caller);
    auto index = ProgramLayoutIndex::build(caller);
    // Copies, because the next step may add a key. Adding it to the shared maps would leave SUBENT
    // registered for the cases that follow and change what they test.
    auto indexes = by_program;
    auto asts = asts_by_program;
    // Registers the entry name itself as a key for the program that contains it. The name SUBENT
    // must still select the ENTRY's list, not the USING list of SUBPGM, and the lower-case
    // 'subent' in the CALL must find it.
    if (c.entry_key_registered) {
      indexes["SUBENT"] = owned["SUBPGM"].get();
      asts["SUBENT"] = programs["SUBPGM"];
    }
    auto report = BoundaryInventoryAnalyzer().analyze(*caller, *index, indexes, asts);
    ASSERT_EQ(report.boundaries.size(), 1u);
    std::vector<std::string> got;
    for (const auto& a : report.boundaries[0].call_args)
      got.push_back(a.direction + " " + a.provenance);
    EXPECT_EQ(got, c.want);
  }
}

// The key is the shortest run of whole words from the start of the text that no other text begins
// with. Runs of blanks and line breaks count as one space, so layout alone cannot make two
// statements differ.
TEST(BoundaryInventory, UniquePrefixComparesNormalisedTexts) {
  struct Case {
    std::string text;
    std::vector<std::string> others;
    std::string key;
  };
  // With T1 against T2 as the sole difference, the key grows to the whole statement. READ alone
  // will not do beside READQ TS, because that text begins with the same four letters, so a second
  // word is taken. Two identical texts cannot be told apart and get the full text; a blank text
  // gives an empty key.
  const std::vector<Case> cases = {
      {"SELECT A INTO :X FROM T1", {"SELECT A INTO :Y\n   FROM T2"}, "SELECT A INTO :X"},
      {"SELECT A INTO :X\n  FROM T1",
       {"SELECT A INTO :X\n      FROM T2"},
       "SELECT A INTO :X FROM T1"},
      {"READ FILE(X)", {"READQ TS"}, "READ FILE(X)"},
      {"OPEN C1", {"OPEN C1"}, "OPEN C1"},
      {"  ", {}, ""},
      {"COMMIT", {"UPDATE T"}, "COMMIT"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BoundaryInventoryAnalyzer::_unique_prefix(c.text, c.others), c.key) << c.text;
}

TEST(BoundaryInventory, SqlSitesGetKeysDirectionsAndHostVariables) {
  // The two SELECTs agree up to the last host variable, so their keys must run that far to differ,
  // whereas UPDATE is unique after one word. SELECT is IN, UPDATE is OUT and COMMIT gives just a
  // status. All four report through SQLCODE.
  auto r = run_proc(
      "       WORKING-STORAGE SECTION.\n"
      "       01 WS-ID PIC 9(5).\n"
      "       01 WS-NAME PIC X(10).\n",
      "           EXEC SQL SELECT NAME INTO :WS-NAME FROM CUST\n"
      "               WHERE ID = :WS-ID END-EXEC.\n"
      "           EXEC SQL SELECT NAME INTO :WS-NAME FROM CUST\n"
      "               WHERE ID = :WS-MISSING END-EXEC.\n"
      "           EXEC SQL UPDATE CUST SET NAME = :WS-NAME END-EXEC.\n"
      "           EXEC SQL COMMIT END-EXEC.\n"
      "           STOP RUN.\n");
  ASSERT_EQ(r.report.boundaries.size(), 4u);
  const auto& b = r.report.boundaries;
  EXPECT_NE(b[0].ref.key, b[1].ref.key);
  EXPECT_EQ(b[0].direction, "IN");
  EXPECT_EQ(b[2].direction, "OUT");
  EXPECT_EQ(b[2].ref.key, "UPDATE");
  EXPECT_EQ(b[3].direction, "STATUS_ONLY");
  EXPECT_EQ(b[0].status_field, "SQLCODE");
  // Both host variables count, the INTO target WS-NAME and WS-ID from the WHERE clause, so the
  // names cover data going in either direction although the site itself is IN.
  EXPECT_EQ(b[0].record_names.size(), 2u);
  // The undeclared host variable adds a message but does not remove its site: four boundaries were
  // asserted above, and the second SELECT is one of them.
  EXPECT_EQ(
      r.report.unresolved,
      std::vector<std::string>{"SQL host variable WS-MISSING not resolvable in layout index"});
}

TEST(BoundaryInventory, CicsAndDliSitesAreBidirectional) {
  auto r = run_proc(
      "       WORKING-STORAGE SECTION.\n"
      "       01 WS-COMM PIC X(10).\n",
      "           EXEC CICS RETURN TRANSID('T1') COMMAREA(WS-COMM) END-EXEC.\n"
      "           EXEC CICS SEND CONTROL ERASE END-EXEC.\n"
      "           EXEC DLI GU USING PCB(1) SEGMENT(ROOT) END-EXEC.\n"
      "           GOBACK.\n");
  ASSERT_EQ(r.report.boundaries.size(), 3u);
  const auto& b = r.report.boundaries;
  EXPECT_EQ(b[0].ref.category, BoundaryCategory::CICS);
  EXPECT_EQ(b[0].ref.key, "RETURN");
  EXPECT_EQ(b[0].direction, "BIDIRECTIONAL");
  EXPECT_EQ(b[0].record_names, std::vector<std::string>{"WS-COMM"});
  EXPECT_TRUE(b[0].unresolved.empty());
  // SEND CONTROL ERASE names no data item, and the DLI call names just a PCB number and a segment.
  // Sites without a record carry a note on the boundary itself, unlike the RETURN above, whose
  // COMMAREA names WS-COMM.
  EXPECT_EQ(b[1].unresolved.size(), 1u);
  EXPECT_EQ(b[2].ref.category, BoundaryCategory::DLI);
  EXPECT_EQ(b[2].unresolved.size(), 1u);
}

// The record a block moves names its layout first: the area read INTO or
// passed as COMMAREA before a program name, key or RESP field; a DLI I/O
// area is found by its keyword; a subscript is no data moved.
TEST(BoundaryInventory, ExecBlocksNameTheRecordTheyMoveFirst) {
  struct Case {
    const char* block;
    std::vector<std::string> record_names;
  };
  // After the moved record the other names follow in the order written: for READ that is dataset,
  // key and response field. In WS-TAB(WS-KEY) the subscript WS-KEY is left out. In the DLI block
  // KEYF is a segment field and not a program item, so WHERE contributes just WS-KEY.
  const Case cases[] = {
      {"EXEC CICS LINK PROGRAM(WS-PGM) COMMAREA(WS-REC) END-EXEC", {"WS-REC", "WS-PGM"}},
      {"EXEC CICS READ DATASET(WS-PGM) INTO(WS-REC)\n"
       "               RIDFLD(WS-KEY) RESP(WS-RESP) END-EXEC",
       {"WS-REC", "WS-PGM", "WS-KEY", "WS-RESP"}},
      {"EXEC CICS XCTL PROGRAM(WS-TAB(WS-KEY)) END-EXEC", {"WS-TAB"}},
      {"EXEC DLI GU USING PCB(1) SEGMENT(ROOT) INTO(WS-REC)\n"
       "               WHERE(KEYF = WS-KEY) END-EXEC",
       {"WS-REC", "WS-KEY"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    auto r = run_proc(
        "       WORKING-STORAGE SECTION.\n"
        "       01 WS-REC PIC X(10).\n"
        "       01 WS-VARS.\n"
        "           05 WS-PGM PIC X(8).\n"
        "           05 WS-KEY PIC 9.\n"
        "           05 WS-RESP PIC S9(8) COMP.\n"
        "           05 WS-TAB PIC X(8) OCCURS 3.\n",
        std::string("           ") + c.block + ".\n           GOBACK.\n");
    ASSERT_EQ(r.report.boundaries.size(), 1u);
    std::vector<std::string> names;
    // Items under WS-VARS come back qualified, so the part after the last dot is kept. For a name
    // without a dot rfind returns npos, and adding one wraps to zero, which keeps the whole name,
    // as for WS-REC.
    for (const std::string& name : r.report.boundaries[0].record_names)
      names.push_back(name.substr(name.rfind('.') + 1));
    EXPECT_EQ(names, c.record_names);
  }
}

// The walk goes down through IF, EVALUATE and ELSE and lists the sites in source order. Statements
// found at any of these depths still report the paragraph that holds the outer IF.
TEST(BoundaryInventory, NestedStatementsKeepTheirParagraph) {
  auto r = run_proc(
      "       WORKING-STORAGE SECTION.\n"
      "       01 WS-NAME PIC X(10).\n"
      "       01 WS-F PIC 9.\n",
      "           IF WS-F = 1\n"
      "               EVALUATE TRUE\n"
      "                   WHEN WS-F = 1 ACCEPT WS-NAME\n"
      "                   WHEN OTHER CALL 'B'\n"
      "               END-EVALUATE\n"
      "           ELSE CALL 'C'\n"
      "           END-IF.\n"
      "           STOP RUN.\n");
  EXPECT_EQ(sites(r.report), (std::vector<std::string>{"ACCEPT WS-NAME IN", "CALL B ", "CALL C "}));
  for (const auto& b : r.report.boundaries) EXPECT_EQ(b.ref.paragraph, "MAIN-PARA");
}

// A RETURN's AT END and NOT AT END bodies are walked as a READ's are: the
// CLOSE, the dynamic CALL and the WRITE an output procedure makes there are
// sites of their own, in the paragraph of the RETURN.
TEST(BoundaryInventory, ReturnPhrasesAreWalkedAsReadPhrases) {
  // The expected order follows the source: OPEN, then the AT END body with CLOSE and the CALL
  // inside the second RETURN, then WRITE from NOT AT END. SORT, RELEASE and RETURN make no site
  // themselves, which is why FEED-IT does not appear and the paragraph is DRAIN-IT throughout.
  auto r =
      run("       IDENTIFICATION DIVISION.\n       PROGRAM-ID. RT1.\n"
          "       ENVIRONMENT DIVISION.\n       INPUT-OUTPUT SECTION.\n       FILE-CONTROL.\n"
          "           SELECT SRT ASSIGN TO 'SRTWK'.\n"
          "           SELECT OUTF ASSIGN TO 'OUTF'.\n"
          "       DATA DIVISION.\n       FILE SECTION.\n"
          "       SD  SRT.\n       01  SRT-REC PIC X(4).\n"
          "       FD  OUTF.\n       01  OUT-REC PIC X(4).\n"
          "       WORKING-STORAGE SECTION.\n"
          "       01  WS-PGM PIC X(8) VALUE 'RTSUB'.\n"
          "       PROCEDURE DIVISION.\n       MAIN-PARA.\n"
          "           SORT SRT ON ASCENDING KEY SRT-REC\n"
          "               INPUT PROCEDURE IS FEED-IT OUTPUT PROCEDURE IS DRAIN-IT.\n"
          "           STOP RUN.\n"
          "       FEED-IT.\n           RELEASE SRT-REC.\n"
          "       DRAIN-IT.\n           OPEN OUTPUT OUTF.\n"
          "           RETURN SRT\n"
          "               AT END CLOSE OUTF\n"
          "                   RETURN SRT AT END CALL WS-PGM END-RETURN\n"
          "               NOT AT END WRITE OUT-REC FROM SRT-REC\n"
          "           END-RETURN.\n");
  EXPECT_EQ(sites(r.report),
            (std::vector<std::string>{"OPEN OUTF STATUS_ONLY", "CLOSE OUTF STATUS_ONLY",
                                      "DYNCALL WS-PGM ", "WRITE OUT-REC OUT"}));
  for (const auto& b : r.report.boundaries) EXPECT_EQ(b.ref.paragraph, "DRAIN-IT");
}

// Every CardDemo program, with its copybook folders: the inventory builds,
// CICS programs list CICS sites, DB2 programs SQL sites, batch programs
// their file verbs.
TEST(BoundaryInventory, CardDemoProgramsInventoryWithoutError) {
  KORVANE_REQUIRE_CORPUS();
  namespace fs = std::filesystem;
  const fs::path root = korvane::testing::corpus_dir();
  std::vector<std::string> copy_dirs;
  // rfind with position 0 is a starts-with test, so folders such as cpy and cpy-bms are both
  // collected, at any depth below the root.
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_directory() && e.path().filename().string().rfind("cpy", 0) == 0)
      copy_dirs.push_back(e.path().string());
  copy_dirs.push_back((korvane::testing::fixtures_dir() / "cli" / "system-copybooks").string());
  std::size_t programs = 0, cics = 0, sql = 0, files = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    const std::string ext = e.path().extension().string();
    if (ext != ".cbl" && ext != ".CBL") continue;
    SCOPED_TRACE(e.path().string());
    std::unique_ptr<ProgramLayoutIndex> index;
    // A program whose index cannot be built is recorded as a failure and skipped, so a single bad
    // file does not hide the results of the others. SCOPED_TRACE puts its path in the message.
    try {
      index = ProgramLayoutIndex::from_file(e.path(), copy_dirs, false);
    } catch (const std::exception& ex) {
      ADD_FAILURE() << ex.what();
      continue;
    }
    ASSERT_TRUE(index->ast);
    BoundaryReport report;
    ASSERT_NO_THROW(report = BoundaryInventoryAnalyzer().analyze(*index->ast, *index));
    ++programs;
    bool has_cics = false, has_sql = false, has_file = false;
    for (const auto& b : report.boundaries) {
      has_cics |= b.ref.category == BoundaryCategory::CICS;
      has_sql |= b.ref.category == BoundaryCategory::SQL;
      // Just READ and WRITE count as file use here. A program that has no file site beyond OPEN or
      // CLOSE does not add to the total checked at the end.
      has_file |=
          b.ref.category == BoundaryCategory::READ || b.ref.category == BoundaryCategory::WRITE;
    }
    // The check runs one way: text containing EXEC CICS must produce a CICS site, and likewise for
    // SQL. It compares the analyzer with the raw source, so a block lost during parsing is
    // noticed.
    const std::string text = korvane::testing::read_file(e.path());
    if (text.find("EXEC CICS") != std::string::npos) {
      EXPECT_TRUE(has_cics);
    }
    if (text.find("EXEC SQL") != std::string::npos) {
      EXPECT_TRUE(has_sql);
    }
    cics += has_cics;
    sql += has_sql;
    files += has_file;
  }
  // These floors keep the test from passing on a folder walk that found few programs or none, in
  // which case the checks in the loop would have had nothing to fail on.
  EXPECT_GT(programs, 20u);
  EXPECT_GT(cics, 10u);
  EXPECT_GT(sql, 0u);
  EXPECT_GT(files, 5u);
}

// One batch, one CICS and one DB2 program pinned whole. Set
// KORVANE_WRITE_GOLDEN=1 to rewrite the files after a deliberate change.
TEST(BoundaryInventory, GoldenReportsOfEachKind) {
  KORVANE_REQUIRE_CORPUS();
  namespace fs = std::filesystem;
  const fs::path root = korvane::testing::corpus_dir();
  std::vector<std::string> copy_dirs;
  for (const char* dir :
       {"cpy", "cpy-bms", "app-transaction-type-db2/cpy", "app-transaction-type-db2/cpy-bms"})
    copy_dirs.push_back((root / dir).string());
  copy_dirs.push_back((korvane::testing::fixtures_dir() / "cli" / "system-copybooks").string());
  const std::vector<fs::path> programs = {
      root / "cbl" / "CBACT01C.cbl", root / "cbl" / "COSGN00C.cbl",
      root / "app-transaction-type-db2" / "cbl" / "COTRTUPC.cbl"};
  for (const auto& program : programs) {
    SCOPED_TRACE(program.string());
    auto index = ProgramLayoutIndex::from_file(program, copy_dirs, false);
    ASSERT_TRUE(index->ast);
    // The comparison below is between parsed documents and not between texts, so the indentation
    // of the stored file does not matter.
    const Json doc = BoundaryInventoryAnalyzer().analyze(*index->ast, *index).to_dict();
    const fs::path golden = korvane::testing::fixtures_dir() / "generators_data" / "boundaries" /
                            (program.stem().string() + ".json");
    // The presence of the variable is what counts, not its value. In such a run the file is
    // written first and read back just below, so the comparison then checks the report against
    // itself. The temporary stream closes at the end of its statement, before the file is read.
    if (std::getenv("KORVANE_WRITE_GOLDEN")) {
      fs::create_directories(golden.parent_path());
      std::ofstream(golden, std::ios::binary) << doc.dump(2) << "\n";
    }
    EXPECT_EQ(doc, Json::parse(korvane::testing::read_file(golden)));
  }
}

}  // namespace
