// `korvane program-flow`: the three formats of the bundled sample pinned by
// golden files, the profiling warning, -o, usage errors, and sample corpus
// programs with their DOT output read by Graphviz and its Mermaid output by the
// Mermaid library's own parser.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cobc_harness.hpp"
#include "corpus_sample.hpp"
#include "run_korvane.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::KorvaneRun;

KorvaneRun korvane(const std::vector<std::string>& args, const fs::path& cwd = {}) {
  return testing::run_korvane(args, testing::cli_scratch(), cwd);
}

fs::path golden(const std::string& name) {
  return testing::fixtures_dir() / "cli" / "program_flow" / name;
}

// Runs the sample from the source root, so "source_file" is the relative path.
KorvaneRun sample(std::vector<std::string> extra) {
  std::vector<std::string> args = {"program-flow", "samples/payroll.cbl"};
  args.insert(args.end(), extra.begin(), extra.end());
  return korvane(args, testing::source_dir());
}

bool tool_works(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

fs::path mermaid_checker() { return testing::source_dir() / "tests" / "js" / "check_mermaid.mjs"; }

bool mermaid_available() {
  return tool_works("node --version") &&
         fs::is_directory(testing::source_dir() / "tests" / "js" / "node_modules" / "mermaid");
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The chart's reader, where it is installed, draws it without a word: for
// DOT no edge ends at a cluster that holds its tail.
void expect_reader_accepts(const std::string& format, const fs::path& chart, const fs::path& dir) {
  if (format == "dot" && tool_works("dot -V")) {
    const fs::path err = dir / "dot.err";
    EXPECT_EQ(
        std::system(
            ("dot -Tsvg -o /dev/null '" + chart.string() + "' 2>'" + err.string() + "'").c_str()),
        0);
    EXPECT_EQ(testing::read_file(err), "");
  }
  if (format == "mermaid" && mermaid_available())
    EXPECT_TRUE(tool_works("node '" + mermaid_checker().string() + "' '" + chart.string() + "'"));
}

const std::string kProgramFlowHelp =
    "usage: korvane program-flow [-h] [--format FORMAT] [--compact]\n"
    "                            [--source-format {auto,fixed,free} | --free-form]\n"
    "                            [--dialect {ibm-enterprise}]\n"
    "                            [--error-recovery {fail-fast,collect-all}]\n"
    "                            [--copybook-path DIR] [--define SYMBOL[=VALUE]]\n"
    "                            [--output FILE] [--profile] [--profile-top-n N]\n"
    "                            [--profile-output PATH]\n"
    "                            file\n"
    "\n"
    "positional arguments:\n"
    "  file                  Path to the COBOL source file\n"
    "\n"
    "options:\n"
    "  -h, --help            show this help message and exit\n"
    "  --format FORMAT       Output format: json (default), mermaid (Mermaid\n"
    "                        flowchart), or dot (Graphviz DOT)\n" +
    testing::kAnalysisOptionsHelp +
    "\n"
    "Examples:\n"
    "  korvane program-flow program.cbl\n"
    "  korvane program-flow program.cbl --format mermaid\n";

TEST(ProgramFlowCommand, HelpPageAndCommandOrder) {
  const KorvaneRun help = korvane({"program-flow", "-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, kProgramFlowHelp);
  const KorvaneRun top = korvane({"-h"});
  const auto expand_at = top.out.find("\n    expand ");
  const auto flow_at =
      top.out.find("\n    program-flow        Display program control flow graph (paragraphs,\n");
  ASSERT_NE(flow_at, std::string::npos) << top.out;
  EXPECT_LT(expand_at, flow_at);
}

// The bundled sample, and a fixture with sections, THRU ranges, loops,
// branches, calls, a recursion and an unreachable paragraph.
TEST(ProgramFlowCommand, OutputsMatchTheGoldenFiles) {
  const std::vector<std::pair<std::string, std::string>> programs = {
      {"samples/payroll.cbl", "payroll"},
      {"tests/fixtures/cli/program_flow/flowdemo.cbl", "flowdemo"}};
  const std::vector<std::pair<std::string, std::string>> formats = {
      {"json", ".json"}, {"mermaid", ".mmd"}, {"dot", ".dot"}};
  for (const auto& [program, stem] : programs) {
    for (const auto& [format, extension] : formats) {
      SCOPED_TRACE(program + " " + format);
      const KorvaneRun r =
          korvane({"program-flow", program, "--format", format}, testing::source_dir());
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, testing::read_file(golden(stem + extension)));
    }
  }
  // JSON is the default format.
  EXPECT_EQ(sample({}).out, testing::read_file(golden("payroll.json")));
}

TEST(ProgramFlowCommand, EnvelopeProfilingAndOutputFile) {
  const Json doc = sample({"--profile"}).json();
  const std::vector<std::string> keys = testing::keys_of(doc);
  ASSERT_GE(keys.size(), 3u);
  EXPECT_EQ(keys[0], "source_file");
  EXPECT_EQ(keys[1], "program_id");
  EXPECT_EQ(keys.back(), "profiling");

  for (const std::string format : {"mermaid", "dot"}) {
    const KorvaneRun r = sample({"--format", format, "--profile", "--compact"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "warning: --profile metrics are only included in --format json output; ignoring "
              "for --format " +
                  format + "\n");
    EXPECT_EQ(r.out, sample({"--format", format}).out);
  }

  const fs::path out = testing::cli_scratch() / "flow.dot";
  const KorvaneRun written = sample({"--format", "dot", "-o", out.string()});
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(written.out, "");
  EXPECT_EQ(testing::read_file(out), testing::read_file(golden("payroll.dot")));

  const KorvaneRun bad = sample({"--format", "svg"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
  const KorvaneRun unwritable =
      sample({"--format", "mermaid", "-o", (testing::cli_scratch() / "no" / "dir.mmd").string()});
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_EQ(unwritable.err.rfind("error: Cannot write output file: ", 0), 0u) << unwritable.err;
}

TEST(ProgramFlowCommand, GoldenDiagramsAreAcceptedByTheirReaders) {
  for (const char* stem : {"payroll", "flowdemo"}) {
    SCOPED_TRACE(stem);
    if (tool_works("dot -V")) {
      EXPECT_TRUE(tool_works("dot -Tsvg -o /dev/null '" +
                             golden(std::string(stem) + ".dot").string() + "'"));
    }
    if (mermaid_available()) {
      EXPECT_TRUE(tool_works("node '" + mermaid_checker().string() + "' '" +
                             golden(std::string(stem) + ".mmd").string() + "'"));
    }
  }
}

// A chart of a file of several programs draws each program in a frame of
// its own (a nested one inside its container's), its ids led by the
// program's place, so paragraphs of one name in two programs stay apart;
// both readers accept it, and no program is left out.
TEST(ProgramFlowCommand, EveryProgramOfAFileIsAFrameOfTheChart) {
  const fs::path dir = testing::cli_scratch() / "several";
  fs::create_directories(dir);
  const std::string source = golden("several_programs.cbl").string();
  const struct {
    const char* format;
    const char* suffix;
    std::vector<std::string> frames;  // the frame lines, in order
    std::vector<std::string> nodes;   // lines that must be there
  } cases[] = {
      {"dot",
       ".dot",
       {"    subgraph cluster_P1 {", "        label=\"OUTERP\";", "        subgraph cluster_P2 {",
        "            label=\"INNERP\";", "        }", "    }", "    subgraph cluster_P3 {",
        "        label=\"SIBP\";", "    }"},
       {"        P1_MAIN_PARA -> P1_DONE_PARA;", "            P2_MAIN_PARA -> P2_DONE_PARA;",
        "    P1_MAIN_PARA -> P2_MAIN_PARA [label=\"CALL\", lhead=\"cluster_P2\"];",
        "        P3_MAIN_PARA -> P3_EXT_OTHER [label=\"CALL\"];"}},
      {"mermaid",
       ".mmd",
       {"    subgraph P1[\"OUTERP\"]", "        subgraph P2[\"INNERP\"]", "        end", "    end",
        "    subgraph P3[\"SIBP\"]", "    end"},
       {"        P1_MAIN_PARA --> P1_DONE_PARA", "            P2_MAIN_PARA --> P2_DONE_PARA",
        "    P1_MAIN_PARA -->|\"CALL\"| P2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const fs::path out = dir / (std::string("chart") + c.suffix);
    const KorvaneRun r =
        korvane({"program-flow", source, "--format", c.format, "-o", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::ifstream in(out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::vector<std::string> frames;
    for (const std::string& line : lines) {
      const std::string bare = line.substr(std::min(line.find_first_not_of(' '), line.size()));
      if (bare.rfind("subgraph ", 0) == 0 || bare.rfind("label=", 0) == 0 || bare == "end" ||
          (bare == "}" && line != "}"))
        frames.push_back(line);
    }
    EXPECT_EQ(frames, c.frames);
    for (const std::string& node : c.nodes)
      EXPECT_NE(std::find(lines.begin(), lines.end(), node), lines.end()) << node;
    if (std::string(c.format) == "dot" && tool_works("dot -V"))
      EXPECT_TRUE(tool_works("dot -Tsvg -o /dev/null '" + out.string() + "'"));
    if (std::string(c.format) == "mermaid" && mermaid_available())
      EXPECT_TRUE(tool_works("node '" + mermaid_checker().string() + "' '" + out.string() + "'"));
  }
}

// A CALL of another program of the file goes to that program's frame (to
// its entry, ending at its cluster in DOT; to its subgraph in Mermaid),
// written after every frame so that no frame takes in another's node, as
// the caller's CALL reaches it: a nested program, a COMMON one beside the
// caller, an outermost one; the program's own frame when it calls itself.
// A name the caller does not reach (a program nested elsewhere) stays an
// external node, and no external node stands for a program of the file.
TEST(ProgramFlowCommand, CallsBetweenProgramsOfAFileGoToTheirFrames) {
  const fs::path dir = testing::cli_scratch() / "calls-between";
  fs::create_directories(dir);
  const std::string source = golden("calls_between_programs.cbl").string();
  const struct {
    const char* format;
    const char* suffix;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  } cases[] = {
      {"dot",
       ".dot",
       {"    compound=true;",
        "    P1_MAIN_PARA -> P2_START_PARA [label=\"CALL\", lhead=\"cluster_P2\"];",
        "    P2_START_PARA -> P3_FIRST_PARA [label=\"CALL\", lhead=\"cluster_P3\"];",
        "        P4_EXT_INNERA [label=\"INNERA\", shape=ellipse, fillcolor=\"#6a0dad\", "
        "fontcolor=\"white\"];",
        "    P4_SIB_PARA -> P4_SIB_PARA [label=\"CALL\"];",
        "        P4_SIB_PARA -> P4_EXT_INNERA [label=\"CALL\"];",
        "    P4_SIB_PARA -> P1_MAIN_PARA [label=\"CALL\", lhead=\"cluster_P1\"];"},
       {"EXT_COMMONB", "EXT_OUTERC", "EXT_SIBC", "P1_EXT_INNERA"}},
      {"mermaid",
       ".mmd",
       {"    P1_MAIN_PARA -->|\"CALL\"| P2", "    P2_START_PARA -->|\"CALL\"| P3",
        "    P4_SIB_PARA -->|\"CALL\"| P4_SIB_PARA",
        "        P4_SIB_PARA -->|\"CALL\"| P4_EXT_INNERA", "    P4_SIB_PARA -->|\"CALL\"| P1"},
       {"EXT_COMMONB", "EXT_OUTERC", "EXT_SIBC", "P1_EXT_INNERA"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const fs::path out = dir / (std::string("chart") + c.suffix);
    const KorvaneRun r =
        korvane({"program-flow", source, "--format", c.format, "-o", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = testing::read_file(out);
    const std::vector<std::string> lines = lines_of(text);
    for (const std::string& line : c.present)
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << text;
    for (const std::string& id : c.absent) EXPECT_EQ(text.find(id), std::string::npos) << id;
    expect_reader_accepts(c.format, out, dir);
  }
}

// A dynamic CALL goes to the frame of each program of the file its known
// values name, as a static CALL does; its external node stays only for
// values outside the file (or values not known: set by ACCEPT).
TEST(ProgramFlowCommand, DynamicCallsOfProgramsOfAFileGoToTheirFrames) {
  const fs::path dir = testing::cli_scratch() / "dynamic-calls-between";
  fs::create_directories(dir);
  const std::string source = golden("dynamic_calls_between_programs.cbl").string();
  const struct {
    const char* format;
    const char* suffix;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  } cases[] = {
      {"dot",
       ".dot",
       {"    P1_MAIN_PARA -> P2_SUB_PARA [label=\"CALL (dynamic)\", lhead=\"cluster_P2\"];",
        "        P1_MAIN_PARA -> P1_EXT_WS_TWO [label=\"CALL (dynamic)\"];",
        "        P1_MAIN_PARA -> P1_EXT_WS_ANY [label=\"CALL (dynamic)\"];"},
       {"EXT_WS_ONE", "EXT_SUBP"}},
      {"mermaid",
       ".mmd",
       {"    P1_MAIN_PARA -->|\"CALL (dynamic)\"| P2",
        "        P1_MAIN_PARA -->|\"CALL (dynamic)\"| P1_EXT_WS_TWO",
        "        P1_MAIN_PARA -->|\"CALL (dynamic)\"| P1_EXT_WS_ANY"},
       {"EXT_WS_ONE", "EXT_SUBP"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const fs::path out = dir / (std::string("chart") + c.suffix);
    const KorvaneRun r =
        korvane({"program-flow", source, "--format", c.format, "-o", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = testing::read_file(out);
    const std::vector<std::string> lines = lines_of(text);
    for (const std::string& line : c.present)
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << text;
    // WS-ONE and WS-TWO both name SUBP: one edge each into its frame.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), c.present.front()), 2) << text;
    for (const std::string& id : c.absent) EXPECT_EQ(text.find(id), std::string::npos) << id;
    expect_reader_accepts(c.format, out, dir);
  }
}

// A nested program's dynamic CALL through a GLOBAL item of its container
// has the values the whole file gives the item: the literal the container
// moves into it and the one the nested program moves. The chart draws the
// CALL into both frames, as analyze lists both; cobc runs both.
TEST(ProgramFlowCommand, ANestedDynamicCallKeepsItsContainersValues) {
  const fs::path dir = testing::cli_scratch() / "dynamic-call-global";
  fs::create_directories(dir);
  const std::string source = golden("dynamic_call_through_a_global_item.cbl").string();
  const KorvaneRun listed = korvane({"analyze", source});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("\"called_program\": \"WS-PGM\",\n      \"is_dynamic\": true,\n"
                            "      \"possible_values\": [\n        \"TGTA\",\n        \"TGTB\"\n"),
            std::string::npos)
      << listed.out;
  const struct {
    const char* format;
    const char* suffix;
    std::vector<std::string> present;
  } cases[] = {
      {"dot",
       ".dot",
       {"    P2_I_PARA -> P3_A_PARA [label=\"CALL (dynamic)\", lhead=\"cluster_P3\"];",
        "    P2_I_PARA -> P4_B_PARA [label=\"CALL (dynamic)\", lhead=\"cluster_P4\"];"}},
      {"mermaid",
       ".mmd",
       {"    P2_I_PARA -->|\"CALL (dynamic)\"| P3", "    P2_I_PARA -->|\"CALL (dynamic)\"| P4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const fs::path out = dir / (std::string("chart") + c.suffix);
    const KorvaneRun r =
        korvane({"program-flow", source, "--format", c.format, "-o", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = testing::read_file(out);
    const std::vector<std::string> lines = lines_of(text);
    for (const std::string& line : c.present)
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << text;
  }
  if (!testing::cobc_available()) return;
  const testing::CobcRun ran = testing::cobc(dir, "global", testing::read_file(source), "", true);
  ASSERT_TRUE(ran.compiled) << ran.output;
  EXPECT_EQ(ran.output, "TGTA RAN\nTGTB RAN\n");
}

// Names and literals from the source (a CALL literal holding '"', ']', ';'
// and Mermaid words, markup in a DISPLAY literal, a paragraph named END-PARA
// or STYLE) reach both diagrams and both readers still accept them.
TEST(ProgramFlowCommand, HostileNamesKeepTheDiagramsWellFormed) {
  const fs::path dir = testing::cli_scratch() / "hostile";
  fs::create_directories(dir);
  const std::string source = golden("hostile.cbl").string();
  const fs::path mmd = dir / "hostile.mmd";
  const fs::path dot = dir / "hostile.dot";
  ASSERT_EQ(korvane({"program-flow", source, "--format", "mermaid", "-o", mmd.string()}).status, 0);
  ASSERT_EQ(korvane({"program-flow", source, "--format", "dot", "-o", dot.string()}).status, 0);
  const std::string text = testing::read_file(mmd);
  EXPECT_NE(text.find("([\"A']; CLICK X CALL ALERT()\"])"), std::string::npos) << text;
  EXPECT_NE(text.find("[\"DISPLAY '#lt;b#gt;x#lt;/b#gt;'\"]"), std::string::npos) << text;
  if (tool_works("dot -V")) {
    EXPECT_TRUE(tool_works("dot -Tsvg -o /dev/null '" + dot.string() + "'"));
  }
  if (mermaid_available()) {
    EXPECT_TRUE(tool_works("node '" + mermaid_checker().string() + "' '" + mmd.string() + "'"));
  }
}

// The copybook folders of a program (its own application's, then the
// shared ones), then empty stand-ins for the CICS and MQ system copybooks,
// which ship with those products and not with the corpus.
std::vector<std::string> corpus_copybook_args(const fs::path& program, const fs::path& stubs) {
  std::vector<std::string> args;
  const fs::path root = testing::corpus_dir();
  std::vector<fs::path> seen;
  for (const fs::path& base : {program.parent_path().parent_path(), root}) {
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

TEST(ProgramFlowCommand, CorpusProgramsInEveryFormat) {
  KORVANE_REQUIRE_CORPUS();
  const fs::path dir = testing::cli_scratch() / "corpus-flow";
  fs::create_directories(dir);
  const fs::path stubs = dir / "system-books";
  fs::create_directories(stubs);
  for (const char* name :
       {"DFHAID", "DFHBMSCA", "CMQV", "CMQODV", "CMQMDV", "CMQPMOV", "CMQGMOV", "CMQTML"})
    std::ofstream(stubs / (std::string(name) + ".cpy"));
  const bool have_dot = tool_works("dot -V");
  std::string mermaid_files;
  for (const fs::path& program : testing::cli_corpus_sample()) {
    SCOPED_TRACE(program.string());
    const std::string stem = program.stem().string();
    for (const std::string format : {"json", "mermaid", "dot"}) {
      const fs::path out = dir / (stem + "." + format);
      std::vector<std::string> args = {"program-flow", program.string(), "--format", format,
                                       "-o",           out.string()};
      const std::vector<std::string> books = corpus_copybook_args(program, stubs);
      args.insert(args.end(), books.begin(), books.end());
      const KorvaneRun r = korvane(args);
      ASSERT_EQ(r.status, 0) << format << ": " << r.err;
      ASSERT_TRUE(fs::exists(out));
    }
    const Json doc = Json::parse(testing::read_file(dir / (stem + ".json")));
    EXPECT_FALSE(doc["nodes"].empty());
    if (have_dot) {
      const fs::path dot = dir / (stem + ".dot");
      EXPECT_TRUE(tool_works("dot -Tsvg -o /dev/null '" + dot.string() + "'")) << dot;
    }
    mermaid_files += " '" + (dir / (stem + ".mermaid")).string() + "'";
  }
  if (!have_dot) GTEST_SKIP() << "Graphviz dot not installed; DOT outputs not checked";
  if (!mermaid_available()) GTEST_SKIP() << "node or the mermaid package missing";
  const fs::path report = dir / "mermaid-check.txt";
  const int status = std::system(("node '" + mermaid_checker().string() + "'" + mermaid_files +
                                  " > '" + report.string() + "' 2>&1")
                                     .c_str());
  EXPECT_EQ(status, 0) << testing::read_file(report);
}

}  // namespace
}  // namespace korvane
