// The batch parser: decoding by encoding name, per-file read errors, results
// in input order whatever the number of worker processes, workers that die,
// per-file profiling and the worker-to-parent message form.

#include "korvane/frontend/batch.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "korvane/frontend/batch_internal.hpp"
#include "korvane/support/json.hpp"
#include "scratch_dir.hpp"
#include "test_paths.hpp"

namespace korvane::frontend {
namespace {

namespace fs = std::filesystem;

fs::path scratch() {
  static const fs::path dir = testing::make_scratch_dir("korvane-batch-test-");
  return dir;
}

std::string write_scratch(const std::string& name, const std::string& bytes) {
  return testing::write_file_at(scratch() / name, bytes);
}

std::string program(const std::string& id, const std::string& says = "HI") {
  return "IDENTIFICATION DIVISION.\nPROGRAM-ID. " + id +
         ".\nPROCEDURE DIVISION.\nMAIN-PARA.\n    DISPLAY '" + says + "'.\n    STOP RUN.\n";
}

// No PROGRAM-ID: a program with one error.
const std::string kWithError =
    "IDENTIFICATION DIVISION.\nAUTHOR. SOMEONE.\nPROCEDURE DIVISION.\nMAIN-PARA.\n    CONTINUE.\n";

// The message without the timings, which differ from run to run.
std::string comparable(frontend::BatchFileResult r) {
  if (r.result) r.result->statistics.reset();
  r.profiling.reset();
  return r.to_wire();
}

// --- Reading ---------------------------------------------------------------------------

TEST(Batch, DecodesByEncodingName) {
  struct Case {
    std::string encoding;
    std::string bytes;
    std::string text;  // empty with `error` set
    std::string error;
  };
  const Case cases[] = {
      {"utf-8", "caf\xc3\xa9", "caf\xc3\xa9", ""},
      {"UTF8", "abc", "abc", ""},
      // A byte-order mark stays in the text under utf-8, and goes under utf-8-sig.
      {"utf-8", "\xef\xbb\xbfX", "\xef\xbb\xbfX", ""},
      {"utf-8-sig", "\xef\xbb\xbfX", "X", ""},
      {"latin-1", "caf\xe9", "caf\xc3\xa9", ""},
      {"cp037", "\xc8\xc5\xd3\xd3\xd6\x40\xf1", "HELLO 1", ""},
      {"utf-16",
       std::string("\xff\xfe"
                   "A\0B\0",
                   6),
       "AB", ""},
      {"utf-16", std::string("\xfe\xff\0A\0B", 6), "AB", ""},
      {"utf-8", "ab\xe9z", "",
       "'utf-8' codec can't decode byte 0xe9 in position 2: invalid "
       "continuation byte"},
      {"utf-8", "\x80", "",
       "'utf-8' codec can't decode byte 0x80 in position 0: invalid start byte"},
      {"utf-8", "a\xed\xa0\x80", "",
       "'utf-8' codec can't decode byte 0xed in position 1: invalid continuation byte"},
      {"utf-8", "ab\xe2\x82", "",
       "'utf-8' codec can't decode bytes in position 2-3: unexpected end of data"},
      // Past runs of ASCII longer than a word, on either side of a valid
      // sequence, positions still count every byte.
      {"utf-8",
       "IDENTIFICATION\xc3\xa9"
       "DIVISION.",
       "IDENTIFICATION\xc3\xa9"
       "DIVISION.",
       ""},
      {"utf-8", "0123456789abcdef\xe9", "",
       "'utf-8' codec can't decode byte 0xe9 in position 16: unexpected end of data"},
      {"utf-8", "abcdefghi\xc3\xa9jklmnopqr\xff", "",
       "'utf-8' codec can't decode byte 0xff in position 20: invalid start byte"},
      {"ascii", "a\xe9", "",
       "'ascii' codec can't decode byte 0xe9 in position 1: invalid byte "
       "sequence"},
      {"no-such-codec", "abc", "", "unknown encoding: no-such-codec"},
      {"", "abc", "", "unknown encoding: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding + " " + support::dumps(Json(c.text)));
    std::string error;
    std::optional<std::string> text = decode_text(c.bytes, c.encoding, error);
    if (c.error.empty()) {
      ASSERT_TRUE(text) << error;
      EXPECT_EQ(*text, c.text);
    } else {
      EXPECT_FALSE(text);
      EXPECT_EQ(error, c.error);
    }
  }
}

TEST(Batch, ReadErrorsNameTheFailureAndLineEndsBecomeLineFeeds) {
  std::string error;
  const std::string missing = (scratch() / "nope.cbl").string();
  EXPECT_FALSE(frontend::read_source_file(missing, "utf-8", error));
  EXPECT_EQ(error, "[Errno 2] No such file or directory: '" + missing + "'");
  EXPECT_FALSE(frontend::read_source_file(scratch().string(), "utf-8", error));
  EXPECT_EQ(error, "[Errno 21] Is a directory: '" + scratch().string() + "'");

  const std::string mixed = write_scratch("mixed.cbl", "A\r\nB\rC\n");
  std::optional<std::string> text = frontend::read_source_file(mixed, "utf-8", error);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "A\nB\nC\n");
  // An unknown encoding is that file's read error.
  EXPECT_FALSE(frontend::read_source_file(mixed, "klingon", error));
  EXPECT_EQ(error, "unknown encoding: klingon");
}

// --- The pool ----------------------------------------------------------------------------

TEST(Batch, ResultsComeInInputOrderWhateverTheWorkerCount) {
  const std::vector<std::string> paths = {
      write_scratch("order/p1.cbl", program("P1")),
      write_scratch("order/err.cbl", kWithError),
      (scratch() / "order" / "missing.cbl").string(),
      write_scratch("order/p2.cbl", program("P2")),
      write_scratch("order/latin.cbl", program("P3", "caf\xe9")),
      write_scratch("order/p4.cbl", program("P4")),
      write_scratch("order/p5.cbl", program("P5")),
  };
  std::vector<std::string> reference;
  for (std::optional<std::int64_t> workers :
       {std::optional<std::int64_t>(1), std::optional<std::int64_t>(3),
        std::optional<std::int64_t>(50), std::optional<std::int64_t>()}) {
    SCOPED_TRACE(workers ? std::to_string(*workers) : std::string("default"));
    frontend::BatchOptions options;
    options.workers = workers;
    const std::vector<frontend::BatchFileResult> results = frontend::parse_files(paths, options);
    ASSERT_EQ(results.size(), paths.size());
    std::vector<std::string> got;
    for (std::size_t i = 0; i < results.size(); ++i) {
      EXPECT_EQ(results[i].path, paths[i]);
      got.push_back(comparable(results[i]));
    }
    if (reference.empty()) {
      reference = got;
    } else {
      EXPECT_EQ(got, reference);
    }
  }
  const std::vector<frontend::BatchFileResult> r = frontend::parse_files(paths, {});
  ASSERT_TRUE(r[0].result);
  EXPECT_TRUE(r[0].result->success);
  EXPECT_EQ(r[0].result->program_name, "P1");
  ASSERT_TRUE(r[0].result->ast_json);
  EXPECT_EQ(Json::parse(*r[0].result->ast_json)["program_name"], "P1");
  ASSERT_TRUE(r[0].result->statistics);
  EXPECT_EQ(r[0].result->statistics->lines_processed, 6);

  ASSERT_TRUE(r[1].result);
  EXPECT_FALSE(r[1].result->success);
  EXPECT_TRUE(r[1].result->ast_json);
  EXPECT_EQ(r[1].result->errors,
            std::vector<std::string>{"PROGRAM-ID is mandatory in IDENTIFICATION DIVISION"});

  EXPECT_EQ(r[2].read_error, "[Errno 2] No such file or directory: '" + paths[2] + "'");
  EXPECT_FALSE(r[2].result);
  EXPECT_EQ(r[4].read_error,
            "'utf-8' codec can't decode byte 0xe9 in position 88: invalid continuation byte");

  // The same file read as Latin-1 parses.
  frontend::BatchOptions latin;
  latin.encoding = "latin-1";
  const std::vector<frontend::BatchFileResult> l = frontend::parse_files({paths[4]}, latin);
  ASSERT_TRUE(l[0].result);
  EXPECT_TRUE(l[0].result->success);
  EXPECT_EQ(l[0].result->program_name, "P3");
}

TEST(Batch, AWorkerThatDiesFailsOnlyItsFile) {
  std::vector<std::string> paths;
  for (const char* name : {"a", "killed", "b", "exits", "c", "d", "aborts", "e"})
    paths.push_back(write_scratch(std::string("dead/") + name + ".cbl", program("X")));
  frontend::BatchOptions options;
  options.workers = 2;
  // Runs in the worker process only.
  options.before_file = [](const std::string& path) {
    if (path.find("killed") != std::string::npos) ::raise(SIGKILL);
    if (path.find("exits") != std::string::npos) ::_exit(7);
    if (path.find("aborts") != std::string::npos) throw std::runtime_error("boom");
  };
  const std::vector<frontend::BatchFileResult> results = frontend::parse_files(paths, options);
  ASSERT_EQ(results.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    EXPECT_EQ(results[i].path, paths[i]);
    const bool dies = paths[i].find("killed") != std::string::npos ||
                      paths[i].find("exits") != std::string::npos ||
                      paths[i].find("aborts") != std::string::npos;
    if (!dies) {
      ASSERT_TRUE(results[i].result);
      EXPECT_TRUE(results[i].result->success);
      EXPECT_FALSE(results[i].read_error);
      continue;
    }
    EXPECT_FALSE(results[i].result);
    ASSERT_TRUE(results[i].read_error);
    EXPECT_EQ(results[i].read_error->rfind("worker process died before the file was parsed (", 0),
              0u)
        << *results[i].read_error;
  }
  EXPECT_NE(results[1].read_error->find("killed by signal 9"), std::string::npos);
  EXPECT_NE(results[3].read_error->find("exit status 7"), std::string::npos);
  // An exception escaping a worker ends it (abort), never the parent's code.
  EXPECT_NE(results[6].read_error->find("killed by signal 6"), std::string::npos);

  // The file queued behind the one a worker dies on is not lost with it: a
  // fresh worker parses it.
  frontend::BatchOptions one;
  one.workers = 1;
  one.before_file = options.before_file;
  const std::vector<std::string> queued = {paths[1], paths[0], paths[2], paths[4], paths[5]};
  const std::vector<frontend::BatchFileResult> after = frontend::parse_files(queued, one);
  ASSERT_EQ(after.size(), queued.size());
  ASSERT_TRUE(after[0].read_error);
  EXPECT_NE(after[0].read_error->find("killed by signal 9"), std::string::npos);
  for (std::size_t i = 1; i < after.size(); ++i) {
    SCOPED_TRACE(queued[i]);
    EXPECT_EQ(after[i].path, queued[i]);
    ASSERT_TRUE(after[i].result);
    EXPECT_TRUE(after[i].result->success);
  }

  // Every worker dies: every file fails, and the run still ends.
  frontend::BatchOptions all;
  all.workers = 1;
  all.before_file = [](const std::string&) { ::raise(SIGKILL); };
  const std::vector<frontend::BatchFileResult> dead =
      frontend::parse_files({paths[0], paths[2], paths[4]}, all);
  ASSERT_EQ(dead.size(), 3u);
  for (const frontend::BatchFileResult& r : dead) EXPECT_TRUE(r.read_error && !r.result);
}

// Entries reach the sink in input order, a dead worker's file included,
// and no file starts further ahead of the next entry due than the look-ahead
// window: what bounds the results the parent holds.
TEST(Batch, EntriesStreamInInputOrderWithinTheLookAheadWindow) {
  const fs::path started = scratch() / "window-started";
  fs::create_directories(started);
  std::vector<std::string> paths;
  for (int i = 0; i < 24; ++i) {
    const std::string name = i == 5 ? "killed" : "p" + std::to_string(i);
    paths.push_back(write_scratch("window/" + name + ".cbl", program("W" + std::to_string(i))));
  }
  frontend::BatchOptions options;
  options.workers = 3;
  options.lookahead = 4;
  // Runs in the worker: marks the file as started.
  options.before_file = [started](const std::string& path) {
    testing::write_file_at(started / fs::path(path).filename(), "");
    if (path.find("killed") != std::string::npos) ::raise(SIGKILL);
  };
  std::size_t expected = 0;
  frontend::stream_files(
      paths, options,
      [](std::size_t, frontend::BatchFileResult&& r) {
        return frontend::BatchEntry{r.path, r.read_error.has_value()};
      },
      [&](std::size_t index, frontend::BatchEntry&& entry) {
        EXPECT_EQ(index, expected++);
        EXPECT_EQ(entry.bytes, paths[index]);
        EXPECT_EQ(entry.failed, index == 5);
        const auto count = std::distance(fs::directory_iterator(started), fs::directory_iterator());
        EXPECT_LE(count, static_cast<long>(index + 4)) << "at entry " << index;
      });
  EXPECT_EQ(expected, paths.size());
}

// Writes all of `bytes` to `fd`.
void write_fd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    ASSERT_GT(n, 0) << std::strerror(errno);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Entries go from the workers' pipes straight to an output that takes
// splice (a file, a pipe), the rest through the sink, which writes them to
// the same output: the output holds every entry once, in input order,
// whichever way each came. Entries arrive out of order (the first file
// waits until three later ones are done), one is larger than any pipe, and
// one file's worker dies.
TEST(Batch, EntriesGoStraightToTheOutputOrThroughTheSinkInInputOrder) {
  const fs::path done = scratch() / "direct-done";
  std::vector<std::string> paths;
  for (int i = 0; i < 14; ++i) {
    const std::string name = i == 9 ? "killed" : "d" + std::to_string(i);
    paths.push_back(write_scratch("direct/" + name + ".cbl", program("D" + std::to_string(i))));
  }
  // The text of each file's entry; the fourth is 3 MB.
  auto text_of = [&](std::size_t index, bool died) {
    std::string text = "<" + std::to_string(index) + (died ? " died" : " ") + paths[index];
    if (index == 3) text.append(std::size_t{3} << 20, 'x');
    return text + ">\n";
  };
  std::string expected;
  for (std::size_t i = 0; i < paths.size(); ++i) expected += text_of(i, i == 9);

  struct Output {
    const char* name;
    std::function<int()> open;  // the descriptor, or -1 for none
    bool direct;                // whether entries can go straight there
  };
  const fs::path file = scratch() / "direct" / "out.txt";
  // A pipe is read by a child process that copies it into the file; it is
  // started before the workers, so that it holds none of their pipes.
  pid_t reader = -1;
  const Output outputs[] = {
      {"file", [&] { return ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644); }, true},
      {"pipe",
       [&] {
         int ends[2];
         EXPECT_EQ(::pipe(ends), 0);
         reader = ::fork();
         if (reader == 0) {
           ::close(ends[1]);
           const int to = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
           char buffer[65536];
           ssize_t n;
           while ((n = ::read(ends[0], buffer, sizeof buffer)) > 0) {
             if (::write(to, buffer, static_cast<std::size_t>(n)) != n) ::_exit(1);
           }
           ::_exit(n == 0 ? 0 : 1);
         }
         ::close(ends[0]);
         return ends[1];
       },
       true},
      // An append-only file takes no splice: everything comes through the sink.
      {"append",
       [&] { return ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644); }, false},
      {"none", [&] { return -1; }, false},
  };
  for (const Output& output : outputs) {
    SCOPED_TRACE(output.name);
    fs::remove_all(done);
    fs::create_directories(done);
    const int fd = output.open();
    frontend::BatchOptions options;
    options.workers = 3;
    options.before_file = [&](const std::string& path) {
      if (path == paths[0]) {
        // Waits (in the worker) until three later files are done.
        for (int k = 0; k < 10000; ++k) {
          if (std::distance(fs::directory_iterator(done), fs::directory_iterator()) >= 3) break;
          ::usleep(1000);
        }
      }
      if (path.find("killed") != std::string::npos) ::raise(SIGKILL);
    };
    bool asked = false;
    options.output_fd = [&] {
      EXPECT_FALSE(asked);
      asked = true;
      return fd;
    };
    std::size_t next = 0, written = 0;
    // Without a descriptor the sink writes to the file itself.
    const int sink_fd_for_none = std::string(output.name) == "none"
                                     ? ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                                     : -1;
    frontend::stream_files(
        paths, options,
        [&](std::size_t index, frontend::BatchFileResult&& r) {
          testing::write_file_at(done / std::to_string(index), "");
          return frontend::BatchEntry{text_of(index, r.read_error.has_value()), index == 1};
        },
        [&](std::size_t index, frontend::BatchEntry&& entry) {
          EXPECT_EQ(index, next++);
          EXPECT_EQ(entry.failed, index == 1);
          if (entry.written) {
            EXPECT_TRUE(entry.bytes.empty());
            ++written;
            return;
          }
          EXPECT_EQ(entry.bytes, text_of(index, index == 9));
          write_fd(fd >= 0 ? fd : sink_fd_for_none, entry.bytes);
        });
    if (sink_fd_for_none >= 0) ::close(sink_fd_for_none);
    EXPECT_TRUE(asked);
    EXPECT_EQ(next, paths.size());
    if (fd >= 0) ::close(fd);
    if (reader > 0) {
      int status = 0;
      EXPECT_EQ(::waitpid(reader, &status, 0), reader);
      EXPECT_EQ(status, 0);
      reader = -1;
    }
    const std::string got = testing::read_file(file);
    EXPECT_TRUE(got == expected) << got.size() << " bytes instead of " << expected.size();
    // Small entries that are whole in their pipe when their turn comes go
    // straight out; the dead worker's entry is made here.
    if (output.direct) {
      EXPECT_GT(written, 0u);
      EXPECT_LT(written, paths.size());
    } else {
      EXPECT_EQ(written, 0u);
    }
  }
}

TEST(Batch, ProfilingMeasuresEachParsedFileAndDumpsIntoTheDirectory) {
  // Names that differ only in case are one file on a case-insensitive
  // file system: each dump gets a name of its own there too.
  const std::vector<std::string> paths = {write_scratch("prof/one/x.cbl", program("X1")),
                                          write_scratch("prof/two/x.cbl", program("X2")),
                                          (scratch() / "prof" / "gone.cbl").string(),
                                          write_scratch("prof/three/X.CBL", program("X3"))};
  const std::string dir = (scratch() / "prof" / "dumps" / "deeper").string();
  EXPECT_EQ(frontend::profile_dump_paths(paths, dir),
            (std::vector<std::string>{dir + "/x.cbl.prof", dir + "/x.cbl.2.prof",
                                      dir + "/gone.cbl.prof", dir + "/X.CBL.3.prof"}));
  frontend::BatchOptions options;
  options.workers = 2;
  options.enable_profiling = true;
  options.top_n = 3;
  options.prof_output = dir;
  const std::vector<frontend::BatchFileResult> results = frontend::parse_files(paths, options);
  for (int i : {0, 1, 3}) {
    ASSERT_TRUE(results[i].profiling);
    EXPECT_LE(results[i].profiling->top_functions.size(), 3u);
    EXPECT_EQ(results[i].profiling->prof_file, frontend::profile_dump_paths(paths, dir)[i]);
    EXPECT_TRUE(fs::is_regular_file(*results[i].profiling->prof_file));
  }
  // Not parsed: not measured.
  EXPECT_FALSE(results[2].profiling);
  EXPECT_FALSE(fs::exists(dir + "/gone.cbl.prof"));

  // Without profiling nothing is measured or dumped.
  const std::string quiet = (scratch() / "prof" / "quiet").string();
  frontend::BatchOptions off;
  off.prof_output = quiet;
  EXPECT_FALSE(frontend::parse_files({paths[0]}, off)[0].profiling);
  EXPECT_FALSE(fs::exists(quiet));

  // A dumps' folder that is a file: the run ends before any parse, saying
  // why, and the file stays.
  const std::string taken = write_scratch("prof/taken", "mine");
  frontend::BatchOptions blocked = options;
  blocked.prof_output = taken;
  try {
    frontend::parse_files({paths[0]}, blocked);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot write profile dumps to " + taken + ": Not a directory");
  }
  EXPECT_EQ(testing::read_file(taken), "mine");
}

TEST(Batch, WorkerCountBelowOneIsRejectedAndNoPathsNeedNoWorker) {
  for (std::int64_t n : {0, -2}) {
    frontend::BatchOptions options;
    options.workers = n;
    EXPECT_THROW(frontend::parse_files({"x.cbl"}, options), Error);
  }
  EXPECT_TRUE(frontend::parse_files({}, {}).empty());
}

TEST(Batch, AHandedBackTextBufferOnlyLendsItsRoom) {
  // A worker hands the last file's text buffer to the next file: what it
  // held must not show in the next text, in either layout.
  const frontend::ParseResult parsed = frontend::parse_cobol(program("LENT"), "lent.cbl");
  for (int indent : {2, -1}) {
    const frontend::BatchParseResult fresh = frontend::BatchParseResult::from(parsed, indent);
    std::string stale = "{\"left over\": " + std::string(5000, '7') + "}";
    const auto room = stale.capacity();
    const frontend::BatchParseResult lent =
        frontend::BatchParseResult::from(parsed, indent, std::move(stale));
    ASSERT_TRUE(fresh.ast_json);
    EXPECT_EQ(lent.ast_json, fresh.ast_json) << indent;
    EXPECT_GE(lent.ast_json->capacity(), room);
  }
}

TEST(Batch, MessagesRoundTrip) {
  frontend::BatchFileResult r;
  r.path = "dir/caf\xc3\xa9.cbl";
  frontend::BatchParseResult p;
  p.success = false;
  p.ast_json =
      support::dumps(Json::parse(R"({"node_type": "Program", "x": [1, 2.5, null, "\u00e9"]})"), 2);
  p.program_name = "";
  p.errors = {"E1 at line 2, column 3"};
  p.warnings = {"W1", "W2"};
  p.statistics = frontend::ParseStatistics{12, 34, 0.125, 3.5};
  r.result = p;
  frontend::ProfilingResult prof;
  prof.wall_clock_s = 1.5;
  prof.peak_memory_mb = 0.25;
  prof.top_functions.push_back({"f.cpp:1(f)", 3, 0.5, 1.0, 0.1, 0.3});
  r.profiling = prof;
  for (const frontend::BatchFileResult& original :
       {r, frontend::BatchFileResult{"gone.cbl", "why", {}, {}}}) {
    const frontend::BatchFileResult back = frontend::BatchFileResult::from_wire(original.to_wire());
    EXPECT_EQ(back.to_wire(), original.to_wire());
    EXPECT_EQ(back.profiling, original.profiling);
    EXPECT_EQ(back.read_error, original.read_error);
    if (original.result) {
      ASSERT_TRUE(back.result);
      EXPECT_EQ(back.result->ast_json, original.result->ast_json);
      EXPECT_EQ(back.result->program_name, original.result->program_name);
      EXPECT_EQ(back.result->warnings, original.result->warnings);
      ASSERT_TRUE(back.result->statistics);
      EXPECT_EQ(back.result->statistics->parse_time_seconds, 0.125);
    }
  }
}

}  // namespace
}  // namespace korvane::frontend
