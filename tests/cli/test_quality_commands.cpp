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

// A file of several programs (one nested, one after END PROGRAM): a command
// either covers every program or names on standard error those it leaves
// out.
TEST(QualityCommands, SeveralProgramsAreCoveredOrNamedAsLeftOut) {
  const std::string file = kDir + "several_programs.cbl";
  const struct {
    const char* command;
    bool first_only;
  } cases[] = {
      {"dead-code", true},        {"recursion-check", true},  {"complexity", true},
      {"health", true},           {"unused-variables", true}, {"io-sequence", true},
      {"program-flow", true},     {"data-items", true},       {"analyze", false},
      {"move-type-check", false}, {"linkage-check", false},   {"language-env", false},
      {"ims-dli", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const KorvaneRun r = korvane({c.command, file}, testing::source_dir());
    ASSERT_EQ(r.status, 0) << r.err;
    // analyze reads every program; the other inventories and checks read
    // the first with the programs nested in it, and name the ones after it.
    const std::string prefix = "warning: " + file + ": " + c.command + " covers program OUTERP";
    EXPECT_EQ(r.err, c.first_only ? prefix + " only; left out: INNERP, SIBP\n"
                     : std::string(c.command) == "analyze"
                         ? std::string()
                         : prefix + " and the programs nested in it only; left out: SIBP\n");
  }
  // analyze reads the CALLs of every program.
  const KorvaneRun analyze = korvane({"analyze", file}, testing::source_dir());
  ASSERT_EQ(analyze.status, 0) << analyze.err;
  std::vector<std::string> called;
  const Json document = analyze.json();
  for (const Json& call : document["calls"]) called.push_back(call["called_program"]);
  EXPECT_EQ(called, (std::vector<std::string>{"WS-A", "OTHER"}));
}

}  // namespace
}  // namespace korvane
