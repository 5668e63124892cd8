// Copybook expansion: nesting, cycles, limits, REPLACING, the expansion
// cache and free-format text keeping its columns; the corpus expands whole.

#include "korvane/preprocess/include_engine.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "korvane/preprocess/copy_lexer.hpp"
#include "test_paths.hpp"

namespace fs = std::filesystem;

namespace korvane::preprocess {
namespace {

// Drives expand_copybooks over small copybooks that each fixture test writes into a scratch
// directory of its own, then over a whole corpus. A test writes its members with book(), passes
// dirs() as the search path and compares the resulting text, depth, file list or error with exact
// values. path() builds names from the same directory as dirs(), so they match the paths reported
// in results and error chains. The corpus test works without the fixture and shares one resolver
// between its programs.
class Expand : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep test runs that share the temporary directory apart.
    dir_ = fs::temp_directory_path() /
           ("korvane_expand_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void book(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on disk before any
    // expansion reads it. Binary mode keeps line ends and byte counts exact.
    std::ofstream(dir_ / (name + ".cpy"), std::ios::binary) << text;
  }
  std::string path(const std::string& name) const { return (dir_ / (name + ".cpy")).string(); }
  std::vector<std::string> dirs() const { return {dir_.string()}; }
  fs::path dir_;
};

ExpansionOptions free_form() {
  ExpansionOptions o;
  o.free_form = true;
  return o;
}

TEST_F(Expand, NestedCopiesAndReplacing) {
  book("OUTER", "01 :P:-REC.\nCOPY INNER.\n");
  book("INNER", "   05 :P:-F PIC X.\n");
  const auto r =
      expand_copybooks("COPY OUTER REPLACING ==:P:== BY ==CUST==.\nEND.\n", dirs(), free_form());
  // REPLACING applies to the text of the copybook it names, not to nested ones.
  EXPECT_EQ(r.expanded_source, "01 CUST-REC.\n   05 :P:-F PIC X.\n\n\nEND.\n");
  // The main source is depth 0, OUTER 1 and INNER 2.
  EXPECT_EQ(r.max_depth_reached, 2);
  EXPECT_EQ(r.included_copybooks, (std::vector<std::string>{path("OUTER"), path("INNER")}));
  // The main source counts as a file too: one plus two copybooks.
  EXPECT_EQ(r.statistics.file_count, 3);
}

TEST_F(Expand, LeadingAndTrailingReplacing) {
  book("B", "01 AB-X. 01 Y-AB. 01 'AB-Z'.");
  const auto r = expand_copybooks(
      "COPY B REPLACING LEADING ==AB== BY ==CD== TRAILING ==AB== BY ==EF==.", dirs(), free_form());
  // LEADING changes AB-X and TRAILING changes Y-AB; the literal keeps its AB although it starts
  // with it.
  EXPECT_EQ(r.expanded_source, "01 CD-X. 01 Y-EF. 01 'AB-Z'.");
}

TEST_F(Expand, NoCopyComesBackUnchanged) {
  const std::string src = "000100 IDENTIFICATION DIVISION.                                  ABCD\n";
  const auto r = expand_copybooks(src, dirs());
  // Without a COPY even the sequence number and the text past column 72 survive; compare the
  // stripping in the next test.
  EXPECT_EQ(r.expanded_source, src);
  EXPECT_EQ(r.max_depth_reached, 0);
  EXPECT_EQ(r.statistics.file_count, 1);
}

TEST_F(Expand, FixedFormatIsStrippedAndRepadded) {
  std::string line = "000100 01 REC.";
  // Padding to 72 characters puts SEQ00001 exactly in columns 73-80.
  line.resize(72, ' ');
  book("REC", line + "SEQ00001\n000200*comment\n");
  const auto r = expand_copybooks("000100 WORKING-STORAGE SECTION.\n000200 COPY REC.\n", dirs());
  // Sequence numbers, columns 73-80 and comment lines are gone; six blanks
  // stand for the sequence area again, and the blank before COPY stays.
  EXPECT_EQ(r.expanded_source.rfind("       WORKING-STORAGE SECTION.\n        01 REC.  ", 0), 0u);
  EXPECT_EQ(r.expanded_source.find("SEQ"), std::string::npos);
  EXPECT_EQ(r.expanded_source.find("comment"), std::string::npos);
}

TEST_F(Expand, CyclesDepthAndSizeLimits) {
  book("SELF", "COPY SELF.\n");
  book("A", "COPY B.\n");
  book("B", "COPY A.\n");
  book("C1", "COPY C2.\n");
  book("C2", "COPY C3.\n");
  book("C3", "01 X.\n");
  try {
    expand_copybooks("COPY SELF.", dirs(), free_form());
    FAIL();
  } catch (const CircularReferenceError& e) {
    // The chain runs from the main source to the repeated copybook, which therefore appears twice.
    EXPECT_EQ(e.chain, (std::vector<std::string>{"<main>", path("SELF"), path("SELF")}));
  }
  try {
    expand_copybooks("COPY A.", dirs(), free_form());
    FAIL();
  } catch (const CircularReferenceError& e) {
    EXPECT_EQ(e.chain, (std::vector<std::string>{"<main>", path("A"), path("B"), path("A")}));
  }
  auto opts = free_form();
  // The limit is inclusive: C1, C2, C3 reach depth 3 and fail, while starting at C2 reaches 2 and
  // passes.
  opts.max_nesting_depth = 2;
  try {
    expand_copybooks("COPY C1.", dirs(), opts);
    FAIL();
  } catch (const NestingDepthError& e) {
    EXPECT_EQ(e.depth, 3);
    EXPECT_EQ(e.limit, 2);
  }
  EXPECT_EQ(expand_copybooks("COPY C2.", dirs(), opts).max_depth_reached, 2);
  opts.max_nesting_depth = 100;
  opts.max_total_size = 6;  // C3 holds exactly six bytes
  EXPECT_NO_THROW(expand_copybooks("COPY C3.", dirs(), opts));
  // Each expansion counts, even of the same copybook: twice six bytes exceed the limit of six.
  EXPECT_THROW(expand_copybooks("COPY C3. COPY C3.", dirs(), opts),
               TotalExpansionSizeExceededError);
  EXPECT_THROW(expand_copybooks("COPY MISSING.", dirs(), opts), CopybookNotFoundError);
  // A name leading out of the search directory never reaches the file.
  fs::create_directories(dir_ / "sub");
  EXPECT_THROW(expand_copybooks("COPY '../C3'.", {(dir_ / "sub").string()}, opts),
               PathTraversalError);
}

TEST_F(Expand, SameCopybookTwiceIsReadOnce) {
  book("R", "01 R.\n");
  const auto r = expand_copybooks("COPY R.\nCOPY R.\n", dirs(), free_form());
  // The first line end of each pair comes from the copybook, the second follows the COPY statement
  // in the source.
  EXPECT_EQ(r.expanded_source, "01 R.\n\n01 R.\n\n");
  EXPECT_EQ(r.included_copybooks.size(), 1u);
}

TEST(ExpandCorpus, EveryProgramExpands) {
  KORVANE_REQUIRE_CORPUS();
  const fs::path root = testing::corpus_dir();
  // The CICS and MQ system copybooks ship with those products; empty stand-ins
  // take their place.
  const fs::path stubs =
      fs::temp_directory_path() / ("korvane_stubs_" + std::to_string(::getpid()));
  fs::create_directories(stubs);
  for (const char* name :
       {"DFHAID", "DFHBMSCA", "CMQGMOV", "CMQMDV", "CMQODV", "CMQPMOV", "CMQTML", "CMQV"})
    std::ofstream(stubs / (std::string(name) + ".cpy")) << "";
  std::vector<std::string> dirs;
  std::vector<fs::path> programs;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_directory() && entry.path().filename().string().rfind("cpy", 0) == 0)
      dirs.push_back(entry.path().string());
    if (entry.is_regular_file() && entry.path().extension() == ".cbl")
      programs.push_back(entry.path());
  }
  std::sort(dirs.begin(), dirs.end());
  dirs.push_back(stubs.string());
  PathResolver resolver([&] {
    CopybookSearchPath c;
    c.directories = dirs;
    return c;
  }());
  ExpansionOptions opts;
  opts.lib_finder = &resolver;
  for (const auto& program : programs) {
    const std::string src = testing::read_file(program);
    CopybookExpansion r;
    ASSERT_NO_THROW(r = expand_copybooks(src, dirs, opts)) << program;
    EXPECT_TRUE(r.statistics.warnings.empty()) << program;
    // Lexing the result again proves that no COPY statement is left in it.
    CopyStatementLexer left(r.expanded_source, "<expanded>");
    EXPECT_TRUE(left.tokenize_copy_statements().empty()) << program;
  }
  fs::remove_all(stubs);
}

}  // namespace
}  // namespace korvane::preprocess
