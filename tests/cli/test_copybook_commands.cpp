// `korvane expand` and `korvane parse --copybook-path`: the expansion
// document, its options and failures, the parse through the expansion with
// --define applied to the main source first, free-format text, and the
// corpus programs with their copybook folders.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "corpus_sample.hpp"
#include "run_korvane.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::keys_of;
using testing::KorvaneRun;

// Runs the command with the shared scratch folder and returns its status, standard output and
// standard error apart, because the tests check which of the two streams a message or document
// went to.
KorvaneRun korvane(const std::vector<std::string>& args, const fs::path& cwd = {}) {
  return testing::run_korvane(args, testing::cli_scratch(), cwd);
}

fs::path expand_dir() { return testing::fixtures_dir() / "cli" / "expand"; }
std::string prog() { return (expand_dir() / "prog.cbl").string(); }
std::string books() { return (expand_dir() / "copybooks").string(); }

// Writes a file under the scratch "copybooks" folder and returns its path for use as an argument.
// Some names are used by several tests with different text, such as missing.cbl, so a test has to
// write its files itself and not rely on an earlier one.
std::string put(const std::string& name, const std::string& text) {
  return testing::write_file_at(testing::cli_scratch() / "copybooks" / name, text);
}

// Names of every data item of a program document, at any depth.
void collect_names(const Json& node, std::set<std::string>& names) {
  if (node.is_object()) {
    // The string check comes first because converting another JSON type to a string would throw. A
    // "name" that is an object or an array is still searched by the loop below.
    if (node.contains("name") && node["name"].is_string()) names.insert(node["name"]);
    for (const auto& [key, value] : node.items()) collect_names(value, names);
  } else if (node.is_array()) {
    for (const Json& item : node) collect_names(item, names);
  }
}

// The names come back as a set, so count() is 0 or 1 however often a name occurs in the document.
// A check for 1 therefore means "present", not "declared once".
std::set<std::string> data_names(const Json& doc) {
  std::set<std::string> names;
  collect_names(doc, names);
  return names;
}

// The page is compared as a whole, so a new option, a changed word or a different line wrap in the
// command needs the same change here.
const char* const kExpandHelp =
    "usage: korvane expand [-h] [--copybook-path DIR] [--compact] [--max-depth N]\n"
    "                      [--define SYMBOL[=VALUE]] [--output FILE]\n"
    "                      file\n"
    "\n"
    "positional arguments:\n"
    "  file                  Path to the COBOL source file\n"
    "\n"
    "options:\n"
    "  -h, --help            show this help message and exit\n"
    "  --copybook-path DIR   Directory to search for copybooks (repeatable)\n"
    "  --compact             Output compact (single-line) JSON instead of pretty-\n"
    "                        printed\n"
    "  --max-depth N         Maximum copybook nesting depth (default: 100)\n"
    "  --define SYMBOL[=VALUE]\n"
    "                        Define a conditional compilation symbol (repeatable)\n"
    "  --output FILE, -o FILE\n"
    "                        Write output to FILE instead of stdout\n"
    "\n"
    "Example:\n"
    "  korvane expand program.cbl --copybook-path ./copybooks\n";

TEST(ExpandCommand, HelpPageAndUsageErrors) {
  const KorvaneRun help = korvane({"expand", "-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, kExpandHelp);
  const KorvaneRun top = korvane({"-h"});
  // The leading line break and four spaces match the row in the command list and pass over the
  // name elsewhere on the page, such as in the usage line.
  const auto pre = top.out.find("\n    preprocess ");
  const auto exp = top.out.find("\n    expand              Expand COPY statements (copybooks)\n");
  // Only the second position needs this guard. If "preprocess" were missing, its position would be
  // npos, the largest value, and the comparison below would fail by itself.
  ASSERT_NE(exp, std::string::npos) << top.out;
  EXPECT_LT(pre, exp);
  // The first case gives a depth that is not a number; the other two use options that belong to
  // other commands and that expand does not accept. All three are usage errors, so the status is 2
  // and standard output stays empty.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"expand", prog(), "--max-depth", "deep"},
        std::vector<std::string>{"expand", prog(), "--source-format", "free"},
        std::vector<std::string>{"expand", prog(), "--profile"}}) {
    const KorvaneRun r = korvane(args);
    EXPECT_EQ(r.status, 2) << args[2];
    EXPECT_EQ(r.out, "");
  }
}

TEST(ExpandCommand, WritesTheExpansionRecordAfterTheSourceFile) {
  const KorvaneRun r = korvane({"expand", prog(), "--copybook-path", books()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const Json doc = r.json();
  // Writing the parsed document again with an indent of 2 must give the same bytes. This fixes the
  // layout and the single line end after the document, neither of which a comparison of values
  // would notice.
  EXPECT_EQ(r.out, support::dumps(doc, 2) + "\n");
  EXPECT_EQ(keys_of(doc),
            (std::vector<std::string>{"source_file", "expanded_source", "included_copybooks",
                                      "max_depth_reached", "source_location_map", "statistics"}));
  EXPECT_EQ(doc["source_file"], prog());
  const std::string text = doc["expanded_source"];
  EXPECT_NE(text.find("CUST-NAME"), std::string::npos);
  EXPECT_NE(text.find("WS-INNER"), std::string::npos);
  // Not even a trace of the statement may remain in the text, so a COPY kept as a comment line
  // would fail this check too.
  EXPECT_EQ(text.find("COPY"), std::string::npos);
  EXPECT_EQ(doc["included_copybooks"].size(), 3u);
  // Depth 1 is a copybook named by the program and depth 2 is one copied from inside another, so
  // the fixture has a nested COPY. The --max-depth cases of the next test depend on that.
  EXPECT_EQ(doc["max_depth_reached"], 2);

  // One line with --compact; nothing on standard output with -o.
  const KorvaneRun compact = korvane({"expand", prog(), "--copybook-path", books(), "--compact"});
  // The first line break found is also the last character, which means the document takes exactly
  // one line.
  EXPECT_EQ(compact.out.find('\n'), compact.out.size() - 1);
  const fs::path out = testing::cli_scratch() / "expanded.json";
  const KorvaneRun to_file =
      korvane({"expand", prog(), "--copybook-path", books(), "-o", out.string()});
  EXPECT_EQ(to_file.status, 0);
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(Json::parse(testing::read_file(out))["expanded_source"], doc["expanded_source"]);

  // A source without COPY needs no search path.
  const std::string plain = put("plain.cbl", "       IDENTIFICATION DIVISION.\n");
  const KorvaneRun none = korvane({"expand", plain});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.json()["source_file"], plain);
  // The list is present and empty when nothing was copied, so readers need not test for the key.
  EXPECT_EQ(none.json()["included_copybooks"], Json::array());
}

TEST(ExpandCommand, ExpansionErrorsEndWithStatusOneAndNoDocument) {
  // The copybook copies itself, so the expansion could go on without end. The program beside it
  // only starts the chain.
  put("loop/SELF.cpy", "       COPY SELF.\n");
  const std::string self = put("loop/self.cbl", "       COPY SELF.\n");
  const std::string loops = (testing::cli_scratch() / "copybooks" / "loop").string();
  struct Case {
    std::vector<std::string> args;
    std::string needle;
  };
  // Each needle is a small part of the message, which leaves the rest of the wording free. The
  // status, the empty standard output and the needle are checked for all three cases in the loop.
  const Case cases[] = {
      {{"expand", self, "--copybook-path", loops}, "SELF"},
      // Two levels of nesting are one too many under --max-depth 1.
      {{"expand", prog(), "--copybook-path", books(), "--max-depth", "1"}, "1"},
      {{"expand", (testing::cli_scratch() / "absent.cbl").string()}, "error: File not found: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const KorvaneRun r = korvane(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.needle), std::string::npos) << r.err;
  }
  // A copybook not found fails the run too, but the rest of the text is
  // still expanded and written.
  const std::string missing =
      put("missing.cbl", "       COPY NOSUCHBOOK.\n       01  AFTER-IT PIC X.\n");
  const KorvaneRun r = korvane({"expand", missing, "--copybook-path", books()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("error: CopybookNotFoundError: Copybook 'NOSUCHBOOK' not found", 0), 0u)
      << r.err;
  EXPECT_EQ(r.json()["expanded_source"], "\n       01  AFTER-IT PIC X.\n");
  // The default limit leaves room for the same nesting.
  EXPECT_EQ(korvane({"expand", prog(), "--copybook-path", books(), "--max-depth", "2"}).status, 0);
}

// Every copybook that cannot be found is named at once, each with the line
// of its COPY and the file holding it, a nested one under its copybook.
TEST(ParseWithCopybooks, EveryMissingCopybookIsNamedWithWhereItsCopyIs) {
  // This test has a folder of its own because the messages contain full paths, and the expected
  // text below is built from the same path strings.
  const fs::path dir = testing::cli_scratch() / "missing-books";
  const std::string folder = (dir / "books").string();
  testing::write_file_at(dir / "books" / "OUTER.cpy",
                         "       01  OUTER-REC.\n"
                         "           COPY INNER-GONE.\n");
  const std::string program = testing::write_file_at(dir / "prog.cbl",
                                                     "       IDENTIFICATION DIVISION.\n"
                                                     "       PROGRAM-ID. MISSING.\n"
                                                     "       DATA DIVISION.\n"
                                                     "       WORKING-STORAGE SECTION.\n"
                                                     "       COPY FIRST-GONE.\n"
                                                     "       COPY OUTER.\n"
                                                     "       COPY LAST-GONE.\n"
                                                     "       01  AFTER-GONE PIC X.\n"
                                                     "       PROCEDURE DIVISION.\n"
                                                     "           MOVE 'A' TO AFTER-GONE.\n"
                                                     "           STOP RUN.\n");
  const std::string paths = "[" + folder + "]";
  // The list follows the order in which the COPY statements are met. INNER-GONE stands between the
  // other two because OUTER is copied between them.
  const std::string listed =
      "3 copybooks not found:\n"
      "  Copybook 'FIRST-GONE' not found in search paths: " +
      paths + " (COPY at line 5 of " + program +
      ")\n"
      "  Copybook 'INNER-GONE' not found in search paths: " +
      paths + " (COPY at line 2 of " + folder +
      "/OUTER.cpy)\n"
      "  Copybook 'LAST-GONE' not found in search paths: " +
      paths + " (COPY at line 7 of " + program + ")\n";
  // The run fails, and the rest of the program is still read: what the
  // copybooks that were found and the text after the missing ones hold is
  // in the document.
  struct Case {
    const char* command;
    // Pieces of text that must appear on standard output despite the failure. For parse and the
    // analyses they are quoted JSON names; for expand they are pieces of the COBOL text itself.
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"parse", {"\"OUTER-REC\"", "\"AFTER-GONE\"", "\"MOVE\""}},
      {"expand", {"01  OUTER-REC.", "01  AFTER-GONE PIC X.", "STOP RUN."}},
      {"data-items", {"\"OUTER-REC\"", "\"AFTER-GONE\""}},
      {"unused-variables", {"\"OUTER-REC\""}},
      {"dead-code", {"\"program_id\": \"MISSING\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const KorvaneRun r = korvane({c.command, program, "--copybook-path", folder});
    EXPECT_EQ(r.status, 1);
    // Comparing the whole of standard error also shows that nothing else is written there, such as
    // a second report of the same copybook.
    EXPECT_EQ(r.err, "error: CopybookNotFoundError: " + listed);
    for (const std::string& text : c.found) EXPECT_NE(r.out.find(text), std::string::npos) << text;
  }
  // gen-fixtures needs every copybook (a record without a copybook's fields
  // would give fixtures of the wrong layout): it names them all, each with
  // its COPY, and writes no bundle.
  for (const char* mode : {"--scenarios", "--list-boundaries"}) {
    SCOPED_TRACE(mode);
    std::vector<std::string> words = {"gen-fixtures", program, "--copybook-path", folder, mode};
    // --scenarios takes a value, while --list-boundaries stands alone, so the extra word is added
    // for the first mode only.
    if (std::string(mode) == "--scenarios") words.push_back("all");
    const KorvaneRun r = korvane(words);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The list is the same as for the other commands, but here it follows the program path and a
    // different phrase, so a caller that looks for the error name will not find it in this output.
    EXPECT_EQ(r.err, "error: " + program + ": unresolved copybook dependency: " + listed);
  }
  // A parse with errors besides still fails (status 1, not the 2 of a
  // document with parse errors), and still writes its document.
  const std::string errs = testing::write_file_at(dir / "errs.cbl",
                                                  "       IDENTIFICATION DIVISION.\n"
                                                  "       PROGRAM-ID. ERRS.\n"
                                                  "       DATA DIVISION.\n"
                                                  "       WORKING-STORAGE SECTION.\n"
                                                  "       COPY FIRST-GONE.\n"
                                                  "       PROCEDURE DIVISION.\n"
                                                  "           IF.\n"
                                                  "           STOP RUN.\n");
  // The program has two separate problems: a COPY of a missing book and an IF without a condition.
  // Both are reported on standard error, the parse count stays at one, and the status is that of
  // the missing copybook.
  const KorvaneRun parse_errors = korvane({"parse", errs, "--copybook-path", folder});
  EXPECT_EQ(parse_errors.status, 1);
  EXPECT_EQ(parse_errors.json()["program_name"], "ERRS");
  EXPECT_NE(parse_errors.err.find("error: CopybookNotFoundError: Copybook 'FIRST-GONE'"),
            std::string::npos);
  EXPECT_NE(parse_errors.err.find("completed with 1 error(s)"), std::string::npos);
  // One missing copybook is one line.
  const std::string one = testing::write_file_at(dir / "one.cbl",
                                                 "       IDENTIFICATION DIVISION.\n"
                                                 "       PROGRAM-ID. ONE.\n"
                                                 "       DATA DIVISION.\n"
                                                 "       WORKING-STORAGE SECTION.\n"
                                                 "       COPY OUTER.\n"
                                                 "       PROCEDURE DIVISION.\n"
                                                 "           STOP RUN.\n");
  // With a single missing book the heading with the count and the indentation are left out, and
  // the sentence follows the error name directly. OUTER was found, so only the book it copies is
  // named.
  EXPECT_EQ(korvane({"parse", one, "--copybook-path", folder}).err,
            "error: CopybookNotFoundError: Copybook 'INNER-GONE' not found in search paths: " +
                paths + " (COPY at line 2 of " + folder + "/OUTER.cpy)\n");

  // Without a copybook path the COPY statements are left out, and every
  // command says so on standard error.
  const std::string warned =
      "warning: 3 COPY statement(s) not expanded (no --copybook-path given): FIRST-GONE, OUTER, "
      "LAST-GONE\n";
  for (const std::vector<std::string>& command :
       std::vector<std::vector<std::string>>{{"parse"},
                                             {"dead-code"},
                                             {"complexity"},
                                             {"data-items"},
                                             {"program-flow"},
                                             {"gen-fixtures"},
                                             {"gen-fixtures", "--list-boundaries"}}) {
    // The last word tells the two gen-fixtures rounds apart, since the second one ends in its
    // option.
    SCOPED_TRACE(command.back());
    std::vector<std::string> words = command;
    // The program goes right behind the command word, ahead of any option. The position is valid
    // because every list in the loop has at least one word.
    words.insert(words.begin() + 1, program);
    const KorvaneRun r = korvane(words);
    EXPECT_EQ(r.status, 0) << r.err;
    // The count is 3 although a full expansion meets four COPY statements: OUTER is not read
    // without a search path, so the one inside it stays unknown.
    EXPECT_EQ(r.err, warned);
    EXPECT_NO_THROW(r.json());
  }
  // batch takes no copybook path: each file that has a COPY says so on its
  // own line (the workers write them, in any order), and the list on
  // standard output is unchanged.
  const std::string clean = testing::write_file_at(dir / "clean.cbl",
                                                   "       IDENTIFICATION DIVISION.\n"
                                                   "       PROGRAM-ID. CLEAN.\n"
                                                   "       PROCEDURE DIVISION.\n"
                                                   "           STOP RUN.\n");
  // One worker and several must give the same result, apart from the order of the warning lines.
  for (const char* workers : {"1", "3"}) {
    SCOPED_TRACE(workers);
    const KorvaneRun r = korvane({"batch", program, clean, one, "--workers", workers, "--compact"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string first = "warning: " + program +
                              ": 3 COPY statement(s) not expanded (batch expands no copybooks): "
                              "FIRST-GONE, OUTER, LAST-GONE\n";
    const std::string second =
        "warning: " + one +
        ": 1 COPY statement(s) not expanded (batch expands no copybooks): OUTER\n";
    // Either order of the two lines is accepted, but each must be whole, so output of two workers
    // mixed within a line would fail.
    EXPECT_TRUE(r.err == first + second || r.err == second + first) << r.err;
    const Json list = r.json();
    // The size is checked with a fatal assertion because the lines below index the list. The
    // entries follow the order of the command line, whichever worker finishes first.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["path"], program);
    EXPECT_EQ(list[1]["path"], clean);
    EXPECT_EQ(list[2]["path"], one);
    EXPECT_FALSE(list[0].contains("warnings"));
  }
}

// Each branch copies a different book, so the list of included copybooks shows which branch was
// taken. The condition tests only whether WITHREC is defined, which is why a --define without a
// value is enough.
const std::string kConditional =
    "       IDENTIFICATION DIVISION.\n"
    "       PROGRAM-ID. CONDCPY.\n"
    "       DATA DIVISION.\n"
    "       WORKING-STORAGE SECTION.\n"
    "       >>IF WITHREC DEFINED\n"
    "       COPY CUSTREC.\n"
    "       >>ELSE\n"
    "       COPY INNER.\n"
    "       >>END-IF\n"
    "       PROCEDURE DIVISION.\n"
    "       MAIN-PARA.\n"
    "           STOP RUN.\n";

TEST(ExpandCommand, DefinesSelectWhatIsExpanded) {
  const std::string cond = put("cond.cbl", kConditional);
  const KorvaneRun with =
      korvane({"expand", cond, "--copybook-path", books(), "--define", "WITHREC"});
  ASSERT_EQ(with.status, 0) << with.err;
  const Json books_with = with.json()["included_copybooks"];
  // A single entry means that the >>ELSE branch was dropped before its COPY was followed;
  // otherwise INNER would be listed as well.
  ASSERT_EQ(books_with.size(), 1u);
  EXPECT_NE(books_with[0].get<std::string>().find("CUSTREC"), std::string::npos);
  // A symbol other than the one tested still turns the directives on, and the condition is false,
  // so the >>ELSE branch with INNER is taken.
  const KorvaneRun other = korvane({"expand", cond, "--copybook-path", books(), "--define", "X=1"});
  ASSERT_EQ(other.status, 0) << other.err;
  ASSERT_EQ(other.json()["included_copybooks"].size(), 1u);
  EXPECT_NE(other.json()["included_copybooks"][0].get<std::string>().find("INNER"),
            std::string::npos);
  // Conditional-compilation problems of the main source are warning lines.
  const std::string unbalanced = put("unbalanced.cbl", "       >>END-IF\n       COPY INNER.\n");
  const KorvaneRun warned =
      korvane({"expand", unbalanced, "--copybook-path", books(), "--define", "D"});
  // The unmatched directive is a warning only: the status stays 0.
  EXPECT_EQ(warned.status, 0);
  EXPECT_EQ(warned.err.rfind("warning: ", 0), 0u) << warned.err;
}

// A free-format program expands to a free-format program that needs no
// copybook folder: a copybook read in fixed format (by its own >>SOURCE
// FORMAT FIXED, or copied where the program switched to fixed format) comes
// out as free-format lines, one for each line read, with its sequence
// numbers, comment lines, continuation lines and directives resolved; a
// program free from its first line is not stripped as a fixed one when it
// switches to fixed format later.
TEST(ExpandCommand, FreeProgramExpandsToFreeFormatThroughout) {
  // In fixed format, columns 1 to 6 hold the sequence number, column 7 the indicator and columns
  // 73 to 80 an identification, here the book's name. None of these may reach the free-format
  // result. :P: is a placeholder for the REPLACING phrase.
  put("freefix/FIXCB.cpy",
      "000100* a comment line in a fixed copybook                              FIXCB\n"
      "000200 01  :P:-A           PIC X(10) VALUE 'HELLO'.                     FIXCB\n");
  // The literal runs up to column 72, which is the blank after "THE". The N stands in column 73,
  // so it belongs to the ignored area, and the joined literal reads "ON THE EXT LINE". The text
  // must keep its exact columns for this to hold.
  put("freefix/FIXE.cpy",
      "       >>SOURCE FORMAT FIXED\n"
      "000100* fixed copybook                                                  FIXE\n"
      "000200 01  :P:-B    PIC X(40) VALUE 'A LITERAL THAT IS CONTINUED ON THE NFIXE\n"
      "000300-    'EXT LINE'.                                                  FIXE\n"
      "000400     COPY FIXCB.                                                  FIXE\n");
  // These free-format lines start in column 1 and must come out unchanged, so the same string
  // heads both the input and the expected text.
  const std::string head =
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. FREEP.\nDATA DIVISION.\nWORKING-STORAGE SECTION.\n";
  // In the first case, the two empty lines before WS-B stand for the directive and the comment
  // line of FIXE, and the one after it for the continuation line. WS-A comes from FIXCB, which
  // FIXE copies without a REPLACING of its own, so the replacement given on the outer COPY reaches
  // the nested book.
  const struct {
    const char* name;
    std::string program;
    std::string expanded;
  } cases[] = {
      {"a copybook that says it is fixed format, copying another",
       "COPY FIXE REPLACING ==:P:== BY ==WS==.\n01 WS-Z PIC X. *> free again\n",
       "\n\n       01  WS-B    PIC X(40) VALUE 'A LITERAL THAT IS CONTINUED ON THE EXT LINE'.\n\n"
       "\n       01  WS-A           PIC X(10) VALUE 'HELLO'.\n\n\n01 WS-Z PIC X. *> free again\n"},
      {"a program that switches to fixed format around its COPY",
       ">>SOURCE FORMAT FIXED\n"
       "000100     COPY FIXCB REPLACING ==:P:== BY ==WSLONGPREFIX==.            SWITCH\n"
       "       >>SOURCE FORMAT FREE\nPROCEDURE DIVISION.\n",
       "\n\n       01  WSLONGPREFIX-A           PIC X(10) VALUE 'HELLO'.\n\n\nPROCEDURE "
       "DIVISION.\n"},
  };
  const std::string dir = (testing::cli_scratch() / "copybooks" / "freefix").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The program file is written again for each case under the same name, while the two copybooks
    // written above serve both.
    const std::string program = put("freefix/prog.cbl", head + c.program);
    const KorvaneRun r = korvane({"expand", program, "--copybook-path", dir});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.json()["expanded_source"], head + c.expanded);
  }
}

// A DB2 program declares its host variables by EXEC SQL INCLUDE of a
// DCLGEN member: the analyses read the member's items, and a host variable
// used as :HV in an SQL statement counts as used.
TEST(ParseWithCopybooks, SqlIncludeBringsInTheHostStructure) {
  const fs::path dir = testing::cli_scratch() / "sql-include";
  const std::string folder = (dir / "books").string();
  // The member has two parts: the SQL table declaration, with underscores in its names, and the
  // COBOL record, with hyphens. Only the record declares data items, so the names looked for below
  // have hyphens.
  testing::write_file_at(dir / "books" / "DCLTT.cpy",
                         "           EXEC SQL DECLARE TT TABLE\n"
                         "           ( TT_ID                CHAR(2) NOT NULL,\n"
                         "             TT_DESC              VARCHAR(50) NOT NULL\n"
                         "           ) END-EXEC.\n"
                         "       01  DCLTT.\n"
                         "           10 TT-ID                PIC X(2).\n"
                         "           10 TT-DESC.\n"
                         "              49 TT-DESC-LEN       PIC S9(4) USAGE COMP.\n"
                         "              49 TT-DESC-TEXT      PIC X(50).\n");
  // The two fields of the record are used only as host variables in the SELECT: TT-DESC receives
  // the result and TT-ID is part of the condition. No COBOL statement mentions them.
  const std::string program =
      testing::write_file_at(dir / "prog.cbl",
                             "       IDENTIFICATION DIVISION.\n"
                             "       PROGRAM-ID. SQLINC.\n"
                             "       DATA DIVISION.\n"
                             "       WORKING-STORAGE SECTION.\n"
                             "       01  NEVER-USED              PIC X.\n"
                             "           EXEC SQL INCLUDE SQLCA END-EXEC.\n"
                             "           EXEC SQL INCLUDE DCLTT END-EXEC.\n"
                             "       PROCEDURE DIVISION.\n"
                             "           EXEC SQL\n"
                             "               SELECT TT_DESC INTO :TT-DESC\n"
                             "                 FROM TT WHERE TT_ID = :TT-ID\n"
                             "           END-EXEC\n"
                             "           STOP RUN.\n");
  const KorvaneRun items = korvane({"data-items", program, "--copybook-path", folder});
  // The folder holds no SQLCA member, and the run must still succeed. An INCLUDE of SQLCA is
  // therefore not reported as a missing copybook, as a COPY of an unknown book would be.
  EXPECT_EQ(items.status, 0) << items.err;
  std::set<std::string> listed;
  // Naming the document keeps it alive for the whole loop. Before C++23, a range taken from a
  // member of a temporary would outlive the temporary.
  const Json items_doc = items.json();
  for (const Json& item : items_doc["items"]) listed.insert(item["name"].get<std::string>());
  for (const char* name : {"DCLTT", "TT-ID", "TT-DESC", "TT-DESC-LEN", "TT-DESC-TEXT"})
    EXPECT_EQ(listed.count(name), 1u) << name;
  const KorvaneRun unused = korvane({"unused-variables", program, "--copybook-path", folder});
  EXPECT_EQ(unused.status, 0) << unused.err;
  std::set<std::string> reported;
  const Json unused_doc = unused.json();
  for (const Json& item : unused_doc["unused_items"])
    reported.insert(item["name"].get<std::string>());
  // This item is the control: it shows that the report does list unused items, so the two absences
  // below mean something.
  EXPECT_EQ(reported.count("NEVER-USED"), 1u);
  EXPECT_EQ(reported.count("TT-ID"), 0u);
  EXPECT_EQ(reported.count("TT-DESC"), 0u);
}

TEST(ParseWithCopybooks, ParsesThroughTheExpansion) {
  // With --errors the program tree is found under "ast", next to the lists "errors" and
  // "warnings", which is why the names are collected from that key.
  const KorvaneRun r = korvane({"parse", prog(), "--copybook-path", books(), "--errors"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const Json doc = r.json();
  EXPECT_EQ(doc["program_id"], "CPYPROG");
  EXPECT_EQ(doc["errors"], Json::array());
  const std::set<std::string> names = data_names(doc["ast"]);
  for (const char* name : {"CUST-REC", "CUST-ID", "CUST-NAME", "WS-INNER"})
    EXPECT_EQ(names.count(name), 1u) << name;

  // Without the search path the COPY statements are not expanded.
  const Json bare = korvane({"parse", prog(), "--errors"}).json();
  // CUST-ID is declared only in a copybook, so its absence shows that the names found above came
  // through the expansion and not from the program text.
  EXPECT_EQ(data_names(bare["ast"]).count("CUST-ID"), 0u);

  // --define reaches the main source before the expansion.
  const std::string cond = put("cond.cbl", kConditional);
  const KorvaneRun defined =
      korvane({"parse", cond, "--copybook-path", books(), "--define", "WITHREC", "--errors"});
  ASSERT_EQ(defined.status, 0) << defined.err;
  const std::set<std::string> chosen = data_names(defined.json()["ast"]);
  // CUST-ID stands for the CUSTREC branch and WS-INNER for the INNER branch. Checking both shows
  // that one was chosen and the other was left out.
  EXPECT_EQ(chosen.count("CUST-ID"), 1u);
  EXPECT_EQ(chosen.count("WS-INNER"), 0u);

  // An expansion failure is not caught: status 1, no document.
  const std::string missing = put("missing.cbl", "       COPY NOSUCHBOOK.\n");
  const KorvaneRun failed = korvane({"parse", missing, "--copybook-path", books()});
  EXPECT_EQ(failed.status, 1);
  // This program has no text besides the COPY. Where other text remains, as in the test with
  // several missing books, parse writes a document along with the same status 1.
  EXPECT_EQ(failed.out, "");
  EXPECT_NE(failed.err.find("NOSUCHBOOK"), std::string::npos);
}

// --define compiles the copybooks' own >>IF as `expand` does: only the
// chosen branch is declared. With no symbol given the >>ELSE branch is
// taken, in a copybook and in the program itself, and a directive the
// parser does not act on (>>CALLINTERFACE) leaves the statements around it
// alone.
TEST(ParseWithCopybooks, DefinesReachTheCopybooks) {
  // The directives stand inside a record, so the chosen branch decides which field DBG-REC
  // contains. The two field names differ, so a search for them tells which branch was read.
  put("def/DBGREC.cpy",
      "       01 DBG-REC.\n"
      "       >>IF DEBUG DEFINED\n"
      "          05 DBG-ON PIC X(10).\n"
      "       >>ELSE\n"
      "          05 DBG-OFF PIC X(2).\n"
      "       >>END-IF\n");
  const std::string source = put("def/def.cbl",
                                 "       IDENTIFICATION DIVISION.\n"
                                 "       PROGRAM-ID. DEF.\n"
                                 "       DATA DIVISION.\n"
                                 "       WORKING-STORAGE SECTION.\n"
                                 "       COPY DBGREC.\n"
                                 "       PROCEDURE DIVISION.\n"
                                 "           STOP RUN.\n");
  const std::string dir = (testing::cli_scratch() / "copybooks" / "def").string();
  for (const char* symbol : {"DEBUG", "OTHER", ""}) {
    SCOPED_TRACE(symbol);
    std::vector<std::string> args = {"parse", source, "--copybook-path", dir};
    // The option is added only for a symbol that has characters, so the loop can also cover a run
    // with no --define at all.
    if (*symbol) args.insert(args.end(), {"--define", symbol});
    const KorvaneRun r = korvane(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Without --errors the names are collected from the whole document, not from an "ast" key as
    // in the tests that pass the option.
    const std::set<std::string> names = data_names(r.json());
    // The two checks are opposites, so in each round exactly one of the fields must be declared.
    // Only DEBUG selects the first; OTHER is defined but is not the symbol tested.
    EXPECT_EQ(names.count("DBG-ON"), std::string(symbol) == "DEBUG" ? 1u : 0u);
    EXPECT_EQ(names.count("DBG-OFF"), std::string(symbol) == "DEBUG" ? 0u : 1u);
  }

  // A symbol the program defines itself reaches its copybooks too.
  const std::string own = put("def/own.cbl",
                              "      >>DEFINE DEBUG AS 1\n"
                              "       IDENTIFICATION DIVISION.\n"
                              "       PROGRAM-ID. OWN.\n"
                              "       DATA DIVISION.\n"
                              "       WORKING-STORAGE SECTION.\n"
                              "       COPY DBGREC.\n"
                              "       PROCEDURE DIVISION.\n"
                              "           STOP RUN.\n");
  for (const char* command : {"parse", "expand"}) {
    SCOPED_TRACE(command);
    const KorvaneRun r = korvane({command, own, "--copybook-path", dir});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The two commands write documents of different shapes, so the names are searched for in the
    // serialized text, which works for both.
    const std::string text = r.json().dump();
    EXPECT_NE(text.find("DBG-ON"), std::string::npos);
    EXPECT_EQ(text.find("DBG-OFF"), std::string::npos);
  }

  const std::string inline_if = put("def/inline.cbl",
                                    "       IDENTIFICATION DIVISION.\n"
                                    "       PROGRAM-ID. INLINE.\n"
                                    "       DATA DIVISION.\n"
                                    "       WORKING-STORAGE SECTION.\n"
                                    "       >>IF DEBUG DEFINED\n"
                                    "       01 DBG-ON PIC X(10).\n"
                                    "       >>ELSE\n"
                                    "       01 DBG-OFF PIC X(2).\n"
                                    "       >>END-IF\n"
                                    "       PROCEDURE DIVISION.\n"
                                    "       >>CALLINTERFACE DLL\n"
                                    "           CALL 'SUB'\n"
                                    "           STOP RUN.\n");
  // There is no copybook path here: the directives are in the program itself, and no symbol is
  // given, so the >>ELSE branch must be taken.
  const KorvaneRun r = korvane({"parse", inline_if, "--errors"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json doc = r.json();
  // The warnings must be empty as well, so neither the unused branch nor >>CALLINTERFACE may leave
  // a message.
  EXPECT_TRUE(doc["errors"].empty() && doc["warnings"].empty()) << doc["warnings"];
  const std::set<std::string> names = data_names(doc["ast"]);
  EXPECT_EQ(names.count("DBG-ON"), 0u);
  EXPECT_EQ(names.count("DBG-OFF"), 1u);
  // The program has no paragraph name after PROCEDURE DIVISION, and its statements are still found
  // under the first entry of the paragraph list.
  const Json statements = doc["ast"]["divisions"]["PROCEDURE"]["paragraphs"][0]["statements"];
  // The two statements are the CALL and the STOP RUN. If the directive above the CALL took the
  // text after it along, the count would differ. The check is fatal because the next line indexes
  // the list.
  ASSERT_EQ(statements.size(), 2u) << statements;
  EXPECT_EQ(statements[0]["statement_type"], "CALL");
}

// A copybook's >>DEFINE holds in the program after its COPY, for `parse`
// and `expand` alike (the command line reads the text and its copybooks in
// the compiler's order); the program's own directive problems are still
// warning lines on standard error, once.
TEST(ParseWithCopybooks, CopybookDefinitionsHoldAfterTheCopy) {
  // The symbol is set only in the copybook. The program can see it after the COPY only if
  // directives and copybooks are handled in one pass, in the order of the text.
  put("order/SETTINGS.cpy", "       >>DEFINE LEVEL AS 2\n       01 SET-REC PIC X.\n");
  const std::string source = put("order/order.cbl",
                                 "       IDENTIFICATION DIVISION.\n"
                                 "       PROGRAM-ID. ORDER.\n"
                                 "       DATA DIVISION.\n"
                                 "       WORKING-STORAGE SECTION.\n"
                                 "       COPY SETTINGS.\n"
                                 "       >>IF LEVEL = 2\n"
                                 "       01 LEVEL-TWO PIC X.\n"
                                 "       >>ELSE\n"
                                 "       01 LEVEL-OTHER PIC X.\n"
                                 "       >>END-IF\n"
                                 "       >>END-IF\n"
                                 "       PROCEDURE DIVISION.\n"
                                 "           STOP RUN.\n");
  const std::string dir = (testing::cli_scratch() / "copybooks" / "order").string();
  for (const char* command : {"parse", "expand"}) {
    SCOPED_TRACE(command);
    const KorvaneRun r = korvane({command, source, "--copybook-path", dir});
    ASSERT_EQ(r.status, 0) << r.err;
    // An exact comparison shows that the warning is written once, even though the command handles
    // both directives and copybooks.
    EXPECT_EQ(r.err, "warning: >>END-IF without matching >>IF at line 11\n");
    const std::string text = r.json().dump();
    EXPECT_NE(text.find("LEVEL-TWO"), std::string::npos);
    EXPECT_EQ(text.find("LEVEL-OTHER"), std::string::npos);
    // The warning belongs to standard error alone and must not be repeated inside the document.
    EXPECT_EQ(text.find("without matching"), std::string::npos);
  }
}

TEST(ParseWithCopybooks, ExpansionWarningsJoinTheParseWarnings) {
  // The control character inside the literal is there to make the expansion produce a warning. The
  // text is otherwise an ordinary data item, so the parse itself can succeed.
  put("warn/CTLBOOK.cpy", "       01  CTL-ITEM PIC X VALUE '\x01'.\n");
  const std::string source = put("warn/ctl.cbl",
                                 "       IDENTIFICATION DIVISION.\n"
                                 "       PROGRAM-ID. CTL.\n"
                                 "       DATA DIVISION.\n"
                                 "       WORKING-STORAGE SECTION.\n"
                                 "       COPY CTLBOOK.\n"
                                 "       PROCEDURE DIVISION.\n"
                                 "           STOP RUN.\n");
  const std::string dir = (testing::cli_scratch() / "copybooks" / "warn").string();
  const Json expanded = korvane({"expand", source, "--copybook-path", dir}).json();
  // The expected warnings are taken from expand and not written out here, so the test compares the
  // two commands and does not depend on the wording.
  const Json& expected = expanded["statistics"]["warnings"];
  // An empty list would let the loop below pass without checking anything, so it ends the test
  // here.
  ASSERT_FALSE(expected.empty());
  const Json warnings =
      korvane({"parse", source, "--copybook-path", dir, "--errors"}).json()["warnings"];
  // Each expansion warning must be among the parse warnings; the parser may add others, so the
  // lists are not compared for equality.
  for (const Json& w : expected)
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), w), warnings.end()) << w;
}

// Free-format text keeps its columns through the expansion: a COPY and
// copybook entries in columns 1 to 7 are not taken for a sequence area.
TEST(ParseWithCopybooks, FreeFormatSourceKeepsItsColumns) {
  // Read as fixed format, the first line would lose "01 FRE" as its sequence area, and the next
  // "E" would be taken for the indicator in column 7. The level number would be gone and no item
  // declared.
  put("free/FREEREC.cpy", "01 FREE-ID PIC 9(3).\n01 FREE-NAME PIC X(8).\n");
  const std::string source = put("free/free.cbl",
                                 "IDENTIFICATION DIVISION.\n"
                                 "PROGRAM-ID. FREEPROG.\n"
                                 "DATA DIVISION.\n"
                                 "WORKING-STORAGE SECTION.\n"
                                 "COPY FREEREC.\n"
                                 "PROCEDURE DIVISION.\n"
                                 "MAIN-PARA.\n"
                                 "    DISPLAY FREE-ID FREE-NAME.\n"
                                 "    STOP RUN.\n");
  const std::string dir = (testing::cli_scratch() / "copybooks" / "free").string();
  // The first round gives no option, so the format has to be detected from the text; the other two
  // state it in the two ways the command offers. All three must give the same result.
  for (const std::vector<std::string>& format :
       {std::vector<std::string>{}, std::vector<std::string>{"--source-format", "free"},
        std::vector<std::string>{"--free-form"}}) {
    std::vector<std::string> args{"parse", source, "--copybook-path", dir, "--errors"};
    args.insert(args.end(), format.begin(), format.end());
    const KorvaneRun r = korvane(args);
    SCOPED_TRACE(format.empty() ? "auto" : format[0]);
    ASSERT_EQ(r.status, 0) << r.err;
    const Json doc = r.json();
    EXPECT_EQ(doc["program_id"], "FREEPROG");
    EXPECT_EQ(doc["errors"], Json::array());
    const std::set<std::string> names = data_names(doc["ast"]);
    EXPECT_EQ(names.count("FREE-ID"), 1u);
    EXPECT_EQ(names.count("FREE-NAME"), 1u);
  }
}

// The sample corpus programs parse with their copybook folders: no errors,
// no unsupported statement. A program may only stop at a copybook that the
// corpus does not hold at all (system copybooks of the transaction monitor
// and the message queue product).
TEST(ParseWithCopybooks, CorpusProgramsParseWithTheirCopybooks) {
  KORVANE_REQUIRE_CORPUS();
  const fs::path root = testing::corpus_dir();
  std::vector<std::string> search;
  std::set<std::string> held;
  // One walk over the corpus gathers two things: the folders whose name begins with "cpy", used as
  // search paths, and the names of all .cpy files, wherever they are, used to judge a copybook
  // that was not found.
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_directory() && e.path().filename().string().rfind("cpy", 0) == 0)
      search.push_back(e.path().string());
    if (e.path().extension() == ".cpy") held.insert(e.path().stem().string());
  }
  // The directory iterator gives no fixed order. Sorting makes the search order the same on every
  // run, which matters if two folders hold a book of the same name.
  std::sort(search.begin(), search.end());
  std::size_t parsed = 0;
  for (const fs::path& program : testing::cli_corpus_sample()) {
    SCOPED_TRACE(program.string());
    std::vector<std::string> args{"parse", program.string(), "--errors", "--compact"};
    // The option is repeated for each folder, since it takes one directory at a time.
    for (const std::string& dir : search) args.insert(args.end(), {"--copybook-path", dir});
    const KorvaneRun r = korvane(args);
    if (r.status == 1) {
      const auto at = r.err.find("Copybook '");
      ASSERT_NE(at, std::string::npos) << r.err;
      // "Copybook '" has 10 characters, so the name starts at position at + 10 and ends before the
      // next quote. For "Copybook 'INNER-GONE' not found" with at = 0, the name starts at 10, the
      // quote is at 20, and the length is 20 - 0 - 10 = 10. A heading such as "3 copybooks not
      // found:" does not match, because of its small c.
      const std::string name = r.err.substr(at + 10, r.err.find('\'', at + 10) - at - 10);
      // A book that the corpus holds must have been found, so a name from the collected set means
      // the search went wrong. Any other name is an accepted reason to stop.
      EXPECT_EQ(held.count(name), 0u) << "a corpus copybook was not found: " << name;
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    const Json doc = r.json();
    EXPECT_EQ(doc["errors"], Json::array());
    // Warnings are allowed in general. Only two kinds fail the test: a statement the parser does
    // not support, and a COPY that was left out although search paths were given.
    for (const Json& w : doc["warnings"]) {
      const std::string text = w;
      EXPECT_EQ(text.find("Unsupported statement"), std::string::npos) << text;
      EXPECT_EQ(text.find("not expanded"), std::string::npos) << text;
    }
    // Programs that stopped at a missing copybook are not counted. The exact check on the total at
    // the end keeps the test from passing when more programs stop early than expected.
    ++parsed;
  }
  // The batch programs and the others whose copybooks are all in the corpus
  // (CBTRN02C, COPAUS2C, PAUDBUNL).
  EXPECT_EQ(parsed, 3u);
}

}  // namespace
}  // namespace korvane
