#pragma once

// Shared pieces of the I/O coverage tests: a fixed clock, a scratch folder
// that becomes the working directory for a test, small catalogue and report
// files, and a runner for the coverage programs.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "korvane/io_coverage/io_tally.hpp"
#include "scratch_dir.hpp"
#include "test_paths.hpp"

extern char** environ;

namespace korvane::testing {

// 2024-01-02T03:04:05Z, plus `micros`.
inline io_coverage::CoverageClock fixed_clock(std::int64_t micros = 0) {
  return [micros] {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1704164645) +
                                                 std::chrono::microseconds(micros));
  };
}

inline std::filesystem::path coverage_scratch() {
  static const std::filesystem::path dir = make_scratch_dir("korvane-io-coverage-");
  return dir;
}

// A fresh folder per test under the scratch folder.
inline std::filesystem::path test_folder() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  const auto dir = coverage_scratch() / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Makes `dir` the working directory until the end of the scope.
class InDirectory {
 public:
  explicit InDirectory(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InDirectory() { std::filesystem::current_path(old_); }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::filesystem::path old_;
};

// A catalogue of four variations: two OPEN, one READ, one WRITE.
inline const char* small_catalog() {
  return "id,verb,file_organization,access_mode,qualifiers,status,requires_fd_clauses,"
         "ibm_reference,notes\n"
         "OPEN-INPUT-SEQ,OPEN,SEQUENTIAL,SEQUENTIAL,INPUT,PENDING,true,OPEN statement,\n"
         "OPEN-OUTPUT-SEQ,OPEN,SEQUENTIAL,SEQUENTIAL,OUTPUT,PENDING,TRUE,OPEN statement,"
         "\"output, then close\"\n"
         "READ-SEQ-AT-END,READ,SEQUENTIAL,SEQUENTIAL,AT END,PENDING,false,READ statement,\n"
         "WRITE-REL-INVALID-KEY,WRITE,RELATIVE,RANDOM,INVALID KEY,PENDING,false,"
         "WRITE statement,needs a relative key\n";
}

// A report in which OPEN-INPUT-SEQ passes, READ-SEQ-AT-END fails once and an
// unrelated test is not filed.
inline const char* small_report() {
  return R"({"tests": [
  {"nodeid": "tests/unit/test_open.py::test_open[OPEN-INPUT-SEQ]", "status": "passed",
   "duration": 0.5, "file": "tests/unit/test_open.py", "line_number": 3},
  {"nodeid": "tests/contracts/test_read.py::test_READ-SEQ-AT-END", "status": "passed",
   "duration": 1},
  {"nodeid": "tests/integration/test_read.py::test_READ-SEQ-AT-END", "status": "failed",
   "description": "end of file"},
  {"nodeid": "tests/unit/test_misc.py::test_nothing", "status": "passed"}
]})";
}

inline std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the built program `name` with `args` in `cwd`.
inline ProgramRun run_program(const std::string& name, const std::vector<std::string>& args,
                              const std::filesystem::path& cwd) {
  const std::string binary = (binary_dir() / name).string();
  std::vector<std::string> words{binary};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const auto out = cwd / ".run-stdout";
  const auto err = cwd / ".run-stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ProgramRun r;
  int wstatus = 0;
  if (rc == 0 && ::waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
    r.status = WEXITSTATUS(wstatus);
  r.out = read_file(out);
  r.err = read_file(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return r;
}

}  // namespace korvane::testing
