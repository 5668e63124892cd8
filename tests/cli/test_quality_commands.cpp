// The reachability and quality commands: golden documents for three small
// fixtures and the bundled sample, the envelope with profiling last, the
// copybook-origin options of unused-variables, and a sample of corpus programs.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corpus_sample.hpp"
#include "run_korvane.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::KorvaneRun;

const std::vector<std::string> kCommands = {"dead-code", "recursion-check",  "complexity",
                                            "health",    "unused-variables", "analyze"};

KorvaneRun korvane(const std::vector<std::string>& args, const fs::path& cwd = {}) {
  return testing::run_korvane(args, testing::cli_scratch(), cwd);
}

const std::string kDir = "tests/fixtures/cli/quality/";

TEST(QualityCommands, OutputsMatchTheGoldenFiles) {
  const std::vector<std::pair<std::string, std::string>> programs = {
      {kDir + "deadcode.cbl", "deadcode"},
      {kDir + "recurse.cbl", "recurse"},
      {kDir + "clones.cbl", "clones"},
      {"samples/payroll.cbl", "payroll"}};
  for (const auto& [program, stem] : programs) {
    for (const std::string& command : kCommands) {
      SCOPED_TRACE(program + " " + command);
      const KorvaneRun r = korvane({command, program}, testing::source_dir());
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, testing::read_file(testing::source_dir() /
                                          (kDir + stem + "." + command + ".json")));
    }
  }
}

TEST(QualityCommands, EnvelopeAndProfiling) {
  for (const std::string& command : kCommands) {
    SCOPED_TRACE(command);
    const KorvaneRun plain = korvane({command, kDir + "deadcode.cbl"}, testing::source_dir());
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::vector<std::string> keys = testing::keys_of(plain.json());
    ASSERT_GE(keys.size(), 3u);
    EXPECT_EQ(keys[0], "source_file");
    EXPECT_EQ(keys[1], "program_id");
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "profiling"), 0);
    const KorvaneRun profiled =
        korvane({command, kDir + "deadcode.cbl", "--profile"}, testing::source_dir());
    ASSERT_EQ(profiled.status, 0) << profiled.err;
    EXPECT_EQ(testing::keys_of(profiled.json()).back(), "profiling");
  }
  const KorvaneRun usage = korvane({"dead-code"});
  EXPECT_EQ(usage.status, 2);
  const KorvaneRun missing = korvane({"health", "no-such-file.cbl"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
}

TEST(QualityCommands, UnusedVariablesCopybookOrigin) {
  const std::string source = kDir + "withbook.cbl";
  const std::string books = kDir + "books";
  auto run = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {"unused-variables", source, "--compact"};
    args.insert(args.end(), extra.begin(), extra.end());
    return korvane(args, testing::source_dir());
  };
  auto names = [](const Json& doc) {
    std::vector<std::string> out;
    for (const Json& item : doc["unused_items"])
      out.push_back(item["name"].get<std::string>() + "=" + item["from_copybook"].dump());
    return out;
  };

  // Without a copybook path the COPY is left out, which every command says.
  const std::string unexpanded =
      "warning: 1 COPY statement(s) not expanded (no --copybook-path given): BOOKREC\n";
  const KorvaneRun none = run({});
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.err, unexpanded);
  EXPECT_EQ(none.json()["copybook_origin_known"], false);

  const KorvaneRun no_effect = run({"--exclude-copybook-variables"});
  ASSERT_EQ(no_effect.status, 0);
  EXPECT_EQ(no_effect.err, unexpanded +
                               "warning: --exclude-copybook-variables has no effect without "
                               "--copybook-path\n");

  // A copybook item also declared in the source (in another case) is no
  // copybook item.
  const KorvaneRun marked = run({"--copybook-path", books});
  ASSERT_EQ(marked.status, 0) << marked.err;
  EXPECT_EQ(names(marked.json()),
            (std::vector<std::string>{"WS-LOCAL=false", "WS-SHARED=false", "BK-RECORD=true",
                                      "BK-FIELD=true", "ws-shared=false"}));
  const KorvaneRun excluded = run({"--copybook-path", books, "--exclude-copybook-variables"});
  ASSERT_EQ(excluded.status, 0);
  EXPECT_EQ(names(excluded.json()),
            (std::vector<std::string>{"WS-LOCAL=false", "WS-SHARED=false", "ws-shared=false"}));
  EXPECT_EQ(excluded.json()["excluded_copybook_items"], 2);

  // A copybook path that expands nothing gives an empty set, not none.
  const KorvaneRun empty =
      korvane({"unused-variables", kDir + "clones.cbl", "--copybook-path", books, "--compact"},
              testing::source_dir());
  ASSERT_EQ(empty.status, 0);
  EXPECT_EQ(empty.json()["copybook_origin_known"], true);
}

// The copybook folders of a program's application and the shared ones, then
// empty stand-ins for the CICS and MQ system copybooks.
std::vector<std::string> corpus_copybook_args(const fs::path& program, const fs::path& stubs) {
  std::vector<std::string> args;
  std::vector<fs::path> seen;
  for (const fs::path& base : {program.parent_path().parent_path(), testing::corpus_dir()}) {
    for (const char* name : {"cpy", "cpy-bms"}) {
      const fs::path dir = base / name;
      if (!fs::is_directory(dir) || std::find(seen.begin(), seen.end(), dir) != seen.end())
        continue;
      seen.push_back(dir);
      args.insert(args.end(), {"--copybook-path", dir.string()});
    }
  }
  args.insert(args.end(), {"--copybook-path", stubs.string()});
  return args;
}

TEST(QualityCommands, CorpusPrograms) {
  KORVANE_REQUIRE_CORPUS();
  const fs::path dir = testing::cli_scratch() / "corpus-quality";
  const fs::path stubs = dir / "system-books";
  fs::create_directories(stubs);
  for (const char* name :
       {"DFHAID", "DFHBMSCA", "CMQV", "CMQODV", "CMQMDV", "CMQPMOV", "CMQGMOV", "CMQTML"})
    std::ofstream(stubs / (std::string(name) + ".cpy"));
  for (const fs::path& program : testing::cli_corpus_sample()) {
    for (const std::string& command : kCommands) {
      SCOPED_TRACE(program.string() + " " + command);
      std::vector<std::string> args = {command, program.string(), "--compact"};
      const std::vector<std::string> books = corpus_copybook_args(program, stubs);
      args.insert(args.end(), books.begin(), books.end());
      const KorvaneRun r = korvane(args);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(testing::keys_of(r.json())[0], "source_file");
    }
  }
}

// Each program of a file has its own report: the first program's after the
// envelope, a program nested in another under that one's
// "contained_programs" (unless the command's report of a program takes in
// the programs nested in it), the programs after the first under
// "sibling_programs"; each entry names its program. Nothing of one program
// shows in another's report.
TEST(QualityCommands, EveryProgramOfAFileHasItsOwnReport) {
  const std::string file = kDir + "several_programs.cbl";
  // The programs a document reports, each as "PATH=facts": its place
  // (nested ones after their container and a slash) and what `list` holds
  // under `field` in its report.
  auto programs = [](const Json& document, const std::string& list, const std::string& field) {
    std::vector<std::string> out;
    std::vector<std::pair<const Json*, std::string>> stack{{&document, ""}};
    while (!stack.empty()) {
      auto [entry, prefix] = stack.back();
      stack.pop_back();
      std::string line = prefix + entry->at("program_id").get<std::string>() + "=";
      if (!list.empty()) {
        for (const Json& each : entry->at(list)) line += each.at(field).get<std::string>() + " ";
      }
      out.push_back(line);
      const std::string inner = prefix + entry->at("program_id").get<std::string>() + "/";
      std::vector<std::pair<const Json*, std::string>> next;
      if (entry->contains("contained_programs"))
        for (const Json& c : entry->at("contained_programs")) next.emplace_back(&c, inner);
      if (entry->contains("sibling_programs"))
        for (const Json& c : entry->at("sibling_programs")) next.emplace_back(&c, prefix);
      for (auto it = next.rbegin(); it != next.rend(); ++it) stack.push_back(*it);
    }
    return out;
  };
  const std::string procedures_of_each[] = {"OUTERP=O-MAIN O-DEAD ", "OUTERP/INNERP=I-MAIN I-DEAD ",
                                            "SIBP=S-MAIN S-DEAD "};
  const std::vector<std::string> procedures(std::begin(procedures_of_each),
                                            std::end(procedures_of_each));
  const std::vector<std::string> nested_and_sibling = {"OUTERP=", "OUTERP/INNERP=", "SIBP="};
  // Reports that take in the programs nested in theirs.
  const std::vector<std::string> sibling_only = {"OUTERP=", "SIBP="};
  const struct {
    const char* command;
    const char* list;
    const char* field;
    std::vector<std::string> expected;
  } cases[] = {
      {"dead-code",
       "unreached",
       "name",
       {"OUTERP=O-DEAD ", "OUTERP/INNERP=I-DEAD ", "SIBP=S-DEAD "}},
      {"complexity", "procedures", "name", procedures},
      {"program-flow", "nodes", "name", procedures},
      {"unused-variables",
       "unused_items",
       "name",
       {"OUTERP=WS-UNUSED-OUTER ", "OUTERP/INNERP=WS-UNUSED-INNER ", "SIBP="}},
      {"data-items",
       "items",
       "name",
       {"OUTERP=WS-A WS-UNUSED-OUTER ", "OUTERP/INNERP=WS-B WS-UNUSED-INNER ", "SIBP=WS-C "}},
      {"analyze", "calls", "called_program", {"OUTERP=WS-A ", "SIBP=OTHER "}},
      {"recursion-check", "", "", nested_and_sibling},
      {"health", "", "", nested_and_sibling},
      {"io-sequence", "", "", nested_and_sibling},
      {"move-type-check", "", "", sibling_only},
      {"linkage-check", "", "", sibling_only},
      {"language-env", "", "", sibling_only},
      {"ims-dli", "", "", sibling_only},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const KorvaneRun r = korvane({c.command, file}, testing::source_dir());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Json document = r.json();
    EXPECT_EQ(document["source_file"], file);
    EXPECT_EQ(programs(document, c.list, c.field), c.expected);
  }
  // The dynamic CALL of the first program is resolved in it alone.
  const Json analyze = korvane({"analyze", file}, testing::source_dir()).json();
  EXPECT_EQ(analyze["calls"][0]["possible_values"], Json::array({"INNERP"}));
  // A chart draws every program, so it leaves none out.
  const KorvaneRun chart =
      korvane({"program-flow", file, "--format", "dot"}, testing::source_dir());
  ASSERT_EQ(chart.status, 0) << chart.err;
  EXPECT_EQ(chart.err, "");
}

}  // namespace
}  // namespace korvane
