// Linkage check: interfaces from PROCEDURE DIVISION USING of every program
// of the tree and from ENTRY USING, the four problem kinds, and the report.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "check_fixture.hpp"
#include "cobc_harness.hpp"
#include "korvane/analysis/linkage_check.hpp"
#include "korvane/frontend/parser.hpp"

namespace korvane {
namespace {

using analysis::LinkageChecker;
using analysis::LinkageReport;
using Texts = std::vector<std::string>;

// Flattens a report into one "KIND TARGET" string per violation, in report order, with "-" where a
// violation has no call target. Tests compare the whole vector, so a missing, extra or reordered
// violation fails them too.
Texts kinds(const LinkageReport& report) {
  Texts out;
  for (const auto& v : report.violations)
    out.push_back(std::string(analysis::linkage_violation_kind_name(v.kind)) + " " +
                  v.call_target.value_or("-"));
  return out;
}

// The items linkage-check reports as UNREFERENCED_LINKAGE in `source` (it
// must report nothing else), after checking that cobc compiles it.
// Where cobc is at hand, the program compiles and its run prints `expected`.
void expect_cobc_prints(const char* scratch, const std::string& stem, const std::string& source,
                        const std::string& expected) {
  // Without cobc this returns quietly, and the rest of the calling test still exercises the
  // checker. The ASSERT below likewise leaves just this helper, so a test goes on to its own
  // checks after a failed compile.
  if (!testing::cobc_available()) return;
  const auto dir = testing::make_scratch_dir(scratch);
  const auto run = testing::cobc(dir, stem, source, "", true);
  ASSERT_TRUE(run.compiled) << run.output;
  EXPECT_EQ(run.output, expected);
}

// Compiles the program if cobc is there, then parses and checks it, and cuts the item name out of
// each violation message. No interfaces of other programs are passed in, so the source has to
// stand on its own.
Texts unreferenced_items(const std::string& source, const std::string& stem) {
  Texts unreferenced;
  if (testing::cobc_available()) {
    // The directory is made on the first call that finds cobc and is then shared by later calls in
    // the same process, whatever their stem.
    static const auto dir = testing::make_scratch_dir("korvane-linkage-unref-");
    const auto compiled = testing::cobc(dir, stem, source, "", false);
    EXPECT_TRUE(compiled.compiled) << compiled.output;
  }
  frontend::ParseResult parsed = frontend::parse_cobol(source, stem + ".cbl");
  // The ASSERT macros need a function returning void, so a failed parse is recorded by hand and
  // the empty list returned before the null tree can be dereferenced.
  if (!parsed.ast) {
    ADD_FAILURE() << "no program";
    return unreferenced;
  }
  for (const auto& v : LinkageChecker().check(*parsed.ast).violations) {
    EXPECT_EQ(v.kind, analysis::LinkageViolationKind::UNREFERENCED_LINKAGE) << v.message;
    // Steps past the opening quote, so that the name runs from here to the next quote. In "LINKAGE
    // SECTION item 'LK-C' is declared" the quote is at index 21, open is 22, the closing quote is
    // at 26, and substr(22, 4) gives LK-C. With no quote in the message, npos + 1 wraps to 0 and
    // the whole message is taken.
    const std::size_t open = v.message.find('\'') + 1;
    unreferenced.push_back(v.message.substr(open, v.message.find('\'', open) - open));
  }
  return unreferenced;
}

// A CALL of a program written after the caller in the same file is
// checked against that program's USING, which the caller's report does not
// list as its own.
TEST(LinkageCheck, ACallOfASiblingProgramIsCheckedAgainstItsInterface) {
  auto program = testing::parse_lines({
      "IDENTIFICATION DIVISION.",
      "PROGRAM-ID. CALLER.",
      "DATA DIVISION.",
      "WORKING-STORAGE SECTION.",
      "01 WS-A PIC X.",
      "01 WS-B PIC X.",
      "PROCEDURE DIVISION.",
      "MAIN-PARA.",
      "    CALL 'CALLEE' USING WS-A WS-B",
      "    CALL 'CALLEE' USING WS-A",
      "    STOP RUN.",
      "END PROGRAM CALLER.",
      "IDENTIFICATION DIVISION.",
      "PROGRAM-ID. CALLEE.",
      "DATA DIVISION.",
      "LINKAGE SECTION.",
      "01 LK-A PIC X.",
      "PROCEDURE DIVISION USING LK-A.",
      "MAIN-PARA.",
      "    GOBACK.",
      "END PROGRAM CALLEE.",
  });
  ASSERT_TRUE(program);
  // The parse returns the first outermost program as the root; programs written after its END
  // PROGRAM hang off the root as siblings, and the root is not counted among them.
  ASSERT_EQ(program->sibling_programs.size(), 1u);
  // The callee is checked first because its report supplies the interfaces for the caller's check
  // below. They are handed over by pointer, so this report has to outlive that call.
  const LinkageReport callee = LinkageChecker().check(*program->sibling_programs[0]);
  EXPECT_TRUE(callee.violations.empty());
  // Checking a program does not look into its siblings: without the callee's interfaces CALLEE is
  // an unknown target, and neither CALL is judged.
  const LinkageReport alone = LinkageChecker().check(*program);
  EXPECT_TRUE(alone.violations.empty());
  const LinkageReport caller = LinkageChecker().check(*program, &callee.entry_interfaces);
  // CALLEE declares one parameter. The first CALL passes two and is reported; the second passes
  // one and matches.
  EXPECT_EQ(kinds(caller), (Texts{"TOO_MANY_ARGS CALLEE"}));
  // CALLER has no USING of its own, so it registers no interface, and the ones passed in are not
  // copied into its report.
  EXPECT_TRUE(caller.entry_interfaces.empty());
}

// Two outermost programs may each hold a nested program of the same name:
// a CALL runs the one its own program contains, and is held to that one's
// USING, not to the first of that name in the file.
TEST(LinkageCheck, ACallIsHeldToTheNestedProgramOfItsOwnOutermostProgram) {
  const std::string source = testing::fixed_source({
      "IDENTIFICATION DIVISION.",
      "PROGRAM-ID. FIRSTPGM.",
      "DATA DIVISION.",
      "WORKING-STORAGE SECTION.",
      "01 WS-A PIC X VALUE 'A'.",
      "PROCEDURE DIVISION.",
      "MAIN-PARA.",
      "    CALL 'UTIL' USING WS-A",
      "    CALL 'SECONDPGM'",
      "    STOP RUN.",
      "IDENTIFICATION DIVISION.",
      "PROGRAM-ID. UTIL.",
      "DATA DIVISION.",
      "LINKAGE SECTION.",
      "01 LK-A PIC X.",
      "PROCEDURE DIVISION USING LK-A.",
      "U-PARA.",
      "    DISPLAY 'FIRST UTIL ' LK-A",
      "    GOBACK.",
      "END PROGRAM UTIL.",
      "END PROGRAM FIRSTPGM.",
      "IDENTIFICATION DIVISION.",
      "PROGRAM-ID. SECONDPGM.",
      "DATA DIVISION.",
      "WORKING-STORAGE SECTION.",
      "01 WS-X PIC X VALUE 'X'.",
      "01 WS-Y PIC X VALUE 'Y'.",
      "PROCEDURE DIVISION.",
      "MAIN-PARA.",
      "    CALL 'UTIL' USING WS-X WS-Y",
      "    CALL 'UTIL' USING WS-X",
      "    GOBACK.",
      "IDENTIFICATION DIVISION.",
      "PROGRAM-ID. UTIL.",
      "DATA DIVISION.",
      "LINKAGE SECTION.",
      "01 LK-X PIC X.",
      "01 LK-Y PIC X.",
      "PROCEDURE DIVISION USING LK-X LK-Y.",
      "U-PARA.",
      "    DISPLAY 'SECOND UTIL ' LK-X",
      "    GOBACK.",
      "END PROGRAM UTIL.",
      "END PROGRAM SECONDPGM.",
  });
  // Running the program shows which UTIL each CALL reaches: FIRSTPGM's call prints from the first,
  // both calls of SECONDPGM from the second. The call that passes one argument too few still runs,
  // since UTIL displays LK-X and leaves the absent LK-Y alone.
  expect_cobc_prints("korvane-linkage-twins-", "twins", source,
                     "FIRST UTIL A\nSECOND UTIL X\nSECOND UTIL X\n");
  frontend::ParseResult parsed = frontend::parse_cobol(source, "twins.cbl");
  ASSERT_TRUE(parsed.ast);
  ASSERT_EQ(parsed.ast->sibling_programs.size(), 1u);
  const auto& second = *parsed.ast->sibling_programs[0];
  const LinkageReport first = LinkageChecker().check(*parsed.ast);
  // FIRSTPGM passes one item to its own UTIL, which takes one. SECONDPGM is no part of this tree,
  // so the CALL of it is not judged.
  EXPECT_TRUE(first.violations.empty());
  // The interfaces handed in hold FIRSTPGM's UTIL with one parameter, while SECONDPGM contains a
  // UTIL with two, and the contained one must win. If the outside one won, the call with WS-X WS-Y
  // would be TOO_MANY_ARGS and the call with WS-X alone would pass, the reverse of what is
  // expected below.
  const LinkageReport report = LinkageChecker().check(second, &first.entry_interfaces);
  EXPECT_EQ(kinds(report), (Texts{"TOO_FEW_ARGS UTIL"}));
  ASSERT_EQ(report.violations.size(), 1u);
  EXPECT_EQ(report.violations[0].location->line, 31);
}

// One tree with a nested program and an ENTRY gives each kind of problem at least once, mixed with
// calls that must stay unreported: a matching one, one of an unknown literal target, one through a
// data item, and one passing a LINKAGE entry BY CONTENT.
TEST(LinkageCheck, NestedProgramsEntriesAndEveryProblemKind) {
  auto program = testing::parse_lines({
      "IDENTIFICATION DIVISION.",
      "PROGRAM-ID. MAINPGM.",
      "DATA DIVISION.",
      "WORKING-STORAGE SECTION.",
      "01 WS-A PIC X.",
      "01 WS-B PIC X.",
      "01 WS-C PIC X.",
      "LINKAGE SECTION.",
      "01 LK-A PIC X.",
      "01 LK-B PIC X.",
      "01 LK-C PIC X.",
      "   05 LK-C1 PIC X.",
      "77 LK-77 PIC X.",
      "01 LK-VAL PIC X.",
      "01 LK-OUT PIC X.",
      "PROCEDURE DIVISION USING LK-A lk-b.",
      "MAIN-PARA.",
      "    CALL 'SUBPGM' USING WS-A WS-B WS-C",
      "    CALL 'subpgm ' USING WS-A",
      "    CALL 'SUBPGM' USING WS-A WS-B",
      "    CALL 'E1' USING WS-A",
      "    CALL 'SUBPGM' USING WS-A BY VALUE LK-VAL WS-C",
      "    CALL 'OUTSIDE' USING LK-OUT",
      "    CALL WS-A USING LK-OUT",
      "    CALL 'SUBPGM' USING WS-A BY CONTENT LK-C1",
      "    MOVE LK-C TO WS-A",
      "    GOBACK.",
      "    ENTRY 'E1'.",
      "IDENTIFICATION DIVISION.",
      "PROGRAM-ID. SUBPGM.",
      "DATA DIVISION.",
      "LINKAGE SECTION.",
      "01 SUB-X PIC X.",
      "01 SUB-Y PIC X.",
      "PROCEDURE DIVISION USING SUB-X SUB-Y.",
      "SUB-PARA.",
      "    GOBACK.",
      "END PROGRAM SUBPGM.",
      "END PROGRAM MAINPGM.",
  });
  ASSERT_TRUE(program);
  LinkageChecker checker;
  const LinkageReport report = checker.check(*program);
  // SUBPGM takes two parameters and E1 none, so the calls passing 3, 1, 2, 1 and 3 arguments give
  // too many, too few, nothing, too many and too many. The fifth also passes LK-VAL BY VALUE and
  // so is reported twice, count first. 'subpgm ' matches SUBPGM, so case and trailing blanks in
  // the literal do not matter. The unreferenced items follow after the call problems.
  EXPECT_EQ(kinds(report), (Texts{"TOO_MANY_ARGS SUBPGM", "TOO_FEW_ARGS SUBPGM", "TOO_MANY_ARGS E1",
                                  "TOO_MANY_ARGS SUBPGM", "VALUE_TO_LINKAGE SUBPGM",
                                  "UNREFERENCED_LINKAGE -", "UNREFERENCED_LINKAGE -"}));
  // Stops the test here if the count is off, because the checks below index into the vector
  // without bounds checks.
  ASSERT_EQ(report.violations.size(), 7u);
  EXPECT_EQ(report.violations[0].message,
            "CALL 'SUBPGM' passes 3 argument(s) but entry declares 2");
  EXPECT_EQ(report.violations[2].message, "CALL 'E1' passes 1 argument(s) but entry declares 0");
  EXPECT_EQ(report.violations[4].message,
            "CALL 'SUBPGM' passes LINKAGE item 'LK-VAL' BY VALUE (arg 2); LINKAGE items must be "
            "passed BY REFERENCE");
  // Neither the MOVE of LK-C nor passing its entry LK-C1 BY CONTENT counts as a reference to the
  // record.
  EXPECT_EQ(report.violations[5].message,
            "LINKAGE SECTION item 'LK-C' is declared but never referenced by any ENTRY or CALL "
            "USING clause");
  // LK-OUT is passed twice, but to a target with no known interface and through a data item, and
  // is still expected as unreferenced. LK-VAL, passed to the known SUBPGM, is not reported.
  EXPECT_EQ(report.violations[6].message,
            "LINKAGE SECTION item 'LK-OUT' is declared but never referenced by any ENTRY or CALL "
            "USING clause");
  // An unreferenced item has neither a location nor a call target, so code that reads violations
  // has to test both optionals first. In the dictionary they appear as null, as checked at the end
  // of this test.
  EXPECT_FALSE(report.violations[5].location);
  EXPECT_TRUE(report.violations[0].location);

  const Json dict = report.to_dict();
  // Keys come in order of registration: the PROCEDURE DIVISION headers of the tree, outer before
  // nested, then the ENTRY names. Header parameters keep the spelling of the source, so lk-b stays
  // in lower case here although it is matched with LK-B. An ENTRY without USING gets an empty
  // list.
  EXPECT_EQ(dict["entry_interfaces"].dump(),
            R"({"MAINPGM":["LK-A","lk-b"],"SUBPGM":["SUB-X","SUB-Y"],"E1":[]})");
  // These are the 01 records of the whole tree, nested program included, sorted by name: LK-OUT
  // comes before LK-VAL although it is declared after it. The 05 entry LK-C1 and the level 77 item
  // LK-77 are not listed, and so LK-77 is not reported as unreferenced either.
  EXPECT_EQ(dict["linkage_items"].dump(),
            R"(["LK-A","LK-B","LK-C","LK-OUT","LK-VAL","SUB-X","SUB-Y"])");
  EXPECT_EQ(dict["violation_count"], 7);
  EXPECT_EQ(dict["violations"][5]["location"], nullptr);
  EXPECT_EQ(dict["violations"][5]["call_target"], nullptr);
}

TEST(LinkageCheck, EntryUsingRegistersUpperCasedAndReplacesInPlace) {
  auto program =
      testing::parse_lines({"IDENTIFICATION DIVISION.", "PROGRAM-ID. ENTRIES.", "DATA DIVISION.",
                            "LINKAGE SECTION.", "01 P1 PIC X.", "01 P2 PIC X.",
                            "PROCEDURE DIVISION.", "MAIN-PARA.", "    ENTRY 'ALT' USING p1",
                            "    ENTRY 'OTHER'", "    ENTRY 'ALT' USING P1 P2", "    GOBACK."});
  ASSERT_TRUE(program);
  LinkageChecker checker;
  const LinkageReport report = checker.check(*program);
  // The second ENTRY 'ALT' replaces the parameter list of the first, but its key keeps the first
  // one's place ahead of OTHER. The program ENTRIES has no key, as its header has no USING.
  // Comparing the dumped text fixes the order of the keys as well as their values.
  EXPECT_EQ(report.to_dict().dump(),
            R"({"has_violations":false,"violation_count":0,"entry_interfaces":)"
            R"({"ALT":["P1","P2"],"OTHER":[]},"linkage_items":["P1","P2"],"violations":[]})");
}

// CICS passes DFHEIBLK and DFHCOMMAREA to a program with EXEC CICS; they
// are never "never referenced" there, but stay so in a batch program.
TEST(LinkageCheck, CicsPassesTheInterfaceBlockAndCommarea) {
  // Builds two programs that differ in one statement, so the presence of EXEC CICS alone must
  // account for the different results. A lambda that returns a value cannot use ASSERT, hence the
  // EXPECT and the empty result when the parse fails.
  const auto check = [](bool cics) {
    const std::string text = testing::fixed_source(
        {"IDENTIFICATION DIVISION.", "PROGRAM-ID. CICSPGM.", "DATA DIVISION.", "LINKAGE SECTION.",
         "01 DFHEIBLK PIC X(80).", "01 DFHCOMMAREA PIC X(100).", "01 LK-OTHER PIC X.",
         "PROCEDURE DIVISION.", "MAIN-PARA.",
         cics ? "    EXEC CICS RETURN END-EXEC." : "    CONTINUE.", "    GOBACK."});
    auto program = frontend::parse_cobol(text, "cics.cbl").ast;
    EXPECT_TRUE(program);
    return program ? kinds(LinkageChecker().check(*program)) : Texts{};
  };
  // With CICS the one item left is LK-OTHER, an ordinary record that CICS does not supply. In the
  // batch variant all three records are reported.
  EXPECT_EQ(check(true), (Texts{"UNREFERENCED_LINKAGE -"}));
  EXPECT_EQ(check(false),
            (Texts{"UNREFERENCED_LINKAGE -", "UNREFERENCED_LINKAGE -", "UNREFERENCED_LINKAGE -"}));
}

// SET ADDRESS OF gives a LINKAGE item its storage: the program uses it, and
// deleting its declaration breaks the compile.
TEST(LinkageCheck, AnItemGivenStorageBySetAddressIsReferenced) {
  auto program = testing::parse_lines(
      {"IDENTIFICATION DIVISION.", "PROGRAM-ID. ADDRS.", "DATA DIVISION.",
       "WORKING-STORAGE SECTION.", "01 WS-PTR USAGE POINTER.", "LINKAGE SECTION.",
       "01 LK-BUF PIC X(10).", "01 LK-AREA.", "   05 LK-AREA-X PIC X.", "01 LK-IDLE PIC X.",
       "PROCEDURE DIVISION.", "MAIN-PARA.", "    SET ADDRESS OF LK-BUF TO WS-PTR",
       "    DISPLAY LK-BUF", "    SET WS-PTR TO ADDRESS OF LK-AREA", "    GOBACK."});
  ASSERT_TRUE(program);
  const LinkageReport report = LinkageChecker().check(*program);
  // LK-BUF is referenced as the target of SET ADDRESS OF and LK-AREA as the record whose address
  // is taken. LK-IDLE is left over. The ASSERT comes before at(0), which throws on an empty
  // vector.
  ASSERT_EQ(kinds(report), (Texts{"UNREFERENCED_LINKAGE -"}));
  EXPECT_EQ(report.violations.at(0).message,
            "LINKAGE SECTION item 'LK-IDLE' is declared but never referenced by any ENTRY or CALL "
            "USING clause");
}

// The RETURNING item of the PROCEDURE DIVISION header holds the program's
// result: the program uses it.
TEST(LinkageCheck, TheReturningItemIsReferenced) {
  auto program =
      testing::parse_lines({"IDENTIFICATION DIVISION.", "PROGRAM-ID. RESULT.", "DATA DIVISION.",
                            "LINKAGE SECTION.", "01 LK-IN PIC X.", "01 LK-OUT PIC S9(4) COMP.",
                            "01 LK-IDLE PIC X.", "PROCEDURE DIVISION USING LK-IN RETURNING LK-OUT.",
                            "MAIN-PARA.", "    MOVE 1 TO LK-OUT", "    GOBACK."});
  ASSERT_TRUE(program);
  const LinkageReport report = LinkageChecker().check(*program);
  // LK-IN is named by USING and LK-OUT by RETURNING. The MOVE to LK-OUT would not be enough, since
  // plain use in a statement does not count as a reference.
  ASSERT_EQ(kinds(report), (Texts{"UNREFERENCED_LINKAGE -"}));
  EXPECT_NE(report.violations.at(0).message.find("'LK-IDLE'"), std::string::npos);
}

// Taking the address of a record, or of an entry in it, hands its storage
// on: the record is used, through whatever CALL the address leaves by. A
// qualifier picks the record among namesakes; using an entry otherwise
// marks nothing.
TEST(LinkageCheck, AnAddressTakenOfARecordOrAnEntryInItIsAReference) {
  struct Case {
    const char* statement;
    Texts unreferenced;
  };
  // The 01 records of the program built below, in the order in which they are expected to be
  // reported.
  const Texts all = {"LA", "LB", "LC", "LD", "LE", "LF"};
  // Gives the expected list as the records left over once the used ones are taken out. It walks
  // `all` rather than `used`, which keeps the report's order that the exact vector comparison
  // depends on.
  auto without = [&](Texts used) {
    Texts out;
    for (const auto& name : all)
      if (std::find(used.begin(), used.end(), name) == used.end()) out.push_back(name);
    return out;
  };
  // An address taken of an entry marks the 01 record above it: LB-2 marks LB, LB-1 (2) does so
  // despite its subscript, and LD-1 OF LD does so for LD without naming LD-G between them. DUP
  // exists in both LE and LF, and OF LF must mark LF alone. The last two statements use entries
  // without ADDRESS OF, so all six records stay unreferenced.
  const std::vector<Case> cases = {
      {"SET ADDRESS OF LA TO WS-PTR", without({"LA"})},
      {"SET WS-PTR TO ADDRESS OF LB-2", without({"LB"})},
      {"SET WS-PTR TO ADDRESS OF LD-1 OF LD-G", without({"LD"})},
      {"CALL 'SUBX' USING ADDRESS OF LC", without({"LC"})},
      {"CALL 'SUBX' USING BY VALUE ADDRESS OF LD-1 OF LD", without({"LD"})},
      {"CALL WS-NAME USING BY REFERENCE ADDRESS OF LB-1 (2)", without({"LB"})},
      {"SET WS-PTR TO ADDRESS OF DUP OF LF", without({"LF"})},
      {"SET ADDRESS OF LA ADDRESS OF LC TO WS-PTR", without({"LA", "LC"})},
      {"CALL 'SUBX' USING LB-1", all},
      {"MOVE LD-1 TO WS-NAME", all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    // The statement under test is appended after eleven blanks, which puts it in column 12, where
    // statements begin in fixed-format COBOL.
    const std::string source = testing::fixed_source({"IDENTIFICATION DIVISION.",
                                                      "PROGRAM-ID. ADDRS.",
                                                      "DATA DIVISION.",
                                                      "WORKING-STORAGE SECTION.",
                                                      "01 WS-PTR USAGE POINTER.",
                                                      "01 WS-NAME PIC X(8).",
                                                      "LINKAGE SECTION.",
                                                      "01 LA PIC X(4).",
                                                      "01 LB.",
                                                      "   05 LB-1 PIC X OCCURS 2.",
                                                      "   05 LB-2 PIC X(2).",
                                                      "01 LC PIC X(4).",
                                                      "01 LD.",
                                                      "   05 LD-G.",
                                                      "      10 LD-1 PIC X.",
                                                      "01 LE.",
                                                      "   05 DUP PIC X.",
                                                      "01 LF.",
                                                      "   05 DUP PIC X.",
                                                      "PROCEDURE DIVISION."}) +
                               "           " + c.statement + ".\n           GOBACK.\n";
    EXPECT_EQ(unreferenced_items(source, "addrs"), c.unreferenced);
  }
}

// An EXEC CICS command with SET(ADDRESS OF record), or ADDRESS with
// CWA(ADDRESS OF record) and the like, gives the record its storage as SET
// ADDRESS OF does, written on one line or over several; an
// option naming the record without ADDRESS OF, or a pointer set by the
// command, marks nothing.
TEST(LinkageCheck, CicsSetAddressOfGivesARecordItsStorage) {
  // The command is held as separate source lines, because where it breaks is part of what is
  // tested: SET(ADDRESS OF ...) may stand on the first line or on a continuation line.
  struct Case {
    std::vector<const char*> statement;
    Texts unreferenced;
  };
  // One command may mark several records, as CWA and TWA do for LA and LC, leaving LB. SET
  // (ADDRESS OF LB-1) has a blank before the parenthesis and names an entry, and still marks LB.
  // SET(WS-PTR) and FROM(LA) lack ADDRESS OF, so all three records are reported.
  const std::vector<Case> cases = {
      {{"EXEC CICS GETMAIN SET(ADDRESS OF LA) FLENGTH(4) END-EXEC"}, {"LB", "LC"}},
      {{"EXEC CICS ADDRESS SET(ADDRESS OF LA) END-EXEC"}, {"LB", "LC"}},
      {{"EXEC CICS ADDRESS CWA(ADDRESS OF LA) TWA(ADDRESS OF LC)", "END-EXEC"}, {"LB"}},
      {{"EXEC CICS READ FILE('F') RIDFLD(WS-KEY)", "     SET(ADDRESS OF LB) END-EXEC"},
       {"LA", "LC"}},
      {{"EXEC CICS READQ TS QUEUE('Q') SET (ADDRESS OF LB-1)", "     LENGTH(WS-LEN) END-EXEC"},
       {"LA", "LC"}},
      {{"EXEC CICS RECEIVE SET(ADDRESS OF LC)", "     FLENGTH(WS-LEN)", "END-EXEC"}, {"LA", "LB"}},
      {{"EXEC CICS GETMAIN SET(WS-PTR) FLENGTH(4) END-EXEC"}, {"LA", "LB", "LC"}},
      {{"EXEC CICS WRITEQ TS QUEUE('Q') FROM(LA) LENGTH(WS-LEN) END-EXEC"}, {"LA", "LB", "LC"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement.front());
    std::vector<std::string> lines = {"IDENTIFICATION DIVISION.",
                                      "PROGRAM-ID. CICSADR.",
                                      "DATA DIVISION.",
                                      "WORKING-STORAGE SECTION.",
                                      "01 WS-PTR USAGE POINTER.",
                                      "01 WS-KEY PIC X(4).",
                                      "01 WS-LEN PIC S9(4) COMP.",
                                      "LINKAGE SECTION.",
                                      "01 LA PIC X(4).",
                                      "01 LB.",
                                      "   05 LB-1 PIC X(4).",
                                      "01 LC PIC X(8).",
                                      "PROCEDURE DIVISION.",
                                      "MAIN-PARA."};
    // Four blanks here and the seven added to each line below put the command in column 12; the
    // division headers, which get just the seven, start in column 8.
    for (const char* line : c.statement) lines.push_back(std::string("    ") + line);
    lines.push_back("    GOBACK.");
    std::string text;
    for (const std::string& line : lines) text += "       " + line + "\n";
    // Parsed here rather than through unreferenced_items, which would also ask cobc to compile a
    // program holding EXEC CICS commands.
    auto program = frontend::parse_cobol(text, "cicsadr.cbl").ast;
    ASSERT_TRUE(program);
    Texts unreferenced;
    for (const auto& v : LinkageChecker().check(*program).violations) {
      EXPECT_EQ(v.kind, analysis::LinkageViolationKind::UNREFERENCED_LINKAGE) << v.message;
      const std::size_t open = v.message.find('\'') + 1;
      unreferenced.push_back(v.message.substr(open, v.message.find('\'', open) - open));
    }
    EXPECT_EQ(unreferenced, c.unreferenced);
  }
}

// A LINKAGE record that REDEFINES another lies on the same storage: when
// the record a REDEFINES chain starts from is passed, all of it is (the
// compiler refuses a redefining record in USING).
TEST(LinkageCheck, ARecordRedefiningAPassedOneIsReferenced) {
  struct Case {
    const char* using_clause;
    Texts unreferenced;
  };
  // LK-C redefines LK-B, which redefines LK-A, so passing LK-A covers three records through a
  // chain of two steps and leaves LK-D. LK-D is on its own storage: passing it marks none of the
  // others. With no USING all four are reported, even LK-B, which the MOVE reads.
  const std::vector<Case> cases = {
      {"USING LK-A", {"LK-D"}},
      {"USING LK-D", {"LK-A", "LK-B", "LK-C"}},
      {"USING LK-D LK-A", {}},
      {"", {"LK-A", "LK-B", "LK-C", "LK-D"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.using_clause);
    // An empty clause simply leaves "PROCEDURE DIVISION ." with no USING, so one template serves
    // every case.
    const std::string source =
        testing::fixed_source({"IDENTIFICATION DIVISION.", "PROGRAM-ID. REDEFS.", "DATA DIVISION.",
                               "WORKING-STORAGE SECTION.", "01 WS-X PIC X(3).", "LINKAGE SECTION.",
                               "01 LK-A.", "   05 LK-A1 PIC X(4).", "   05 LK-A2 PIC 9(4).",
                               "01 LK-B REDEFINES LK-A PIC X(12).", "01 LK-C REDEFINES LK-B.",
                               "   05 LK-C1 PIC X(2).", "01 LK-D PIC X(5)."}) +
        "       PROCEDURE DIVISION " + c.using_clause + ".\n" +
        "           MOVE LK-B TO WS-X.\n           GOBACK.\n";
    EXPECT_EQ(unreferenced_items(source, "redefs"), c.unreferenced);
  }
}

// A LINKAGE item passed BY VALUE to an interface that takes that parameter
// BY VALUE (PROCEDURE DIVISION USING BY VALUE, ENTRY ... USING BY VALUE,
// of a nested or of a sibling program) is passed as declared; only one that
// takes it BY REFERENCE is misused. BY VALUE holds for every name after it.
TEST(LinkageCheck, ByValueIsJudgedAgainstHowTheCalledInterfaceTakesIt) {
  const std::string source = testing::fixed_source({
      "IDENTIFICATION DIVISION.",
      "PROGRAM-ID. MAINPGM.",
      "DATA DIVISION.",
      "WORKING-STORAGE SECTION.",
      "01 WS-N PIC S9(9) COMP-5 VALUE 41.",
      "01 WS-T PIC X(4) VALUE 'ABCD'.",
      "PROCEDURE DIVISION.",
      "MAIN-PARA.",
      "    CALL 'MIDPGM' USING WS-N WS-T",
      "    STOP RUN.",
      "END PROGRAM MAINPGM.",
      "IDENTIFICATION DIVISION.",
      "PROGRAM-ID. MIDPGM.",
      "DATA DIVISION.",
      "LINKAGE SECTION.",
      "01 LK-N PIC S9(9) COMP-5.",
      "01 LK-T PIC X(4).",
      "PROCEDURE DIVISION USING LK-N LK-T.",
      "MID-PARA.",
      "    CALL 'SUBPGM' USING BY VALUE LK-N BY REFERENCE LK-T",
      "    CALL 'ENTVAL' USING LK-T BY VALUE LK-N",
      "    CALL 'INNER' USING BY VALUE LK-N LK-N",
      "    IF LK-N < 0",
      "        CALL 'INNERREF' USING BY VALUE LK-N",
      "        CALL 'SUBPGM' USING LK-N BY VALUE LK-T",
      "    END-IF",
      "    GOBACK.",
      "IDENTIFICATION DIVISION.",
      "PROGRAM-ID. INNER.",
      "DATA DIVISION.",
      "LINKAGE SECTION.",
      "01 I-N PIC S9(9) COMP-5.",
      "01 I-M PIC S9(9) COMP-5.",
      "PROCEDURE DIVISION USING BY VALUE I-N I-M.",
      "    DISPLAY 'INNER ' I-N ' ' I-M",
      "    GOBACK.",
      "END PROGRAM INNER.",
      "IDENTIFICATION DIVISION.",
      "PROGRAM-ID. INNERREF.",
      "DATA DIVISION.",
      "LINKAGE SECTION.",
      "01 R-N PIC S9(9) COMP-5.",
      "PROCEDURE DIVISION USING R-N.",
      "    DISPLAY 'INNERREF ' R-N",
      "    GOBACK.",
      "END PROGRAM INNERREF.",
      "END PROGRAM MIDPGM.",
      "IDENTIFICATION DIVISION.",
      "PROGRAM-ID. SUBPGM.",
      "DATA DIVISION.",
      "LINKAGE SECTION.",
      "01 P1 PIC S9(9) COMP-5.",
      "01 P2 PIC X(4).",
      "PROCEDURE DIVISION USING BY VALUE P1 BY REFERENCE P2.",
      "    DISPLAY 'SUB ' P1 ' ' P2",
      "    GOBACK.",
      "ENTRY 'ENTVAL' USING P2 BY VALUE P1.",
      "    DISPLAY 'ENTVAL ' P2 ' ' P1",
      "    GOBACK.",
      "END PROGRAM SUBPGM.",
  });
  // WS-N is 41, so the branch for LK-N < 0 is not taken at run time. The two mismatched calls in
  // it are compiled and seen by the checker but do not run, and the output shows the three calls
  // whose modes agree.
  expect_cobc_prints(
      "korvane-linkage-modes-", "modes", source,
      "SUB +0000000041 ABCD\nENTVAL ABCD +0000000041\nINNER +0000000041 +0000000041\n");
  frontend::ParseResult parsed = frontend::parse_cobol(source, "modes.cbl");
  ASSERT_TRUE(parsed.ast);
  ASSERT_EQ(parsed.ast->sibling_programs.size(), 2u);
  // The root is MAINPGM; MIDPGM, with INNER and INNERREF nested in it, is the first sibling and
  // SUBPGM the second.
  const auto& mid = *parsed.ast->sibling_programs[0];
  const LinkageReport sub = LinkageChecker().check(*parsed.ast->sibling_programs[1]);
  // The modes run parallel to the parameter names, one per position. A parameter is taken by
  // REFERENCE until BY VALUE appears, as with P2 in ENTVAL, and BY REFERENCE switches back, as in
  // SUBPGM's header.
  EXPECT_EQ(sub.entry_modes, (LinkageReport::Interfaces{{"SUBPGM", {"VALUE", "REFERENCE"}},
                                                        {"ENTVAL", {"REFERENCE", "VALUE"}}}));
  // SUBPGM and ENTVAL lie outside MIDPGM's tree, so both their names and their modes are handed
  // in. INNER and INNERREF are nested in it, and their modes come from the tree itself.
  const LinkageReport report = LinkageChecker().check(mid, &sub.entry_interfaces, &sub.entry_modes);
  // INNER takes both parameters BY VALUE, and BY VALUE in the call covers both uses of LK-N, so
  // that call passes. INNERREF takes R-N by reference, and SUBPGM takes P2 so, which gives the two
  // problems. LK-N passed by reference to SUBPGM's BY VALUE P1 is not reported: the check looks at
  // arguments passed BY VALUE.
  EXPECT_EQ(kinds(report), (Texts{"VALUE_TO_LINKAGE INNERREF", "VALUE_TO_LINKAGE SUBPGM"}));
  ASSERT_EQ(report.violations.size(), 2u);
  // The argument number is the position in the whole USING list: LK-T is the first name after BY
  // VALUE but the second argument of the call.
  EXPECT_EQ(report.violations[1].message,
            "CALL 'SUBPGM' passes LINKAGE item 'LK-T' BY VALUE (arg 2); LINKAGE items must be "
            "passed BY REFERENCE");
  // The modes stay out of the serialised interfaces.
  EXPECT_EQ(sub.to_dict()["entry_interfaces"].dump(),
            R"({"SUBPGM":["P1","P2"],"ENTVAL":["P2","P1"]})");
}

// What a CALL passes besides its USING names, and what is no name of a
// LINKAGE record, changes no count and misuses no record: RETURNING on
// either side, OMITTED in a parameter's place, ADDRESS OF and LENGTH OF a
// record BY VALUE.
TEST(LinkageCheck, ReturningOmittedAndAddressOrLengthArguments) {
  struct Case {
    const char* call;
    Texts expected;
  };
  // TWOPGM takes two parameters; its RETURNING item is not counted, nor is the caller's RETURNING
  // WS-R. OMITTED fills a place, so LK-A OMITTED makes two arguments and OMITTED alone makes one,
  // which is too few. LENGTH OF and ADDRESS OF count as arguments but are not the record itself,
  // so BY VALUE is allowed for them. In the last case just the second LK-A is passed BY VALUE,
  // which gives one problem.
  const std::vector<Case> cases = {
      {"CALL 'TWOPGM' USING LK-A WS-R RETURNING WS-R", {}},
      {"CALL 'TWOPGM' USING LK-A OMITTED", {}},
      {"CALL 'TWOPGM' USING OMITTED", {"TOO_FEW_ARGS TWOPGM"}},
      {"CALL 'TWOPGM' USING BY VALUE LENGTH OF LK-A ADDRESS OF LK-A", {}},
      {"CALL 'TWOPGM' USING LK-A BY VALUE LK-A", {"VALUE_TO_LINKAGE TWOPGM"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // TWOPGM is nested in CALLER, so its interface is found without handing any in. LK-A is in
    // CALLER's own USING and therefore cannot add an unreferenced item to the expected lists. The
    // CALL carries no period; the one after GOBACK ends the sentence.
    const std::string source =
        testing::fixed_source({"IDENTIFICATION DIVISION.", "PROGRAM-ID. CALLER.", "DATA DIVISION.",
                               "WORKING-STORAGE SECTION.", "01 WS-R PIC S9(9) COMP-5.",
                               "LINKAGE SECTION.", "01 LK-A PIC S9(9) COMP-5.",
                               "PROCEDURE DIVISION USING LK-A.", "MAIN-PARA."}) +
        "           " + c.call + "\n" +
        testing::fixed_source({"    GOBACK.", "IDENTIFICATION DIVISION.", "PROGRAM-ID. TWOPGM.",
                               "DATA DIVISION.", "LINKAGE SECTION.", "01 Q1 PIC S9(9) COMP-5.",
                               "01 Q2 PIC S9(9) COMP-5.", "01 Q-OUT PIC S9(9) COMP-5.",
                               "PROCEDURE DIVISION USING Q1 Q2 RETURNING Q-OUT.", "    GOBACK.",
                               "END PROGRAM TWOPGM.", "END PROGRAM CALLER."});
    auto program = frontend::parse_cobol(source, "calls.cbl").ast;
    ASSERT_TRUE(program);
    EXPECT_EQ(kinds(LinkageChecker().check(*program)), c.expected);
  }
}

TEST(LinkageCheck, EmptyProgram) {
  auto program = testing::parse_lines({"IDENTIFICATION DIVISION.", "PROGRAM-ID. NONE.",
                                       "PROCEDURE DIVISION.", "P.", "    GOBACK."});
  ASSERT_TRUE(program);
  LinkageChecker checker;
  // With nothing to report the keys are all still written, with empty containers. NONE itself does
  // not appear under entry_interfaces, because a header without USING registers nothing, unlike an
  // ENTRY without USING, which gets an empty list.
  EXPECT_EQ(checker.check(*program).to_dict().dump(),
            R"({"has_violations":false,"violation_count":0,"entry_interfaces":{},)"
            R"("linkage_items":[],"violations":[]})");
}

}  // namespace
}  // namespace korvane
