#pragma once

// Runs the built `korvane` binary for end-to-end tests: exit status,
// standard output and standard error, and a per-process scratch directory.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "korvane/support/json.hpp"
#include "scratch_dir.hpp"
#include "test_paths.hpp"

extern char** environ;

namespace korvane::testing {

struct KorvaneRun {
  int status = -1;  // exit status; -1 when the process did not exit normally
  std::string out;
  std::string err;
  Json json() const { return Json::parse(out); }
};

// One scratch directory per test process, removed at the end.
inline std::filesystem::path cli_scratch() {
  static const std::filesystem::path dir = make_scratch_dir("korvane-cli-run-");
  return dir;
}

// Starts the binary with `args` and the descriptors `actions` sets up;
// returns its pid, -1 when it could not be started.
inline pid_t spawn_korvane(const std::vector<std::string>& args,
                           posix_spawn_file_actions_t& actions) {
  const std::string binary = (binary_dir() / "korvane").string();
  std::vector<std::string> words{binary};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Starts the binary in `cwd` (the test's working directory when empty) with
// standard input empty and standard output and error going to `out` and
// `err`; returns its pid, -1 when it could not be started.
inline pid_t start_korvane(const std::vector<std::string>& args, const std::filesystem::path& out,
                           const std::filesystem::path& err,
                           const std::filesystem::path& cwd = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  return spawn_korvane(args, actions);
}

// Waits for a binary started by start_korvane and reads what it wrote.
inline KorvaneRun finish_korvane(pid_t pid, const std::filesystem::path& out,
                                 const std::filesystem::path& err) {
  KorvaneRun r;
  int wstatus = 0;
  if (pid > 0 && ::waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
    r.status = WEXITSTATUS(wstatus);
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

// Runs the binary in `cwd` (the test's working directory when empty), with
// its output files in `scratch`.
inline KorvaneRun run_korvane(const std::vector<std::string>& args,
                              const std::filesystem::path& scratch,
                              const std::filesystem::path& cwd = {}) {
  const auto out = scratch / "run-stdout.txt";
  const auto err = scratch / "run-stderr.txt";
  return finish_korvane(start_korvane(args, out, err, cwd), out, err);
}

inline std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

// Help lines several commands share, as their help pages show them: the
// source-format options and the profiling options.
inline const std::string kSourceFormatHelp =
    "  --source-format {auto,fixed,free}\n"
    "                        How to interpret source columns (default: auto).\n"
    "                        'fixed' forces fixed-format normalization -- columns\n"
    "                        1-6 are stripped even when they hold change-tracking\n"
    "                        tags rather than blanks or sequence numbers; 'free'\n"
    "                        disables normalization entirely\n"
    "  --free-form           Legacy free-form hint; auto-detection may still\n"
    "                        normalize source it classifies as fixed-format. Use\n"
    "                        --source-format=free to disable normalization outright\n";
inline const std::string kProfileHelp =
    "  --profile             Profile reading and parsing the source and the\n"
    "                        command's analysis, and include timing/memory metrics\n"
    "                        in output\n"
    "  --profile-top-n N     Number of top functions to include in profiling output\n"
    "                        (default: 20)\n"
    "  --profile-output PATH\n"
    "                        Write kvprof binary to PATH (.prof for single file,\n"
    "                        directory for batch)\n";

// The options block of a command that parses a program and reports on it.
inline const std::string kAnalysisOptionsHelp =
    "  --compact             Output compact (single-line) JSON instead of pretty-\n"
    "                        printed\n" +
    kSourceFormatHelp +
    "  --dialect {ibm-enterprise}\n"
    "                        COBOL dialect (default: ibm-enterprise)\n"
    "  --error-recovery {fail-fast,collect-all}\n"
    "                        Error recovery mode (default: collect-all)\n"
    "  --copybook-path DIR   Directory to search for copybooks (repeatable)\n"
    "  --define SYMBOL[=VALUE]\n"
    "                        Define a conditional compilation symbol (repeatable)\n"
    "  --output FILE, -o FILE\n"
    "                        Write output to FILE instead of stdout\n" +
    kProfileHelp;

}  // namespace korvane::testing
