// The console channels and option helpers of the command framework, called
// directly: JSON text rules, the report envelope, source reading, word
// rewriting and the option helpers.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "korvane/cli/commands.hpp"
#include "korvane/cli/commands_internal.hpp"
#include "korvane/frontend/batch.hpp"
#include "run_korvane.hpp"
#include "test_paths.hpp"

namespace korvane::cli {
namespace {

namespace fs = std::filesystem;

// Points the console at string streams for one test.
class Captured : public ::testing::Test {
 protected:
  // The sinks belong to the fixture object, so the shared console holds pointers into it while a
  // test runs. The previous console value is saved whole, so both of its sinks come back together
  // afterwards.
  void SetUp() override {
    saved_ = console();
    console() = Console{&out_, &err_};
  }
  // GoogleTest runs this after a failed fatal assertion too. Without it the shared console would
  // keep pointing at sinks destroyed with the fixture, and the next test to write would use dead
  // memory.
  void TearDown() override { console() = saved_; }
  support::StringSink out_, err_;
  Console saved_{};
};

// The check is non-fatal because a function that returns a value cannot use ASSERT. If the parser
// exits, the test is marked failed with the parser's message, and the arguments are still
// returned.
Namespace parse_words(const std::vector<std::string>& words) {
  auto outcome = _build_parser()->parse_args(words);
  EXPECT_FALSE(outcome.exited) << outcome.err;
  return outcome.args;
}

TEST_F(Captured, JsonTextRules) {
  Json data = Json::object();
  data["b"] = "caf\xc3\xa9 \xf0\x9f\x98\x80 \"q\" \\ / \t";
  // The keys go in as b, a, n and are expected in that order, so output that sorted its keys would
  // fail here.
  data["a"] = Json::array();
  data["n"] = Json::object();
  // The three numbers fix how doubles are written: a whole value keeps its ".0", and exponents
  // carry a sign and two digits, so 1e16 is written as 1e+16.
  data["f"] = 2.0;
  data["small"] = 1e-05;
  data["big"] = 1e16;
  data["nested"] = Json::array({1, Json::object({{"k", nullptr}, {"t", true}})});
  _json_out(data, false);
  EXPECT_EQ(out_.str(),
            "{\n"
            "  \"b\": \"caf\\u00e9 \\ud83d\\ude00 \\\"q\\\" \\\\ / \\t\",\n"
            "  \"a\": [],\n"
            "  \"n\": {},\n"
            "  \"f\": 2.0,\n"
            "  \"small\": 1e-05,\n"
            "  \"big\": 1e+16,\n"
            "  \"nested\": [\n"
            "    1,\n"
            "    {\n"
            "      \"k\": null,\n"
            "      \"t\": true\n"
            "    }\n"
            "  ]\n"
            "}\n");
  // The sink accumulates, so it is cleared before the second call. Compact output is one line but
  // keeps a space after each comma and colon, unlike the result of dump().
  out_.str("");
  _json_out(data["nested"], true);
  EXPECT_EQ(out_.str(), "[1, {\"k\": null, \"t\": true}]\n");
}

TEST_F(Captured, OutputFileGetsTheSameBytes) {
  // The process id keeps test processes that run at the same time from writing to the same file.
  fs::path file = fs::temp_directory_path() / ("korvane-console-" + std::to_string(::getpid()));
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next call. Being longer than the new content, it would leave a tail behind if the file were
  // overwritten without being truncated.
  std::ofstream(file) << "previous content, longer than the new one";
  Json data = Json::object({{"x", 1}});
  _json_out(data, true, file.string());
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(testing::read_file(file), "{\"x\": 1}\n");
  // A single hyphen names a file, not standard output.
  _text_out("graph\n", file.string());
  EXPECT_EQ(testing::read_file(file), "graph\n");
  // On standard output the text gains a line end of its own, so "graph\n" comes out with two,
  // while the file above received exactly the text passed in.
  _text_out("graph\n");
  EXPECT_EQ(out_.str(), "graph\n\n");
  fs::remove(file);
}

TEST_F(Captured, FailWritesOneErrorLineAndExitsWithOne) {
  try {
    // The function reports by throwing, so FAIL() is reached only if it returns. The message keeps
    // its inner line breaks, and the "error: " prefix appears once, before the first line.
    _fail("Parse failed for x.cbl\nfirst\nsecond");
    FAIL() << "_fail returned";
  } catch (const CliExit& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_EQ(err_.str(), "error: Parse failed for x.cbl\nfirst\nsecond\n");
}

TEST_F(Captured, ReportEnvelope) {
  Namespace args = parse_words({"tokenize", "prog.cbl", "--compact"});
  // Passing no identity leaves the program_id key out altogether, while passing this one writes
  // the key with null. Readers of a report can tell the two apart.
  ProgramIdentity unnamed{std::string()};
  EXPECT_EQ(_identification(args).dump(), "{\"source_file\":\"prog.cbl\"}");
  EXPECT_EQ(_identification(args, &unnamed).dump(),
            "{\"source_file\":\"prog.cbl\",\"program_id\":null}");

  ProgramIdentity named{std::string("PAYROLL")};
  // Two of these keys collide on purpose with keys the envelope writes itself, source_file and
  // profiling, to show which side supplies the position and which the value.
  Json data = Json::object({{"summary", 1}, {"source_file", "other"}, {"profiling", "mine"}});
  frontend::ProfilingResult prof;
  _emit_report(data, args, &prof, &named);
  Json written = support::loads(out_.str());
  std::vector<std::string> keys;
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  // A report key equal to a header key keeps the header's place; an
  // existing "profiling" keeps its place and takes the profiler's value.
  EXPECT_EQ(keys, (std::vector<std::string>{"source_file", "program_id", "summary", "profiling"}));
  // The position comes from the header but the value comes from the report, so "other" replaces
  // "prog.cbl".
  EXPECT_EQ(written["source_file"], "other");
  EXPECT_TRUE(written["profiling"].is_object());
  EXPECT_EQ(out_.str().find('\n'), out_.str().size() - 1);  // --compact

  // With no profiling result and no identity, neither key is written; the header is then
  // source_file alone.
  out_.str("");
  _emit_report(Json::object({{"k", 1}}), args);
  EXPECT_EQ(out_.str(), "{\"source_file\": \"prog.cbl\", \"k\": 1}\n");
  EXPECT_TRUE(_loc(std::nullopt).is_null());
  // Three numbers go into the location, but the output carries just the line and the column.
  EXPECT_EQ(_loc(korvane::SourceLocation(3, 8, 4)).dump(), "{\"line\":3,\"column\":8}");
}

TEST(Console, StatisticsKeysInOrder) {
  frontend::ParseStatistics stats;
  stats.lines_processed = 10;
  stats.tokens_processed = 40;
  stats.parse_time_seconds = 2.0;
  stats.memory_peak_mb = 1.5;
  EXPECT_EQ(support::dumps(frontend::statistics_json(stats), -1),
            "{\"lines_processed\": 10, \"tokens_processed\": 40, \"parse_time_seconds\": 2.0, "
            "\"memory_peak_mb\": 1.5}");
}

TEST_F(Captured, ReadSourceLineEndsAndByteOrderMark) {
  fs::path file = fs::temp_directory_path() / ("korvane-read-" + std::to_string(::getpid()));
  struct Case {
    std::string bytes;
    std::string text;
  };
  // Both "\r\n" and a lone "\r" become "\n", and a byte order mark is kept. In the last case the
  // first "\r" is not followed by "\n", so it counts as a line end of its own, and the "\r\n"
  // after it gives the second.
  const Case cases[] = {{"a\r\nb\rc\n", "a\nb\nc\n"},
                        {"\xef\xbb\xbf"
                         "A\r\n",
                         "\xef\xbb\xbf"
                         "A\n"},
                        {"", ""},
                        {"\r\r\n", "\n\n"}};
  for (const Case& c : cases) {
    // Binary mode stops the platform from translating the line ends under test. The temporary
    // stream truncates the file each round and closes it before the read.
    std::ofstream(file, std::ios::binary) << c.bytes;
    EXPECT_EQ(_read_source(file.string()), c.text);
  }
  fs::remove(file);
}

TEST(Console, WordRewriting) {
  using Words = std::vector<std::string>;
  // The first word decides. A command name, matched by case, leaves the words alone, and so do
  // --version and "-"; the other first words here, and an empty list, get "parse" put in front. A
  // command name further along does not count, as the "-o out.json dead-code" case shows.
  const std::pair<Words, Words> cases[] = {
      {{}, {"parse"}},
      {{"prog.cbl"}, {"parse", "prog.cbl"}},
      {{"--compact", "prog.cbl"}, {"parse", "--compact", "prog.cbl"}},
      {{"dead-code", "prog.cbl"}, {"dead-code", "prog.cbl"}},
      {{"--dialect", "ibm-enterprise", "p.cbl"}, {"parse", "--dialect", "ibm-enterprise", "p.cbl"}},
      {{"-o", "out.json", "dead-code", "p.cbl"}, {"parse", "-o", "out.json", "dead-code", "p.cbl"}},
      {{"Parse", "p.cbl"}, {"parse", "Parse", "p.cbl"}},
      {{"--version"}, {"--version"}},
      {{"-", "--"}, {"-", "--"}},
      {{"health"}, {"health"}},
  };
  for (const auto& [in, expected] : cases) EXPECT_EQ(rewrite_words(in), expected);
}

TEST(Console, SourceFormatAndRecoveryHelpers) {
  struct Case {
    std::vector<std::string> words;
    bool free_form;
    std::optional<bool> preprocess_fixed;
    std::string resolved;
  };
  // preprocess_fixed has three states. It stays unset unless --source-format names a format:
  // "free" gives false and "fixed" gives true. --free-form resolves to "free" as well but leaves
  // it unset.
  const Case cases[] = {
      {{"tokenize", "p"}, false, std::nullopt, "auto"},
      {{"tokenize", "p", "--free-form"}, true, std::nullopt, "free"},
      {{"tokenize", "p", "--source-format", "free"}, true, false, "free"},
      {{"tokenize", "p", "--source-format=fixed"}, false, true, "fixed"},
  };
  for (const Case& c : cases) {
    Namespace args = parse_words(c.words);
    SourceFormatKwargs kw = _source_format_kwargs(args);
    EXPECT_EQ(kw.free_form, c.free_form);
    EXPECT_EQ(kw.preprocess_fixed, c.preprocess_fixed);
    EXPECT_EQ(_resolve_source_format(args), c.resolved);
  }
  // A command without the options reads the fallbacks.
  Namespace none;
  EXPECT_EQ(_resolve_source_format(none), "auto");
  EXPECT_EQ(_get_error_recovery(none), ErrorRecoveryMode::COLLECT_ALL);
  none.set("error_recovery", std::string("fail-fast"));
  EXPECT_EQ(_get_error_recovery(none), ErrorRecoveryMode::FAIL_FAST);

  // preprocess has no --output and no --compact field at all.
  Namespace pre = parse_words({"preprocess", "p", "--define", "A"});
  // The two fields are missing from the namespace, not merely unset, so code shared between
  // commands has to cope with their absence.
  EXPECT_FALSE(pre.has("output"));
  EXPECT_FALSE(pre.has("compact"));
  EXPECT_EQ(pre.list("define"), std::vector<std::string>{"A"});
}

TEST(Console, ParseDefines) {
  using Defs = preprocess::Definitions;
  EXPECT_FALSE(_parse_defines(std::nullopt));
  EXPECT_FALSE(_parse_defines(std::vector<std::string>{}));
  // An item is split at its first "=", so "A=B=C" gives A the value "B=C". Blanks around the name
  // and value are trimmed, a bare name gets "TRUE", case is kept, and a later item replaces an
  // earlier one: A=1 then A=2 leaves 2.
  const std::pair<std::vector<std::string>, Defs> cases[] = {
      {{"DEBUG"}, {{"DEBUG", "TRUE"}}}, {{" X = 1 "}, {{"X", "1"}}},
      {{"A=B=C"}, {{"A", "B=C"}}},      {{"A="}, {{"A", ""}}},
      {{"dbg"}, {{"dbg", "TRUE"}}},     {{"A=1", "B", "A=2"}, {{"A", "2"}, {"B", "TRUE"}}},
  };
  for (const auto& [items, expected] : cases) EXPECT_EQ(*_parse_defines(items), expected);
  // An empty symbol name is a usage error: no directive could test it.
  for (const std::string item : {"=V", "", " = 1"}) {
    // This test has no fixture to redirect the console, so it swaps the error sink by hand for
    // each item.
    support::StringSink err;
    support::TextSink* saved = console().err;
    console().err = &err;
    try {
      _parse_defines(std::vector<std::string>{item});
      // A non-fatal failure lets control go on to the line that restores the sink. A fatal one
      // would return at once and leave the console pointing at a local variable.
      ADD_FAILURE() << item;
    } catch (const CliExit& e) {
      EXPECT_EQ(e.status, 2);
    }
    console().err = saved;
    // rfind with position 0 can match only at the start, so this is a prefix test and leaves the
    // rest of the message free.
    EXPECT_EQ(err.str().rfind("error: --define needs a symbol name: ", 0), 0u) << err.str();
  }
}

// The analysis-command builder with every shared adder, profiling included
// (registered by later commands; checked here against the argparse layout).
TEST(Console, AnalyzerCommandPage) {
  ArgumentParser::Options o;
  o.prog = "korvane";
  ArgumentParser parser(std::move(o));
  SubParsers& sub = parser.add_subparsers("command");
  bool called = false;
  // The handler captures a local flag by reference, so the parser must not call it after this test
  // returns.
  _build_analyzer_parser(
      sub, "complexity", "Compute per-paragraph cyclomatic complexity and maintainability metrics",
      [&called](const Namespace&) { called = true; }, "  korvane complexity program.cbl", true);
  auto help = parser.parse_args({"complexity", "-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out,
            "usage: korvane complexity [-h] [--compact]\n"
            "                          [--source-format {auto,fixed,free} | --free-form]\n"
            "                          [--dialect {ibm-enterprise}]\n"
            "                          [--error-recovery {fail-fast,collect-all}]\n"
            "                          [--copybook-path DIR] [--define SYMBOL[=VALUE]]\n"
            "                          [--output FILE] [--profile] [--profile-top-n N]\n"
            "                          [--profile-output PATH]\n"
            "                          file\n"
            "\n"
            "positional arguments:\n"
            "  file                  Path to the COBOL source file\n"
            "\n"
            "options:\n"
            "  -h, --help            show this help message and exit\n" +
                testing::kAnalysisOptionsHelp +
                "\n"
                "Example:\n"
                "  korvane complexity program.cbl\n");

  auto run = parser.parse_args({"complexity", "p.cbl", "--profile-top-n", "5", "--define", "A",
                                "--define", "B=2", "--copybook-path", "x"});
  ASSERT_FALSE(run.exited);
  EXPECT_EQ(run.args.integer_or("profile_top_n", 0), 5);
  EXPECT_EQ(run.args.list("define"), (std::vector<std::string>{"A", "B=2"}));
  EXPECT_EQ(run.args.text_or("error_recovery", ""), "collect-all");
  EXPECT_FALSE(run.args.text("profile_output"));
  // The handler of the chosen command travels inside the parsed arguments, and calling it with
  // those same arguments is how the command is run.
  run.args.func()(run.args);
  EXPECT_TRUE(called);
  auto bad = parser.parse_args({"complexity", "p.cbl", "--profile-top-n", "five"});
  EXPECT_EQ(bad.status, 2);
}

}  // namespace
}  // namespace korvane::cli
