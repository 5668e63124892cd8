// The gen-data command end to end: CSV to stdout and to a file, the same
// seed giving the same bytes, the JSON modes and the error lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <utility>
#include <vector>

#include "cobc_harness.hpp"
#include "run_korvane.hpp"
#include "scratch_dir.hpp"
#include "test_paths.hpp"

namespace {

// Runs gen-data with real argument lists and compares its exit status, standard output, standard
// error and any file it writes with what is expected. The input is either one corpus copybook or
// COBOL text that a test writes into its own scratch folder, and the calls go through the wrapper
// here, which supplies the shared scratch location. The later tests check properties that follow
// from the input, such as row counts, distinct values and matching twin files. The last test also
// takes values from gen-fixtures and lets a compiled COBOL program judge them.
korvane::testing::KorvaneRun run_korvane(const std::vector<std::string>& args) {
  return korvane::testing::run_korvane(args, korvane::testing::cli_scratch());
}

// The expected header, the record name ACCOUNT-RECORD and its size of 300 in the tests below all
// depend on this one member.
std::string copybook() {
  return (korvane::testing::corpus_dir() / "cpy" / "CVACT01Y.cpy").string();
}

TEST(GenDataCommand, CsvIsReproducibleAndGoesToFileOrStdout) {
  KORVANE_REQUIRE_CORPUS();
  const auto a = run_korvane({"gen-data", copybook(), "--rows", "5", "--seed", "7"});
  const auto b = run_korvane({"gen-data", copybook(), "--rows", "5", "--seed", "7"});
  EXPECT_EQ(a.status, 0);
  // Two equal runs rule out variation from run to run; the pinned file then catches a change that
  // would alter both runs alike.
  EXPECT_EQ(a.out, b.out);
  // The same seed gives the same bytes on every build.
  EXPECT_EQ(a.out, korvane::testing::read_file(korvane::testing::fixtures_dir() / "cli" /
                                               "gen-data" / "CVACT01Y-seed7.csv"));
  // rfind with position 0 can match only at the very start, so it returns 0 for the prefix and
  // npos otherwise. The other tests use the same idiom.
  EXPECT_EQ(a.out.rfind("ACCT-ID,ACCT-ACTIVE-STATUS,", 0), 0u);
  std::size_t lines = 0;
  // Counts line ends: p moves to each CRLF found, then past its two bytes. Five rows and the
  // header make six.
  for (std::size_t p = 0; (p = a.out.find("\r\n", p)) != std::string::npos; p += 2) ++lines;
  EXPECT_EQ(lines, 6u);
  const auto dir = korvane::testing::make_scratch_dir("gen_data_cli");
  std::filesystem::create_directories(dir);
  const auto out = (dir / "out.csv").string();
  // The short -n stands for --rows here; with the same seed the file must hold exactly the bytes
  // the first run printed.
  const auto c = run_korvane({"gen-data", copybook(), "-n", "5", "--seed", "7", "-o", out});
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(korvane::testing::read_file(out), a.out);
}

TEST(GenDataCommand, JsonModesAndErrors) {
  KORVANE_REQUIRE_CORPUS();
  const auto list = run_korvane({"gen-data", copybook(), "--list-records", "--compact"});
  EXPECT_EQ(list.status, 0);
  // The match is on raw text, so it depends on the one-line spacing that --compact gives, with a
  // space after each colon and comma.
  EXPECT_NE(list.out.find(R"("records": [{"name": "ACCOUNT-RECORD", "level": 1, "size": 300}])"),
            std::string::npos)
      << list.out;
  const auto desc = run_korvane({"gen-data", copybook(), "-n", "1", "--seed", "3", "--describe"});
  EXPECT_EQ(desc.status, 0);
  EXPECT_NE(desc.out.find("\"seed\": 3"), std::string::npos);
  const auto missing = run_korvane({"gen-data", copybook(), "--record", "nope"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("record 'nope' not found (available: ACCOUNT-RECORD)"),
            std::string::npos);
  const auto bad = run_korvane({"gen-data", copybook(), "-o", "/nonexistent-dir/x.csv"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("error: Cannot write output file: [Errno 2] No such file or directory: "
                         "'/nonexistent-dir/x.csv'"),
            std::string::npos)
      << bad.err;
}

// -o replaces the file whole through a temporary file beside it: a failed
// run leaves an earlier file as it was and no temporary file behind, in
// every mode.
TEST(GenDataCommand, OutputFileIsReplacedWholeOrNotAtAll) {
  KORVANE_REQUIRE_CORPUS();
  namespace fs = std::filesystem;
  const auto dir = korvane::testing::make_scratch_dir("gen_data_atomic");
  // Creates the scratch folder as well as "taken", a folder whose name is later given to -o so
  // that the final replacement cannot succeed.
  fs::create_directories(dir / "taken");
  const auto out = (dir / "out.csv").string();
  // The temporary stream is destroyed at the end of this statement, so the text is flushed and the
  // file closed before the command runs.
  std::ofstream(out, std::ios::binary) << "earlier";
  const auto failed = run_korvane({"gen-data", copybook(), "--record", "nope", "-o", out});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(korvane::testing::read_file(out), "earlier");
  // The empty string stands for the plain CSV mode; the *mode test below keeps it from being
  // passed on as an empty argument.
  for (const char* mode : {"", "--describe", "--list-records"}) {
    SCOPED_TRACE(mode);
    std::vector<std::string> args{"gen-data", copybook(), "-n", "2", "--seed", "1"};
    if (*mode) args.push_back(mode);
    args.push_back("-o");
    // The output path stays the last argument, so that args.back() can switch the same command
    // from the folder to the file.
    args.push_back((dir / "taken").string());
    const auto r = run_korvane(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("error: Cannot write output file: [Errno 21] Is a directory: "),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::is_directory(dir / "taken"));
    args.back() = out;
    const auto ok = run_korvane(args);
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out, "");
    const std::string written = korvane::testing::read_file(out);
    // JSON output opens with a brace, while CSV opens with the A of ACCT-ID. The first pass
    // replaces the text "earlier", and later passes replace the output of the mode before.
    EXPECT_EQ(written.substr(0, 1), *mode ? "{" : "A");
    EXPECT_EQ(written.back(), '\n');
  }
  // Directory order is unspecified, hence the sort. Exactly two names left after four failed and
  // three successful runs shows that neither outcome left a temporary file.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"out.csv", "taken"}));
}

// Declared values, the --unique checks and rows written as made, on a
// copybook of our own.
TEST(GenDataCommand, DeclaredValuesUniqueChecksAndManyRows) {
  const auto dir = korvane::testing::make_scratch_dir("gen_data_values");
  // SEQ-CD is the only field without a VALUE, so it is the one column the generator has to choose.
  // PIC 9(2) gives it the values 00 to 99, and the limit of 100 in the --unique checks comes from
  // there.
  const std::string book =
      korvane::testing::write_file_at(dir / "vals.cpy",
                                      "       01 VALS-REC.\n"
                                      "           05 STARS PIC X(5) VALUE ALL '*'.\n"
                                      "           05 ZEROED PIC X(4) VALUE ZERO.\n"
                                      "           05 LOW PIC X(2) VALUE LOW-VALUES.\n"
                                      "           05 HIGH PIC X(2) VALUE HIGH-VALUES.\n"
                                      "           05 SEQ-CD PIC 9(2).\n");
  const auto csv = run_korvane({"gen-data", book, "--rows", "2", "--seed", "4"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  const std::string header = "STARS,ZEROED,LOW,HIGH,SEQ-CD\r\n";
  // This has to stop the test on failure, because substr below throws when the output is shorter
  // than the header.
  ASSERT_EQ(csv.out.rfind(header, 0), 0u) << csv.out;
  // ZERO fills all four positions, and the LOW-VALUES and HIGH-VALUES fields appear as hex
  // literals with two digits a byte, so two bytes give X'0000' and X'FFFF'. The text ends at the
  // comma before SEQ-CD, whose value is not declared.
  const std::string declared = "*****,0000,X'0000',X'FFFF',";
  EXPECT_EQ(csv.out.substr(header.size(), declared.size()), declared) << csv.out;

  const auto unknown = run_korvane({"gen-data", book, "--unique", "NOPE"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "");
  EXPECT_NE(unknown.err.find("error: VALS-REC: no field named 'NOPE' to keep unique"),
            std::string::npos)
      << unknown.err;
  // One row more than the field has values cannot be unique, so the command must refuse. The next
  // run asks for exactly 100 rows and must use every value once.
  const auto narrow = run_korvane({"gen-data", book, "--unique", "SEQ-CD", "--rows", "101"});
  EXPECT_EQ(narrow.status, 1);
  EXPECT_NE(narrow.err.find("field SEQ-CD holds only 100 distinct values, fewer than the 101 rows"),
            std::string::npos)
      << narrow.err;
  const auto all = run_korvane({"gen-data", book, "--unique", "SEQ-CD", "--rows", "100"});
  ASSERT_EQ(all.status, 0) << all.err;
  std::set<std::string> codes;
  std::istringstream lines(all.out);
  std::string line;
  // Drops the header. The lines are split at the line feed, so each code keeps its carriage
  // return, which does not change the number of distinct entries.
  std::getline(lines, line);
  while (std::getline(lines, line)) codes.insert(line.substr(line.rfind(',') + 1));
  EXPECT_EQ(codes.size(), 100u);

  // Many rows, to a file and described: written in pieces as they are made,
  // the same rows either way.
  const auto out = (dir / "many.csv").string();
  const auto many = run_korvane({"gen-data", book, "--rows", "30000", "--seed", "9", "-o", out});
  ASSERT_EQ(many.status, 0) << many.err;
  const std::string text = korvane::testing::read_file(out);
  // 30000 rows and the header.
  EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), 30001u);
  const auto described =
      run_korvane({"gen-data", book, "--rows", "30000", "--seed", "9", "--describe", "--compact"});
  ASSERT_EQ(described.status, 0) << described.err;
  const korvane::Json doc = described.json();
  ASSERT_EQ(doc["rows"].size(), 30000u);
  // Finds where the last row starts. The text ends in CRLF, so the search begins one byte before
  // that pair, finds the previous CRLF and steps over it. For "H\r\nR\r\n", six bytes long, it
  // searches back from 3, finds 1 and yields 3, the R.
  const std::size_t last = text.rfind("\r\n", text.size() - 3) + 2;
  EXPECT_EQ(text.substr(last), doc["rows"][29999]["STARS"].get<std::string>() +
                                   ",0000,X'0000',X'FFFF'," +
                                   doc["rows"][29999]["SEQ-CD"].get<std::string>() + "\r\n");
}

}  // namespace

namespace {

// A copybook holding a COPY: the member beside it is expanded and its
// fields generated; a member that is not there is refused by name, never
// dropped with status 0.
TEST(GenDataCommand, ACopyInsideTheCopybookResolvesBesideItOrFails) {
  const auto dir = korvane::testing::make_scratch_dir("gen_data_nested_copy");
  std::filesystem::create_directories(dir);
  // The COPY gives only a member name, so finding INNERFLD depends on looking in the folder of
  // OUTERREC.cpy. LONEREC names a member that is never written there.
  korvane::testing::write_file_at(dir / "OUTERREC.cpy",
                                  "       01 OUTER-REC.\n"
                                  "           05 OUTER-ID PIC 9(4).\n"
                                  "           COPY INNERFLD.\n");
  korvane::testing::write_file_at(dir / "INNERFLD.cpy", "           05 INNER-NAME PIC X(6).\n");
  korvane::testing::write_file_at(dir / "LONEREC.cpy",
                                  "       01 LONE-REC.\n"
                                  "           05 LONE-ID PIC 9(4).\n"
                                  "           COPY NOSUCHMB.\n");
  const auto ok =
      run_korvane({"gen-data", (dir / "OUTERREC.cpy").string(), "-n", "2", "--seed", "5"});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.out.rfind("OUTER-ID,INNER-NAME\r\n", 0), 0u) << ok.out;
  const auto listed =
      run_korvane({"gen-data", (dir / "OUTERREC.cpy").string(), "--list-records", "--compact"});
  // The size is 4 for OUTER-ID plus 6 for INNER-NAME, so it is right only if the copied field was
  // counted.
  EXPECT_NE(listed.out.find(R"("name": "OUTER-REC", "level": 1, "size": 10)"), std::string::npos)
      << listed.out;
  for (const char* mode : {"", "--list-records"}) {
    std::vector<std::string> args{"gen-data", (dir / "LONEREC.cpy").string()};
    if (*mode) args.push_back(mode);
    const auto missing = run_korvane(args);
    EXPECT_EQ(missing.status, 1) << mode;
    EXPECT_EQ(missing.out, "") << mode;
    EXPECT_NE(missing.err.find("error: " + (dir / "LONEREC.cpy").string() +
                               ": copybook NOSUCHMB named by its COPY statement not found in " +
                               dir.string()),
              std::string::npos)
        << missing.err;
  }
}

// An entry the parse skips (a level-78 constant, a level number COBOL has
// not) leaves no column: each such message stands on standard error as a
// warning, with the line it has in the file given, while the rows and the
// exit status stay those of the file without the entries.
TEST(GenDataCommand, EntriesTheParseSkipsAreWarnedOf) {
  const auto dir = korvane::testing::make_scratch_dir("gen_data_skipped");
  std::filesystem::create_directories(dir);
  const std::string record = "       01 REC.\n           05 R-A PIC X(2).\n";
  // The two entries stand on consecutive lines, so the second warning is expected at the line
  // after the first.
  const std::string skipped = "       78 K-MAX VALUE 10.\n          55 R-BAD PIC X.\n";
  const std::string rest = "           05 R-B PIC 9(2).\n";
  const std::string head =
      "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. SKIPS.\n       DATA DIVISION.\n"
      "       WORKING-STORAGE SECTION.\n";
  const std::string tail = "       PROCEDURE DIVISION.\n           STOP RUN.\n";
  struct Case {
    const char* name;
    std::string text, clean;
    int line;  // of the level-78 entry
  };
  const std::vector<Case> cases = {
      {"SKIPS.cpy", record + skipped + rest, record + rest, 3},
      {"SKIPS.cbl", head + record + skipped + rest + tail, head + record + rest + tail, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = (dir / c.name).string();
    const std::string clean = (dir / (std::string("clean-") + c.name)).string();
    korvane::testing::write_file_at(file, c.text);
    korvane::testing::write_file_at(clean, c.clean);
    for (const char* mode : {"", "--list-records", "--describe"}) {
      SCOPED_TRACE(mode);
      std::vector<std::string> args{"gen-data", file, "-n", "2", "--seed", "5"};
      if (*mode) args.push_back(mode);
      const auto got = run_korvane(args);
      // Runs the identical command on the twin without the skipped entries; its output is the
      // reference and its standard error must be empty.
      args[1] = clean;
      const auto want = run_korvane(args);
      EXPECT_EQ(got.status, 0) << got.err;
      EXPECT_EQ(want.err, "");
      // The paths are made equal before comparing. The replacing loop ends because the clean path
      // has "clean-" between the folder and the file name, and so never contains the path being
      // searched for.
      std::string out = got.out;
      // The described document names its file.
      for (std::size_t at; (at = out.find(file)) != std::string::npos;)
        out.replace(at, file.size(), clean);
      EXPECT_EQ(out, want.out);
      const std::string line = std::to_string(c.line);
      const std::string next = std::to_string(c.line + 1);
      EXPECT_NE(
          got.err.find("warning: " + file + ": Invalid level number '78' at line " + line + " "),
          std::string::npos)
          << got.err;
      EXPECT_NE(
          got.err.find("warning: " + file + ": Invalid level number '55' at line " + next + " "),
          std::string::npos)
          << got.err;
    }
  }
}

// A level-88 literal that spells a figurative constant ('SPACE', 'ZERO',
// 'QUOTE', 'ALL "X"') is its characters, never the constant: the generated
// rows and the branch witnesses hold what makes the condition true when
// the compiled program tests it, and the layout keeps the literal quoted.
TEST(GenDataCommand, ConditionLiteralsThatSpellFigurativesAreTheirCharacters) {
  using korvane::Json;
  // W-B is the contrast: its SPACE is unquoted and so really is the constant. Each field is
  // exactly as long as its quoted literal, for example seven characters for ALL "X", so no padding
  // hides a difference.
  const std::string record =
      "       01 REC.\n"
      "          05 W-A PIC X(5).\n"
      "             88 A-LIT VALUE 'SPACE'.\n"
      "          05 W-B PIC X(5).\n"
      "             88 B-FIG VALUE SPACE.\n"
      "          05 W-C PIC X(4).\n"
      "             88 C-LIT VALUE 'ZERO'.\n"
      "          05 W-D PIC X(5).\n"
      "             88 D-LIT VALUE 'QUOTE'.\n"
      "          05 W-E PIC X(7).\n"
      "             88 E-LIT VALUE 'ALL \"X\"'.\n";
  // In record order; the check on the first collected value relies on W-A coming first.
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"W-A", "A-LIT"}, {"W-B", "B-FIG"}, {"W-C", "C-LIT"}, {"W-D", "D-LIT"}, {"W-E", "E-LIT"}};
  // Wraps the same record around different statements, so the program the generator reads and the
  // one compiled later share one layout.
  auto program = [&](const std::string& procedure) {
    return "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. LITS.\n"
           "       DATA DIVISION.\n       WORKING-STORAGE SECTION.\n" +
           record + "       PROCEDURE DIVISION.\n" + procedure + "           STOP RUN.\n";
  };
  // One IF for each condition gives the planner two arms per field, ten in all.
  std::string tests;
  for (const auto& [field, condition] : fields)
    tests += "           IF " + condition + " DISPLAY 'Y' ELSE DISPLAY 'N' END-IF\n";
  static const auto dir = korvane::testing::make_scratch_dir("korvane-88-literals-");
  const std::string source = korvane::testing::write_file_at(dir / "lits.cbl", program(tests));

  const auto layout = run_korvane({"data-items", source, "--compact"});
  ASSERT_EQ(layout.status, 0) << layout.err;
  std::map<std::string, Json> values;
  const Json layout_doc = Json::parse(layout.out);
  for (const Json& item : layout_doc["items"])
    if (item["level"] == 88) values[item["name"]] = item["condition_values"];
  EXPECT_EQ(values["A-LIT"], Json{"\"SPACE\""});
  EXPECT_EQ(values["B-FIG"], Json{"SPACE"});
  // Quotes inside the literal are doubled in the layout text, so ALL "X" becomes "ALL ""X""" with
  // its outer quotes.
  EXPECT_EQ(values["E-LIT"], Json{"\"ALL \"\"X\"\"\""});

  // field -> the values that must make its condition true (or false).
  std::vector<std::tuple<std::string, std::string, bool>> checks;
  const auto rows = run_korvane({"gen-data", source, "-n", "3", "--seed", "5", "--describe"});
  ASSERT_EQ(rows.status, 0) << rows.err;
  const Json rows_doc = Json::parse(rows.out);
  for (const Json& row : rows_doc["rows"])
    for (const auto& [field, condition] : fields) checks.emplace_back(field, row[field], true);
  // The first check is W-A in the first row. Had the literal been taken for the constant, this
  // would be blanks.
  EXPECT_EQ(std::get<1>(checks.front()), "SPACE");

  const auto plan =
      run_korvane({"gen-fixtures", source, "--seed", "7", "--scenarios", "branches", "--compact"});
  ASSERT_EQ(plan.status, 0) << plan.err;
  std::size_t witnesses = 0;
  const Json plan_doc = Json::parse(plan.out);
  for (const Json& line : plan_doc["unresolved"]) {
    const std::string text = line;
    // These fields are in WORKING-STORAGE, where no fixture supplies them, so the planned values
    // appear in notes. The marker is 12 characters long, so the field name starts at at + 12 and
    // the value four past eq: "witness REC.W-A = 'SPACE' is supplied" yields W-A and SPACE.
    const std::size_t at = text.find("witness REC.");
    if (at == std::string::npos) continue;
    const std::size_t eq = text.find(" = '", at);
    // Looks for the quote together with the words after it, so a value that contains an apostrophe
    // is still taken whole. If eq was not found, this search fails too and the assertion below
    // reports the note.
    const std::size_t end = text.find("' is supplied", eq);
    ASSERT_NE(end, std::string::npos) << text;
    // The note quotes the scenario name, which ends in the arm: a THEN value must make the
    // condition true, any other must make it false.
    checks.emplace_back(text.substr(at + 12, eq - at - 12), text.substr(eq + 4, end - eq - 4),
                        text.find("THEN':") != std::string::npos);
    ++witnesses;
  }
  // Guards the parsing above: if the wording of the notes changed, the loop would skip them all
  // and the later run would check fewer values unnoticed.
  EXPECT_EQ(witnesses, 2 * fields.size());

  // Placed after the checks that need no compiler, so those still run where cobc is absent.
  if (!korvane::testing::cobc_available()) GTEST_SKIP() << "cobc absent: values not run";
  // One run per value: the field holds it, and the program says whether
  // its condition holds.
  std::string runs;
  for (const auto& check : checks) {
    const std::string& field = std::get<0>(check);
    const std::string& value = std::get<1>(check);
    std::string literal = "'";
    // An apostrophe inside a COBOL literal delimited by apostrophes is written twice.
    for (char c : value) literal += c == '\'' ? std::string("''") : std::string(1, c);
    literal += "'";
    const auto named =
        std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == field; });
    ASSERT_NE(named, fields.end()) << field;
    runs += "           MOVE " + literal + " TO " + field + "\n           IF " + named->second +
            " DISPLAY 'Y' ELSE DISPLAY 'N' END-IF\n";
  }
  // All values are tested in one compiled program: three rows of five fields and ten witnesses
  // make 25 lines of Y or N, in the order of checks.
  const auto run = korvane::testing::cobc(dir, "lits", program(runs), "", true);
  ASSERT_TRUE(run.compiled) << run.output;
  std::string expected;
  for (const auto& [field, value, holds] : checks) expected += holds ? "Y\n" : "N\n";
  EXPECT_EQ(run.output, expected);
}

}  // namespace
