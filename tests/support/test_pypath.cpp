// Paths as Python's glob, fnmatch, os.path and pathlib give them (CPython
// 3.11 on POSIX).

#include "korvane/support/pypath.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvane::support {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// A small tree with hidden entries, a bracket in a name, a link to a
// directory, a dangling link and a pair of links that point at each other.
class PyPathTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the XXXXXX in place, so it needs a writable buffer, and root may be taken
    // from templ only after the call.
    std::string templ = (fs::temp_directory_path() / "korvane_pypath_XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root = templ;
    for (const char* f :
         {"a.cbl", "b.CBL", ".hidden.cbl", "notes.txt", "src/main.cbl", "src/sub/deep.cbl",
          "src/sub/x[1].cbl", "src/.git/cfg.cbl", ".cache/c.cbl"}) {
      fs::create_directories((fs::path(root) / f).parent_path());
      std::ofstream(fs::path(root) / f).put('\n');
    }
    fs::create_directory(fs::path(root) / "empty");
    // Link targets are relative and resolve from the directory that holds the link, so "src" means
    // src inside the tree whatever the current directory is.
    fs::create_directory_symlink("src", fs::path(root) / "link_src");
    fs::create_symlink("loop_b", fs::path(root) / "loop_a");
    fs::create_symlink("loop_a", fs::path(root) / "loop_b");
    fs::create_symlink("missing", fs::path(root) / "dangling");
  }
  void TearDown() override {
    // The error_code overloads keep cleanup from throwing. The old working directory comes back
    // before the tree that may contain the current one is removed; remove_all deletes links
    // without following them.
    std::error_code ec;
    if (!saved_cwd.empty()) fs::current_path(saved_cwd, ec);
    fs::remove_all(root, ec);
  }
  // Joins as plain strings so that trailing slashes survive: "" becomes root + "/", which is the
  // form the "**" case expects for the tree itself.
  Strings under_root(const Strings& rel) const {
    Strings out;
    for (const auto& r : rel) out.push_back(root + "/" + r);
    return out;
  }
  void enter_root() {
    saved_cwd = fs::current_path();
    fs::current_path(root);
  }
  std::string root;
  fs::path saved_cwd;
};

TEST_F(PyPathTree, GlobMatchesPythonRecursiveGlob) {
  struct Case {
    std::string pattern;
    Strings matches;  // relative to the tree
  };
  // Lists are compared in order, so matches must come back sorted. Wildcards skip names with a
  // leading dot unless the pattern spells the dot, and case counts, so b.CBL is absent from
  // "*.cbl". Linked directories are entered, which is why files under src appear again under
  // link_src. In "x[[]1].cbl" the set "[[]" stands for one literal bracket. A dangling link still
  // counts as an entry.
  const Case cases[] = {
      {"**/*.cbl",
       {"a.cbl", "link_src/main.cbl", "link_src/sub/deep.cbl", "link_src/sub/x[1].cbl",
        "src/main.cbl", "src/sub/deep.cbl", "src/sub/x[1].cbl"}},
      {"**",
       {"", "a.cbl", "b.CBL", "dangling", "empty", "link_src", "link_src/main.cbl", "link_src/sub",
        "link_src/sub/deep.cbl", "link_src/sub/x[1].cbl", "loop_a", "loop_b", "notes.txt", "src",
        "src/main.cbl", "src/sub", "src/sub/deep.cbl", "src/sub/x[1].cbl"}},
      {"*",
       {"a.cbl", "b.CBL", "dangling", "empty", "link_src", "loop_a", "loop_b", "notes.txt", "src"}},
      {"*.cbl", {"a.cbl"}},
      {"src/**", {"src/", "src/main.cbl", "src/sub", "src/sub/deep.cbl", "src/sub/x[1].cbl"}},
      {"src/**/", {"src/", "src/sub/"}},
      {"**/sub/*.cbl",
       {"link_src/sub/deep.cbl", "link_src/sub/x[1].cbl", "src/sub/deep.cbl", "src/sub/x[1].cbl"}},
      {"s?c/*.cbl", {"src/main.cbl"}},
      {"[ab].*", {"a.cbl", "b.CBL"}},
      {"[!a]*", {"b.CBL", "dangling", "empty", "link_src", "loop_a", "loop_b", "notes.txt", "src"}},
      {"src/sub/x[[]1].cbl", {"src/sub/x[1].cbl"}},
      {".*", {".cache", ".hidden.cbl"}},
      {"**/.git/*", {"link_src/.git/cfg.cbl", "src/.git/cfg.cbl"}},
      {"nomatch/*", {}},
      {"src", {"src"}},
      {"src/", {"src/"}},
      {"empty/**", {"empty/"}},
      {"*/", {"empty/", "link_src/", "src/"}},
      {"dangling", {"dangling"}},
      {"link_src/*", {"link_src/main.cbl", "link_src/sub"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(glob(root + "/" + c.pattern), under_root(c.matches)) << c.pattern;
  }
}

TEST_F(PyPathTree, RelativePatternsGiveRelativePaths) {
  enter_root();
  EXPECT_EQ(glob("**/*.cbl"),
            (Strings{"a.cbl", "link_src/main.cbl", "link_src/sub/deep.cbl", "link_src/sub/x[1].cbl",
                     "src/main.cbl", "src/sub/deep.cbl", "src/sub/x[1].cbl"}));
  EXPECT_EQ(glob("src/*"), (Strings{"src/main.cbl", "src/sub"}));
  const Strings all = glob("**");
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front(), "a.cbl");  // no empty entry for the current directory
  EXPECT_EQ(glob(""), Strings{});
}

TEST_F(PyPathTree, LinkCyclesAreListedButNotWalkedAgain) {
  // Python would walk src/self/self/... until the system refuses the path.
  fs::create_directory_symlink(".", fs::path(root) / "src" / "self");
  // self points back at src, so a walk that entered it would report deep.cbl a second time as
  // src/self/sub/deep.cbl.
  EXPECT_EQ(glob(root + "/src/**/deep.cbl"), under_root({"src/sub/deep.cbl"}));
  EXPECT_EQ(glob(root + "/src/**"), under_root({"src/", "src/main.cbl", "src/self", "src/sub",
                                                "src/sub/deep.cbl", "src/sub/x[1].cbl"}));
}

TEST_F(PyPathTree, ResolvePathFollowsLinksAsFarAsThePathExists) {
  enter_root();
  // The temporary directory may itself lie behind a link, so expectations are built on the
  // canonical root instead of root.
  const std::string real_root = fs::canonical(root).string();
  struct Case {
    std::string path, resolved;  // resolved relative to the tree
  };
  // A link is followed before ".." applies: link_src/sub/.. is src. Past the first missing name,
  // ".." just drops the previous part, so link_src/nothere/../x gives src/x. A link cycle stays
  // unresolved in the result, a dangling link yields its target, and "" gives the current
  // directory.
  const Case cases[] = {
      {"link_src/sub/../main.cbl", "/src/main.cbl"},
      {"link_src/nothere/../x", "/src/x"},
      {"loop_a/x", "/loop_a/x"},
      {"./src//sub/", "/src/sub"},
      {"dangling/y", "/missing/y"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_path(c.path), real_root + c.resolved) << c.path;
  EXPECT_EQ(resolve_path(root + "/link_src"), real_root + "/src");
}

TEST(PyPath, FnmatchFollowsPythonSetRules) {
  struct Case {
    std::string name, pattern;
    bool match;
  };
  const Case cases[] = {
      {"a.cbl", "*.cbl", true}, {"a.cbl", "*.CBL", false}, {".x", "*", true},
      {"\u00e9", "?", true},    {"ab", "?", false},        {"b", "[z-a]", false},
      {"b", "[!z-a]", true},    {"-", "[a-]", true},       {"a", "[a-]", true},
      {"]", "[]]", true},       {"x", "[!]]", true},       {"[", "[", true},
      {"[ab", "[ab", true},     {"a1", "[!b]?", true},     {"abcabd", "*ab?", true},
      {"aaa", "a*a*a", true},   {"aa", "a*a*a", false},    {"x", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(fnmatch(c.name, c.pattern), c.match) << c.pattern;
}

TEST(PyPath, PurePathAndNormpath) {
  struct Case {
    std::string path, pure, norm;
  };
  // The pure form keeps "..", since dropping it could change the target when a link is involved;
  // the normalized form folds it by text alone, so "a/.." becomes ".". Exactly two leading slashes
  // are kept, while three collapse to one.
  const Case cases[] = {
      {"", ".", "."},
      {".", ".", "."},
      {"/", "/", "/"},
      {"//", "//", "//"},
      {"///", "/", "/"},
      {"//a//b/", "//a/b", "//a/b"},
      {"a/./b/", "a/b", "a/b"},
      {"./a", "a", "a"},
      {"a/..", "a/..", "."},
      {"../x/./", "../x", "../x"},
      {"a//b///c", "a/b/c", "a/b/c"},
      {"/..", "/..", "/"},
      {"x/../y/..", "x/../y/..", "."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pure_path(c.path), c.pure) << c.path;
    EXPECT_EQ(normpath(c.path), c.norm) << c.path;
  }
}

}  // namespace
}  // namespace korvane::support
