// Copybook resolution: containment (symbolic links included), the search
// order, the resolver's index and cache, limits and suggestions.

#include "korvane/preprocess/path_resolver.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace korvane::preprocess {
namespace {

class LibFinder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("korvane_libfinder_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "d1" / "LIB");
    fs::create_directories(root_ / "d2" / "LIB");
    fs::create_directories(root_ / "d1sibling");
    fs::create_directories(root_ / "outside");
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string write(const fs::path& rel, const std::string& text = "       01 A PIC X.\n") {
    std::ofstream(root_ / rel, std::ios::binary) << text;
    return (root_ / rel).string();
  }
  std::string dir(const char* name) const { return (root_ / name).string(); }
  CopybookSearchPath config(std::vector<std::string> dirs) const {
    CopybookSearchPath c;
    c.directories = std::move(dirs);
    c.extensions = {".cpy", ".cbl"};
    return c;
  }
  fs::path root_;
};

TEST_F(LibFinder, ContainmentRefusesParentSegmentsSiblingsAndOutwardLinks) {
  const std::string inside = write("d1/A.cpy");
  write("d1sibling/B.cpy");
  const std::string secret = write("outside/SECRET.cpy");
  fs::create_symlink(secret, root_ / "d1" / "LINK.cpy");
  EXPECT_TRUE(validate_path_within_directory(inside, dir("d1")));
  EXPECT_TRUE(validate_path_within_directory(dir("d1"), dir("d1")));
  const std::vector<std::string> refused = {
      dir("d1") + "/../outside/SECRET.cpy",
      dir("d1") + "\\..\\x",
      "../A.cpy",
      dir("d1sibling") + "/B.cpy",  // a text prefix of the base is not inside
      dir("d1") + "/LINK.cpy",      // the link leads outside
      std::string("a\0b", 3)};
  for (const auto& p : refused)
    EXPECT_THROW(validate_path_within_directory(p, dir("d1")), PathTraversalError) << p;
  // Names that merely contain dots are no parent segments.
  EXPECT_TRUE(validate_path_within_directory(dir("d1") + "/...", dir("d1")));
  EXPECT_TRUE(validate_path_within_directory(dir("d1") + "/a..b", dir("d1")));
}

TEST_F(LibFinder, NormalizePathIsLexical) {
  const std::pair<const char*, const char*> cases[] = {
      {"copybooks//employee.cpy", "copybooks/employee.cpy"},
      {"./a/./b/", "a/b"},
      {"a/../b", "a/../b"},
      {"", "."},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_path(in), out) << in;
}

TEST_F(LibFinder, SearchOrderDirectoriesLibraryAndVariants) {
  write("d1/EMP.cpy");
  write("d2/LIB/EMP.cpy");
  write("d1/LIB/LIBONLY.cpy");
  write("d1/LIBONLY.cpy");
  write("d2/lower.cbl");
  const auto cfg = config({dir("d1"), dir("d2")});
  // The first configured directory wins over a later library subdirectory.
  EXPECT_EQ(find_copybook_file("EMP", cfg, "LIB"), dir("d1") + "/EMP.cpy");
  // Within one directory the library subdirectory comes first.
  EXPECT_EQ(find_copybook_file("LIBONLY", cfg, "LIB"), dir("d1") + "/LIB/LIBONLY.cpy");
  EXPECT_EQ(find_copybook_file("LIBONLY", cfg, std::string()), dir("d1") + "/LIBONLY.cpy");
  // Case variants when not case-sensitive.
  EXPECT_EQ(find_copybook_file("LOWER", cfg), dir("d2") + "/lower.cbl");
  auto sensitive = cfg;
  sensitive.case_sensitive = true;
  EXPECT_THROW(find_copybook_file("LOWER", sensitive), CopybookNotFoundError);
}

TEST_F(LibFinder, NotFoundCarriesDirectoriesAndSuggestions) {
  write("d1/EMPLOYEE.cpy");
  write("d1/OTHER.cpy");
  const auto cfg = config({dir("d1"), dir("missing")});
  try {
    find_copybook_file("EMPLOYE", cfg);
    FAIL();
  } catch (const CopybookNotFoundError& e) {
    EXPECT_EQ(e.directories, cfg.directories);
    EXPECT_EQ(e.suggestions, std::vector<std::string>{"EMPLOYEE"});
  }
  EXPECT_EQ(get_available_copybooks(cfg), (std::vector<std::string>{"EMPLOYEE", "OTHER"}));
  EXPECT_THROW(find_copybook_file("X", config({})), CopybookNotFoundError);
}

TEST_F(LibFinder, SizeLimitOnBothRoads) {
  write("d1/BIG.cpy", std::string(10, 'x'));
  auto cfg = config({dir("d1")});
  cfg.max_file_size = 10;
  EXPECT_EQ(find_copybook_file("BIG", cfg), dir("d1") + "/BIG.cpy");
  EXPECT_EQ(PathResolver(cfg).resolve("BIG"), dir("d1") + "/BIG.cpy");
  cfg.max_file_size = 9;
  EXPECT_THROW(find_copybook_file("BIG", cfg), CopybookSizeExceededError);
  EXPECT_THROW(PathResolver(cfg).resolve("BIG"), CopybookSizeExceededError);
  EXPECT_THROW(PathResolver(cfg).resolve("BIG", "LIB"), CopybookSizeExceededError);
}

TEST_F(LibFinder, ResolverIsDeterministicAndCaches) {
  write("d1/EMPLOYEE.bak");
  write("d1/EMPLOYEE.cpy");
  write("d1/ONLY.txt");
  write("d2/EMPLOYEE.cpy");
  PathResolver r(config({dir("d1"), dir("d2")}));
  // A configured extension beats a backup file whatever the listing order.
  EXPECT_EQ(r.resolve("EMPLOYEE"), dir("d1") + "/EMPLOYEE.cpy");
  EXPECT_EQ(r.resolve("employee"), dir("d1") + "/EMPLOYEE.cpy");
  EXPECT_EQ(r.resolve("EMPLOYEE.bak"), dir("d1") + "/EMPLOYEE.bak");
  EXPECT_EQ(r.resolve("ONLY"), dir("d1") + "/ONLY.txt");
  EXPECT_EQ(r.cache_size(), 4u);
  fs::remove(root_ / "d1" / "EMPLOYEE.cpy");
  EXPECT_EQ(r.resolve("EMPLOYEE"), dir("d1") + "/EMPLOYEE.cpy");  // from the cache
  // A stale index entry falls back to the full search.
  fs::remove(root_ / "d1" / "ONLY.txt");
  write("d2/Only.cpy");
  PathResolver fresh(config({dir("d1"), dir("d2")}));
  write("d1/GONE.cpy");
  // A configured extension in a later directory beats a bare-stem match.
  EXPECT_EQ(fresh.resolve("EMPLOYEE"), dir("d2") + "/EMPLOYEE.cpy");  // builds the index
  fs::remove(root_ / "d1" / "GONE.cpy");
  write("d2/GONE.cpy");
  EXPECT_EQ(fresh.resolve("GONE"), dir("d2") + "/GONE.cpy");
}

TEST_F(LibFinder, ResolverOrderIsFixed) {
  // In each directory in turn: the full name, then each extension in its
  // configured order; the bare stem only when no directory has either.
  struct Case {
    std::vector<const char*> files;
    const char* member;
    const char* expected;
  };
  const Case cases[] = {
      {{"d1/X.cbl", "d1/X.cpy"}, "X", "d1/X.cpy"},
      {{"d1/X.cbl", "d2/X.cpy"}, "X", "d1/X.cbl"},
      {{"d1/X.cbl", "d1/X.cbl.cpy"}, "X.cbl", "d1/X.cbl"},
      {{"d1/X.bak", "d1/X.old", "d2/X.cbl"}, "X", "d2/X.cbl"},
      {{"d1/X.old", "d1/X.bak"}, "X", "d1/X.bak"},
      {{"d1/X.txt", "d2/X.aaa"}, "X", "d1/X.txt"},
  };
  for (const auto& c : cases) {
    fs::remove_all(root_ / "d1");
    fs::remove_all(root_ / "d2");
    fs::create_directories(root_ / "d1");
    fs::create_directories(root_ / "d2");
    for (const char* f : c.files) write(f);
    PathResolver r(config({dir("d1"), dir("d2")}));
    EXPECT_EQ(r.resolve(c.member), (root_ / c.expected).string()) << c.expected;
  }
}

TEST_F(LibFinder, ResolverLibraryQualifierSkipsIndex) {
  write("d1/LIB/M.cpy");
  PathResolver r(config({dir("d1")}));
  EXPECT_EQ(r.resolve("M", "LIB"), dir("d1") + "/LIB/M.cpy");
  EXPECT_FALSE(r.index_built());
  EXPECT_THROW(r.resolve("M"), CopybookNotFoundError);
  EXPECT_TRUE(r.index_built());
}

TEST_F(LibFinder, EveryRoadRefusesLinksAndNamesLeadingOutside) {
  const std::string secret = write("outside/SECRET.cpy");
  fs::create_symlink(secret, root_ / "d1" / "LINK.cpy");
  fs::create_symlink(root_ / "outside", root_ / "d1" / "OUTLIB");
  const auto cfg = config({dir("d1")});
  PathResolver r(cfg);
  EXPECT_THROW(r.resolve("LINK"), PathTraversalError);
  EXPECT_THROW(r.resolve("LINK", "x"), PathTraversalError);
  EXPECT_THROW(r.resolve("SECRET", std::string("OUTLIB")), PathTraversalError);
  EXPECT_THROW(r.resolve("../outside/SECRET"), PathTraversalError);
  EXPECT_THROW(find_copybook_file(secret, cfg), PathTraversalError);
  EXPECT_EQ(r.cache_size(), 0u);
}

TEST_F(LibFinder, IndexedFilesMustLieInsideTheirOwnDirectory) {
  // A link from one configured directory into another still leads out of
  // the directory it was found in.
  write("d2/TARGET.cpy");
  fs::create_symlink(root_ / "d2" / "TARGET.cpy", root_ / "d1" / "HOP.cpy");
  write("d1/SAME.cpy");
  fs::create_symlink(root_ / "d1" / "SAME.cpy", root_ / "d1" / "ALIAS.cpy");
  PathResolver r(config({dir("d1"), dir("d2")}));
  EXPECT_THROW(r.resolve("HOP"), PathTraversalError);
  EXPECT_EQ(r.resolve("ALIAS"), dir("d1") + "/ALIAS.cpy");  // a link that stays inside
  EXPECT_EQ(r.resolve("TARGET"), dir("d2") + "/TARGET.cpy");

  // A directory written through a link and "..": its files are listed where
  // the path leads, but the index names them by the lexical form, which here
  // is another directory; a file of that name there is outside.
  fs::create_directories(root_ / "outside" / "x");
  fs::create_directories(root_ / "outside" / "d3");
  fs::create_directories(root_ / "d3");
  fs::create_directory_symlink(root_ / "outside" / "x", root_ / "via");
  write("outside/d3/M.cpy");
  write("d3/M.cpy");
  const std::string winding = (root_ / "via" / ".." / "d3").string();
  EXPECT_THROW(PathResolver(config({winding})).resolve("M"), PathTraversalError);
}

TEST_F(LibFinder, AvailableCopybooksFollowLinksToFilesOnly) {
  write("d1/PLAIN.cpy");
  write("outside/FAR.cpy");
  fs::create_symlink(root_ / "outside" / "FAR.cpy", root_ / "d1" / "NEAR.cpy");
  fs::create_directory_symlink(root_ / "outside", root_ / "d1" / "DIRLINK.cpy");
  fs::create_directories(root_ / "d1" / "SUB.cpy");
  fs::create_symlink(root_ / "missing", root_ / "d1" / "DANGLING.cpy");
  EXPECT_EQ(get_available_copybooks(config({dir("d1")})),
            (std::vector<std::string>{"NEAR", "PLAIN"}));
}

}  // namespace
}  // namespace korvane::preprocess
