// `korvane batch`: collecting files from arguments and glob patterns, the
// per-file entries, the failure count and statuses, worker counts, profiling,
// and the document built from results that lack a parse.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "corpus_sample.hpp"
#include "korvane/cli/commands.hpp"
#include "korvane/cli/commands_internal.hpp"
#include "korvane/frontend/batch.hpp"
#include "run_korvane.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::keys_of;
using testing::KorvaneRun;

// Each test that writes sources keeps them in folders of its own below this one (tree, links,
// fail, same, out, pipe, prof), so one test's files do not turn up in another's globs or
// documents.
fs::path dir() { return testing::cli_scratch() / "batch"; }

// The glob test gives cwd because its relative names and patterns resolve against the working
// directory.
KorvaneRun korvane(const std::vector<std::string>& args, const fs::path& cwd = {}) {
  return testing::run_korvane(args, testing::cli_scratch(), cwd);
}

// The name may hold folders and is taken relative to dir(). Callers pass the returned path
// straight to the command as a file argument.
std::string put(const std::string& name, const std::string& text) {
  return testing::write_file_at(dir() / name, text);
}

// The id comes back as the entry's program_id. The text of `says` goes unescaped between single
// quotes, so it must not hold a quote itself; any other byte passes through, which the encoding
// check relies on.
std::string program(const std::string& id, const std::string& says = "HI") {
  return "IDENTIFICATION DIVISION.\nPROGRAM-ID. " + id +
         ".\nPROCEDURE DIVISION.\nMAIN-PARA.\n    DISPLAY '" + says + "'.\n    STOP RUN.\n";
}

// It has no PROGRAM-ID paragraph, so the file can be read but yields exactly one parse error and a
// null program_id. Tests use it for a file that fails in parsing, as opposed to one that cannot be
// read.
const std::string kWithError =
    "IDENTIFICATION DIVISION.\nAUTHOR. SOMEONE.\nPROCEDURE DIVISION.\nMAIN-PARA.\n    CONTINUE.\n";

// Paths keep the order of the document, so comparing the result checks the order of the entries as
// well as their presence.
std::vector<std::string> paths_of(const Json& doc) {
  std::vector<std::string> out;
  for (const Json& e : doc) out.push_back(e["path"].get<std::string>());
  return out;
}

// The page is compared byte for byte, so a change to an option's wording, wrapping or place in the
// command has to be made here too. The profiling options' text comes from kProfileHelp.
const std::string kBatchHelp =
    "usage: korvane batch [-h] [--glob PATTERN] [--workers N] [--encoding ENCODING]\n"
    "                     [--compact] [--dialect {ibm-enterprise}]\n"
    "                     [--error-recovery {fail-fast,collect-all}]\n"
    "                     [--output FILE] [--errors] [--stats] [--profile]\n"
    "                     [--profile-top-n N] [--profile-output PATH]\n"
    "                     [files ...]\n"
    "\n"
    "positional arguments:\n"
    "  files                 Paths to COBOL source files\n"
    "\n"
    "options:\n"
    "  -h, --help            show this help message and exit\n"
    "  --glob PATTERN        Glob pattern to collect source files (repeatable, e.g.\n"
    "                        'src/**/*.cbl')\n"
    "  --workers N           Number of worker processes (default: CPU count)\n"
    "  --encoding ENCODING   File encoding (default: utf-8)\n"
    "  --compact             Output compact (single-line) JSON instead of pretty-\n"
    "                        printed\n"
    "  --dialect {ibm-enterprise}\n"
    "                        COBOL dialect (default: ibm-enterprise)\n"
    "  --error-recovery {fail-fast,collect-all}\n"
    "                        Error recovery mode (default: collect-all)\n"
    "  --output FILE, -o FILE\n"
    "                        Write output to FILE instead of stdout\n"
    "  --errors              Include parse errors and warnings per file\n"
    "  --stats               Include parse statistics per file\n" +
    testing::kProfileHelp +
    "\n"
    "Examples:\n"
    "  korvane batch a.cbl b.cbl c.cbl\n"
    "  korvane batch --glob 'src/**/*.cbl' --workers 4\n";

TEST(BatchCommand, HelpPageAndUsageErrors) {
  const KorvaneRun help = korvane({"batch", "-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, kBatchHelp);
  const KorvaneRun top = korvane({"-h"});
  // The leading newline and indent tie each search to the start of a row in the command list, so a
  // mention of the word elsewhere on the page does not count.
  const auto parse_at = top.out.find("\n    parse ");
  const auto batch_at =
      top.out.find("\n    batch               Parse multiple COBOL files in parallel\n");
  const auto tokenize_at = top.out.find("\n    tokenize ");
  ASSERT_NE(batch_at, std::string::npos) << top.out;
  EXPECT_LT(parse_at, batch_at);
  EXPECT_LT(batch_at, tokenize_at);

  struct Case {
    std::vector<std::string> args;
    std::string last_line;
  };
  // The prefix shows who refuses the arguments: an option that batch does not take is reported as
  // "korvane: error", while a bad value for an option it does take is reported as "korvane batch:
  // error".
  const Case cases[] = {
      {{"batch", "a.cbl", "--copybook-path", "d"},
       "korvane: error: unrecognized arguments: --copybook-path d"},
      {{"batch", "a.cbl", "--source-format", "free"},
       "korvane: error: unrecognized arguments: --source-format free"},
      {{"batch", "a.cbl", "--workers", "many"},
       "korvane batch: error: argument --workers: invalid int value: 'many'"},
      {{"batch", "a.cbl", "--profile-top-n", "x"},
       "korvane batch: error: argument --profile-top-n: invalid int value: 'x'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last_line);
    const KorvaneRun r = korvane(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // The newline on both sides requires the message to be a whole line with other text, such as
    // the usage lines, before it.
    EXPECT_NE(r.err.find("\n" + c.last_line + "\n"), std::string::npos) << r.err;
  }
}

TEST(BatchCommand, CollectsFilesThenGlobMatchesInOrderWithoutDuplicates) {
  put("tree/b.cbl", program("B"));
  put("tree/a.cbl", program("A"));
  put("tree/sub/c.cbl", program("C"));
  put("tree/sub/deeper/d.cbl", program("D"));
  put("tree/.hidden.cbl", program("H"));
  fs::create_directories(dir() / "links");
  // A link left by an earlier run would make create_symlink throw. Removing a path that does not
  // exist is no error, and removing a link leaves its target alone.
  fs::remove(dir() / "links" / "to-a.cbl");
  fs::create_symlink(dir() / "tree" / "a.cbl", dir() / "links" / "to-a.cbl");
  fs::remove(dir() / "links" / "to-sub");
  fs::create_directory_symlink(dir() / "tree" / "sub", dir() / "links" / "to-sub");
  const fs::path cwd = dir() / "tree";
  const KorvaneRun r =
      korvane({"batch", "b.cbl", (cwd / "b.cbl").string(), "./b.cbl", "../links/to-a.cbl",
               "../links/to-sub/c.cbl", "sub/../b.cbl", "--glob", "**/*.cbl", "--glob", "none*.cbl",
               "--glob", "sub/*.cbl", "--compact"},
              cwd);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "warning: glob pattern 'none*.cbl' matched no files\n");
  // The positional files first (same file by another name dropped), then
  // each pattern's matches sorted; names beginning with "." never match.
  EXPECT_EQ(paths_of(r.json()),
            (std::vector<std::string>{"b.cbl", "../links/to-a.cbl", "../links/to-sub/c.cbl",
                                      "sub/deeper/d.cbl"}));
  const Json entry = r.json()[0];
  // These are the keys of a parsed file when neither --errors, --stats nor --profile is given.
  EXPECT_EQ(keys_of(entry), (std::vector<std::string>{"path", "success", "program_id", "ast"}));
  EXPECT_EQ(entry["program_id"], "B");
  EXPECT_EQ(entry["ast"]["program_name"], "B");
  // The first newline is also the last byte, so the compact document is a single line that ends
  // with a newline.
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);

  // A pattern matching nothing, alone: its warning, then no input at all.
  const KorvaneRun none = korvane({"batch", "--glob", "it's*.cbl"}, cwd);
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  // The pattern is quoted the way Python's repr does it: double quotes replace the single ones
  // because the pattern holds an apostrophe.
  EXPECT_EQ(none.err,
            "warning: glob pattern \"it's*.cbl\" matched no files\n"
            "error: No input files specified. Provide file arguments or use --glob.\n");
  const KorvaneRun empty = korvane({"batch"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, "error: No input files specified. Provide file arguments or use --glob.\n");
}

TEST(BatchCommand, FailedFilesAreListedCountedAndEndWithStatusTwo) {
  const std::string good = put("fail/good.cbl", program("GOOD"));
  const std::string bad = put("fail/bad.cbl", kWithError);
  const std::string missing = (dir() / "fail" / "missing.cbl").string();
  // One file for each outcome: parsed, parsed with an error, and not readable. The last two both
  // count as failures, which gives 2 of 3.
  const KorvaneRun r = korvane({"batch", good, bad, missing, "--errors", "--stats"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "warning: 2 of 3 file(s) failed to parse cleanly (see JSON output for details)\n");
  const Json doc = r.json();
  // Parsing the output and writing it again with indent 2 must give the same bytes, which pins the
  // default layout and the final newline.
  EXPECT_EQ(r.out, support::dumps(doc, 2) + "\n");
  ASSERT_EQ(doc.size(), 3u);
  EXPECT_EQ(keys_of(doc[0]), (std::vector<std::string>{"path", "success", "program_id", "ast",
                                                       "errors", "warnings", "statistics"}));
  EXPECT_EQ(doc[0]["errors"], Json::array());
  EXPECT_EQ(keys_of(doc[0]["statistics"]),
            (std::vector<std::string>{"lines_processed", "tokens_processed", "parse_time_seconds",
                                      "memory_peak_mb"}));
  EXPECT_EQ(doc[1]["success"], false);
  EXPECT_EQ(doc[1]["program_id"], nullptr);
  EXPECT_EQ(doc[1]["errors"], Json::array({"PROGRAM-ID is mandatory in IDENTIFICATION DIVISION"}));
  // An unreadable file has these two keys only, even with --errors and --stats. The path is pasted
  // into the JSON text as it is, so the scratch path must not hold a quote or a backslash.
  EXPECT_EQ(doc[2], Json::parse(R"({"path": ")" + missing +
                                R"(", "read_error": "[Errno 2] No such file or directory: ')" +
                                missing + R"('"})"));

  // Every file failed: the same number twice.
  const KorvaneRun all = korvane({"batch", bad, missing, "-o", (dir() / "fail.json").string()});
  // With -o the document leaves standard output empty, but the failure warning still goes to
  // standard error and the status is still 2.
  EXPECT_EQ(all.status, 2);
  EXPECT_EQ(all.out, "");
  EXPECT_EQ(all.err,
            "warning: 2 of 2 file(s) failed to parse cleanly (see JSON output for details)\n");
  EXPECT_EQ(Json::parse(testing::read_file(dir() / "fail.json")).size(), 2u);

  // An encoding by name; an unknown one is each file's read error.
  const std::string latin = put("fail/latin.cbl", program("LAT", "caf\xe9"));
  EXPECT_EQ(korvane({"batch", latin}).status, 2);
  const KorvaneRun decoded = korvane({"batch", latin, "--encoding", "latin-1"});
  EXPECT_EQ(decoded.status, 0) << decoded.err;
  EXPECT_EQ(decoded.json()[0]["program_id"], "LAT");
  // An encoding name is not checked as a usage error; the run goes on and the entry carries the
  // message.
  EXPECT_EQ(korvane({"batch", good, "--encoding", "bogus"}).json()[0]["read_error"],
            "unknown encoding: bogus");

  // A worker count the batch parser refuses ends the run before any output.
  const KorvaneRun zero = korvane({"batch", good, "--workers", "0"});
  EXPECT_EQ(zero.status, 1);
  EXPECT_EQ(zero.out, "");
  EXPECT_NE(zero.err.find("workers must be greater than 0"), std::string::npos) << zero.err;
}

TEST(BatchCommand, OneWorkerAndThreeWorkersWriteTheSameDocument) {
  std::vector<std::string> args{"batch"};
  for (int i = 0; i < 7; ++i) {
    const std::string name = "same/p" + std::to_string(i) + ".cbl";
    // The program at index 3 has the error, and the absent file is added after the loop, so
    // failures lie both in the middle and at the end of the list.
    args.push_back(put(name, i == 3 ? kWithError : program("P" + std::to_string(i))));
  }
  args.push_back((dir() / "same" / "absent.cbl").string());
  args.push_back("--errors");
  // The two runs differ in nothing but the worker count. Do not add --stats here: its parse time
  // varies between runs and would break the comparison of bytes.
  std::vector<std::string> one = args, three = args;
  one.insert(one.end(), {"--workers", "1"});
  three.insert(three.end(), {"--workers", "3"});
  const KorvaneRun a = korvane(one);
  const KorvaneRun b = korvane(three);
  EXPECT_EQ(a.status, 2);
  // Three workers may finish in any order, so equal output means that entries are written in the
  // order of the arguments, not of completion.
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.err, b.err);
  EXPECT_EQ(a.json().size(), 8u);
}

// The document is written as the entries come; into a file it holds the
// same bytes as on standard output, and a file that cannot be opened or
// written ends the run with status 1 and no failure count.
TEST(BatchCommand, OutputFileHoldsTheSameBytesAndAnUnwritableOneFails) {
  const std::vector<std::string> files = {
      put("out/a.cbl", program("A")), put("out/b.cbl", kWithError), put("out/c.cbl", program("C"))};
  // The first form gives the indented layout and the second the single-line one.
  for (const char* form : {"--errors", "--compact"}) {
    SCOPED_TRACE(form);
    std::vector<std::string> args{"batch"};
    args.insert(args.end(), files.begin(), files.end());
    args.insert(args.end(), {form, "--workers", "2"});
    const KorvaneRun printed = korvane(args);
    const fs::path target = dir() / "out" / "doc.json";
    // The option is added only after the printed run, so the two runs differ in their destination
    // alone. Both passes of the loop write the same doc.json, and the second document is shorter,
    // so equal bytes also mean that the old content was replaced.
    args.insert(args.end(), {"-o", target.string()});
    const KorvaneRun written = korvane(args);
    EXPECT_EQ(written.status, 2);
    EXPECT_EQ(written.out, "");
    EXPECT_EQ(written.err, printed.err);
    EXPECT_EQ(testing::read_file(target), printed.out);
  }
  const std::string nowhere = (dir() / "out" / "no-such-dir" / "doc.json").string();
  const KorvaneRun unopened = korvane({"batch", files[0], "-o", nowhere});
  EXPECT_EQ(unopened.status, 1);
  EXPECT_EQ(
      unopened.err,
      "error: Cannot write output file: [Errno 2] No such file or directory: '" + nowhere + "'\n");
  // On Linux /dev/full opens normally and fails on writing, which reaches the write error rather
  // than the open error above. One of the two files has a parse error, so the exact match also
  // shows that no failure count follows.
  if (fs::exists("/dev/full")) {
    const KorvaneRun full = korvane({"batch", files[0], files[1], "-o", "/dev/full"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err,
              "error: Cannot write output file: [Errno 28] No space left on device: '/dev/full'\n");
  }
}

// Runs the binary with standard output on `out_fd` and standard error
// dropped; returns the exit status.
int run_with_stdout(const std::vector<std::string>& args, int out_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The child gets its own copy as descriptor 1. out_fd stays open in this process, and the caller
  // has to close it.
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const pid_t pid = testing::spawn_korvane(args, actions);
  // An exit status lies between 0 and 255, so -1 cannot be mistaken for one. It stands for a
  // failed spawn, a failed wait or an end by a signal.
  if (pid < 0) return -1;
  int wstatus = 0;
  if (::waitpid(pid, &wstatus, 0) != pid || !WIFEXITED(wstatus)) return -1;
  return WEXITSTATUS(wstatus);
}

// Entries go from the workers straight to standard output when it is a file
// or a pipe, and through the parent when it takes no splice (a file opened
// for appending): the same bytes every way.
TEST(BatchCommand, StandardOutputAsAPipeOrAnAppendedFileHoldsTheSameBytes) {
  std::vector<std::string> args{"batch"};
  for (int i = 0; i < 9; ++i) {
    const std::string name = "pipe/p" + std::to_string(i) + ".cbl";
    // The program at index 4 fails, so every run in this test ends with status 2, whatever its
    // standard output is.
    args.push_back(put(name, i == 4 ? kWithError : program("Q" + std::to_string(i))));
  }
  args.insert(args.end(), {"--workers", "3", "--errors"});
  for (const bool compact : {false, true}) {
    SCOPED_TRACE(compact);
    std::vector<std::string> run = args;
    if (compact) run.push_back("--compact");
    const KorvaneRun reference = korvane(run);
    EXPECT_EQ(reference.status, 2);

    // A pipe, read after the run: the document fits into it.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    (void)::fcntl(ends[0], F_SETPIPE_SZ, 1 << 20);
    // Nothing reads the pipe until the child has ended, so it is enlarged to 1 << 20, or 1048576,
    // bytes first. A document larger than the pipe would leave the child blocked in write and this
    // process in waitpid.
    EXPECT_EQ(run_with_stdout(run, ends[1]), 2);
    ::close(ends[1]);
    std::string piped;
    char buffer[65536];
    ssize_t n;
    // read returns 0 only when no write end is open any more. That is why ends[1] is closed before
    // the loop; otherwise the loop would wait forever after the last byte.
    while ((n = ::read(ends[0], buffer, sizeof buffer)) > 0)
      piped.append(buffer, static_cast<std::size_t>(n));
    ::close(ends[0]);
    EXPECT_EQ(piped, reference.out);

    const fs::path appended = dir() / "pipe" / "appended.json";
    // The file is written afresh for each layout, so the second pass does not find the first
    // document in it.
    testing::write_file_at(appended, "before\n");
    const int fd = ::open(appended.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(run_with_stdout(run, fd), 2);
    ::close(fd);
    // The earlier line must survive in front of the document, which shows that the output was
    // appended and the file not truncated.
    EXPECT_EQ(testing::read_file(appended), "before\n" + reference.out);
  }
}

TEST(BatchCommand, ProfilingAddsBlocksToParsedFilesAndDumpsIntoTheDirectory) {
  const std::string good = put("prof/good.cbl", program("PROF"));
  const std::string missing = (dir() / "prof" / "gone.cbl").string();
  const fs::path dumps = dir() / "prof" / "dumps";
  const KorvaneRun r = korvane({"batch", good, missing, "--profile", "--profile-top-n", "2",
                                "--profile-output", dumps.string()});
  EXPECT_EQ(r.status, 2);
  const Json doc = r.json();
  ASSERT_TRUE(doc[0].contains("profiling"));
  EXPECT_EQ(keys_of(doc[0]).back(), "profiling");
  // --profile-top-n is an upper limit, so fewer functions than 2 are accepted.
  EXPECT_LE(doc[0]["profiling"]["top_functions"].size(), 2u);
  // The dump takes the source's file name with ".prof" added, inside the given directory: good.cbl
  // becomes good.cbl.prof.
  EXPECT_EQ(doc[0]["profiling"]["prof_file"], (dumps / "good.cbl.prof").string());
  EXPECT_TRUE(fs::is_regular_file(dumps / "good.cbl.prof"));
  // The missing file was never parsed, so there is nothing to profile and its entry stays as it is
  // without --profile.
  EXPECT_FALSE(doc[1].contains("profiling"));

  // Without --profile: no block, no dump.
  const KorvaneRun plain =
      korvane({"batch", good, "--profile-output", (dir() / "prof" / "unused").string()});
  EXPECT_EQ(plain.status, 0);
  EXPECT_FALSE(plain.json()[0].contains("profiling"));
  EXPECT_FALSE(fs::exists(dir() / "prof" / "unused"));
  // A .prof path is refused, with or without --profile, before any parse.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"batch", good, "--profile-output", "x.prof"},
        std::vector<std::string>{"batch", good, "--profile", "--profile-output", "x.prof"}}) {
    const KorvaneRun bad = korvane(args);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err,
              "error: --profile-output in batch mode must be a directory path, not a .prof file\n");
  }
}

// The sample corpus programs, copied into a tree of their folders, parse in
// worker processes found by a recursive glob.
TEST(BatchCommand, ParsesCorpusProgramsInWorkerProcesses) {
  KORVANE_REQUIRE_CORPUS();
  const fs::path root = testing::cli_scratch() / "batch-corpus";
  for (const fs::path& program : testing::cli_corpus_sample()) {
    // The path below the corpus folder is kept, so programs with the same file name in different
    // folders do not overwrite each other.
    const fs::path copy = root / fs::relative(program, testing::corpus_dir());
    fs::create_directories(copy.parent_path());
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
  }
  const KorvaneRun r =
      korvane({"batch", "--glob", "**/*.cbl", "--workers", "4", "--compact", "--errors"}, root);
  EXPECT_EQ(r.status, 0) << r.err;
  // Standard error holds only the lines of the files whose COPY statements
  // were left out, one line each.
  std::size_t start = 0;
  while (start < r.err.size()) {
    const std::size_t end = r.err.find('\n', start);
    // This also guards the loop. A last line without a newline would give npos, and npos + 1 wraps
    // to 0, so the scan would start over without end.
    ASSERT_NE(end, std::string::npos) << r.err;
    const std::string line = r.err.substr(start, end - start);
    EXPECT_TRUE(line.starts_with("warning: ")) << line;
    EXPECT_NE(line.find(" COPY statement(s) not expanded (batch expands no copybooks): "),
              std::string::npos)
        << line;
    start = end + 1;
  }
  const Json doc = r.json();
  std::size_t programs = 0;
  // The files are counted on disk, independently of the command's glob. The comparison of the
  // extension is case-sensitive.
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.path().extension() == ".cbl") ++programs;
  EXPECT_EQ(programs, 4u);  // PAUDBUNL.CBL is not matched
  EXPECT_EQ(doc.size(), programs);
  for (const Json& entry : doc) {
    SCOPED_TRACE(entry["path"].get<std::string>());
    EXPECT_EQ(entry["success"], true);
    EXPECT_TRUE(entry["program_id"].is_string());
  }
}

// The document text the command writes for these results, and its count of
// failed files.
struct Document {
  std::string text;
  std::size_t failed = 0;
};
// `all` turns on the errors, statistics and profiling keys together. The entries take the same
// steps as in a run: _batch_entry builds each one and the writer adds it to the list.
Document document(const std::vector<frontend::BatchFileResult>& results, bool compact, bool all) {
  cli::BatchEntryOptions options;
  options.compact = compact;
  options.errors = options.stats = options.profile = all;
  Document doc;
  // The callback appends to doc by reference, so doc is declared before the writer and outlives
  // it.
  cli::BatchListWriter list([&](std::string_view bytes) { doc.text.append(bytes); }, compact);
  for (std::size_t i = 0; i < results.size(); ++i)
    list.add(cli::_batch_entry(results[i], options, i));
  // The text is complete only after finish. For an empty list add is never called, so "[]" and its
  // newline come from the writer alone.
  list.finish();
  doc.failed = list.failed();
  return doc;
}

// The document from results as the batch parser hands them over, including
// one that has neither a read error nor a parse (its worker vanished), and
// its text, which must be what the JSON writer gives for the same list
// whichever form the worker wrote the program's JSON in.
TEST(BatchCommand, DocumentCountsAFileWithoutAnyResultAsFailed) {
  // The string holds an escaped newline, an escaped quote and a comma followed by a space.
  // Changing the layout of the JSON text must not touch these, nor the nested null and the empty
  // object.
  const Json program = Json::parse(
      R"({"node_type": "Program", "program_name": "OK", "items": [], "x": {"s": "a\n\"b, c",
          "list": [1, 2.5, {"k": null}], "empty": {}}})");
  frontend::BatchParseResult clean;
  clean.success = true;
  clean.ast_json = support::dumps(program, 2);
  clean.program_name = "OK";
  clean.statistics = frontend::ParseStatistics{1, 2, 0.5, 1.0};
  frontend::BatchParseResult with_errors = clean;
  with_errors.errors = {"E"};  // errors, yet successful: not a failure
  // ast_indent has to state the layout in which ast_json was written. The clean result carries
  // indented text and this one compact text, so either output layout has to convert one of them.
  with_errors.ast_json = support::dumps(program, -1);
  with_errors.ast_indent = -1;
  // It has errors but neither a program name nor JSON, so its entry leaves out "program_id" and
  // "ast" rather than giving null.
  frontend::BatchParseResult no_program;
  no_program.errors = {"fatal"};
  frontend::ProfilingResult prof;

  const std::vector<frontend::BatchFileResult> results = {
      {"ok.cbl", std::nullopt, clean, prof},
      {"errs.cbl", "", with_errors, std::nullopt},
      {"none.cbl", std::nullopt, no_program, prof},
      {"unread.cbl", "why", std::nullopt, prof},
      {"vanished.cbl", std::nullopt, std::nullopt, std::nullopt},
  };
  const Document plain = document(results, false, false);
  // none.cbl, unread.cbl and vanished.cbl count as failed. errs.cbl does not, because the count
  // follows the success flag and not the presence of errors.
  EXPECT_EQ(plain.failed, 3u);
  const Json doc = Json::parse(plain.text);
  EXPECT_EQ(plain.text, support::dumps(doc, 2) + "\n");
  EXPECT_EQ(document(results, true, false).text, support::dumps(doc, -1) + "\n");
  EXPECT_EQ(doc[0],
            Json({{"path", "ok.cbl"}, {"success", true}, {"program_id", "OK"}, {"ast", program}}));
  EXPECT_EQ(keys_of(doc[1]), (std::vector<std::string>{"path", "success", "program_id", "ast"}));
  EXPECT_EQ(doc[1]["ast"], program);
  EXPECT_EQ(doc[2], Json::parse(R"({"path": "none.cbl", "success": false})"));
  EXPECT_EQ(doc[3], Json::parse(R"({"path": "unread.cbl", "read_error": "why"})"));
  // A result with neither a parse nor a read error is given a read error of its own, so a reader
  // of the document still finds a reason.
  EXPECT_EQ(keys_of(doc[4]), (std::vector<std::string>{"path", "read_error"}));
  EXPECT_NE(doc[4]["read_error"].get<std::string>().find("not parsed"), std::string::npos);

  const Document full = document(results, true, true);
  EXPECT_EQ(full.failed, 3u);
  const Json with_all = Json::parse(full.text);
  // The keys are taken from the compact text and written again with indent 2, so both layouts must
  // carry the same content when all options are on.
  EXPECT_EQ(document(results, false, true).text, support::dumps(with_all, 2) + "\n");
  EXPECT_EQ(full.text, support::dumps(with_all, -1) + "\n");
  EXPECT_EQ(keys_of(with_all[0]),
            (std::vector<std::string>{"path", "success", "program_id", "ast", "errors", "warnings",
                                      "statistics", "profiling"}));
  // The profiling block is present although no program came out of the parse, since a profile was
  // handed over with the result.
  EXPECT_EQ(keys_of(with_all[2]),
            (std::vector<std::string>{"path", "success", "errors", "warnings", "profiling"}));
  // No statistics record: no "statistics" key; a read error: nothing else.
  EXPECT_EQ(keys_of(with_all[3]), (std::vector<std::string>{"path", "read_error"}));
  EXPECT_EQ(document({}, false, false).text, "[]\n");
  EXPECT_EQ(document({}, true, false).text, "[]\n");
}

}  // namespace
}  // namespace korvane
