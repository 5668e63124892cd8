// Host variables resolved to data items or DB2 columns: case, groups,
// columns as fallback, column-name collisions, repeated blocks, unresolved
// names and the report form.

#include <gtest/gtest.h>

#include <string>

#include "korvane/analysis/host_variables.hpp"
#include "quality_fixture.hpp"

namespace korvane::analysis {
namespace {

constexpr const char* kData =
    "01 WS-AMT PIC S9(7)V99 COMP-3.\n"
    "01 WS-GRP.\n"
    "   05 PARTX PIC X(4).\n"
    "01 FILLER PIC X.\n"
    "01 WS-AMT PIC X.\n"
    "EXEC SQL DECLARE T2 TABLE (COL CHAR(4), ONLY2 INTEGER) END-EXEC.\n"
    "EXEC SQL DECLARE T1 TABLE (COL CHAR(8), WS_AMT INTEGER, PARTX CHAR(2)) END-EXEC.\n";

constexpr const char* kProcedure =
    "MAIN-PARA.\n"
    " EXEC SQL SELECT A INTO :ws-amt FROM T1 WHERE B = :WS-AMT END-EXEC\n"
    " EXEC SQL SELECT A INTO :WS-GRP, :COL, :ONLY2 FROM T2 END-EXEC\n"
    " EXEC SQL SELECT A INTO :WS-AMT, :NOPE, :FILLER, :BETA FROM T2 END-EXEC\n"
    " EXEC SQL SELECT A INTO :PARTX FROM T1 END-EXEC\n"
    " STOP RUN.\n";

TEST(HostVariables, ResolutionRules) {
  const auto program = testing::program_of(kProcedure, kData);
  ASSERT_TRUE(program);
  HostVariableResolver resolver;
  const HostVarResolutionReport report = resolver.resolve(program.get());
  const Json doc = report.to_dict();

  // Lower case matches; the first of two items of one name wins; two blocks.
  const Json& amt = doc["resolved"]["WS-AMT"];
  EXPECT_EQ(amt["picture"], "S9(7)V99");
  EXPECT_EQ(amt["has_data_item"], true);
  EXPECT_TRUE(amt["db2_column"].is_null());  // WS_AMT is spelt with an underscore
  EXPECT_EQ(amt["sql_statement_count"], 2);
  // A group item: no picture, DISPLAY.
  EXPECT_TRUE(doc["resolved"]["WS-GRP"]["picture"].is_null());
  EXPECT_EQ(doc["resolved"]["WS-GRP"]["usage"], "DISPLAY");
  // A column alone; with a collision, the first declaration's column.
  EXPECT_EQ(doc["resolved"]["ONLY2"]["has_data_item"], false);
  EXPECT_EQ(doc["resolved"]["COL"]["db2_column"]["name"], "COL");
  EXPECT_EQ(report.resolved.find("COL")->db2_column,
            &report.declare_tables.find("T2")[0][0].columns[0]);
  // A data item and a column: the item's picture, the column attached.
  EXPECT_EQ(doc["resolved"]["PARTX"]["picture"], "X(4)");
  EXPECT_FALSE(doc["resolved"]["PARTX"]["db2_column"].is_null());

  EXPECT_EQ(doc["unresolved"], Json::parse(R"(["BETA","FILLER","NOPE"])"));
  EXPECT_EQ(doc["column_name_collisions"].dump(), R"({"COL":["T1","T2"]})");
  EXPECT_EQ(report.column_name_collisions.find("COL")[0], (std::vector<std::string>{"T2", "T1"}));
  EXPECT_EQ(doc["resolved_count"], 5);
  EXPECT_EQ(doc["unresolved_count"], 3);
  EXPECT_EQ(doc["collision_count"], 1);
  EXPECT_FALSE(resolver.get_symbol_table().contains("FILLER"));
}

// :REC.FIELD names FIELD within REC: the item of that group, even when
// another group holds a field of the same name; its column by the name.
TEST(HostVariables, QualifiedNames) {
  const auto program = testing::program_of(
      "MAIN-PARA.\n"
      " EXEC SQL SELECT A, B INTO :DCLDEPT.EMPNO, :DCLEMP.SALARY:IND-SAL FROM EMP\n"
      "   WHERE X = :DCLEMP.EMPNO AND Y = :NOGRP.EMPNO END-EXEC\n"
      " STOP RUN.\n",
      "EXEC SQL DECLARE EMP TABLE (EMPNO CHAR(6), SALARY DECIMAL(9,2)) END-EXEC.\n"
      "01 DCLEMP.\n"
      "   05 EMPNO PIC X(6).\n"
      "   05 SAL-GRP.\n"
      "      10 SALARY PIC S9(7)V99 COMP-3.\n"
      "01 DCLDEPT.\n"
      "   05 EMPNO PIC X(8).\n"
      "01 IND-SAL PIC S9(4) COMP.\n");
  ASSERT_TRUE(program);
  const Json doc = HostVariableResolver().resolve(program.get()).to_dict();
  EXPECT_EQ(doc["resolved"]["EMPNO OF DCLDEPT"]["picture"], "X(8)");
  EXPECT_EQ(doc["resolved"]["EMPNO OF DCLEMP"]["picture"], "X(6)");
  EXPECT_EQ(doc["resolved"]["EMPNO OF DCLEMP"]["db2_column"]["name"], "EMPNO");
  EXPECT_EQ(doc["resolved"]["SALARY OF DCLEMP"]["picture"], "S9(7)V99");
  EXPECT_EQ(doc["resolved"]["SALARY OF DCLEMP"]["usage"], "COMP-3");
  EXPECT_EQ(doc["resolved"]["IND-SAL"]["has_data_item"], true);
  // No such group: the column alone tells what it is.
  EXPECT_EQ(doc["resolved"]["EMPNO OF NOGRP"]["has_data_item"], false);
  EXPECT_EQ(doc["resolved"]["EMPNO OF NOGRP"]["picture"], "X(6)");
  EXPECT_EQ(doc["unresolved"], Json::array());
}

TEST(HostVariables, NoRoot) {
  EXPECT_EQ(
      HostVariableResolver().resolve(nullptr).to_dict().dump(),
      R"({"resolved_count":0,"unresolved_count":0,"collision_count":0,"resolved":{},"unresolved":[],"declare_tables":{},"column_name_collisions":{}})");
}

}  // namespace
}  // namespace korvane::analysis
