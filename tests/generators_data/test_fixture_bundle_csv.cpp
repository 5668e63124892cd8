// The bundle's CSV directory form: slugs and file keys, the CSV text, the
// manifest, names made unique within a folder, reruns into one folder,
// symbolic links under the root, and failures that leave no half-written
// bundle behind.

#include "korvane/generators/data/fixture_bundle_csv.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "korvane/generators/data/fixture_bundle.hpp"
#include "korvane/generators/data/fixture_bundle_internal.hpp"
#include "scratch_dir.hpp"
#include "test_paths.hpp"

namespace {

namespace fs = std::filesystem;
using korvane::Json;
using korvane::analysis::BoundaryCategory;
using korvane::generators::data::_sanitize_key;
using korvane::generators::data::_slugify;
using korvane::generators::data::BoundaryFixture;
using korvane::generators::data::BoundaryRef;
using korvane::generators::data::BundleDirError;
using korvane::generators::data::FieldSpec;
using korvane::generators::data::FieldSpecPtr;
using korvane::generators::data::FixtureBundle;
using korvane::generators::data::Scenario;
using korvane::generators::data::TextMap;
using korvane::testing::read_file;

// The static base makes one scratch directory serve every test in the process, with `name` telling
// their folders apart. A second call with the same name empties that folder first, which is what
// lets the loops below ask for "foreign" or "links" on each round and still start from nothing.
// Callers must not expect anything to survive under a name they ask for again.
fs::path fresh(const std::string& name) {
  static const fs::path base = korvane::testing::make_scratch_dir("korvane-bundle-csv-");
  const fs::path dir = base / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Name and column are the same text, so a column passed here is both the CSV header and the key
// under which the row maps hold the value. Members not set here keep their defaults.
FieldSpecPtr field(const std::string& column) {
  FieldSpec layout_field;
  layout_field.name = column;
  layout_field.column = column;
  layout_field.qualified_name = "REC." + column;
  return std::make_shared<const FieldSpec>(layout_field);
}

// The layout takes the columns in the order given, which fixes the CSV column order, while each
// row is a map and may lack a column. The "P" and 1 in the reference are the same for all callers,
// so two fixtures of equal category and key differ only in layout and rows; the tests use that to
// force two files for one key.
BoundaryFixture fixture(BoundaryCategory category, const std::string& key,
                        std::vector<std::string> columns, std::vector<TextMap> rows) {
  BoundaryFixture f(BoundaryRef{category, key, "P", 1}, "IN");
  for (const auto& c : columns) f.layout.push_back(field(c));
  f.sequence = std::move(rows);
  return f;
}

// Every entry under `dir`: files with their bytes, links and empty folders
// marked.
std::map<std::string, std::string> tree(const fs::path& dir) {
  std::map<std::string, std::string> out;
  // The iterator does not descend into linked folders by default, so a link shows up as one entry
  // and nothing behind it is listed. A folder with contents appears only through the paths inside
  // it, and the ordered map makes two trees comparable whatever order the file system returns.
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = e.path().lexically_relative(dir).string();
    // The link test has to come first: is_regular_file and is_directory follow links, so a link to
    // a file would otherwise be recorded with its target's bytes and pass for a real file.
    if (e.is_symlink()) {
      out[rel] = "<link>";
    } else if (e.is_regular_file()) {
      out[rel] = read_file(e.path());
    } else if (e.is_directory() && fs::is_empty(e.path())) {
      out[rel + "/"] = "";
    }
  }
  return out;
}

TEST(BundleCsvNames, SlugsAndFileKeys) {
  // Runs of spaces and punctuation become one hyphen and hyphens at the ends go, so " -A- B- "
  // gives "a-b". A name with nothing left falls back to "scenario". The literal with \x9f is split
  // in two because a hex escape takes every hex digit that follows, and the "e" would be read as
  // part of it.
  const std::vector<std::pair<std::string, std::string>> slugs = {
      {"happy path", "happy-path"},
      {" -A- B- ", "a-b"},
      {"a_b", "a-b"},
      {"\xc3\x89lan \xc2\xbd 7", "\xc3\xa9lan-\xc2\xbd-7"},  // É and ½ stay, lower-cased
      {"Stra\xc3\x9f"
       "e",
       "stra\xc3\x9f"
       "e"},
      {"!!!", "scenario"},
      {"", "scenario"},
      {"READ:CUST-FILE empty input", "read-cust-file-empty-input"},
  };
  for (const auto& [name, slug] : slugs) EXPECT_EQ(_slugify(name), slug) << name;
  // Keys keep their case and inner spaces, unlike slugs. A run of slashes, backslashes and NUL
  // bytes becomes one underscore, so "../../../etc/passwd" turns into the single path component
  // ".._.._.._etc_passwd". The string with a NUL is built with its length, 5, since a plain
  // literal would end at the NUL and lose the "b". Outer blanks, \x1c among them, are trimmed, and
  // an empty result becomes "boundary".
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"CUSTFILE", "CUSTFILE"},
      {"/etc/passwd", "_etc_passwd"},
      {"../../../etc/passwd", ".._.._.._etc_passwd"},
      {"a//b", "a_b"},
      {"a\\b", "a_b"},
      {std::string("a\\/\0b", 5), "a_b"},
      {"  x \x1c", "x"},
      {"/", "_"},
      {"   ", "boundary"},
      {"", "boundary"},
      {"cust file", "cust file"},
  };
  for (const auto& [key, stem] : keys) EXPECT_EQ(_sanitize_key(key), stem) << key;
}

TEST(BundleCsvDir, OverlongNamesAreCutAndStayApart) {
  const std::string e_acute = "\xc3\xa9";
  std::string accents;
  for (int i = 0; i < 150; ++i) accents += e_acute;  // 300 bytes
  // The limit counts bytes, not characters: 200 bytes hold exactly 100 two-byte letters. With an
  // "a" in front, 99 letters end at byte 199 and the next would end at 201, so the cut falls back
  // to 199 to keep the text valid UTF-8.
  EXPECT_EQ(korvane::generators::data::_fit_stem(accents).size(), 200u);
  EXPECT_EQ(korvane::generators::data::_fit_stem("a" + accents).size(), 199u);  // no split é
  FixtureBundle bundle("PROG", 1);
  Scenario scenario(std::string(300, 'S'), "intent");
  // This key and the next differ only in byte 251, past the cut, so both stems shrink to the same
  // 200 letters. Names must therefore be made unique after cutting, not before.
  scenario.fixtures.push_back(
      fixture(BoundaryCategory::SQL, std::string(250, 'K') + "1", {"ID"}, {TextMap{{"ID", "1"}}}));
  scenario.fixtures.push_back(
      fixture(BoundaryCategory::SQL, std::string(250, 'K') + "2", {"ID"}, {TextMap{{"ID", "2"}}}));
  bundle.scenarios.push_back(scenario);
  const fs::path root = fresh("overlong");
  bundle.write_csv_dir(root);
  // The folder is in lower case because scenario names pass through the slug; the key's stem keeps
  // its capitals. The "-2" is added to the stem already cut, which makes the second stem 202 bytes
  // long.
  const std::string folder(200, 's');
  const std::string stem(200, 'K');
  EXPECT_EQ(read_file(root / folder / (stem + ".csv")), "ID\n1\n");
  EXPECT_EQ(read_file(root / folder / (stem + "-2.csv")), "ID\n2\n");
}

// A bundle whose names collide in every way the writer must keep apart.
FixtureBundle colliding_bundle() {
  FixtureBundle bundle("PROG", 1);
  Scenario first("happy path", "intent");
  // The rows cover the quoting cases: a comma, then quotes with a line break, then a row with no
  // NOTE at all, which must still yield an empty second cell. Later tests index into this
  // scenario: fixtures 0 to 2 get files, 3 to 5 do not.
  first.fixtures.push_back(
      fixture(BoundaryCategory::READ, "FILE-A", {"ID", "NOTE"},
              {TextMap{{"ID", "1"}, {"NOTE", "a,b"}},
               TextMap{{"ID", "2"}, {"NOTE", "say \"hi\"\nbye"}}, TextMap{{"ID", "3"}}}));
  // READ FILE-A INTO another record: same key, its own file.
  first.fixtures.push_back(
      fixture(BoundaryCategory::READ, "FILE-A", {"OTHER"}, {TextMap{{"OTHER", "x"}}}));
  // A CALL whose literal differs only in case.
  first.fixtures.push_back(
      fixture(BoundaryCategory::CALL, "file-a", {"ARG"}, {TextMap{{"ARG", ""}}}));
  // Not file-shaped: status only, layout without rows, rows without layout.
  BoundaryFixture status(BoundaryRef{BoundaryCategory::OPEN, "FILE-A", std::nullopt, std::nullopt},
                         "STATUS_ONLY");
  status.status = TextMap{{"WS-FS", "00"}};
  first.fixtures.push_back(status);
  first.fixtures.push_back(fixture(BoundaryCategory::READ, "EMPTY", {"ID"}, {}));
  first.fixtures.push_back(fixture(BoundaryCategory::ACCEPT, "WS-X", {}, {TextMap{{"X", "1"}}}));
  bundle.scenarios.push_back(first);
  // "Happy-Path!" has the slug "happy-path", the same as the first scenario, so its folder becomes
  // "happy-path-2". Its key holds parent steps, which checks in the same run that a key cannot
  // lead out of that folder.
  Scenario second("Happy-Path!", "intent");
  second.fixtures.push_back(
      fixture(BoundaryCategory::READ, "../../outside", {"ID"}, {TextMap{{"ID", "9"}}}));
  bundle.scenarios.push_back(second);
  bundle.scenarios.push_back(Scenario("nothing to write", "intent"));
  return bundle;
}

TEST(BundleCsvDir, NamesNeverCollideAndTheManifestNamesEachFile) {
  // Neither "out" nor "deeper" exists yet, so the writer has to create the missing parents of its
  // root as well.
  const fs::path root = fresh("collide") / "out" / "deeper";
  const FixtureBundle bundle = colliding_bundle();
  bundle.write_csv_dir(root);
  // The suffix counts across names that are equal without regard to case, so "file-a" becomes
  // "file-a-3" after FILE-A and FILE-A-2 and the three stay apart on file systems that ignore
  // case. A lone empty value is written as two quotes, since the row would otherwise be a blank
  // line. The scenario without fixtures still leaves its empty folder.
  const std::map<std::string, std::string> expected = {
      {"happy-path/FILE-A.csv", "ID,NOTE\n1,\"a,b\"\n2,\"say \"\"hi\"\"\nbye\"\n3,\n"},
      {"happy-path/FILE-A-2.csv", "OTHER\nx\n"},
      {"happy-path/file-a-3.csv", "ARG\n\"\"\n"},
      {"happy-path-2/.._.._outside.csv", "ID\n9\n"},
      {"nothing-to-write/", ""},
  };
  std::map<std::string, std::string> got = tree(root);
  // Indexing the map creates an empty string when the manifest is missing, so the emptiness
  // assertion further down also serves as the check that the file exists.
  const std::string manifest_text = got["MANIFEST.json"];
  got.erase("MANIFEST.json");
  EXPECT_EQ(got, expected);

  // The manifest is the JSON form without rows, csv_path after the last key.
  ASSERT_FALSE(manifest_text.empty());
  EXPECT_EQ(manifest_text.back(), '\n');
  const Json manifest = Json::parse(manifest_text);
  Json form = bundle.to_dict();
  // One list per scenario and one entry per fixture, in bundle order. The nullptr entries become
  // JSON null: the three fixtures that are not file-shaped stay in the manifest but have no file
  // to name.
  const std::vector<std::vector<Json>> paths = {
      {"happy-path/FILE-A.csv", "happy-path/FILE-A-2.csv", "happy-path/file-a-3.csv", nullptr,
       nullptr, nullptr},
      {"happy-path-2/.._.._outside.csv"},
      {}};
  for (std::size_t i = 0; i < paths.size(); ++i) {
    for (std::size_t j = 0; j < paths[i].size(); ++j) {
      Json& f = form["scenarios"][i]["fixtures"][j];
      f["sequence"] = Json::array();
      f["csv_path"] = paths[i][j];
    }
  }
  EXPECT_EQ(manifest, form);
  // Comparing the text as well as the parsed value pins what parsing hides, such as the two-space
  // indent and the closing newline.
  EXPECT_EQ(manifest_text, korvane::support::dumps(form, 2) + "\n");
  // Rows are left out of the manifest only; the bundle's own JSON form still carries all three
  // after the write.
  EXPECT_EQ(bundle.to_dict()["scenarios"][0]["fixtures"][0]["sequence"].size(), 3u);
}

TEST(BundleCsvDir, RerunReplacesTheEarlierBundleAndNothingElse) {
  const fs::path root = fresh("rerun");
  const FixtureBundle big = colliding_bundle();
  big.write_csv_dir(root);
  const auto first = tree(root);
  big.write_csv_dir(root);
  EXPECT_EQ(tree(root), first);  // the same bundle twice: the same tree, no "-2" pile-up

  // The user's own files, also one inside a folder of the earlier bundle.
  korvane::testing::write_file_at(root / "notes.txt", "mine");
  // The folder belongs to the earlier bundle, but this file does not. The rerun has to remove the
  // CSV beside it and leave the folder standing, because it is not empty.
  korvane::testing::write_file_at(root / "happy-path-2" / "keep.txt", "mine too");
  FixtureBundle small("PROG", 2);
  Scenario only("happy path", "intent");
  only.fixtures.push_back(
      fixture(BoundaryCategory::READ, "FILE-A", {"ID"}, {TextMap{{"ID", "5"}}}));
  small.scenarios.push_back(only);
  small.write_csv_dir(root);
  std::map<std::string, std::string> got = tree(root);
  EXPECT_EQ(Json::parse(got["MANIFEST.json"])["seed"], 2);
  got.erase("MANIFEST.json");
  // "nothing-to-write/" is missing from this list on purpose: tree() reports empty folders, so the
  // comparison fails if the rerun leaves the earlier bundle's empty folder behind.
  const std::map<std::string, std::string> expected = {
      {"happy-path/FILE-A.csv", "ID\n5\n"},
      {"happy-path-2/keep.txt", "mine too"},
      {"notes.txt", "mine"},
  };
  EXPECT_EQ(got, expected);
}

TEST(BundleCsvDir, EarlierManifestCannotPointOutside) {
  const fs::path base = fresh("doctored");
  const fs::path root = base / "out";
  // The victim lies beside the root, so both "../victim.csv" and "happy-path/../../victim.csv"
  // lead to it when resolved from the root.
  korvane::testing::write_file_at(base / "victim.csv", "keep");
  korvane::testing::write_file_at(root / "happy-path" / "inner.csv", "keep");
  // A manifest of this program's bundle, doctored.
  const std::string doctored =
      R"({"bundle_version": 1, "program_name": "PROG",)"
      R"( "scenarios": [{"name": "x", "fixtures": [{"csv_path": "../victim.csv"},)"
      R"( {"csv_path": "happy-path/../../victim.csv"}, {"csv_path": "/tmp/victim.csv"},)"
      R"( {"csv_path": "happy-path/inner.txt"}]}]})";
  // The version and program name match the bundle written next, so the manifest is accepted as
  // this program's own and its listed paths come into play; with another program name the run
  // would be refused before that. The run is expected to succeed and pass over the bad entries,
  // not to throw.
  korvane::testing::write_file_at(root / "MANIFEST.json", doctored);
  FixtureBundle bundle("PROG", 1);
  bundle.write_csv_dir(root);
  EXPECT_EQ(read_file(base / "victim.csv"), "keep");
  EXPECT_EQ(read_file(root / "happy-path" / "inner.csv"), "keep");
}

// What korvane did not write is never removed nor overwritten: a manifest
// that is not this program's bundle, or a file at a name the run writes
// that the earlier bundle did not list, stops the run with nothing written.
TEST(BundleCsvDir, FilesKorvaneDidNotWriteAreNeverTouched) {
  // A manifest that is accepted but lists no files, so the last case fails because of the CSV
  // alone and not because of the manifest.
  const std::string ours_without_the_csv =
      R"({"bundle_version": 1, "program_name": "PROG", "scenarios": []})";
  struct Case {
    const char* name;
    std::map<std::string, std::string> before;  // relative path -> bytes
    std::string refused;                        // the path named in the error
  };
  // The first manifest lists data/accounts.csv but has neither a version nor a program name. Its
  // listing must not count as proof that korvane wrote that file, so the error names the manifest
  // and the CSV stays.
  const std::vector<Case> cases = {
      {"a manifest that is no bundle's",
       {{"MANIFEST.json",
         R"({"scenarios":[{"name":"x","fixtures":[{"csv_path":"data/accounts.csv"}]}]})"},
        {"data/accounts.csv", "ID\n1\n"}},
       "MANIFEST.json"},
      {"the user's own MANIFEST.json", {{"MANIFEST.json", "my notes"}}, "MANIFEST.json"},
      {"another program's bundle",
       {{"MANIFEST.json", R"({"bundle_version": 1, "program_name": "OTHER", "scenarios": []})"}},
       "MANIFEST.json"},
      {"a user file at a generated name",
       {{"happy-path/FILE-A.csv", "mine"}},
       "happy-path/FILE-A.csv"},
      {"a file this program's bundle did not list",
       {{"MANIFEST.json", ours_without_the_csv}, {"happy-path/FILE-A.csv", "mine"}},
       "happy-path/FILE-A.csv"},
  };
  const FixtureBundle bundle = colliding_bundle();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = fresh("foreign");
    for (const auto& [path, bytes] : c.before) korvane::testing::write_file_at(root / path, bytes);
    // The snapshot holds file contents as well as names, so the comparison after the refusal also
    // catches a file that was rewritten in place.
    const auto before = tree(root);
    try {
      bundle.write_csv_dir(root);
      ADD_FAILURE() << "no error";
    } catch (const BundleDirError& e) {
      EXPECT_EQ(std::string(e.what()),
                "refusing to overwrite '" + (root / c.refused).string() +
                    "': an earlier fixture bundle of this program did not write it");
    }
    EXPECT_EQ(tree(root), before);
  }
}

TEST(BundleCsvDir, RefusesToWriteThroughSymbolicLinks) {
  const FixtureBundle bundle = colliding_bundle();
  struct Case {
    std::string link;  // relative to the root
    bool to_folder;
  };
  // The links stand at three depths of the output: a scenario folder, a CSV that is not the first
  // one written, and the manifest. The second case shows that a refusal met partway through a
  // scenario leaves no trace of FILE-A.csv.
  const std::vector<Case> cases = {
      {"happy-path", true}, {"happy-path/FILE-A-2.csv", false}, {"MANIFEST.json", false}};
  for (const Case& c : cases) {
    const fs::path base = fresh("links");
    const fs::path root = base / "out";
    const fs::path outside = base / "outside";
    fs::create_directories(outside);
    fs::create_directories((root / c.link).parent_path());
    // "target.csv" is never created, so the file links dangle. A check that follows links would
    // take such a path for free, and writing to it would create the file in `outside`, which the
    // emptiness check after the run would show.
    const fs::path target = c.to_folder ? outside : outside / "target.csv";
    fs::create_symlink(target, root / c.link);
    try {
      bundle.write_csv_dir(root);
      ADD_FAILURE() << c.link << ": no error";
    } catch (const BundleDirError& e) {
      EXPECT_EQ(std::string(e.what()),
                "refusing to write through symbolic link '" + (root / c.link).string() + "'");
    }
    EXPECT_TRUE(fs::is_empty(outside)) << c.link;
    // With the dangling manifest link, exists() follows the link and is already false; the
    // condition therefore fails only when a real manifest was written.
    EXPECT_FALSE(fs::exists(root / "MANIFEST.json") && !fs::is_symlink(root / "MANIFEST.json"))
        << c.link;
    // Nothing half-made stays: no CSV, no temporary file.
    for (const auto& [path, bytes] : tree(root))
      EXPECT_TRUE(path == c.link || path.back() == '/') << c.link << ": " << path;
  }
}

TEST(BundleCsvDir, FailureKeepsTheEarlierBundleWhole) {
  const fs::path root = fresh("failure");
  const FixtureBundle bundle = colliding_bundle();
  bundle.write_csv_dir(root);
  const auto before = tree(root);
  // The second scenario's folder is now a plain file: the run fails there,
  // after the first scenario's CSVs were already written.
  FixtureBundle changed = bundle;
  // Cutting the first fixture to one row makes its new CSV differ from the old one, so a first
  // scenario that was replaced before the failure would show up in the comparison.
  changed.scenarios[0].fixtures[0].sequence.resize(1);
  changed.scenarios[1].name = "blocked";
  // The file is added after the snapshot was taken, so it has to be erased from the later tree
  // before the two are compared.
  korvane::testing::write_file_at(root / "blocked", "a file");
  EXPECT_THROW(changed.write_csv_dir(root), BundleDirError);
  auto after = tree(root);
  after.erase("blocked");
  EXPECT_EQ(after, before);
}

// A file of several programs: each program's bundle in a folder of its
// own, named by its PROGRAM-ID (names that clash without regard to case,
// or give no folder name, kept apart); a rerun rewrites the same folders,
// and a program whose folder refuses its bundle leaves every folder as it
// was, the other programs' too.
TEST(BundleCsvDir, EachProgramOfAFileHasAFolderOfItsOwn) {
  // All the bundles share one scenario and one key, so their inner paths are identical and only
  // the row value tells which bundle ended up in which folder.
  auto named = [](const std::optional<std::string>& name, const std::string& row) {
    FixtureBundle bundle(name, 1);
    Scenario only("happy path", "intent");
    only.fixtures.push_back(
        fixture(BoundaryCategory::READ, "IN-FILE", {"ID"}, {TextMap{{"ID", row}}}));
    bundle.scenarios.push_back(only);
    return bundle;
  };
  const std::vector<FixtureBundle> bundles = {named("OUTER", "1"), named("INNER", "2"),
                                              named("inner", "3"), named(std::nullopt, "4"),
                                              named("..", "5"),    named("A/B", "6")};
  // These are pointers into `bundles`, which must neither grow nor go away while `each` is in use;
  // it is used again for the rerun and for the link case at the end.
  std::vector<const FixtureBundle*> each;
  for (const FixtureBundle& bundle : bundles) each.push_back(&bundle);
  const fs::path root = fresh("programs") / "out";
  korvane::generators::data::write_program_csv_dirs(root, each);
  // "inner" equals "INNER" without regard to case and takes "-2". A missing name gives "program";
  // ".." gives no usable folder name either, finds "program" taken and becomes "program-2". The
  // slash in "A/B" becomes an underscore.
  const std::vector<std::pair<std::string, std::string>> folders = {
      {"OUTER", "1"},   {"INNER", "2"},     {"inner-2", "3"},
      {"program", "4"}, {"program-2", "5"}, {"A_B", "6"}};
  std::map<std::string, std::string> expected;
  for (const auto& [folder, row] : folders)
    expected[folder + "/happy-path/IN-FILE.csv"] = "ID\n" + row + "\n";
  std::map<std::string, std::string> got = tree(root);
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const std::string manifest = folders[i].first + "/MANIFEST.json";
    ASSERT_TRUE(got.count(manifest)) << manifest;
    EXPECT_EQ(Json::parse(got[manifest]), Json::parse(read_file(root / manifest)));
    const Json form = Json::parse(got[manifest]);
    // The folder name may have been altered to be unique or valid, so the manifest's program name
    // is compared with the bundle's own value. The csv_path is relative to the program's folder,
    // not to the common root.
    EXPECT_EQ(form["program_name"], bundles[i].to_dict()["program_name"]) << manifest;
    EXPECT_EQ(form["scenarios"][0]["fixtures"][0]["csv_path"], "happy-path/IN-FILE.csv");
    got.erase(manifest);
  }
  EXPECT_EQ(got, expected);

  const auto first = tree(root);
  korvane::generators::data::write_program_csv_dirs(root, each);
  EXPECT_EQ(tree(root), first);

  // A user's file where the fifth program's CSV goes: nothing changes.
  std::vector<FixtureBundle> changed = bundles;
  // Every bundle gets a new row, so a folder rewritten before the fifth one refuses would differ
  // from the snapshot.
  for (FixtureBundle& bundle : changed)
    bundle.scenarios[0].fixtures[0].sequence[0] = TextMap{{"ID", "9"}};
  korvane::testing::write_file_at(root / "program-2" / "happy-path" / "IN-FILE.csv", "mine");
  korvane::testing::write_file_at(root / "program-2" / "MANIFEST.json", "my notes");
  auto before = tree(root);
  std::vector<const FixtureBundle*> changed_each;
  for (const FixtureBundle& bundle : changed) changed_each.push_back(&bundle);
  EXPECT_THROW(korvane::generators::data::write_program_csv_dirs(root, changed_each),
               BundleDirError);
  EXPECT_EQ(tree(root), before);

  // A program folder that is a symbolic link is refused, nothing written.
  const fs::path linked = fresh("program-link");
  fs::create_directories(linked / "out" / "elsewhere");
  // INNER is the second program, so OUTER comes before it in the list. The missing OUTER manifest
  // at the end shows that a refusal for a later program also keeps the earlier ones from being
  // written.
  fs::create_directory_symlink(linked / "out" / "elsewhere", linked / "out" / "INNER");
  try {
    korvane::generators::data::write_program_csv_dirs(linked / "out", each);
    ADD_FAILURE() << "no error";
  } catch (const BundleDirError& e) {
    EXPECT_EQ(std::string(e.what()), "refusing to write through symbolic link '" +
                                         (linked / "out" / "INNER").string() + "'");
  }
  EXPECT_TRUE(fs::is_empty(linked / "out" / "elsewhere"));
  EXPECT_FALSE(fs::exists(linked / "out" / "OUTER" / "MANIFEST.json"));
}

}  // namespace
