// The layout index: records by section and file, fields by bare, OF/IN and
// dotted names with ambiguity recorded, level-88 names, file facts and
// loading from a file.

#include "korvane/generators/data/program_layout.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "cobc_harness.hpp"
#include "korvane/generators/data/generation_errors.hpp"
#include "layout_program.hpp"
#include "scratch_dir.hpp"

namespace {

using korvane::generators::data::ProgramLayoutError;
using korvane::generators::data::ProgramLayoutIndex;
using korvane::testing::layout_program_text;
using korvane::testing::parse_layout_program;

// Places the given data entries in a complete program through parse_layout_program and indexes its
// tree. A failed parse is recorded with EXPECT_TRUE, not ASSERT_TRUE, because gtest's ASSERT
// macros return without a value and so only fit functions returning void; the build call is
// reached either way.
std::unique_ptr<ProgramLayoutIndex> index_of(const std::string& data_lines) {
  auto ast = parse_layout_program(data_lines);
  EXPECT_TRUE(ast);
  return ProgramLayoutIndex::build(ast);
}

// The duplicates are deliberate. CUST-ID occurs twice inside ORDER-REC, SHARED-88 sits on fields
// of two sections, and CUST-REC is a record in both working storage and linkage. Both tests that
// use this text count or list these clashes, so adding or renaming an entry changes their expected
// values.
const char* kTwoRecords =
    "       WORKING-STORAGE SECTION.\n"
    "       01 ORDER-REC.\n"
    "           05 HEAD.\n"
    "               10 CUST-ID PIC 9(5).\n"
    "           05 BODY.\n"
    "               10 CUST-ID PIC 9(5).\n"
    "               10 ORDER-NO PIC 9(3).\n"
    "                   88 ORDER-ZERO VALUE 0.\n"
    "           05 FILLER PIC X.\n"
    "       01 CUST-REC.\n"
    "           05 CUST-NAME PIC X(20).\n"
    "               88 NO-NAME VALUE SPACES.\n"
    "           05 STATUS-FLAG PIC X.\n"
    "               88 SHARED-88 VALUE 'A'.\n"
    "       LOCAL-STORAGE SECTION.\n"
    "       01 LS-REC.\n"
    "           05 LS-COUNT PIC 9(4) COMP.\n"
    "           05 OTHER-FLAG PIC X.\n"
    "               88 SHARED-88 VALUE 'B'.\n"
    "       LINKAGE SECTION.\n"
    "       01 CUST-REC PIC X(10).\n";

TEST(LayoutIndex, ResolvesBareQualifiedAndDottedNames) {
  auto index = index_of(kTwoRecords);
  struct Case {
    const char* request;
    const char* qualified;  // null: no field
  };
  // A null result has several causes here: two fields fit (CUST-ID), the qualifier names the wrong
  // record (ORDER-NO OF CUST-REC), the name is a group (BODY), or the text is no usable name (a
  // subscript, lone dots, blanks). Qualifiers may come in any order, and a level-88 name yields
  // the field it belongs to, even with a qualifier that matches nothing.
  const Case cases[] = {
      {"  order-no  ", "ORDER-REC.BODY.ORDER-NO"},
      {"ORDER-NO", "ORDER-REC.BODY.ORDER-NO"},
      {"Order-No", "ORDER-REC.BODY.ORDER-NO"},
      {"CUST-ID OF HEAD", "ORDER-REC.HEAD.CUST-ID"},
      {"cust-id in body", "ORDER-REC.BODY.CUST-ID"},
      {"CUST-ID\tIN  BODY OF ORDER-REC", "ORDER-REC.BODY.CUST-ID"},
      {"CUST-ID OF ORDER-REC IN BODY", "ORDER-REC.BODY.CUST-ID"},
      {"ORDER-REC.BODY.CUST-ID", "ORDER-REC.BODY.CUST-ID"},
      {"BODY . CUST-ID", "ORDER-REC.BODY.CUST-ID"},
      {"ORDER-NO.", "ORDER-REC.BODY.ORDER-NO"},
      {".ORDER-NO", "ORDER-REC.BODY.ORDER-NO"},
      {"LS-COUNT", "LS-REC.LS-COUNT"},
      {"ORDER-ZERO", "ORDER-REC.BODY.ORDER-NO"},
      {"ORDER-ZERO OF NOTHING", "ORDER-REC.BODY.ORDER-NO"},
      {"NO-NAME", "CUST-REC.CUST-NAME"},
      {"CUST-ID", nullptr},
      {"CUST-ID OF ORDER-REC", nullptr},
      {"CUST-ID OF", nullptr},
      {"ORDER-NO OF CUST-REC", nullptr},
      {"BODY", nullptr},
      {"ORDER-NO(1)", nullptr},
      {".", nullptr},
      {"...", nullptr},
      {"", nullptr},
      {"   ", nullptr},
      {"SHARED-88", nullptr},
  };
  for (const Case& c : cases) {
    const auto* field = index->resolve(std::string(c.request));
    if (c.qualified) {
      // Must be an ASSERT: the next line dereferences the field, so a null has to end the test
      // here.
      ASSERT_NE(field, nullptr) << c.request;
      EXPECT_EQ(field->field_def->qualified_name, c.qualified) << c.request;
    } else {
      EXPECT_EQ(field, nullptr) << c.request;
    }
  }
  EXPECT_EQ(index->resolve(std::nullopt), nullptr);
  // The entries read here come from the lookups in the loop above, so these checks have to follow
  // it. The candidates are listed in sorted order: BODY comes before HEAD although HEAD is
  // declared first.
  EXPECT_EQ(index->ambiguities.at("CUST-ID"),
            (std::vector<std::string>{"ORDER-REC.BODY.CUST-ID", "ORDER-REC.HEAD.CUST-ID"}));
  // A qualified request gets an entry of its own under its full text, apart from the one for the
  // bare name.
  EXPECT_EQ(index->ambiguities.at("CUST-ID OF ORDER-REC"),
            (std::vector<std::string>{"ORDER-REC.BODY.CUST-ID", "ORDER-REC.HEAD.CUST-ID"}));
  EXPECT_EQ(index->ambiguities.at("SHARED-88"),
            (std::vector<std::string>{"CUST-REC.STATUS-FLAG", "LS-REC.OTHER-FLAG"}));
  // A request that fits no field returns null as an ambiguous one does, but leaves no entry.
  EXPECT_EQ(index->ambiguities.count("ORDER-NO OF CUST-REC"), 0u);
  // Three entries: CUST-ID, CUST-ID OF ORDER-REC and SHARED-88. The doubled CUST-REC is not among
  // them, since no lookup in this test asks for a record by that name.
  EXPECT_EQ(index->ambiguities.size(), 3u);
  EXPECT_EQ(index->section_of(std::string("LS-COUNT")), "local_storage");
  // An ambiguous name has no section, even though both CUST-ID fields lie in working storage.
  EXPECT_EQ(index->section_of(std::string("CUST-ID")), std::nullopt);
  // The same object on every call.
  EXPECT_EQ(index->resolve(std::string("ORDER-NO")), index->resolve(std::string("order-no")));
}

TEST(LayoutIndex, RecordsBySectionAndName) {
  auto index = index_of(kTwoRecords);
  EXPECT_EQ(index->record_named(std::string("ls-rec"))->name, "LS-REC");
  EXPECT_EQ(index->record_named(std::string("cust-rec")), nullptr);
  // The key keeps the spelling of the request, here lower case. Each candidate carries its section
  // as a prefix, and the sorting puts linkage before working_storage, the reverse of their order
  // in the source.
  EXPECT_EQ(index->ambiguities.at("cust-rec"),
            (std::vector<std::string>{"linkage:CUST-REC", "working_storage:CUST-REC"}));
  // Only whole records are found this way: neither a group inside a record nor a qualified field
  // name gives one.
  EXPECT_EQ(index->record_named(std::string("BODY")), nullptr);
  EXPECT_EQ(index->record_named(std::string("ORDER-NO OF ORDER-REC")), nullptr);
  auto ws = index->working_storage_records();
  ASSERT_EQ(ws.size(), 2u);
  // Emptying the caller's vector must not touch the index, which still reports two records on the
  // next call.
  ws.clear();
  EXPECT_EQ(index->working_storage_records().size(), 2u);
  EXPECT_EQ(index->linkage_records().size(), 1u);
  // FILLER fields are indexed too.
  EXPECT_EQ(index->_name_index.count("FILLER"), 1u);
  // All four section keys, always.
  auto empty = index_of("");
  // An ASSERT, as the lines below index up to element 3. The sections keep a fixed order, with
  // file first and linkage last, even when the program declares no data.
  ASSERT_EQ(empty->_section_records.size(), 4u);
  EXPECT_EQ(empty->_section_records[0].first, "file");
  EXPECT_EQ(empty->_section_records[3].first, "linkage");
  EXPECT_TRUE(empty->working_storage_records().empty());
}

TEST(LayoutIndex, FileFactsMergeSelectAndFd) {
  // IN-FILE is spelled in-file in its SELECT and In-File in its FD, so its facts only come
  // together if names are matched without regard to case. B-FILE and A-FILE have no FD and stand
  // in reverse alphabetical order to show that the unresolved list is sorted.
  const std::string source =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. FILES.\n"
      "       ENVIRONMENT DIVISION.\n"
      "       INPUT-OUTPUT SECTION.\n"
      "       FILE-CONTROL.\n"
      "           SELECT in-file ASSIGN TO INDD\n"
      "               ORGANIZATION IS INDEXED\n"
      "               ACCESS MODE IS RANDOM\n"
      "               RECORD KEY IS IN-KEY\n"
      "               FILE STATUS IS WS-STAT.\n"
      "           SELECT B-FILE ASSIGN TO BDD.\n"
      "           SELECT A-FILE ASSIGN TO ADD.\n"
      "       DATA DIVISION.\n"
      "       FILE SECTION.\n"
      "       FD In-File\n"
      "           RECORD CONTAINS 80 CHARACTERS.\n"
      "       01 IN-REC-A.\n"
      "           05 IN-KEY PIC X(8).\n"
      "           05 FILLER PIC X(72).\n"
      "       01 In-Rec-B PIC X(80).\n"
      "       WORKING-STORAGE SECTION.\n"
      "       01 WS-STAT PIC XX.\n"
      "       PROCEDURE DIVISION.\n"
      "           STOP RUN.\n";
  auto result = korvane::frontend::parse_cobol(source, "f.cbl");
  ASSERT_TRUE(result.ast);
  auto index = ProgramLayoutIndex::build(result.ast);
  const auto* facts = index->file_facts("in-file");
  ASSERT_NE(facts, nullptr);
  // The file name is given in upper case, while the record names below keep their source spelling,
  // as In-Rec-B shows.
  EXPECT_EQ(facts->file_name, "IN-FILE");
  EXPECT_EQ(facts->record_key, "IN-KEY");
  EXPECT_EQ(facts->file_status_field, "WS-STAT");
  EXPECT_EQ(facts->record_contains, 80);
  EXPECT_EQ(facts->record_type, "FD");
  EXPECT_EQ(facts->record_names, (std::vector<std::string>{"IN-REC-A", "In-Rec-B"}));
  // Unlike resolve, which accepts "  order-no  ", the file lookup does not trim blanks.
  EXPECT_EQ(index->file_facts(" IN-FILE"), nullptr);
  // Of several records under one FD, the first declared stands for the file.
  EXPECT_EQ(index->record_for_file("IN-FILE")->name, "IN-REC-A");
  EXPECT_EQ(index->records_for_file("In-File").size(), 2u);
  EXPECT_EQ(index->unresolved,
            (std::vector<std::string>{"file 'A-FILE' has a SELECT but no matching FD/SD record",
                                      "file 'B-FILE' has a SELECT but no matching FD/SD record"}));
}

TEST(LayoutIndex, FromFileReportsMissingFilesAndCopybooks) {
  const auto dir = korvane::testing::make_scratch_dir("korvane-layout-");
  EXPECT_THROW(ProgramLayoutIndex::from_file(dir / "absent.cbl"), ProgramLayoutError);
  try {
    // The path exists but is a directory, which is reported in the same words as a missing file.
    ProgramLayoutIndex::from_file(dir);
    FAIL();
  } catch (const ProgramLayoutError& e) {
    EXPECT_EQ(std::string(e.what()), dir.string() + ": no such file");
  }
  const auto prog = dir / "p.cbl";
  {
    // The inner block closes the stream, so the text is on disk before from_file reads it.
    std::ofstream out(prog, std::ios::binary);
    out << layout_program_text(
        "       WORKING-STORAGE SECTION.\n"
        "       01 WS-A PIC X.\n"
        "       COPY NOWHERE.\n");
  }
  const std::vector<std::string> paths = {dir.string()};
  try {
    ProgramLayoutIndex::from_file(prog, paths);
    FAIL();
  } catch (const ProgramLayoutError& e) {
    // rfind with position 0 tests for a prefix; the rest of the message is left open.
    EXPECT_EQ(std::string(e.what()).rfind(prog.string() + ": unresolved copybook dependency: ", 0),
              0u);
    EXPECT_TRUE(e.cause());
  }
  // With false as the third argument the missing copybook is noted in unresolved instead of
  // thrown, and entries outside the COPY, such as WS-A, can still be looked up.
  auto lenient = ProgramLayoutIndex::from_file(prog, paths, false);
  ASSERT_FALSE(lenient->unresolved.empty());
  EXPECT_EQ(lenient->unresolved.back().rfind("copybooks not expanded: ", 0), 0u);
  EXPECT_NE(lenient->resolve(std::string("WS-A")), nullptr);
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// A nested program's names: its own entries first, then the GLOBAL records
// and files of the programs around it (the nearest first); a container's
// entry that is not GLOBAL is not reached, and a name the program declares
// itself hides the container's unless a qualifier picks the container's.
TEST(ProgramLayoutIndex, ANestedProgramReachesTheGlobalEntriesAroundIt) {
  std::string source;
  for (const char* line : {"IDENTIFICATION DIVISION.",
                           "PROGRAM-ID. OUTERL.",
                           "ENVIRONMENT DIVISION.",
                           "INPUT-OUTPUT SECTION.",
                           "FILE-CONTROL.",
                           "    SELECT G-FILE ASSIGN TO GFILE",
                           "        FILE STATUS IS G-STAT.",
                           "    SELECT P-FILE ASSIGN TO PFILE.",
                           "DATA DIVISION.",
                           "FILE SECTION.",
                           "FD G-FILE IS GLOBAL.",
                           "01 G-REC.",
                           "   05 G-CODE PIC X(2).",
                           "   05 G-AMT PIC 9(4).",
                           "FD P-FILE.",
                           "01 P-REC PIC X(5).",
                           "WORKING-STORAGE SECTION.",
                           "01 G-STAT PIC XX IS GLOBAL.",
                           "01 G-WS IS GLOBAL.",
                           "   05 G-FLAG PIC X.",
                           "      88 G-ON VALUE 'Y'.",
                           "01 P-WS PIC X(3).",
                           "PROCEDURE DIVISION.",
                           "    CALL 'INNERL'",
                           "    STOP RUN.",
                           "IDENTIFICATION DIVISION.",
                           "PROGRAM-ID. INNERL.",
                           "DATA DIVISION.",
                           "WORKING-STORAGE SECTION.",
                           "01 OWN-WS.",
                           "   05 G-CODE PIC 9(3).",
                           "PROCEDURE DIVISION.",
                           "    GOBACK.",
                           "END PROGRAM INNERL.",
                           "END PROGRAM OUTERL."})
    source += std::string("       ") + line + "\n";
  // Confirms that the source is valid COBOL when the compiler is installed; the index checks below
  // run without it too.
  if (korvane::testing::cobc_available()) {
    const auto checked = korvane::testing::cobc(
        korvane::testing::make_scratch_dir("korvane-layout-nested-"), "nested", source, "", false);
    EXPECT_TRUE(checked.compiled) << checked.output;
  }
  auto result = korvane::frontend::parse_cobol(source, "nested.cbl");
  ASSERT_TRUE(result.ast);
  ASSERT_EQ(result.ast->contained_programs.size(), 1u);
  // Only the inner program is handed over, so the names of OUTERL must be found from it.
  auto index = ProgramLayoutIndex::build(result.ast->contained_programs[0]);
  // Gives "record/section" for a resolved name and "-" for none, so one comparison covers both the
  // record chosen and its section.
  auto record_of = [&](const char* name) -> std::string {
    const auto* field = index->resolve(std::string(name));
    return field ? field->record->name + "/" + field->section : "-";
  };
  EXPECT_EQ(record_of("G-CODE"), "OWN-WS/working_storage");
  EXPECT_EQ(record_of("G-CODE OF G-REC"), "G-REC/file");
  EXPECT_EQ(record_of("G-AMT"), "G-REC/file");
  EXPECT_EQ(record_of("G-FLAG"), "G-WS/working_storage");
  EXPECT_EQ(record_of("G-ON"), "G-WS/working_storage");
  EXPECT_EQ(record_of("G-STAT"), "G-STAT/working_storage");
  EXPECT_EQ(record_of("P-WS"), "-");
  EXPECT_EQ(record_of("P-REC"), "-");
  // G-CODE exists in both programs, yet the inner declaration hides the outer one, so this is no
  // ambiguity.
  EXPECT_TRUE(index->ambiguities.empty());
  ASSERT_NE(index->record_for_file("G-FILE"), nullptr);
  EXPECT_EQ(index->record_for_file("G-FILE")->name, "G-REC");
  ASSERT_NE(index->file_facts("G-FILE"), nullptr);
  EXPECT_EQ(index->file_facts("G-FILE")->file_status_field, "G-STAT");
  EXPECT_EQ(index->record_for_file("P-FILE"), nullptr);
  EXPECT_EQ(index->file_facts("P-FILE"), nullptr);
  // P-FILE is out of reach for the inner program, but that does not make it an unresolved file.
  EXPECT_TRUE(index->unresolved.empty());
  // The container's own index is as it always was.
  auto outer = ProgramLayoutIndex::build(result.ast);
  // Seen from OUTERL, G-CODE is only the field of G-REC; the one INNERL declares does not leak
  // outward.
  EXPECT_EQ(outer->resolve(std::string("G-CODE"))->record->name, "G-REC");
}

}  // namespace
