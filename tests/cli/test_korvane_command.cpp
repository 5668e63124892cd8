// End-to-end runs of the built `korvane` binary: standard output, standard
// error and exit status of the version and help pages, tokenize, preprocess,
// the input and output failures, usage errors and a corpus run.

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "cobc_harness.hpp"
#include "corpus_sample.hpp"
#include "korvane/support/json.hpp"
#include "korvane/version.hpp"
#include "run_korvane.hpp"
#include "test_paths.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;

using RunResult = testing::KorvaneRun;

// The directory is made on the first call and kept in a function-local static, so all tests in one
// process share it. Names inside it are therefore shared too: a test that writes a name already in
// use works on the same file as the test before it.
fs::path scratch_dir() {
  static const fs::path dir = testing::make_scratch_dir("korvane-cli-test-");
  return dir;
}

// Starts the binary with stdout/stderr in files; returns the pid.
pid_t start(const std::vector<std::string>& args, const fs::path& out, const fs::path& err) {
  return testing::start_korvane(args, out, err);
}

// Takes the pid from `start` together with the same two paths, since the run's text is collected
// from those files. Keeping the two halves apart lets the corpus test start several processes
// before it waits for the first one.
RunResult finish(pid_t pid, const fs::path& out, const fs::path& err) {
  return testing::finish_korvane(pid, out, err);
}

// Runs one command from start to end. Both capture files have fixed names and are used again by
// the next call, so two of these runs must not overlap; the text is carried in the returned
// result, which is why a test can hold several results at once. Runs in parallel need `start` and
// `finish` with files of their own, as in the corpus test.
RunResult korvane(const std::vector<std::string>& args) {
  const fs::path out = scratch_dir() / "stdout.txt";
  const fs::path err = scratch_dir() / "stderr.txt";
  return finish(start(args, out, err), out, err);
}

// Returns a string because it goes straight into an argument list. Tests also compare this exact
// spelling with the path the binary reports back, for instance in `source_file`.
std::string fixture(const std::string& name) {
  return (testing::fixtures_dir() / "cli" / name).string();
}

// `bytes` is written as given and need not be text: the input failure test passes malformed UTF-8
// through here. Several tests write the same name once per case, so each write has to replace the
// former content.
fs::path write_scratch(const std::string& name, const std::string& bytes) {
  return testing::write_file_at(scratch_dir() / name, bytes);
}

// --- Version and help pages ---------------------------------------------------

const std::string kTokenizeHelp =
    "usage: korvane tokenize [-h] [--compact]\n"
    "                        [--source-format {auto,fixed,free} | --free-form]\n"
    "                        [--dialect {ibm-enterprise}] [--output FILE]\n"
    "                        file\n"
    "\n"
    "positional arguments:\n"
    "  file                  Path to the COBOL source file\n"
    "\n"
    "options:\n"
    "  -h, --help            show this help message and exit\n"
    "  --compact             Output compact (single-line) JSON instead of pretty-\n"
    "                        printed\n" +
    testing::kSourceFormatHelp +
    "  --dialect {ibm-enterprise}\n"
    "                        COBOL dialect (default: ibm-enterprise)\n"
    "  --output FILE, -o FILE\n"
    "                        Write output to FILE instead of stdout\n"
    "\n"
    "Examples:\n"
    "  korvane tokenize program.cbl\n"
    "  korvane tokenize program.cbl --free-form\n";

// Compared with the output as a whole, so each space and line wrap counts. The block for the
// source format options comes from the shared `testing::kSourceFormatHelp`, and a change there
// alters both pages. This page has no `--compact` and no `--output`, which agrees with the usage
// error cases that expect `preprocess` to refuse them.
const std::string kPreprocessHelp =
    "usage: korvane preprocess [-h]\n"
    "                          [--source-format {auto,fixed,free} | --free-form]\n"
    "                          [--define SYMBOL[=VALUE]] [--strip-directives]\n"
    "                          file\n"
    "\n"
    "positional arguments:\n"
    "  file                  Path to the COBOL source file\n"
    "\n"
    "options:\n"
    "  -h, --help            show this help message and exit\n" +
    testing::kSourceFormatHelp +
    "  --define SYMBOL[=VALUE]\n"
    "                        Define a conditional compilation symbol (repeatable)\n"
    "  --strip-directives    Strip PROCESS/CBL compiler directives before\n"
    "                        normalizing\n"
    "\n"
    "Examples:\n"
    "  korvane preprocess program.cbl\n"
    "  korvane preprocess program.cbl --define DEBUG\n";

// The version line and the command pages must match to the last byte, while the top page is only
// searched for pieces. Another command in its list would not break this test as long as tokenize
// stays ahead of preprocess.
TEST(KorvaneCommand, VersionAndHelpPages) {
  RunResult v = korvane({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, std::string("korvane ") + korvane::__version__ + "\n");
  EXPECT_EQ(v.err, "");

  RunResult top = korvane({"-h"});
  EXPECT_EQ(top.status, 0);
  // The command list wraps onto the next line once it outgrows the width.
  EXPECT_EQ(top.out.rfind("usage: korvane [-h] [--version]", 0), 0u) << top.out;
  EXPECT_NE(top.out.find("\n\nParse, tokenize, preprocess, and analyze COBOL source files.\n\n"),
            std::string::npos);
  auto tok = top.out.find("\n    tokenize            Tokenize a COBOL source file\n");
  auto pre = top.out.find("\n    preprocess          Preprocess fixed-format COBOL to free-form\n");
  // Both positions are checked for presence because `npos` is the largest value of its type: if
  // the preprocess line were missing, `tok < pre` alone would still hold.
  EXPECT_NE(tok, std::string::npos);
  EXPECT_NE(pre, std::string::npos);
  EXPECT_LT(tok, pre);  // registration order
  EXPECT_NE(top.out.find("  --version             show program's version number and exit\n"),
            std::string::npos);

  // `text` is a reference to one of the page constants above, so rows that expect the same page
  // share one string.
  struct Page {
    std::vector<std::string> args;
    const std::string& text;
  };
  const Page pages[] = {{{"tokenize", "-h"}, kTokenizeHelp},
                        {{"tokenize", "--help"}, kTokenizeHelp},
                        {{"preprocess", "-h"}, kPreprocessHelp},
                        // -h wins over a missing file and later bad options.
                        {{"preprocess", "-h", "--bogus"}, kPreprocessHelp},
                        // A unique prefix of --help.
                        {{"tokenize", "--he"}, kTokenizeHelp}};
  for (const Page& p : pages) {
    // Reads two words from each row, so a row added to `pages` needs at least two arguments.
    SCOPED_TRACE(p.args[0] + " " + p.args[1]);
    RunResult r = korvane(p.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, p.text);
    EXPECT_EQ(r.err, "");
  }
}

// --- Usage errors ----------------------------------------------------------------

TEST(KorvaneCommand, UsageErrorsEndWithStatusTwo) {
  // `last_line` is written without its line breaks; the check below puts a newline in front of it,
  // so the message has to begin a line of its own after the usage text.
  struct Case {
    std::vector<std::string> args;
    std::string last_line;
  };
  // The prefix tells who refuses the arguments. A missing file, a bad choice or a conflict is
  // reported under the command's own name, while words that nobody took are reported under plain
  // `korvane`, value included: `preprocess a -o x` names `-o x`. No row needs a file called `a` to
  // exist, since status 2 is expected here and an unreadable input gives status 1.
  const Case cases[] = {
      // An empty line means `parse`, which needs its file.
      {{}, "korvane parse: error: the following arguments are required: file"},
      {{"--compact"}, "korvane: error: unrecognized arguments: --compact"},
      {{"tokenize"}, "korvane tokenize: error: the following arguments are required: file"},
      {{"tokenize", "a", "--free-form", "--source-format", "free"},
       "korvane tokenize: error: argument --source-format: not allowed with argument --free-form"},
      {{"tokenize", "a", "--dialect", "cobol85"},
       "korvane tokenize: error: argument --dialect: invalid choice: 'cobol85' (choose from "
       "'ibm-enterprise')"},
      {{"tokenize", "a", "--error-recovery", "fail-fast"},
       "korvane: error: unrecognized arguments: --error-recovery fail-fast"},
      {{"preprocess", "a", "-o", "x"}, "korvane: error: unrecognized arguments: -o x"},
      {{"preprocess", "a", "--compact"}, "korvane: error: unrecognized arguments: --compact"},
      {{"tokenize", "a", "--version"}, "korvane: error: unrecognized arguments: --version"},
  };
  for (const Case& c : cases) {
    // Joined from whatever words there are, because the first row has none and `args[0]` would be
    // out of range.
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    RunResult r = korvane(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // `rfind` with position 0 can match only at the very start, so it returns 0 for text that
    // begins with the prefix and `npos` for any other. The same form is used for prefix checks
    // throughout.
    EXPECT_EQ(r.err.rfind("usage: korvane", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\n" + c.last_line), std::string::npos) << r.err;
  }
}

// --- tokenize ------------------------------------------------------------------------

TEST(KorvaneCommand, TokenizeWritesTheTokenDocument) {
  const std::string fixed = fixture("fixed.cbl");
  const std::string free = fixture("free.cbl");
  RunResult pretty = korvane({"tokenize", fixed});
  RunResult compact = korvane({"tokenize", fixed, "--compact"});
  // These two stop the test on failure, since everything below parses or compares the documents
  // that the runs printed.
  ASSERT_EQ(pretty.status, 0) << pretty.err;
  ASSERT_EQ(compact.status, 0);
  EXPECT_EQ(pretty.err, "");
  Json doc = support::loads(pretty.out);
  // Parsing the output and writing it again must give the same bytes, which pins down indentation,
  // separators and escapes without a stored copy. The compact text is compared with the document
  // parsed from the pretty one, so this also shows that the two forms hold the same data.
  EXPECT_EQ(pretty.out, support::dumps(doc, 2) + "\n");
  EXPECT_EQ(compact.out, support::dumps(doc, -1) + "\n");
  // The first newline found is also the last character, so the compact form is a single line.
  EXPECT_EQ(compact.out.find('\n'), compact.out.size() - 1);

  ASSERT_EQ(doc.size(), 2u);
  EXPECT_EQ(doc.begin().key(), "source_file");
  EXPECT_EQ(doc["source_file"], fixed);
  const Json& tokens = doc["tokens"];
  // Entries 0 and 1 are read by index below, so an array that is too short has to end the test
  // here.
  ASSERT_GT(tokens.size(), 4u);
  for (const Json& t : tokens) {
    std::vector<std::string> keys;
    for (auto it = t.begin(); it != t.end(); ++it) keys.push_back(it.key());
    // Order matters as well as presence. These four names are not in alphabetical order, so the
    // comparison holds only while both the writer and `Json` keep the keys in the order they were
    // written.
    EXPECT_EQ(keys, (std::vector<std::string>{"type", "value", "line", "column"}));
    EXPECT_TRUE(t["type"].is_string());
  }
  // Normalised fixed format: the comment line comes back as a token, the
  // sequence and identification areas do not.
  EXPECT_EQ(tokens[0]["type"], "COMMENT");
  EXPECT_EQ(tokens[0]["line"], 1);
  EXPECT_EQ(tokens[1]["type"], "IDENTIFICATION_DIVISION");
  EXPECT_EQ(tokens[1]["line"], 2);
  // Columns count from 1 and are those of the source line: six columns of sequence number and one
  // indicator column come first, so area A starts at 6 + 1 + 1 = 8. Cutting the sequence area off
  // instead of blanking it would change this number.
  EXPECT_EQ(tokens[1]["column"], 8);
  EXPECT_EQ(pretty.out.find("HELLO01"), std::string::npos);
  EXPECT_NE(pretty.out.find("\"value\": \"IT'S ME\""), std::string::npos);

  // --free-form turns normalisation off: the sequence numbers are tokens.
  Json raw = support::loads(korvane({"tokenize", fixed, "--free-form", "--compact"}).out);
  EXPECT_EQ(raw["tokens"][0]["value"], "000100");

  // Free format, non-ASCII text escaped.
  RunResult f = korvane({"tokenize", free, "--compact"});
  ASSERT_EQ(f.status, 0);
  // Searches the raw output, not the parsed document, because parsing turns the escape back into
  // the letter. The doubled backslash in the literal stands for the single one in the JSON text.
  EXPECT_NE(f.out.find("\"value\": \"caf\\u00e9\""), std::string::npos);
  Json fdoc = support::loads(f.out);
  EXPECT_EQ(fdoc["tokens"][0]["type"], "IDENTIFICATION_DIVISION");
  EXPECT_EQ(fdoc["tokens"][0]["column"], 1);
}

TEST(KorvaneCommand, TokenizeOutputFileAndLineEnds) {
  const std::string fixed = fixture("fixed.cbl");
  // The reference for the whole test: the file written by `-o`, the run with an empty path and the
  // rewritten line ends are all compared with this output.
  RunResult to_stdout = korvane({"tokenize", fixed});
  const fs::path out = scratch_dir() / "tokens.json";
  // The target exists before the run, so the comparison below also shows that its old content is
  // gone and not merely added to.
  write_scratch("tokens.json", "old content that is longer than nothing");
  RunResult to_file = korvane({"tokenize", fixed, "-o", out.string()});
  EXPECT_EQ(to_file.status, 0);
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(testing::read_file(out), to_stdout.out);
  // An empty output path means standard output.
  EXPECT_EQ(korvane({"tokenize", fixed, "--output="}).out, to_stdout.out);

  // CR LF and lone CR read as LF.
  std::string text = testing::read_file(fixed);
  // Two copies of the fixture that differ from it only in line ends: `A\nB\n` becomes `A\r\nB\r\n`
  // in one and `A\rB\r` in the other. A lone CR must still count as a line end, or the line and
  // column values in the tokens would differ.
  std::string crlf, cr;
  for (char c : text) {
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    cr += c == '\n' ? '\r' : c;
  }
  for (const auto& [name, bytes] : {std::pair{"crlf.cbl", crlf}, std::pair{"cr.cbl", cr}}) {
    fs::path p = write_scratch(name, bytes);
    Json a = support::loads(korvane({"tokenize", p.string()}).out);
    Json b = support::loads(to_stdout.out);
    // Only the tokens are compared, because `source_file` holds a different path for each copy.
    EXPECT_EQ(a["tokens"], b["tokens"]) << name;
  }
}

// --- preprocess ----------------------------------------------------------------------

TEST(KorvaneCommand, PreprocessAppliesDirectivesDefinesAndNormalisation) {
  const std::string cond = fixture("cond.cbl");
  RunResult r = korvane({"preprocess", cond, "--define", "DEBUG", "--strip-directives"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "\n"
            "       IDENTIFICATION DIVISION.\n"
            "       PROGRAM-ID. COND.\n"
            "       PROCEDURE DIVISION.\n"
            "\n"
            "           DISPLAY 'DEBUG ON'.\n"
            "\n"
            "\n"
            "\n"
            "\n"
            "           STOP RUN.\n");
  EXPECT_EQ(r.err, "warning: >>END-IF without matching >>IF at line 10\n");

  // Without the flag the PROCESS line stays; without --define the text is
  // conditionally compiled all the same, as every command does it: the
  // undefined symbol takes the >>ELSE branch.
  RunResult plain = korvane({"preprocess", cond, "--source-format", "free"});
  EXPECT_EQ(plain.out,
            "       PROCESS NOSEQ\n"
            "       IDENTIFICATION DIVISION.\n"
            "       PROGRAM-ID. COND.\n"
            "       PROCEDURE DIVISION.\n"
            "\n"
            "\n"
            "\n"
            "           DISPLAY 'DEBUG OFF'.\n"
            "\n"
            "\n"
            "           STOP RUN.\n");
  EXPECT_EQ(plain.err, "warning: >>END-IF without matching >>IF at line 10\n");

  // Fixed format is normalised: sequence and identification areas blanked.
  RunResult fixed = korvane({"preprocess", fixture("fixed.cbl")});
  EXPECT_EQ(fixed.status, 0);
  EXPECT_EQ(fixed.out.find("000200"), std::string::npos);
  EXPECT_EQ(fixed.out.find("HELLO01"), std::string::npos);
  // Seven blanks stand where the six sequence columns and the indicator were, so the text still
  // starts in column 8.
  EXPECT_NE(fixed.out.find("       IDENTIFICATION DIVISION."), std::string::npos);
  // --free-form switches normalisation off entirely.
  EXPECT_EQ(korvane({"preprocess", fixture("fixed.cbl"), "--free-form"}).out,
            testing::read_file(fixture("fixed.cbl")));
}

// Debugging lines come out as the compiler reads them (cobc -E shows the
// same lines): with WITH DEBUGGING MODE the >>D marker or the D indicator
// goes and the statement stays; without it the line is emptied.
TEST(KorvaneCommand, PreprocessSettlesDebuggingLines) {
  const std::string debugging =
      "ENVIRONMENT DIVISION.\nCONFIGURATION SECTION.\nSOURCE-COMPUTER. X WITH DEBUGGING MODE.\n";
  const std::string free_head = "IDENTIFICATION DIVISION.\nPROGRAM-ID. FR.\n";
  // The marker is replaced by blanks of the same width. `>>D DISPLAY` turns into three blanks plus
  // the one already there, so the statement starts in column 5, and `  >>d`, a lower case marker
  // with no statement, leaves a line of five blanks. Without debugging mode both lines come out
  // with no characters at all.
  const std::string free_body =
      "PROCEDURE DIVISION.\n    DISPLAY 'ALWAYS'\n>>D DISPLAY 'DEBUG'\n  >>d\n    STOP RUN.\n";
  const std::string fixed_head = "000100 IDENTIFICATION DIVISION.\n000200 PROGRAM-ID. FX.\n";
  const std::string fixed_debugging =
      "000210 ENVIRONMENT DIVISION.\n000220 CONFIGURATION SECTION.\n"
      "000230 SOURCE-COMPUTER. X WITH DEBUGGING MODE.\n";
  // Covers both ways to mark a line in fixed format: a D in column 7 and `>>D` from column 8.
  // Blanking either one leaves the statement in column 12, after eleven blanks.
  const std::string fixed_body =
      "000300 PROCEDURE DIVISION.\n000400     DISPLAY 'ALWAYS'\n000500D    DISPLAY 'D-LINE'\n"
      "000600 >>D DISPLAY 'MARKED'\n000700     STOP RUN.\n";
  const std::string fixed_out_head = "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. FX.\n";
  const std::string fixed_out_debugging =
      "       ENVIRONMENT DIVISION.\n       CONFIGURATION SECTION.\n"
      "       SOURCE-COMPUTER. X WITH DEBUGGING MODE.\n";
  struct Case {
    const char* name;
    std::string source;
    std::string expected;
  };
  // Each format appears twice, and its two sources differ only in the paragraph that turns
  // debugging mode on, so any other difference in the output comes from that clause.
  const Case cases[] = {
      {"free, no debugging mode", free_head + free_body,
       free_head + "PROCEDURE DIVISION.\n    DISPLAY 'ALWAYS'\n\n\n    STOP RUN.\n"},
      {"free, debugging mode", free_head + debugging + free_body,
       free_head + debugging +
           "PROCEDURE DIVISION.\n    DISPLAY 'ALWAYS'\n    DISPLAY 'DEBUG'\n     \n"
           "    STOP RUN.\n"},
      {"fixed, no debugging mode", fixed_head + fixed_body,
       fixed_out_head + "       PROCEDURE DIVISION.\n           DISPLAY 'ALWAYS'\n\n\n"
                        "           STOP RUN.\n"},
      {"fixed, debugging mode", fixed_head + fixed_debugging + fixed_body,
       fixed_out_head + fixed_out_debugging +
           "       PROCEDURE DIVISION.\n           DISPLAY 'ALWAYS'\n"
           "           DISPLAY 'D-LINE'\n           DISPLAY 'MARKED'\n           STOP RUN.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = write_scratch("debugging-lines.cbl", c.source);
    // No `--source-format` is passed, so the rows also depend on free and fixed sources being told
    // apart by their text.
    const RunResult r = korvane({"preprocess", p.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.expected);
    EXPECT_EQ(r.err, "");
  }
}

// A comment entry (AUTHOR, INSTALLATION, ...) runs on over area B lines in
// fixed format, while free format ends it with its line: the lines that go
// on with it come out as floating comments, the text in its columns, and
// cobc -free compiles the output into the program the fixed source is.
TEST(KorvaneCommand, PreprocessKeepsCommentEntriesComments) {
  struct Case {
    const char* name;
    std::string source;
    std::string expected;
  };
  // In the first row `A. N. OTHER` starts in column 12 of the source and again in the output,
  // where five blanks, `*>` and four blanks make up the eleven columns before it. DATA DIVISION
  // inside the entry must not be taken for a header, nor the lone quotes for the start of a
  // literal. Text on the same line as the paragraph name stays as it is, and CE1, the line after
  // PROGRAM-ID, stays code.
  const Case cases[] = {
      {"entry on the lines after its paragraph, through blank and comment lines",
       "000100 IDENTIFICATION DIVISION.\n000200 PROGRAM-ID.\n000300     CE1.\n"
       "000400 AUTHOR.\n000500     A. N. OTHER, DATA DIVISION.\n000600* NOTE\n000700\n"
       "000800     DON'T \"QUOTE.\n000900 INSTALLATION. SOME PLACE\n001000     AND MORE.\n"
       "001100 DATE-WRITTEN. TODAY.\n001200 ENVIRONMENT DIVISION.\n001300 PROCEDURE DIVISION.\n"
       "001400     DISPLAY \"OK\"\n001500         \" THEN\".\n001600     STOP RUN.\n",
       "       IDENTIFICATION DIVISION.\n       PROGRAM-ID.\n           CE1.\n"
       "       AUTHOR.\n     *>    A. N. OTHER, DATA DIVISION.\n\n\n"
       "     *>    DON'T \"QUOTE.\n       INSTALLATION. SOME PLACE\n     *>    AND MORE.\n"
       "       DATE-WRITTEN. TODAY.\n       ENVIRONMENT DIVISION.\n       PROCEDURE DIVISION.\n"
       "           DISPLAY \"OK\"\n               \" THEN\".\n           STOP RUN.\n"},
      {"lower case paragraph name; text in area A ends the entry",
       "000100 ID DIVISION.\n000200 PROGRAM-ID. CE2.\n000300 security.\n000400     NONE\n"
       "000500 ENVIRONMENT DIVISION.\n000600 DATA DIVISION.\n000700 WORKING-STORAGE SECTION.\n"
       "000800 01  W\n000900     PIC X VALUE \"A\".\n001000 PROCEDURE DIVISION.\n"
       "001100     DISPLAY W\n001200     STOP RUN.\n",
       "       ID DIVISION.\n       PROGRAM-ID. CE2.\n       security.\n     *>    NONE\n"
       "       ENVIRONMENT DIVISION.\n       DATA DIVISION.\n       WORKING-STORAGE SECTION.\n"
       "       01  W\n           PIC X VALUE \"A\".\n       PROCEDURE DIVISION.\n"
       "           DISPLAY W\n           STOP RUN.\n"},
      {"free-format lines after >>SOURCE stand as written",
       "000100 IDENTIFICATION DIVISION.\n000200 PROGRAM-ID. CE3.\n       >>SOURCE FORMAT FREE\n"
       "       AUTHOR. ME.\n           PROCEDURE DIVISION.\n           DISPLAY \"FREE\".\n"
       "           STOP RUN.\n",
       "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. CE3.\n\n"
       "       AUTHOR. ME.\n           PROCEDURE DIVISION.\n           DISPLAY \"FREE\".\n"
       "           STOP RUN.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = write_scratch("comment-entries.cbl", c.source);
    const RunResult r = korvane({"preprocess", p.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.expected);
    EXPECT_EQ(r.err, "");
    // Without the compiler only the text checks above apply. Nothing but the compiler comparison
    // may follow this line in the loop, or it would be skipped too.
    if (!testing::cobc_available()) continue;
    // The fixed source as the compiler itself reads it is the reference; the preprocessed text,
    // compiled as free format, has to give the same output.
    const testing::CobcRun fixed = testing::cobc(scratch_dir(), "ce-fixed", c.source, "", true);
    const testing::CobcRun free = testing::cobc(scratch_dir(), "ce-free", r.out, "-free", true);
    ASSERT_TRUE(fixed.compiled) << fixed.output;
    ASSERT_TRUE(free.compiled) << free.output;
    EXPECT_EQ(free.output, fixed.output);
  }
}

// An error that escapes a handler: its description on standard error,
// status 1, nothing on standard output, never an abort.
TEST(KorvaneCommand, ErrorEscapingAHandlerEndsWithStatusOne) {
  // The hyphen stands in column 7, which marks a continuation line in fixed format, and no line
  // comes before it to be continued. The run names the format outright so that column 7 is read as
  // the indicator.
  const fs::path orphan = write_scratch("orphan.cbl", "      -    \"ABC\".\n");
  RunResult r = korvane({"preprocess", orphan.string(), "--source-format", "fixed"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Continuation line 1"), std::string::npos) << r.err;
  // Exactly one newline, so the error is a single line without a usage text or a trace around it.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
}

// --- input and output failures ---------------------------------------------------------

TEST(KorvaneCommand, UnreadableInputsFailWithErrorLines) {
  const fs::path dir = scratch_dir() / "a-directory";
  fs::create_directories(dir);
  // Three different ways to break UTF-8. Here `\xe9` announces a three-byte sequence, but a quote
  // follows. `\xc0\xaf` has the right shape but spells 0x2F in two bytes where one is enough, and
  // `\xed\xa0\x80` works out to U+D800, a surrogate. A decoder that checks only lead and
  // continuation bytes would let the last two through.
  const fs::path latin1 = write_scratch("latin1.cbl", "       DISPLAY 'caf\xe9'.\n");
  const fs::path overlong = write_scratch("overlong.cbl", "\xc0\xaf\n");
  const fs::path surrogate = write_scratch("surrogate.cbl", "\xed\xa0\x80\n");
  const std::string missing = (scratch_dir() / "no-such-dir" / "x.cbl").string();
  // A path that goes on below a regular file, which gives a different system error from a missing
  // folder.
  const std::string not_dir = fixture("fixed.cbl") + "/x.cbl";
  struct Case {
    std::string path;
    std::string err;
  };
  // A path that does not exist has a message of its own, without an error number or quotes, while
  // other system errors carry both. The empty string counts as a file that is not found, not as a
  // missing argument, so it ends with status 1 and not 2.
  const Case cases[] = {
      {missing, "error: File not found: " + missing + "\n"},
      {"", "error: File not found: \n"},
      {latin1.string(), "error: Cannot read file (not valid UTF-8): " + latin1.string() + "\n"},
      {overlong.string(), "error: Cannot read file (not valid UTF-8): " + overlong.string() + "\n"},
      {surrogate.string(),
       "error: Cannot read file (not valid UTF-8): " + surrogate.string() + "\n"},
      {dir.string(),
       "error: Cannot read file: [Errno 21] Is a directory: '" + dir.string() + "'\n"},
      {not_dir, "error: Cannot read file: [Errno 20] Not a directory: '" + not_dir + "'\n"},
  };
  // Copied into a vector because the permission case can be added only at run time.
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // Permission checks do not apply to root, so the unreadable case needs
  // an ordinary user.
  if (::geteuid() != 0) {
    const fs::path locked = write_scratch("locked.cbl", "       STOP RUN.\n");
    fs::permissions(locked, fs::perms::none);
    all.push_back({locked.string(), "error: Cannot read file: [Errno 13] Permission denied: '" +
                                        locked.string() + "'\n"});
  }
  const fs::path keep = write_scratch("keep.json", "KEEP");
  for (const Case& c : all) {
    // Both commands must report an unreadable input in the same words, so one expected text serves
    // for the two.
    for (const char* command : {"tokenize", "preprocess"}) {
      SCOPED_TRACE(std::string(command) + " " + c.path);
      RunResult r = korvane({command, c.path});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, c.err);
    }
    // A failed read leaves an existing output file untouched.
    RunResult r = korvane({"tokenize", c.path, "-o", keep.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(testing::read_file(keep), "KEEP");
  }
}

TEST(KorvaneCommand, UnwritableOutputFailsWithoutWritingToStdout) {
  // The parent folder is absent and is not created for the output. The input is a readable
  // fixture, so the target is the only cause of failure.
  const std::string target = (scratch_dir() / "missing-dir" / "out.json").string();
  RunResult r = korvane({"tokenize", fixture("free.cbl"), "-o", target});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "error: Cannot write output file: [Errno 2] No such file or directory: '" +
                       target + "'\n");
  // The scratch directory itself is the target: it exists but cannot be opened as a file to write.
  RunResult d = korvane({"tokenize", fixture("free.cbl"), "-o", scratch_dir().string()});
  EXPECT_EQ(d.status, 1);
  EXPECT_EQ(d.err.rfind("error: Cannot write output file: [Errno 21] Is a directory", 0), 0u);
}

// --- corpus ------------------------------------------------------------------------------

// The sample programs and a copybook of each kind (record layout, screen
// map).
TEST(KorvaneCommand, TokenizesCorpusFilesWithoutACrash) {
  KORVANE_REQUIRE_CORPUS();
  std::vector<fs::path> files = testing::cli_corpus_sample();
  files.push_back(testing::corpus_dir() / "cpy" / "CVACT01Y.cpy");
  files.push_back(testing::corpus_dir() / "cpy-bms" / "COSGN00.CPY");
  // A few processes at a time; each writes its own files.
  const std::size_t batch = 4;
  for (std::size_t i = 0; i < files.size(); i += batch) {
    // Holds the pid, then the paths for standard output, standard error and the JSON document, in
    // the order the binding below takes them apart.
    std::vector<std::tuple<pid_t, fs::path, fs::path, fs::path>> running;
    for (std::size_t k = i; k < std::min(files.size(), i + batch); ++k) {
      // `k` counts over the whole list, not within the batch, so no two runs share a file name.
      const std::string tag = std::to_string(k);
      fs::path json = scratch_dir() / ("corpus-" + tag + ".json");
      fs::path out = scratch_dir() / ("corpus-" + tag + ".out");
      fs::path err = scratch_dir() / ("corpus-" + tag + ".err");
      running.emplace_back(
          start({"tokenize", files[k].string(), "--compact", "-o", json.string()}, out, err), out,
          err, json);
    }
    // `k` now counts within the batch, so the source is `files[i + k]`: with `i` = 4 and `k` = 1
    // that is the sixth file. The checks in this loop are all EXPECT, which carry on after a
    // failure; an ASSERT would leave the test with processes of the batch not yet waited for.
    for (std::size_t k = 0; k < running.size(); ++k) {
      auto& [pid, out, err, json] = running[k];
      RunResult r = finish(pid, out, err);
      SCOPED_TRACE(files[i + k].string());
      // Lexical problems are no failure; only undecodable text may refuse.
      if (r.status == 1) {
        EXPECT_EQ(r.err.rfind("error: Cannot read file (not valid UTF-8): ", 0), 0u) << r.err;
        // A refused input has no document to check, so the JSON file must not be read.
        continue;
      }
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      Json doc = support::loads(testing::read_file(json));
      EXPECT_EQ(doc["source_file"], files[i + k].string());
      // Each document is deleted once it has been checked, so they do not pile up in the scratch
      // directory over the corpus run.
      fs::remove(json);
    }
  }
}

}  // namespace
}  // namespace korvane
