// Every COPY statement of every corpus program resolves against the corpus
// copybook folders (system copybooks excepted), and blanking the statements keeps every line.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "korvane/preprocess/copy_lexer.hpp"
#include "korvane/preprocess/fixed_format.hpp"
#include "korvane/preprocess/lib_finder.hpp"
#include "korvane/preprocess/word_swap.hpp"
#include "test_paths.hpp"

namespace fs = std::filesystem;

namespace korvane::preprocess {
namespace {

TEST(CopybookCorpus, EveryCopyResolves) {
  KORVANE_REQUIRE_CORPUS();
  const fs::path root = testing::corpus_dir();
  CopybookSearchPath cfg;
  std::vector<fs::path> programs;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory() && name.rfind("cpy", 0) == 0)
      cfg.directories.push_back(entry.path().string());
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".cbl" || ext == ".CBL" || ext == ".cob"))
      programs.push_back(entry.path());
  }
  std::sort(cfg.directories.begin(), cfg.directories.end());
  std::sort(programs.begin(), programs.end());
  ASSERT_FALSE(programs.empty());
  PathResolver resolver(cfg);
  std::size_t copies = 0;
  for (const auto& program : programs) {
    const std::string raw = testing::read_file(program);
    const std::string text = normalize_fixed_format(split_physical_lines(raw));
    CopyStatementLexer lexer(text, program.string());
    const auto statements = lexer.tokenize_copy_statements();
    EXPECT_TRUE(lexer.warnings.empty()) << program;
    for (const auto& st : statements) {
      ++copies;
      ASSERT_TRUE(st.member_name.has_value());
      // The CICS and MQ system copybooks ship with those products, not with
      // the corpus; they must fail cleanly, everything else must resolve.
      const std::string& name = *st.member_name;
      if (name.rfind("DFH", 0) == 0 || name.rfind("CMQ", 0) == 0) {
        EXPECT_THROW(resolver.resolve(name, st.library), CopybookNotFoundError) << name;
        continue;
      }
      EXPECT_NO_THROW(resolver.resolve(name, st.library)) << program << ": COPY " << name;
    }
    const std::string blanked = strip_unexpanded_copy_statements(text);
    EXPECT_EQ(std::count(blanked.begin(), blanked.end(), '\n'),
              std::count(text.begin(), text.end(), '\n'))
        << program;
  }
  EXPECT_GT(copies, 0u);
}

}  // namespace
}  // namespace korvane::preprocess
