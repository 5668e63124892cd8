// End-to-end runs of `korvane parse`: the four document forms, path
// selection and its failures, type search, output options and statuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "korvane/support/json.hpp"
#include "run_korvane.hpp"
#include "test_paths.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;

using CommandRun = testing::KorvaneRun;

// The static is initialised on the first call, so all tests in one process share a single
// directory. Files written under the same name therefore replace each other: several tests write
// "prog.cbl" and "bad.cbl", which stays harmless as long as each name keeps the same contents or
// is rewritten before use.
fs::path scratch() {
  static const fs::path dir = testing::make_scratch_dir("korvane-parse-test-");
  return dir;
}

// The arguments are those after the program name, so the first element is the command word or,
// when that is left out, the source file.
CommandRun korvane(const std::vector<std::string>& args) {
  return testing::run_korvane(args, scratch());
}

// The returned string goes to the command line unchanged and is compared with "source_file" and
// with file names inside messages, so tests must reuse this value and not build the path again.
std::string write_scratch(const std::string& name, const std::string& text) {
  return testing::write_file_at(scratch() / name, text);
}

// Callers compare the result as a vector, so an expectation fixes the order of the keys as well as
// which ones are present.
std::vector<std::string> keys(const Json& object) { return testing::keys_of(object); }

// Several tests depend on details of this text: its 17 lines, its single SELECT, the names of its
// divisions, and three paragraphs that all belong to MAIN-LOGIC because no later section header
// follows, LOOSE-PARA included. Adding a line or a paragraph means updating those expectations.
const std::string kProgram =
    "IDENTIFICATION DIVISION.\n"
    "PROGRAM-ID. CLIPROG.\n"
    "ENVIRONMENT DIVISION.\n"
    "INPUT-OUTPUT SECTION.\n"
    "FILE-CONTROL.\n"
    "    SELECT IN-FILE ASSIGN TO INFILE.\n"
    "DATA DIVISION.\n"
    "WORKING-STORAGE SECTION.\n"
    "01 WS-A PIC X.\n"
    "PROCEDURE DIVISION.\n"
    "MAIN-LOGIC SECTION.\n"
    "FIRST-PARA.\n"
    "    CONTINUE.\n"
    "SECOND-PARA.\n"
    "    CONTINUE.\n"
    "LOOSE-PARA.\n"
    "    CONTINUE.\n";

// A program whose IDENTIFICATION DIVISION lacks PROGRAM-ID: one error.
const std::string kWithError =
    "IDENTIFICATION DIVISION.\n"
    "AUTHOR. SOMEONE.\n"
    "PROCEDURE DIVISION.\n"
    "MAIN-PARA.\n"
    "    CONTINUE.\n";

// The error count is written out as 1, so this text fits only sources that yield exactly one
// error, as kWithError does.
const char* const kErrorWarning =
    "warning: parse of {} completed with 1 error(s); AST may be incomplete (re-run with "
    "--errors to include them in the JSON output)\n";

// Overwrites the two characters of the "{}" placeholder with the file name. The template must keep
// that placeholder, since find would otherwise give npos and replace would throw.
std::string error_warning(const std::string& file) {
  std::string text = kErrorWarning;
  text.replace(text.find("{}"), 2, file);
  return text;
}

TEST(ParseCommand, DocumentFormsAndKeyOrder) {
  const std::string file = write_scratch("prog.cbl", kProgram);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> keys;
  };
  // Without extra options the program node itself is the document. Asking for statistics or errors
  // wraps it under "ast"; a path puts "path" and "result" in that place, and a type search puts
  // "node_type" and "matches" there and leaves out the errors. --compact does not change the keys.
  const Case cases[] = {
      {{"parse", file},
       {"source_file", "node_type", "program_name", "divisions", "location", "metadata"}},
      // A first word that is no command means parse.
      {{file}, {"source_file", "node_type", "program_name", "divisions", "location", "metadata"}},
      {{"parse", file, "--stats"}, {"source_file", "program_id", "ast", "statistics"}},
      {{"parse", file, "--errors"}, {"source_file", "program_id", "ast", "errors", "warnings"}},
      {{"parse", file, "--errors", "--stats", "--compact"},
       {"source_file", "program_id", "ast", "errors", "warnings", "statistics"}},
      {{"parse", file, "procedure", "--stats"},
       {"source_file", "program_id", "path", "result", "statistics"}},
      {{"parse", file, "--find-type", "SelectStatement", "--errors"},
       {"source_file", "program_id", "node_type", "matches"}},
      // An empty path counts as absent (an empty --find-type is refused, see
      // tests/cli/test_refusals_and_profile.cpp).
      {{"parse", file, ""},
       {"source_file", "node_type", "program_name", "divisions", "location", "metadata"}},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const CommandRun r = korvane(c.args);
    // A failed run may have no JSON to read, so the test stops here and shows the error output.
    // This leaves the whole test, not just the current case.
    ASSERT_EQ(r.status, 0) << r.err;
    const Json doc = r.json();
    EXPECT_EQ(keys(doc), c.keys);
    EXPECT_EQ(doc["source_file"], file);
    // The bare program document carries "program_name" instead, so this check applies only to the
    // wrapped forms.
    if (doc.contains("program_id")) {
      EXPECT_EQ(doc["program_id"], "CLIPROG");
    }
  }
  const Json stats = korvane({"parse", file, "--stats"}).json()["statistics"];
  // Time and memory differ from run to run, so only the key names are fixed for them.
  EXPECT_EQ(keys(stats), (std::vector<std::string>{"lines_processed", "tokens_processed",
                                                   "parse_time_seconds", "memory_peak_mb"}));
  EXPECT_EQ(stats["lines_processed"], 17);
}

TEST(ParseCommand, CompactAndOutputFile) {
  const std::string file = write_scratch("prog.cbl", kProgram);
  const CommandRun pretty = korvane({"parse", file});
  const CommandRun compact = korvane({"parse", file, "--compact"});
  EXPECT_EQ(pretty.json(), compact.json());
  EXPECT_EQ(std::count(compact.out.begin(), compact.out.end(), '\n'), 1);
  // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
  // It also pins the two-space indent.
  EXPECT_EQ(pretty.out.rfind("{\n  \"source_file\": ", 0), 0u);

  const std::string target = (scratch() / "ast.json").string();
  const CommandRun to_file = korvane({"parse", file, "-o", target});
  EXPECT_EQ(to_file.status, 0);
  EXPECT_EQ(to_file.out, "");
  // The file must equal the standard output of the plain run byte for byte, including the line
  // end.
  EXPECT_EQ(testing::read_file(target), pretty.out);

  // The directory "no" is never created here, so the output file cannot be opened.
  const CommandRun bad = korvane({"parse", file, "-o", (scratch() / "no" / "dir.json").string()});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err.rfind("error: Cannot write output file: ", 0), 0u) << bad.err;
}

TEST(ParseCommand, PathSelection) {
  const std::string file = write_scratch("prog.cbl", kProgram);
  struct Case {
    std::string path;
    std::string node_type;  // of the result, or "" for a list
    std::string name_key;
    std::string name;
  };
  // Components match without regard to case, blanks around them are dropped and empty ones are
  // skipped: " Procedure ." comes down to one component, and "procedure..main-logic" to two.
  const Case cases[] = {
      {"procedure", "Division", "division_name", "PROCEDURE"},
      {" Procedure .", "Division", "division_name", "PROCEDURE"},
      {"procedure..main-logic", "Section", "section_name", "MAIN-LOGIC"},
      {"PROCEDURE.MAIN-LOGIC.second-para", "Paragraph", "paragraph_name", "SECOND-PARA"},
      {"data.working-storage", "Section", "section_name", "WORKING-STORAGE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const CommandRun r = korvane({"parse", file, c.path, "--compact"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json doc = r.json();
    // The path is echoed as typed, blanks and doubled dots included, not in its cleaned form.
    EXPECT_EQ(doc["path"], c.path);
    EXPECT_EQ(doc["result"]["node_type"], c.node_type);
    EXPECT_EQ(doc["result"][c.name_key], c.name);
  }
}

TEST(ParseCommand, PathFailuresEndWithStatusOneAndNoDocument) {
  const std::string file = write_scratch("prog.cbl", kProgram);
  struct Case {
    std::string path;
    std::string message;
  };
  // Empty components are dropped before counting: " . " leaves none, while "a..b.c.d" leaves a, b,
  // c and d, one over the limit of three. A blank does not separate components, so "procedure
  // division" is looked up as a single division name.
  const Case cases[] = {
      {" . ", "Empty path"},
      {"a..b.c.d", "Path too deep: 'a..b.c.d' (max 3 components: division.section.paragraph)"},
      {"procedure division",
       "Division 'procedure division' not found. Available: IDENTIFICATION, ENVIRONMENT, DATA, "
       "PROCEDURE"},
      {"procedure.nope", "'nope' not found in PROCEDURE division. Available: MAIN-LOGIC"},
      {"environment.x", "'x' not found in ENVIRONMENT division. Available: (none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const CommandRun r = korvane({"parse", file, c.path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: " + c.message + "\n");
  }
  // A statement kind no paragraph of the section holds: the hints end with
  // the section's paragraphs (the statement kinds before them depend on the
  // statement parsers present).
  const CommandRun r = korvane({"parse", file, "procedure.main-logic.move"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("error: No 'move' found in 'main-logic'. Available: ", 0), 0u) << r.err;
  EXPECT_TRUE(r.err.ends_with("paragraphs: FIRST-PARA, SECOND-PARA, LOOSE-PARA\n")) << r.err;
}

TEST(ParseCommand, FindTypeListsMatchesAndIgnoresThePath) {
  const std::string file = write_scratch("prog.cbl", kProgram);
  const Json select =
      korvane({"parse", file, "procedure", "--find-type", "SelectStatement"}).json();
  EXPECT_EQ(select["node_type"], "SelectStatement");
  ASSERT_EQ(select["matches"].size(), 1u);
  EXPECT_EQ(select["matches"][0]["file_name"], "IN-FILE");
  // The run was given the path "procedure", yet SELECT lies in the ENVIRONMENT division and is
  // still found, so the search covers the whole program.
  EXPECT_FALSE(select.contains("path"));
  const Json program = korvane({"parse", file, "--find-type", "Program"}).json();
  ASSERT_EQ(program["matches"].size(), 1u);
  EXPECT_EQ(program["matches"][0]["program_name"], "CLIPROG");
  // A type that matches no node gives an empty list, with the document still written.
  EXPECT_EQ(korvane({"parse", file, "--find-type", "Nothing"}).json()["matches"], Json::array());

  // Type search on a parse with errors: no warning, status 0.
  const std::string bad = write_scratch("bad.cbl", kWithError);
  const CommandRun r = korvane({"parse", bad, "--find-type", "Program", "--errors"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(r.json().contains("errors"));
}

TEST(ParseCommand, ErrorsGiveStatusTwoAfterTheDocument) {
  const std::string bad = write_scratch("bad.cbl", kWithError);
  const CommandRun plain = korvane({"parse", bad});
  // Status 2 means a document was written but the parse had errors; status 1 goes with no document
  // at all.
  EXPECT_EQ(plain.status, 2);
  EXPECT_FALSE(plain.json().contains("errors"));
  EXPECT_EQ(plain.err, error_warning(bad));

  const CommandRun listed = korvane({"parse", bad, "--errors"});
  EXPECT_EQ(listed.status, 2);
  // The warning keeps its hint about --errors even when that option is already given.
  EXPECT_EQ(listed.err, error_warning(bad));
  const Json doc = listed.json();
  // The key stays in the document with a null value when the source names no program.
  EXPECT_TRUE(doc["program_id"].is_null());
  EXPECT_EQ(doc["errors"], (Json{"PROGRAM-ID is mandatory in IDENTIFICATION DIVISION"}));

  // Selection works on the incomplete tree and does not hide the errors, so the status remains 2.
  // MAIN-PARA has no section above it and is reached as the second component.
  const CommandRun path = korvane({"parse", bad, "procedure.main-para"});
  EXPECT_EQ(path.status, 2);
  EXPECT_EQ(path.json()["result"]["paragraph_name"], "MAIN-PARA");
}

TEST(ParseCommand, NoProgramAndUnreadableFilesEndWithStatusOne) {
  const std::string nothing = write_scratch("nothing.cbl", "   \n");
  const CommandRun none = korvane({"parse", nothing});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  // An empty source says why it holds no program.
  EXPECT_EQ(none.err, "error: Parse failed for " + nothing +
                          "\nNo program found: the source holds no COBOL text\n");

  // Fail-fast: the first error ends the parse without a program.
  const std::string bad = write_scratch("bad.cbl", kWithError);
  // The same source gives a document and status 2 under the default recovery, as the previous test
  // shows.
  const CommandRun fast = korvane({"parse", bad, "--error-recovery", "fail-fast"});
  EXPECT_EQ(fast.status, 1);
  EXPECT_EQ(fast.err, "error: Parse failed for " + bad +
                          "\nPROGRAM-ID is mandatory in IDENTIFICATION DIVISION\n");

  // This also takes the short form without "parse"; the message repeats the name as it was given.
  const CommandRun missing = korvane({"missing-file.cbl"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "error: File not found: missing-file.cbl\n");
}

TEST(ParseCommand, EscapedErrorsNameTheirTypeWithoutNamespace) {
  const std::string source = write_scratch("copies.cbl",
                                           "       IDENTIFICATION DIVISION.\n"
                                           "       PROGRAM-ID. COPIES.\n"
                                           "       DATA DIVISION.\n"
                                           "       WORKING-STORAGE SECTION.\n"
                                           "       COPY NOSUCHBOOK.\n");
  // The search directory exists but holds no such copybook, so the lookup itself fails.
  const CommandRun run = korvane({"parse", source, "--copybook-path", scratch().string()});
  EXPECT_EQ(run.status, 1);
  // Only the start is compared, which leaves the rest of the message free to change.
  EXPECT_EQ(run.err.rfind("error: CopybookNotFoundError: Copybook 'NOSUCHBOOK' not found", 0), 0u)
      << run.err;
}

TEST(ParseCommand, SampleProgramParsesCleanly) {
  const std::string sample = (testing::source_dir() / "samples" / "payroll.cbl").string();
  // MAIN-LOGIC is a paragraph directly under the division in this sample, while in kProgram the
  // same name is a section.
  const CommandRun r = korvane({"parse", sample, "procedure.MAIN-LOGIC", "--errors", "--compact"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json doc = r.json();
  EXPECT_EQ(doc["program_id"], "PAYROLL");
  EXPECT_EQ(doc["result"]["paragraph_name"], "MAIN-LOGIC");
  // With --errors the list is present even when there is nothing to report.
  EXPECT_EQ(doc["errors"], Json::array());
}

}  // namespace
}  // namespace korvane
