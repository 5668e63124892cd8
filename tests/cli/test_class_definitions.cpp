// Class definitions and the programs that use them, end to end: every
// command reads them without errors, a class's FACTORY, OBJECT and methods
// report as programs nested in it, and the analyses see a method as an entry
// and the FACTORY and OBJECT data as shared by their methods.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "run_korvane.hpp"

namespace korvane {
namespace {

using testing::KorvaneRun;

const std::string kDir = "tests/fixtures/cli/classes/";

KorvaneRun korvane(std::vector<std::string> args, const std::string& file) {
  args.push_back("--copybook-path");
  args.push_back(kDir + "copybooks");
  args.push_back(kDir + file);
  return testing::run_korvane(args, testing::cli_scratch(), testing::source_dir());
}

// The programs of a report, each as "PATH=names": its place (nested ones
// after their container and a slash) and the `field` of each entry of its
// `list`.
std::vector<std::string> per_program(const Json& document, const std::string& list,
                                     const std::string& field) {
  std::vector<std::string> out;
  std::vector<std::pair<const Json*, std::string>> stack{{&document, ""}};
  while (!stack.empty()) {
    auto [entry, prefix] = stack.back();
    stack.pop_back();
    const std::string path = prefix + entry->at("program_id").get<std::string>();
    std::string line = path + "=";
    for (const Json& each : entry->at(list)) line += each.at(field).get<std::string>() + " ";
    out.push_back(line);
    if (!entry->contains("contained_programs")) continue;
    const Json& inner = entry->at("contained_programs");
    for (auto it = inner.rbegin(); it != inner.rend(); ++it) stack.emplace_back(&*it, path + "/");
  }
  return out;
}

TEST(ClassDefinitions, EveryCommandReadsThemWithoutErrors) {
  const std::vector<std::vector<std::string>> commands = {
      {"parse"},
      {"dead-code"},
      {"unused-variables"},
      {"program-flow"},
      {"program-flow", "--format", "dot"},
      {"program-flow", "--format", "mermaid"},
      {"recursion-check"},
      {"complexity"},
      {"health"},
      {"io-sequence"},
      {"move-type-check"},
      {"linkage-check"},
      {"language-env"},
      {"ims-dli"},
      {"data-items"},
      {"analyze"},
      {"gen-fixtures", "--scenarios", "all", "--seed", "7"}};
  for (const char* file : {"account.cbl", "checking.cbl", "client.cbl"}) {
    for (const auto& command : commands) {
      SCOPED_TRACE(std::string(file) + " " + command.front());
      const KorvaneRun r = korvane(command, file);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
    }
  }
  const Json parsed = korvane({"parse", "--errors"}, "account.cbl").json();
  EXPECT_EQ(parsed["errors"], Json::array());
  EXPECT_EQ(parsed["warnings"], Json::array());
  EXPECT_EQ(parsed["program_id"], "Account");
}

TEST(ClassDefinitions, UnitsNestAsTheClassWritesThem) {
  const Json tree = korvane({"parse"}, "account.cbl").json();
  auto names = [](const Json& program) {
    std::vector<std::string> out;
    for (const Json& inner : program["contained_programs"])
      out.push_back(inner["program_name"].get<std::string>());
    return out;
  };
  EXPECT_EQ(tree["program_name"], "Account");
  EXPECT_EQ(names(tree), (std::vector<std::string>{"FACTORY", "OBJECT"}));
  const Json& factory = tree["contained_programs"][0];
  const Json& object = tree["contained_programs"][1];
  EXPECT_EQ(names(factory), std::vector<std::string>{"createAccount"});
  EXPECT_EQ(names(object),
            (std::vector<std::string>{"init", "getBalance", "credit", "debit", "print"}));
  // The class's REPOSITORY stays in its own ENVIRONMENT DIVISION; the data
  // of the OBJECT is GLOBAL to its methods, a method's own data is not.
  EXPECT_TRUE(tree["divisions"].contains("ENVIRONMENT"));
  for (const Json& item : object["divisions"]["DATA"]["sections"]["WORKING-STORAGE"]["field_model"])
    EXPECT_EQ(item.value("is_global", false), true) << item["name"];
  const Json& init = object["contained_programs"][0];
  EXPECT_FALSE(
      init["divisions"]["DATA"]["sections"]["LINKAGE"]["field_model"][0].contains("is_global"));
  // The method's header gives its USING item.
  EXPECT_EQ(init["divisions"]["PROCEDURE"]["metadata"]["using_parameters"],
            Json::array({"inAccountNumber"}));
}

// A method runs when it is INVOKEd, so nothing in the file performs or
// calls it; only a paragraph no path of its method reaches is dead.
// Object data used by a method, the items an INVOKE passes or receives and
// an item naming the method to invoke are all used.
TEST(ClassDefinitions, MethodsAreEntriesAndShareTheirUnitsData) {
  const struct {
    const char* file;
    const char* command;
    const char* list;
    const char* field;
    std::vector<std::string> expected;
  } cases[] = {
      {"account.cbl",
       "dead-code",
       "unreached",
       "name",
       {"Account=", "Account/FACTORY=", "Account/FACTORY/createAccount=", "Account/OBJECT=",
        "Account/OBJECT/init=", "Account/OBJECT/getBalance=", "Account/OBJECT/credit=",
        "Account/OBJECT/debit=", "Account/OBJECT/print=900-NEVER-PERFORMED "}},
      {"account.cbl",
       "unused-variables",
       "unused_items",
       "name",
       {"Account=", "Account/FACTORY=UnusedFactoryItem ", "Account/FACTORY/createAccount=",
        "Account/OBJECT=", "Account/OBJECT/init=", "Account/OBJECT/getBalance=",
        "Account/OBJECT/credit=", "Account/OBJECT/debit=", "Account/OBJECT/print="}},
      {"checking.cbl",
       "unused-variables",
       "unused_items",
       "name",
       {"CheckingAccount=", "CheckingAccount/OBJECT=", "CheckingAccount/OBJECT/processCheck=",
        "CheckingAccount/OBJECT/print="}},
      {"checking.cbl",
       "dead-code",
       "unreached",
       "name",
       {"CheckingAccount=", "CheckingAccount/OBJECT=", "CheckingAccount/OBJECT/processCheck=",
        "CheckingAccount/OBJECT/print="}},
      {"client.cbl", "unused-variables", "unused_items", "name", {"TestAccounts="}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.command);
    const KorvaneRun r = korvane({c.command}, c.file);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(per_program(r.json(), c.list, c.field), c.expected);
  }
}

}  // namespace
}  // namespace korvane
