// Command lines korvane refuses with a clear error (inputs that are no
// regular file, empty names, a mistyped command word) while the valid ones
// run as before; and --profile naming where the time went.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_korvane.hpp"
#include "scratch_dir.hpp"
#include "test_paths.hpp"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

const fs::path& scratch() {
  static const fs::path dir = [] {
    const fs::path d = make_scratch_dir("korvane-refusals-");
    EXPECT_EQ(::mkfifo((d / "fifo.cbl").c_str(), 0600), 0);
    return d;
  }();
  return dir;
}

std::string sample() { return (source_dir() / "samples" / "payroll.cbl").string(); }

TEST(CommandLine, RefusalsAndWhatStillRuns) {
  const std::string fifo = (scratch() / "fifo.cbl").string();
  const std::string missing = (scratch() / "missing.cbl").string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // exactly; "" for none
  };
  const std::vector<Case> cases = {
      {{"parse", "/dev/zero"}, 1, "error: Cannot read file (not a regular file): /dev/zero\n"},
      {{"tokenize", fifo}, 1, "error: Cannot read file (not a regular file): " + fifo + "\n"},
      {{"dead-code", fifo}, 1, "error: Cannot read file (not a regular file): " + fifo + "\n"},
      {{"parse", sample(), "--define", "=1"}, 2, "error: --define needs a symbol name: '=1'\n"},
      {{"preprocess", sample(), "--define", " = x"},
       2,
       "error: --define needs a symbol name: ' = x'\n"},
      {{"parse", sample(), "--find-type", ""}, 2, "error: --find-type needs a node type name\n"},
      {{"dead-cod", sample()},
       2,
       "error: 'dead-cod' is not a command nor a file (did you mean 'dead-code'?)\n"},
      {{"--compact", "helth", sample()},
       2,
       "error: 'helth' is not a command nor a file (did you mean 'health'?)\n"},
      // A missing file far from every command word, and one named after
      // the parse command's own file argument, are as before.
      {{missing}, 1, "error: File not found: " + missing + "\n"},
      {{"parse", "dead-cod"}, 1, "error: File not found: dead-cod\n"},
      // A name with an extension or a folder is a file name, however close
      // to a command word.
      {{"health.cbl"}, 1, "error: File not found: health.cbl\n"},
      {{"./dead-code", "--compact"}, 1, "error: File not found: ./dead-code\n"},
      // One prefix: the base error class names no kind of failure.
      {{"batch", sample(), "--workers", "0"}, 1, "error: workers must be greater than 0\n"},
      {{"dead-code", sample()}, 0, ""},
      {{sample(), "--define", "DEBUG"}, 0, ""},
  };
  for (const Case& c : cases) {
    const KorvaneRun r = run_korvane(c.args, scratch());
    EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args) << r.err;
    EXPECT_EQ(r.err, c.err) << ::testing::PrintToString(c.args);
  }
  // In a batch the file that is no regular file is one failed entry.
  const KorvaneRun batch = run_korvane({"batch", sample(), fifo, "--compact"}, scratch());
  EXPECT_EQ(batch.status, 2);
  EXPECT_NE(batch.out.find("not a regular file: '" + fifo + "'"), std::string::npos) << batch.out;
}

// The names of the profiled functions, in the order listed.
std::vector<std::string> listed(const Json& profiling) {
  std::vector<std::string> names;
  double previous = 1e300;
  for (const Json& f : profiling["top_functions"]) {
    const std::string label = f["function"];
    names.push_back(label.substr(label.find('(') + 1, label.size() - label.find('(') - 2));
    const double cumulative = f["cumul_time_s"];
    EXPECT_LE(cumulative, previous) << label << ": not largest cumulative time first";
    previous = cumulative;
  }
  return names;
}

bool has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(Profile, ListsThePipelineAndTheAnalysisLargestFirst) {
  const KorvaneRun parse = run_korvane({"parse", sample(), "--profile"}, scratch());
  ASSERT_EQ(parse.status, 0) << parse.err;
  const std::vector<std::string> names = listed(parse.json()["profiling"]);
  for (const char* stage :
       {"_read_source", "parse_source", "lex_source", "normalize_impl", "tokenize_filtered",
        "parse_identification", "parse_division", "parse_procedure", "dispatch"})
    EXPECT_TRUE(has(names, stage)) << stage << " missing from " << ::testing::PrintToString(names);
  // The whole parse holds the stages within it.
  EXPECT_EQ(names.front(), "parse_source");

  const KorvaneRun health = run_korvane({"health", sample(), "--profile"}, scratch());
  ASSERT_EQ(health.status, 0) << health.err;
  const std::vector<std::string> analysed = listed(health.json()["profiling"]);
  EXPECT_TRUE(has(analysed, "analyze")) << ::testing::PrintToString(analysed);
  EXPECT_TRUE(has(analysed, "parse_source"));

  // The dump holds the same functions: its entry count follows the header.
  const fs::path dump = scratch() / "run.prof";
  const KorvaneRun dumped = run_korvane(
      {"program-flow", sample(), "--format", "dot", "--profile", "--profile-output", dump.string()},
      scratch());
  ASSERT_EQ(dumped.status, 0) << dumped.err;
  const std::string bytes = read_file(dump);
  ASSERT_GE(bytes.size(), 12u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("KVPROF\x01\n", 8));
  EXPECT_GT(static_cast<unsigned char>(bytes[8]), 3);
}

// A program that does not parse: its profile is the one worth having.
TEST(Profile, IsDumpedWhenTheParseFailsAndADumpFailureLeavesTheOutput) {
  const std::string broken = write_file_at(scratch() / "broken.cbl", "       IDENTIFICATION.\n");
  for (const char* command : {"parse", "dead-code", "health", "program-flow"}) {
    SCOPED_TRACE(command);
    const fs::path dump = scratch() / (std::string(command) + "-failed.prof");
    const KorvaneRun r =
        run_korvane({command, broken, "--profile", "--profile-output", dump.string()}, scratch());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("error: Parse failed for " + broken + "\n", 0), 0u) << r.err;
    EXPECT_EQ(read_file(dump).substr(0, 8), std::string("KVPROF\x01\n", 8));
  }
  // A dump that cannot be written (its path is a folder) fails the run
  // before the chart replaces the -o file, with one "error: " prefix.
  for (const char* format : {"dot", "mermaid", "json"}) {
    SCOPED_TRACE(format);
    const std::string out = write_file_at(scratch() / "chart.out", "old chart\n");
    const KorvaneRun r = run_korvane({"program-flow", sample(), "--format", format, "--profile",
                                      "--profile-output", scratch().string(), "-o", out},
                                     scratch());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("error: cannot write profile dump " + scratch().string() + ": "),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("Error: "), std::string::npos) << r.err;
    EXPECT_EQ(read_file(out), "old chart\n");
  }
}

// A dump whose folder cannot be made is refused in the tool's own words,
// and the folders made for a dump that cannot be written go again.
TEST(Profile, ADumpThatCannotBeWrittenLeavesNoFolderOfItsOwn) {
  const fs::path dir = scratch() / "dump-folders";
  fs::create_directories(dir);
  const std::string plain = write_file_at(dir / "plain", "a file\n");
  const std::string too_long(300, 'n');
  struct Case {
    std::string dump;
    std::string reason;
  } cases[] = {
      {plain + "/sub/x.prof", "Not a directory"},
      {(dir / "made" / "deeper" / (too_long + ".prof")).string(), "File name too long"},
  };
  for (const Case& c : cases) {
    for (const char* command : {"parse", "dead-code"}) {
      SCOPED_TRACE(std::string(command) + " " + c.dump);
      const KorvaneRun r =
          run_korvane({command, sample(), "--profile", "--profile-output", c.dump}, scratch());
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "error: cannot write profile dump " + c.dump + ": " + c.reason + "\n");
      EXPECT_EQ(read_file(plain), "a file\n");
      EXPECT_FALSE(fs::exists(dir / "made"));
    }
  }
}

}  // namespace
}  // namespace korvane::testing
