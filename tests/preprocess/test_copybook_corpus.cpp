// Every COPY statement of every corpus program resolves against the corpus
// copybook folders (system copybooks excepted), and blanking the statements keeps every line.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "korvane/frontend/parse_expanded.hpp"
#include "korvane/preprocess/copy_statement.hpp"
#include "korvane/preprocess/copybook_expansion.hpp"
#include "korvane/preprocess/fixed_format.hpp"
#include "korvane/preprocess/path_resolver.hpp"
#include "korvane/preprocess/replace_statement.hpp"
#include "korvane/support/text.hpp"
#include "test_paths.hpp"

namespace fs = std::filesystem;

namespace korvane::preprocess {
namespace {

// One walk collects the copybook folders and the programs, and only then is the resolver built,
// because a program may be met before the folder that holds its copybooks.
TEST(CopybookCorpus, EveryCopyResolves) {
  KORVANE_REQUIRE_CORPUS();
  const fs::path root = testing::corpus_dir();
  CopybookSearchPath cfg;
  std::vector<fs::path> programs;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    // rfind with position 0 is a prefix test, so a folder named cpy-bms is taken as well as cpy.
    if (entry.is_directory() && name.rfind("cpy", 0) == 0)
      cfg.directories.push_back(entry.path().string());
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".cbl" || ext == ".CBL" || ext == ".cob"))
      programs.push_back(entry.path());
  }
  // Directory iteration has no specified order. Sorting makes the search order and the sequence of
  // failures the same on every run.
  std::sort(cfg.directories.begin(), cfg.directories.end());
  std::sort(programs.begin(), programs.end());
  ASSERT_FALSE(programs.empty());
  PathResolver resolver(cfg);
  std::size_t copies = 0;
  for (const auto& program : programs) {
    // The text is kept in a named variable because splitlines_view returns views into it, which
    // the next line reads.
    const std::string raw = testing::read_file(program);
    const std::string text = normalize_fixed_format(support::splitlines_view(raw));
    CopyStatementLexer lexer(text, program.string());
    const auto statements = lexer.tokenize_copy_statements();
    EXPECT_TRUE(lexer.warnings.empty()) << program;
    for (const auto& st : statements) {
      ++copies;
      // Without a member name the dereference below would be undefined, so the test stops here.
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
  // Guards against an empty success: if the lexer found no COPY statement at all, the loop would
  // have checked nothing.
  EXPECT_GT(copies, 0u);
}

// The copybook folders of a program: its own application's first, then the
// shared ones.
std::vector<std::string> copybook_dirs_for(const fs::path& program, const fs::path& root) {
  // The result is in search order: cpy and cpy-bms of the application, then the same two under the
  // root. Folders that do not exist are left out.
  std::vector<std::string> dirs;
  // Two levels up from the file: for root/app/cbl/X.cbl this is root/app. For root/cbl/X.cbl it is
  // the root itself, and the duplicate test below then keeps each folder from being listed twice.
  const fs::path app = program.parent_path().parent_path();
  for (const fs::path& base : {app, root}) {
    for (const char* name : {"cpy", "cpy-bms"}) {
      const fs::path d = base / name;
      if (fs::is_directory(d) && std::find(dirs.begin(), dirs.end(), d.string()) == dirs.end())
        dirs.push_back(d.string());
    }
  }
  return dirs;
}

TEST(CopybookCorpus, EveryProgramExpandsAndParses) {
  KORVANE_REQUIRE_CORPUS();
  // The canonical form gives the root one spelling, without links or a trailing separator. The
  // program paths are built from it, so the comparison of folders as strings in copybook_dirs_for
  // can recognise equal ones.
  const fs::path root = fs::canonical(testing::corpus_dir());
  std::vector<fs::path> programs;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".cbl" || ext == ".CBL"))
      programs.push_back(entry.path());
  }
  std::sort(programs.begin(), programs.end());
  ASSERT_FALSE(programs.empty());
  // The CICS and MQ system copybooks ship with those products, not with the
  // corpus: empty stand-ins, searched last, let the programs expand.
  const fs::path stubs =
      fs::temp_directory_path() / ("korvane_sysbooks_" + std::to_string(::getpid()));
  // The process id in the folder name keeps test runs that go on at the same time from sharing or
  // deleting each other's files.
  fs::create_directories(stubs);
  const std::set<std::string> system_books{"DFHAID", "DFHBMSCA", "CMQV",    "CMQODV",
                                           "CMQMDV", "CMQPMOV",  "CMQGMOV", "CMQTML"};
  // The temporary stream creates the file and closes it at the end of the statement, which leaves
  // an empty copybook.
  for (const auto& name : system_books) std::ofstream(stubs / (name + ".cpy"));
  std::set<std::string> stubbed;
  for (const auto& program : programs) {
    auto dirs = copybook_dirs_for(program, root);
    dirs.push_back(stubs.string());
    const std::string text = testing::read_file(program);
    // Declared outside the macro so that the result assigned inside ASSERT_NO_THROW is still
    // available to the checks below.
    CopybookExpansion expansion;
    ASSERT_NO_THROW(expansion = expand_copybooks(text, dirs)) << program;
    // A copybook counts as stood in for when its path lies directly in the stub folder; the stem
    // drops .cpy, so the name can be compared with the list above.
    for (const auto& path : expansion.included_copybooks)
      if (fs::path(path).parent_path() == stubs) stubbed.insert(fs::path(path).stem().string());
    // Nothing is left unexpanded.
    CopyStatementLexer lexer(
        normalize_fixed_format(support::splitlines_view(expansion.expanded_source)),
        program.string());
    EXPECT_TRUE(lexer.tokenize_copy_statements().empty()) << program;
    // This starts again from the unexpanded text and does its own expansion with the same folders,
    // so the front end's combined path is tested and not just the expansion above.
    const frontend::ParseResult result =
        frontend::parse_cobol_with_expansion(text, program.string(), dirs);
    EXPECT_TRUE(result.errors.empty())
        << program << ": " << result.errors.size()
        << " errors, first: " << (result.errors.empty() ? "" : result.errors[0].what());
    EXPECT_TRUE(result.ast) << program;
  }
  fs::remove_all(stubs);
  // Only system copybooks were stood in for.
  for (const auto& name : stubbed) EXPECT_TRUE(system_books.count(name)) << name;
  std::string names;
  for (const auto& n : stubbed) names += n + " ";
  std::cout << "system copybooks not in the corpus: " << names << "\n";
}

}  // namespace
}  // namespace korvane::preprocess
