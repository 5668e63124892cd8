// `korvane io-sequence`, `move-type-check` and `linkage-check`: the envelope
// and payload pinned by golden files, option handling, and sample corpus
// programs with their copybook folders.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "corpus_sample.hpp"
#include "run_korvane.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::keys_of;
using testing::KorvaneRun;

fs::path checks_dir() { return testing::fixtures_dir() / "cli" / "checks"; }

KorvaneRun korvane(const std::vector<std::string>& args, const fs::path& cwd = {}) {
  return testing::run_korvane(args, testing::cli_scratch(), cwd);
}

struct Golden {
  const char* command;
  const char* fixture;
  const char* expected;
};

// Each fixture holds every violation kind (or category pair class, or
// linkage problem) of its check; the golden file is the whole document.
TEST(ChecksCommands, DocumentsMatchTheirGoldenFiles) {
  const std::vector<Golden> goldens = {
      {"io-sequence", "io_violations.cbl", "io_violations.io-sequence.json"},
      {"move-type-check", "move_pairs.cbl", "move_pairs.move-type-check.json"},
      {"linkage-check", "linkage_kinds.cbl", "linkage_kinds.linkage-check.json"},
  };
  for (const Golden& g : goldens) {
    SCOPED_TRACE(g.command);
    const KorvaneRun r = korvane({g.command, g.fixture}, checks_dir());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, testing::read_file(checks_dir() / g.expected));
  }
}

TEST(ChecksCommands, EnvelopeOptionsAndFailures) {
  const std::string fixture = (checks_dir() / "io_violations.cbl").string();
  const KorvaneRun compact = korvane({"io-sequence", fixture, "--compact"});
  ASSERT_EQ(compact.status, 0) << compact.err;
  EXPECT_EQ(std::count(compact.out.begin(), compact.out.end(), '\n'), 1);
  EXPECT_EQ(keys_of(compact.json()),
            (std::vector<std::string>{"source_file", "program_id", "has_violations",
                                      "violation_count", "violations"}));
  EXPECT_EQ(compact.json()["program_id"], "IOSEQ");

  const KorvaneRun linkage =
      korvane({"linkage-check", (checks_dir() / "linkage_kinds.cbl").string(), "--compact"});
  EXPECT_EQ(
      keys_of(linkage.json()),
      (std::vector<std::string>{"source_file", "program_id", "has_violations", "violation_count",
                                "entry_interfaces", "linkage_items", "violations"}));
  const KorvaneRun moves =
      korvane({"move-type-check", (checks_dir() / "move_pairs.cbl").string(), "--compact"});
  EXPECT_EQ(keys_of(moves.json()),
            (std::vector<std::string>{"source_file", "program_id", "error_count", "warning_count",
                                      "unresolved_count", "violations"}));

  for (const char* command : {"io-sequence", "move-type-check", "linkage-check"}) {
    SCOPED_TRACE(command);
    const KorvaneRun profiled = korvane({command, fixture, "--profile"});
    EXPECT_EQ(profiled.status, 2);
    EXPECT_EQ(profiled.out, "");
    const KorvaneRun missing = korvane({command, "no-such-file.cbl"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err.rfind("error: ", 0), 0u) << missing.err;
  }

  // A walk cut short by the step budget says so; the document still follows.
  // Sixty paragraphs wired at random, each with a GO TO under a test and a
  // PERFORM ... THRU of a random range: the walks of the ranges, each
  // inside others that end anywhere, seldom ask the same of them.
  const fs::path chain = testing::cli_scratch() / "wired_paragraphs.cbl";
  {
    std::string text =
        "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. WIRED.\n       DATA DIVISION.\n"
        "       WORKING-STORAGE SECTION.\n       01 X PIC 9(4) VALUE 0.\n"
        "       PROCEDURE DIVISION.\n";
    constexpr std::uint64_t kParagraphs = 60;
    std::uint64_t seed = 2;
    const auto next = [&seed] {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return std::to_string((seed >> 8) % kParagraphs + 1);
    };
    for (std::uint64_t i = 1; i <= kParagraphs; ++i) {
      const std::string to = next();
      std::string from = next();
      std::string thru = next();
      if (std::stoi(thru) < std::stoi(from)) std::swap(from, thru);
      text += "       P" + std::to_string(i) + ".\n           IF X = " + std::to_string(i) +
              " GO TO P" + to + " END-IF\n           PERFORM P" + from + " THRU P" + thru +
              "\n           ADD 1 TO X.\n";
    }
    text += "       P-END.\n           STOP RUN.\n";
    testing::write_file_at(chain, text);
  }
  const KorvaneRun cut = korvane({"io-sequence", chain.string(), "--compact"});
  EXPECT_EQ(cut.status, 0) << cut.err;
  EXPECT_EQ(cut.err, "warning: " + chain.string() +
                         ": the I/O walk stopped after 1000000 statements; the report holds what "
                         "was found so far\n");
  EXPECT_EQ(cut.json()["violation_count"], 0);

  const KorvaneRun help = korvane({"--help"});
  const auto io = help.out.find("    io-sequence ");
  const auto move = help.out.find("    move-type-check ");
  const auto linkage_at = help.out.find("    linkage-check ");
  ASSERT_NE(io, std::string::npos) << help.out;
  EXPECT_LT(io, move);
  EXPECT_LT(move, linkage_at);
}

// Each sample corpus program, parsed with the copybook folders (or without
// them when it copies a system copybook), gives each check's document; no
// program that reads and closes its files is told that a CLOSE is missing.
// A CALL of another program's ENTRY is judged by how that ENTRY takes each
// parameter: BY VALUE where it takes it BY VALUE is no misuse.
TEST(ChecksCommands, LinkageCheckReadsTheModesOfASiblingsEntries) {
  const KorvaneRun r = korvane({"linkage-check", "linkage_modes.cbl", "--compact"}, checks_dir());
  ASSERT_EQ(r.status, 0) << r.err;
  const Json doc = r.json();
  ASSERT_EQ(doc["violations"].size(), 1u);
  EXPECT_EQ(doc["violations"][0]["message"],
            "CALL 'ENTREF' passes LINKAGE item 'LK-N' BY VALUE (arg 2); LINKAGE items must be "
            "passed BY REFERENCE");
  EXPECT_EQ(doc["sibling_programs"][0]["entry_interfaces"].dump(),
            R"({"SUBPGM":["P2"],"ENTVAL":["P2","P1"],"ENTREF":["P2","P1"]})");
}

TEST(ChecksCommands, CorpusProgramsWithTheirCopybooks) {
  KORVANE_REQUIRE_CORPUS();
  std::vector<std::string> search;
  for (const auto& e : fs::recursive_directory_iterator(testing::corpus_dir())) {
    if (e.is_directory() && e.path().filename().string().rfind("cpy", 0) == 0)
      search.push_back(e.path().string());
  }
  std::sort(search.begin(), search.end());
  const std::vector<fs::path> programs = testing::cli_corpus_sample();
  std::size_t documents = 0;
  for (const fs::path& program : programs) {
    for (const char* command : {"io-sequence", "move-type-check", "linkage-check"}) {
      SCOPED_TRACE(program.string() + " " + command);
      std::vector<std::string> args{command, program.string(), "--compact"};
      for (const std::string& dir : search) args.insert(args.end(), {"--copybook-path", dir});
      KorvaneRun r = korvane(args);
      if (r.status == 1) {
        // Only a system copybook the corpus does not hold may fail the run;
        // the program is still checked, with or without copybook folders.
        EXPECT_NE(r.err.find("Copybook '"), std::string::npos) << r.err;
        EXPECT_EQ(r.json()["source_file"], program.string());
        r = korvane({command, program.string(), "--compact"});
      }
      ASSERT_EQ(r.status, 0) << r.err;
      const Json doc = r.json();
      EXPECT_EQ(doc["source_file"], program.string());
      ++documents;
      if (std::string(command) == "io-sequence") {
        for (const Json& v : doc["violations"]) {
          const std::string message = v["message"];
          EXPECT_EQ(message.find("missing CLOSE"), std::string::npos) << message;
        }
      }
    }
  }
  EXPECT_GT(documents, 0u);
}

}  // namespace
}  // namespace korvane
