// The file I/O ordering check over small programs: each violation kind, the
// loops that must not lose their CLOSE, branches whose arms start from the
// state before them, control that leaves a PERFORM for good, GO TO ...
// DEPENDING, an altered GO TO, loops that repeat an OPEN, SORT procedures,
// declaratives entered after a failed statement, and the step budget.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "check_fixture.hpp"
#include "cobc_harness.hpp"
#include "korvane/analysis/io_sequence.hpp"
#include "korvane/models/statements/io.hpp"
#include "korvane/support/text.hpp"

namespace korvane {
namespace {

using analysis::IOSequenceAnalyzer;
using analysis::IOSequenceReport;
using Texts = std::vector<std::string>;

// "KIND FILE" for each violation, with "@-" for a violation without location.
Texts kinds(const IOSequenceReport& report) {
  Texts out;
  for (const auto& v : report.violations) {
    out.push_back(std::string(analysis::io_violation_kind_name(v.kind)) + " " + v.file_name +
                  (v.location ? "" : " @-"));
  }
  return out;
}

// "PROGRAM: KIND FILE" for each violation of the first program of the file,
// then of each program after it.
Texts kinds_by_program(const models::CobolProgram& first) {
  Texts found;
  std::vector<const models::CobolProgram*> programs = {&first};
  for (const auto& sibling : first.sibling_programs) programs.push_back(sibling.get());
  for (const models::CobolProgram* each : programs) {
    for (const std::string& kind : kinds(IOSequenceAnalyzer().analyze(*each)))
      found.push_back(each->program_name + ": " + kind);
  }
  return found;
}

// Compiles the program in `dir` as `stem` and runs it there: what it shows is
// `run_output`, with "|" for each line end.
void expect_cobc_run_shows(const std::filesystem::path& dir, const std::string& stem,
                           const std::string& source, const char* run_output) {
  const testing::CobcRun run = testing::cobc(dir, stem, source, "", true);
  ASSERT_TRUE(run.compiled) << run.output;
  EXPECT_EQ(support::replace_all(run.output, "\n", "|"), run_output);
}

// A program `name` of the EXTERNAL file X-FILE ('EXTIO.DAT'), its status in
// WS-FS: `data` after WS-FS, then the procedure division (`division` its
// header) and END PROGRAM.
std::string external_file_program(const std::string& name, const std::vector<std::string>& data,
                                  const char* division, const std::vector<std::string>& procedure) {
  std::string text = testing::fixed_source(
      {"IDENTIFICATION DIVISION.", ("PROGRAM-ID. " + name + ".").c_str(), "ENVIRONMENT DIVISION.",
       "INPUT-OUTPUT SECTION.", "FILE-CONTROL.", "    SELECT X-FILE ASSIGN TO 'EXTIO.DAT'",
       "        ORGANIZATION LINE SEQUENTIAL FILE STATUS IS WS-FS.", "DATA DIVISION.",
       "FILE SECTION.", "FD X-FILE IS EXTERNAL.", "01 X-REC PIC X(10).", "WORKING-STORAGE SECTION.",
       "01 WS-FS PIC XX."});
  for (const std::string& line : data) text += "       " + line + "\n";
  text += std::string("       ") + division + "\n";
  for (const std::string& line : procedure) text += "       " + line + "\n";
  return text + "       END PROGRAM " + name + ".\n";
}

#define HEAD                                                                                       \
  "IDENTIFICATION DIVISION.", "PROGRAM-ID. T1.", "ENVIRONMENT DIVISION.", "INPUT-OUTPUT SECTION.", \
      "FILE-CONTROL.", "    SELECT IN-FILE ASSIGN TO INFILE.",                                     \
      "    SELECT OUT-FILE ASSIGN TO OUTFILE.", "DATA DIVISION.", "FILE SECTION.", "FD IN-FILE.",  \
      "01 IN-REC PIC X(80).", "FD OUT-FILE.", "01 OUT-REC PIC X(80).", "WORKING-STORAGE SECTION.", \
      "01 WS-EOF PIC X VALUE 'N'.", "01 WS-C PIC X VALUE 'N'.", "PROCEDURE DIVISION."

IOSequenceReport run(std::initializer_list<const char*> lines) {
  auto program = testing::parse_lines(lines);
  if (!program) return {};
  IOSequenceAnalyzer analyzer;
  return analyzer.analyze(*program);
}

TEST(IOSequence, EveryViolationKindWithItsMessage) {
  auto program = testing::parse_lines(
      {HEAD, "MAIN-PARA.", "    READ IN-FILE", "    WRITE OUT-REC", "    OPEN INPUT IN-FILE",
       "    OPEN INPUT IN-FILE", "    CLOSE IN-FILE", "    CLOSE IN-FILE", "    CLOSE OUT-FILE",
       "    REWRITE OUT-REC", "    DELETE IN-FILE RECORD", "    START IN-FILE KEY = IN-REC",
       "    OPEN OUTPUT OUT-FILE", "    STOP RUN."});
  ASSERT_TRUE(program);
  IOSequenceAnalyzer analyzer;
  const IOSequenceReport report = analyzer.analyze(*program);
  EXPECT_EQ(kinds(report),
            (Texts{"READ_BEFORE_OPEN IN-FILE", "WRITE_BEFORE_OPEN OUT-FILE", "DOUBLE_OPEN IN-FILE",
                   "DOUBLE_CLOSE IN-FILE", "CLOSE_NOT_OPEN OUT-FILE",
                   "REWRITE_BEFORE_OPEN OUT-FILE", "DELETE_BEFORE_OPEN IN-FILE",
                   "START_BEFORE_OPEN IN-FILE", "FILE_LEFT_OPEN OUT-FILE"}));
  ASSERT_EQ(report.violations.size(), 9u);
  const Texts messages = [&] {
    Texts m;
    for (const auto& v : report.violations) m.push_back(v.message);
    return m;
  }();
  EXPECT_EQ(messages, (Texts{"READ on file 'IN-FILE' before it was OPENed",
                             "WRITE on file 'OUT-FILE' before it was OPENed",
                             "File 'IN-FILE' is already open (duplicate OPEN)",
                             "CLOSE of file 'IN-FILE' that is already closed (duplicate CLOSE)",
                             "CLOSE of file 'OUT-FILE' that was never opened",
                             "REWRITE on file 'OUT-FILE' before it was OPENed",
                             "DELETE on file 'IN-FILE' before it was OPENed",
                             "START on file 'IN-FILE' before it was OPENed",
                             "File 'OUT-FILE' is still open when program terminates (STOP RUN / "
                             "GOBACK)"}));
  EXPECT_EQ(report.violations[0].location->line, 19);
  EXPECT_EQ(report.violations[0].location->column, 12);
  const Json dict = report.to_dict();
  EXPECT_EQ(dict["violation_count"], 9);
  EXPECT_EQ(
      dict["violations"][0].dump(),
      R"({"kind":"READ_BEFORE_OPEN","file_name":"IN-FILE","location":{"line":19,"column":12},)"
      R"("message":"READ on file 'IN-FILE' before it was OPENed"})");
}

TEST(IOSequence, FilesLeftOpenAtTheEndAreReportedInNameOrderWithoutLocation) {
  const IOSequenceReport report = run({HEAD, "MAIN-PARA.", "    OPEN OUTPUT OUT-FILE",
                                       "    OPEN INPUT in-file", "    DISPLAY 'X'."});
  EXPECT_EQ(kinds(report), (Texts{"FILE_LEFT_OPEN IN-FILE @-", "FILE_LEFT_OPEN OUT-FILE @-"}));
  EXPECT_EQ(report.violations[0].message,
            "File 'IN-FILE' is still open at end of program (missing CLOSE statement)");
  EXPECT_EQ(report.to_dict()["violations"][0]["location"], nullptr);
}

TEST(IOSequence, EmptyReportSerialisesWithoutViolations) {
  const IOSequenceReport report = run({HEAD, "MAIN-PARA.", "    DISPLAY 'X'."});
  EXPECT_EQ(report.to_dict().dump(),
            R"({"has_violations":false,"violation_count":0,"violations":[]})");
}

// The usual loops read to the end and close the file: none may end the walk
// before its CLOSE.
TEST(IOSequence, ReadLoopsReachTheirClose) {
  const IOSequenceReport go_to_loop =
      run({HEAD, "000-MAIN.", "    OPEN INPUT IN-FILE.", "100-READ.",
           "    READ IN-FILE AT END GO TO 900-CLOSE.", "    DISPLAY IN-REC", "    GO TO 100-READ.",
           "900-CLOSE.", "    CLOSE IN-FILE.", "    STOP RUN."});
  EXPECT_EQ(kinds(go_to_loop), Texts{});

  const IOSequenceReport perform_until =
      run({HEAD, "000-MAIN.", "    PERFORM 100-OPEN", "    PERFORM UNTIL WS-EOF = 'Y'",
           "        READ IN-FILE AT END MOVE 'Y' TO WS-EOF", "        END-READ", "    END-PERFORM",
           "    PERFORM 900-CLOSE", "    GOBACK.", "100-OPEN.", "    OPEN INPUT IN-FILE.",
           "900-CLOSE.", "    CLOSE IN-FILE."});
  EXPECT_EQ(kinds(perform_until), Texts{});

  const IOSequenceReport in_range =
      run({HEAD, "000-MAIN.", "    OPEN INPUT IN-FILE", "    PERFORM 100-READ THRU 900-EXIT",
           "    STOP RUN.", "100-READ.", "    READ IN-FILE AT END GO TO 800-CLOSE.",
           "    GO TO 100-READ.", "800-CLOSE.", "    CLOSE IN-FILE.", "900-EXIT.", "    EXIT."});
  EXPECT_EQ(kinds(in_range), Texts{});
}

struct BranchCase {
  const char* name;
  std::vector<const char*> body;
  Texts expected;
};

// Each arm starts from the state before the branch; afterwards a file is
// open when some arm that goes on left it open, closed when all closed it.
TEST(IOSequence, BranchArmsStartFromTheStateBeforeTheBranch) {
  const std::vector<BranchCase> cases = {
      {"close in both arms, then again",
       {"    OPEN INPUT IN-FILE", "    IF WS-C = 'Y' CLOSE IN-FILE ELSE CLOSE IN-FILE END-IF",
        "    CLOSE IN-FILE"},
       {"DOUBLE_CLOSE IN-FILE"}},
      {"open in one arm, then read and close",
       {"    IF WS-C = 'Y' OPEN INPUT IN-FILE END-IF", "    READ IN-FILE", "    CLOSE IN-FILE"},
       {}},
      {"close in one arm only",
       {"    OPEN INPUT IN-FILE", "    IF WS-C = 'Y' CLOSE IN-FILE END-IF", "    CLOSE IN-FILE"},
       {}},
      {"arm that stops does not go on",
       {"    OPEN INPUT IN-FILE", "    IF WS-C = 'Y' CLOSE IN-FILE STOP RUN END-IF",
        "    READ IN-FILE", "    CLOSE IN-FILE"},
       {}},
      {"violation judged by its own arm",
       {"    OPEN INPUT IN-FILE", "    IF WS-C = 'Y' CLOSE IN-FILE ELSE READ IN-FILE END-IF",
        "    CLOSE IN-FILE"},
       {}},
      {"evaluate closing in every arm",
       {"    OPEN INPUT IN-FILE", "    EVALUATE WS-C", "      WHEN 'A' CLOSE IN-FILE",
        "      WHEN OTHER CLOSE IN-FILE", "    END-EVALUATE", "    READ IN-FILE"},
       {"READ_BEFORE_OPEN IN-FILE"}},
      {"evaluate without other keeps the file open",
       {"    OPEN INPUT IN-FILE", "    EVALUATE WS-C", "      WHEN 'A' CLOSE IN-FILE",
        "    END-EVALUATE", "    CLOSE IN-FILE"},
       {}},
      // WHEN phrases with no statement between them run the last one's.
      {"shared when phrases close in every arm",
       {"    OPEN INPUT IN-FILE", "    EVALUATE WS-C", "      WHEN 'A'", "      WHEN 'B'",
        "        CLOSE IN-FILE", "      WHEN OTHER CLOSE IN-FILE", "    END-EVALUATE"},
       {}},
      {"shared when phrases close before a read",
       {"    OPEN INPUT IN-FILE", "    EVALUATE WS-C", "      WHEN 'A'", "      WHEN 'B'",
        "        CLOSE IN-FILE", "      WHEN OTHER CLOSE IN-FILE", "    END-EVALUATE",
        "    READ IN-FILE"},
       {"READ_BEFORE_OPEN IN-FILE"}},
      {"shared when phrases open in every arm",
       {"    EVALUATE WS-C", "      WHEN 'A'", "      WHEN 'B'", "        OPEN INPUT IN-FILE",
        "      WHEN OTHER OPEN INPUT IN-FILE", "    END-EVALUATE", "    READ IN-FILE",
        "    CLOSE IN-FILE"},
       {}},
      {"continue is a statement of its own",
       {"    OPEN INPUT IN-FILE", "    EVALUATE WS-C", "      WHEN 'A' CONTINUE",
        "      WHEN 'B' CLOSE IN-FILE", "      WHEN OTHER CLOSE IN-FILE", "    END-EVALUATE"},
       {"FILE_LEFT_OPEN IN-FILE"}},
      {"read handlers",
       {"    OPEN INPUT IN-FILE", "    READ IN-FILE AT END CLOSE IN-FILE",
        "      NOT AT END DISPLAY IN-REC", "    END-READ", "    CLOSE IN-FILE"},
       {}},
      // A RETURN runs one of its AT END and NOT AT END phrases, as a READ.
      {"return handlers",
       {"    OPEN INPUT IN-FILE", "    RETURN SRT-FILE AT END CLOSE IN-FILE",
        "      NOT AT END READ IN-FILE", "    END-RETURN", "    CLOSE IN-FILE"},
       {}},
      {"return handlers closing in both",
       {"    OPEN INPUT IN-FILE", "    RETURN SRT-FILE AT END CLOSE IN-FILE",
        "      NOT AT END CLOSE IN-FILE", "    END-RETURN", "    READ IN-FILE"},
       {"READ_BEFORE_OPEN IN-FILE"}},
      // A subprogram that opens, reads or closes per call: each arm's jump
      // carries its state on, so no READ before OPEN; the file is still open
      // at the STOP RUN.
      {"arms that jump away",
       {"    IF WS-C = 'O' OPEN INPUT IN-FILE GO TO P-EXIT END-IF",
        "    IF WS-C = 'R' READ IN-FILE GO TO P-EXIT END-IF",
        "    IF WS-C = 'C' CLOSE IN-FILE GO TO P-EXIT END-IF", "    .", "P-EXIT.", "    EXIT."},
       {"FILE_LEFT_OPEN IN-FILE"}},
      {"violation inside an arm",
       {"    IF WS-C = 'Y' READ IN-FILE END-IF"},
       {"READ_BEFORE_OPEN IN-FILE"}},
  };
  for (const BranchCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string source = testing::fixed_source({HEAD, "MAIN-PARA."});
    for (const char* line : c.body) source += std::string("       ") + line + "\n";
    source += "           STOP RUN.\n";
    frontend::ParseResult parsed = frontend::parse_cobol(source, "branch.cbl");
    ASSERT_TRUE(parsed.ast);
    ASSERT_TRUE(parsed.errors.empty()) << parsed.errors.front().text();
    IOSequenceAnalyzer analyzer;
    EXPECT_EQ(kinds(analyzer.analyze(*parsed.ast)), c.expected);
  }
}

TEST(IOSequence, StopRunInsideABranchReportsThereAndTheWalkGoesOn) {
  const IOSequenceReport report =
      run({HEAD, "MAIN-PARA.", "    OPEN INPUT IN-FILE", "    IF WS-C = 'Y' STOP RUN END-IF",
           "    DISPLAY 'GOING ON'."});
  // Reported at the STOP RUN, and as still open when the walk ends.
  EXPECT_EQ(kinds(report), (Texts{"FILE_LEFT_OPEN IN-FILE", "FILE_LEFT_OPEN IN-FILE @-"}));
}

// An abend paragraph performed from an error branch ends that branch, not
// the walk; the finding at its GOBACK is reported once however many branches
// reach it.
TEST(IOSequence, AbendPerformedFromABranchEndsOnlyThatBranch) {
  const IOSequenceReport report =
      run({HEAD, "MAIN-PARA.", "    OPEN INPUT IN-FILE", "    IF WS-C = 'Y' PERFORM 9999-ABEND",
           "    END-IF", "    OPEN OUTPUT OUT-FILE", "    IF WS-C = 'Z' PERFORM 9999-ABEND",
           "    END-IF", "    IF WS-C = 'Q' PERFORM 9999-ABEND", "    END-IF",
           "    CLOSE IN-FILE OUT-FILE", "    GOBACK.", "9999-ABEND.", "    GOBACK."});
  EXPECT_EQ(kinds(report), (Texts{"FILE_LEFT_OPEN IN-FILE", "FILE_LEFT_OPEN OUT-FILE"}));
  ASSERT_EQ(report.violations.size(), 2u);
  EXPECT_EQ(report.violations[0].location, report.violations[1].location);
}

TEST(IOSequence, PerformRangesSectionsAndRecursion) {
  // Section ranges, THRU across sections, and two paragraphs that perform
  // each other all end normally with the file state of their call sites.
  const IOSequenceReport report = run({HEAD,
                                       "MAIN SECTION.",
                                       "M-1.",
                                       "    PERFORM OPENS",
                                       "    PERFORM A-PARA",
                                       "    PERFORM C-1 THRU C-2",
                                       "    STOP RUN.",
                                       "OPENS SECTION.",
                                       "O-1.",
                                       "    OPEN INPUT IN-FILE.",
                                       "O-2.",
                                       "    OPEN OUTPUT OUT-FILE.",
                                       "LOOPS SECTION.",
                                       "A-PARA.",
                                       "    PERFORM B-PARA.",
                                       "B-PARA.",
                                       "    PERFORM A-PARA.",
                                       "CLOSES SECTION.",
                                       "C-1.",
                                       "    CLOSE IN-FILE.",
                                       "C-2.",
                                       "    CLOSE OUT-FILE."});
  EXPECT_EQ(kinds(report), Texts{});

  // An undefined PERFORM does nothing; a paragraph nothing reaches is not
  // examined.
  const IOSequenceReport unreached = run({HEAD, "MAIN-PARA.", "    PERFORM NOWHERE",
                                          "    STOP RUN.", "DEAD-PARA.", "    READ IN-FILE."});
  EXPECT_EQ(kinds(unreached), Texts{});
}

// A paragraph name of two sections resolves in the section of the reference
// or by its qualifier: S2's PERFORM OPENS runs S2's OPENS, which opens the
// file, never S1's, which closes it.
TEST(IOSequence, RepeatedParagraphNamesResolveInTheirSection) {
  const IOSequenceReport report = run({HEAD,
                                       "MAIN SECTION.",
                                       "M-1.",
                                       "    PERFORM S2",
                                       "    PERFORM SHUT OF S1",
                                       "    STOP RUN.",
                                       "S1 SECTION.",
                                       "OPENS.",
                                       "    CLOSE IN-FILE.",
                                       "SHUT.",
                                       "    CLOSE IN-FILE.",
                                       "S2 SECTION.",
                                       "S2-1.",
                                       "    PERFORM OPENS",
                                       "    READ IN-FILE",
                                       "    GO TO S2-EXIT.",
                                       "OPENS.",
                                       "    OPEN INPUT IN-FILE.",
                                       "SHUT.",
                                       "    OPEN INPUT IN-FILE.",
                                       "S2-EXIT.",
                                       "    EXIT."});
  EXPECT_EQ(kinds(report), Texts{});
}

TEST(IOSequence, TopLevelGoToSkipsAndExitProgramEndsTheWalk) {
  // Run as a main program, execution goes on after EXIT PROGRAM (IBM, and
  // cobc): P-4 reads the closed file.
  const IOSequenceReport skip =
      run({HEAD, "P-1.", "    OPEN INPUT IN-FILE", "    GO TO P-3.", "P-2.", "    CLOSE IN-FILE.",
           "P-3.", "    CLOSE IN-FILE", "    EXIT PROGRAM.", "P-4.", "    READ IN-FILE."});
  EXPECT_EQ(kinds(skip), Texts{"READ_BEFORE_OPEN IN-FILE"});

  // Every arm ends the program: the walk ends there.
  const IOSequenceReport both_stop =
      run({HEAD, "P-1.", "    OPEN INPUT IN-FILE",
           "    IF WS-C = 'Y' CLOSE IN-FILE STOP RUN ELSE STOP RUN END-IF.", "P-2.",
           "    READ IN-FILE."});
  EXPECT_EQ(kinds(both_stop), Texts{"FILE_LEFT_OPEN IN-FILE"});

  const IOSequenceReport exit_program =
      run({HEAD, "P-1.", "    OPEN INPUT IN-FILE", "    EXIT PROGRAM."});
  EXPECT_EQ(kinds(exit_program), Texts{"FILE_LEFT_OPEN IN-FILE @-"});
}

// A called program that dispatches each call on a function code: the open,
// read and close calls find the file as earlier calls left it, which one
// walk from the start cannot know, so the targets are not walked there.
TEST(IOSequence, AFunctionCodeDispatchInACalledProgramIsNotWalked) {
  const IOSequenceReport report = run({"IDENTIFICATION DIVISION.",
                                       "PROGRAM-ID. FILEIO.",
                                       "ENVIRONMENT DIVISION.",
                                       "INPUT-OUTPUT SECTION.",
                                       "FILE-CONTROL.",
                                       "    SELECT IN-FILE ASSIGN TO INFILE.",
                                       "DATA DIVISION.",
                                       "FILE SECTION.",
                                       "FD IN-FILE.",
                                       "01 IN-REC PIC X(80).",
                                       "LINKAGE SECTION.",
                                       "01 LK-FUNC PIC 9.",
                                       "PROCEDURE DIVISION USING LK-FUNC.",
                                       "P-0.",
                                       "    GO TO P-OPEN P-READ P-CLOSE DEPENDING ON LK-FUNC",
                                       "    GOBACK.",
                                       "P-OPEN.",
                                       "    OPEN INPUT IN-FILE",
                                       "    GOBACK.",
                                       "P-READ.",
                                       "    READ IN-FILE",
                                       "    GOBACK.",
                                       "P-CLOSE.",
                                       "    CLOSE IN-FILE",
                                       "    GOBACK."});
  EXPECT_EQ(kinds(report), Texts{});
}

// Programs cobc runs too: each DISPLAYs its FILE STATUS after the OPENs and
// CLOSEs the claim is about, and the run must show what the report says (41
// for an OPEN of an open file, an implicit CLOSE at the end for a file left
// open, no line after a PERFORM whose paragraph goes to another for good).
#define RUN_HEAD                                                                            \
  "IDENTIFICATION DIVISION.", "PROGRAM-ID. RUNIO.", "ENVIRONMENT DIVISION.",                \
      "INPUT-OUTPUT SECTION.", "FILE-CONTROL.", "    SELECT IN-FILE ASSIGN TO 'RUNIO.DAT'", \
      "        ORGANIZATION LINE SEQUENTIAL FILE STATUS IS WS-FS.",                         \
      "    SELECT SRT-FILE ASSIGN TO 'RUNIO.SRT'.", "DATA DIVISION.", "FILE SECTION.",      \
      "FD IN-FILE.", "01 IN-REC PIC X(10).", "SD SRT-FILE.", "01 SRT-REC PIC X(10).",       \
      "WORKING-STORAGE SECTION.", "01 WS-FS PIC XX.", "01 WS-I PIC 9 VALUE 0.",             \
      "01 WS-FLAG PIC X VALUE 'N'.", "    88 WS-DONE VALUE 'Y'.", "PROCEDURE DIVISION."

struct RunCase {
  const char* name;
  std::vector<const char*> procedure;
  Texts expected;
  // What the cobc run shows, as one line with "|" for each line end.
  const char* run_output;
};

// Each case's report, and the output of its cobc run.
void expect_runs_as_reported(const std::vector<RunCase>& cases, const char* label) {
  const std::filesystem::path dir = testing::make_scratch_dir("korvane-io-order-");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const RunCase& c = cases[i];
    SCOPED_TRACE(c.name);
    std::string source = testing::fixed_source({RUN_HEAD});
    for (const char* line : c.procedure) source += std::string("       ") + line + "\n";
    frontend::ParseResult parsed = frontend::parse_cobol(source, "run.cbl");
    ASSERT_TRUE(parsed.ast);
    ASSERT_TRUE(parsed.errors.empty()) << parsed.errors.front().text();
    IOSequenceAnalyzer analyzer;
    EXPECT_EQ(kinds(analyzer.analyze(*parsed.ast)), c.expected);
    if (!testing::cobc_available()) continue;
    expect_cobc_run_shows(dir, label + std::to_string(i), source, c.run_output);
  }
}

TEST(IOSequence, LeavingAPerformLoopsAndSortProceduresAsCobcRunsThem) {
  const std::vector<RunCase> cases = {
      {"go to out of a performed paragraph does not come back",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    PERFORM P-1", "    DISPLAY 'BACK'",
        "    STOP RUN.", "P-1.", "    DISPLAY 'P-1'", "    GO TO P-9.", "P-2.",
        "    DISPLAY 'P-2'.", "P-9.", "    CLOSE IN-FILE", "    DISPLAY 'CLOSE ' WS-FS",
        "    STOP RUN."},
       {},
       "P-1|CLOSE 00|"},
      {"every arm of the performed paragraph goes out",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    PERFORM P-1 THRU P-2", "    DISPLAY 'BACK'",
        "    STOP RUN.", "P-1.", "    IF WS-I = 0 GO TO P-8 ELSE GO TO P-9 END-IF.", "P-2.",
        "    EXIT.", "P-8.", "    CLOSE IN-FILE", "    DISPLAY 'CLOSE ' WS-FS", "    STOP RUN.",
        "P-9.", "    CLOSE IN-FILE", "    STOP RUN."},
       {},
       "CLOSE 00|"},
      // The target falls through to the end of the enclosing PERFORM's range,
      // which returns after that PERFORM.
      {"go to out of a nested perform to the end of the enclosing range",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    PERFORM A-1 THRU A-EXIT", "    CLOSE IN-FILE",
        "    DISPLAY 'CLOSE ' WS-FS", "    STOP RUN.", "A-1.", "    PERFORM B-1",
        "    DISPLAY 'NOT HERE'.", "A-EXIT.", "    EXIT.", "B-1.", "    GO TO A-EXIT."},
       {},
       "CLOSE 00|"},
      // P-0 lies outside the range and goes back to its last paragraph:
      // the PERFORM returns, and nothing runs on into P-3.
      {"go to out of a range and back to its end",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    PERFORM P-1 THRU P-2", "    CLOSE IN-FILE",
        "    DISPLAY 'CLOSE ' WS-FS", "    STOP RUN.", "P-0.", "    DISPLAY 'P-0'",
        "    GO TO P-2.", "P-1.", "    GO TO P-0.", "P-2.", "    EXIT.", "P-3.",
        "    DISPLAY 'NEVER'."},
       {},
       "P-0|CLOSE 00|"},
      {"open in a performed varying loop",
       {"MAIN-PARA.", "    PERFORM P-OPEN VARYING WS-I FROM 1 BY 1 UNTIL WS-I > 2",
        "    CLOSE IN-FILE", "    STOP RUN.", "P-OPEN.", "    OPEN OUTPUT IN-FILE",
        "    DISPLAY 'OPEN ' WS-FS."},
       {"DOUBLE_OPEN IN-FILE"},
       "OPEN 00|OPEN 41|"},
      {"open in an inline until loop",
       {"MAIN-PARA.", "    PERFORM UNTIL WS-I > 1", "        OPEN EXTEND IN-FILE",
        "        DISPLAY 'OPEN ' WS-FS", "        ADD 1 TO WS-I", "    END-PERFORM",
        "    CLOSE IN-FILE", "    STOP RUN."},
       {"DOUBLE_OPEN IN-FILE"},
       "OPEN 00|OPEN 41|"},
      {"open in a loop that runs three times",
       {"MAIN-PARA.", "    PERFORM P-OPEN 3 TIMES", "    CLOSE IN-FILE", "    STOP RUN.", "P-OPEN.",
        "    OPEN OUTPUT IN-FILE", "    DISPLAY 'OPEN ' WS-FS."},
       {"DOUBLE_OPEN IN-FILE"},
       "OPEN 00|OPEN 41|OPEN 41|"},
      {"open in a loop that runs once",
       {"MAIN-PARA.", "    PERFORM P-OPEN 1 TIMES", "    CLOSE IN-FILE",
        "    DISPLAY 'CLOSE ' WS-FS", "    STOP RUN.", "P-OPEN.", "    OPEN OUTPUT IN-FILE",
        "    DISPLAY 'OPEN ' WS-FS."},
       {},
       "OPEN 00|CLOSE 00|"},
      {"a loop that opens and closes each time",
       {"MAIN-PARA.", "    PERFORM UNTIL WS-I > 1", "        OPEN EXTEND IN-FILE",
        "        DISPLAY 'OPEN ' WS-FS", "        CLOSE IN-FILE", "        ADD 1 TO WS-I",
        "    END-PERFORM", "    STOP RUN."},
       {},
       "OPEN 00|OPEN 00|"},
      {"file opened in a sort output procedure and never closed",
       {"MAIN-PARA.", "    SORT SRT-FILE ON ASCENDING KEY SRT-REC",
        "        INPUT PROCEDURE IS P-IN", "        OUTPUT PROCEDURE IS P-OUT", "    STOP RUN.",
        "P-IN.", "    MOVE 'B' TO SRT-REC", "    RELEASE SRT-REC.", "P-OUT.",
        "    OPEN OUTPUT IN-FILE", "    DISPLAY 'OPEN ' WS-FS",
        "    RETURN SRT-FILE AT END DISPLAY 'END' END-RETURN."},
       {"FILE_LEFT_OPEN IN-FILE"},
       "OPEN 00|libcob: warning: implicit CLOSE of IN-FILE ('RUNIO.DAT')|"},
      {"file opened in a sort input procedure and closed after the sort",
       {"MAIN-PARA.", "    SORT SRT-FILE ON ASCENDING KEY SRT-REC",
        "        INPUT PROCEDURE IS P-IN", "        OUTPUT PROCEDURE IS P-OUT", "    CLOSE IN-FILE",
        "    DISPLAY 'CLOSE ' WS-FS", "    STOP RUN.", "P-IN.", "    OPEN OUTPUT IN-FILE",
        "    DISPLAY 'OPEN ' WS-FS", "    MOVE 'B' TO SRT-REC", "    RELEASE SRT-REC.", "P-OUT.",
        "    RETURN SRT-FILE AT END DISPLAY 'END' END-RETURN."},
       {},
       "OPEN 00|CLOSE 00|"},
      // cobc's SORT closes a USING or GIVING file the program had open.
      {"a file open when a sort uses it is not left open",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    WRITE IN-REC FROM 'B'", "    CLOSE IN-FILE",
        "    OPEN INPUT IN-FILE", "    SORT SRT-FILE ON ASCENDING KEY SRT-REC USING IN-FILE",
        "        GIVING IN-FILE", "    DISPLAY 'SORT'", "    STOP RUN."},
       {},
       "SORT|"},
      // NEXT SENTENCE goes on after the period, past the CLOSE written
      // before it: the file is still open for the CLOSE that follows.
      {"next sentence passes the rest of its sentence",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE.", "    IF WS-I = 0", "        NEXT SENTENCE",
        "    END-IF", "    CLOSE IN-FILE.", "    CLOSE IN-FILE", "    DISPLAY 'CLOSE ' WS-FS",
        "    STOP RUN."},
       {},
       "CLOSE 00|"},
      {"next sentence in a performed paragraph",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    PERFORM P-1", "    CLOSE IN-FILE",
        "    DISPLAY 'CLOSE ' WS-FS", "    STOP RUN.", "P-1.",
        "    IF WS-I = 0 NEXT SENTENCE ELSE DISPLAY 'ELSE' END-IF", "    CLOSE IN-FILE.",
        "    DISPLAY 'P-1'."},
       {},
       "P-1|CLOSE 00|"},
      // The arm that does not take NEXT SENTENCE closes twice; the one that
      // does leaves the file open at STOP RUN.
      {"the other arm still runs the rest of the sentence",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE.",
        "    IF WS-I = 1 NEXT SENTENCE ELSE CLOSE IN-FILE END-IF",
        "    CLOSE IN-FILE DISPLAY 'CLOSE ' WS-FS.", "    STOP RUN."},
       {"DOUBLE_CLOSE IN-FILE", "FILE_LEFT_OPEN IN-FILE"},
       "CLOSE 42|"},
      // `GO TO.` goes where ALTER sends it, never into the next paragraph.
      {"altered go to",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    ALTER SW TO PROCEED TO P-CLOSE",
        "    GO TO SW.", "SW.", "    GO TO.", "P-AGAIN.", "    OPEN OUTPUT IN-FILE",
        "    DISPLAY 'AGAIN ' WS-FS.", "P-CLOSE.", "    CLOSE IN-FILE",
        "    DISPLAY 'CLOSE ' WS-FS", "    CLOSE IN-FILE", "    DISPLAY 'CLOSE ' WS-FS",
        "    STOP RUN."},
       {"DOUBLE_CLOSE IN-FILE"},
       "CLOSE 00|CLOSE 42|"},
      // The target of GO TO ... DEPENDING is walked from the state at the
      // jump; out of range, control goes on after the statement.
      {"go to depending walks its target",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    ADD 1 TO WS-I",
        "    GO TO P-2 DEPENDING ON WS-I", "    CLOSE IN-FILE", "    STOP RUN.", "P-1.",
        "    DISPLAY 'P-1'.", "P-2.", "    CLOSE IN-FILE", "    DISPLAY 'CLOSE ' WS-FS",
        "    CLOSE IN-FILE", "    DISPLAY 'CLOSE ' WS-FS", "    STOP RUN."},
       {"DOUBLE_CLOSE IN-FILE"},
       "CLOSE 00|CLOSE 42|"},
  };
  expect_runs_as_reported(cases, "run");
}

// An altered GO TO goes to its written target until an ALTER of it has run
// on the path, and then where that ALTER sends it.
TEST(IOSequence, AlteredGoToGoesWhereTheAltersRunSoFarSendIt) {
  const std::vector<RunCase> cases = {
      // The first pass opens and sends the switch past the OPEN: later
      // passes of the loop do not open again.
      {"a first-time switch in a performed loop",
       {"MAIN-PARA.", "    PERFORM P-STEP THRU P-END 3 TIMES", "    CLOSE IN-FILE",
        "    DISPLAY 'CLOSE ' WS-FS", "    STOP RUN.", "P-STEP.", "    ADD 1 TO WS-I.", "SW.",
        "    GO TO P-FIRST.", "P-FIRST.", "    OPEN OUTPUT IN-FILE", "    DISPLAY 'OPEN ' WS-FS",
        "    ALTER SW TO PROCEED TO P-NEXT.", "P-NEXT.", "    DISPLAY 'NEXT'.", "P-END.",
        "    EXIT."},
       {},
       "OPEN 00|NEXT|NEXT|NEXT|CLOSE 00|"},
      // The GO TO back to the switch after the ALTER reaches P-2, which
      // opens the file again and leaves it open.
      {"a switch altered on the way back to it",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE.", "SW.", "    GO TO P-1.", "P-1.",
        "    CLOSE IN-FILE", "    DISPLAY 'CLOSE ' WS-FS", "    ALTER SW TO PROCEED TO P-2",
        "    GO TO SW.", "P-2.", "    OPEN EXTEND IN-FILE", "    DISPLAY 'OPEN ' WS-FS",
        "    STOP RUN."},
       {"FILE_LEFT_OPEN IN-FILE"},
       "CLOSE 00|OPEN 00|libcob: warning: implicit CLOSE of IN-FILE ('RUNIO.DAT')|"},
      // P-B is reached only after P-A has closed the file: the second ALTER
      // has not run when the switch first goes.
      {"an alter that runs later does not send the switch earlier",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    ALTER SW TO PROCEED TO P-A", "    GO TO SW.",
        "SW.", "    GO TO.", "P-A.", "    CLOSE IN-FILE", "    DISPLAY 'CLOSE ' WS-FS",
        "    ALTER SW TO PROCEED TO P-B", "    GO TO SW.", "P-B.", "    DISPLAY 'P-B'",
        "    STOP RUN."},
       {},
       "CLOSE 00|P-B|"},
  };
  expect_runs_as_reported(cases, "alter");
}

// A declarative runs only when a statement on its file fails, and starts
// from what the failure left: cobc runs each program from an empty
// directory, so OPEN INPUT finds no file (35), a READ at the end gives 10, a
// CLOSE or OPEN that fails in the declarative enters it again (WS-N keeps it
// from doing so for ever).
#define DECL_HEAD                                                                            \
  "IDENTIFICATION DIVISION.", "PROGRAM-ID. DECLIO.", "ENVIRONMENT DIVISION.",                \
      "INPUT-OUTPUT SECTION.", "FILE-CONTROL.", "    SELECT IN-FILE ASSIGN TO 'DECLIO.DAT'", \
      "        ORGANIZATION LINE SEQUENTIAL FILE STATUS IS WS-FS.", "DATA DIVISION.",        \
      "FILE SECTION.", "FD IN-FILE.", "01 IN-REC PIC X(10).", "WORKING-STORAGE SECTION.",    \
      "01 WS-FS PIC XX.", "01 WS-N PIC 9 VALUE 0.", "PROCEDURE DIVISION.", "DECLARATIVES.",  \
      "D-IN SECTION.", "    USE AFTER ERROR PROCEDURE ON IN-FILE.", "D-IN-1.",               \
      "    ADD 1 TO WS-N", "    DISPLAY 'DECL ' WS-FS"

// A file surely open in a mode that refuses the statement fails it as one
// not open does: a READ or START of a file opened OUTPUT or EXTEND gives 47,
// a WRITE of one opened INPUT (or I-O, read in sequence) 48, a REWRITE or
// DELETE of one not opened I-O 49. The status then rules arms out, and a declarative on the file
// surely runs. cobc runs each from an empty directory.
TEST(IOSequence, AStatementTheOpenModeRefusesSurelyFails) {
  struct Case {
    const char* name;
    std::vector<const char*> procedure;
    Texts expected;
    const char* run_output;
  };
  const Case cases[] = {
      {"read of a file opened output: only the else runs",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    READ IN-FILE",
        "        AT END DISPLAY 'AT END' END-READ", "    DISPLAY 'READ ' WS-FS",
        "    IF WS-FS = '00' CONTINUE ELSE CLOSE IN-FILE END-IF", "    WRITE IN-REC",
        "    DISPLAY 'WRITE ' WS-FS", "    STOP RUN."},
       {"WRITE_BEFORE_OPEN IN-FILE"},
       "READ 47|WRITE 48|"},
      // The failure leaves the file open: the arm on 47 is no sign of a
      // file of unknown state.
      {"read of a file opened output tested for 47, then stop run",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE.", "    READ IN-FILE AT END CONTINUE.",
        "    IF WS-FS = '47' DISPLAY 'REFUSED' END-IF.", "    STOP RUN."},
       {"FILE_LEFT_OPEN IN-FILE"},
       "REFUSED|libcob: warning: implicit CLOSE of IN-FILE ('MODEIO.DAT')|"},
      {"write of a file opened input: the test of 48 runs",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    CLOSE IN-FILE", "    OPEN INPUT IN-FILE",
        "    WRITE IN-REC", "    DISPLAY 'WRITE ' WS-FS",
        "    IF WS-FS = '48' CLOSE IN-FILE END-IF", "    READ IN-FILE", "    DISPLAY 'READ ' WS-FS",
        "    STOP RUN."},
       {"READ_BEFORE_OPEN IN-FILE"},
       "WRITE 48|READ 47|"},
      // Opened I-O, a file read in sequence takes no WRITE; one read by
      // key does.
      {"write of a sequential file opened i-o",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    CLOSE IN-FILE", "    OPEN I-O IN-FILE",
        "    WRITE IN-REC", "    DISPLAY 'WRITE ' WS-FS",
        "    IF WS-FS = '48' CLOSE IN-FILE END-IF", "    READ IN-FILE", "    DISPLAY 'READ ' WS-FS",
        "    STOP RUN."},
       {"READ_BEFORE_OPEN IN-FILE"},
       "WRITE 48|READ 47|"},
      {"write of an indexed file of dynamic access opened i-o",
       {"MAIN-PARA.", "    OPEN OUTPUT IX-FILE", "    CLOSE IX-FILE", "    OPEN I-O IX-FILE",
        "    MOVE 'AAAA' TO IX-K", "    WRITE IX-REC", "    DISPLAY 'WRITE ' WS-FX",
        "    IF WS-FX NOT = '00' CLOSE IX-FILE END-IF", "    CLOSE IX-FILE", "    STOP RUN."},
       {},
       "WRITE 00|"},
      // The mode of the first OPEN holds: a second OPEN of an open file
      // fails and changes nothing.
      {"rewrite of a file opened extend, opened again as i-o",
       {"MAIN-PARA.", "    OPEN EXTEND IN-FILE", "    OPEN I-O IN-FILE",
        "    DISPLAY 'OPEN ' WS-FS", "    REWRITE IN-REC", "    DISPLAY 'REWRITE ' WS-FS",
        "    IF WS-FS = '49' CLOSE IN-FILE END-IF", "    READ IN-FILE", "    DISPLAY 'READ ' WS-FS",
        "    STOP RUN."},
       {"DOUBLE_OPEN IN-FILE", "READ_BEFORE_OPEN IN-FILE"},
       "OPEN 41|REWRITE 49|READ 47|"},
      // The declarative stops the run: nothing after the REWRITE runs, and
      // the file is left open at the declarative's STOP RUN only.
      {"rewrite of a file opened input enters its declarative",
       {"DECLARATIVES.", "D-IN SECTION.", "    USE AFTER ERROR PROCEDURE ON IN-FILE.", "D-IN-1.",
        "    DISPLAY 'DECL ' WS-FS", "    STOP RUN.", "END DECLARATIVES.", "MAIN SECTION.",
        "MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    CLOSE IN-FILE", "    OPEN INPUT IN-FILE",
        "    REWRITE IN-REC", "    DISPLAY 'AFTER ' WS-FS", "    STOP RUN."},
       {"FILE_LEFT_OPEN IN-FILE"},
       "DECL 49|libcob: warning: implicit CLOSE of IN-FILE ('MODEIO.DAT')|"},
      // Opened I-O on one path and INPUT on the other: no mode is sure, and
      // the REWRITE may go on.
      {"mode not the same on every path",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    CLOSE IN-FILE",
        "    IF WS-N = 0 OPEN I-O IN-FILE ELSE OPEN INPUT IN-FILE END-IF", "    READ IN-FILE",
        "    REWRITE IN-REC", "    DISPLAY 'REWRITE ' WS-FS",
        "    IF WS-FS NOT = '00' CLOSE IN-FILE END-IF", "    CLOSE IN-FILE", "    STOP RUN."},
       {},
       "REWRITE 43|"},
      // An OPEN naming the file twice: the first phrase opens it, the second
      // finds it open (41, a second OPEN) and leaves it in the first one's
      // mode; where the first failed, the second would open it. Its mode is
      // not sure. The file may stand anywhere in the first phrase.
      {"named twice, input first",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    CLOSE IN-FILE",
        "    OPEN INPUT IN-FILE OUTPUT IN-FILE", "    DISPLAY 'OPEN ' WS-FS",
        "    READ IN-FILE AT END DISPLAY 'AT END' END-READ", "    DISPLAY 'READ ' WS-FS",
        "    IF WS-FS = '47' DISPLAY 'REFUSED' ELSE CLOSE IN-FILE END-IF", "    STOP RUN."},
       {"DOUBLE_OPEN IN-FILE"},
       "OPEN 41|AT END|READ 10|"},
      {"named twice, output first",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE INPUT IN-FILE", "    DISPLAY 'OPEN ' WS-FS",
        "    WRITE IN-REC", "    DISPLAY 'WRITE ' WS-FS",
        "    IF WS-FS = '48' DISPLAY 'REFUSED' ELSE CLOSE IN-FILE END-IF", "    STOP RUN."},
       {"DOUBLE_OPEN IN-FILE"},
       "OPEN 41|WRITE 00|"},
      {"named twice, second in the first phrase",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE IX-FILE", "    CLOSE IN-FILE IX-FILE",
        "    OPEN INPUT IX-FILE IN-FILE OUTPUT IN-FILE", "    DISPLAY 'OPEN ' WS-FX ' ' WS-FS",
        "    READ IN-FILE AT END DISPLAY 'AT END' END-READ", "    DISPLAY 'READ ' WS-FS",
        "    IF WS-FS = '47' DISPLAY 'REFUSED' ELSE CLOSE IN-FILE END-IF", "    CLOSE IX-FILE",
        "    STOP RUN."},
       {"DOUBLE_OPEN IN-FILE"},
       "OPEN 00 41|AT END|READ 10|"},
      // Named twice while already open: each phrase finds it open, and the
      // statement is reported once.
      {"named twice while open",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    OPEN EXTEND IN-FILE I-O IN-FILE",
        "    DISPLAY 'OPEN ' WS-FS", "    CLOSE IN-FILE", "    STOP RUN."},
       {"DOUBLE_OPEN IN-FILE"},
       "OPEN 41|"},
  };
  const std::filesystem::path dir = testing::make_scratch_dir("korvane-io-mode-");
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string source =
        testing::fixed_source({"IDENTIFICATION DIVISION.",
                               "PROGRAM-ID. MODEIO.",
                               "ENVIRONMENT DIVISION.",
                               "INPUT-OUTPUT SECTION.",
                               "FILE-CONTROL.",
                               "    SELECT IN-FILE ASSIGN TO 'MODEIO.DAT'",
                               "        ORGANIZATION SEQUENTIAL FILE STATUS IS WS-FS.",
                               "    SELECT IX-FILE ASSIGN TO 'MODEIO.IDX' ORGANIZATION INDEXED",
                               "        ACCESS DYNAMIC RECORD KEY IX-K FILE STATUS IS WS-FX.",
                               "DATA DIVISION.",
                               "FILE SECTION.",
                               "FD IN-FILE.",
                               "01 IN-REC PIC X(10).",
                               "FD IX-FILE.",
                               "01 IX-REC.",
                               "    05 IX-K PIC X(4).",
                               "    05 IX-D PIC X(6).",
                               "WORKING-STORAGE SECTION.",
                               "01 WS-FS PIC XX.",
                               "01 WS-FX PIC XX.",
                               "01 WS-N PIC 9 VALUE 0.",
                               "PROCEDURE DIVISION."});
    for (const char* line : c.procedure) source += std::string("       ") + line + "\n";
    frontend::ParseResult parsed = frontend::parse_cobol(source, "mode.cbl");
    ASSERT_TRUE(parsed.ast);
    ASSERT_TRUE(parsed.errors.empty()) << parsed.errors.front().text();
    IOSequenceAnalyzer analyzer;
    EXPECT_EQ(kinds(analyzer.analyze(*parsed.ast)), c.expected);
    if (!testing::cobc_available()) continue;
    expect_cobc_run_shows(dir, "mode" + std::to_string(i++), source, c.run_output);
  }
}

// A CLOSE ... REEL or UNIT of a file on disk closes no file (status 07): it
// stays open. A CLOSE ... WITH LOCK closes it for the rest of the run: an
// OPEN of it then fails (38) and leaves it closed; closed so on one path
// only, the OPEN may or may not open it. Each case runs under cobc too.
TEST(IOSequence, CloseReelLeavesTheFileOpenAndWithLockKeepsItClosed) {
  const struct {
    const char* name;
    std::vector<const char*> procedure;
    Texts expected;
    const char* run_output;
  } cases[] = {
      {"reel and unit",
       {"    OPEN INPUT F1", "    CLOSE F1 REEL", "    DISPLAY 'REEL ' FS1", "    READ F1 END-READ",
        "    DISPLAY 'READ ' FS1", "    CLOSE F1 UNIT", "    DISPLAY 'UNIT ' FS1", "    CLOSE F1",
        "    DISPLAY 'CLOSE ' FS1", "    STOP RUN."},
       {},
       "REEL 07|READ 00|UNIT 07|CLOSE 00|"},
      {"reel, then the end of the run",
       {"    OPEN INPUT F1", "    CLOSE F1 REEL", "    DISPLAY 'REEL ' FS1", "    STOP RUN."},
       {"FILE_LEFT_OPEN F1"},
       "REEL 07|libcob: warning: implicit CLOSE of F1 ('LOCKIO.DAT')|"},
      {"with lock, opened again",
       {"    OPEN INPUT F1", "    CLOSE F1 WITH LOCK", "    OPEN INPUT F1",
        "    DISPLAY 'OPEN ' FS1", "    READ F1 END-READ", "    DISPLAY 'READ ' FS1",
        "    STOP RUN."},
       {"READ_BEFORE_OPEN F1"},
       "OPEN 38|READ 47|"},
      {"with lock on one path only",
       {"    OPEN INPUT F1", "    IF WS-N = 0", "        CLOSE F1 WITH LOCK", "    ELSE",
        "        CLOSE F1", "    END-IF", "    OPEN INPUT F1", "    DISPLAY 'OPEN ' FS1",
        "    STOP RUN."},
       {},
       "OPEN 38|"},
  };
  const std::filesystem::path dir = testing::make_scratch_dir("korvane-io-lock-");
  testing::write_file_at(dir / "LOCKIO.DAT", "AAA\n");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    std::string source = testing::fixed_source(
        {"IDENTIFICATION DIVISION.", "PROGRAM-ID. LOCKIO.", "ENVIRONMENT DIVISION.",
         "INPUT-OUTPUT SECTION.", "FILE-CONTROL.", "    SELECT F1 ASSIGN TO 'LOCKIO.DAT'",
         "        ORGANIZATION LINE SEQUENTIAL FILE STATUS IS FS1.", "DATA DIVISION.",
         "FILE SECTION.", "FD F1.", "01 R1 PIC X(3).", "WORKING-STORAGE SECTION.", "01 FS1 PIC XX.",
         "01 WS-N PIC 9 VALUE 0.", "PROCEDURE DIVISION."});
    for (const char* line : c.procedure) source += std::string("       ") + line + "\n";
    frontend::ParseResult parsed = frontend::parse_cobol(source, "lock.cbl");
    ASSERT_TRUE(parsed.ast);
    ASSERT_TRUE(parsed.errors.empty()) << parsed.errors.front().text();
    EXPECT_EQ(kinds(IOSequenceAnalyzer().analyze(*parsed.ast)), c.expected);
    if (!testing::cobc_available()) continue;
    expect_cobc_run_shows(dir, "lock" + std::to_string(i), source, c.run_output);
  }
}

// EXIT PARAGRAPH goes on at the end of its paragraph, EXIT SECTION at the end
// of its section's last paragraph: the statements between are not walked on
// those paths.
TEST(IOSequence, ExitParagraphAndSectionSkipTheRestOfTheirProcedure) {
  const std::vector<RunCase> cases = {
      {"exit paragraph after an open",
       {"MAIN-PARA.", "    PERFORM P-OPEN", "    CLOSE IN-FILE", "    DISPLAY 'CLOSE ' WS-FS",
        "    STOP RUN.", "P-OPEN.", "    IF WS-I = 0", "        OPEN OUTPUT IN-FILE",
        "        DISPLAY 'OPEN1 ' WS-FS", "        EXIT PARAGRAPH", "    END-IF",
        "    OPEN OUTPUT IN-FILE", "    DISPLAY 'OPEN2 ' WS-FS."},
       {},
       "OPEN1 00|CLOSE 00|"},
      {"exit section after an open",
       {"MAIN-S SECTION.", "M-1.", "    PERFORM W-S", "    CLOSE IN-FILE",
        "    DISPLAY 'CLOSE ' WS-FS", "    STOP RUN.", "W-S SECTION.", "W-1.", "    IF WS-I = 0",
        "        OPEN OUTPUT IN-FILE", "        DISPLAY 'OPEN1 ' WS-FS", "        EXIT SECTION",
        "    END-IF", "    DISPLAY 'W-1'.", "W-2.", "    OPEN OUTPUT IN-FILE",
        "    DISPLAY 'OPEN2 ' WS-FS."},
       {},
       "OPEN1 00|CLOSE 00|"},
      // Both ways go on: what the exit left is walked from the section's end.
      {"exit section and the rest of the section both go on",
       {"MAIN-S SECTION.", "M-1.", "    PERFORM W-S", "    OPEN OUTPUT IN-FILE",
        "    DISPLAY 'OPEN3 ' WS-FS", "    STOP RUN.", "W-S SECTION.", "W-1.", "    IF WS-I = 0",
        "        OPEN OUTPUT IN-FILE", "        DISPLAY 'OPEN1 ' WS-FS", "        EXIT SECTION",
        "    END-IF.", "W-2.", "    DISPLAY 'W-2'."},
       {"DOUBLE_OPEN IN-FILE", "FILE_LEFT_OPEN IN-FILE"},
       "OPEN1 00|OPEN3 41|libcob: warning: implicit CLOSE of IN-FILE ('RUNIO.DAT')|"},
  };
  expect_runs_as_reported(cases, "exit");
}

// In an inline PERFORM body, the statements after EXIT PERFORM, EXIT PERFORM
// CYCLE, a GO TO or NEXT SENTENCE do not run on that path: EXIT PERFORM
// leaves the loop, CYCLE goes on with its next round, and NEXT SENTENCE goes
// on after the next period, outside the PERFORM (as cobc runs it). A CLOSE of
// a file that is not open shows 42. (A loop that may repeat is walked a
// second round from what the first left, so these loops run once.)
TEST(IOSequence, InlinePerformExitsSkipTheRestOfTheBody) {
  const std::vector<RunCase> cases = {
      {"exit perform passes over a close",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    PERFORM 1 TIMES", "        ADD 1 TO WS-I",
        "        IF WS-I = 1", "            EXIT PERFORM", "        END-IF",
        "        CLOSE IN-FILE", "    END-PERFORM", "    CLOSE IN-FILE",
        "    DISPLAY 'CLOSE ' WS-FS", "    STOP RUN."},
       {},
       "CLOSE 00|"},
      {"exit perform cycle passes over a close",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    PERFORM 2 TIMES", "        ADD 1 TO WS-I",
        "        IF WS-I < 3 EXIT PERFORM CYCLE END-IF", "        CLOSE IN-FILE", "    END-PERFORM",
        "    CLOSE IN-FILE", "    DISPLAY 'CLOSE ' WS-FS", "    STOP RUN."},
       {},
       "CLOSE 00|"},
      {"a go to leaves the body",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    PERFORM UNTIL WS-I > 0",
        "        GO TO P-END", "        CLOSE IN-FILE", "    END-PERFORM", "    CLOSE IN-FILE",
        "    STOP RUN.", "P-END.", "    CLOSE IN-FILE", "    DISPLAY 'CLOSE ' WS-FS",
        "    STOP RUN."},
       {},
       "CLOSE 00|"},
      {"next sentence leaves the loop past the period",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    PERFORM UNTIL WS-I > 0",
        "        ADD 1 TO WS-I", "        IF WS-I = 1", "            NEXT SENTENCE", "        ELSE",
        "            EXIT PERFORM", "        END-IF", "        CLOSE IN-FILE", "    END-PERFORM",
        "    CLOSE IN-FILE.", "    CLOSE IN-FILE", "    DISPLAY 'CLOSE ' WS-FS", "    STOP RUN."},
       {},
       "CLOSE 00|"},
      // The loop still ends with the file closed on every path.
      {"a close on every way out",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    PERFORM 1 TIMES", "        ADD 1 TO WS-I",
        "        CLOSE IN-FILE", "        IF WS-I = 1", "            EXIT PERFORM",
        "        END-IF", "    END-PERFORM", "    CLOSE IN-FILE", "    DISPLAY 'CLOSE ' WS-FS",
        "    STOP RUN."},
       {"DOUBLE_CLOSE IN-FILE"},
       "CLOSE 42|"},
  };
  expect_runs_as_reported(cases, "inline");
}

// A loop goes round again only on the paths on which its UNTIL condition
// may still be false: a path that SET the condition name it tests TO TRUE,
// or MOVEd the literal it compares with, leaves the loop, as the run does.
// A later write to the item's record, a literal the item cannot hold whole
// or a value the walk cannot know lets it go round.
TEST(IOSequence, LoopsGoRoundAgainOnlyWhereTheirConditionMayStillBeFalse) {
  const std::vector<RunCase> cases = {
      {"an inner loop left by exit perform, then the condition set",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    PERFORM UNTIL WS-DONE",
        "        PERFORM UNTIL WS-I > 5", "            CLOSE IN-FILE",
        "            DISPLAY 'CLOSE ' WS-FS", "            EXIT PERFORM", "        END-PERFORM",
        "        SET WS-DONE TO TRUE", "    END-PERFORM", "    STOP RUN."},
       {},
       "CLOSE 00|"},
      {"the literal the condition compares with",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    PERFORM UNTIL WS-I = 3",
        "        CLOSE IN-FILE", "        DISPLAY 'CLOSE ' WS-FS", "        MOVE 3 TO WS-I",
        "    END-PERFORM", "    STOP RUN."},
       {},
       "CLOSE 00|"},
      {"one side of an or, in a performed paragraph",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    PERFORM P-1 UNTIL WS-I > 5 OR WS-FLAG = 'Y'",
        "    STOP RUN.", "P-1.", "    CLOSE IN-FILE", "    DISPLAY 'CLOSE ' WS-FS",
        "    MOVE 'Y' TO WS-FLAG."},
       {},
       "CLOSE 00|"},
      {"the condition set on both arms of an if",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    PERFORM UNTIL WS-DONE",
        "        CLOSE IN-FILE", "        DISPLAY 'CLOSE ' WS-FS",
        "        IF WS-I = 0 SET WS-DONE TO TRUE ELSE SET WS-DONE TO TRUE END-IF",
        "    END-PERFORM", "    STOP RUN."},
       {},
       "CLOSE 00|"},
      {"the condition's value moved to its item",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    PERFORM UNTIL WS-DONE",
        "        CLOSE IN-FILE", "        DISPLAY 'CLOSE ' WS-FS", "        MOVE 'Y' TO WS-FLAG",
        "    END-PERFORM", "    STOP RUN."},
       {},
       "CLOSE 00|"},
      {"the condition set, its item compared",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    PERFORM UNTIL WS-FLAG = 'Y'",
        "        CLOSE IN-FILE", "        DISPLAY 'CLOSE ' WS-FS", "        SET WS-DONE TO TRUE",
        "    END-PERFORM", "    STOP RUN."},
       {},
       "CLOSE 00|"},
      {"a value the walk cannot know",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    PERFORM UNTIL WS-I > 1",
        "        CLOSE IN-FILE", "        DISPLAY 'CLOSE ' WS-FS", "        ADD 1 TO WS-I",
        "    END-PERFORM", "    STOP RUN."},
       {"DOUBLE_CLOSE IN-FILE"},
       "CLOSE 00|CLOSE 42|"},
      {"the record written again on one arm",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    PERFORM UNTIL WS-DONE",
        "        CLOSE IN-FILE", "        DISPLAY 'CLOSE ' WS-FS", "        SET WS-DONE TO TRUE",
        "        IF WS-I = 0 MOVE 'N' TO WS-FLAG END-IF", "        ADD 1 TO WS-I",
        "    END-PERFORM", "    STOP RUN."},
       {"DOUBLE_CLOSE IN-FILE"},
       "CLOSE 00|CLOSE 42|"},
      {"a condition on another value than the one moved",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    PERFORM UNTIL WS-I = 2",
        "        CLOSE IN-FILE", "        DISPLAY 'CLOSE ' WS-FS",
        "        IF WS-I = 0 MOVE 1 TO WS-I ELSE MOVE 2 TO WS-I END-IF", "    END-PERFORM",
        "    STOP RUN."},
       {"DOUBLE_CLOSE IN-FILE"},
       "CLOSE 00|CLOSE 42|"},
  };
  expect_runs_as_reported(cases, "until");
  // WS-C holds one character: 'YES' leaves 'Y', and the loop goes round
  // again (for ever, so cobc does not run it).
  const IOSequenceReport report = run(
      {HEAD, "MAIN-PARA.", "    OPEN OUTPUT OUT-FILE", "    PERFORM UNTIL WS-C = 'YES'",
       "        CLOSE OUT-FILE", "        MOVE 'YES' TO WS-C", "    END-PERFORM", "    STOP RUN."});
  EXPECT_EQ(kinds(report), Texts{"DOUBLE_CLOSE OUT-FILE"});
  // A value the condition does not list leaves it false.
  const IOSequenceReport unlisted = run(
      {RUN_HEAD, "MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    PERFORM UNTIL WS-DONE",
       "        CLOSE IN-FILE", "        MOVE 'N' TO WS-FLAG", "    END-PERFORM", "    STOP RUN."});
  EXPECT_EQ(kinds(unlisted), Texts{"DOUBLE_CLOSE IN-FILE"});
  // A RENAMES entry writes the storage of the items it renames.
  const IOSequenceReport renamed = run({"IDENTIFICATION DIVISION.",
                                        "PROGRAM-ID. T1.",
                                        "ENVIRONMENT DIVISION.",
                                        "INPUT-OUTPUT SECTION.",
                                        "FILE-CONTROL.",
                                        "    SELECT OUT-FILE ASSIGN TO OUTFILE.",
                                        "DATA DIVISION.",
                                        "FILE SECTION.",
                                        "FD OUT-FILE.",
                                        "01 OUT-REC PIC X(80).",
                                        "WORKING-STORAGE SECTION.",
                                        "01 WS-FLAGS.",
                                        "    05 WS-FLAG PIC X VALUE 'N'.",
                                        "        88 WS-DONE VALUE 'Y'.",
                                        "66 WS-ALIAS RENAMES WS-FLAG.",
                                        "PROCEDURE DIVISION.",
                                        "MAIN-PARA.",
                                        "    OPEN OUTPUT OUT-FILE",
                                        "    PERFORM UNTIL WS-DONE",
                                        "        CLOSE OUT-FILE",
                                        "        SET WS-DONE TO TRUE",
                                        "        MOVE 'N' TO WS-ALIAS",
                                        "    END-PERFORM",
                                        "    STOP RUN."});
  EXPECT_EQ(kinds(renamed), Texts{"DOUBLE_CLOSE OUT-FILE"});
}

// A read loop whose round ends with its condition still false goes round
// again and does not leave the loop there: a CLOSE on the AT END path alone
// is the only one the run reaches. Each case first writes two records.
TEST(IOSequence, ReadLoopsLeaveOnlyWhereTheirConditionMayHold) {
  const auto with_records = [](std::vector<const char*> shape) {
    std::vector<const char*> procedure = {
        "MAIN-PARA.",       "    OPEN OUTPUT IN-FILE", "    MOVE 'A' TO IN-REC",
        "    WRITE IN-REC", "    MOVE 'B' TO IN-REC",  "    WRITE IN-REC",
        "    CLOSE IN-FILE"};
    procedure.insert(procedure.end(), shape.begin(), shape.end());
    return procedure;
  };
  const std::vector<RunCase> cases = {
      {"close on the at end path of an inline loop",
       with_records({"    OPEN INPUT IN-FILE", "    PERFORM UNTIL WS-DONE",
                     "        READ IN-FILE AT END SET WS-DONE TO TRUE",
                     "            CLOSE IN-FILE DISPLAY 'CLOSE ' WS-FS",
                     "          NOT AT END DISPLAY IN-REC", "        END-READ", "    END-PERFORM",
                     "    STOP RUN."}),
       {},
       "A         |B         |CLOSE 00|"},
      {"the flag compared with its literal, a plain display on the way",
       with_records({"    OPEN INPUT IN-FILE", "    PERFORM UNTIL WS-FLAG = 'Y'",
                     "        DISPLAY 'ROUND'", "        READ IN-FILE AT END MOVE 'Y' TO WS-FLAG",
                     "            CLOSE IN-FILE DISPLAY 'CLOSE ' WS-FS", "        END-READ",
                     "    END-PERFORM", "    STOP RUN."}),
       {},
       "ROUND|ROUND|ROUND|CLOSE 00|"},
      {"a performed paragraph whose read closes at end",
       with_records({"    OPEN INPUT IN-FILE", "    PERFORM P-READ UNTIL WS-DONE", "    STOP RUN.",
                     "P-READ.", "    READ IN-FILE AT END SET WS-DONE TO TRUE",
                     "        CLOSE IN-FILE DISPLAY 'CLOSE ' WS-FS", "    END-READ."}),
       {},
       "CLOSE 00|"},
      {"a range through its exit paragraph",
       with_records({"    OPEN INPUT IN-FILE", "    PERFORM P-READ THRU P-EXIT UNTIL WS-DONE",
                     "    STOP RUN.", "P-READ.",
                     "    IF WS-I = 0 READ IN-FILE AT END SET WS-DONE TO TRUE",
                     "        CLOSE IN-FILE DISPLAY 'CLOSE ' WS-FS END-READ END-IF.", "P-EXIT.",
                     "    EXIT."}),
       {},
       "CLOSE 00|"},
      {"the read in a paragraph the round's last statement performs",
       with_records({"    OPEN INPUT IN-FILE", "    PERFORM P-ROUND UNTIL WS-DONE", "    STOP RUN.",
                     "P-ROUND.", "    DISPLAY 'ROUND'", "    PERFORM P-READ.", "P-READ.",
                     "    READ IN-FILE AT END SET WS-DONE TO TRUE",
                     "        CLOSE IN-FILE DISPLAY 'CLOSE ' WS-FS", "    END-READ."}),
       {},
       "ROUND|ROUND|ROUND|CLOSE 00|"},
      {"the file status evaluated after the read",
       with_records({"    OPEN INPUT IN-FILE", "    PERFORM UNTIL WS-DONE", "        READ IN-FILE",
                     "        EVALUATE WS-FS", "          WHEN '00' DISPLAY IN-REC",
                     "          WHEN OTHER SET WS-DONE TO TRUE CLOSE IN-FILE",
                     "        END-EVALUATE", "    END-PERFORM", "    STOP RUN."}),
       {},
       "A         |B         |"},
      // The ELSE of an IF on the loop's condition runs only while it is false.
      {"the flag tested after the read, the close on its side",
       with_records({"    OPEN INPUT IN-FILE", "    PERFORM UNTIL WS-DONE",
                     "        READ IN-FILE AT END SET WS-DONE TO TRUE END-READ",
                     "        IF WS-DONE CLOSE IN-FILE DISPLAY 'CLOSE ' WS-FS",
                     "        ELSE DISPLAY IN-REC END-IF", "    END-PERFORM", "    STOP RUN."}),
       {},
       "A         |B         |CLOSE 00|"},
      {"the flag tested negated",
       with_records({"    OPEN INPUT IN-FILE", "    PERFORM P-READ UNTIL WS-DONE", "    STOP RUN.",
                     "P-READ.", "    READ IN-FILE AT END SET WS-DONE TO TRUE END-READ",
                     "    IF NOT WS-DONE DISPLAY IN-REC",
                     "    ELSE CLOSE IN-FILE DISPLAY 'CLOSE ' WS-FS END-IF."}),
       {},
       "A         |B         |CLOSE 00|"},
      // The round that does not set the flag goes on to the CLOSE after the
      // loop's statement only once the flag is set.
      {"a second loop over the file after it is opened again",
       with_records({"    OPEN INPUT IN-FILE", "    PERFORM UNTIL WS-DONE",
                     "        READ IN-FILE AT END SET WS-DONE TO TRUE CLOSE IN-FILE",
                     "        END-READ", "    END-PERFORM", "    OPEN INPUT IN-FILE",
                     "    DISPLAY 'OPEN ' WS-FS", "    CLOSE IN-FILE", "    STOP RUN."}),
       {},
       "OPEN 00|"},
      {"with test after, the close on the at end path",
       with_records({"    OPEN INPUT IN-FILE", "    PERFORM WITH TEST AFTER UNTIL WS-DONE",
                     "        READ IN-FILE AT END SET WS-DONE TO TRUE",
                     "            CLOSE IN-FILE DISPLAY 'CLOSE ' WS-FS",
                     "          NOT AT END DISPLAY IN-REC", "        END-READ", "    END-PERFORM",
                     "    STOP RUN."}),
       {},
       "A         |B         |CLOSE 00|"},
      {"with test after, a performed paragraph",
       with_records({"    OPEN INPUT IN-FILE", "    PERFORM P-READ WITH TEST AFTER UNTIL WS-DONE",
                     "    STOP RUN.", "P-READ.", "    READ IN-FILE AT END SET WS-DONE TO TRUE",
                     "        CLOSE IN-FILE DISPLAY 'CLOSE ' WS-FS", "    END-READ."}),
       {},
       "CLOSE 00|"},
      // A fault the walk still finds: the path that leaves does not close.
      {"no close on the path that leaves",
       with_records({"    OPEN INPUT IN-FILE", "    PERFORM UNTIL WS-DONE",
                     "        READ IN-FILE AT END SET WS-DONE TO TRUE END-READ", "    END-PERFORM",
                     "    STOP RUN."}),
       {"FILE_LEFT_OPEN IN-FILE"},
       "libcob: warning: implicit CLOSE of IN-FILE ('RUNIO.DAT')|"},
  };
  expect_runs_as_reported(cases, "read");
}

// Programs whose OPENs may fail, each tested by the FILE STATUS the OPEN
// set: where the test rules success out, the file is not surely open, and
// nothing is claimed that needs it open or closed there. Each run starts
// without the data files, so an OPEN INPUT or I-O fails with 35 unless the
// case writes the file first; a file left open shows as an implicit CLOSE.
#define STATUS_HEAD                                                                                \
  "IDENTIFICATION DIVISION.", "PROGRAM-ID. STATIO.", "ENVIRONMENT DIVISION.",                      \
      "INPUT-OUTPUT SECTION.", "FILE-CONTROL.", "    SELECT IN-FILE ASSIGN TO 'STATIO.DAT'",       \
      "        FILE STATUS IS WS-FS.", "    SELECT OUT-FILE ASSIGN TO 'STATIO.OUT'",               \
      "        FILE STATUS IS WS-FS2.", "DATA DIVISION.", "FILE SECTION.", "FD IN-FILE.",          \
      "01 IN-REC PIC X(10).", "FD OUT-FILE.", "01 OUT-REC PIC X(10).", "WORKING-STORAGE SECTION.", \
      "01 WS-FS PIC XX.", "    88 FS-OK VALUE '00'.", "    88 FS-MISSING VALUE '35'.",             \
      "01 WS-FS2.", "    05 WS-FS2-1 PIC X.", "    05 WS-FS2-2 PIC X.",                            \
      "01 WS-FLAG PIC X VALUE 'N'.", "    88 WS-DONE VALUE 'Y'.",                                  \
      "01 APPL-RESULT PIC S9(9) COMP.", "    88 APPL-AOK VALUE 0.", "PROCEDURE DIVISION."

TEST(IOSequence, AFailedOpenTestedByItsFileStatusLeavesTheFileNotSurelyOpen) {
  const std::vector<RunCase> cases = {
      {"not equal to 00, then stop run",
       {"MAIN-PARA.", "    OPEN INPUT IN-FILE", "    IF WS-FS NOT = '00'",
        "        DISPLAY 'OPEN FAILED ' WS-FS", "        STOP RUN", "    END-IF",
        "    READ IN-FILE", "    CLOSE IN-FILE", "    STOP RUN."},
       {},
       "OPEN FAILED 35|"},
      {"the else of equal to 00, then goback",
       {"MAIN-PARA.", "    OPEN INPUT IN-FILE", "    IF WS-FS = '00' CONTINUE",
        "    ELSE DISPLAY 'OPEN FAILED ' WS-FS GOBACK END-IF", "    CLOSE IN-FILE", "    GOBACK."},
       {},
       "OPEN FAILED 35|"},
      {"an abend paragraph that stops",
       {"MAIN-PARA.", "    OPEN INPUT IN-FILE", "    IF WS-FS NOT = '00'",
        "        PERFORM 9999-ABEND", "    END-IF", "    CLOSE IN-FILE", "    STOP RUN.",
        "9999-ABEND.", "    DISPLAY 'ABEND ' WS-FS", "    STOP RUN."},
       {},
       "ABEND 35|"},
      {"a go to the exit paragraph",
       {"MAIN-PARA.", "    OPEN INPUT IN-FILE", "    IF WS-FS NOT = '00' GO TO 9999-EXIT.",
        "    READ IN-FILE", "    CLOSE IN-FILE.", "9999-EXIT.", "    DISPLAY 'EXIT ' WS-FS",
        "    STOP RUN."},
       {},
       "EXIT 35|"},
      {"evaluate of the status with other",
       {"MAIN-PARA.", "    OPEN INPUT IN-FILE", "    EVALUATE WS-FS",
        "      WHEN '00' DISPLAY 'OPENED'",
        "      WHEN OTHER DISPLAY 'OPEN FAILED ' WS-FS STOP RUN", "    END-EVALUATE",
        "    CLOSE IN-FILE", "    STOP RUN."},
       {},
       "OPEN FAILED 35|"},
      {"evaluate true on a condition name",
       {"MAIN-PARA.", "    OPEN INPUT IN-FILE", "    EVALUATE TRUE",
        "      WHEN FS-MISSING DISPLAY 'MISSING ' WS-FS STOP RUN",
        "      WHEN OTHER DISPLAY 'OPENED'", "    END-EVALUATE", "    CLOSE IN-FILE",
        "    STOP RUN."},
       {},
       "MISSING 35|"},
      {"not a condition name on the status",
       {"MAIN-PARA.", "    OPEN INPUT IN-FILE",
        "    IF NOT FS-OK DISPLAY 'OPEN FAILED ' WS-FS STOP RUN END-IF", "    CLOSE IN-FILE",
        "    STOP RUN."},
       {},
       "OPEN FAILED 35|"},
      {"the first character of the status",
       {"MAIN-PARA.", "    OPEN INPUT IN-FILE", "    IF WS-FS(1:1) NOT = '0'",
        "        DISPLAY 'OPEN FAILED ' WS-FS STOP RUN END-IF", "    CLOSE IN-FILE",
        "    STOP RUN."},
       {},
       "OPEN FAILED 35|"},
      {"the first item of a status group",
       {"MAIN-PARA.", "    OPEN INPUT OUT-FILE", "    IF WS-FS2-1 NOT = '0'",
        "        DISPLAY 'OPEN FAILED ' WS-FS2 STOP RUN END-IF", "    CLOSE OUT-FILE",
        "    STOP RUN."},
       {},
       "OPEN FAILED 35|"},
      {"created when missing, then opened again",
       {"MAIN-PARA.", "    OPEN I-O IN-FILE", "    IF WS-FS = '35'", "        OPEN OUTPUT IN-FILE",
        "        CLOSE IN-FILE", "        OPEN I-O IN-FILE", "    END-IF",
        "    DISPLAY 'OPEN ' WS-FS", "    CLOSE IN-FILE", "    STOP RUN."},
       {},
       "OPEN 00|"},
      // Faults still found: the OPEN succeeded on the path that goes on.
      {"the path on which the open succeeded stops with the file open",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    IF WS-FS NOT = '00' STOP RUN END-IF",
        "    DISPLAY 'OPEN ' WS-FS", "    STOP RUN."},
       {"FILE_LEFT_OPEN IN-FILE"},
       "OPEN 00|libcob: warning: implicit CLOSE of IN-FILE ('STATIO.DAT')|"},
      // A test that does not rule success out keeps the file open.
      {"a test for another status",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE",
        "    IF WS-FS = '35' CLOSE IN-FILE STOP RUN END-IF", "    OPEN OUTPUT IN-FILE",
        "    DISPLAY 'OPEN ' WS-FS", "    CLOSE IN-FILE", "    STOP RUN."},
       {"DOUBLE_OPEN IN-FILE"},
       "OPEN 41|"},
      // 41: the OPEN failed because the file was open, and it still is.
      {"the status of an open of an open file",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    OPEN OUTPUT IN-FILE", "    IF WS-FS = '41'",
        "        DISPLAY 'ALREADY OPEN ' WS-FS STOP RUN", "    END-IF", "    CLOSE IN-FILE",
        "    STOP RUN."},
       {"DOUBLE_OPEN IN-FILE", "FILE_LEFT_OPEN IN-FILE"},
       "ALREADY OPEN 41|libcob: warning: implicit CLOSE of IN-FILE ('STATIO.DAT')|"},
      // The status tells of the READ, not of the OPEN: the file is open.
      {"the status tested after a read",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    CLOSE IN-FILE", "    OPEN INPUT IN-FILE",
        "    READ IN-FILE", "    IF WS-FS NOT = '00' DISPLAY 'READ ' WS-FS STOP RUN END-IF",
        "    CLOSE IN-FILE", "    STOP RUN."},
       {"FILE_LEFT_OPEN IN-FILE"},
       "READ 10|libcob: warning: implicit CLOSE of IN-FILE ('STATIO.DAT')|"},
      // A loop ended by the status, not by AT END, closes after it.
      {"a read loop until the status is not 00",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    MOVE 'A' TO IN-REC", "    WRITE IN-REC",
        "    CLOSE IN-FILE", "    OPEN INPUT IN-FILE", "    PERFORM UNTIL WS-FS NOT = '00'",
        "        READ IN-FILE", "        IF WS-FS = '00' DISPLAY IN-REC END-IF", "    END-PERFORM",
        "    CLOSE IN-FILE", "    DISPLAY 'CLOSE ' WS-FS", "    STOP RUN."},
       {},
       "A         |CLOSE 00|"},
      {"a read loop with at end until the status is not 00",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    MOVE 'A' TO IN-REC", "    WRITE IN-REC",
        "    CLOSE IN-FILE", "    OPEN INPUT IN-FILE", "    PERFORM UNTIL WS-FS NOT = '00'",
        "        READ IN-FILE AT END DISPLAY 'END ' WS-FS", "          NOT AT END DISPLAY IN-REC",
        "        END-READ", "    END-PERFORM", "    CLOSE IN-FILE", "    DISPLAY 'CLOSE ' WS-FS",
        "    STOP RUN."},
       {},
       "A         |END 10|CLOSE 00|"},
      // The outcome copied into an item by the arms of the status test,
      // and that item tested: as a test of the status.
      {"the outcome moved to an item and tested by its condition name",
       {"MAIN-PARA.", "    MOVE 8 TO APPL-RESULT", "    OPEN INPUT IN-FILE", "    IF WS-FS = '00'",
        "        MOVE 0 TO APPL-RESULT", "    ELSE", "        MOVE 12 TO APPL-RESULT", "    END-IF",
        "    IF APPL-AOK", "        CONTINUE", "    ELSE", "        DISPLAY 'OPEN FAILED ' WS-FS",
        "        PERFORM 9999-ABEND", "    END-IF", "    READ IN-FILE", "    CLOSE IN-FILE",
        "    STOP RUN.", "9999-ABEND.", "    STOP RUN."},
       {},
       "OPEN FAILED 35|"},
      {"the outcome moved to an item and evaluated",
       {"MAIN-PARA.", "    OPEN INPUT IN-FILE", "    EVALUATE TRUE",
        "      WHEN FS-OK MOVE 'Y' TO WS-FLAG", "      WHEN OTHER MOVE 'N' TO WS-FLAG",
        "    END-EVALUATE", "    EVALUATE WS-FLAG", "      WHEN 'Y' CONTINUE",
        "      WHEN OTHER DISPLAY 'OPEN FAILED ' WS-FS STOP RUN", "    END-EVALUATE",
        "    CLOSE IN-FILE", "    STOP RUN."},
       {},
       "OPEN FAILED 35|"},
      // A flag set only where the OPEN failed, its VALUE left alone where
      // it succeeded: a test of the flag runs only where the OPEN failed.
      {"a flag set where an open extend failed, tested after a performed check",
       {"MAIN-PARA.", "    OPEN EXTEND IN-FILE", "    PERFORM 1000-CHECK", "    IF WS-DONE",
        "        DISPLAY 'GIVING UP ' WS-FS", "        STOP RUN", "    END-IF", "    CLOSE IN-FILE",
        "    STOP RUN.", "1000-CHECK.", "    IF WS-FS NOT = '00'", "        MOVE 'Y' TO WS-FLAG",
        "    END-IF."},
       {},
       "GIVING UP 35|"},
      {"a flag set true where an open i-o failed",
       {"MAIN-PARA.", "    MOVE 'N' TO WS-FLAG", "    OPEN I-O IN-FILE", "    EVALUATE WS-FS",
        "      WHEN '00' CONTINUE", "      WHEN OTHER SET WS-DONE TO TRUE", "    END-EVALUATE",
        "    IF WS-DONE DISPLAY 'GIVING UP ' WS-FS GOBACK END-IF", "    CLOSE IN-FILE",
        "    GOBACK."},
       {},
       "GIVING UP 35|"},
      // The flag held the value already where the OPEN succeeded.
      {"a flag the path that opened already held",
       {"MAIN-PARA.", "    MOVE 'Y' TO WS-FLAG", "    OPEN OUTPUT IN-FILE",
        "    IF WS-FS NOT = '00' MOVE 'Y' TO WS-FLAG END-IF",
        "    IF WS-DONE DISPLAY 'GIVING UP ' WS-FS STOP RUN END-IF", "    CLOSE IN-FILE",
        "    STOP RUN."},
       {"FILE_LEFT_OPEN IN-FILE"},
       "GIVING UP 00|libcob: warning: implicit CLOSE of IN-FILE ('STATIO.DAT')|"},
      // Each OPEN in a paragraph of its own; the second fails, and its arm
      // closes the first file before the abend.
      {"two opens each with its outcome moved to an item",
       {"MAIN-PARA.",
        "    PERFORM 0000-OUT-OPEN",
        "    PERFORM 0100-IN-OPEN",
        "    CLOSE IN-FILE OUT-FILE",
        "    STOP RUN.",
        "0000-OUT-OPEN.",
        "    OPEN OUTPUT OUT-FILE",
        "    IF WS-FS2 = '00'",
        "        MOVE 0 TO APPL-RESULT",
        "    ELSE",
        "        MOVE 12 TO APPL-RESULT",
        "    END-IF",
        "    IF NOT APPL-AOK PERFORM 9999-ABEND END-IF.",
        "0100-IN-OPEN.",
        "    OPEN INPUT IN-FILE",
        "    IF WS-FS = '00'",
        "        MOVE 0 TO APPL-RESULT",
        "    ELSE",
        "        MOVE 12 TO APPL-RESULT",
        "    END-IF",
        "    IF APPL-AOK",
        "        CONTINUE",
        "    ELSE",
        "        DISPLAY 'ERROR OPENING IN ' WS-FS",
        "        CLOSE OUT-FILE",
        "        PERFORM 9999-ABEND",
        "    END-IF.",
        "9999-ABEND.",
        "    STOP RUN."},
       {},
       "ERROR OPENING IN 35|"},
      // A value the item got after the test tells nothing of the OPEN.
      {"the item given a value after the status test",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    IF WS-FS = '00'",
        "        MOVE 0 TO APPL-RESULT", "    ELSE", "        MOVE 12 TO APPL-RESULT", "    END-IF",
        "    MOVE 12 TO APPL-RESULT", "    IF APPL-AOK", "        CONTINUE", "    ELSE",
        "        DISPLAY 'ABEND ' WS-FS", "        STOP RUN", "    END-IF", "    CLOSE IN-FILE",
        "    STOP RUN."},
       {"FILE_LEFT_OPEN IN-FILE"},
       "ABEND 00|libcob: warning: implicit CLOSE of IN-FILE ('STATIO.DAT')|"},
      // After the last READ, a test that holds for success and for the end
      // of the file leaves out only a failed READ.
      {"a close under a test for success or the end of the file",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    MOVE 'A' TO IN-REC", "    WRITE IN-REC",
        "    CLOSE IN-FILE", "    OPEN INPUT IN-FILE", "    PERFORM UNTIL NOT FS-OK",
        "        READ IN-FILE", "    END-PERFORM", "    IF FS-OK OR WS-FS = '10'",
        "        CLOSE IN-FILE", "        DISPLAY 'CLOSE ' WS-FS", "    END-IF", "    STOP RUN."},
       {},
       "CLOSE 00|"},
      {"a read error found by two tests in turn",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    CLOSE IN-FILE", "    OPEN INPUT IN-FILE",
        "    READ IN-FILE", "    IF WS-FS = '00'", "        CLOSE IN-FILE", "    ELSE",
        "        IF WS-FS = '10'", "            CLOSE IN-FILE",
        "            DISPLAY 'CLOSE ' WS-FS", "        ELSE",
        "            DISPLAY 'READ ERROR ' WS-FS", "            STOP RUN", "        END-IF",
        "    END-IF", "    STOP RUN."},
       {},
       "CLOSE 00|"},
      // The end of the file is an ordinary outcome: left open there.
      {"a close under a test for success only",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    CLOSE IN-FILE", "    OPEN INPUT IN-FILE",
        "    READ IN-FILE", "    IF FS-OK CLOSE IN-FILE END-IF", "    DISPLAY 'READ ' WS-FS",
        "    STOP RUN."},
       {"FILE_LEFT_OPEN IN-FILE"},
       "READ 10|libcob: warning: implicit CLOSE of IN-FILE ('STATIO.DAT')|"},
      // The CLOSE at the end sets the status to 00: the loop surely goes
      // round and reads the closed file (47), which ends it.
      {"a loop until the status is not 00 that closes at the end of the file",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    MOVE 'A' TO IN-REC", "    WRITE IN-REC",
        "    CLOSE IN-FILE", "    OPEN INPUT IN-FILE", "    PERFORM UNTIL WS-FS NOT = '00'",
        "        READ IN-FILE AT END CLOSE IN-FILE", "          NOT AT END DISPLAY IN-REC",
        "        END-READ", "    END-PERFORM", "    DISPLAY 'OUT ' WS-FS", "    STOP RUN."},
       {"READ_BEFORE_OPEN IN-FILE"},
       "A         |OUT 47|"},
      {"a loop until a flag set with the close at the end of the file",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    MOVE 'A' TO IN-REC", "    WRITE IN-REC",
        "    CLOSE IN-FILE", "    OPEN INPUT IN-FILE", "    PERFORM UNTIL WS-DONE",
        "        READ IN-FILE AT END SET WS-DONE TO TRUE CLOSE IN-FILE",
        "          NOT AT END DISPLAY IN-REC", "        END-READ", "    END-PERFORM",
        "    DISPLAY 'OUT ' WS-FS", "    STOP RUN."},
       {},
       "A         |OUT 00|"},
      // Loops whose body may run no time, or surely runs none: what it
      // opens or closes is not surely done.
      {"a count that is zero",
       {"MAIN-PARA.", "    MOVE 0 TO APPL-RESULT", "    PERFORM APPL-RESULT TIMES",
        "        OPEN OUTPUT IN-FILE", "    END-PERFORM", "    DISPLAY 'DONE'", "    STOP RUN."},
       {},
       "DONE|"},
      {"a condition true from its value clause",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    PERFORM UNTIL WS-FLAG = 'N'",
        "        CLOSE IN-FILE", "    END-PERFORM", "    CLOSE IN-FILE",
        "    DISPLAY 'CLOSE ' WS-FS", "    STOP RUN."},
       {},
       "CLOSE 00|"},
      {"a condition that may hold before the first round",
       {"MAIN-PARA.", "    OPEN OUTPUT OUT-FILE", "    IF WS-FS2 = '00' MOVE 'Y' TO WS-FLAG END-IF",
        "    PERFORM UNTIL WS-DONE", "        CLOSE OUT-FILE", "        SET WS-DONE TO TRUE",
        "    END-PERFORM", "    CLOSE OUT-FILE", "    DISPLAY 'CLOSE ' WS-FS2", "    STOP RUN."},
       {},
       "CLOSE 00|"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const RunCase& c = cases[i];
    SCOPED_TRACE(c.name);
    std::string source = testing::fixed_source({STATUS_HEAD});
    for (const char* line : c.procedure) source += std::string("       ") + line + "\n";
    frontend::ParseResult parsed = frontend::parse_cobol(source, "statio.cbl");
    ASSERT_TRUE(parsed.ast);
    ASSERT_TRUE(parsed.errors.empty()) << parsed.errors.front().text();
    IOSequenceAnalyzer analyzer;
    EXPECT_EQ(kinds(analyzer.analyze(*parsed.ast)), c.expected);
    if (!testing::cobc_available()) continue;
    const std::filesystem::path dir = testing::make_scratch_dir("korvane-io-status-");
    std::filesystem::remove(dir / "STATIO.DAT");
    std::filesystem::remove(dir / "STATIO.OUT");
    expect_cobc_run_shows(dir, "status" + std::to_string(i), source, c.run_output);
  }
}

// A statement on a file the walk knows to be open, or not open, fails with a
// status it knows for sure (41, 42, 47, 48): a test of the status then runs
// only the arms that status allows (an OPEN that may find the file closed is
// still taken for a second OPEN). A status written since, or one that
// differs between the paths that meet, is not known.
TEST(IOSequence, ASureFailureStatusDecidesTheTestsOfIt) {
  const std::vector<RunCase> cases = {
      {"a second open fails with 41: the test of it closes the file",
       {"MAIN-PARA.", "    OPEN OUTPUT IN-FILE", "    OPEN INPUT IN-FILE",
        "    DISPLAY 'OPEN ' WS-FS", "    IF WS-FS NOT = '00' CLOSE IN-FILE END-IF",
        "    READ IN-FILE", "    DISPLAY 'READ ' WS-FS", "    STOP RUN."},
       {"DOUBLE_OPEN IN-FILE", "READ_BEFORE_OPEN IN-FILE"},
       "OPEN 41|READ 47|"},
      {"a close of a file never opened fails with 42",
       {"MAIN-PARA.", "    CLOSE IN-FILE", "    DISPLAY 'CLOSE ' WS-FS",
        "    IF WS-FS = '42' OPEN OUTPUT IN-FILE ELSE WRITE IN-REC END-IF", "    CLOSE IN-FILE",
        "    DISPLAY 'DONE ' WS-FS", "    STOP RUN."},
       {"CLOSE_NOT_OPEN IN-FILE"},
       "CLOSE 42|DONE 00|"},
      {"an evaluate after a read of a file not open (47)",
       {"MAIN-PARA.", "    READ IN-FILE", "    DISPLAY 'READ ' WS-FS", "    EVALUATE WS-FS",
        "      WHEN '00' CLOSE IN-FILE", "      WHEN '47' OPEN OUTPUT IN-FILE", "    END-EVALUATE",
        "    CLOSE IN-FILE", "    STOP RUN."},
       {"READ_BEFORE_OPEN IN-FILE"},
       "READ 47|"},
      {"a write of a file not open fails with 48, in a performed paragraph",
       {"MAIN-PARA.", "    WRITE IN-REC", "    PERFORM CHECK-WRITE", "    STOP RUN.",
        "CHECK-WRITE.", "    IF WS-FS NOT = '48' CLOSE IN-FILE END-IF",
        "    DISPLAY 'WRITE ' WS-FS."},
       {"WRITE_BEFORE_OPEN IN-FILE"},
       "WRITE 48|"},
      {"a status written since is not known",
       {"MAIN-PARA.", "    CLOSE IN-FILE", "    MOVE '00' TO WS-FS",
        "    IF WS-FS = '42' OPEN OUTPUT IN-FILE", "    ELSE DISPLAY 'ELSE' WRITE IN-REC END-IF",
        "    STOP RUN."},
       {"CLOSE_NOT_OPEN IN-FILE", "WRITE_BEFORE_OPEN IN-FILE", "FILE_LEFT_OPEN IN-FILE"},
       "ELSE|"},
      {"an open of a file only some paths opened",
       {"MAIN-PARA.", "    IF WS-FLAG = 'Y' OPEN OUTPUT IN-FILE END-IF", "    OPEN OUTPUT IN-FILE",
        "    IF WS-FS NOT = '00' DISPLAY 'FAILED' STOP RUN END-IF", "    CLOSE IN-FILE",
        "    DISPLAY 'CLOSE ' WS-FS", "    STOP RUN."},
       {"DOUBLE_OPEN IN-FILE"},
       "CLOSE 00|"},
      {"statuses that differ between the paths that meet",
       {"MAIN-PARA.", "    IF WS-FLAG = 'Y' CLOSE IN-FILE", "    ELSE OPEN OUTPUT IN-FILE END-IF",
        "    IF WS-FS = '42' STOP RUN END-IF", "    CLOSE IN-FILE", "    DISPLAY 'CLOSE ' WS-FS",
        "    CLOSE IN-FILE", "    STOP RUN."},
       {"CLOSE_NOT_OPEN IN-FILE", "FILE_LEFT_OPEN IN-FILE", "DOUBLE_CLOSE IN-FILE"},
       "CLOSE 00|"},
  };
  expect_runs_as_reported(cases, "sure");
}

// A called I/O module writes and closes its file on separate calls, as its
// operation code says: the file stays open between calls by design, so its
// GOBACK or EXIT PROGRAM with the file open is no fault, and a later call
// finds the file as an earlier one left it (its CLOSE is no CLOSE of a file
// never opened). A module that ends every call by STOP RUN keeps nothing
// open: there both claims stand, each shown by a run that calls it so.
TEST(IOSequence, ACalledModuleMayKeepItsFilesOpenBetweenCalls) {
  struct Case {
    const char* end;
    std::vector<const char*> calls;
    Texts expected;
    const char* run_output;
  };
  const std::vector<Case> cases = {
      {"GOBACK", {"W", "C"}, {}, "WRITE 00|CLOSE 00|BACK|"},
      {"EXIT PROGRAM", {"W", "C"}, {}, "WRITE 00|CLOSE 00|BACK|"},
      {"STOP RUN",
       {"W"},
       {"CLOSE_NOT_OPEN IO-FILE", "FILE_LEFT_OPEN IO-FILE"},
       "WRITE 00|libcob: warning: implicit CLOSE of IO-FILE ('MODIO.DAT')|"},
      {"STOP RUN", {"C"}, {"CLOSE_NOT_OPEN IO-FILE", "FILE_LEFT_OPEN IO-FILE"}, "CLOSE 42|"},
  };
  const std::filesystem::path dir = testing::make_scratch_dir("korvane-io-module-");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(c.end) + " " + c.calls.front());
    std::string text = testing::fixed_source(
        {"IDENTIFICATION DIVISION.", "PROGRAM-ID. CALLER.", "PROCEDURE DIVISION."});
    for (const char* call : c.calls)
      text += std::string("           CALL 'FILEIO' USING BY CONTENT '") + call + "'\n";
    text += testing::fixed_source({"    DISPLAY 'BACK'",
                                   "    STOP RUN.",
                                   "END PROGRAM CALLER.",
                                   "IDENTIFICATION DIVISION.",
                                   "PROGRAM-ID. FILEIO.",
                                   "ENVIRONMENT DIVISION.",
                                   "INPUT-OUTPUT SECTION.",
                                   "FILE-CONTROL.",
                                   "    SELECT IO-FILE ASSIGN TO 'MODIO.DAT'",
                                   "        FILE STATUS IS WS-FS.",
                                   "DATA DIVISION.",
                                   "FILE SECTION.",
                                   "FD IO-FILE.",
                                   "01 IO-REC PIC X(10).",
                                   "WORKING-STORAGE SECTION.",
                                   "01 WS-FS PIC XX.",
                                   "01 WS-OPEN PIC X VALUE 'N'.",
                                   "LINKAGE SECTION.",
                                   "01 LK-OPER PIC X.",
                                   "PROCEDURE DIVISION USING LK-OPER.",
                                   "    EVALUATE LK-OPER",
                                   "      WHEN 'W' IF WS-OPEN = 'N'",
                                   "          OPEN OUTPUT IO-FILE MOVE 'Y' TO WS-OPEN",
                                   "        END-IF",
                                   "        MOVE 'A' TO IO-REC WRITE IO-REC",
                                   "        DISPLAY 'WRITE ' WS-FS",
                                   "      WHEN 'C' CLOSE IO-FILE DISPLAY 'CLOSE ' WS-FS",
                                   "    END-EVALUATE"});
    text += std::string("           ") + c.end + ".\n       END PROGRAM FILEIO.\n";
    frontend::ParseResult parsed = frontend::parse_cobol(text, "module.cbl");
    ASSERT_TRUE(parsed.ast);
    ASSERT_TRUE(parsed.errors.empty()) << parsed.errors.front().text();
    ASSERT_EQ(parsed.ast->sibling_programs.size(), 1u);
    IOSequenceAnalyzer analyzer;
    EXPECT_EQ(kinds(analyzer.analyze(*parsed.ast->sibling_programs.front())), c.expected);
    if (!testing::cobc_available()) continue;
    std::filesystem::remove(dir / "MODIO.DAT");
    expect_cobc_run_shows(dir, "module" + std::to_string(i), text, c.run_output);
  }
  // A program after the first one of the file that a program of the file
  // calls is called too, without USING: its own switch opens its file on
  // the first call and reads and closes it on the next. No CALL of it, and
  // it may be a main program of its own.
  const struct {
    const char* call;
    Texts expected;
    const char* run_output;
  } siblings[] = {
      {"CALL 'SIBIO'", {}, "OPEN 00|READ 00|CLOSE 00|BACK|"},
      {"DISPLAY 'NONE'",
       {"READ_BEFORE_OPEN IO-FILE", "CLOSE_NOT_OPEN IO-FILE", "FILE_LEFT_OPEN IO-FILE"},
       "NONE|NONE|BACK|"},
  };
  testing::write_file_at(dir / "SIBIO.DAT", "HELLO\n");
  for (std::size_t i = 0; i < std::size(siblings); ++i) {
    const auto& c = siblings[i];
    SCOPED_TRACE(c.call);
    const std::string text = testing::fixed_source({"IDENTIFICATION DIVISION.",
                                                    "PROGRAM-ID. SIBMAIN.",
                                                    "PROCEDURE DIVISION.",
                                                    (std::string("    ") + c.call).c_str(),
                                                    (std::string("    ") + c.call).c_str(),
                                                    "    DISPLAY 'BACK'",
                                                    "    STOP RUN.",
                                                    "END PROGRAM SIBMAIN.",
                                                    "IDENTIFICATION DIVISION.",
                                                    "PROGRAM-ID. SIBIO.",
                                                    "ENVIRONMENT DIVISION.",
                                                    "INPUT-OUTPUT SECTION.",
                                                    "FILE-CONTROL.",
                                                    "    SELECT IO-FILE ASSIGN TO 'SIBIO.DAT'",
                                                    "        ORGANIZATION LINE SEQUENTIAL",
                                                    "        FILE STATUS IS WS-FS.",
                                                    "DATA DIVISION.",
                                                    "FILE SECTION.",
                                                    "FD IO-FILE.",
                                                    "01 IO-REC PIC X(5).",
                                                    "WORKING-STORAGE SECTION.",
                                                    "01 WS-FS PIC XX.",
                                                    "01 WS-CALLS PIC 9 VALUE 0.",
                                                    "PROCEDURE DIVISION.",
                                                    "    ADD 1 TO WS-CALLS",
                                                    "    IF WS-CALLS = 1",
                                                    "        OPEN INPUT IO-FILE",
                                                    "        DISPLAY 'OPEN ' WS-FS",
                                                    "    ELSE",
                                                    "        READ IO-FILE END-READ",
                                                    "        DISPLAY 'READ ' WS-FS",
                                                    "        CLOSE IO-FILE",
                                                    "        DISPLAY 'CLOSE ' WS-FS",
                                                    "    END-IF",
                                                    "    GOBACK.",
                                                    "END PROGRAM SIBIO."});
    frontend::ParseResult parsed = frontend::parse_cobol(text, "siblings.cbl");
    ASSERT_TRUE(parsed.ast);
    ASSERT_TRUE(parsed.errors.empty()) << parsed.errors.front().text();
    ASSERT_EQ(parsed.ast->sibling_programs.size(), 1u);
    EXPECT_EQ(kinds(IOSequenceAnalyzer().analyze(*parsed.ast->sibling_programs.front())),
              c.expected);
    if (!testing::cobc_available()) continue;
    expect_cobc_run_shows(dir, "sibling" + std::to_string(i), text, c.run_output);
  }
  // Without USING, nothing says the program is called: its GOBACK ends the
  // run with the file open.
  const IOSequenceReport main_program =
      run({HEAD, "MAIN-PARA.", "    OPEN INPUT IN-FILE", "    GOBACK."});
  EXPECT_EQ(kinds(main_program), Texts{"FILE_LEFT_OPEN IN-FILE"});
  // A DL/I batch program gets its PCBs through USING, but IMS runs it once.
  const IOSequenceReport dli =
      run({"IDENTIFICATION DIVISION.", "PROGRAM-ID. DLIPGM.", "ENVIRONMENT DIVISION.",
           "INPUT-OUTPUT SECTION.", "FILE-CONTROL.", "    SELECT IN-FILE ASSIGN TO INFILE.",
           "DATA DIVISION.", "FILE SECTION.", "FD IN-FILE.", "01 IN-REC PIC X(80).",
           "LINKAGE SECTION.", "01 DB-PCB PIC X(40).", "PROCEDURE DIVISION USING DB-PCB.",
           "    ENTRY 'DLITCBL' USING DB-PCB.", "    OPEN INPUT IN-FILE", "    GOBACK."});
  EXPECT_EQ(kinds(dli), Texts{"FILE_LEFT_OPEN IN-FILE"});
}

struct DeclarativeCase {
  const char* name;
  // The rest of the declarative's paragraph; then the main section.
  std::vector<const char*> declarative;
  std::vector<const char*> main;
  Texts expected;
  // What the cobc run shows, as one line with "|" for each line end.
  const char* run_output;
};

TEST(IOSequence, DeclarativesStartFromTheStateTheFailedStatementLeaves) {
  const std::vector<DeclarativeCase> cases = {
      // The OPEN failed, so the file is not open for the declarative's OPEN.
      {"failed open retried in the declarative",
       {"    IF WS-N = 1", "        OPEN OUTPUT IN-FILE", "        DISPLAY 'D-OPEN ' WS-FS",
        "    END-IF."},
       {"    OPEN INPUT IN-FILE", "    DISPLAY 'OPEN ' WS-FS", "    CLOSE IN-FILE",
        "    DISPLAY 'CLOSE ' WS-FS", "    STOP RUN."},
       {},
       "DECL 35|D-OPEN 00|OPEN 00|CLOSE 00|"},
      // A CLOSE of an open file that enters the declarative has failed; the
      // file may still be open there, so its CLOSE is not a second one, nor
      // is the OPEN after it. A failed OPEN leaves the file not open: the
      // declarative's CLOSE after the first OPEN finds it never opened,
      // after the second one closed.
      {"close of an open file, closed again in the declarative",
       {"    CLOSE IN-FILE", "    DISPLAY 'D-CLOSE ' WS-FS."},
       {"    OPEN OUTPUT IN-FILE", "    DISPLAY 'OPEN ' WS-FS", "    CLOSE IN-FILE",
        "    DISPLAY 'CLOSE ' WS-FS", "    OPEN EXTEND IN-FILE", "    DISPLAY 'OPEN ' WS-FS",
        "    CLOSE IN-FILE", "    DISPLAY 'CLOSE ' WS-FS", "    STOP RUN."},
       {"CLOSE_NOT_OPEN IN-FILE", "DOUBLE_CLOSE IN-FILE"},
       "OPEN 00|CLOSE 00|OPEN 00|CLOSE 00|"},
      // The file a CLOSE finds not open stays so: the declarative's CLOSE
      // fails as well.
      {"close of a file never opened, closed again in the declarative",
       {"    IF WS-N = 1", "        CLOSE IN-FILE", "        DISPLAY 'D-CLOSE ' WS-FS",
        "    END-IF."},
       {"    CLOSE IN-FILE", "    DISPLAY 'CLOSE ' WS-FS", "    STOP RUN."},
       {"CLOSE_NOT_OPEN IN-FILE", "CLOSE_NOT_OPEN IN-FILE"},
       "DECL 42|DECL 42|D-CLOSE 42|CLOSE 42|"},
      // A declarative that leaves the file alone does not hide a second CLOSE.
      {"close twice, the declarative not closing",
       {"    DISPLAY 'D-NONE'."},
       {"    OPEN OUTPUT IN-FILE", "    CLOSE IN-FILE", "    DISPLAY 'CLOSE ' WS-FS",
        "    CLOSE IN-FILE", "    DISPLAY 'CLOSE ' WS-FS", "    STOP RUN."},
       {"DOUBLE_CLOSE IN-FILE"},
       "CLOSE 00|DECL 42|D-NONE|CLOSE 42|"},
      // A failed READ leaves the file open: an OPEN in the declarative fails.
      {"read at the end, opened again in the declarative",
       {"    IF WS-N = 1", "        OPEN INPUT IN-FILE", "        DISPLAY 'D-OPEN ' WS-FS",
        "    END-IF."},
       {"    OPEN OUTPUT IN-FILE", "    CLOSE IN-FILE", "    OPEN INPUT IN-FILE",
        "    DISPLAY 'OPEN ' WS-FS", "    READ IN-FILE", "    DISPLAY 'READ ' WS-FS",
        "    CLOSE IN-FILE", "    DISPLAY 'CLOSE ' WS-FS", "    STOP RUN."},
       {"DOUBLE_OPEN IN-FILE"},
       "OPEN 00|DECL 10|DECL 41|D-OPEN 41|READ 41|CLOSE 00|"},
      // The OPEN failed (no file): the file is not open for the
      // declarative's READ.
      {"failed open, read in the declarative",
       {"    IF WS-N = 1", "        READ IN-FILE", "        DISPLAY 'D-READ ' WS-FS",
        "    END-IF."},
       {"    OPEN INPUT IN-FILE", "    DISPLAY 'OPEN ' WS-FS", "    CLOSE IN-FILE",
        "    STOP RUN."},
       {"READ_BEFORE_OPEN IN-FILE"},
       "DECL 35|DECL 47|D-READ 47|OPEN 47|DECL 42|"},
      // An OPEN of an open file leaves it open: the declarative's CLOSE
      // closes it, and control goes on from there. Had the first OPEN
      // failed, the declarative's CLOSE would find the file not open.
      {"open of an open file, closed in the declarative",
       {"    CLOSE IN-FILE", "    DISPLAY 'D-CLOSE ' WS-FS."},
       {"    OPEN OUTPUT IN-FILE", "    OPEN OUTPUT IN-FILE", "    DISPLAY 'OPEN ' WS-FS",
        "    STOP RUN."},
       {"CLOSE_NOT_OPEN IN-FILE", "DOUBLE_OPEN IN-FILE"},
       "DECL 41|D-CLOSE 00|OPEN 00|"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const DeclarativeCase& c = cases[i];
    SCOPED_TRACE(c.name);
    std::string source = testing::fixed_source({DECL_HEAD});
    for (const char* line : c.declarative) source += std::string("       ") + line + "\n";
    source += "       END DECLARATIVES.\n       MAIN SECTION.\n       MAIN-PARA.\n";
    for (const char* line : c.main) source += std::string("       ") + line + "\n";
    frontend::ParseResult parsed = frontend::parse_cobol(source, "declio.cbl");
    ASSERT_TRUE(parsed.ast);
    ASSERT_TRUE(parsed.errors.empty()) << parsed.errors.front().text();
    IOSequenceAnalyzer analyzer;
    EXPECT_EQ(kinds(analyzer.analyze(*parsed.ast)), c.expected);
    if (!testing::cobc_available()) continue;
    // No data file left by an earlier case.
    const std::filesystem::path dir = testing::make_scratch_dir("korvane-io-decl-");
    std::filesystem::remove(dir / "DECLIO.DAT");
    expect_cobc_run_shows(dir, "decl" + std::to_string(i), source, c.run_output);
  }
}

// SORT and MERGE open, read, write and close their USING and GIVING files
// themselves; an I/O error there runs the file's USE procedure (IBM runs it;
// cobc reports no error on those files and runs none). The walk enters it as
// a branch, with the file open or not.
TEST(IOSequence, SortAndMergeFilesEnterTheirDeclaratives) {
  struct Case {
    const char* name;
    const char* use;
    const char* declarative;
    const char* statement;
    // The statement's last line.
    const char* ending;
    Texts expected;
  };
  const std::vector<Case> cases = {
      {"a USING file",
       "    USE AFTER ERROR PROCEDURE ON IN-FILE.",
       "    READ LOG-FILE.",
       "    SORT SRT-FILE ON ASCENDING KEY SRT-REC USING IN-FILE",
       "        GIVING OUT-FILE",
       {"READ_BEFORE_OPEN LOG-FILE"}},
      {"a GIVING file by its open mode",
       "    USE AFTER ERROR PROCEDURE ON OUTPUT.",
       "    READ LOG-FILE.",
       "    SORT SRT-FILE ON ASCENDING KEY SRT-REC USING IN-FILE",
       "        GIVING OUT-FILE",
       {"READ_BEFORE_OPEN LOG-FILE"}},
      {"a MERGE's USING file",
       "    USE AFTER ERROR PROCEDURE ON IN-FILE.",
       "    READ LOG-FILE.",
       "    MERGE SRT-FILE ON ASCENDING KEY SRT-REC USING IN-FILE OUT-FILE",
       "        OUTPUT PROCEDURE IS P-OUT",
       {"READ_BEFORE_OPEN LOG-FILE"}},
      // The sort may have opened the file when the error came.
      {"the sort's own file closed in the declarative",
       "    USE AFTER ERROR PROCEDURE ON IN-FILE.",
       "    CLOSE IN-FILE.",
       "    SORT SRT-FILE ON ASCENDING KEY SRT-REC USING IN-FILE",
       "        GIVING OUT-FILE",
       {}},
      {"a file the sort does not use",
       "    USE AFTER ERROR PROCEDURE ON LOG-FILE.",
       "    READ LOG-FILE.",
       "    SORT SRT-FILE ON ASCENDING KEY SRT-REC USING IN-FILE",
       "        GIVING OUT-FILE",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kinds(run({"IDENTIFICATION DIVISION.",
                         "PROGRAM-ID. T2.",
                         "ENVIRONMENT DIVISION.",
                         "INPUT-OUTPUT SECTION.",
                         "FILE-CONTROL.",
                         "    SELECT IN-FILE ASSIGN TO INFILE.",
                         "    SELECT OUT-FILE ASSIGN TO OUTFILE.",
                         "    SELECT LOG-FILE ASSIGN TO LOGFILE.",
                         "    SELECT SRT-FILE ASSIGN TO SRTWK.",
                         "DATA DIVISION.",
                         "FILE SECTION.",
                         "FD IN-FILE.",
                         "01 IN-REC PIC X(80).",
                         "FD OUT-FILE.",
                         "01 OUT-REC PIC X(80).",
                         "FD LOG-FILE.",
                         "01 LOG-REC PIC X(80).",
                         "SD SRT-FILE.",
                         "01 SRT-REC PIC X(80).",
                         "PROCEDURE DIVISION.",
                         "DECLARATIVES.",
                         "D-SORT SECTION.",
                         c.use,
                         "D-SORT-1.",
                         c.declarative,
                         "END DECLARATIVES.",
                         "MAIN SECTION.",
                         "MAIN-PARA.",
                         c.statement,
                         c.ending,
                         "    STOP RUN.",
                         "P-OUT.",
                         "    RETURN SRT-FILE AT END CONTINUE END-RETURN."})),
              c.expected);
  }
}

// Of an OPEN of several files, the one that failed into a declarative for
// one file only is that file; the others may have opened. A USE on an open
// mode runs only from the files opened in that mode, and is sure of none.
TEST(IOSequence, AFailedOpenIsSureOnlyOfTheFileItsDeclarativeNames) {
  struct Case {
    const char* use;
    const char* open;
    const char* close;
    Texts expected;
  };
  const std::vector<Case> cases = {
      {"    USE AFTER ERROR PROCEDURE ON IN-FILE.",
       "    OPEN INPUT IN-FILE OUTPUT OUT-FILE",
       "    CLOSE IN-FILE OUT-FILE",
       {"READ_BEFORE_OPEN IN-FILE"}},
      {"    USE AFTER ERROR PROCEDURE ON INPUT.",
       "    OPEN INPUT IN-FILE OUTPUT OUT-FILE",
       "    CLOSE IN-FILE OUT-FILE",
       {}},
      // Not entered: OUT-FILE is opened for output.
      {"    USE AFTER ERROR PROCEDURE ON INPUT.",
       "    OPEN OUTPUT OUT-FILE",
       "    CLOSE OUT-FILE",
       {}},
      {"    USE AFTER ERROR PROCEDURE ON OUTPUT.",
       "    OPEN OUTPUT OUT-FILE",
       "    CLOSE OUT-FILE",
       {"READ_BEFORE_OPEN IN-FILE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.use) + c.open);
    EXPECT_EQ(kinds(run({HEAD, "DECLARATIVES.", "D-IN SECTION.", c.use, "D-IN-1.",
                         "    READ IN-FILE", "    WRITE OUT-REC.", "END DECLARATIVES.",
                         "MAIN SECTION.", "MAIN-PARA.", c.open, c.close, "    STOP RUN."})),
              c.expected);
  }
}

// Each paragraph performs the next one twice: 2^30 walks of the last one
// were it walked anew at each PERFORM. A PERFORM that finds the same state
// and loops as one walked before, with the same PERFORMs active where that
// walk could return to one, leaves what that one left, so a plain chain (its
// last paragraph looping by GO TO) is walked whole; so is a chain whose second
// PERFORM runs a range of its own (P2 THRU Q2): each paragraph is reached
// under other PERFORMs on every path, but none the walk below it can end in.
// A declarative on IN-FILE does not keep a walk from being reused where its
// statements enter the declarative as they did in the walk kept (its READ
// enters it on the first path only, as a statement enters one once in a
// run): the chain is walked whole, with the findings a chain of ten gives.
TEST(IOSequence, DoublingPerformChainsAreWalkedOnceEach) {
  struct Case {
    bool own_range;
    const char* declarative;  // its statement; null: none
    Texts expected;
  };
  const Case cases[] = {
      {false, nullptr, {"READ_BEFORE_OPEN IN-FILE", "FILE_LEFT_OPEN OUT-FILE @-"}},
      {true, nullptr, {"READ_BEFORE_OPEN IN-FILE", "FILE_LEFT_OPEN OUT-FILE @-"}},
      {false, "DISPLAY 'IN ERROR'", {"READ_BEFORE_OPEN IN-FILE", "FILE_LEFT_OPEN OUT-FILE @-"}},
      {true, "DISPLAY 'IN ERROR'", {"READ_BEFORE_OPEN IN-FILE", "FILE_LEFT_OPEN OUT-FILE @-"}},
      {false, "CLOSE OUT-FILE", {"READ_BEFORE_OPEN IN-FILE", "DOUBLE_CLOSE OUT-FILE"}},
      {true, "CLOSE OUT-FILE", {"READ_BEFORE_OPEN IN-FILE", "DOUBLE_CLOSE OUT-FILE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.own_range ? "own range " : "") +
                 (c.declarative ? c.declarative : ""));
    std::string source = testing::fixed_source({HEAD});
    if (c.declarative != nullptr)
      source += testing::fixed_source({"DECLARATIVES.", "D-IN SECTION.",
                                       "    USE AFTER ERROR PROCEDURE ON IN-FILE.", "D-IN-1.",
                                       (std::string("    ") + c.declarative + ".").c_str(),
                                       "END DECLARATIVES.", "MAIN SECTION."});
    source += "       P0.\n           OPEN OUTPUT OUT-FILE.\n";
    for (int i = 1; i <= 30; ++i) {
      source += "       P" + std::to_string(i) + ".\n";
      if (i < 30) {
        const std::string next = std::to_string(i + 1);
        source += "           PERFORM P" + next + "\n           PERFORM P" + next +
                  (c.own_range ? " THRU Q" + next : std::string()) + ".\n";
      } else {
        source +=
            "           READ IN-FILE\n           OPEN INPUT IN-FILE\n"
            "           CLOSE IN-FILE\n           IF WS-C = 'Y'\n"
            "               MOVE 'N' TO WS-C\n               GO TO P30\n"
            "           END-IF.\n";
      }
      source += "       Q" + std::to_string(i) + ".\n           EXIT.\n";
    }
    frontend::ParseResult parsed = frontend::parse_cobol(source, "chain.cbl");
    ASSERT_TRUE(parsed.ast);
    IOSequenceAnalyzer analyzer;
    const IOSequenceReport report = analyzer.analyze(*parsed.ast);
    EXPECT_FALSE(analyzer.budget_exhausted());
    EXPECT_EQ(kinds(report), c.expected);

    // The same analyzer runs a small program afresh.
    auto small = testing::parse_lines({HEAD, "MAIN-PARA.", "    CLOSE IN-FILE."});
    ASSERT_TRUE(small);
    EXPECT_EQ(kinds(analyzer.analyze(*small)), Texts{"CLOSE_NOT_OPEN IN-FILE"});
    EXPECT_FALSE(analyzer.budget_exhausted());
  }
}

// B is performed twice from the same state: inside A THRU A-EXIT, where its
// GO TO A-EXIT returns to that PERFORM at A-EXIT's end, and from MAIN-PARA,
// where the same path falls on into D and reads IN-FILE there. The second
// walk is not the first one's again.
TEST(IOSequence, AWalkThatReturnsToAnActivePerformIsNotReusedWhereNoneIsActive) {
  EXPECT_EQ(
      kinds(run({HEAD, "MAIN-PARA.", "    PERFORM A THRU A-EXIT", "    PERFORM B", "    STOP RUN.",
                 "A.", "    PERFORM B.", "A-EXIT.", "    EXIT.", "D.", "    READ IN-FILE",
                 "    STOP RUN.", "B.", "    IF WS-C = 'Y' GO TO A-EXIT END-IF."})),
      Texts{"READ_BEFORE_OPEN IN-FILE"});
}

// Nodes built by hand: names from the operands when the file list is
// empty, blank names skipped, and a READ without a file name ignored.
TEST(IOSequence, DispatchReadsNamesFromTheNodes) {
  using namespace models::statements;
  IOSequenceAnalyzer analyzer;
  IOOpenStatement open(korvane::SourceLocation(3, 8));
  open.add_operand("A-FILE");
  open.add_operand("   ");
  analyzer._dispatch(open);
  EXPECT_EQ(analyzer.state().open, (std::set<std::string>{"A-FILE"}));
  IOReadStatement read(std::nullopt);
  analyzer._dispatch(read);
  IOCloseStatement close(std::nullopt);
  close.add_file("a-file");
  close.add_file(" ");
  analyzer._dispatch(close);
  analyzer._dispatch(close);
  EXPECT_EQ(analyzer.state().closed, (std::set<std::string>{"A-FILE"}));
  auto program =
      testing::parse_lines({HEAD, "MAIN-PARA.", "    CLOSE IN-FILE", "    CLOSE IN-FILE."});
  ASSERT_TRUE(program);
  // A new run starts from nothing: two CLOSEs of a file never opened.
  EXPECT_EQ(kinds(analyzer.analyze(*program)),
            (Texts{"CLOSE_NOT_OPEN IN-FILE", "CLOSE_NOT_OPEN IN-FILE"}));
}

TEST(IOSequence, NamesDifferingInCaseAreOneFile) {
  const IOSequenceReport report =
      run({HEAD, "MAIN-PARA.", "    OPEN INPUT in-file", "    OPEN INPUT in-file",
           "    CLOSE IN-FILE", "    OPEN INPUT IN-FILE", "    CLOSE IN-FILE", "    GOBACK."});
  ASSERT_EQ(kinds(report), Texts{"DOUBLE_OPEN in-file"});
  EXPECT_EQ(report.violations[0].message, "File 'in-file' is already open (duplicate OPEN)");
}

// A GLOBAL file of a container is one file for every program inside it: a
// nested program may be called with it open or closed (and leaves it open
// for its container at GOBACK), and after a CALL of a program that opens or
// closes it the file is as that program returns it. Each case also runs
// under cobc, every I/O statement DISPLAYing its FILE STATUS.
TEST(IOSequence, AGlobalFileIsSharedWithTheProgramsItsContainerCalls) {
  // The container's text: IN-FILE is GLOBAL unless the case hides it.
  auto container = [](const std::vector<const char*>& procedure,
                      const std::vector<const char*>& nested) {
    std::string text = testing::fixed_source(
        {"IDENTIFICATION DIVISION.", "PROGRAM-ID. OUTERIO.", "ENVIRONMENT DIVISION.",
         "INPUT-OUTPUT SECTION.", "FILE-CONTROL.", "    SELECT IN-FILE ASSIGN TO 'GLOBIO.DAT'",
         "        ORGANIZATION LINE SEQUENTIAL FILE STATUS IS WS-FS.", "DATA DIVISION.",
         "FILE SECTION.", "FD IN-FILE IS GLOBAL.", "01 IN-REC PIC X(10).",
         "WORKING-STORAGE SECTION.", "01 WS-FS PIC XX IS GLOBAL.", "PROCEDURE DIVISION."});
    for (const char* line : procedure) text += std::string("       ") + line + "\n";
    for (const char* line : nested) text += std::string("       ") + line + "\n";
    text += "       END PROGRAM OUTERIO.\n";
    return text;
  };
  auto nested = [](const char* name, const std::vector<const char*>& body) {
    std::vector<const char*> lines = {"IDENTIFICATION DIVISION.", name, "PROCEDURE DIVISION."};
    lines.insert(lines.end(), body.begin(), body.end());
    return lines;
  };
  auto join = [](std::vector<const char*> a, const std::vector<const char*>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const struct {
    const char* name;
    std::vector<const char*> procedure;
    std::vector<const char*> nested;
    Texts expected;  // "PROGRAM: KIND FILE"
    const char* run_output;
  } cases[] = {
      {"opened and closed by the container, read by the nested program",
       {"    OPEN INPUT IN-FILE", "    CALL 'READER'", "    CLOSE IN-FILE",
        "    DISPLAY 'CLOSE ' WS-FS", "    STOP RUN."},
       join(nested("PROGRAM-ID. READER.",
                   {"    READ IN-FILE END-READ", "    DISPLAY 'READ ' WS-FS", "    GOBACK."}),
            {"END PROGRAM READER."}),
       {},
       "READ 00|CLOSE 00|"},
      {"opened and closed by nested programs, read by the container",
       {"    CALL 'OPENER'", "    READ IN-FILE END-READ", "    DISPLAY 'READ ' WS-FS",
        "    CALL 'CLOSER'", "    STOP RUN."},
       join(join(nested("PROGRAM-ID. OPENER.",
                        {"    OPEN INPUT IN-FILE", "    DISPLAY 'OPEN ' WS-FS", "    GOBACK."}),
                 {"END PROGRAM OPENER."}),
            join(nested("PROGRAM-ID. CLOSER.",
                        {"    CLOSE IN-FILE", "    DISPLAY 'CLOSE ' WS-FS", "    GOBACK."}),
                 {"END PROGRAM CLOSER."})),
       {},
       "OPEN 00|READ 00|CLOSE 00|"},
      {"the state a called program returns with is followed",
       {"    CALL 'OPENER'", "    OPEN INPUT IN-FILE", "    DISPLAY 'OPEN ' WS-FS",
        "    CALL 'CLOSER'", "    READ IN-FILE END-READ", "    DISPLAY 'READ ' WS-FS",
        "    CALL 'OPENER'", "    STOP RUN."},
       join(join(nested("PROGRAM-ID. OPENER.",
                        {"    OPEN INPUT IN-FILE", "    DISPLAY 'OPEN ' WS-FS", "    GOBACK."}),
                 {"END PROGRAM OPENER."}),
            join(nested("PROGRAM-ID. CLOSER.",
                        {"    CLOSE IN-FILE", "    DISPLAY 'CLOSE ' WS-FS", "    GOBACK."}),
                 {"END PROGRAM CLOSER."})),
       {"OUTERIO: DOUBLE_OPEN IN-FILE", "OUTERIO: READ_BEFORE_OPEN IN-FILE",
        "OUTERIO: FILE_LEFT_OPEN IN-FILE"},
       "OPEN 00|OPEN 41|CLOSE 00|READ 47|OPEN 00|libcob: warning: implicit CLOSE of IN-FILE "
       "('GLOBIO.DAT')|"},
      {"a CALL of a program that leaves the file alone changes nothing",
       {"    CALL 'IDLE'", "    READ IN-FILE END-READ", "    DISPLAY 'READ ' WS-FS",
        "    OPEN INPUT IN-FILE", "    CALL 'IDLE'", "    OPEN INPUT IN-FILE",
        "    DISPLAY 'OPEN ' WS-FS", "    CLOSE IN-FILE", "    STOP RUN."},
       join(nested("PROGRAM-ID. IDLE.", {"    DISPLAY 'IDLE'", "    GOBACK."}),
            {"END PROGRAM IDLE."}),
       {"OUTERIO: READ_BEFORE_OPEN IN-FILE", "OUTERIO: DOUBLE_OPEN IN-FILE"},
       "IDLE|READ 47|IDLE|OPEN 41|"},
      // The nested program starts from the state its callers' CALLs leave.
      {"opened by the container, opened again by the nested program",
       {"    OPEN INPUT IN-FILE", "    CALL 'OPENER'", "    CLOSE IN-FILE", "    STOP RUN."},
       join(nested("PROGRAM-ID. OPENER.",
                   {"    OPEN INPUT IN-FILE", "    DISPLAY 'OPEN ' WS-FS", "    GOBACK."}),
            {"END PROGRAM OPENER."}),
       {"OPENER: DOUBLE_OPEN IN-FILE"},
       "OPEN 41|"},
      {"a nested program that opens the file, called twice",
       {"    CALL 'OPENER'", "    CALL 'OPENER'", "    CLOSE IN-FILE", "    STOP RUN."},
       join(nested("PROGRAM-ID. OPENER.",
                   {"    OPEN INPUT IN-FILE", "    DISPLAY 'OPEN ' WS-FS", "    GOBACK."}),
            {"END PROGRAM OPENER."}),
       {"OPENER: DOUBLE_OPEN IN-FILE"},
       "OPEN 00|OPEN 41|"},
      // Its own switch, which keeps its value between calls, opens the file
      // on the first call only.
      {"a nested program that opens the file on its first call only",
       {"    CALL 'OPENER'", "    CALL 'OPENER'", "    CLOSE IN-FILE", "    DISPLAY 'CLOSE ' WS-FS",
        "    STOP RUN."},
       join(nested("PROGRAM-ID. OPENER.",
                   {"    IF WS-FS NOT = '00'", "        OPEN INPUT IN-FILE",
                    "        DISPLAY 'OPEN ' WS-FS", "    END-IF", "    GOBACK."}),
            {"END PROGRAM OPENER."}),
       {},
       "OPEN 00|CLOSE 00|"},
      // The container's GLOBAL status item tells of the nested program's
      // OPEN (the file is missing in this case).
      {"a nested program's failed open, tested by its container's status item",
       {"    CALL 'READER'", "    DISPLAY 'BACK'", "    STOP RUN."},
       join(nested("PROGRAM-ID. READER.",
                   {"    OPEN INPUT IN-FILE", "    IF WS-FS NOT = '00'",
                    "        DISPLAY 'OPEN ' WS-FS", "        STOP RUN", "    END-IF",
                    "    READ IN-FILE END-READ", "    CLOSE IN-FILE", "    GOBACK."}),
            {"END PROGRAM READER."}),
       {},
       "OPEN 35|"},
      // Called, a nested program keeps its own file open from one call to
      // the next, as one with USING does.
      {"a nested program that opens its own file on one call and closes it on the next",
       {"    CALL 'LOGGER'", "    CALL 'LOGGER'", "    STOP RUN."},
       {"IDENTIFICATION DIVISION.",
        "PROGRAM-ID. LOGGER.",
        "ENVIRONMENT DIVISION.",
        "INPUT-OUTPUT SECTION.",
        "FILE-CONTROL.",
        "    SELECT LOG-FILE ASSIGN TO 'GLOBLOG.DAT'",
        "        ORGANIZATION LINE SEQUENTIAL.",
        "DATA DIVISION.",
        "FILE SECTION.",
        "FD LOG-FILE.",
        "01 LOG-REC PIC X(10).",
        "WORKING-STORAGE SECTION.",
        "01 WS-CALLS PIC 9 VALUE 0.",
        "PROCEDURE DIVISION.",
        "    ADD 1 TO WS-CALLS",
        "    EVALUATE WS-CALLS",
        "      WHEN 1 OPEN OUTPUT LOG-FILE DISPLAY 'OPEN'",
        "      WHEN OTHER CLOSE LOG-FILE DISPLAY 'CLOSE'",
        "    END-EVALUATE",
        "    GOBACK.",
        "END PROGRAM LOGGER."},
       {},
       "OPEN|CLOSE|"},
      {"closed by the container before the nested program reads it",
       {"    OPEN INPUT IN-FILE", "    CLOSE IN-FILE", "    CALL 'READER'", "    STOP RUN."},
       join(nested("PROGRAM-ID. READER.",
                   {"    READ IN-FILE END-READ", "    DISPLAY 'READ ' WS-FS", "    GOBACK."}),
            {"END PROGRAM READER."}),
       {"READER: READ_BEFORE_OPEN IN-FILE"},
       "READ 47|"},
      {"opened by the container, opened again two programs down",
       {"    OPEN INPUT IN-FILE", "    CALL 'MIDDLE'", "    CLOSE IN-FILE", "    STOP RUN."},
       join(join(nested("PROGRAM-ID. MIDDLE.", {"    CALL 'OPENER'", "    GOBACK."}),
                 join(nested("PROGRAM-ID. OPENER.", {"    OPEN INPUT IN-FILE",
                                                     "    DISPLAY 'OPEN ' WS-FS", "    GOBACK."}),
                      {"END PROGRAM OPENER."})),
            {"END PROGRAM MIDDLE."}),
       {"OPENER: DOUBLE_OPEN IN-FILE"},
       "OPEN 41|"},
      // One of two callers leaves it open: the OPEN fails on that call.
      {"called with the file open on one CALL and closed on another",
       {"    CALL 'OPENER'", "    OPEN INPUT IN-FILE", "    CALL 'IDLE'", "    CLOSE IN-FILE",
        "    DISPLAY 'CLOSE ' WS-FS", "    STOP RUN."},
       join(join(nested("PROGRAM-ID. OPENER IS COMMON.",
                        {"    OPEN INPUT IN-FILE", "    DISPLAY 'OPEN ' WS-FS", "    CLOSE IN-FILE",
                         "    GOBACK."}),
                 {"END PROGRAM OPENER."}),
            join(nested("PROGRAM-ID. IDLE.", {"    CALL 'OPENER'", "    GOBACK."}),
                 {"END PROGRAM IDLE."})),
       {"OUTERIO: DOUBLE_CLOSE IN-FILE", "OPENER: DOUBLE_OPEN IN-FILE"},
       "OPEN 00|OPEN 41|CLOSE 42|"},
      // No CALL runs it: nothing is claimed of it.
      {"a nested program no CALL reaches",
       {"    OPEN INPUT IN-FILE", "    CLOSE IN-FILE", "    STOP RUN."},
       join(nested("PROGRAM-ID. READER.",
                   {"    READ IN-FILE END-READ", "    DISPLAY 'READ ' WS-FS", "    GOBACK."}),
            {"END PROGRAM READER."}),
       {},
       ""},
      {"a nested program's own file of the same name is its own",
       {"    OPEN INPUT IN-FILE", "    CALL 'OWNER'", "    CLOSE IN-FILE", "    STOP RUN."},
       join(nested("PROGRAM-ID. OWNER.",
                   {"    READ IN-FILE END-READ", "    DISPLAY 'OWN READ ' WS-FS", "    GOBACK."}),
            {"END PROGRAM OWNER."}),
       {"OWNER: READ_BEFORE_OPEN IN-FILE"},
       "OWN READ 47|"},
  };
  const std::filesystem::path dir = testing::make_scratch_dir("korvane-io-global-");
  testing::write_file_at(dir / "GLOBIO.DAT", "HELLO\n");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    std::string source = container(c.procedure, c.nested);
    if (std::string(c.name).find("failed open") != std::string::npos)
      source = support::replace_all(source, "'GLOBIO.DAT'", "'GLOBNO.DAT'");
    if (std::string(c.name).find("own file") != std::string::npos) {
      // OWNER declares IN-FILE (not GLOBAL) of its own.
      source = support::replace_all(
          source, "       PROGRAM-ID. OWNER.\n",
          "       PROGRAM-ID. OWNER.\n       ENVIRONMENT DIVISION.\n       INPUT-OUTPUT SECTION.\n"
          "       FILE-CONTROL.\n           SELECT IN-FILE ASSIGN TO 'GLOBIO.DAT'\n"
          "               ORGANIZATION LINE SEQUENTIAL FILE STATUS IS WS-FS.\n"
          "       DATA DIVISION.\n       FILE SECTION.\n       FD IN-FILE.\n"
          "       01 IN-REC PIC X(10).\n");
    }
    frontend::ParseResult parsed = frontend::parse_cobol(source, "global.cbl");
    ASSERT_TRUE(parsed.ast);
    ASSERT_TRUE(parsed.errors.empty()) << parsed.errors.front().text();
    Texts found;
    // Each program, before those nested in it.
    std::vector<const models::CobolProgram*> programs;
    std::vector<const models::CobolProgram*> pending = {parsed.ast.get()};
    while (!pending.empty()) {
      const models::CobolProgram* at = pending.back();
      pending.pop_back();
      programs.push_back(at);
      for (auto it = at->contained_programs.rbegin(); it != at->contained_programs.rend(); ++it)
        pending.push_back(it->get());
    }
    for (const models::CobolProgram* program : programs) {
      for (const std::string& kind : kinds(IOSequenceAnalyzer().analyze(*program)))
        found.push_back(program->program_name + ": " + kind);
    }
    EXPECT_EQ(found, c.expected);
    if (!testing::cobc_available()) continue;
    expect_cobc_run_shows(dir, "global" + std::to_string(i), source, c.run_output);
  }
}

// A nested program OPENs the container's GLOBAL file and tells its caller
// how that went through an item it writes (a GLOBAL flag, a BY REFERENCE
// argument, the GLOBAL FILE STATUS item); the caller then reads and closes
// the file only where that item says it is open. Whether the file is open
// after the CALL depends on the callee's OPEN, so the caller's test of
// such an item decides the CLOSE: the file is not claimed left open. A
// caller that never closes it still leaves it open. Each case also runs
// under cobc, with 'GLOBIO.DAT' present, every I/O DISPLAYing its status.
TEST(IOSequence, AnItemACalledProgramSetsFromItsOpenDecidesTheCallersClose) {
  const std::string head = testing::fixed_source(
      {"IDENTIFICATION DIVISION.", "PROGRAM-ID. OUTERF.", "ENVIRONMENT DIVISION.",
       "INPUT-OUTPUT SECTION.", "FILE-CONTROL.", "    SELECT F1 ASSIGN TO 'GLOBIO.DAT'",
       "        ORGANIZATION LINE SEQUENTIAL FILE STATUS IS F1-ST.", "DATA DIVISION.",
       "FILE SECTION.", "FD F1 IS GLOBAL.", "01 F1-REC PIC X(5).", "WORKING-STORAGE SECTION.",
       "01 F1-ST PIC XX GLOBAL.", "01 WS-OPEN PIC X VALUE 'N' GLOBAL.",
       "01 MY-FLAG PIC X VALUE 'N'.", "01 WS-N PIC 9 VALUE 0."});
  // The opener sets WS-OPEN only where its OPEN succeeded.
  const std::vector<const char*> opener = {"IDENTIFICATION DIVISION.",
                                           "PROGRAM-ID. OPN.",
                                           "PROCEDURE DIVISION.",
                                           "    OPEN INPUT F1",
                                           "    DISPLAY 'OPN OPEN ' F1-ST",
                                           "    IF F1-ST = '00' MOVE 'Y' TO WS-OPEN END-IF",
                                           "    GOBACK.",
                                           "END PROGRAM OPN."};
  const struct {
    const char* name;
    std::vector<const char*> procedure;
    std::vector<const char*> nested;
    Texts expected;  // "PROGRAM: KIND FILE"
    const char* run_output;
  } cases[] = {
      {"the container reads and closes under the flag",
       {"    CALL 'OPN'", "    IF WS-OPEN = 'Y'", "       READ F1 END-READ",
        "       DISPLAY 'READ ' F1-ST", "       CLOSE F1", "       DISPLAY 'CLOSE ' F1-ST",
        "    END-IF", "    GOBACK."},
       opener,
       {},
       "OPN OPEN 00|READ 00|CLOSE 00|"},
      {"an EVALUATE of the flag in a performed paragraph",
       {"MAIN-P.", "    CALL 'OPN'", "    PERFORM FIN-P", "    STOP RUN.", "FIN-P.",
        "    EVALUATE WS-OPEN", "      WHEN 'Y' CLOSE F1", "        DISPLAY 'CLOSE ' F1-ST",
        "      WHEN OTHER DISPLAY 'NOT OPEN'", "    END-EVALUATE."},
       opener,
       {},
       "OPN OPEN 00|CLOSE 00|"},
      {"a COMMON sibling closes under the flag",
       {"    CALL 'OPN'", "    CALL 'RDR'", "    GOBACK."},
       {"IDENTIFICATION DIVISION.", "PROGRAM-ID. OPN.", "PROCEDURE DIVISION.", "    OPEN INPUT F1",
        "    DISPLAY 'OPN OPEN ' F1-ST", "    IF F1-ST = '00' MOVE 'Y' TO WS-OPEN END-IF",
        "    GOBACK.", "END PROGRAM OPN.", "IDENTIFICATION DIVISION.", "PROGRAM-ID. RDR IS COMMON.",
        "PROCEDURE DIVISION.", "    IF WS-OPEN = 'Y'", "       CLOSE F1",
        "       DISPLAY 'RDR CLOSE ' F1-ST", "    END-IF", "    GOBACK.", "END PROGRAM RDR."},
       {},
       "OPN OPEN 00|RDR CLOSE 00|"},
      {"a flag passed BY REFERENCE",
       {"    CALL 'OPR' USING MY-FLAG", "    IF MY-FLAG = 'Y'", "       CLOSE F1",
        "       DISPLAY 'CLOSE ' F1-ST", "    END-IF", "    GOBACK."},
       {"IDENTIFICATION DIVISION.", "PROGRAM-ID. OPR.", "DATA DIVISION.", "LINKAGE SECTION.",
        "01 L-FLAG PIC X.", "PROCEDURE DIVISION USING L-FLAG.", "    OPEN INPUT F1",
        "    DISPLAY 'OPR OPEN ' F1-ST", "    IF F1-ST = '00' MOVE 'Y' TO L-FLAG END-IF",
        "    GOBACK.", "END PROGRAM OPR."},
       {},
       "OPR OPEN 00|CLOSE 00|"},
      // The status item the callee's OPEN set, tested by the caller; one
      // level down, the middle program turns it into the flag.
      {"the GLOBAL status item tested after the CALL",
       {"    CALL 'OPS'", "    IF F1-ST = '00'", "       CLOSE F1", "       DISPLAY 'CLOSE ' F1-ST",
        "    END-IF", "    GOBACK."},
       {"IDENTIFICATION DIVISION.", "PROGRAM-ID. OPS.", "PROCEDURE DIVISION.", "    OPEN INPUT F1",
        "    DISPLAY 'OPS OPEN ' F1-ST", "    GOBACK.", "END PROGRAM OPS."},
       {},
       "OPS OPEN 00|CLOSE 00|"},
      {"the flag set from the status a program it calls left",
       {"    CALL 'MID'", "    IF WS-OPEN = 'Y'", "       CLOSE F1",
        "       DISPLAY 'CLOSE ' F1-ST", "    END-IF", "    GOBACK."},
       {"IDENTIFICATION DIVISION.", "PROGRAM-ID. MID.", "PROCEDURE DIVISION.", "    CALL 'LOW'",
        "    IF F1-ST = '00' MOVE 'Y' TO WS-OPEN END-IF", "    GOBACK.", "IDENTIFICATION DIVISION.",
        "PROGRAM-ID. LOW.", "PROCEDURE DIVISION.", "    OPEN INPUT F1",
        "    DISPLAY 'LOW OPEN ' F1-ST", "    GOBACK.", "END PROGRAM LOW.", "END PROGRAM MID."},
       {},
       "LOW OPEN 00|CLOSE 00|"},
      // A test of the container's own item tells nothing of the OPEN.
      {"a caller that never closes it leaves it open",
       {"    CALL 'OPN'", "    IF WS-N = 0 DISPLAY 'END' END-IF", "    GOBACK."},
       opener,
       {"OUTERF: FILE_LEFT_OPEN F1"},
       "OPN OPEN 00|END|libcob: warning: implicit CLOSE of F1 ('GLOBIO.DAT')|"},
  };
  const std::filesystem::path dir = testing::make_scratch_dir("korvane-io-callflag-");
  testing::write_file_at(dir / "GLOBIO.DAT", "HELLO\n");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    std::string source = head + "       PROCEDURE DIVISION.\n";
    for (const char* line : c.procedure) source += std::string("       ") + line + "\n";
    for (const char* line : c.nested) source += std::string("       ") + line + "\n";
    source += "       END PROGRAM OUTERF.\n";
    frontend::ParseResult parsed = frontend::parse_cobol(source, "callflag.cbl");
    ASSERT_TRUE(parsed.ast);
    ASSERT_TRUE(parsed.errors.empty()) << parsed.errors.front().text();
    Texts found;
    std::vector<const models::CobolProgram*> pending = {parsed.ast.get()};
    while (!pending.empty()) {
      const models::CobolProgram* at = pending.back();
      pending.pop_back();
      for (const std::string& kind : kinds(IOSequenceAnalyzer().analyze(*at)))
        found.push_back(at->program_name + ": " + kind);
      for (auto it = at->contained_programs.rbegin(); it != at->contained_programs.rend(); ++it)
        pending.push_back(it->get());
    }
    EXPECT_EQ(found, c.expected);
    if (!testing::cobc_available()) continue;
    expect_cobc_run_shows(dir, "callflag" + std::to_string(i), source, c.run_output);
  }
}

// Nested programs that all call one another (COMMON, RECURSIVE), each
// opening the container's GLOBAL file: following every CALL and reading
// every caller back multiplies the walks level by level, so they are
// counted for the whole run; past the limit the file is of unknown state
// and nothing is claimed of it. The run ends and reports every program.
TEST(IOSequence, ProgramsThatAllCallOneAnotherAreNotWalkedForEver) {
  constexpr int kPrograms = 12;
  std::vector<std::string> lines = {"IDENTIFICATION DIVISION.",
                                    "PROGRAM-ID. OUTERX.",
                                    "ENVIRONMENT DIVISION.",
                                    "INPUT-OUTPUT SECTION.",
                                    "FILE-CONTROL.",
                                    "    SELECT IN-FILE ASSIGN TO 'X.DAT'",
                                    "        ORGANIZATION LINE SEQUENTIAL.",
                                    "DATA DIVISION.",
                                    "FILE SECTION.",
                                    "FD IN-FILE IS GLOBAL.",
                                    "01 IN-REC PIC X(10).",
                                    "WORKING-STORAGE SECTION.",
                                    "01 N PIC 9(4) VALUE 0 IS GLOBAL.",
                                    "PROCEDURE DIVISION.",
                                    "MAIN-PARA."};
  for (int i = 0; i < kPrograms; ++i) lines.push_back("    CALL 'C" + std::to_string(i) + "'");
  lines.push_back("    STOP RUN.");
  for (int i = 0; i < kPrograms; ++i) {
    const std::string name = "C" + std::to_string(i);
    for (const std::string& line :
         {std::string("IDENTIFICATION DIVISION."), "PROGRAM-ID. " + name + " IS COMMON RECURSIVE.",
          std::string("PROCEDURE DIVISION."), std::string("P."), std::string("    ADD 1 TO N"),
          std::string("    IF N > 50 GOBACK END-IF"), std::string("    OPEN INPUT IN-FILE")})
      lines.push_back(line);
    for (int j = 0; j < kPrograms; ++j)
      if (j != i) lines.push_back("    CALL 'C" + std::to_string(j) + "'");
    lines.push_back("    CLOSE IN-FILE");
    lines.push_back("    GOBACK.");
    lines.push_back("END PROGRAM " + name + ".");
  }
  lines.push_back("END PROGRAM OUTERX.");
  std::string source;
  for (const std::string& line : lines) source += "       " + line + "\n";
  frontend::ParseResult parsed = frontend::parse_cobol(source, "everyone.cbl");
  ASSERT_TRUE(parsed.ast);
  ASSERT_TRUE(parsed.errors.empty()) << parsed.errors.front().text();
  ASSERT_EQ(parsed.ast->contained_programs.size(), static_cast<std::size_t>(kPrograms));
  EXPECT_EQ(kinds(IOSequenceAnalyzer().analyze(*parsed.ast)), Texts{});
  for (const auto& inner : parsed.ast->contained_programs)
    EXPECT_EQ(kinds(IOSequenceAnalyzer().analyze(*inner)), Texts{}) << inner->program_name;
}

// An EXTERNAL file is one file for the programs of the run unit that
// declare it: a program after the first one in the file (called, not the
// main program) may find it open and leaves it open at GOBACK, and the
// first one takes it as the program it calls returns it. Each case runs
// under cobc too.
TEST(IOSequence, AnExternalFileIsSharedWithTheProgramsThatDeclareIt) {
  const struct {
    const char* name;
    std::vector<std::string> first;
    std::vector<std::string> second;  // PROGRAM-ID. EXTB
    Texts expected;                   // "PROGRAM: KIND FILE"
    const char* run_output;
  } cases[] = {
      {"opened by the first program, read by the one it calls",
       {"    OPEN INPUT X-FILE", "    CALL 'EXTB'", "    CLOSE X-FILE", "    STOP RUN."},
       {"    READ X-FILE END-READ", "    DISPLAY 'READ ' WS-FS", "    GOBACK."},
       {},
       "READ 00|"},
      {"opened by the called program, read and closed by the first",
       {"    CALL 'EXTB'", "    READ X-FILE END-READ", "    DISPLAY 'READ ' WS-FS",
        "    CLOSE X-FILE", "    STOP RUN."},
       {"    OPEN INPUT X-FILE", "    DISPLAY 'OPEN ' WS-FS", "    GOBACK."},
       {},
       "OPEN 00|READ 00|"},
      {"a called program that leaves it alone changes nothing",
       {"    CALL 'EXTB'", "    READ X-FILE END-READ", "    DISPLAY 'READ ' WS-FS",
        "    STOP RUN."},
       {"    DISPLAY 'IDLE'", "    GOBACK."},
       {"EXTA: READ_BEFORE_OPEN X-FILE"},
       "IDLE|READ 47|"},
  };
  const std::filesystem::path dir = testing::make_scratch_dir("korvane-io-external-");
  testing::write_file_at(dir / "EXTIO.DAT", "HELLO\n");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string source = external_file_program("EXTA", {}, "PROCEDURE DIVISION.", c.first) +
                               external_file_program("EXTB", {}, "PROCEDURE DIVISION.", c.second);
    frontend::ParseResult parsed = frontend::parse_cobol(source, "external.cbl");
    ASSERT_TRUE(parsed.ast);
    ASSERT_TRUE(parsed.errors.empty()) << parsed.errors.front().text();
    ASSERT_EQ(parsed.ast->sibling_programs.size(), 1u);
    EXPECT_EQ(kinds_by_program(*parsed.ast), c.expected);
    if (!testing::cobc_available()) continue;
    expect_cobc_run_shows(dir, "external" + std::to_string(i), source, c.run_output);
  }
}

// A separately compiled program OPENs the EXTERNAL file and sets a flag in
// a group its caller passes BY REFERENCE; the caller closes the file under a
// test of an item of that group (a condition name, a subordinate item),
// which the called program may have written: whether the file is open then
// depends on its OPEN. A test of an item of another record tells nothing.
// Each case runs under cobc too, with the file present.
TEST(IOSequence, AnItemOfAGroupPassedByReferenceDecidesTheCallersClose) {
  const std::string callee = external_file_program(
      "EXTB",
      {"LINKAGE SECTION.", "01 L-FLAGS.", "    05 L-OPEN PIC X.", "       88 L-IS-OPEN VALUE 'Y'."},
      "PROCEDURE DIVISION USING L-FLAGS.",
      {"    OPEN INPUT X-FILE", "    DISPLAY 'B OPEN ' WS-FS",
       "    IF WS-FS = '00' SET L-IS-OPEN TO TRUE END-IF", "    GOBACK."});
  const struct {
    const char* name;
    const char* test;  // the caller's condition before its CLOSE
    Texts expected;    // "PROGRAM: KIND FILE"
    const char* run_output;
  } cases[] = {
      {"a condition name of the group", "X-IS-OPEN", {}, "B OPEN 00|A CLOSE 00|"},
      {"an item of the group", "X-OPEN = 'Y'", {}, "B OPEN 00|A CLOSE 00|"},
      {"an item of another record",
       "WS-OTHER = 'Y'",
       {"EXTA: FILE_LEFT_OPEN X-FILE"},
       "B OPEN 00|libcob: warning: implicit CLOSE of X-FILE ('EXTIO.DAT')|"},
  };
  const std::filesystem::path dir = testing::make_scratch_dir("korvane-io-passed-");
  testing::write_file_at(dir / "EXTIO.DAT", "HELLO\n");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string source =
        external_file_program("EXTA",
                              {"01 WS-OTHER PIC X VALUE 'N'.", "01 X-FLAGS.",
                               "    05 X-OPEN PIC X VALUE 'N'.", "       88 X-IS-OPEN VALUE 'Y'."},
                              "PROCEDURE DIVISION.",
                              {"    CALL 'EXTB' USING X-FLAGS", std::string("    IF ") + c.test,
                               "        CLOSE X-FILE", "        DISPLAY 'A CLOSE ' WS-FS",
                               "    END-IF", "    STOP RUN."}) +
        callee;
    frontend::ParseResult parsed = frontend::parse_cobol(source, "passed.cbl");
    ASSERT_TRUE(parsed.ast);
    ASSERT_TRUE(parsed.errors.empty()) << parsed.errors.front().text();
    ASSERT_EQ(parsed.ast->sibling_programs.size(), 1u);
    EXPECT_EQ(kinds_by_program(*parsed.ast), c.expected);
    if (!testing::cobc_available()) continue;
    expect_cobc_run_shows(dir, "passed" + std::to_string(i), source, c.run_output);
  }
}

}  // namespace
}  // namespace korvane
