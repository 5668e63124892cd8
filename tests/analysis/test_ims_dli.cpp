// The IMS DL/I inventory: call arguments, function codes, segment names,
// entry points and the text helpers.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "analysis_fixture.hpp"
#include "korvane/analysis/ims_dli.hpp"
#include "korvane/analysis/ims_dli_internal.hpp"

namespace korvane::analysis {
namespace {

using testing::parse_program;
using testing::program_text;
using Names = std::vector<std::optional<std::string>>;

// Parses one small program and returns its DL/I calls. A failed parse gives an empty list, so
// callers assert the size before they index. Each use builds its own analyzer, so values moved in
// one case cannot leak into the next.
std::vector<IMSDLICall> calls_of(const std::string& storage, const std::string& body) {
  auto program = parse_program(program_text(storage, body));
  if (!program) return {};
  // The program and the analyzer both end with this function, so the returned calls have to hold
  // their own strings.
  return IMSSegmentAnalyzer().analyze(*program);
}

// Arguments count from the left: function code, PCB, I/O area, then SSAs. The three calls give all
// of them, none, and only the first two.
TEST(DliCensus, ReadsArgumentsByPosition) {
  auto calls = calls_of(
      "01 DLI-GU PIC X(4) VALUE 'GU  '.\n01 IO-AREA PIC X(80).\n01 DB-PCB PIC X(40).\n"
      "01 SSA-1.\n   05 SEG-1 PIC X(9) VALUE 'ROOTSEG  '.\n"
      "01 SSA-2 PIC X(20) VALUE 'PARTROOT(PARTKEY ='.\n",
      "    call 'cbltdli' USING DLI-GU DB-PCB IO-AREA SSA-1 SSA-2.\n"
      "    CALL 'CEETDLI'.\n    CALL 'CBLTDLI' USING DLI-GU DB-PCB.");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].interface, "CBLTDLI");
  // The item holds 'GU  ' padded to four characters; the trailing blanks are dropped before the
  // code is reported.
  EXPECT_EQ(calls[0].function_code, "GU");
  EXPECT_EQ(calls[0].function_code_var, "DLI-GU");
  EXPECT_EQ(calls[0].pcb_name, "DB-PCB");
  EXPECT_EQ(calls[0].io_area_name, "IO-AREA");
  EXPECT_EQ(calls[0].ssa_names, (std::vector<std::string>{"SSA-1", "SSA-2"}));
  // SSA-1 is a group without a VALUE of its own, so its name comes from the child SEG-1. SSA-2
  // holds 'PARTROOT(PARTKEY =' and is cut at the '('.
  EXPECT_EQ(calls[0].segment_names, (Names{"ROOTSEG", "PARTROOT"}));
  EXPECT_EQ(calls[0].primary_segment(), "ROOTSEG");

  EXPECT_EQ(calls[1].interface, "CEETDLI");
  // A call without USING is still listed, with its arguments absent, so it stays in the count of
  // calls.
  EXPECT_EQ(calls[1].function_code, std::nullopt);
  EXPECT_EQ(calls[1].function_code_var, std::nullopt);
  EXPECT_EQ(calls[1].pcb_name, std::nullopt);
  EXPECT_TRUE(calls[1].ssa_names.empty());

  EXPECT_EQ(calls[2].pcb_name, "DB-PCB");
  EXPECT_EQ(calls[2].io_area_name, std::nullopt);
  EXPECT_TRUE(calls[2].segment_names.empty());
}

// A call with several SSAs names the path from the root down: every level
// resolves on its own, qualified, with command codes or unqualified, and the
// primary segment is the first one named (the root of the path), whatever
// the function code. The segment the call returns or inserts stays the last
// entry of the list.
TEST(DliCensus, MultiLevelCallsNameTheirWholePath) {
  // CUST-QSSA is spread over several FILLER items, and only the first, 'CUSTOMER(', carries the
  // segment name; the key field name and the key follow it. The other SSAs are single items whose
  // name ends at a blank or at '*'.
  const std::string storage =
      "01 GU-FC PIC X(4) VALUE 'GU'.\n01 GN-FC PIC X(4) VALUE 'GN'.\n"
      "01 ISRT-FC PIC X(4) VALUE 'ISRT'.\n01 PCB-1 PIC X(40).\n01 IO-1 PIC X(200).\n"
      "01 CUST-QSSA.\n   05 FILLER PIC X(9) VALUE 'CUSTOMER('.\n"
      "   05 FILLER PIC X(10) VALUE 'CUSTNO  ='.\n   05 CUST-KEY PIC X(6).\n"
      "   05 FILLER PIC X VALUE ')'.\n"
      "01 ORDER-PATH-SSA PIC X(12) VALUE 'ORDER   *D '.\n"
      "01 ITEM-SSA PIC X(9) VALUE 'ORDITEM '.\n"
      "01 CUST-PATH-SSA PIC X(12) VALUE 'CUSTOMER*D '.\n";
  // The GN case leaves out the ORDER level, which shows that the list follows the SSAs passed and
  // is not filled up from the other calls.
  const struct {
    const char* call;
    const char* code;
    Names segments;
  } cases[] = {
      {"CALL 'CBLTDLI' USING GU-FC PCB-1 IO-1 CUST-QSSA ORDER-PATH-SSA ITEM-SSA.",
       "GU",
       {"CUSTOMER", "ORDER", "ORDITEM"}},
      {"CALL 'CBLTDLI' USING GN-FC PCB-1 IO-1 CUST-PATH-SSA ITEM-SSA.",
       "GN",
       {"CUSTOMER", "ORDITEM"}},
      {"CALL 'CBLTDLI' USING ISRT-FC PCB-1 IO-1 CUST-QSSA ORDER-PATH-SSA ITEM-SSA.",
       "ISRT",
       {"CUSTOMER", "ORDER", "ORDITEM"}},
  };
  for (const auto& c : cases) {
    // The cases share the same assertions, so the call text in the failure message is what tells
    // them apart.
    SCOPED_TRACE(c.call);
    const auto calls = calls_of(storage, std::string("    ") + c.call);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].function_code, c.code);
    EXPECT_EQ(calls[0].segment_names, c.segments);
    EXPECT_EQ(calls[0].primary_segment(), "CUSTOMER");
  }
}

// A parameter count first (a number or a numeric item) is skipped, so the
// function code, PCB, I/O area and SSAs are read from the next argument on.
TEST(DliCensus, ParameterCountFirstIsSkipped) {
  // The counts agree with what follows them: PARM-COUNT is 4 for code, PCB, I/O area and one SSA,
  // and the literal 3 stands before code, PCB and I/O area.
  auto calls = calls_of(
      "01 PARM-COUNT PIC S9(9) COMP VALUE 4.\n01 DLI-ISRT PIC X(4) VALUE 'ISRT'.\n"
      "01 FUNC-NAME PIC X(4) VALUE 'GN'.\n01 DB-PCB PIC X(40).\n01 IO-AREA PIC X(80).\n"
      "01 SSA-1 PIC X(9) VALUE 'ORDERSEG '.\n",
      "    CALL 'CBLTDLI' USING PARM-COUNT DLI-ISRT DB-PCB IO-AREA SSA-1.\n"
      "    CALL 'CBLTDLI' USING 3 DLI-ISRT DB-PCB IO-AREA.\n"
      "    CALL 'CBLTDLI' USING FUNC-NAME DB-PCB IO-AREA.");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].function_code_var, "DLI-ISRT");
  EXPECT_EQ(calls[0].function_code, "ISRT");
  EXPECT_EQ(calls[0].pcb_name, "DB-PCB");
  EXPECT_EQ(calls[0].io_area_name, "IO-AREA");
  EXPECT_EQ(calls[0].segment_names, (Names{"ORDERSEG"}));
  EXPECT_EQ(calls[1].function_code, "ISRT");
  EXPECT_EQ(calls[1].pcb_name, "DB-PCB");
  EXPECT_EQ(calls[1].io_area_name, "IO-AREA");
  // Had the 3 been read as the function code, everything would shift by one and IO-AREA would turn
  // up here as an SSA.
  EXPECT_TRUE(calls[1].ssa_names.empty());
  // An alphanumeric first argument is the function code itself.
  EXPECT_EQ(calls[2].function_code, "GN");
  EXPECT_EQ(calls[2].pcb_name, "DB-PCB");
}

// Candidates come from the item's VALUE and from the MOVEs into it. Known function codes push out
// unknown text: VALUE 'GU' with a moved 'XYZ' gives GU, while 'XYZ' alone is reported as it
// stands. Several known codes are joined with '/'.
TEST(DliCensus, FunctionCodeResolution) {
  struct Case {
    const char* storage;
    const char* body;
    std::optional<std::string> code;
  };
  // The first case moves 'GU' before 'GN' yet expects "GN/GU": the joined codes are in sorted
  // order, not in the order of the moves.
  const Case cases[] = {
      {"01 FC PIC X(4).", "MOVE 'GU' TO FC. MOVE 'GN' TO FC.", "GN/GU"},
      {"01 FC PIC X(4) VALUE 'GU'.", "MOVE 'XYZ' TO FC.", "GU"},
      {"01 FC PIC X(4) VALUE 'XYZ'.", "", "XYZ"},
      {"01 FC PIC X(4).", "", std::nullopt},
      // A figurative constant names no function.
      {"01 FC PIC X(4).", "MOVE SPACES TO FC.", std::nullopt},
      {"01 FC PIC X(4) VALUE SPACES.", "", std::nullopt},
      {"01 FC PIC X(4) VALUE LOW-VALUES.", "", std::nullopt},
      {"01 FC PIC X(4) VALUE SPACE.", "MOVE 'GHU ' TO FC.", "GHU"},
      {"01 FC PIC X(4) VALUE \"GN  \".", "", "GN"},
      {"01 FC PIC X(4). 01 OTHER-FC PIC X(4) VALUE 'REPL'.", "MOVE OTHER-FC TO FC.", "REPL"},
      // The system service calls are function codes too.
      {"01 FC PIC X(4) VALUE 'ROLB'.", "MOVE 'ABCD' TO FC.", "ROLB"},
      {"01 FC PIC X(4).", "MOVE 'CHKP' TO FC. MOVE 'SYNC' TO FC. MOVE 'XX' TO FC.", "CHKP/SYNC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.storage) + " / " + c.body);
    auto calls = calls_of(std::string(c.storage) + "\n01 PCB-1 PIC X(4).",
                          std::string("    ") + c.body + "\n    CALL 'CBLTDLI' USING FC PCB-1.");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].function_code, c.code);
  }
  // This analyzer has not run over a program, so it has no item values, and the results below
  // depend on the argument text alone.
  IMSSegmentAnalyzer analyzer;
  EXPECT_EQ(analyzer._resolve_func_code("'isrt'"), "ISRT");
  EXPECT_EQ(analyzer._resolve_func_code("' '"), std::nullopt);
  EXPECT_EQ(analyzer._resolve_func_code("'abc'"), "ABC");
  // An unquoted word that is itself a function code resolves to itself, though no item of that
  // name is known.
  EXPECT_EQ(analyzer._resolve_func_code("GU"), "GU");
  EXPECT_EQ(analyzer._resolve_func_code(std::nullopt), std::nullopt);
}

// A qualified function-code or SSA name resolves to its own item among
// items of one name; a blank or low-value SSA names no segment.
TEST(DliCensus, QualifiedNamesAndFigurativeValues) {
  // FUNC-NEXT exists in two groups with different values. Pooling them by the bare name would give
  // "GN/ISRT" for both of the first two calls.
  auto calls = calls_of(
      "01 DLI-FUNCS.\n   05 FUNC-NEXT PIC X(4) VALUE 'GN  '.\n   05 FUNC-UNIQ PIC X(4) VALUE "
      "'GU'.\n"
      "01 OTHER-FUNCS.\n   05 FUNC-NEXT PIC X(4) VALUE 'ISRT'.\n"
      "01 PCB-1 PIC X(4).\n01 IO-1 PIC X(4).\n"
      "01 SSA-A.\n   05 SSA-SEG PIC X(9) VALUE SPACES.\n"
      "01 SSA-B PIC X(9) VALUE LOW-VALUES.\n"
      "01 SSA-C PIC X(9) VALUE 'PARTSEG'.\n",
      "    CALL 'CBLTDLI' USING FUNC-NEXT OF DLI-FUNCS PCB-1 IO-1 SSA-A SSA-B SSA-C.\n"
      "    CALL 'CBLTDLI' USING FUNC-NEXT IN OTHER-FUNCS PCB-1 IO-1.\n"
      "    CALL 'CBLTDLI' USING FUNC-UNIQ OF DLI-FUNCS PCB-1 IO-1.");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].function_code, "GN");
  // An SSA without a name keeps its place as an empty entry, so PARTSEG stays third and the list
  // lines up with the SSA arguments.
  EXPECT_EQ(calls[0].segment_names, (Names{std::nullopt, std::nullopt, "PARTSEG"}));
  EXPECT_EQ(calls[1].function_code, "ISRT");
  EXPECT_EQ(calls[2].function_code, "GU");
}

TEST(DliCensus, SegmentNamesFromValuesAndMoves) {
  auto calls = calls_of(
      "01 FC PIC X(4) VALUE 'GU'.\n01 PCB-1 PIC X(4).\n01 IO-1 PIC X(4).\n"
      "01 GROUP-SSA.\n   05 GROUP-SEG PIC X(9) VALUE 'ROOTSEG '.\n"
      "01 CMD-SSA PIC X(12) VALUE 'ROOTSEG*D('.\n"
      "01 BLANK-SSA PIC X(9) VALUE '        '.\n"
      "01 EMPTY-GROUP.\n   05 EMPTY-SEG PIC X(8).\n",
      "    MOVE 'CHILDSEG' TO GROUP-SEG.\n    MOVE 'SEGB' TO UNDECLARED-SSA.\n"
      "    MOVE 'SEGA' TO UNDECLARED-SSA.\n    MOVE 'X' TO EMPTY-GROUP.\n"
      "    CALL 'CBLTDLI' USING FC PCB-1 IO-1 GROUP-SSA CMD-SSA BLANK-SSA\n"
      "         UNDECLARED-SSA NOWHERE-SSA EMPTY-GROUP.");
  ASSERT_EQ(calls.size(), 1u);
  // GROUP-SSA joins its child's VALUE with the name moved into that child. UNDECLARED-SSA has no
  // data item, so the moves alone supply its names. EMPTY-GROUP takes the 'X' moved to the group
  // itself, as its child has no value.
  EXPECT_EQ(calls[0].segment_names,
            (Names{"CHILDSEG/ROOTSEG", "ROOTSEG", std::nullopt, "SEGA/SEGB", std::nullopt, "X"}));
  // Absent names are left out here, and a joined entry stays whole: "CHILDSEG/ROOTSEG" is not
  // split, so ROOTSEG appears again by itself.
  EXPECT_EQ(IMSSegmentAnalyzer::get_all_segment_names(calls),
            (std::vector<std::string>{"CHILDSEG/ROOTSEG", "ROOTSEG", "SEGA/SEGB", "X"}));
}

// A segment name shorter than eight characters need not be padded: IMS
// reads the name up to the blank, '(' or '*' after it, and never more
// than eight characters.
TEST(DliCensus, SegmentNameWithoutPadding) {
  // A full eight-character name such as PARTROOT has its delimiter in the ninth position, while
  // LONGSEGMENTNAME has none and is cut to LONGSEGM. Text that opens with '(' or '*' has nothing
  // before the delimiter and gives no name.
  struct {
    const char* value;
    std::optional<std::string> segment;
  } cases[] = {
      {"SEGA(KEYFLD  =12345)", "SEGA"},
      {"SEGA*D(KEYFLD  =1)", "SEGA"},
      {"SEGA*D", "SEGA"},
      {"SEGA ", "SEGA"},
      {"SEGA", "SEGA"},
      {"ROOTSEG*D(", "ROOTSEG"},
      {"PARTROOT*D(PARTKEY =", "PARTROOT"},
      {"PARTROOT(PARTKEY =", "PARTROOT"},
      {"LONGSEGMENTNAME", "LONGSEGM"},
      {"(KEY =1)", std::nullopt},
      {"*D", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The same text as a VALUE of the SSA and as a value moved into it.
    auto calls = calls_of(
        "01 FC PIC X(4) VALUE 'GU'.\n01 PCB-1 PIC X(4).\n01 IO-1 PIC X(4).\n"
        "01 VALUE-SSA PIC X(30) VALUE '" +
            std::string(c.value) +
            "'.\n"
            "01 MOVED-SSA.\n   05 MOVED-HEAD PIC X(30).\n",
        "    MOVE '" + std::string(c.value) +
            "' TO MOVED-HEAD.\n"
            "    CALL 'CBLTDLI' USING FC PCB-1 IO-1 VALUE-SSA MOVED-SSA.");
    ASSERT_EQ(calls.size(), 1u);
    // MOVED-HEAD has no VALUE, so the second entry can come only from the MOVE; both routes must
    // cut the name in the same way.
    EXPECT_EQ(calls[0].segment_names, (Names{c.segment, c.segment}));
  }
}

// The segment name opens the SSA even when groups nest around it: the first
// item at its start that a VALUE or a MOVE fills.
TEST(DliCensus, SegmentNameInNestedGroups) {
  // CUST-NAME lies two levels down, and the '*' after it is not joined to it. ORD-NAME is filled
  // only by the MOVE, and the later FILLER with a VALUE must not take its place. For LINE-SSA the
  // VALUE sits on the inner group, not on the elementary item.
  auto calls = calls_of(
      "01 FC PIC X(4) VALUE 'GN'.\n01 PCB-1 PIC X(4).\n01 IO-1 PIC X(4).\n"
      "01 CUST-SSA.\n   05 CUST-HEAD.\n      10 CUST-NAME PIC X(8) VALUE 'CUSTOMER'.\n"
      "      10 FILLER PIC X VALUE '*'.\n   05 CUST-CC PIC X(2) VALUE 'D('.\n"
      "01 ORD-SSA.\n   05 ORD-HEAD.\n      10 ORD-NAME PIC X(8).\n"
      "   05 FILLER PIC X VALUE ' '.\n"
      "01 LINE-SSA.\n   05 LINE-HEAD VALUE 'LINEITEM'.\n      10 LINE-NAME PIC X(8).\n",
      "    MOVE 'ORDER' TO ORD-NAME.\n"
      "    CALL 'CBLTDLI' USING FC PCB-1 IO-1 CUST-SSA ORD-SSA LINE-SSA.");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].segment_names, (Names{"CUSTOMER", "ORDER", "LINEITEM"}));
}

TEST(DliCensus, EntryPoints) {
  auto program =
      parse_program(program_text("01 WS-A PIC X.",
                                 "    ENTRY 'dlitcbl' USING PCB-A PCB-B.\n    ENTRY 'OTHER'.\n"
                                 "    ENTRY 'DLITCBL'.",
                                 "01 PCB-A PIC X(4).\n01 PCB-B PIC X(4)."));
  ASSERT_TRUE(program);
  auto entries = IMSSegmentAnalyzer().get_entry_points(*program);
  // Three ENTRY statements give two records: 'OTHER' is dropped, the lower-case name matches, and
  // the repeated DLITCBL is kept although it has no USING list.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].entry_name, "DLITCBL");
  EXPECT_EQ(entries[0].pcb_names, (std::vector<std::string>{"PCB-A", "PCB-B"}));
  EXPECT_TRUE(entries[1].pcb_names.empty());
  // Column 5 is the ENTRY keyword after four blanks, counted from 1. The line number depends on
  // the text placed ahead of the procedure code, so adding a storage or linkage line above moves
  // it.
  EXPECT_EQ(
      entries[0].to_dict().dump(),
      R"({"entry_name":"DLITCBL","pcb_names":["PCB-A","PCB-B"],"location":{"line":11,"column":5}})");
}

TEST(DliCensus, RecordFormsAndPrimarySegment) {
  IMSDLICall call;
  call.interface = "CBLTDLI";
  call.segment_names = {std::nullopt, "", "SEGB", "SEGA"};
  // Position decides, not the alphabet: SEGB comes before SEGA in the list and wins.
  EXPECT_EQ(call.primary_segment(), "SEGB");
  call.segment_names = {std::nullopt};
  EXPECT_EQ(call.primary_segment(), std::nullopt);
  call.location = korvane::SourceLocation(4, 8, 3);
  // The dumped text is compared, so key order counts as well as content. An absent name inside
  // segment_names stays as null, and the third number of the location is not written.
  EXPECT_EQ(call.to_dict().dump(),
            R"({"interface":"CBLTDLI","function_code":null,"function_code_var":null,)"
            R"("pcb_name":null,"io_area_name":null,"ssa_names":[],"segment_names":[null],)"
            R"("primary_segment":null,"location":{"line":4,"column":8}})");
}

// _extract_literal returns no value for text that is not a literal, which is how a data name such
// as WS-SEG-NAME is told from a quoted string, a number or a figurative constant.
TEST(DliCensus, LiteralHelpers) {
  EXPECT_EQ(_extract_literal("'X'"), "X");
  EXPECT_EQ(_extract_literal("\"X\""), "X");
  EXPECT_EQ(_extract_literal("\"\""), "");
  EXPECT_EQ(_extract_literal("zeroes"), "0");
  EXPECT_EQ(_extract_literal("HIGH-VALUES"), "\u00ff");
  // The length is given explicitly because a plain "\0" would be read as a C string that ends at
  // once and would compare as empty.
  EXPECT_EQ(_extract_literal("LOW-VALUE"), std::string(1, '\0'));
  // Numbers come back as their source text, with sign and decimal point unchanged.
  for (const char* number : {"+12", "1.5", "-.5"}) EXPECT_EQ(_extract_literal(number), number);
  for (const char* other : {"1.2.3", "1,5", "'", "WS-SEG-NAME", "", "ALL 'X'"}) {
    EXPECT_EQ(_extract_literal(other), std::nullopt) << other;
  }
  EXPECT_EQ(_strip_quotes("  'AB'  "), "AB");
  EXPECT_EQ(_strip_quotes("  AB  "), "AB");
  EXPECT_EQ(_strip_quotes("''"), "");
  // Quotes are removed only as a matching pair; with ' at one end and " at the other both stay,
  // though the outer blanks are still trimmed.
  EXPECT_EQ(_strip_quotes(" 'AB\" "), "'AB\"");
}

// Moves are applied once, in source order. B is still empty when it is moved to D, so D gets
// nothing, even though the next MOVE gives B the value P1, which then passes on to C.
TEST(DliCensus, MoveTrackingFollowsWalkOrder) {
  auto program = parse_program(
      program_text("01 A PIC X(4) VALUE 'P1'.\n01 B PIC X(4).\n01 C PIC X(4).\n01 D PIC X(4).",
                   "    MOVE B TO D.\n    MOVE A TO B.\n    MOVE B TO C.\n    MOVE A TO A.\n"
                   "    MOVE WS-UNKNOWN TO D."));
  ASSERT_TRUE(program);
  IMSSegmentAnalyzer analyzer;
  // The returned calls are not needed; the run is made to fill the value maps read below.
  analyzer.analyze(*program);
  EXPECT_EQ(analyzer._variable_values.at("B"), (std::set<std::string>{"P1"}));
  EXPECT_EQ(analyzer._variable_values.at("C"), (std::set<std::string>{"P1"}));
  // D has no entry at all, rather than an empty set, so at() on it would throw. The move from the
  // undeclared WS-UNKNOWN adds none either.
  EXPECT_EQ(analyzer._variable_values.count("D"), 0u);
  // MOVE A TO A records A's own VALUE as a moved value; the set in _variable_values still holds P1
  // once.
  EXPECT_EQ(analyzer._moved_values.at("A"), (std::set<std::string>{"P1"}));
  EXPECT_EQ(analyzer._variable_values.at("A"), (std::set<std::string>{"P1"}));
  // D is declared, so the field model knows it even though no value was found for it.
  EXPECT_EQ(analyzer._field_model.count("D"), 1u);
}

}  // namespace
}  // namespace korvane::analysis
