// The control-flow answers checked against running programs: each program is
// compiled with GnuCOBOL (`cobc -std=ibm -x`) after a DISPLAY has been put at
// the start of every paragraph and section, and run. No procedure dead-code
// reports may show up in the trace, every traced procedure must be reachable
// in program-flow, and the two analyses must list the same procedures.
// Hand-written programs cover sections, GO TO DEPENDING, PERFORM THRU,
// ALTER (also run after the switch, or after a `GO TO.` that went on), a PERFORM that never
// returns, DECLARATIVES with a USE procedure that fires (also before
// paragraphs in no section), NEXT SENTENCE, a PERFORM back into a running
// THRU range, a GO TO out of a nested PERFORM to the end of the enclosing
// range, a paragraph name of several sections, EXIT SECTION / PARAGRAPH /
// PERFORM, what follows EXIT PERFORM [CYCLE], a GO TO or NEXT SENTENCE in an
// inline PERFORM body, EXIT PROGRAM in a main program (IBM Enterprise COBOL goes on after it, and
// so does cobc), WHEN phrases that share the statements of the last one and the INPUT and OUTPUT
// PROCEDURE ranges of SORT and MERGE; a seeded generator adds
// programs nobody wrote by hand, of those shapes and with qualified ALTER, a bare `GO TO.` switch,
// segment numbers, EXIT
// PARAGRAPH / SECTION / PERFORM, inline PERFORMs, EVALUATE, nested IFs without END-IF, inline
// PERFORMs nested in one another, SEARCH WHEN with and without END-SEARCH, READ AT END / NOT AT
// END, ON SIZE ERROR and ON OVERFLOW phrases, out-of-line PERFORM UNTIL, empty paragraphs and a
// section without paragraphs.
// KORVANE_TRACE_PROGRAMS sets how many generated programs run (default 8) and KORVANE_TRACE_SEED
// the first seed; scripts/trace-check.sh runs thousands. Skips when cobc is absent.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "corpus_copybooks.hpp"
#include "korvane/analysis/dead_code.hpp"
#include "korvane/analysis/program_flow/program_flow.hpp"
#include "korvane/analysis/program_flow/reachability.hpp"
#include "korvane/frontend/parse_expanded.hpp"
#include "korvane/frontend/parser.hpp"
#include "korvane/models/statements/simple_nodes.hpp"
#include "korvane/support/text.hpp"
#include "program_fixture.hpp"
#include "scratch_dir.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;
namespace pf = analysis::program_flow;
using Names = std::vector<std::string>;

int shell(const std::string& command) { return std::system(command.c_str()); }

bool have_cobc() {
  static const bool present = shell("command -v cobc >/dev/null 2>&1") == 0;
  return present;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Lines written from column 8 on: area A as written, area B indented.
std::string fixed(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  std::string out;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    out += "       " + line + "\n";
  }
  return out;
}

struct Analysed {
  std::shared_ptr<models::CobolProgram> program;
  Names dead;
  Names unreachable;
};

Analysed analyse(const std::string& source) {
  Analysed out;
  const frontend::ParseResult parsed = frontend::parse_cobol(source, "trace.cbl");
  for (const ParseError& e : parsed.errors) ADD_FAILURE() << "parse error: " << e.text();
  out.program = parsed.ast;
  if (!out.program) return out;
  for (const auto& item : analysis::DeadCodeAnalyzer().analyze(*out.program).dead_items)
    out.dead.push_back(item.name);
  out.unreachable = pf::ProgramFlowAnalyzer().analyze(*out.program).unreachable_nodes;
  return out;
}

// The source with `DISPLAY "TRACE:" "<name>"` opening every procedure: after
// a section header (after its USE sentence for a declarative section) and
// after a paragraph header. A paragraph an ALTER points away from must stay
// a lone GO TO and is left as it is.
std::string instrument(const std::string& source, const models::CobolProgram& program) {
  std::vector<std::string> lines;
  {
    std::istringstream in(source);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
  }
  std::set<std::string> altered;
  for (korvane::ASTNode* node : program.find_all_by_type("AlterStatement")) {
    if (const auto* alter = dynamic_cast<const models::statements::AlterStatement*>(node)) {
      // "P OF S" names paragraph P.
      for (const auto& alteration : alter->alterations) {
        const std::vector<std::string> words =
            support::split_ws(support::upper(alteration.from_paragraph));
        if (!words.empty()) altered.insert(words.front());
      }
    }
  }
  std::vector<std::pair<std::size_t, std::string>> inserts;  // after line (1-based), name
  for (const pf::ProcedureUnit& unit : pf::procedure_units(*program.procedure_division())) {
    if (unit.name.empty() || altered.contains(unit.name)) continue;
    std::size_t after = static_cast<std::size_t>(unit.location.line);
    if (unit.is_section && after < lines.size() && lines[after].find(" USE ") != std::string::npos)
      ++after;
    inserts.emplace_back(after, unit.name);
  }
  std::sort(inserts.begin(), inserts.end());
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += lines[i] + "\n";
    while (next < inserts.size() && inserts[next].first == i + 1) {
      // Its own sentence: the period keeps a header's next words out of it.
      out += "           DISPLAY \"TRACE:\" \"" + inserts[next].second + "\".\n";
      ++next;
    }
  }
  return out;
}

// Compiles and runs the instrumented program; the procedures it traced.
std::set<std::string> run_traced(const std::string& label, const std::string& source) {
  static const fs::path dir = testing::make_scratch_dir("korvane-trace-");
  const fs::path cbl = dir / (label + ".cbl");
  const fs::path exe = dir / label;
  testing::write_file_at(cbl, source);
  const std::string q = "'";
  const int built = shell("cobc -std=ibm -x -o " + q + exe.string() + q + " " + q + cbl.string() +
                          q + " >" + q + exe.string() + ".log" + q + " 2>&1");
  std::set<std::string> traced;
  if (built != 0) {
    ADD_FAILURE() << "cobc failed on " << label << ":\n"
                  << read_text(exe.string() + ".log") << source;
    return traced;
  }
  shell("cd " + q + dir.string() + q + " && timeout 20 " + q + exe.string() + q + " >" + q +
        exe.string() + ".out" + q + " 2>&1");
  std::istringstream out(read_text(exe.string() + ".out"));
  std::string line;
  while (std::getline(out, line)) {
    if (line.rfind("TRACE:", 0) == 0) traced.insert(line.substr(6));
  }
  return traced;
}

// The checks every program must pass; the procedures it traced.
std::set<std::string> check(const std::string& label, const std::string& source) {
  SCOPED_TRACE(label);
  const Analysed analysed = analyse(source);
  if (!analysed.program) return {};
  EXPECT_EQ(analysed.dead, analysed.unreachable);
  const std::set<std::string> traced = run_traced(label, instrument(source, *analysed.program));
  for (const std::string& name : analysed.dead)
    EXPECT_FALSE(traced.contains(name)) << name << " is reported dead but ran\n" << source;
  return traced;
}

struct TraceCase {
  const char* label;
  std::string source;
  Names dead;
  // Procedures the run must pass through, so the case tests what it says.
  Names runs;
};

const char* kHead =
    "IDENTIFICATION DIVISION.\n"
    "PROGRAM-ID. TRACED.\n";
const char* kStorage =
    "DATA DIVISION.\n"
    "WORKING-STORAGE SECTION.\n"
    "01 WS-X PIC 9 VALUE 2.\n"
    "01 WS-STEPS PIC 9(4) VALUE 0.\n";

std::vector<TraceCase> hand_written() {
  return {
      {"sections",
       fixed(std::string(kHead) + kStorage + R"(PROCEDURE DIVISION.
S1 SECTION.
P01.
    PERFORM S2
    GO TO P03.
P02.
    DISPLAY "NEVER".
P03.
    GO TO P23.
S2 SECTION.
P21.
    GO TO P23.
P22.
    DISPLAY "DEAD".
P23.
    ADD 1 TO WS-STEPS.
S3 SECTION.
P31.
    GO TO P42.
S4 SECTION.
P41.
    DISPLAY "ONLY P42 RUNS".
P42.
    STOP RUN.
)"),
       {"P02", "P22", "P41"},
       {"S2", "P21", "P23", "S3", "P42"}},
      {"depending-and-thru",
       fixed(std::string(kHead) + kStorage + R"(PROCEDURE DIVISION.
MAIN-PARA.
    PERFORM A1 THRU A3
    PERFORM B1
    GO TO C1 C2 DEPENDING ON WS-X
    GO TO C3.
A1.
    DISPLAY "A1".
A2.
    GO TO A3.
A2-DEAD.
    DISPLAY "AFTER GO TO".
A3.
    EXIT.
B1.
    DISPLAY "B1".
B2-DEAD.
    DISPLAY "B1 RETURNS".
C1.
    STOP RUN.
C2.
    DISPLAY "C2".
C3.
    STOP RUN.
C4-DEAD.
    DISPLAY "AFTER STOP".
)"),
       {"A2-DEAD", "B2-DEAD", "C4-DEAD"},
       {"A1", "A2", "A3", "B1", "C2", "C3"}},
      {"alter",
       fixed(std::string(kHead) + kStorage + R"(PROCEDURE DIVISION.
MAIN-PARA.
    PERFORM SW-INIT
    GO TO SWITCH-PARA.
SW-INIT.
    ALTER SWITCH-PARA TO PROCEED TO TARGET-B.
SWITCH-PARA.
    GO TO.
TARGET-A.
    DISPLAY "A"
    STOP RUN.
TARGET-B.
    DISPLAY "B"
    STOP RUN.
DEAD-ALTER.
    ALTER SWITCH-PARA TO PROCEED TO TARGET-C.
TARGET-C.
    STOP RUN.
)"),
       {"TARGET-A", "DEAD-ALTER", "TARGET-C"},
       {"SW-INIT", "TARGET-B"}},
      // A `GO TO.` no ALTER has set goes on to the next statement (cobc;
      // IBM leaves it undefined): TARGET-A runs.
      {"unaltered-go-to",
       fixed(std::string(kHead) + kStorage + R"(PROCEDURE DIVISION.
MAIN-PARA.
    GO TO SWITCH-PARA.
SWITCH-PARA.
    GO TO.
TARGET-A.
    DISPLAY "FELL"
    STOP RUN.
LATER.
    ALTER SWITCH-PARA TO PROCEED TO TARGET-B.
TARGET-B.
    STOP RUN.
)"),
       {"LATER", "TARGET-B"},
       {"TARGET-A"}},
      // The ALTER runs after the last run of the switch: TARGET-B never runs.
      {"alter-after-the-switch",
       fixed(std::string(kHead) + kStorage + R"(PROCEDURE DIVISION.
MAIN-PARA.
    PERFORM SWITCH-PARA THRU SW-EXIT
    ALTER SWITCH-PARA TO PROCEED TO TARGET-B
    STOP RUN.
SWITCH-PARA.
    GO TO TARGET-A.
TARGET-A.
    DISPLAY "A"
    GO TO SW-EXIT.
TARGET-B.
    DISPLAY "B".
SW-EXIT.
    EXIT.
)"),
       {"TARGET-B"},
       {"TARGET-A", "SW-EXIT"}},
      // The `GO TO.` runs once before the ALTER (and goes on into FELL) and
      // once after it.
      {"bare-go-to-before-alter",
       fixed(std::string(kHead) + kStorage + R"(PROCEDURE DIVISION.
MAIN-PARA.
    PERFORM SWITCH-PARA THRU SW-END
    PERFORM SET-SW
    PERFORM SWITCH-PARA THRU SW-END
    STOP RUN.
SET-SW.
    ALTER SWITCH-PARA TO PROCEED TO TARGET-B.
SWITCH-PARA.
    GO TO.
FELL.
    DISPLAY "FELL"
    GO TO SW-END.
TARGET-B.
    DISPLAY "B".
SW-END.
    EXIT.
)"),
       {},
       {"FELL", "TARGET-B"}},
      // The first of two rounds goes on through the `GO TO.` into FELL and
      // alters it; the second goes to TARGET-B.
      {"go-to-altered-last-round",
       fixed(std::string(kHead) + kStorage + R"(PROCEDURE DIVISION.
MAIN-PARA.
    PERFORM SWITCH-PARA THRU SW-END 2 TIMES
    STOP RUN.
SWITCH-PARA.
    GO TO.
FELL.
    DISPLAY "FELL"
    ALTER SWITCH-PARA TO PROCEED TO TARGET-B
    GO TO SW-END.
TARGET-B.
    DISPLAY "B".
SW-END.
    EXIT.
)"),
       {},
       {"FELL", "TARGET-B"}},
      // STOP RUN in a performed paragraph: nothing after the PERFORM runs.
      {"perform-that-never-returns",
       fixed(std::string(kHead) + kStorage + R"(PROCEDURE DIVISION.
MAIN-PARA.
    PERFORM P-GO
    DISPLAY "NOT AFTER P-GO".
P-FALL.
    DISPLAY "NEVER".
P-GO.
    GO TO P-STOPS.
P-AFTER.
    DISPLAY "NEVER".
P-STOPS.
    PERFORM P-STOP
    GO TO P-AFTER.
P-STOP.
    STOP RUN.
)"),
       {"P-FALL", "P-AFTER"},
       {"P-GO", "P-STOPS", "P-STOP"}},
      {"declaratives",
       fixed(std::string(kHead) + R"(ENVIRONMENT DIVISION.
INPUT-OUTPUT SECTION.
FILE-CONTROL.
    SELECT F1 ASSIGN TO "/nonexistent/korvane-trace.dat"
        ORGANIZATION IS SEQUENTIAL
        FILE STATUS IS WS-FS.
    SELECT F2 ASSIGN TO "/nonexistent/korvane-other.dat"
        ORGANIZATION IS SEQUENTIAL
        FILE STATUS IS WS-FS2.
DATA DIVISION.
FILE SECTION.
FD F1.
01 F1-REC PIC X(10).
FD F2.
01 F2-REC PIC X(10).
WORKING-STORAGE SECTION.
01 WS-FS PIC XX.
01 WS-FS2 PIC XX.
PROCEDURE DIVISION.
DECLARATIVES.
D1 SECTION.
    USE AFTER ERROR PROCEDURE ON F1.
D1-P.
    DISPLAY "F1 ERROR".
D2 SECTION.
    USE AFTER ERROR PROCEDURE ON F2.
D2-P.
    DISPLAY "F2 ERROR".
END DECLARATIVES.
MAIN-S SECTION.
M1.
    OPEN INPUT F1
    STOP RUN.
)"),
       {"D2", "D2-P"},
       {"D1", "D1-P", "MAIN-S", "M1"}},
      // NEXT SENTENCE skips the GO TO after END-IF: control goes on after
      // the period, so P2 runs.
      {"next-sentence",
       fixed(std::string(kHead) + kStorage + R"(PROCEDURE DIVISION.
MAIN-PARA.
    IF WS-X = 2 NEXT SENTENCE END-IF GO TO P3.
    DISPLAY "AFTER THE PERIOD".
P2.
    IF WS-X = 3
        NEXT SENTENCE
    ELSE
        GO TO P4
    END-IF
    DISPLAY "SKIPPED".
    GO TO P3.
P2-DEAD.
    STOP RUN.
P3.
    STOP RUN.
P4.
    STOP RUN.
)"),
       {"P2-DEAD"},
       {"MAIN-PARA", "P2", "P4"}},
      // Paragraphs in no section after END DECLARATIVES: the run starts at
      // the first of them.
      {"declaratives-then-paragraphs",
       fixed(std::string(kHead) + R"(ENVIRONMENT DIVISION.
INPUT-OUTPUT SECTION.
FILE-CONTROL.
    SELECT F1 ASSIGN TO "/nonexistent/korvane-trace.dat"
        ORGANIZATION IS SEQUENTIAL
        FILE STATUS IS WS-FS.
DATA DIVISION.
FILE SECTION.
FD F1.
01 F1-REC PIC X(10).
WORKING-STORAGE SECTION.
01 WS-FS PIC XX.
PROCEDURE DIVISION.
DECLARATIVES.
D1 SECTION.
    USE AFTER ERROR PROCEDURE ON F1.
D1-P.
    DISPLAY "F1 ERROR".
END DECLARATIVES.
M1.
    OPEN INPUT F1
    PERFORM M3
    STOP RUN.
M2.
    DISPLAY "NEVER".
M3.
    DISPLAY "M3".
)"),
       {"M2"},
       {"D1", "D1-P", "M1", "M3"}},
      // PB PERFORMs PA while PERFORM PA THRU PB runs: PA returns to PB.
      {"perform-back-into-thru",
       fixed(std::string(kHead) + kStorage + R"(PROCEDURE DIVISION.
MAIN-PARA.
    PERFORM PA THRU PB
    STOP RUN.
PA.
    ADD 1 TO WS-STEPS.
PB.
    IF WS-STEPS < 2
        PERFORM PA
    END-IF.
PC-DEAD.
    DISPLAY "NEVER".
)"),
       {"PC-DEAD"},
       {"PA", "PB"}},
      // A GO TO out of the PERFORM of P2 to the end of the range P1 THRU
      // P1-EXIT: the end of P1-EXIT returns to MAIN-PARA, so nothing
      // falls into P-NEXT.
      {"goto-out-of-nested-perform",
       fixed(std::string(kHead) + kStorage + R"(PROCEDURE DIVISION.
MAIN-PARA.
    PERFORM P1 THRU P1-EXIT
    STOP RUN.
P1.
    PERFORM P2
    DISPLAY "NOT AFTER P2".
P2.
    GO TO P1-EXIT.
P1-EXIT.
    EXIT.
P-NEXT.
    DISPLAY "NEVER".
)"),
       {"P-NEXT"},
       {"P1", "P2", "P1-EXIT"}},
      // PX of S1 and PX of S2: each reference resolves in its own section
      // or by its qualifier.
      {"repeated-names",
       fixed(std::string(kHead) + kStorage + R"(PROCEDURE DIVISION.
S1 SECTION.
P01.
    PERFORM S2
    PERFORM PX
    PERFORM PX OF S3
    STOP RUN.
PX.
    DISPLAY "PX OF S1".
S2 SECTION.
P21.
    GO TO PX.
P22.
    DISPLAY "NEVER".
PX.
    DISPLAY "PX OF S2".
S3 SECTION.
P31.
    DISPLAY "NEVER".
PX.
    DISPLAY "PX OF S3".
)"),
       {"P22", "P31"},
       {"S2", "P21", "PX"}},
      // EXIT SECTION leaves W1's loop for the end of WORK-S, skipping W-END;
      // EXIT PARAGRAPH and EXIT PERFORM go on where cobc goes.
      {"exit-section-paragraph-perform",
       fixed(std::string(kHead) + kStorage + R"(PROCEDURE DIVISION.
MAIN-S SECTION.
M1.
    PERFORM WORK-S
    GO TO NEXT-S.
WORK-S SECTION.
W1.
    ADD 1 TO WS-STEPS
    IF WS-STEPS > 3
        EXIT SECTION
    END-IF
    GO TO W1.
W-END.
    DISPLAY "SKIPPED".
NEXT-S SECTION.
N1.
    IF WS-X = 2
        EXIT PARAGRAPH
    END-IF
    DISPLAY "NOT".
N2.
    PERFORM 3 TIMES
        IF WS-STEPS > 4
            EXIT PERFORM
        END-IF
        ADD 1 TO WS-STEPS
    END-PERFORM
    STOP RUN.
N3-DEAD.
    DISPLAY "NEVER".
)"),
       {"W-END", "N3-DEAD"},
       {"WORK-S", "W1", "NEXT-S", "N1", "N2"}},
      // EXIT SECTION in the last paragraph of a section, under PERFORM of
      // that paragraph: cobc goes on into the next section, where IBM
      // Enterprise COBOL documents a return; both ways are live.
      {"exit-section-last-paragraph",
       fixed(std::string(kHead) + kStorage + R"(PROCEDURE DIVISION.
MAIN-S SECTION.
M1.
    PERFORM W2
    DISPLAY "AFTER-W2"
    STOP RUN.
WORK-S SECTION.
W1.
    DISPLAY "NEVER".
W2.
    EXIT SECTION.
NEXT-S SECTION.
N1.
    STOP RUN.
)"),
       {"W1"},
       {"W2", "NEXT-S", "N1"}},
      {"exit-program-in-main",
       fixed(std::string(kHead) + kStorage + R"(PROCEDURE DIVISION.
MAIN-PARA.
    DISPLAY "M"
    EXIT PROGRAM.
AFTER-EXIT.
    DISPLAY "GOES ON"
    GOBACK.
NEVER-PARA.
    DISPLAY "N".
)"),
       {"NEVER-PARA"},
       {"AFTER-EXIT"}},
      // WHEN phrases with no statement between them run the last one's: WS-X
      // (2) takes the first EVALUATE's empty phrase to its GO TO, and the
      // second's to CONTINUE, so only the second EVALUATE goes on.
      {"shared-when-phrases",
       fixed(std::string(kHead) + kStorage + R"(PROCEDURE DIVISION.
MAIN-PARA.
    EVALUATE WS-X
      WHEN 2
      WHEN 1
        GO TO SHARED-GO
      WHEN OTHER
        STOP RUN
    END-EVALUATE
    PERFORM NEVER-PARA.
NEVER-PARA.
    DISPLAY "NOT AFTER A GO TO".
SHARED-GO.
    EVALUATE WS-X ALSO TRUE
      WHEN 2 ALSO TRUE
      WHEN 1 ALSO TRUE
        CONTINUE
      WHEN OTHER
        STOP RUN
    END-EVALUATE
    PERFORM AFTER-EVAL
    STOP RUN.
AFTER-EVAL.
    DISPLAY "AFTER CONTINUE".
)"),
       {"NEVER-PARA"},
       {"SHARED-GO", "AFTER-EVAL"}},
      // In an inline PERFORM body nothing after EXIT PERFORM, EXIT PERFORM
      // CYCLE, a GO TO or NEXT SENTENCE runs; NEXT SENTENCE goes on after
      // the next period, outside the PERFORM (cobc).
      {"inline-perform-exits",
       fixed(std::string(kHead) + kStorage + R"(PROCEDURE DIVISION.
MAIN-PARA.
    PERFORM UNTIL WS-STEPS > 0
        ADD 1 TO WS-STEPS
        EXIT PERFORM
        PERFORM NEVER-A
    END-PERFORM
    PERFORM 2 TIMES
        IF WS-X = 2
            EXIT PERFORM CYCLE
        ELSE
            EXIT PERFORM
        END-IF
        PERFORM NEVER-B
    END-PERFORM
    PERFORM 1 TIMES
        NEXT SENTENCE
        PERFORM NEVER-C
    END-PERFORM
    PERFORM NEVER-D.
    PERFORM WITH TEST AFTER UNTIL WS-STEPS > 5
        GO TO AFTER-LOOP
        PERFORM NEVER-E
    END-PERFORM.
NEVER-F.
    DISPLAY "NOT AFTER A GO TO".
AFTER-LOOP.
    STOP RUN.
NEVER-A.
    DISPLAY "A".
NEVER-B.
    DISPLAY "B".
NEVER-C.
    DISPLAY "C".
NEVER-D.
    DISPLAY "D".
NEVER-E.
    DISPLAY "E".
)"),
       {"NEVER-F", "NEVER-A", "NEVER-B", "NEVER-C", "NEVER-D", "NEVER-E"},
       {"AFTER-LOOP"}},
      // The sort runs its INPUT PROCEDURE sections (THRU the second) and its
      // OUTPUT PROCEDURE paragraphs, the merge its OUTPUT PROCEDURE, each
      // returning at the range's end: the section after the input range
      // and the paragraph after the output range never run.
      {"sort-and-merge-procedures",
       fixed(std::string(kHead) + R"(ENVIRONMENT DIVISION.
INPUT-OUTPUT SECTION.
FILE-CONTROL.
    SELECT SD1 ASSIGN TO "korvane-sort.tmp".
    SELECT M1 ASSIGN TO "korvane-m1.dat"
        ORGANIZATION IS LINE SEQUENTIAL.
    SELECT M2 ASSIGN TO "korvane-m2.dat"
        ORGANIZATION IS LINE SEQUENTIAL.
DATA DIVISION.
FILE SECTION.
SD SD1.
01 SD1-REC.
   05 SD1-KEY PIC 9.
FD M1.
01 M1-REC PIC 9.
FD M2.
01 M2-REC PIC 9.
PROCEDURE DIVISION.
MAIN-S SECTION.
MAIN-P.
    SORT SD1 ON ASCENDING KEY SD1-KEY
        INPUT PROCEDURE IS IN-1 THRU IN-2
        OUTPUT PROCEDURE IS OUT-A THRU OUT-B.
    OPEN OUTPUT M1 M2
    MOVE 1 TO M1-REC M2-REC
    WRITE M1-REC
    WRITE M2-REC
    CLOSE M1 M2
    MERGE SD1 ON ASCENDING KEY SD1-KEY USING M1 M2
        OUTPUT PROCEDURE IS MERGE-OUT.
    STOP RUN.
IN-1 SECTION.
IN-1-P.
    MOVE 3 TO SD1-KEY
    RELEASE SD1-REC.
IN-2 SECTION.
IN-2-P.
    MOVE 2 TO SD1-KEY
    RELEASE SD1-REC.
IN-3 SECTION.
NEVER-IN.
    DISPLAY "NOT IN THE RANGE".
OUT-S SECTION.
OUT-A.
    RETURN SD1 AT END GO TO OUT-B.
    GO TO OUT-A.
OUT-B.
    DISPLAY "SORTED".
NEVER-OUT.
    DISPLAY "NOT IN THE RANGE".
MERGE-OUT SECTION.
MERGE-P.
    RETURN SD1 AT END GO TO MERGE-END.
    GO TO MERGE-P.
MERGE-END.
    EXIT.
)"),
       {"IN-3", "NEVER-IN", "NEVER-OUT"},
       {"IN-1", "IN-1-P", "IN-2", "IN-2-P", "OUT-A", "OUT-B", "MERGE-OUT", "MERGE-P", "MERGE-END"}},
  };
}

TEST(TraceCheck, HandWrittenProgramsRunAsAnalysed) {
  if (!have_cobc()) GTEST_SKIP() << "cobc absent";
  for (const TraceCase& c : hand_written()) {
    SCOPED_TRACE(c.label);
    const Analysed analysed = analyse(c.source);
    EXPECT_EQ(analysed.dead, c.dead);
    const std::set<std::string> traced = check(c.label, c.source);
    for (const std::string& name : c.runs)
      EXPECT_TRUE(traced.contains(name)) << name << " did not run";
  }
}

// --- generated programs ------------------------------------------------------------------------

// The shapes the generator may put in a program besides PERFORM, PERFORM
// THRU, GO TO, GO TO DEPENDING, ALTER and the ways to end a run. Each is on
// by default once the parser reads it and the check passes with it.
struct Shapes {
  // NEXT SENTENCE inside an IF, and periods that end sentences inside a
  // paragraph.
  bool next_sentence = true;
  // DECLARATIVES (a USE section that an OPEN may fire) before paragraphs
  // that stand in no section.
  bool declaratives = true;
  // A PERFORM of a paragraph at or before the one that holds it, so a
  // PERFORM goes back into a THRU range that is running.
  bool perform_back = true;
  // GO TO the last paragraph of a PERFORM THRU range (out of whatever
  // PERFORM runs nested in it).
  bool goto_range_end = true;
  // The last paragraph of each section bears the same name; a reference
  // from another section qualifies it ("PE OF S2").
  bool repeated_names = true;
  // ALTER of a switch paragraph in a section, qualified by its section.
  bool qualified_alter = true;
  // A switch that is a bare `GO TO.`: it goes on into the next paragraph
  // until an ALTER has run.
  bool bare_switch = true;
  // Segment numbers on section headers ("S2 SECTION 07.").
  bool segment_numbers = true;
  // EXIT PARAGRAPH, and EXIT SECTION in sections, inside an IF.
  bool exit_procedure = true;
  // Inline PERFORMs whose body holds EXIT PERFORM [CYCLE], a GO TO out and,
  // with periods, NEXT SENTENCE.
  bool inline_perform = true;
  // EVALUATE arms that GO TO, stop or (with periods) take NEXT SENTENCE,
  // some behind a WHEN phrase of their own that has no statement.
  bool evaluate = true;
  // A nested IF whose inner IF has END-IF and whose outer one ends at the
  // period, NEXT SENTENCE in the inner one skipping a GO TO.
  bool nested_if = true;
  // Paragraphs with no statements.
  bool empty_paragraphs = true;
  // A last section with statements but no paragraph, performed or gone to.
  bool bare_section = true;
  // An inline PERFORM inside another, EXIT PERFORM [CYCLE] and a GO TO out
  // in the inner one, EXIT PERFORM in the outer one.
  bool nested_inline = true;
  // SEARCH with AT END and a WHEN that goes, performs or (with periods)
  // takes NEXT SENTENCE; without END-SEARCH it ends at a period.
  bool search_when = true;
  // An out-of-line PERFORM ... UNTIL, which may run its range no time.
  bool perform_until = true;
  // With the declaratives, READ with AT END and NOT AT END arms that go or
  // perform, ended by END-READ or a period (the file is never open: the
  // READ runs the USE procedure).
  bool read_at_end = true;
  // ADD ... ON SIZE ERROR and STRING ... ON OVERFLOW whose phrase goes,
  // performs, stops or (with periods) takes NEXT SENTENCE, and whose NOT
  // phrase holds an IF that goes; ended by END-ADD / END-STRING or a
  // period, with the paragraph's next statement after it.
  bool handlers = true;
};

// A program of a few paragraphs (in sections or not) of those shapes. Every
// paragraph counts its entries and stops the run past a bound, so every run
// ends.
std::string generate_program(std::uint64_t seed, const Shapes& shapes = {}) {
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  auto next = [&](std::uint64_t n) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::size_t>(state % n);
  };
  const std::size_t paragraphs = 4 + next(8);
  const std::size_t sections = next(3);  // 0: paragraphs only
  std::vector<std::string> names;
  for (std::size_t i = 1; i <= paragraphs; ++i) names.push_back("P" + std::to_string(i));
  // Section k starts at paragraph starts[k]; section_of[i] is 1-based, 0
  // outside sections.
  std::vector<std::size_t> starts;
  for (std::size_t k = 0; k < sections; ++k) starts.push_back(k * paragraphs / sections);
  std::vector<std::size_t> section_of(paragraphs, 0);
  for (std::size_t k = 0; k < sections; ++k) {
    for (std::size_t i = starts[k]; i < paragraphs; ++i) section_of[i] = k + 1;
  }
  // One paragraph may be a switch that ALTER points elsewhere.
  const bool with_switch = next(3) == 0;
  const std::size_t switch_at = 1 + next(paragraphs - 1);
  const bool bare_switch = with_switch && shapes.bare_switch && next(2) == 0;
  std::vector<char> repeated(paragraphs, 0);
  if (shapes.repeated_names && sections >= 2 && next(2) == 0) {
    for (std::size_t k = 0; k < sections; ++k) {
      const std::size_t last = k + 1 < sections ? starts[k + 1] - 1 : paragraphs - 1;
      // A section of one paragraph keeps its name: the section and its
      // paragraphs then stay apart in the trace. So does the switch.
      if (last > starts[k] && !(with_switch && last == switch_at)) {
        names[last] = "PE";
        repeated[last] = 1;
      }
    }
  }
  const bool with_declaratives = shapes.declaratives && sections == 0 && next(3) == 0;
  const bool sentences = shapes.next_sentence && next(2) == 0;
  const bool with_bare = shapes.bare_section && sections != 0 && next(2) == 0;
  // How paragraph j is named from paragraph i.
  auto ref = [&](std::size_t j, std::size_t i) {
    if (!repeated[j] || section_of[j] == section_of[i]) return names[j];
    return names[j] + " OF S" + std::to_string(section_of[j]);
  };
  std::size_t at = 0;  // the paragraph being written
  auto any = [&] { return ref(next(paragraphs), at); };
  std::vector<std::size_t> range_ends;
  // The switch never goes to itself: that loop has no bound.
  auto not_switch = [&] {
    std::size_t j = next(paragraphs);
    if (with_switch && j == switch_at) j = (j + 1) % paragraphs;
    return ref(j, at);
  };
  // Where control may go: a paragraph or, now and then, the bare section.
  auto target = [&] { return with_bare && next(4) == 0 ? std::string("S9") : any(); };

  std::string text = std::string(kHead);
  if (with_declaratives) {
    text +=
        "ENVIRONMENT DIVISION.\nINPUT-OUTPUT SECTION.\nFILE-CONTROL.\n"
        "    SELECT F1 ASSIGN TO \"/nonexistent/korvane-trace.dat\"\n"
        "        ORGANIZATION IS SEQUENTIAL FILE STATUS IS WS-FS.\n"
        "DATA DIVISION.\nFILE SECTION.\nFD F1.\n01 F1-REC PIC X(10).\n"
        "WORKING-STORAGE SECTION.\n01 WS-FS PIC XX.\n";
    text += std::string(kStorage).substr(
        std::string("DATA DIVISION.\nWORKING-STORAGE SECTION.\n").size());
  } else {
    text += kStorage;
  }
  text +=
      "01 WS-SEL PIC 9 VALUE 1.\n01 WS-Q PIC 9(4) VALUE 0.\n"
      "01 WS-SZ PIC 9 VALUE 0.\n01 WS-STR PIC X(6).\n01 WS-PT PIC 99 VALUE 1.\n"
      "01 WS-TAB VALUE '12345'.\n"
      "    05 WS-ENT PIC 9 OCCURS 5 INDEXED BY WS-IX.\nPROCEDURE DIVISION.\n";
  if (with_declaratives) {
    text +=
        "DECLARATIVES.\nD1 SECTION.\n    USE AFTER ERROR PROCEDURE ON F1.\nD1-P.\n"
        "    DISPLAY \"F1 ERROR\".\nEND DECLARATIVES.\n";
  }
  for (std::size_t i = 0; i < paragraphs; ++i) {
    at = i;
    for (std::size_t k = 0; k < sections; ++k) {
      if (starts[k] != i) continue;
      text += "S" + std::to_string(k + 1) + " SECTION";
      if (shapes.segment_numbers && next(3) == 0) text += " " + std::to_string(next(50));
      text += ".\n";
    }
    text += names[i] + ".\n";
    if (with_switch && i == switch_at) {
      text += bare_switch ? std::string("    GO TO.\n") : "    GO TO " + not_switch() + ".\n";
      continue;
    }
    // One that falls into the switch could loop with it without a bound.
    if (shapes.empty_paragraphs && !(with_switch && i + 1 == switch_at) && next(7) == 0) continue;
    text += "    ADD 1 TO WS-STEPS\n    IF WS-STEPS > 40\n        STOP RUN\n    END-IF\n";
    const std::size_t count = 1 + next(3);
    for (std::size_t s = 0; s < count; ++s) {
      switch (next(25)) {
        case 0:
          text += "    DISPLAY \"" + names[i] + "\"\n";
          break;
        case 1:
        case 2:
          text += "    PERFORM " + any() + "\n";
          break;
        case 3: {
          std::size_t a = next(paragraphs);
          std::size_t b = next(paragraphs);
          if (b < a) std::swap(a, b);
          text += "    PERFORM " + ref(a, i) + " THRU " + ref(b, i) + "\n";
          range_ends.push_back(b);
          break;
        }
        case 4:
          text += "    IF WS-STEPS > " + std::to_string(next(20)) + "\n        GO TO " + any() +
                  "\n    END-IF\n";
          break;
        case 5:
          text += "    GO TO " + any() + "\n";
          break;
        case 6:
          text +=
              "    DIVIDE WS-STEPS BY 3 GIVING WS-Q REMAINDER WS-SEL\n"
              "    ADD 1 TO WS-SEL\n    GO TO " +
              any() + " " + any() + " " + any() + " DEPENDING ON WS-SEL\n";
          break;
        case 7:
          if (sections != 0) {
            text += "    PERFORM S" + std::to_string(1 + next(sections)) + "\n";
          } else {
            text += "    PERFORM " + any() + "\n";
          }
          break;
        case 8:
          if (with_switch) {
            const bool qualified = shapes.qualified_alter && section_of[switch_at] != 0;
            text += "    ALTER " + names[switch_at] +
                    (qualified ? " OF S" + std::to_string(section_of[switch_at]) : "") +
                    " TO PROCEED TO " + not_switch() + "\n";
          } else {
            text += "    IF WS-STEPS > " + std::to_string(next(20)) + "\n        PERFORM " + any() +
                    "\n    END-IF\n";
          }
          break;
        case 9:
          text += next(2) == 0 ? "    EXIT PROGRAM\n" : "    GOBACK\n";
          break;
        case 10:
          text += "    IF WS-STEPS > " + std::to_string(next(20)) +
                  "\n        STOP RUN\n    ELSE\n        GO TO " + any() + "\n    END-IF\n";
          break;
        case 11:
          if (sentences) {
            text += "    IF WS-STEPS > " + std::to_string(next(20)) +
                    "\n        NEXT SENTENCE\n    END-IF\n";
          } else {
            text += "    STOP RUN\n";
          }
          break;
        case 12:
          if (shapes.perform_back) {
            text += "    PERFORM " + ref(next(i + 1), i) + "\n";
          } else {
            text += "    PERFORM " + any() + "\n";
          }
          break;
        case 13:
          if (shapes.goto_range_end && !range_ends.empty()) {
            text += "    IF WS-STEPS > " + std::to_string(next(20)) + "\n        GO TO " +
                    ref(range_ends[next(range_ends.size())], i) + "\n    END-IF\n";
          } else {
            text += "    DISPLAY \"" + names[i] + "\"\n";
          }
          break;
        case 14:
          if (with_declaratives) {
            text += "    OPEN INPUT F1\n";
          } else {
            text += "    STOP RUN\n";
          }
          break;
        case 15:
          if (shapes.exit_procedure) {
            const bool section = sections != 0 && next(2) == 0;
            text += "    IF WS-STEPS > " + std::to_string(next(20)) + "\n        EXIT " +
                    (section ? "SECTION" : "PARAGRAPH") + "\n    END-IF\n";
          } else {
            text += "    DISPLAY \"" + names[i] + "\"\n";
          }
          break;
        case 16:
          if (shapes.inline_perform) {
            text += next(2) == 0 ? "    PERFORM 2 TIMES\n"
                                 : "    PERFORM UNTIL WS-Q > " + std::to_string(next(9)) + "\n";
            text += "        ADD 1 TO WS-Q\n        IF WS-STEPS > " + std::to_string(next(20)) +
                    "\n            EXIT PERFORM" + (next(2) == 0 ? " CYCLE" : "") +
                    "\n        END-IF\n";
            if (sentences && next(2) == 0)
              text += "        IF WS-STEPS > " + std::to_string(next(20)) +
                      "\n            NEXT SENTENCE\n        END-IF\n";
            if (next(2) == 0)
              text += "        IF WS-STEPS > " + std::to_string(next(20)) + "\n            GO TO " +
                      target() + "\n        END-IF\n";
            text += "    END-PERFORM\n";
          } else {
            text += "    PERFORM " + any() + "\n";
          }
          break;
        case 17:
          if (shapes.evaluate) {
            // Now and then a phrase with no statement, which runs the next one's.
            auto shared = [&]() -> std::string {
              if (next(3) != 0) return "";
              return "      WHEN WS-STEPS = " + std::to_string(next(20)) + "\n";
            };
            text += "    EVALUATE TRUE\n";
            text += shared();
            text += "      WHEN WS-STEPS > " + std::to_string(next(20)) + "\n";
            text += "        GO TO " + target() + "\n";
            text += shared();
            text += "      WHEN WS-STEPS > " + std::to_string(next(20)) + "\n";
            text += sentences ? "        NEXT SENTENCE\n" : "        STOP RUN\n";
            text += "      WHEN OTHER\n        " +
                    std::string(next(2) == 0 ? "GO TO " : "PERFORM ") + target() +
                    "\n    END-EVALUATE\n";
          } else {
            text += "    STOP RUN\n";
          }
          break;
        case 18:
          if (shapes.nested_if) {
            text += "    IF WS-STEPS > " + std::to_string(next(20)) + "\n        IF WS-STEPS > " +
                    std::to_string(next(20)) +
                    "\n            NEXT SENTENCE\n        ELSE\n            GO TO " + target() +
                    "\n        END-IF\n        GO TO " + target() + "\n    ELSE\n        GO TO " +
                    target() + "\n    .\n";
          } else {
            text += "    STOP RUN\n";
          }
          break;
        case 19:
          if (with_bare) {
            text += "    PERFORM S9\n";
          } else {
            text += "    DISPLAY \"" + names[i] + "\"\n";
          }
          break;
        case 20:
          if (shapes.perform_until) {
            text += "    PERFORM " + any() + " UNTIL WS-STEPS > " + std::to_string(next(20)) + "\n";
          } else {
            text += "    DISPLAY \"" + names[i] + "\"\n";
          }
          break;
        case 21:
          if (shapes.nested_inline) {
            text += "    PERFORM 2 TIMES\n        ADD 1 TO WS-Q\n        PERFORM UNTIL WS-Q > " +
                    std::to_string(next(30)) + "\n            ADD 1 TO WS-Q\n" +
                    "            IF WS-STEPS > " + std::to_string(next(20)) +
                    "\n                EXIT PERFORM" + (next(2) == 0 ? " CYCLE" : "") +
                    "\n            END-IF\n";
            if (next(2) == 0)
              text += "            IF WS-Q > " + std::to_string(next(20)) +
                      "\n                GO TO " + target() + "\n            END-IF\n";
            text += "        END-PERFORM\n        IF WS-STEPS > " + std::to_string(next(20)) +
                    "\n            EXIT PERFORM\n        END-IF\n    END-PERFORM\n";
          } else {
            text += "    DISPLAY \"" + names[i] + "\"\n";
          }
          break;
        case 22:
          if (shapes.search_when) {
            // NEXT SENTENCE only where no END-SEARCH closes the statement.
            const bool period = sentences && next(2) == 0;
            const std::size_t arm = next(3);
            text += "    SET WS-IX TO 1\n    SEARCH WS-ENT\n        AT END\n            " +
                    std::string(next(2) == 0 ? "GO TO " : "PERFORM ") + target() +
                    "\n        WHEN WS-ENT (WS-IX) = " + std::to_string(next(8)) +
                    "\n            " +
                    (arm == 0 && period ? std::string("NEXT SENTENCE")
                     : arm == 1         ? "PERFORM " + target()
                                        : "GO TO " + target()) +
                    "\n";
            text += period ? "    .\n" : "    END-SEARCH\n";
          } else {
            text += "    DISPLAY \"" + names[i] + "\"\n";
          }
          break;
        case 23:
          if (shapes.read_at_end && with_declaratives) {
            const bool period = sentences && next(2) == 0;
            text += "    READ F1\n        AT END\n            " +
                    std::string(next(2) == 0 ? "GO TO " : "PERFORM ") + target() +
                    "\n        NOT AT END\n            IF WS-STEPS > " + std::to_string(next(20)) +
                    "\n                GO TO " + target() + "\n            END-IF\n";
            text += period ? "    .\n" : "    END-READ\n";
          } else {
            text += "    DISPLAY \"" + names[i] + "\"\n";
          }
          break;
        case 24:
          if (shapes.handlers) {
            // Three rounds without the condition, then it every time: WS-SZ
            // stops at 9, the pointer runs past the six characters.
            const bool period = sentences && next(2) == 0;
            std::string arm;
            switch (next(4)) {
              case 0:
                arm = "GO TO " + target();
                break;
              case 1:
                arm = "PERFORM " + target();
                break;
              case 2:
                arm = period ? "NEXT SENTENCE" : "STOP RUN";
                break;
              default:
                arm = "DISPLAY \"" + names[i] + "\"";
                break;
            }
            const bool add = next(2) == 0;
            text += add ? "    ADD 3 TO WS-SZ\n        ON SIZE ERROR\n"
                        : "    STRING \"AB\" DELIMITED BY SIZE INTO WS-STR WITH POINTER WS-PT\n"
                          "        ON OVERFLOW\n";
            text += "            " + arm + "\n        NOT ON " + (add ? "SIZE ERROR" : "OVERFLOW") +
                    "\n            IF WS-STEPS > " + std::to_string(next(20)) +
                    "\n                GO TO " + target() + "\n            END-IF\n";
            text += period ? "    .\n" : add ? "    END-ADD\n" : "    END-STRING\n";
          } else {
            text += "    DISPLAY \"" + names[i] + "\"\n";
          }
          break;
        default:
          text += "    STOP RUN\n";
          break;
      }
      // A period inside the paragraph: NEXT SENTENCE goes on after it.
      if (sentences && s + 1 < count && next(2) == 0) text += "    .\n";
    }
    text += "    .\n";
  }
  if (with_bare) {
    // Outside every paragraph's section: a repeated name is qualified.
    const std::size_t j = next(paragraphs);
    const std::string name =
        repeated[j] ? names[j] + " OF S" + std::to_string(section_of[j]) : names[j];
    text +=
        "S9 SECTION.\n    ADD 1 TO WS-STEPS\n    IF WS-STEPS > 40\n        STOP RUN\n    END-IF\n";
    text += (next(2) == 0 ? "    PERFORM " : "    GO TO ") + name + "\n";
    text += "    .\n";
  }
  return fixed(text);
}

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoull(text, nullptr, 10);
}

// KORVANE_TRACE_SHAPES turns shapes on or off: "qualified_alter=1,
// segment_numbers=0".
Shapes env_shapes() {
  Shapes shapes;
  const char* text = std::getenv("KORVANE_TRACE_SHAPES");
  if (text == nullptr) return shapes;
  const std::pair<const char*, bool Shapes::*> fields[] = {
      {"next_sentence", &Shapes::next_sentence},
      {"declaratives", &Shapes::declaratives},
      {"perform_back", &Shapes::perform_back},
      {"goto_range_end", &Shapes::goto_range_end},
      {"repeated_names", &Shapes::repeated_names},
      {"qualified_alter", &Shapes::qualified_alter},
      {"bare_switch", &Shapes::bare_switch},
      {"segment_numbers", &Shapes::segment_numbers},
      {"exit_procedure", &Shapes::exit_procedure},
      {"inline_perform", &Shapes::inline_perform},
      {"evaluate", &Shapes::evaluate},
      {"nested_if", &Shapes::nested_if},
      {"empty_paragraphs", &Shapes::empty_paragraphs},
      {"bare_section", &Shapes::bare_section},
      {"nested_inline", &Shapes::nested_inline},
      {"search_when", &Shapes::search_when},
      {"read_at_end", &Shapes::read_at_end},
      {"perform_until", &Shapes::perform_until},
      {"handlers", &Shapes::handlers},
  };
  for (const std::string& item : support::split(text, ",")) {
    const std::size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    const std::string name(support::strip(item.substr(0, eq)));
    for (const auto& [field, member] : fields) {
      if (name == field) shapes.*member = item.substr(eq + 1) != "0";
    }
  }
  return shapes;
}

TEST(TraceCheck, GeneratedProgramsRunAsAnalysed) {
  if (!have_cobc()) GTEST_SKIP() << "cobc absent";
  const std::uint64_t count = env_number("KORVANE_TRACE_PROGRAMS", 8);
  const std::uint64_t first = env_number("KORVANE_TRACE_SEED", 1);
  const Shapes shapes = env_shapes();
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    check("gen" + std::to_string(seed), generate_program(seed, shapes));
    if (HasFailure()) {
      ADD_FAILURE() << "first failing seed " << seed;
      break;
    }
  }
}

// The real programs cannot run here, but the two analyses must still name
// the same procedures on every one of them.
TEST(TraceCheck, DeadCodeAndFlowAgreeOnTheCorpus) {
  KORVANE_REQUIRE_CORPUS();
  const std::vector<std::string> copybooks = testing::corpus_copybook_dirs();
  for (const auto& path : testing::corpus_programs()) {
    SCOPED_TRACE(path.string());
    const auto parsed =
        frontend::parse_cobol_with_expansion(testing::read_file(path), path.string(), copybooks);
    ASSERT_TRUE(parsed.ast);
    Names dead;
    for (const auto& item : analysis::DeadCodeAnalyzer().analyze(*parsed.ast).dead_items)
      dead.push_back(item.name);
    Names unreachable = pf::ProgramFlowAnalyzer().analyze(*parsed.ast).unreachable_nodes;
    std::sort(dead.begin(), dead.end());
    std::sort(unreachable.begin(), unreachable.end());
    EXPECT_EQ(dead, unreachable);
  }
}

}  // namespace
}  // namespace korvane
