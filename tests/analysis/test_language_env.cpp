// The Language Environment inventory: FUNCTION references, service CALLs
// and the result's serialised form.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "analysis_fixture.hpp"
#include "korvane/analysis/dynamic_calls.hpp"
#include "korvane/analysis/language_env.hpp"
#include "korvane/analysis/language_env_internal.hpp"

namespace korvane::analysis {
namespace {

using Names = std::vector<std::string>;

// The functions the compiler added after COBOL 85 are its own too; a name
// it does not know is still listed, as not the compiler's.
TEST(RuntimeServices, LaterIntrinsicFunctionsAreTheCompilers) {
  auto program = testing::parse_program(testing::program_text(
      "01 WS-NAME PIC X(20).\n01 WS-NUM PIC 9(5)V99.\n01 WS-TS PIC X(30).",
      "    MOVE FUNCTION TRIM(WS-NAME) TO WS-NAME.\n"
      "    COMPUTE WS-NUM = FUNCTION NUMVAL-F(WS-NAME).\n"
      "    MOVE FUNCTION FORMATTED-CURRENT-DATE('YYYY-MM-DDThh:mm:ss') TO WS-TS.\n"
      "    MOVE FUNCTION MY-OWN-FN(WS-NAME) TO WS-NAME."));
  ASSERT_TRUE(program);
  const LEAnalysisResult result = LanguageEnvironmentAnalyzer().analyze(*program);
  std::vector<std::pair<std::string, bool>> seen;
  for (const auto& usage : result.intrinsic_usages)
    seen.emplace_back(usage.function_name, usage.is_ibm_function);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{"TRIM", true},
                                                             {"NUMVAL-F", true},
                                                             {"FORMATTED-CURRENT-DATE", true},
                                                             {"MY-OWN-FN", false}}));
}

TEST(RuntimeServices, WholeProgramInventory) {
  auto program = testing::parse_program(testing::program_text(
      "01 WS-NAME PIC X(20).\n01 WS-LEN PIC 9(4).\n01 WS-FUNCTIONAL PIC X.\n"
      "01 WS-FC PIC X(12).\n01 WS-SERVICE PIC X(8) VALUE 'CEEENV'.\n01 WS-OTHER PIC X(8).",
      "    COMPUTE WS-LEN = FUNCTION LENGTH(WS-NAME) + FUNCTION LENGTH(WS-NAME).\n"
      "    MOVE function upper-case(WS-NAME) TO WS-NAME.\n"
      "    DISPLAY 'FUNCTION LENGTH' WS-FUNCTIONAL.\n"
      "    CALL 'ceedatm' USING WS-NAME WS-FC.\n"
      "    CALL 'CEEXYZ'.\n    CALL 'MYPROG'.\n"
      "    IF WS-OTHER = SPACES\n    MOVE 'ceemsg' TO WS-SERVICE\n"
      "    MOVE '\"CEEMSG\"' TO WS-SERVICE\n    END-IF.\n"
      "    CALL WS-SERVICE USING WS-FC.\n    CALL WS-OTHER."));
  ASSERT_TRUE(program);
  DynamicCallAnalyzer().analyze(program.get());
  const LEAnalysisResult result = LanguageEnvironmentAnalyzer().analyze(*program);

  ASSERT_EQ(result.intrinsic_usages.size(), 3u);
  EXPECT_EQ(result.intrinsic_usages[0].function_name, "LENGTH");
  EXPECT_EQ(result.intrinsic_usages[0].statement_type, "COMPUTE");
  EXPECT_TRUE(result.intrinsic_usages[0].is_ibm_function);
  EXPECT_EQ(result.intrinsic_usages[1].function_name, "LENGTH");
  EXPECT_EQ(result.intrinsic_usages[2].function_name, "UPPER-CASE");
  EXPECT_EQ(result.intrinsic_usages[2].statement_type, "MOVE");
  EXPECT_EQ(result.unique_functions(), (Names{"LENGTH", "UPPER-CASE"}));

  ASSERT_EQ(result.le_service_calls.size(), 4u);
  const LEServiceCall& datm = result.le_service_calls[0];
  EXPECT_EQ(datm.service_name, "CEEDATM");
  EXPECT_TRUE(datm.is_known_service);
  EXPECT_FALSE(datm.is_dynamic);
  EXPECT_EQ(datm.using_params, (Names{"WS-NAME", "WS-FC"}));
  EXPECT_EQ(datm.category, "datetime");
  EXPECT_EQ(result.le_service_calls[1].service_name, "CEEXYZ");
  EXPECT_FALSE(result.le_service_calls[1].is_known_service);
  EXPECT_EQ(result.le_service_calls[1].category, "unknown");
  // The dynamic CALL reaches "CEEMSG", CEEENV (the MOVEs may not run) and
  // ceemsg, in the tracker's ascending order; case and quotes fold the two
  // CEEMSG into one.
  EXPECT_EQ(result.le_service_calls[2].service_name, "CEEMSG");
  EXPECT_EQ(result.le_service_calls[2].category, "runtime");
  EXPECT_TRUE(result.le_service_calls[2].is_dynamic);
  EXPECT_EQ(result.le_service_calls[3].service_name, "CEEENV");
  EXPECT_EQ(result.le_service_calls[3].category, "environment");
  EXPECT_EQ(result.le_service_calls[3].using_params, (Names{"WS-FC"}));

  const Json form = result.to_dict();
  EXPECT_EQ(form["service_categories"],
            Json::parse(R"(["datetime","environment","runtime","unknown"])"));
  EXPECT_EQ(form["unique_services"], Json::parse(R"(["CEEDATM","CEEENV","CEEMSG","CEEXYZ"])"));
}

// FUNCTION references count wherever a statement holds them: DISPLAY
// items, IF, EVALUATE, WHEN and PERFORM UNTIL conditions, nested calls, and
// COMPUTE; each once, though its text stands in several fields of the form.
TEST(RuntimeServices, FunctionsInEveryPartOfAStatement) {
  auto program = testing::parse_program(
      testing::program_text("01 A PIC X(10).\n01 N PIC 9(3).",
                            "    DISPLAY FUNCTION UPPER-CASE(A).\n"
                            "    DISPLAY 'X' FUNCTION LOWER-CASE(FUNCTION REVERSE(A)).\n"
                            "    IF FUNCTION LENGTH(A) > 3 DISPLAY 'L' END-IF.\n"
                            "    EVALUATE FUNCTION NUMVAL(A) WHEN 1 CONTINUE END-EVALUATE.\n"
                            "    EVALUATE TRUE WHEN FUNCTION ORD(A) = 2 CONTINUE END-EVALUATE.\n"
                            "    PERFORM UNTIL FUNCTION MOD(N, 3) = 2 ADD 1 TO N END-PERFORM.\n"
                            "    COMPUTE N = FUNCTION MAX(N, 4) + FUNCTION ABS(N)."));
  ASSERT_TRUE(program);
  const LEAnalysisResult result = LanguageEnvironmentAnalyzer().analyze(*program);
  Names got;
  for (const auto& usage : result.intrinsic_usages)
    got.push_back(usage.statement_type + " " + usage.function_name);
  EXPECT_EQ(
      got, (Names{"DISPLAY UPPER-CASE", "DISPLAY LOWER-CASE", "DISPLAY REVERSE", "IF LENGTH",
                  "EVALUATE NUMVAL", "EVALUATE ORD", "PERFORM MOD", "COMPUTE MAX", "COMPUTE ABS"}));
}

// A call stands where the statement holds it: in a WHEN phrase at the
// WHEN's line (two WHENs naming one function are two calls), in a statement
// of an arm (ON SIZE ERROR, an IF nested without END-IF) at that
// statement's line; a PERFORM's VARYING and UNTIL phrases keep no place of
// their own and stand at the PERFORM.
TEST(RuntimeServices, EachCallStandsWhereItsPhraseStands) {
  auto program = testing::parse_program(
      testing::program_text("01 A PIC X(10).\n01 N PIC 9(3).",  // the body starts at line 9
                            "    EVALUATE TRUE\n"
                            "      WHEN N = 1 CONTINUE\n"
                            "      WHEN FUNCTION LENGTH(A) > 5 CONTINUE\n"
                            "      WHEN FUNCTION LENGTH(A) > 9 CONTINUE\n"
                            "    END-EVALUATE\n"
                            "    PERFORM VARYING N FROM 1 BY 1\n"
                            "        UNTIL N > FUNCTION LENGTH(A)\n"
                            "      CONTINUE\n"
                            "    END-PERFORM\n"
                            "    IF N = 1\n"
                            "      IF N = 2\n"
                            "        MOVE FUNCTION MAX(1 2) TO N\n"
                            "      ELSE\n"
                            "        MOVE FUNCTION MIN(1 2) TO N\n"
                            "      END-IF\n"
                            "      ADD 1 TO N\n"
                            "        ON SIZE ERROR\n"
                            "          MOVE FUNCTION ORD('A') TO N\n"
                            "      END-ADD."));
  ASSERT_TRUE(program);
  const LEAnalysisResult result = LanguageEnvironmentAnalyzer().analyze(*program);
  Names got;
  for (const auto& usage : result.intrinsic_usages)
    got.push_back(usage.statement_type + " " + usage.function_name + " @" +
                  (usage.location ? std::to_string(usage.location->line) : "-"));
  EXPECT_EQ(got, (Names{"EVALUATE LENGTH @11", "EVALUATE LENGTH @12", "PERFORM LENGTH @14",
                        "MOVE MAX @20", "MOVE MIN @22", "MOVE ORD @26"}));
}

// Under a REPOSITORY paragraph that lets intrinsic functions go without the
// word FUNCTION, a function's bare name with its argument list (or one that
// takes none) is the call it is, where the program declares no data item of
// that name; SQL's own MAX stays in its EXEC block. Each program here
// compiles and runs under cobc but the one with the data item MAX, which
// cobc refuses (it takes MAX for the function): the declared item is kept.
struct BareFunctionCase {
  const char* repository;  // the FUNCTION entries
  const char* storage;
  const char* body;
  std::vector<std::string> calls;  // "<statement> <function> @<line>"
};

class BareIntrinsicFunctions : public ::testing::TestWithParam<BareFunctionCase> {};

TEST_P(BareIntrinsicFunctions, AreFunctionReferences) {
  const std::string source =
      std::string("IDENTIFICATION DIVISION.\nPROGRAM-ID. BARE.\nENVIRONMENT DIVISION.\n") +
      "CONFIGURATION SECTION.\nREPOSITORY.\n    " + GetParam().repository +
      ".\nDATA DIVISION.\nWORKING-STORAGE SECTION.\n" + GetParam().storage +
      "\nPROCEDURE DIVISION.\n" + GetParam().body + "\n    GOBACK.\n";
  auto program = testing::parse_program(source);  // the body starts on the line after the storage
  ASSERT_TRUE(program);
  Names got;
  for (const auto& usage : LanguageEnvironmentAnalyzer().analyze(*program).intrinsic_usages) {
    EXPECT_TRUE(usage.is_ibm_function) << usage.function_name;
    got.push_back(usage.statement_type + " " + usage.function_name + " @" +
                  (usage.location ? std::to_string(usage.location->line) : "-"));
  }
  EXPECT_EQ(got, GetParam().calls) << source;
}

INSTANTIATE_TEST_SUITE_P(
    Repository, BareIntrinsicFunctions,
    ::testing::Values(
        BareFunctionCase{"FUNCTION ALL INTRINSIC",
                         "01 W-S PIC X(5) VALUE 'abcde'.\n01 X PIC X(5).\n01 N PIC 9(3).\n"
                         "01 D PIC X(21).",
                         "    MOVE UPPER-CASE(W-S) TO X\n"
                         "    COMPUTE N = MAX(1 2) + LENGTH (W-S)\n"
                         "    MOVE CURRENT-DATE TO D\n"
                         "    IF LOWER-CASE(X) = 'abcde' DISPLAY TRIM(X) END-IF",
                         {"MOVE UPPER-CASE @14", "COMPUTE MAX @15", "COMPUTE LENGTH @15",
                          "MOVE CURRENT-DATE @16", "IF LOWER-CASE @17", "DISPLAY TRIM @17"}},
        BareFunctionCase{"FUNCTION UPPER-CASE MAX INTRINSIC",
                         "01 W-S PIC X(5) VALUE 'abcde'.\n01 X PIC X(5).\n01 N PIC 9(3).\n"
                         "01 MIN PIC 9(3) VALUE 4.",
                         "    MOVE UPPER-CASE(W-S) TO X\n    COMPUTE N = MAX(1 MIN)",
                         {"MOVE UPPER-CASE @14", "COMPUTE MAX @15"}},
        BareFunctionCase{"FUNCTION ALL INTRINSIC",
                         "01 MAX PIC 9(3) VALUE 7.\n01 N PIC 9(3).",
                         "    MOVE MAX TO N\n    COMPUTE N = MAX + 1",
                         {}},
        BareFunctionCase{"FUNCTION ALL INTRINSIC",
                         "01 N PIC 9(3).",
                         "    EXEC SQL SELECT MAX(C1) INTO :N FROM T1 END-EXEC\n"
                         "    COMPUTE N = FUNCTION MAX(N 1) + MIN(N 2)",
                         {"COMPUTE MAX @12", "COMPUTE MIN @12"}}));

// A contained program reads under its container's REPOSITORY paragraph; a
// program after the container's end does not (cobc runs both so).
TEST(RuntimeServices, BareFunctionsHoldInContainedProgramsOnly) {
  auto program = testing::parse_program(
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. OUTER.\nENVIRONMENT DIVISION.\n"
      "CONFIGURATION SECTION.\nREPOSITORY. FUNCTION ALL INTRINSIC.\nDATA DIVISION.\n"
      "WORKING-STORAGE SECTION.\n01 X PIC X(5).\nPROCEDURE DIVISION.\n"
      "    DISPLAY UPPER-CASE(X)\n    CALL 'INNER'\n    GOBACK.\n"
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. INNER.\nDATA DIVISION.\n"
      "WORKING-STORAGE SECTION.\n01 Y PIC X(5).\nPROCEDURE DIVISION.\n"
      "    DISPLAY LOWER-CASE(Y)\n    GOBACK.\nEND PROGRAM INNER.\nEND PROGRAM OUTER.\n"
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. AFTER.\nDATA DIVISION.\n"
      "WORKING-STORAGE SECTION.\n01 UPPER-CASE PIC X(5).\n01 MAX PIC 9 VALUE 1.\n"
      "PROCEDURE DIVISION.\n    DISPLAY UPPER-CASE(1:MAX)\n    GOBACK.\nEND PROGRAM AFTER.\n");
  ASSERT_TRUE(program);
  Names outer;
  for (const auto& usage : LanguageEnvironmentAnalyzer().analyze(*program).intrinsic_usages)
    outer.push_back(usage.function_name);
  EXPECT_EQ(outer, (Names{"UPPER-CASE", "LOWER-CASE"}));
  ASSERT_EQ(program->sibling_programs.size(), 1u);
  EXPECT_TRUE(LanguageEnvironmentAnalyzer()
                  .analyze(*program->sibling_programs[0])
                  .intrinsic_usages.empty());
}

// A program names CEEDATM in a literal padded with blanks: the compiler
// calls CEEDATM.
TEST(RuntimeServices, AServiceNameEndsAtItsTrailingBlanks) {
  auto program = testing::parse_program(testing::program_text(
      "01 A PIC X(10).", "    CALL 'CEEDATM  ' USING A A.\n    CALL ' CEEGMT' USING A A."));
  ASSERT_TRUE(program);
  const LEAnalysisResult result = LanguageEnvironmentAnalyzer().analyze(*program);
  ASSERT_EQ(result.le_service_calls.size(), 1u);
  EXPECT_EQ(result.le_service_calls[0].service_name, "CEEDATM");
  EXPECT_TRUE(result.le_service_calls[0].is_known_service);
}

// The services real programs call are known, the abend under both names.
TEST(RuntimeServices, ServiceTableKnowsTheServicesProgramsCall) {
  for (const char* name : {"CEE3ABD", "CEEABND", "CEEDAYS", "CEELOCT", "CEERAN0"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(_is_le_service(name));
  }
  auto program = testing::parse_program(
      testing::program_text("01 A PIC X(10).",
                            "    CALL 'CEE3ABD' USING A A.\n    CALL 'CEEDAYS' USING A A A A.\n"
                            "    CALL 'CEERAN0' USING A A A."));
  ASSERT_TRUE(program);
  const LEAnalysisResult result = LanguageEnvironmentAnalyzer().analyze(*program);
  ASSERT_EQ(result.le_service_calls.size(), 3u);
  EXPECT_EQ(result.le_service_calls[0].category, "condition");
  EXPECT_EQ(result.le_service_calls[1].category, "datetime");
  EXPECT_EQ(result.le_service_calls[2].category, "environment");
}

TEST(RuntimeServices, WithoutTheTrackerDynamicCallsGiveNothing) {
  auto program = testing::parse_program(
      testing::program_text("01 CEE-NAME PIC X(8) VALUE 'CEEGMT'.", "    CALL CEE-NAME."));
  ASSERT_TRUE(program);
  EXPECT_TRUE(LanguageEnvironmentAnalyzer().analyze(*program).le_service_calls.empty());
}

TEST(RuntimeServices, RecordForms) {
  LEAnalysisResult empty;
  EXPECT_EQ(empty.to_dict().dump(),
            R"({"uses_intrinsic_functions":false,"uses_language_environment":false,)"
            R"("unique_functions":[],"unique_services":[],"service_categories":[],)"
            R"("intrinsic_usages":[],"le_service_calls":[]})");
  LEServiceCall call{"CEEX", false, false, {}, std::nullopt};
  EXPECT_EQ(call.to_dict().dump(),
            R"({"service_name":"CEEX","is_known_service":false,"is_dynamic":false,)"
            R"("using_params":[],"category":"unknown","location":null})");
  LEFunctionUsage usage{"LOG10", true, "COMPUTE", "X", korvane::SourceLocation(3, 4, 5)};
  EXPECT_EQ(usage.to_dict()["location"].dump(), R"({"line":3,"column":4,"length":5})");
  usage.location = korvane::SourceLocation(3, 4);
  EXPECT_EQ(usage.to_dict()["location"].dump(), R"({"line":3,"column":4})");

  LEAnalysisResult result;
  for (const char* name : {"NUMVAL-C", "LOG10", "NUMVAL", "LOG", "LOG"}) {
    result.intrinsic_usages.push_back({name, true, "COMPUTE", std::nullopt, std::nullopt});
  }
  EXPECT_EQ(result.unique_functions(), (Names{"LOG", "LOG10", "NUMVAL", "NUMVAL-C"}));
  EXPECT_TRUE(result.uses_intrinsic_functions());
}

}  // namespace
}  // namespace korvane::analysis
