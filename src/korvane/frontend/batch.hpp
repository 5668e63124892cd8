#pragma once

// The batch parser: many source files parsed in worker processes, one result
// per file in input order.
//
// Workers are forked copies of the calling process, so each has its own
// process-wide caches (those assume one thread; threads are never used). The
// parent hands out files over a pipe, each worker's next one queued behind
// the one it works on, and gets each file's result back already in the
// caller's final byte form, which it passes on in input order as soon as
// every earlier file's has been. A worker that dies (crash, signal, early
// exit) fails the file it was working on with a read error saying so, and a
// fresh worker takes over the files still to do, its queued one included;
// the parent never waits on a dead worker.
//
// Files are handed out in input order, never further ahead of the first
// unfinished file than a look-ahead window: at most a window's worth of
// finished results wait, whatever the number of files. They wait in the
// workers' pipes where they fit (and go from there straight to an output
// that takes splice(2) when their turn comes), else in the parent.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/frontend/parser.hpp"
#include "korvane/frontend/profiling.hpp"
#include "korvane/support/json.hpp"
#include "korvane/syntax/parse_errors.hpp"

namespace korvane::frontend {

// The "statistics" object of a parse: what the parse and batch documents and
// the batch workers' wire form write.
Json statistics_json(const ParseStatistics& stats);

// What the batch command reads of one file's parse. The program tree cannot
// cross a process boundary, so it travels in its serialised form.
struct BatchParseResult {
  bool success = false;
  // The program's serialised form (CobolProgram::to_dict) as JSON text in
  // the form `ast_indent` names, when a program was built. It stays text from
  // the worker to the output: the parent only splices it into the document.
  std::optional<std::string> ast_json;
  // Indentation of `ast_json`: 2, or -1 for one line.
  int ast_indent = 2;
  // PROGRAM-ID of the program; meaningful only with `ast`.
  std::optional<std::string> program_name;
  // Text forms of the error records, in order.
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  std::optional<ParseStatistics> statistics;

  // Keeps what the batch command needs of a front-end result. The program's
  // text is written into `text_buffer` (emptied first), so that a caller
  // that parses file after file can hand the last file's buffer back and
  // save growing a new one.
  static BatchParseResult from(const ParseResult& result, int ast_indent = 2,
                               std::string text_buffer = {});
};

struct BatchFileResult {
  std::string path;
  // Why the file could not be read (or why it has no result); empty when it
  // was read.
  std::optional<std::string> read_error;
  std::optional<BatchParseResult> result;
  std::optional<ProfilingResult> profiling;

  // The message that travels from a worker to the parent: the length of the
  // JSON text of everything but the program (8 bytes), that text, then the
  // program's JSON text as it is.
  std::string to_wire() const;
  static BatchFileResult from_wire(std::string_view wire);
};

struct BatchOptions {
  // Worker processes; none means one per processor. Never more than files.
  std::optional<std::int64_t> workers;
  ErrorRecoveryMode error_recovery = ErrorRecoveryMode::COLLECT_ALL;
  DialectType dialect = DialectType::IBM_FLAVOR;
  // Encoding the files are decoded from, by name ("utf-8", "latin-1",
  // "cp037", "utf-16", ...).
  std::string encoding = "utf-8";
  bool enable_profiling = false;
  std::int64_t top_n = 20;
  // Directory for one profile dump per parsed file (profiling only).
  std::optional<std::string> prof_output;
  // Indentation of each program's JSON text (BatchParseResult::ast_json).
  int ast_indent = 2;
  // How many files past the first unfinished one may be handed out; 0 means
  // six per worker. Never fewer than the workers.
  std::size_t lookahead = 0;
  // Test seam: runs in the worker right before a file is read.
  std::function<void(const std::string& path)> before_file;
  // The descriptor the sink writes the entries to, or -1; asked for once,
  // when the first result has come (it may open the output then). An entry
  // whose turn has come and that lies whole in its worker's pipe goes from
  // there straight to it, without passing through this process's memory,
  // and reaches the sink as written; the others (and all of them when the
  // descriptor takes no splice, as a terminal or an append-only file) come
  // with their bytes.
  std::function<int()> output_fd;
};

// One file's piece of the caller's output, as it will be written, and
// whether the file counts as failed.
struct BatchEntry {
  std::string bytes;
  bool failed = false;
  // The bytes already went to the output descriptor (BatchOptions::
  // output_fd); `bytes` is then empty.
  bool written = false;
};
// Turns the result of the file at `index` into its entry. Runs in the
// worker, and in the parent for a file whose worker died.
using BatchRenderer = std::function<BatchEntry(std::size_t index, BatchFileResult&& result)>;
// Takes each file's entry, called in input order (index into the paths).
using BatchSink = std::function<void(std::size_t index, BatchEntry&& entry)>;

// The dump file for each path inside `directory` (BatchOptions::
// prof_output): the file's name plus ".prof", numbered when an earlier path
// has the same name.
std::vector<std::string> profile_dump_paths(const std::vector<std::string>& paths,
                                            const std::string& directory);

// Parses every path (as given) and passes each file's entry to `sink` in
// input order as soon as it and every earlier one are done. Throws
// korvane::Error for a worker count below one, when the profile dumps'
// folder cannot be made or when no worker process can be started; an exception from `sink` ends the
// run (the workers with it).
void stream_files(const std::vector<std::string>& paths, const BatchOptions& options,
                  const BatchRenderer& render, const BatchSink& sink);

// Parses every path (as given) and returns one result per path, in order:
// stream_files with the results collected. Throws as stream_files does.
std::vector<BatchFileResult> parse_files(const std::vector<std::string>& paths,
                                         const BatchOptions& options = {});

}  // namespace korvane::frontend
