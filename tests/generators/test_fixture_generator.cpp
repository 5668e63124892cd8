// The fixture generator: each boundary kind's fixture, CALL argument
// directions, callee resolution by directory listing, the per-boundary
// seed, expectation tiers, distinct columns per fixture, status overrides
// no fixture carries, seed reproducibility, and a run over CardDemo.

#include "korvane/generators/fixture_generator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <set>

#include "cobc_harness.hpp"
#include "corpus_copybooks.hpp"
#include "korvane/analysis/constraints.hpp"
#include "korvane/frontend/parser.hpp"
#include "korvane/generators/data/constraint_lookup.hpp"
#include "korvane/generators/data/generation_errors.hpp"
#include "korvane/generators/fixture_generator_internal.hpp"
#include "korvane/support/decimal.hpp"
#include "scratch_dir.hpp"
#include "test_paths.hpp"

namespace {

namespace gd = korvane::generators::data;
using korvane::Json;
using korvane::analysis::BoundaryCategory;
using korvane::generators::_callee_key;
using korvane::generators::_sub_seed;
using korvane::generators::FixtureBuild;
using korvane::generators::ProgramFixtureGenerator;
using korvane::generators::ScenarioModeError;

struct Program {
  std::shared_ptr<korvane::models::CobolProgram> ast;
  std::shared_ptr<gd::ProgramLayoutIndex> index;
  gd::BoundaryReport report;
};

// A whole program from its FILE-CONTROL lines, DATA DIVISION lines and
// PROCEDURE DIVISION lines.
std::string program_text(const std::string& select, const std::string& data,
                         const std::string& procedure, const std::string& name = "FIXT") {
  std::string text =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. " +
      name + ".\n";
  if (!select.empty()) {
    text +=
        "       ENVIRONMENT DIVISION.\n"
        "       INPUT-OUTPUT SECTION.\n"
        "       FILE-CONTROL.\n" +
        select;
  }
  return text + "       DATA DIVISION.\n" + data + "       PROCEDURE DIVISION.\n" + procedure;
}

Program load(const std::string& text) {
  Program p;
  p.ast = korvane::frontend::parse_cobol(text, "t.cbl").ast;
  EXPECT_TRUE(p.ast);
  if (!p.ast) return p;
  p.index = gd::ProgramLayoutIndex::build(p.ast);
  p.report = gd::BoundaryInventoryAnalyzer().analyze(*p.ast, *p.index);
  return p;
}

const gd::Boundary* find_boundary(const gd::BoundaryReport& report, BoundaryCategory category) {
  for (const auto& b : report.boundaries) {
    if (b.ref.category == category) return &b;
  }
  return nullptr;
}

ProgramFixtureGenerator generator_with_rows(std::int64_t rows) {
  gd::DataGeneratorOptions options;
  options.rows = rows;
  return ProgramFixtureGenerator(options);
}

std::vector<std::string> columns_of(const gd::BoundaryFixture& fixture) {
  std::vector<std::string> out;
  for (const auto& layout_field : fixture.layout) out.push_back(layout_field->column);
  return out;
}

const char* kSelects =
    "           SELECT CUST-FILE ASSIGN TO CUSTF\n"
    "               FILE STATUS IS WS-FS.\n"
    "           SELECT PLAIN-FILE ASSIGN TO PLAINF.\n"
    "           SELECT OUT-FILE ASSIGN TO OUTF\n"
    "               FILE STATUS IS WS-OFS.\n";
const char* kData =
    "       FILE SECTION.\n"
    "       FD CUST-FILE.\n"
    "       01 CUST-REC.\n"
    "           05 CUST-ID PIC 9(5).\n"
    "           05 CUST-NAME PIC X(10).\n"
    "           05 CUST-AMT PIC 9(3)V99.\n"
    "       FD PLAIN-FILE.\n"
    "       01 PLAIN-REC.\n"
    "           05 PLAIN-CODE PIC X(2).\n"
    "       FD OUT-FILE.\n"
    "       01 OUT-REC PIC X(20).\n"
    "       WORKING-STORAGE SECTION.\n"
    "       01 WS-FS PIC XX.\n"
    "       01 WS-OFS PIC XX.\n"
    "       01 WS-DATE PIC X(8).\n"
    "       01 WS-OUT PIC X(8).\n"
    "       01 WS-EOF PIC X VALUE 'N'.\n"
    "       01 WS-PARM.\n"
    "           05 PARM-A PIC X(4).\n"
    "           05 PARM-B PIC 9(2).\n";

TEST(SubSeed, IsTheCrcOfTheJoinedTextExclusiveOrTheBundleSeed) {
  EXPECT_EQ(_sub_seed(12345, "happy path", "READ", "CUSTOMER-FILE"), 305770177);
  EXPECT_EQ(_sub_seed(0, "happy path", "READ", "CUSTOMER-FILE"), 305766136);
  // Bits above bit 31 of the seed pass through.
  EXPECT_EQ(_sub_seed(std::int64_t{1} << 40, "happy path", "READ", "CUSTOMER-FILE"),
            (std::int64_t{1} << 40) ^ 305766136);
  EXPECT_NE(_sub_seed(0, "happy path", "READ", "A"), _sub_seed(0, "other", "READ", "A"));
}

// CALL 'SUBA    ' calls SUBA: trailing blanks end the name, leading ones
// stay.
TEST(CalleeKey, UpperCasesAndStripsEveryQuoteAtBothEndsAndTrailingBlanks) {
  const std::pair<const char*, const char*> cases[] = {
      {"\"PAYCALC\"", "PAYCALC"},
      {"'paycalc'", "PAYCALC"},
      {"PayCalc", "PAYCALC"},
      {"'\"X\"'", "X"},
      {"''", ""},
      {"A'B", "A'B"},
      {"SUBA    ", "SUBA"},
      {"'suba  '", "SUBA"},
      {" SUBA", " SUBA"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(_callee_key(in), out) << in;
}

// A READ loop that ends on FILE STATUS alone (no AT END) reads once more
// after its rows and sees "10" there, an indexed file read in sequential
// access too, and a READ in a paragraph the loop performs (after a priming
// READ of it); a keyed READ has no end of file, and outside a loop it is
// one call.
TEST(BoundaryFixtures, AReadLoopEndingOnFileStatusGetsItsTerminalStatus) {
  const std::string selects =
      std::string(kSelects) +
      "           SELECT KEYED-FILE ASSIGN TO KEYF ORGANIZATION IS INDEXED\n"
      "               ACCESS MODE IS RANDOM RECORD KEY IS KEYED-ID\n"
      "               FILE STATUS IS WS-KFS.\n"
      "           SELECT SEQ-FILE ASSIGN TO SEQF ORGANIZATION IS INDEXED\n"
      "               ACCESS MODE IS SEQUENTIAL RECORD KEY IS SEQ-ID\n"
      "               FILE STATUS IS WS-SFS.\n";
  std::string data = kData;
  data.replace(data.find("       WORKING-STORAGE SECTION.\n"), 0,
               "       FD KEYED-FILE.\n       01 KEYED-REC.\n           05 KEYED-ID PIC 9(4).\n"
               "       FD SEQ-FILE.\n       01 SEQ-REC.\n           05 SEQ-ID PIC 9(4).\n");
  data += "       01 WS-KFS PIC XX.\n       01 WS-SFS PIC XX.\n           88 SEQ-EOF VALUE '10'.\n";
  Program p = load(program_text(selects, data,
                                "       MAIN-PARA.\n"
                                "           OPEN INPUT CUST-FILE KEYED-FILE SEQ-FILE\n"
                                "           PERFORM UNTIL WS-FS NOT = '00'\n"
                                "               READ CUST-FILE\n"
                                "           END-PERFORM\n"
                                "           READ KEYED-FILE\n"
                                "           PERFORM READ-SEQ\n"
                                "           PERFORM UNTIL SEQ-EOF\n"
                                "               PERFORM READ-SEQ\n"
                                "           END-PERFORM\n"
                                "           STOP RUN.\n"
                                "       READ-SEQ.\n"
                                "           READ SEQ-FILE.\n"));
  const gd::FixtureBundle bundle = generator_with_rows(4).generate(*p.ast, *p.index, p.report, 2);
  const gd::Scenario& scenario = bundle.scenarios.at(0);
  std::map<std::string, Json> counts;
  for (const auto& e : scenario.expectations) {
    if (e.kind == "call_count") counts[e.ref] = std::get<std::int64_t>(*e.value);
  }
  for (const auto& f : scenario.fixtures) {
    if (f.ref.category != BoundaryCategory::READ) continue;
    if (f.ref.key == "CUST-FILE") {
      ASSERT_TRUE(f.terminal);
      EXPECT_EQ(*f.terminal, (gd::TextMap{{"WS-FS", "10"}}));
      EXPECT_EQ(f.sequence.size(), 4u);
    } else if (f.ref.key == "SEQ-FILE") {
      ASSERT_TRUE(f.terminal);
      EXPECT_EQ(*f.terminal, (gd::TextMap{{"WS-SFS", "10"}}));
    } else {
      EXPECT_FALSE(f.terminal) << f.ref.key;
    }
  }
  EXPECT_EQ(counts["READ:CUST-FILE"], 5);
  EXPECT_EQ(counts["READ:SEQ-FILE"], 5);
  // Outside any loop, the keyed READ runs once.
  EXPECT_EQ(counts["READ:KEYED-FILE"], 1);
}

// Each boundary kind's fixture in the happy path, from one program.
TEST(BoundaryFixtures, EachKindGetsItsFixtureAndExpectations) {
  Program p = load(program_text(kSelects, kData,
                                "       MAIN-PARA.\n"
                                "           OPEN INPUT CUST-FILE\n"
                                "           READ CUST-FILE AT END MOVE 'Y' TO WS-EOF END-READ\n"
                                "           READ PLAIN-FILE AT END MOVE 'Y' TO WS-EOF END-READ\n"
                                "           ACCEPT WS-DATE\n"
                                "           WRITE OUT-REC\n"
                                "           STOP RUN.\n"));
  auto generator = generator_with_rows(5);
  gd::LayoutMap layouts;
  struct Case {
    BoundaryCategory category;
    std::string key;
    bool has_fixture;
    std::size_t rows;
    std::vector<std::string> status;  // field, code
    std::vector<std::string> terminal;
    std::vector<std::pair<std::string, Json>> expectations;  // kind, value
  };
  const Case cases[] = {
      {BoundaryCategory::OPEN, "CUST-FILE", true, 0, {"WS-FS", "00"}, {}, {{"call_count", 1}}},
      {BoundaryCategory::READ,
       "CUST-FILE",
       true,
       5,
       {"WS-FS", "00"},
       {"WS-FS", "10"},
       {{"call_count", 6}}},
      // AT END without any status field: no terminal, still rows + 1.
      {BoundaryCategory::READ, "PLAIN-FILE", true, 5, {}, {}, {{"call_count", 6}}},
      {BoundaryCategory::ACCEPT, "WS-DATE", true, 1, {}, {}, {{"call_count", 1}}},
      {BoundaryCategory::WRITE, "OUT-REC", false, 0, {}, {}, {{"stub", nullptr}}},
  };
  for (const Case& c : cases) {
    const gd::Boundary* boundary = nullptr;
    for (const auto& b : p.report.boundaries) {
      if (b.ref.category == c.category && b.ref.key == c.key) boundary = &b;
    }
    const std::string id = std::string(gd::boundary_category_value(c.category)) + ":" + c.key;
    ASSERT_NE(boundary, nullptr) << id;
    FixtureBuild built = generator._build_fixture(*boundary, *p.index, 7, layouts, "happy path");
    SCOPED_TRACE(id);
    ASSERT_EQ(built.fixture.has_value(), c.has_fixture);
    ASSERT_EQ(built.expectations.size(), c.expectations.size());
    for (std::size_t i = 0; i < c.expectations.size(); ++i) {
      const Json e = built.expectations[i].to_dict();
      EXPECT_EQ(e["kind"], c.expectations[i].first);
      EXPECT_EQ(e["value"], c.expectations[i].second);
      EXPECT_EQ(e["ref"], id);
    }
    if (!built.fixture) continue;
    const gd::BoundaryFixture& f = *built.fixture;
    EXPECT_EQ(f.sequence.size(), c.rows);
    for (const auto& row : f.sequence) EXPECT_EQ(row.size(), f.layout.size());
    gd::TextMap status;
    if (!c.status.empty()) status.emplace_back(c.status[0], c.status[1]);
    EXPECT_EQ(f.status, status);
    if (c.terminal.empty()) {
      EXPECT_FALSE(f.terminal.has_value());
    } else {
      EXPECT_EQ(f.terminal, (gd::TextMap{{c.terminal[0], c.terminal[1]}}));
    }
  }
  // The first READ registered its record; the OUT boundary registered none.
  ASSERT_GE(layouts.size(), 1u);
  EXPECT_EQ(layouts[0].first, "CUST-REC");
  for (const auto& [name, fields] : layouts) EXPECT_NE(name, "OUT-REC");

  // A later boundary laying out another field list under a registered name
  // leaves the first registration alone.
  const std::vector<gd::FieldSpecPtr> first = layouts[0].second;
  gd::Boundary again(gd::BoundaryRef{BoundaryCategory::READ, "OTHER", "P", 1}, "IN");
  again.record_names = {"CUST-REC", "WS-DATE"};
  ProgramFixtureGenerator::_register_layout(
      layouts, again, generator._fields_for_names(again.record_names, *p.index));
  EXPECT_TRUE(gd::same_fields(layouts[0].second, first));
  EXPECT_EQ(ProgramFixtureGenerator(std::nullopt).options, gd::DataGeneratorOptions{});
}

TEST(BoundaryFixtures, ReadRowsKeyedByColumnInLayoutOrder) {
  Program p = load(program_text(kSelects, kData,
                                "       MAIN-PARA.\n"
                                "           READ CUST-FILE\n"
                                "           STOP RUN.\n"));
  gd::LayoutMap layouts;
  const FixtureBuild built = generator_with_rows(5)._build_fixture(
      p.report.boundaries.at(0), *p.index, 1, layouts, "happy path");
  ASSERT_TRUE(built.fixture);
  EXPECT_EQ(columns_of(*built.fixture),
            (std::vector<std::string>{"CUST-ID", "CUST-NAME", "CUST-AMT"}));
  ASSERT_EQ(built.fixture->sequence.size(), 5u);
  for (const auto& row : built.fixture->sequence) {
    ASSERT_EQ(row.size(), 3u);
    EXPECT_EQ(row[0].first, "CUST-ID");
    EXPECT_EQ(row[2].first, "CUST-AMT");
    EXPECT_EQ(row[1].second.size(), 10u) << row[1].second;
  }
  // No handler: the count is the rows alone.
  ASSERT_EQ(built.expectations.size(), 1u);
  EXPECT_EQ(built.expectations[0].to_dict()["value"], 5);
  EXPECT_EQ(built.expectations[0].note,
            "derived from this scenario's own generated sequence length");
}

// A text field no statement names gives its column to the numeric view of
// its bytes the program computes with, so the rows hold digits where the
// program's arithmetic reads them; a program that names the text view, or
// never names the number, keeps the text column. A name qualified into
// another record (or its file) names that record's item, not the view's.
TEST(BoundaryFixtures, NumericViewsOfUnnamedTextFieldsCarryTheirBytes) {
  struct Case {
    const char* procedure;
    std::vector<std::string> columns;
    const char* storage = "";  // more WORKING-STORAGE
  };
  const char* namesakes =
      "       01 WS-COPY.\n"
      "           05 SR-AMT-X PIC X(7).\n"
      "           05 SR-AMT PIC S9(5)V99.\n";
  const std::vector<Case> cases = {
      {"           ADD SR-AMT TO WS-TOTAL\n"
       "           COMPUTE WS-TOTAL = WS-TOTAL + SR-PK\n",
       {"SR-KEY", "SR-AMT", "SR-PK"}},
      {"           MOVE SR-AMT TO WS-TOTAL\n"
       "           MOVE SR-AMT-X TO WS-TEXT\n",
       {"SR-KEY", "SR-AMT-X", "SR-PK-X"}},
      {"           MOVE SR-KEY TO WS-TEXT\n", {"SR-KEY", "SR-AMT-X", "SR-PK-X"}},
      // The condition name tests the text view.
      {"           ADD SR-PK TO WS-TOTAL\n"
       "           IF SR-PK-BLANK DISPLAY 'B' END-IF\n",
       {"SR-KEY", "SR-AMT-X", "SR-PK-X"}},
      {"           ADD SR-AMT OF SR-REC TO WS-TOTAL\n"
       "           MOVE SR-AMT-X OF WS-COPY TO WS-TEXT\n",
       {"SR-KEY", "SR-AMT", "SR-PK-X"},
       namesakes},
      {"           ADD SR-AMT IN SR-FILE TO WS-TOTAL\n"
       "           MOVE SR-AMT-X IN WS-COPY TO WS-TEXT\n",
       {"SR-KEY", "SR-AMT", "SR-PK-X"},
       namesakes},
      {"           ADD SR-AMT OF WS-COPY TO WS-TOTAL\n",
       {"SR-KEY", "SR-AMT-X", "SR-PK-X"},
       namesakes},
      {"           ADD SR-AMT OF SR-REC TO WS-TOTAL\n"
       "           MOVE SR-AMT-X OF SR-REC TO WS-TEXT\n",
       {"SR-KEY", "SR-AMT-X", "SR-PK-X"},
       namesakes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.procedure);
    Program p = load(program_text("           SELECT SR-FILE ASSIGN TO SRF.\n",
                                  "       FILE SECTION.\n"
                                  "       FD SR-FILE.\n"
                                  "       01 SR-REC.\n"
                                  "           05 SR-KEY PIC X(4).\n"
                                  "           05 SR-AMT-X PIC X(7).\n"
                                  "           05 SR-AMT REDEFINES SR-AMT-X PIC S9(5)V99.\n"
                                  "           05 SR-PK-X PIC X(4).\n"
                                  "               88 SR-PK-BLANK VALUE SPACES.\n"
                                  "           05 SR-PK REDEFINES SR-PK-X PIC S9(7) COMP-3.\n"
                                  "       WORKING-STORAGE SECTION.\n"
                                  "       01 WS-TOTAL PIC S9(9)V99.\n"
                                  "       01 WS-TEXT PIC X(7).\n" +
                                      std::string(c.storage),
                                  std::string("       MAIN-PARA.\n"
                                              "           OPEN INPUT SR-FILE\n"
                                              "           READ SR-FILE\n") +
                                      c.procedure + "           STOP RUN.\n"));
    const gd::Boundary* read = find_boundary(p.report, BoundaryCategory::READ);
    ASSERT_TRUE(read);
    gd::LayoutMap layouts;
    const FixtureBuild built =
        generator_with_rows(20)._build_fixture(*read, *p.index, 1, layouts, "happy path");
    ASSERT_TRUE(built.fixture);
    EXPECT_EQ(columns_of(*built.fixture), c.columns);
    for (const auto& row : built.fixture->sequence) {
      for (const auto& [column, cell] : row) {
        if (column != "SR-AMT" && column != "SR-PK") continue;
        EXPECT_TRUE(korvane::support::Decimal::from_string(cell)) << column << " " << cell;
      }
    }
  }
}

// An OCCURS DEPENDING ON count is kept within its table's bounds wherever
// the table lives: a file record's field counting a WORKING-STORAGE table,
// an ACCEPTed count, and a count beside its table in one record, whose
// occurrences past the row's count are left empty.
TEST(BoundaryFixtures, DependingOnCountsKeepTheirTablesBounds) {
  Program p =
      load(program_text("           SELECT IN-FILE ASSIGN TO INF.\n",
                        "       FILE SECTION.\n"
                        "       FD IN-FILE.\n"
                        "       01 IN-REC.\n"
                        "           05 IN-CNT PIC 99.\n"
                        "           05 IN-SUB PIC 9.\n"
                        "           05 IN-AMT PIC 9(3) OCCURS 1 TO 4 DEPENDING ON IN-SUB.\n"
                        "       WORKING-STORAGE SECTION.\n"
                        "       01 WS-TAB.\n"
                        "           05 WS-ITEM PIC X OCCURS 2 TO 7 DEPENDING ON IN-CNT OF IN-REC.\n"
                        "       01 WS-N PIC 9.\n"
                        "       01 WS-LIST.\n"
                        "           05 WS-E PIC X OCCURS 3 TO 5 DEPENDING ON WS-N.\n",
                        "       MAIN-PARA.\n"
                        "           READ IN-FILE\n"
                        "           ACCEPT WS-N\n"
                        "           STOP RUN.\n"));
  auto generator = generator_with_rows(60);
  gd::LayoutMap layouts;
  const gd::Boundary* read = find_boundary(p.report, BoundaryCategory::READ);
  const gd::Boundary* accept = find_boundary(p.report, BoundaryCategory::ACCEPT);
  ASSERT_TRUE(read && accept);
  const FixtureBuild rows = generator._build_fixture(*read, *p.index, 1, layouts, "happy path");
  ASSERT_TRUE(rows.fixture);
  ASSERT_EQ(columns_of(*rows.fixture),
            (std::vector<std::string>{"IN-CNT", "IN-SUB", "IN-AMT_1", "IN-AMT_2", "IN-AMT_3",
                                      "IN-AMT_4"}));
  std::set<int> counts, subs;
  for (const auto& row : rows.fixture->sequence) {
    counts.insert(std::stoi(row[0].second));
    const int sub = std::stoi(row[1].second);
    subs.insert(sub);
    for (int k = 1; k <= 4; ++k)
      EXPECT_EQ(row[static_cast<std::size_t>(k) + 1].second.empty(), k > sub) << k << "/" << sub;
  }
  EXPECT_EQ(counts, (std::set<int>{2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(subs, (std::set<int>{1, 2, 3, 4}));
  std::set<std::string> accepted;
  for (std::int64_t seed = 0; seed < 40; ++seed) {
    const FixtureBuild one =
        generator._build_fixture(*accept, *p.index, seed, layouts, "happy path");
    ASSERT_TRUE(one.fixture);
    accepted.insert(one.fixture->sequence.at(0).at(0).second);
  }
  EXPECT_EQ(accepted, (std::set<std::string>{"3", "4", "5"}));
}

gd::Boundary call_boundary(std::vector<gd::CallArg> args) {
  gd::Boundary b(gd::BoundaryRef{BoundaryCategory::CALL, "'SUBPROG'", "MAIN-PARA", 10}, "");
  b.call_args = std::move(args);
  return b;
}

// The CALL fixture: IN and BIDIRECTIONAL arguments become columns of one
// row, OUT and BIDIRECTIONAL ones stubs naming their provenance.
TEST(CallFixtures, DirectionsDecideColumnsAndStubs) {
  Program p = load(program_text(kSelects, kData, "       MAIN-PARA.\n           STOP RUN.\n"));
  auto generator = generator_with_rows(5);
  struct Case {
    std::vector<gd::CallArg> args;
    std::vector<std::string> columns;            // empty: no fixture
    std::vector<std::string> expectation_kinds;  // in order
    std::vector<std::string> stub_refs;
    std::size_t notes;
  };
  const Case cases[] = {
      {{{"WS-PARM", "REFERENCE", "IN", "caller-dataflow"}},
       {"PARM-A", "PARM-B"},
       {"call_count"},
       {},
       0},
      {{{"WS-PARM", "CONTENT", "OUT", "by-content-rule"},
        {"WS-DATE", "REFERENCE", "OUT", "callee-source"}},
       {},
       {"stub", "stub"},
       {"WS-PARM", "WS-DATE"},
       0},
      {{{"WS-DATE", "REFERENCE", "IN", "giving-parameter"},
        {"WS-OUT", "REFERENCE", "OUT", "callee-source"},
        {"WS-PARM", "REFERENCE", "BIDIRECTIONAL", "assumed-bidirectional"}},
       {"WS-DATE", "PARM-A", "PARM-B"},
       {"call_count", "stub", "stub"},
       {"WS-OUT", "WS-PARM"},
       0},
      // An argument the index does not know: a note, and no stub even OUT.
      {{{"NO-SUCH", "REFERENCE", "OUT", "caller-dataflow"},
        {"WS-DATE", "REFERENCE", "IN", "caller-dataflow"}},
       {"WS-DATE"},
       {"call_count"},
       {},
       1},
      {{}, {}, {}, {}, 0},
  };
  for (const Case& c : cases) {
    gd::LayoutMap layouts;
    const gd::Boundary boundary = call_boundary(c.args);
    const FixtureBuild built =
        generator._build_fixture(boundary, *p.index, 3, layouts, "happy path");
    SCOPED_TRACE(c.args.size());
    ASSERT_EQ(built.fixture.has_value(), !c.columns.empty());
    if (built.fixture) {
      EXPECT_EQ(columns_of(*built.fixture), c.columns);
      ASSERT_EQ(built.fixture->sequence.size(), 1u);
      EXPECT_EQ(built.fixture->sequence[0].size(), c.columns.size());
      EXPECT_TRUE(built.fixture->status.empty());
      EXPECT_FALSE(built.fixture->terminal);
      EXPECT_EQ(built.fixture->direction, "");
      ASSERT_EQ(layouts.size(), 1u);
      EXPECT_EQ(layouts[0].first, "'SUBPROG'");
    } else {
      EXPECT_TRUE(layouts.empty());
    }
    std::vector<std::string> kinds;
    std::vector<std::string> stub_refs;
    for (const auto& e : built.expectations) {
      kinds.push_back(e.kind);
      if (e.kind == "stub") {
        stub_refs.push_back(e.ref);
        EXPECT_NE(e.note->find("(provenance="), std::string::npos);
      } else {
        EXPECT_EQ(e.ref, "CALL:'SUBPROG'");
        EXPECT_EQ(e.to_dict()["value"], 1);
      }
    }
    EXPECT_EQ(kinds, c.expectation_kinds);
    EXPECT_EQ(stub_refs, c.stub_refs);
    ASSERT_EQ(built.notes.size(), c.notes);
    if (c.notes) {
      EXPECT_EQ(built.notes[0], "CALL 'SUBPROG': argument NO-SUCH not resolvable in layout index");
    }
  }
  // The stub notes, word for word.
  gd::LayoutMap layouts;
  const FixtureBuild built = generator._build_fixture(
      call_boundary({{"WS-OUT", "REFERENCE", "OUT", "callee-source"},
                     {"WS-DATE", "REFERENCE", "BIDIRECTIONAL", "assumed-bidirectional"}}),
      *p.index, 3, layouts, "happy path");
  ASSERT_EQ(built.expectations.size(), 3u);
  EXPECT_EQ(built.expectations[1].note,
            "value supplied by the program under test, not mock-generated "
            "(provenance=callee-source)");
  EXPECT_EQ(built.expectations[2].note,
            "bidirectional: the OUT aspect (value the caller supplies) is not asserted in v1 "
            "(provenance=assumed-bidirectional)");
}

// The inventory's own direction rungs reach the fixture: BY CONTENT is the
// program's value (a stub), a GIVING target is mocked, and a callee found
// in a contained program decides by its source.
TEST(CallFixtures, InventoryDirectionRungsShapeTheFixture) {
  const std::string text =
      program_text("",
                   "       WORKING-STORAGE SECTION.\n"
                   "       01 WS-IN PIC X(4).\n"
                   "       01 WS-RES PIC 9(4).\n"
                   "       01 WS-RC PIC 9(4).\n",
                   "       MAIN-PARA.\n"
                   "           CALL 'INNER' USING BY CONTENT WS-IN BY REFERENCE WS-RES\n"
                   "               GIVING WS-RC\n"
                   "           STOP RUN.\n"
                   "       IDENTIFICATION DIVISION.\n"
                   "       PROGRAM-ID. INNER.\n"
                   "       DATA DIVISION.\n"
                   "       LINKAGE SECTION.\n"
                   "       01 LK-IN PIC X(4).\n"
                   "       01 LK-RES PIC 9(4).\n"
                   "       PROCEDURE DIVISION USING LK-IN LK-RES.\n"
                   "       INNER-MAIN.\n"
                   "           MOVE 1 TO LK-RES\n"
                   "           GOBACK.\n"
                   "       END PROGRAM INNER.\n"
                   "       END PROGRAM FIXT.\n");
  const auto scratch = korvane::testing::make_scratch_dir("korvane-harness-rungs-");
  const std::string path = korvane::testing::write_file_at(scratch / "FIXT.cbl", text);
  ProgramFixtureGenerator generator;
  auto analysis = generator.analyze_from_file(path);
  const gd::Boundary* call = find_boundary(analysis.report, BoundaryCategory::CALL);
  ASSERT_NE(call, nullptr);
  ASSERT_EQ(call->call_args.size(), 3u);
  EXPECT_EQ(call->call_args[0].provenance, "by-content-rule");
  EXPECT_EQ(call->call_args[1].provenance, "callee-source");
  EXPECT_EQ(call->call_args[1].direction, "IN");
  EXPECT_EQ(call->call_args[2].provenance, "giving-parameter");
  const gd::FixtureBundle bundle =
      generator.generate(*analysis.ast, *analysis.index, analysis.report, 5);
  const auto& scenario = bundle.scenarios.at(0);
  ASSERT_EQ(scenario.fixtures.size(), 1u);
  EXPECT_EQ(columns_of(scenario.fixtures[0]), (std::vector<std::string>{"WS-RES", "WS-RC"}));
  ASSERT_GE(scenario.expectations.size(), 2u);
  EXPECT_EQ(scenario.expectations[0].kind, "call_count");
  EXPECT_EQ(scenario.expectations[1].ref, "WS-IN");
  EXPECT_EQ(*scenario.expectations[1].note,
            "value supplied by the program under test, not mock-generated "
            "(provenance=by-content-rule)");
}

// Hand-made boundaries for the kinds a small program without a database or
// transaction monitor cannot show.
TEST(BoundaryFixtures, SqlCicsAndOverridesFromAPlannedScenario) {
  Program p = load(program_text(kSelects, kData, "       MAIN-PARA.\n           STOP RUN.\n"));
  auto generator = generator_with_rows(5);
  gd::Boundary sql(gd::BoundaryRef{BoundaryCategory::SQL, "SELECT CUST", "P", 3}, "IN");
  sql.record_names = {"WS-DATE", "WS-OUT"};
  sql.status_field = "SQLCODE";
  gd::Boundary cics(gd::BoundaryRef{BoundaryCategory::CICS, "RECEIVE MAP", "P", 4},
                    "BIDIRECTIONAL");
  cics.record_names = {"WS-PARM"};
  gd::Boundary bare_cics(gd::BoundaryRef{BoundaryCategory::CICS, "RETURN", "P", 5},
                         "BIDIRECTIONAL");
  bare_cics.record_names = {"NO-SUCH"};
  gd::Boundary read(gd::BoundaryRef{BoundaryCategory::READ, "CUST-FILE", "P", 6}, "IN");
  read.record_names = {"CUST-REC"};
  read.status_field = "WS-FS";
  read.handlers = {gd::BoundaryHandler::AT_END};

  gd::LayoutMap layouts;
  FixtureBuild built = generator._build_fixture(sql, *p.index, 1, layouts, "happy path");
  ASSERT_TRUE(built.fixture);
  EXPECT_EQ(built.fixture->sequence.size(), 1u);  // not the READ row count
  EXPECT_EQ(built.fixture->status, (gd::TextMap{{"SQLCODE", "0"}}));

  built = generator._build_fixture(cics, *p.index, 1, layouts, "happy path");
  ASSERT_TRUE(built.fixture);
  ASSERT_EQ(built.expectations.size(), 2u);
  EXPECT_EQ(built.expectations[0].kind, "call_count");
  EXPECT_EQ(built.expectations[1].kind, "stub");
  EXPECT_EQ(built.expectations[1].note, "bidirectional: OUT aspect not asserted in v1");

  built = generator._build_fixture(bare_cics, *p.index, 1, layouts, "happy path");
  EXPECT_FALSE(built.fixture);
  ASSERT_EQ(built.expectations.size(), 1u);
  EXPECT_EQ(built.expectations[0].kind, "stub");
  EXPECT_EQ(built.notes,
            (std::vector<std::string>{"CICS RETURN: no generatable fields in resolved layout"}));

  gd::PlannedScenario planned;
  planned.name = "s1";
  planned.witnesses = {{"CUST-REC.CUST-NAME", "PINNED"}};
  planned.status_overrides = {{"SQL:SELECT CUST", "100"}, {"READ:CUST-FILE", "23"}};
  korvane::analysis::SequenceConstraint ignored{
      {BoundaryCategory::READ, "cust-file", {}, {}}, 9, "x"};
  korvane::analysis::SequenceConstraint unset{
      {BoundaryCategory::READ, "CUST-FILE", {}, {}}, std::nullopt, "x"};
  korvane::analysis::SequenceConstraint three{
      {BoundaryCategory::READ, "CUST-FILE", {}, {}}, 3, "x"};
  planned.sequence_constraints = {ignored, unset, three};
  built = generator._build_fixture(sql, *p.index, 1, layouts, "s1", &planned);
  EXPECT_EQ(built.fixture->status, (gd::TextMap{{"SQLCODE", "100"}}));
  built = generator._build_fixture(read, *p.index, 1, layouts, "s1", &planned);
  ASSERT_TRUE(built.fixture);
  EXPECT_EQ(built.fixture->status, (gd::TextMap{{"WS-FS", "23"}}));
  ASSERT_EQ(built.fixture->sequence.size(), 3u);
  for (const auto& row : built.fixture->sequence) {
    EXPECT_EQ(*gd::text_map_get(row, "CUST-NAME"), "PINNED");
  }
  EXPECT_EQ(built.expectations[0].to_dict()["value"], 4);

  gd::PlannedScenario empty;
  empty.name = "empty input";
  empty.sequence_constraints = {
      {{BoundaryCategory::READ, "CUST-FILE", {}, {}}, 0, "empty-input-family"}};
  layouts.clear();
  built = generator._build_fixture(read, *p.index, 1, layouts, "empty input", &empty);
  ASSERT_TRUE(built.fixture);
  EXPECT_TRUE(built.fixture->sequence.empty());
  EXPECT_EQ(layouts.size(), 1u);  // registered all the same
  EXPECT_EQ(built.expectations[0].to_dict()["value"], 1);
}

// Two records of one file share its record area: a READ lays out the
// first, and the second, a view of the same bytes, gets no column of its
// own (the row would hold two values for one byte). Two CALL arguments that
// declare the same field name each keep a column and a value of their own.
TEST(DistinctColumns, SameNamedFieldsOfTwoRecordsKeepTheirValues) {
  const std::string data =
      "       FILE SECTION.\n"
      "       FD TWO-FILE.\n"
      "       01 REC-A.\n"
      "           05 CODE-X PIC X(3).\n"
      "           05 AMT PIC 9(3).\n"
      "       01 REC-B.\n"
      "           05 CODE-X PIC X(3).\n"
      "           05 QTY PIC 9(2).\n"
      "       WORKING-STORAGE SECTION.\n"
      "       01 WS-A.\n"
      "           05 KEY-F PIC X(2).\n"
      "       01 WS-B.\n"
      "           05 KEY-F PIC X(2).\n";
  Program p = load(program_text("           SELECT TWO-FILE ASSIGN TO TWOF.\n", data,
                                "       MAIN-PARA.\n"
                                "           READ TWO-FILE\n"
                                "           CALL 'SUB' USING WS-A WS-B\n"
                                "           STOP RUN.\n"));
  gd::DataGeneratorOptions options;
  options.rows = 1;
  options.semantic_hints = false;
  ProgramFixtureGenerator generator(options);
  gd::PlannedScenario pinned;
  pinned.name = "pinned";
  pinned.witnesses = {
      {"REC-A.CODE-X", "AAA"}, {"REC-B.CODE-X", "BBB"}, {"WS-A.KEY-F", "A1"}, {"WS-B.KEY-F", "B2"}};
  gd::LayoutMap layouts;
  const gd::Boundary* read = find_boundary(p.report, BoundaryCategory::READ);
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->record_names, (std::vector<std::string>{"REC-A"}));
  FixtureBuild built = generator._build_fixture(*read, *p.index, 1, layouts, "pinned", &pinned);
  ASSERT_TRUE(built.fixture);
  EXPECT_EQ(columns_of(*built.fixture), (std::vector<std::string>{"CODE-X", "AMT"}));
  const gd::TextMap& row = built.fixture->sequence.at(0);
  EXPECT_EQ(row.size(), 2u);
  EXPECT_EQ(*gd::text_map_get(row, "CODE-X"), "AAA");

  const gd::Boundary* call = find_boundary(p.report, BoundaryCategory::CALL);
  ASSERT_NE(call, nullptr);
  built = generator._build_fixture(*call, *p.index, 1, layouts, "pinned", &pinned);
  ASSERT_TRUE(built.fixture);
  EXPECT_EQ(columns_of(*built.fixture), (std::vector<std::string>{"KEY-F", "WS-B.KEY-F"}));
  EXPECT_EQ(built.fixture->sequence.at(0), (gd::TextMap{{"KEY-F", "A1"}, {"WS-B.KEY-F", "B2"}}));

  // The same record named twice is one storage: listed once.
  EXPECT_EQ(generator._fields_for_names({"WS-A", "WS-A", "KEY-F OF WS-A"}, *p.index).size(), 1u);
}

// --- Callee resolution -------------------------------------------------------------------

const char* kCalleeText =
    "       IDENTIFICATION DIVISION.\n"
    "       PROGRAM-ID. PAYCALC.\n"
    "       DATA DIVISION.\n"
    "       LINKAGE SECTION.\n"
    "       01 LK-A PIC X(4).\n"
    "       PROCEDURE DIVISION USING LK-A.\n"
    "       P1.\n"
    "           GOBACK.\n";

TEST(CalleeResolution, FilesAreFoundByListingInTheGivenOrder) {
  namespace fs = std::filesystem;
  const fs::path root = korvane::testing::make_scratch_dir("korvane-harness-callees-");
  using korvane::testing::write_file_at;
  struct Case {
    std::vector<std::string> files;  // relative to root; a trailing "/" makes a folder
    std::string expected;            // relative to root, empty for none
  };
  const Case cases[] = {
      {{"a/PAYCALC.cob", "a/paycalc.cbl"}, "a/PAYCALC.cob"},
      {{"b/PAYCALC", "b/PAYCALC.cbl"}, "b/PAYCALC"},
      {{"c1/paycalc.COB", "c2/PAYCALC.cbl"}, "c1/paycalc.COB"},
      {{"d/PayCalc.cbl"}, ""},
      {{"e/PAYCALC.CBL", "e/PAYCALC.cob"}, "e/PAYCALC.CBL"},
      {{"f/PAYCALC/", "f/PAYCALC.cbl"}, "f/PAYCALC"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path base = root / std::to_string(n++);
    std::vector<std::string> dirs = {(base / "missing").string()};
    for (const std::string& f : c.files) {
      if (f.back() == '/') {
        fs::create_directories(base / f);
      } else {
        write_file_at(base / f, kCalleeText);
      }
      const std::string dir = (base / fs::path(f).begin()->string()).string();
      if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
    }
    const auto found = ProgramFixtureGenerator::_find_callee_file("PAYCALC", dirs);
    SCOPED_TRACE(c.files.front());
    if (c.expected.empty()) {
      EXPECT_FALSE(found);
    } else {
      ASSERT_TRUE(found);
      EXPECT_EQ(fs::weakly_canonical(*found), fs::weakly_canonical(base / c.expected));
    }
  }
  // A key holding a path separator names no entry, whatever lies beyond.
  write_file_at(root / "up" / "X.cbl", kCalleeText);
  fs::create_directories(root / "up" / "in");
  EXPECT_FALSE(ProgramFixtureGenerator::_find_callee_file("../X", {(root / "up" / "in").string()}));
}

TEST(CalleeResolution, ContainedProgramsFirstThenStaticCallsFromFolders) {
  namespace fs = std::filesystem;
  const fs::path root = korvane::testing::make_scratch_dir("korvane-harness-resolve-");
  using korvane::testing::write_file_at;
  write_file_at(root / "lib" / "PAYCALC.cbl", kCalleeText);
  write_file_at(root / "lib" / "INNER.cbl", kCalleeText);  // shadowed by the contained one
  write_file_at(root / "lib" / "WS-PROG.cbl", kCalleeText);
  write_file_at(root / "lib" / "BROKEN.cbl", "this is not COBOL\n");
  write_file_at(root / "lib" / "OTHER.cbl", kCalleeText);
  const std::string text = program_text("",
                                        "       WORKING-STORAGE SECTION.\n"
                                        "       01 WS-PROG PIC X(8) VALUE 'OTHER'.\n"
                                        "       01 WS-A PIC X(4).\n",
                                        "       MAIN-PARA.\n"
                                        "           CALL 'PAYCALC' USING WS-A\n"
                                        "           CALL \"paycalc\" USING WS-A\n"
                                        "           CALL 'INNER' USING WS-A\n"
                                        "           CALL 'BROKEN' USING WS-A\n"
                                        "           CALL WS-PROG USING WS-A\n"
                                        "           STOP RUN.\n"
                                        "       IDENTIFICATION DIVISION.\n"
                                        "       PROGRAM-ID. INNER.\n"
                                        "       PROCEDURE DIVISION.\n"
                                        "       I1.\n"
                                        "           GOBACK.\n"
                                        "       END PROGRAM INNER.\n"
                                        "       IDENTIFICATION DIVISION.\n"
                                        "       PROGRAM-ID. Sub2.\n"
                                        "       PROCEDURE DIVISION.\n"
                                        "       S1.\n"
                                        "           GOBACK.\n"
                                        "       END PROGRAM Sub2.\n"
                                        "       END PROGRAM FIXT.\n");
  Program p = load(text);
  ProgramFixtureGenerator generator;
  auto keys_of = [](const korvane::generators::CalleeMaps& maps) {
    std::vector<std::string> keys;
    for (const auto& [key, index] : maps.indexes) {
      keys.push_back(key);
      EXPECT_TRUE(maps.asts.count(key));
      EXPECT_EQ(index->ast, maps.asts.at(key));
    }
    EXPECT_EQ(maps.indexes.size(), maps.asts.size());
    return keys;
  };
  // Without folders: the contained programs only.
  auto maps = generator._resolve_callees(*p.ast, std::nullopt);
  EXPECT_EQ(keys_of(maps), (std::vector<std::string>{"INNER", "SUB2"}));
  maps = generator._resolve_callees(*p.ast, std::vector<std::string>{});
  EXPECT_EQ(keys_of(maps), (std::vector<std::string>{"INNER", "SUB2"}));
  // With a folder: PAYCALC (both spellings, one entry), never the dynamic
  // target, and BROKEN left out without a failure.
  maps = generator._resolve_callees(
      *p.ast, std::vector<std::string>{(root / "nowhere").string(), (root / "lib").string()});
  EXPECT_EQ(keys_of(maps), (std::vector<std::string>{"INNER", "PAYCALC", "SUB2"}));
  EXPECT_EQ(maps.asts.at("INNER"), p.ast->contained_programs.at(0));
  EXPECT_EQ(maps.asts.at("PAYCALC")->program_name, "PAYCALC");
}

TEST(CalleeResolution, AnalysisFromAMissingFileFailsWithTheLayoutError) {
  ProgramFixtureGenerator generator;
  try {
    generator.analyze_from_file("/nonexistent/dir/PROG.cbl", std::nullopt,
                                std::vector<std::string>{"/nonexistent"});
    FAIL() << "no error";
  } catch (const gd::ProgramLayoutError& e) {
    EXPECT_EQ(std::string(e.what()), "/nonexistent/dir/PROG.cbl: no such file");
  }
}

// --- Expectations ---------------------------------------------------------------------------

TEST(Expectations, SingleRowFixturesSeedTheFold) {
  const std::string procedure =
      "       MAIN-PARA.\n"
      "           READ CUST-FILE\n"
      "           ACCEPT WS-DATE\n"
      "           MOVE WS-DATE TO WS-OUT\n"
      "           DISPLAY WS-OUT\n"
      "           DISPLAY CUST-NAME\n"
      "           MOVE 'Y' TO WS-EOF\n"
      "           DISPLAY WS-EOF\n"
      "           STOP RUN.\n";
  Program p = load(program_text(kSelects, kData, procedure));
  for (std::int64_t rows : {1, 5}) {
    const gd::FixtureBundle bundle =
        generator_with_rows(rows).generate(*p.ast, *p.index, p.report, 11);
    const gd::Scenario& scenario = bundle.scenarios.at(0);
    EXPECT_EQ(scenario.entry, "MAIN-PARA");
    std::map<std::string, std::string> equals;
    for (const auto& e : scenario.expectations) {
      if (e.kind != "field_equals") continue;
      equals[e.ref] = std::get<std::string>(*e.value);
      EXPECT_EQ(e.note, "constant-folded from this scenario's own mock-supplied inputs");
    }
    const gd::BoundaryFixture* accept = nullptr;
    const gd::BoundaryFixture* read = nullptr;
    for (const auto& f : scenario.fixtures) {
      if (f.ref.category == BoundaryCategory::ACCEPT) accept = &f;
      if (f.ref.category == BoundaryCategory::READ) read = &f;
    }
    ASSERT_TRUE(accept && read);
    SCOPED_TRACE(rows);
    EXPECT_EQ(equals["WS-OUT"], accept->sequence.at(0).at(0).second);
    EXPECT_EQ(equals["WS-EOF"], "Y");
    // A READ seeds only when it has exactly one row.
    if (rows == 1) {
      EXPECT_EQ(equals["CUST-REC.CUST-NAME"], *gd::text_map_get(read->sequence[0], "CUST-NAME"));
    } else {
      EXPECT_FALSE(equals.count("CUST-REC.CUST-NAME"));
    }
    // Call counts and stubs come first, the folded claims last.
    bool folded = false;
    for (const auto& e : scenario.expectations) {
      if (e.kind == "field_equals")
        folded = true;
      else
        EXPECT_FALSE(folded) << e.kind;
    }
  }
}

// The planned scenarios fold through the bundle's shared field lookup as
// the happy path folds through the layout index: a CALL may change the
// caller's storage, and a write to one parameter may reach another (a
// caller may pass one item twice), so neither is claimed in any scenario.
TEST(Expectations, EveryScenarioForgetsWhatCallsAndOtherParametersMayChange) {
  struct Case {
    const char* tail;  // after the IF
    std::map<std::string, std::string> claimed;
  };
  const Case cases[] = {
      {"           MOVE 6 TO LN\n           MOVE 7 TO LM\n", {{"LK2.LM", "7"}}},
      {"           MOVE 7 TO LM\n           CALL 'OTHER'\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    const std::string text = std::string(
                                 "       IDENTIFICATION DIVISION.\n"
                                 "       PROGRAM-ID. LKFOLD.\n"
                                 "       DATA DIVISION.\n"
                                 "       WORKING-STORAGE SECTION.\n"
                                 "       01 W PIC 9 VALUE 0.\n"
                                 "       LINKAGE SECTION.\n"
                                 "       01 LK.\n"
                                 "           05 LN PIC 9.\n"
                                 "           05 LC PIC X.\n"
                                 "       01 LK2.\n"
                                 "           05 LM PIC 9.\n"
                                 "       PROCEDURE DIVISION USING LK LK2.\n"
                                 "       MAIN-PARA.\n"
                                 "           IF LC = 'A'\n"
                                 "               MOVE 1 TO W\n"
                                 "           END-IF\n") +
                             c.tail +
                             "           DISPLAY LN LM\n"
                             "           GOBACK.\n";
    Program p = load(text);
    const auto bundle = ProgramFixtureGenerator().generate_with_scenarios(*p.ast, *p.index,
                                                                          p.report, "branches", 3);
    std::vector<gd::Scenario> scenarios = bundle.scenarios;
    scenarios.push_back(
        ProgramFixtureGenerator().generate(*p.ast, *p.index, p.report, 3).scenarios.at(0));
    ASSERT_GT(scenarios.size(), 1u);
    for (const auto& s : scenarios) {
      std::map<std::string, std::string> equals;
      for (const auto& e : s.expectations)
        if (e.kind == "field_equals") equals[e.ref] = std::get<std::string>(*e.value);
      EXPECT_EQ(equals, c.claimed) << s.name;
    }
  }
}

// An entry paragraph that falls through runs on into the next paragraph,
// as the run does; its folded expectations stay.
TEST(Expectations, AnEntryParagraphThatFallsThroughKeepsItsExpectations) {
  const std::string procedure =
      "       MAIN-PARA.\n"
      "           MOVE 'Y' TO WS-EOF\n"
      "           MOVE 'ABC' TO WS-OUT.\n"
      "       NEXT-PARA.\n"
      "           DISPLAY WS-EOF WS-OUT\n"
      "           MOVE 'DEF' TO WS-OUT\n"
      "           STOP RUN.\n";
  Program p = load(program_text(kSelects, kData, procedure));
  const gd::FixtureBundle bundle = generator_with_rows(1).generate(*p.ast, *p.index, p.report, 3);
  std::map<std::string, std::string> equals;
  for (const auto& e : bundle.scenarios.at(0).expectations) {
    if (e.kind == "field_equals") equals[e.ref] = std::get<std::string>(*e.value);
  }
  EXPECT_EQ(equals, (std::map<std::string, std::string>{{"WS-EOF", "Y"}, {"WS-OUT", "DEF"}}));
}

TEST(Expectations, EntryParagraphRules) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"       MAIN-PARA.\n           STOP RUN.\n       P2.\n           EXIT.\n", "MAIN-PARA"},
      {"       INIT-PARA.\n           CONTINUE.\n"
       "       S1 SECTION.\n       A.\n           EXIT.\n       B.\n           EXIT.\n",
       "INIT-PARA"},
      {"       S0 SECTION.\n"
       "       S1 SECTION.\n       A.\n           EXIT.\n       B.\n           EXIT.\n",
       "A"},
      // Execution starts before any paragraph header: the implicit
      // paragraph, named by the empty text, is the entry.
      {"           STOP RUN.\n", ""},
      {"           PERFORM P1\n           STOP RUN.\n       P1.\n           EXIT.\n", ""},
  };
  for (const auto& [procedure, entry] : cases) {
    Program p =
        load(program_text("", "       WORKING-STORAGE SECTION.\n       01 X PIC X.\n", procedure));
    EXPECT_EQ(ProgramFixtureGenerator::_entry_paragraph(*p.ast), entry) << procedure;
  }
  Program no_procedure =
      load("       IDENTIFICATION DIVISION.\n       PROGRAM-ID. NOPROC.\n       DATA DIVISION.\n");
  ASSERT_TRUE(no_procedure.ast);
  EXPECT_EQ(ProgramFixtureGenerator::_entry_paragraph(*no_procedure.ast), std::nullopt);
  const auto bundle = ProgramFixtureGenerator().generate(*no_procedure.ast, *no_procedure.index,
                                                         no_procedure.report, 1);
  EXPECT_TRUE(bundle.scenarios.at(0).expectations.empty());
}

// --- Bundles ---------------------------------------------------------------------------------

const char* kHappyProcedure =
    "       MAIN-PARA.\n"
    "           OPEN INPUT CUST-FILE\n"
    "           READ CUST-FILE AT END MOVE 'Y' TO WS-EOF END-READ\n"
    "           ACCEPT WS-DATE\n"
    "           IF WS-DATE = 'X'\n"
    "               DISPLAY 'X'\n"
    "           END-IF\n"
    "           CALL 'SUB' USING WS-PARM\n"
    "           WRITE OUT-REC\n"
    "           STOP RUN.\n";

TEST(Bundles, SeedsReproduceAndBoundariesDoNotShiftEachOther) {
  Program p = load(program_text(kSelects, kData, kHappyProcedure));
  ProgramFixtureGenerator generator;
  const auto a = generator.generate(*p.ast, *p.index, p.report, 42);
  const auto b = generator.generate(*p.ast, *p.index, p.report, 42);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.to_json(), b.to_json());
  EXPECT_EQ(a.seed, 42);
  EXPECT_EQ(generator.generate(*p.ast, *p.index, p.report, 0).seed, 0);
  EXPECT_NE(generator.generate(*p.ast, *p.index, p.report, 43).to_json(), a.to_json());

  // A drawn seed is recorded and reproduces the bundle.
  const auto drawn = generator.generate(*p.ast, *p.index, p.report);
  EXPECT_GE(drawn.seed, 0);
  EXPECT_LE(drawn.seed, 2147483647);
  EXPECT_EQ(generator.generate(*p.ast, *p.index, p.report, drawn.seed), drawn);

  // Removing a boundary leaves the others' rows as they were.
  gd::BoundaryReport fewer = p.report;
  fewer.boundaries.erase(fewer.boundaries.begin());
  const auto c = generator.generate(*p.ast, *p.index, fewer, 42);
  for (const auto& f : c.scenarios.at(0).fixtures) {
    const auto& all = a.scenarios.at(0).fixtures;
    auto same = std::find_if(all.begin(), all.end(),
                             [&](const gd::BoundaryFixture& g) { return g.ref == f.ref; });
    ASSERT_NE(same, all.end());
    EXPECT_EQ(*same, f);
  }

  // "happy" through the mode entry is generate itself.
  const auto happy = generator.generate_with_scenarios(*p.ast, *p.index, p.report, "happy", 42);
  EXPECT_EQ(happy, a);
  EXPECT_TRUE(happy.to_dict()["scenario_coverage"].is_null());
}

TEST(Bundles, UnknownModesAreRefused) {
  Program p = load(program_text(kSelects, kData, kHappyProcedure));
  const std::pair<const char*, const char*> cases[] = {
      {"fast", "unknown scenario mode: 'fast' (expected one of ('happy', 'branches', 'all'))"},
      {"Happy", "unknown scenario mode: 'Happy' (expected one of ('happy', 'branches', 'all'))"},
      {"", "unknown scenario mode: '' (expected one of ('happy', 'branches', 'all'))"},
  };
  for (const auto& [mode, message] : cases) {
    try {
      ProgramFixtureGenerator().generate_with_scenarios(*p.ast, *p.index, p.report, mode, 1);
      ADD_FAILURE() << mode;
    } catch (const ScenarioModeError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

TEST(Bundles, UnresolvedNotesAndCoverageFollowTheReport) {
  Program p = load(program_text(kSelects, kData, "       MAIN-PARA.\n           STOP RUN.\n"));
  gd::BoundaryReport report;
  report.program_name = "FIXT";
  report.unresolved = {"N1"};
  gd::Boundary first(gd::BoundaryRef{BoundaryCategory::ACCEPT, "NOPE", "P", 1}, "IN");
  first.record_names = {"NOPE"};  // the builder notes it
  gd::Boundary second(gd::BoundaryRef{BoundaryCategory::CICS, "SEND", "P", 2}, "BIDIRECTIONAL");
  second.unresolved = {"C1"};
  report.boundaries = {first, second};
  const auto bundle = ProgramFixtureGenerator().generate(*p.ast, *p.index, report, 1);
  EXPECT_EQ(bundle.unresolved,
            (std::vector<std::string>{"N1", "ACCEPT NOPE: no generatable fields in resolved layout",
                                      "C1"}));
  EXPECT_EQ(bundle.coverage, (gd::CoverageSummary{2, 1, 1}));
  EXPECT_EQ(bundle.program_name, "FIXT");
}

// Scenario modes: witnesses pin cells, every scenario seeds by its own
// name, and the plan's arm account lands in the bundle.
TEST(Bundles, BranchScenariosPinTheirWitnesses) {
  Program p = load(program_text(kSelects, kData, kHappyProcedure));
  ProgramFixtureGenerator generator;
  const auto bundle = generator.generate_with_scenarios(*p.ast, *p.index, p.report, "branches", 9);
  ASSERT_TRUE(bundle.scenario_coverage);
  EXPECT_EQ((*bundle.scenario_coverage)["total_arms"], 2);
  ASSERT_FALSE(bundle.scenarios.empty());
  bool pinned = false;
  for (const auto& scenario : bundle.scenarios) {
    for (const auto& f : scenario.fixtures) {
      if (f.ref.category == BoundaryCategory::ACCEPT && f.sequence.at(0).at(0).second == "X")
        pinned = true;
    }
  }
  EXPECT_TRUE(pinned);
  EXPECT_EQ(generator.generate_with_scenarios(*p.ast, *p.index, p.report, "branches", 9), bundle);
  // The same boundary in another scenario draws from another seed.
  const auto happy = generator.generate(*p.ast, *p.index, p.report, 9);
  const auto& happy_read = happy.scenarios.at(0).fixtures.at(1);
  const auto& branch_read = bundle.scenarios.at(0).fixtures.at(1);
  ASSERT_EQ(happy_read.ref.category, BoundaryCategory::READ);
  EXPECT_NE(happy_read.sequence, branch_read.sequence);
  EXPECT_EQ(bundle.to_dict()["coverage"]["total_boundaries"], p.report.boundaries.size());
}

// A field of a REDEFINES view the READ fixture's columns leave out gets
// no witness: the rows fill its bytes through the view it redefines, so
// its arms are missed as unknown; so is a field of a record redefining a
// record the fixture lays out, or of another record of its FD (which shares
// its record area), whatever the options. Views the columns
// carry (the options include them) and fields no fixture lays out keep
// their witnesses.
TEST(Bundles, ArmsOnARedefinesViewNoColumnCarriesAreMissed) {
  const std::string text = program_text("           SELECT IN-FILE ASSIGN TO INF.\n",
                                        "       FILE SECTION.\n"
                                        "       FD IN-FILE.\n"
                                        "       01 IN-REC.\n"
                                        "           05 IN-NUM PIC 99.\n"
                                        "           05 IN-ALT REDEFINES IN-NUM PIC XX.\n"
                                        "           05 IN-GRP.\n"
                                        "               10 IN-G1 PIC X.\n"
                                        "           05 IN-GRP-R REDEFINES IN-GRP.\n"
                                        "               10 IN-R1 PIC X.\n"
                                        "       01 IN-REC-2.\n"
                                        "           05 IN2-CODE PIC XX.\n"
                                        "       WORKING-STORAGE SECTION.\n"
                                        "       01 WS-REC.\n"
                                        "           05 WS-X PIC X.\n"
                                        "           05 WS-Y REDEFINES WS-X PIC X.\n"
                                        "       01 WS-IN PIC XX.\n"
                                        "       01 WS-IN-R REDEFINES WS-IN.\n"
                                        "           05 WS-R1 PIC X.\n"
                                        "           05 WS-R2 PIC X.\n",
                                        "       MAIN-PARA.\n"
                                        "           OPEN INPUT IN-FILE\n"
                                        "           READ IN-FILE\n"
                                        "           IF IN-NUM = 12 DISPLAY 'N' END-IF\n"
                                        "           IF IN-ALT = 'AB' DISPLAY 'ALT' END-IF\n"
                                        "           IF IN-R1 = 'Z' DISPLAY 'R' END-IF\n"
                                        "           IF WS-Y = 'Q' DISPLAY 'Y' END-IF\n"
                                        "           READ IN-FILE INTO WS-IN\n"
                                        "           IF WS-R2 = 'K' DISPLAY 'K' END-IF\n"
                                        "           IF IN2-CODE = 'HH' DISPLAY 'H' END-IF\n"
                                        "           STOP RUN.\n");
  Program p = load(text);
  auto outcomes = [&](const gd::FixtureBundle& bundle) {
    std::map<std::string, std::string> out;  // "IF_n/ARM" -> status or missed reason
    for (const auto& d : (*bundle.scenario_coverage)["details"]) {
      const std::string key = d["arm_key"].get<std::string>();
      const std::string status = d["status"].get<std::string>();
      out[key.substr(key.find("_IF_") + 1)] =
          status == "missed" ? d["reason"].get<std::string>() : status;
    }
    return out;
  };
  const auto plain =
      ProgramFixtureGenerator().generate_with_scenarios(*p.ast, *p.index, p.report, "branches", 3);
  ASSERT_TRUE(plain.scenario_coverage);
  const auto got = outcomes(plain);
  const std::string alt =
      "unknown: IN-REC.IN-ALT lies in a REDEFINES view that no fixture column carries";
  const std::string r1 =
      "unknown: IN-REC.IN-GRP-R.IN-R1 lies in a REDEFINES view that no fixture column carries";
  EXPECT_EQ(got.at("IF_2/THEN"), alt);
  EXPECT_EQ(got.at("IF_2/ELSE"), alt);
  EXPECT_EQ(got.at("IF_3/THEN"), r1);
  EXPECT_EQ(got.at("IF_3/ELSE"), r1);
  // WS-IN-R redefines the INTO record as a whole.
  const std::string r2 =
      "unknown: WS-IN-R.WS-R2 lies in a REDEFINES view that no fixture column carries";
  EXPECT_EQ(got.at("IF_5/THEN"), r2);
  EXPECT_EQ(got.at("IF_5/ELSE"), r2);
  // IN-REC-2 shares the record area the READ lays out through IN-REC.
  const std::string code =
      "unknown: IN-REC-2.IN2-CODE lies in a REDEFINES view that no fixture column carries";
  EXPECT_EQ(got.at("IF_6/THEN"), code);
  EXPECT_EQ(got.at("IF_6/ELSE"), code);
  for (const char* arm : {"IF_1/THEN", "IF_1/ELSE", "IF_4/THEN", "IF_4/ELSE"})
    EXPECT_EQ(got.at(arm).rfind("unknown", 0), std::string::npos) << arm << ": " << got.at(arm);
  for (const std::string& note : plain.unresolved)
    EXPECT_EQ(note.find("IN-REC.IN-"), std::string::npos) << note;

  gd::DataGeneratorOptions every_view;
  every_view.include_redefines = true;
  const auto carried = ProgramFixtureGenerator(every_view)
                           .generate_with_scenarios(*p.ast, *p.index, p.report, "branches", 3);
  for (const auto& [arm, outcome] : outcomes(carried)) {
    if (arm.rfind("IF_5/", 0) == 0)
      EXPECT_EQ(outcome, r2) << arm;
    else if (arm.rfind("IF_6/", 0) == 0)
      EXPECT_EQ(outcome, code) << arm;
    else
      EXPECT_EQ(outcome.rfind("unknown", 0), std::string::npos) << arm << ": " << outcome;
  }
}

// A status a scenario pins where no fixture reports a status (an OUT
// boundary, a CALL, a file without a FILE STATUS field, a boundary the
// program does not have) is listed, never silently dropped.
TEST(Bundles, StatusOverridesNoFixtureCarriesAreUnresolved) {
  Program p = load(program_text(kSelects, kData,
                                "       MAIN-PARA.\n"
                                "           OPEN INPUT CUST-FILE PLAIN-FILE\n"
                                "           CALL 'SUB' USING WS-PARM\n"
                                "           WRITE OUT-REC INVALID KEY DISPLAY 'K'\n"
                                "           STOP RUN.\n"));
  gd::PlannedScenario planned;
  planned.name = "error status";
  planned.status_overrides = {{"OPEN:CUST-FILE", "35"},
                              {"OPEN:PLAIN-FILE", "35"},
                              {"CALL:'SUB'", "12"},
                              {"WRITE:OUT-REC", "23"},
                              {"READ:GHOST", "10"}};
  gd::LayoutMap layouts;
  std::vector<std::string> unresolved;
  const auto scenario = ProgramFixtureGenerator()._build_scenario(
      *p.ast, *p.index, p.report, 1, planned.name, "i", &planned, layouts, unresolved);
  EXPECT_EQ(unresolved,
            (std::vector<std::string>{
                "OPEN:PLAIN-FILE: status override 35 of scenario 'error status' is carried by "
                "no fixture",
                "CALL:'SUB': status override 12 of scenario 'error status' is carried by no "
                "fixture",
                "WRITE:OUT-REC: status override 23 of scenario 'error status' is carried by no "
                "fixture",
                "READ:GHOST: status override 10 of scenario 'error status' is carried by no "
                "fixture"}));
  EXPECT_EQ(scenario.fixtures.at(0).status, (gd::TextMap{{"WS-FS", "35"}}));
}

// Scenario names seed the draws: two planned scenarios of one name and no
// pins get equal fixtures, and a boundary's notes repeat once per scenario.
TEST(Bundles, ScenariosOfOneNameShareTheirDrawsAndRepeatNotes) {
  Program p = load(program_text(kSelects, kData, kHappyProcedure));
  gd::Boundary noted(gd::BoundaryRef{BoundaryCategory::ACCEPT, "NOPE", "P", 1}, "IN");
  noted.record_names = {"NOPE"};
  gd::BoundaryReport report = p.report;
  report.boundaries.push_back(noted);
  ProgramFixtureGenerator generator;
  gd::PlannedScenario s1;
  s1.name = "same";
  gd::LayoutMap layouts;
  std::vector<std::string> unresolved;
  std::vector<gd::Scenario> built;
  for (int i = 0; i < 3; ++i) {
    built.push_back(generator._build_scenario(*p.ast, *p.index, report, 5, s1.name, "i", &s1,
                                              layouts, unresolved));
  }
  EXPECT_EQ(built[0], built[1]);
  EXPECT_EQ(std::count(unresolved.begin(), unresolved.end(),
                       "ACCEPT NOPE: no generatable fields in resolved layout"),
            3);

  // A program without branches plans nothing: no scenarios, an empty arm
  // account, the boundary coverage and the report's notes all the same.
  Program flat = load(program_text(kSelects, kData,
                                   "       MAIN-PARA.\n           READ CUST-FILE\n"
                                   "           STOP RUN.\n"));
  const auto bundle =
      generator.generate_with_scenarios(*flat.ast, *flat.index, flat.report, "branches", 0);
  EXPECT_EQ(bundle.seed, 0);
  EXPECT_TRUE(bundle.scenarios.empty());
  ASSERT_TRUE(bundle.scenario_coverage);
  EXPECT_EQ((*bundle.scenario_coverage)["total_arms"], 0);
  EXPECT_EQ((*bundle.scenario_coverage)["details"], Json::array());
  EXPECT_EQ(bundle.coverage.total_boundaries, 1);
  EXPECT_EQ(bundle.unresolved, flat.report.unresolved);
}

// Every CardDemo program, in every mode, with its copybooks and the
// corpus's program folders as callee folders: no failure, and a seed
// reproduces the bundle. The programs are dealt out to a few shards, each a
// test of its own, so that the test run can take them in parallel.
constexpr int kBundleShards = 4;
class BundlesOfCorpus : public ::testing::TestWithParam<int> {};

TEST_P(BundlesOfCorpus, EveryCorpusProgramInEveryMode) {
  KORVANE_REQUIRE_CORPUS();
  namespace fs = std::filesystem;
  const std::vector<std::string> copybooks = korvane::testing::corpus_copybook_dirs();
  std::vector<fs::path> programs;
  std::set<std::string> folders;
  for (const auto& entry : fs::recursive_directory_iterator(korvane::testing::corpus_dir())) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".cbl" && ext != ".CBL") continue;
    programs.push_back(entry.path());
    folders.insert(entry.path().parent_path().string());
  }
  std::sort(programs.begin(), programs.end());
  const std::vector<std::string> callee_paths(folders.begin(), folders.end());
  ASSERT_FALSE(programs.empty());
  ProgramFixtureGenerator generator;
  std::size_t scenarios = 0, fixtures = 0, notes = 0, taken = 0;
  for (std::size_t i = 0; i < programs.size(); ++i) {
    if (static_cast<int>(i % kBundleShards) != GetParam()) continue;
    const fs::path& path = programs[i];
    ++taken;
    SCOPED_TRACE(path.string());
    auto analysis = generator.analyze_from_file(path, copybooks, callee_paths);
    for (const char* mode : {"happy", "branches", "all"}) {
      const auto bundle = generator.generate_with_scenarios(*analysis.ast, *analysis.index,
                                                            analysis.report, mode, 7);
      EXPECT_EQ(bundle.coverage.total_boundaries,
                static_cast<std::int64_t>(analysis.report.boundaries.size()));
      EXPECT_EQ(bundle.scenario_coverage.has_value(), std::string(mode) != "happy");
      scenarios += bundle.scenarios.size();
      notes += bundle.unresolved.size();
      for (const auto& s : bundle.scenarios) fixtures += s.fixtures.size();
      if (std::string(mode) == "happy") {
        const std::string text = bundle.to_json();
        EXPECT_EQ(generator.generate(*analysis.ast, *analysis.index, analysis.report, 7).to_json(),
                  text);
      }
    }
  }
  std::cout << taken << " of " << programs.size() << " programs: " << scenarios << " scenarios, "
            << fixtures << " fixtures, " << notes << " unresolved notes\n";
}

INSTANTIATE_TEST_SUITE_P(Shards, BundlesOfCorpus, ::testing::Range(0, kBundleShards));

}  // namespace

namespace {

// The program the run check below runs: a READ outside any loop, an arm
// that jumps by GO TO, paragraphs entered only by GO TO, a loop reading a
// second file to its end. Each boundary statement is preceded by the
// DISPLAY of its id, each arm's first statement by the DISPLAY of its line
// and name, so that a run's output counts the calls and names the arms.
const char* kRunCheckProgram =
    "       IDENTIFICATION DIVISION.\n"
    "       PROGRAM-ID. CNTRUN.\n"
    "       ENVIRONMENT DIVISION.\n"
    "       INPUT-OUTPUT SECTION.\n"
    "       FILE-CONTROL.\n"
    "           SELECT IN-FILE ASSIGN TO 'CNTRUN.DAT'\n"
    "               ORGANIZATION LINE SEQUENTIAL.\n"
    "           SELECT LOOP-FILE ASSIGN TO 'CNTLOOP.DAT'\n"
    "               ORGANIZATION LINE SEQUENTIAL.\n"
    "       DATA DIVISION.\n"
    "       FILE SECTION.\n"
    "       FD IN-FILE.\n"
    "       01 IN-REC.\n"
    "           05 IN-CODE PIC X.\n"
    "           05 IN-K PIC X.\n"
    "       FD LOOP-FILE.\n"
    "       01 LOOP-REC.\n"
    "           05 LOOP-CODE PIC X.\n"
    "       WORKING-STORAGE SECTION.\n"
    "       01 WS-EOF PIC X VALUE 'N'.\n"
    "       01 WS-LEOF PIC X VALUE 'N'.\n"
    "       PROCEDURE DIVISION.\n"
    "       MAIN-PARA.\n"
    "           DISPLAY 'C:OPEN:IN-FILE'\n"
    "           OPEN INPUT IN-FILE\n"
    "           DISPLAY 'C:READ:IN-FILE'\n"
    "           READ IN-FILE AT END MOVE 'Y' TO WS-EOF END-READ\n"
    "           IF IN-CODE = 'A'\n"
    "               DISPLAY 'ARM:28:THEN'\n"
    "               GO TO P-A\n"
    "           ELSE\n"
    "               DISPLAY 'ARM:28:ELSE'\n"
    "           END-IF\n"
    "           PERFORM P-LOOP\n"
    "           GO TO P-B.\n"
    "       P-A.\n"
    "           DISPLAY 'C:CALL:SUBA'\n"
    "           CALL 'SUBA' USING IN-K ON EXCEPTION CONTINUE END-CALL\n"
    "           IF IN-K = 'K'\n"
    "               DISPLAY 'ARM:39:THEN'\n"
    "           ELSE\n"
    "               DISPLAY 'ARM:39:ELSE'\n"
    "           END-IF\n"
    "           GO TO P-END.\n"
    "       P-B.\n"
    "           DISPLAY 'C:CALL:SUBB'\n"
    "           CALL 'SUBB' USING IN-K ON EXCEPTION CONTINUE END-CALL.\n"
    "       P-END.\n"
    "           DISPLAY 'C:CLOSE:IN-FILE'\n"
    "           CLOSE IN-FILE\n"
    "           STOP RUN.\n"
    "       P-LOOP.\n"
    "           DISPLAY 'C:OPEN:LOOP-FILE'\n"
    "           OPEN INPUT LOOP-FILE\n"
    "           PERFORM UNTIL WS-LEOF = 'Y'\n"
    "               DISPLAY 'C:READ:LOOP-FILE'\n"
    "               READ LOOP-FILE AT END MOVE 'Y' TO WS-LEOF\n"
    "               NOT AT END\n"
    "                   IF LOOP-CODE = 'L'\n"
    "                       DISPLAY 'ARM:59:THEN'\n"
    "                   ELSE\n"
    "                       DISPLAY 'ARM:59:ELSE'\n"
    "                   END-IF\n"
    "               END-READ\n"
    "           END-PERFORM\n"
    "           DISPLAY 'C:CLOSE:LOOP-FILE'\n"
    "           CLOSE LOOP-FILE.\n";

// A second program for the run check: a priming READ in a paragraph a
// loop ending on FILE STATUS performs again, READs in loops that stop on a
// count (PERFORM 3 TIMES, a counter, an end-of-file flag or a counter)
// rather than at the end of the file, and a paragraph performed only after
// an IF that may jump off first.
const char* kRunCheckCounted =
    "       IDENTIFICATION DIVISION.\n"
    "       PROGRAM-ID. CNTRUN2.\n"
    "       ENVIRONMENT DIVISION.\n"
    "       INPUT-OUTPUT SECTION.\n"
    "       FILE-CONTROL.\n"
    "           SELECT IN-FILE ASSIGN TO 'CNTRUN.DAT'\n"
    "               ORGANIZATION LINE SEQUENTIAL FILE STATUS WS-FS.\n"
    "           SELECT LOOP-FILE ASSIGN TO 'CNTLOOP.DAT'\n"
    "               ORGANIZATION LINE SEQUENTIAL FILE STATUS WS-LFS.\n"
    "           SELECT PRIME-FILE ASSIGN TO 'PRIME-FILE.DAT'\n"
    "               ORGANIZATION LINE SEQUENTIAL FILE STATUS WS-PFS.\n"
    "           SELECT CNT-FILE ASSIGN TO 'CNT-FILE.DAT'\n"
    "               ORGANIZATION LINE SEQUENTIAL FILE STATUS WS-CFS.\n"
    "       DATA DIVISION.\n"
    "       FILE SECTION.\n"
    "       FD IN-FILE.\n"
    "       01 IN-REC.\n"
    "           05 IN-CODE PIC X.\n"
    "           05 IN-K PIC X.\n"
    "       FD LOOP-FILE.\n"
    "       01 LOOP-REC.\n"
    "           05 LOOP-CODE PIC X.\n"
    "       FD PRIME-FILE.\n"
    "       01 PRIME-REC.\n"
    "           05 PRIME-CODE PIC X.\n"
    "       FD CNT-FILE.\n"
    "       01 CNT-REC.\n"
    "           05 CNT-CODE PIC X.\n"
    "       WORKING-STORAGE SECTION.\n"
    "       01 WS-EOF PIC X VALUE 'N'.\n"
    "       01 WS-LEOF PIC X VALUE 'N'.\n"
    "       01 WS-I PIC 9 VALUE 0.\n"
    "       01 WS-J PIC 9 VALUE 0.\n"
    "       01 WS-FS PIC XX.\n"
    "       01 WS-LFS PIC XX.\n"
    "       01 WS-CFS PIC XX.\n"
    "       01 WS-PFS PIC XX.\n"
    "       01 WS-CEOF PIC X VALUE 'N'.\n"
    "       PROCEDURE DIVISION.\n"
    "       MAIN-PARA.\n"
    "           DISPLAY 'C:OPEN:PRIME-FILE'\n"
    "           OPEN INPUT PRIME-FILE\n"
    "           PERFORM P-PRIME\n"
    "           PERFORM UNTIL WS-PFS NOT = '00'\n"
    "               PERFORM P-PRIME\n"
    "           END-PERFORM\n"
    "           DISPLAY 'C:CLOSE:PRIME-FILE'\n"
    "           CLOSE PRIME-FILE\n"
    "           DISPLAY 'C:OPEN:LOOP-FILE'\n"
    "           OPEN INPUT LOOP-FILE\n"
    "           PERFORM 3 TIMES\n"
    "               DISPLAY 'C:READ:LOOP-FILE'\n"
    "               READ LOOP-FILE AT END MOVE 'Y' TO WS-LEOF END-READ\n"
    "           END-PERFORM\n"
    "           PERFORM P-COUNTED UNTIL WS-I > 2\n"
    "           DISPLAY 'C:OPEN:CNT-FILE'\n"
    "           OPEN INPUT CNT-FILE\n"
    "           PERFORM UNTIL WS-CEOF = 'Y' OR WS-J > 1\n"
    "               DISPLAY 'C:READ:CNT-FILE'\n"
    "               READ CNT-FILE AT END MOVE 'Y' TO WS-CEOF END-READ\n"
    "               ADD 1 TO WS-J\n"
    "           END-PERFORM\n"
    "           DISPLAY 'C:CLOSE:CNT-FILE'\n"
    "           CLOSE CNT-FILE\n"
    "           DISPLAY 'C:CLOSE:LOOP-FILE'\n"
    "           CLOSE LOOP-FILE\n"
    "           DISPLAY 'C:OPEN:IN-FILE'\n"
    "           OPEN INPUT IN-FILE\n"
    "           DISPLAY 'C:READ:IN-FILE'\n"
    "           READ IN-FILE AT END MOVE 'Y' TO WS-EOF END-READ\n"
    "           IF IN-CODE NOT = 'B'\n"
    "               DISPLAY 'ARM:71:THEN'\n"
    "               GO TO P-END\n"
    "           ELSE\n"
    "               DISPLAY 'ARM:71:ELSE'\n"
    "           END-IF\n"
    "           PERFORM P-TWO\n"
    "           GO TO P-END.\n"
    "       P-COUNTED.\n"
    "           DISPLAY 'C:READ:LOOP-FILE'\n"
    "           READ LOOP-FILE AT END MOVE 'Y' TO WS-LEOF END-READ\n"
    "           ADD 1 TO WS-I.\n"
    "       P-PRIME.\n"
    "           DISPLAY 'C:READ:PRIME-FILE'\n"
    "           READ PRIME-FILE.\n"
    "       P-TWO.\n"
    "           IF IN-K = 'K'\n"
    "               DISPLAY 'ARM:87:THEN'\n"
    "           ELSE\n"
    "               DISPLAY 'ARM:87:ELSE'\n"
    "           END-IF.\n"
    "       P-END.\n"
    "           DISPLAY 'C:CLOSE:IN-FILE'\n"
    "           CLOSE IN-FILE\n"
    "           STOP RUN.\n";

// The arm keys a scenario's intent names ("targets branch arm K",
// "targets N branch arms: K1, K2").
std::vector<std::string> intent_arms(const std::string& intent) {
  std::vector<std::string> out;
  std::size_t at = intent.find(": ");
  if (intent.rfind("targets branch arm ", 0) == 0)
    at = std::string("targets branch arm").size();
  else if (at == std::string::npos)
    return out;
  std::string rest = intent.substr(at + 1);
  for (std::size_t start = 0; start <= rest.size();) {
    const std::size_t comma = rest.find(',', start);
    std::string key = rest.substr(start, comma == std::string::npos ? comma : comma - start);
    key.erase(0, key.find_first_not_of(' '));
    if (!key.empty()) out.push_back(key);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// Every scenario a bundle plans is run under cobc with its fixtures' rows
// as the input files, at 0, 1 and 2 rows: each arm it claims to target
// runs, and each call count it expects is the number of calls the run
// makes (a READ outside any loop is one call; a paragraph entered by a GO
// TO that runs once is entered once; the READ of a loop that reads to the
// end of its file is its rows and one more).
void check_runs(const std::string& stem, const std::string& text) {
  static const std::filesystem::path dir = korvane::testing::make_scratch_dir("korvane-cntrun");
  const auto built = korvane::testing::cobc(dir, stem, text, "", true);
  ASSERT_TRUE(built.compiled) << built.output;
  Program p = load(text);
  ASSERT_TRUE(p.ast);
  // Arm keys by the line of their IF.
  gd::LayoutConstraintLookup lookup(*p.index);
  const auto constraints = korvane::analysis::ConstraintExtractor().extract(*p.ast, lookup);
  std::map<std::string, std::int64_t> line_of;
  for (const auto& b : constraints.branches) line_of[b.branch_id] = b.line.value_or(0);
  for (const std::int64_t rows : {0, 1, 2}) {
    const auto bundle = generator_with_rows(rows).generate_with_scenarios(*p.ast, *p.index,
                                                                          p.report, "branches", 5);
    std::vector<gd::Scenario> scenarios = bundle.scenarios;
    const auto happy = generator_with_rows(rows).generate(*p.ast, *p.index, p.report, 5);
    scenarios.push_back(happy.scenarios.at(0));
    for (const gd::Scenario& s : scenarios) {
      SCOPED_TRACE(std::to_string(rows) + " rows: " + s.name);
      for (const auto& f : s.fixtures) {
        if (f.ref.category != BoundaryCategory::READ) continue;
        std::string records;
        for (const auto& row : f.sequence) {
          for (const auto& column : f.layout) {
            const std::string* cell = gd::text_map_get(row, column->column);
            records += cell && !cell->empty() ? cell->substr(0, 1) : std::string(" ");
          }
          records += "\n";
        }
        const std::string file = f.ref.key == "IN-FILE"     ? "CNTRUN.DAT"
                                 : f.ref.key == "LOOP-FILE" ? "CNTLOOP.DAT"
                                                            : f.ref.key + ".DAT";
        korvane::testing::write_file_at(dir / file, records);
      }
      const std::string q = "'";
      ASSERT_EQ(
          std::system(("cd " + q + dir.string() + q + " && ./" + stem + " >run.out 2>&1").c_str()),
          0);
      const std::string output = korvane::testing::read_whole(dir / "run.out");
      for (const std::string& key : intent_arms(s.intent)) {
        const std::string branch = key.substr(0, key.rfind('/'));
        const std::string arm = key.substr(key.rfind('/') + 1);
        ASSERT_TRUE(line_of.count(branch)) << key;
        EXPECT_NE(output.find("ARM:" + std::to_string(line_of[branch]) + ":" + arm + "\n"),
                  std::string::npos)
            << key << " claimed; the run shows:\n"
            << output;
      }
      for (const auto& e : s.expectations) {
        if (e.kind != "call_count" || !e.value) continue;
        const auto* n = std::get_if<std::int64_t>(&*e.value);
        ASSERT_TRUE(n);
        std::int64_t calls = 0;
        for (std::size_t at = output.find("C:" + e.ref + "\n"); at != std::string::npos;
             at = output.find("C:" + e.ref + "\n", at + 1))
          ++calls;
        EXPECT_EQ(calls, *n) << e.ref << "; the run shows:\n" << output;
      }
    }
  }
}

// A third program for the run check: a paragraph (P2) entered by a GO TO
// from the paragraph before and by falling in from its end, in a range a
// PERFORM THRU runs; its arms past a branch the GO TO's condition makes
// leave are reached only by falling in, past the staying arms of P1. Q2
// is entered only by the GO TO (PERFORM Q1 returns at Q1's end), so its
// ELSE arm, which that GO TO's condition rules out, is never reached.
const char* kRunCheckFalls =
    "       IDENTIFICATION DIVISION.\n"
    "       PROGRAM-ID. CNTFALL.\n"
    "       ENVIRONMENT DIVISION.\n"
    "       INPUT-OUTPUT SECTION.\n"
    "       FILE-CONTROL.\n"
    "           SELECT IN-FILE ASSIGN TO 'CNTRUN.DAT'\n"
    "               ORGANIZATION LINE SEQUENTIAL.\n"
    "       DATA DIVISION.\n"
    "       FILE SECTION.\n"
    "       FD IN-FILE.\n"
    "       01 IN-REC.\n"
    "           05 IN-A PIC X.\n"
    "           05 IN-B PIC X.\n"
    "           05 IN-C PIC X.\n"
    "       WORKING-STORAGE SECTION.\n"
    "       01 WS-EOF PIC X VALUE 'N'.\n"
    "       PROCEDURE DIVISION.\n"
    "       MAIN-PARA.\n"
    "           DISPLAY 'C:OPEN:IN-FILE'\n"
    "           OPEN INPUT IN-FILE\n"
    "           DISPLAY 'C:READ:IN-FILE'\n"
    "           READ IN-FILE AT END MOVE 'Y' TO WS-EOF END-READ\n"
    "           PERFORM P1 THRU P9\n"
    "           PERFORM Q1\n"
    "           DISPLAY 'C:CLOSE:IN-FILE'\n"
    "           CLOSE IN-FILE\n"
    "           STOP RUN.\n"
    "       P1.\n"
    "           IF IN-A = 'G'\n"
    "               DISPLAY 'ARM:29:THEN'\n"
    "               GO TO P2\n"
    "           ELSE\n"
    "               DISPLAY 'ARM:29:ELSE'.\n"
    "           IF IN-B = 'Y'\n"
    "               DISPLAY 'ARM:34:THEN'\n"
    "               GO TO P9\n"
    "           ELSE\n"
    "               DISPLAY 'ARM:34:ELSE'.\n"
    "       P2.\n"
    "           IF IN-A = 'G'\n"
    "               DISPLAY 'ARM:40:THEN'\n"
    "               GO TO P9\n"
    "           ELSE\n"
    "               DISPLAY 'ARM:40:ELSE'.\n"
    "           IF IN-C = 'Y'\n"
    "               DISPLAY 'ARM:45:THEN'\n"
    "           ELSE\n"
    "               DISPLAY 'ARM:45:ELSE'.\n"
    "       P9.\n"
    "           EXIT.\n"
    "       Q1.\n"
    "           IF IN-C = 'Z'\n"
    "               DISPLAY 'ARM:52:THEN'\n"
    "               GO TO Q2\n"
    "           ELSE\n"
    "               DISPLAY 'ARM:52:ELSE'.\n"
    "       Q2.\n"
    "           IF IN-C = 'Z'\n"
    "               DISPLAY 'ARM:58:THEN'\n"
    "           ELSE\n"
    "               DISPLAY 'ARM:58:ELSE'.\n"
    "       Q9.\n"
    "           EXIT.\n";

}  // namespace

TEST(Bundles, ClaimedArmsAndCountsHoldWhenTheProgramRuns) {
  if (!korvane::testing::cobc_available()) GTEST_SKIP() << "cobc absent";
  {
    SCOPED_TRACE("cntrun");
    check_runs("cntrun", kRunCheckProgram);
  }
  {
    SCOPED_TRACE("cntrun2");
    check_runs("cntrun2", kRunCheckCounted);
  }
  SCOPED_TRACE("cntfall");
  check_runs("cntfall", kRunCheckFalls);
}

// The outcomes of kRunCheckFalls's arms, by the line of their IF: every
// arm of P1 and P2 is planned (P2's through the way in from P1's end when
// the GO TO's condition rules them out); Q2's ELSE is missed.
TEST(Bundles, ArmsTakeTheWayInFromTheParagraphBefore) {
  Program p = load(kRunCheckFalls);
  ASSERT_TRUE(p.ast);
  gd::LayoutConstraintLookup lookup(*p.index);
  const auto constraints = korvane::analysis::ConstraintExtractor().extract(*p.ast, lookup);
  std::map<std::string, std::int64_t> line_of;
  for (const auto& b : constraints.branches) line_of[b.branch_id] = b.line.value_or(0);
  const auto bundle =
      generator_with_rows(1).generate_with_scenarios(*p.ast, *p.index, p.report, "branches", 5);
  ASSERT_TRUE(bundle.scenario_coverage);
  std::map<std::string, std::string> got;
  for (const auto& d : (*bundle.scenario_coverage)["details"]) {
    const std::string key = d["arm_key"].get<std::string>();
    const std::string arm = key.substr(key.rfind('/') + 1);
    const std::string status = d["status"].get<std::string>();
    got[std::to_string(line_of[key.substr(0, key.rfind('/'))]) + ":" + arm] =
        status == "missed" ? "missed: " + d["reason"].get<std::string>() : "planned";
  }
  const std::map<std::string, std::string> want = {
      {"29:THEN", "planned"},
      {"29:ELSE", "planned"},
      {"34:THEN", "planned"},
      {"34:ELSE", "planned"},
      {"40:THEN", "planned"},
      {"40:ELSE", "planned"},
      {"45:THEN", "planned"},
      {"45:ELSE", "planned"},
      {"52:THEN", "planned"},
      {"52:ELSE", "planned"},
      {"58:THEN", "planned"},
      {"58:ELSE",
       "missed: unknown: every way the run is known to take into Q2 rules out this arm's "
       "conditions"},
  };
  EXPECT_EQ(got, want);
}

// A record whose BODY bytes one arm reads as a number (AMT REDEFINES BODY)
// and the other as text: the rows of the scenario that takes the ADD hold
// digits there (and the sign character of a SIGN SEPARATE view), so IBM's
// arithmetic on AMT does not fail on a letter; the rows of the DISPLAY arm
// keep text. cobc reads the THEN scenario's rows and finds every AMT
// numeric; a row of letters, as that scenario had before, is not.
TEST(ScenarioRows, ANumericViewTheArmReadsHoldsANumber) {
  struct Case {
    std::string body;  // BODY and its view AMT
    std::size_t width;
    // Where the view's separate sign stands: none, first or last.
    char sign_at;
  };
  const std::vector<Case> cases = {
      {"           05 BODY PIC X(6).\n"
       "           05 AMT REDEFINES BODY PIC 9(4)V99.\n",
       6, ' '},
      {"           05 BODY PIC X(7).\n"
       "           05 AMT REDEFINES BODY PIC S9(4)V99 SIGN LEADING SEPARATE.\n",
       7, 'L'},
      {"           05 BODY PIC X(6).\n"
       "           05 AMT REDEFINES BODY PIC S9(5)\n"
       "               SIGN IS TRAILING SEPARATE CHARACTER.\n",
       6, 'T'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string data =
        "       FILE SECTION.\n"
        "       FD IN-FILE.\n"
        "       01 IN-REC.\n"
        "           05 KIND PIC X.\n" +
        c.body +
        "       WORKING-STORAGE SECTION.\n"
        "       01 TOT PIC S9(7)V99 VALUE 0.\n"
        "       01 EOF-SW PIC X VALUE 'N'.\n";
    auto program = [&](const std::string& name, const std::string& body) {
      return program_text(
          "           SELECT IN-FILE ASSIGN TO 'VIEWS.DAT'\n"
          "               ORGANIZATION IS LINE SEQUENTIAL.\n",
          data,
          "       MAIN-PARA.\n"
          "           OPEN INPUT IN-FILE\n"
          "           READ IN-FILE AT END MOVE 'Y' TO EOF-SW END-READ\n"
          "           PERFORM UNTIL EOF-SW = 'Y'\n" +
              body +
              "              READ IN-FILE AT END MOVE 'Y' TO EOF-SW END-READ\n"
              "           END-PERFORM\n"
              "           DISPLAY 'TOT:' TOT\n"
              "           CLOSE IN-FILE\n"
              "           STOP RUN.\n",
          name);
    };
    Program p = load(program("VIEWS",
                             "              IF KIND = 'N'\n"
                             "                 ADD AMT TO TOT\n"
                             "              ELSE\n"
                             "                 DISPLAY BODY\n"
                             "              END-IF\n"));
    ASSERT_TRUE(p.ast);
    const auto bundle =
        generator_with_rows(4).generate_with_scenarios(*p.ast, *p.index, p.report, "all", 7);
    auto rows_of = [&](const std::string& arm) {
      std::vector<std::string> out;
      for (const auto& s : bundle.scenarios) {
        if (s.intent.find("/" + arm) == std::string::npos) continue;
        // The first READ's rows (the loop's READ repeats them).
        for (const auto& f : s.fixtures) {
          if (f.ref.category != BoundaryCategory::READ || !out.empty()) continue;
          EXPECT_EQ(columns_of(f), (std::vector<std::string>{"KIND", "BODY"}));
          for (const auto& row : f.sequence)
            out.push_back(*gd::text_map_get(row, "KIND") + *gd::text_map_get(row, "BODY"));
        }
      }
      return out;
    };
    const std::vector<std::string> then_rows = rows_of("THEN");
    const std::vector<std::string> else_rows = rows_of("ELSE");
    ASSERT_EQ(then_rows.size(), 4u);
    ASSERT_EQ(else_rows.size(), 4u);
    auto number = [&](const std::string& row) {
      if (row.size() != c.width + 1) return false;
      std::string digits = row.substr(1);
      if (c.sign_at != ' ') {
        const char sign = c.sign_at == 'L' ? digits.front() : digits.back();
        if (sign != '+' && sign != '-') return false;
        digits = c.sign_at == 'L' ? digits.substr(1) : digits.substr(0, digits.size() - 1);
      }
      return digits.find_first_not_of("0123456789") == std::string::npos;
    };
    for (const std::string& row : then_rows) EXPECT_TRUE(number(row) && row[0] == 'N') << row;
    bool else_text = false;
    for (const std::string& row : else_rows) else_text = else_text || !number(row);
    EXPECT_TRUE(else_text) << "the DISPLAY arm's rows keep their text view";

    // Without cobc only the rows are checked.
    if (!korvane::testing::cobc_available()) continue;
    static const std::filesystem::path dir = korvane::testing::make_scratch_dir("korvane-views");
    const auto built = korvane::testing::cobc(dir, "views",
                                              program("VIEWCHK",
                                                      "              IF AMT IS NOT NUMERIC\n"
                                                      "                 DISPLAY 'BAD:' BODY\n"
                                                      "              END-IF\n"
                                                      "              ADD AMT TO TOT\n"),
                                              "", true);
    ASSERT_TRUE(built.compiled) << built.output;
    auto run = [&](const std::vector<std::string>& rows) {
      std::string records;
      for (const std::string& row : rows) records += row + "\n";
      korvane::testing::write_file_at(dir / "VIEWS.DAT", records);
      const std::string q = "'";
      EXPECT_EQ(std::system(("cd " + q + dir.string() + q + " && ./views >run.out 2>&1").c_str()),
                0);
      return korvane::testing::read_whole(dir / "run.out");
    };
    const std::string output = run(then_rows);
    EXPECT_EQ(output.find("BAD:"), std::string::npos) << output;
    EXPECT_NE(output.find("TOT:"), std::string::npos) << output;
    const std::string letters = std::string("7LO6SLQ").substr(0, c.width);
    EXPECT_NE(run({"N" + letters}).find("BAD:" + letters), std::string::npos);
  }
}

// A text field (BODY) under a numeric view read outside the arm that tests
// another field: right after the READ, or in a paragraph an arm performs.
// Each scenario whose path reads the view holds a valid number of it in
// the view's own bytes (digits, a separate sign, packed or binary bytes as
// a hexadecimal cell); cobc, given those bytes, finds the view numeric
// where letters (the rows before) are not. A witness pinned on BODY that
// no number of the view meets is told in the unresolved notes instead.
TEST(ScenarioRows, AViewReadOnTheWayHoldsANumberInItsOwnBytes) {
  struct Case {
    const char* view;  // the picture and usage of AMT REDEFINES BODY
    int bytes;         // BODY's size
    bool after_read;   // read right after the READ, else in P-USE
  };
  const Case cases[] = {
      {"PIC 9(4)V99", 6, true},
      {"PIC S9(5) COMP-3", 3, false},
      {"PIC 9(4) PACKED-DECIMAL", 3, true},
      {"PIC S9(3) SIGN LEADING SEPARATE", 4, false},
      {"PIC S9(3) SIGN TRAILING SEPARATE", 4, true},
      {"PIC S9(4) COMP", 2, false},
      {"PIC 9(5) BINARY", 4, true},
  };
  auto decode = [](const std::string& cell, int size) {
    std::string out = cell;
    if (cell.rfind("X'", 0) == 0) {
      out.clear();
      for (std::size_t k = 2; k + 2 < cell.size(); k += 2)
        out += static_cast<char>(std::stoi(cell.substr(k, 2), nullptr, 16));
    }
    out.resize(static_cast<std::size_t>(size), ' ');
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    const std::string data =
        "       FILE SECTION.\n"
        "       FD IN-FILE.\n"
        "       01 IN-REC.\n"
        "           05 KIND PIC X.\n"
        "           05 BODY PIC X(" +
        std::to_string(c.bytes) +
        ").\n"
        "           05 AMT REDEFINES BODY " +
        c.view +
        ".\n"
        "       WORKING-STORAGE SECTION.\n"
        "       01 TOT PIC S9(9)V99 VALUE 0.\n"
        "       01 EOF-SW PIC X VALUE 'N'.\n";
    auto program = [&](const std::string& name, const std::string& use) {
      return program_text(
          "           SELECT IN-FILE ASSIGN TO 'VIEWB.DAT'\n"
          "               ORGANIZATION IS SEQUENTIAL.\n",
          data,
          "       MAIN-PARA.\n"
          "           OPEN INPUT IN-FILE\n"
          "           READ IN-FILE AT END MOVE 'Y' TO EOF-SW END-READ\n" +
              std::string(c.after_read ? use : "") +
              "           IF KIND = 'N'\n"
              "              PERFORM P-USE\n"
              "           ELSE\n"
              "              IF BODY = SPACES\n"
              "                 DISPLAY 'BLANK'\n"
              "              ELSE\n"
              "                 DISPLAY 'TEXT:' BODY\n"
              "              END-IF\n"
              "           END-IF\n"
              "           CLOSE IN-FILE\n"
              "           STOP RUN.\n"
              "       P-USE.\n" +
              std::string(c.after_read ? "           DISPLAY 'USE'.\n" : use + "           .\n"),
          name);
    };
    Program p = load(program("VIEWB", "           ADD AMT TO TOT\n"));
    ASSERT_TRUE(p.ast);
    const auto bundle =
        generator_with_rows(2).generate_with_scenarios(*p.ast, *p.index, p.report, "all", 7);
    // Every scenario's path reads AMT after the READ; only those that take
    // the THEN arm read it in P-USE. BODY's witness of the TEXT arm (any
    // text but spaces) becomes a number of AMT where the path reads it.
    std::vector<std::string> records;
    std::size_t reading = 0;
    for (const auto& s : bundle.scenarios) {
      const bool reads = c.after_read || s.intent.find("_IF_1/THEN") != std::string::npos;
      for (const auto& f : s.fixtures) {
        if (f.ref.category != BoundaryCategory::READ) continue;
        for (const auto& row : f.sequence) {
          const std::string* body = gd::text_map_get(row, "BODY");
          ASSERT_TRUE(body);
          if (!reads || *body == "") continue;
          ++reading;
          records.push_back(decode(*gd::text_map_get(row, "KIND"), 1) + decode(*body, c.bytes));
        }
      }
    }
    EXPECT_GT(reading, 0u);
    const std::string usage = c.view;
    const bool binary =
        usage.find("BINARY") != std::string::npos ||
        (usage.find("COMP") != std::string::npos && usage.find("COMP-3") == std::string::npos);
    // The BLANK arm pins BODY to spaces: no number of the view (any bytes
    // are a binary one), read on its way only after the READ.
    bool told = false;
    for (const std::string& note : bundle.unresolved)
      told = told || (note.find("witness IN-REC.BODY = ''") != std::string::npos &&
                      note.find("no valid number of IN-REC.AMT") != std::string::npos);
    EXPECT_EQ(told, c.after_read && !binary) << "the blank BODY is read as AMT after the READ";

    if (!korvane::testing::cobc_available()) continue;
    static const std::filesystem::path dir = korvane::testing::make_scratch_dir("korvane-viewb");
    const auto built = korvane::testing::cobc(dir, "viewb",
                                              program("VIEWBCHK",
                                                      "           IF AMT IS NOT NUMERIC\n"
                                                      "              DISPLAY 'BAD:' BODY\n"
                                                      "           END-IF\n"),
                                              "", true);
    ASSERT_TRUE(built.compiled) << built.output;
    auto run = [&](const std::vector<std::string>& rows) {
      std::string bytes;
      for (const std::string& row : rows) bytes += row;
      korvane::testing::write_file_at(dir / "VIEWB.DAT", bytes);
      const std::string q = "'";
      EXPECT_EQ(std::system(("cd " + q + dir.string() + q + " && ./viewb >run.out 2>&1").c_str()),
                0);
      return korvane::testing::read_whole(dir / "run.out");
    };
    for (const std::string& record : records) {
      const std::string output = run({record});
      EXPECT_EQ(output.find("BAD:"), std::string::npos) << output;
    }
    // Letters in BODY are no number of a zoned, sign-separate or packed
    // view (any bytes are a binary one).
    if (!binary)
      EXPECT_NE(run({"N" + std::string(static_cast<std::size_t>(c.bytes), 'K')}).find("BAD:"),
                std::string::npos);
  }
}
