// The dialect's own EXEC-block nodes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/dialects/ibm_enterprise.hpp"

namespace korvane::dialects {
namespace {

// Lists the keys in the order the object yields them, so tests can pin the order of serialised
// fields and not just their presence.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST(DialectExecNodes, FreshSqlNodeForm) {
  ExecSQLStatement node(SourceLocation(3, 12));
  EXPECT_EQ(node.statement_type, "EXEC-SQL");
  Json form = node.to_dict();
  auto keys = keys_of(form);
  // Stepping back three from the end is only valid with at least three keys, so this has to stop
  // the test first.
  ASSERT_GE(keys.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(keys.end() - 3, keys.end()),
            (std::vector<std::string>{"sql_text", "sql_type", "host_variables"}));
  EXPECT_EQ(form["sql_text"], "");
  EXPECT_EQ(form["sql_type"], "UNKNOWN");
  EXPECT_EQ(form["host_variables"], Json::array());
}

TEST(DialectExecNodes, SqlKindIsTheFirstWord) {
  struct Case {
    const char* text;
    const char* stored;
    const char* kind;
  };
  // The stored text loses its outer blanks, and the kind is the first blank-separated word in
  // upper case if it is a recognised one. So "drop table T" gives DROP, while "SELECT*" is one
  // word and gives UNKNOWN, as do DECLARE and WITH.
  const Case cases[] = {
      {"  select * from T1  ", "select * from T1", "SELECT"},
      {"EXEC SQL SELECT 1", "EXEC SQL SELECT 1", "UNKNOWN"},
      {"DECLARE C1 CURSOR FOR SELECT A FROM T", "DECLARE C1 CURSOR FOR SELECT A FROM T", "UNKNOWN"},
      {"WITH X AS (SELECT 1) SELECT * FROM X", "WITH X AS (SELECT 1) SELECT * FROM X", "UNKNOWN"},
      {"SELECT* FROM T", "SELECT* FROM T", "UNKNOWN"},
      {"drop table T", "drop table T", "DROP"},
      {"   ", "", "UNKNOWN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ExecSQLStatement node(SourceLocation(1, 1));
    // An earlier statement is set first so that each case also proves replacement: for the blank
    // text, neither the old text nor the kind UPDATE may survive.
    node.set_sql_text("UPDATE T SET A = 1");
    node.set_sql_text(c.text);
    EXPECT_EQ(node.sql_text, c.stored);
    EXPECT_EQ(node.sql_type(), c.kind);
  }
}

TEST(DialectExecNodes, HostVariablesOnceEach) {
  ExecSQLStatement node(SourceLocation(1, 1));
  // Names compare with case and keep the order of first appearance, so the second WS-A is dropped
  // and ws-a stays as its own entry.
  for (const char* name : {"WS-A", "WS-B", "WS-A", "ws-a"}) node.add_host_variable(name);
  EXPECT_EQ(node.host_variables, (std::vector<std::string>{"WS-A", "WS-B", "ws-a"}));
}

TEST(DialectExecNodes, CicsCommandAndOptions) {
  ExecCICSStatement node(SourceLocation(1, 1));
  EXPECT_EQ(node.statement_type, "EXEC-CICS");
  node.set_command("send");
  node.add_option("resp", "R1");
  node.add_option("into", "WS-REC");
  node.add_option("nohandle");
  // Option names are stored in upper case, so this overwrites the value given under "resp" and
  // keeps its first place in the object. Values stay as written, quotes included, and an option
  // without a value holds an empty string.
  node.add_option("RESP", "R2");
  node.add_option("from", "'ABC'");
  EXPECT_EQ(node.cics_command(), "SEND");
  EXPECT_EQ(node.cics_options.dump(),
            R"({"RESP":"R2","INTO":"WS-REC","NOHANDLE":"","FROM":"'ABC'"})");
  auto keys = keys_of(node.to_dict());
  EXPECT_EQ(std::vector<std::string>(keys.end() - 2, keys.end()),
            (std::vector<std::string>{"cics_command", "cics_options"}));
}

TEST(DialectExecNodes, ImsCallTypeFollowsKnownCommandsOnly) {
  ExecIMSStatement node(SourceLocation(1, 1));
  EXPECT_EQ(node.statement_type, "EXEC-IMS");
  node.set_command("schd");
  EXPECT_EQ(node.ims_command(), "SCHD");
  EXPECT_EQ(node.ims_call_type, "UNKNOWN");
  node.set_command("gu");
  EXPECT_EQ(node.ims_call_type, "GU");
  // An unrecognised command replaces the command text but leaves the last recognised call type, so
  // the two may differ: SCHD beside GU here.
  node.set_command("schd");
  EXPECT_EQ(node.ims_command(), "SCHD");
  EXPECT_EQ(node.ims_call_type, "GU");
  node.add_option("segment", "PATIENT");
  auto keys = keys_of(node.to_dict());
  EXPECT_EQ(std::vector<std::string>(keys.end() - 3, keys.end()),
            (std::vector<std::string>{"ims_command", "ims_call_type", "ims_options"}));
  EXPECT_EQ(IBMEnterpriseCobol::IMS_COMMANDS().size(), 43u);
  EXPECT_TRUE(IBMEnterpriseCobol::is_ims_command("isrt"));
  EXPECT_FALSE(IBMEnterpriseCobol::is_ims_command("SCHD"));
}

}  // namespace
}  // namespace korvane::dialects
