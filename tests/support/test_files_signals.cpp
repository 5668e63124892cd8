// The files a run is making go when a signal ends it, and a signal held
// off takes effect at the end of the step: each case runs in a child
// process that the signal ends (or, ignored, does not). An output that the
// run reads by the time it is put in place is refused then (in a child too:
// the inputs noted are the process's own).

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "korvane/support/files.hpp"
#include "scratch_dir.hpp"

namespace korvane::support {
namespace {

namespace fs = std::filesystem;

const fs::path& scratch() {
  static const fs::path dir = testing::make_scratch_dir("korvane-files-signals-");
  return dir;
}

bool is_there(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// Runs `body` in a child process; its wait status.
template <typename Body>
int in_child(Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  return wstatus;
}

void make_file(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

TEST(RemovedOnSignal, WhatTheRunIsMakingGoesWithTheSignalThatEndsIt) {
  struct Case {
    const char* name;
    int sig;
    bool ignored;  // the signal was ignored before the run began
    bool kept;     // keep() before the signal
    bool survives;
    bool file_stays;
  };
  const Case cases[] = {
      {"SIGTERM", SIGTERM, false, false, false, false},
      {"SIGINT", SIGINT, false, false, false, false},
      {"SIGHUP", SIGHUP, false, false, false, false},
      {"kept before SIGTERM", SIGTERM, false, true, false, true},
      {"ignored SIGINT", SIGINT, true, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = scratch() / c.name;
    fs::create_directories(dir);
    const fs::path folder = dir / "made";
    const fs::path file = folder / "file.tmp";
    const int wstatus = in_child([&] {
      if (c.ignored) ::signal(c.sig, SIG_IGN);
      std::optional<SignalHold> hold(std::in_place);
      ::mkdir(folder.c_str(), 0755);
      RemovedOnSignal folder_removed(AT_FDCWD, folder.string(), true);
      make_file(file);
      RemovedOnSignal file_removed(AT_FDCWD, file.string());
      hold.reset();
      if (c.kept) {
        file_removed.keep();
        folder_removed.keep();
      }
      ::raise(c.sig);
    });
    if (c.survives) {
      EXPECT_TRUE(WIFEXITED(wstatus)) << wstatus;
    } else {
      ASSERT_TRUE(WIFSIGNALED(wstatus)) << wstatus;
      EXPECT_EQ(WTERMSIG(wstatus), c.sig);
    }
    EXPECT_EQ(is_there(file), c.file_stays);
    EXPECT_EQ(is_there(folder), c.file_stays);
  }
}

TEST(RemovedOnSignal, AProcessForkedMeanwhileLeavesItsParentsFilesAlone) {
  const fs::path file = scratch() / "parent.tmp";
  const int wstatus = in_child([&] {
    make_file(file);
    RemovedOnSignal removed(AT_FDCWD, file.string());
    // A worker the run forks, ended on its own.
    const int child = in_child([] { ::raise(SIGTERM); });
    if (!WIFSIGNALED(child) || !is_there(file)) ::_exit(1);
    removed.keep();
  });
  ASSERT_TRUE(WIFEXITED(wstatus)) << wstatus;
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);
  EXPECT_TRUE(is_there(file));
}

TEST(SignalHold, ASignalSentMeanwhileTakesEffectAtTheEnd) {
  const fs::path done = scratch() / "step-done";
  const int wstatus = in_child([&] {
    {
      const SignalHold hold;
      ::raise(SIGTERM);
      // Still running: the step completes.
      make_file(done);
    }
    // Not reached: the signal ended the run as the hold ended.
    ::unlink(done.c_str());
  });
  ASSERT_TRUE(WIFSIGNALED(wstatus)) << wstatus;
  EXPECT_EQ(WTERMSIG(wstatus), SIGTERM);
  EXPECT_TRUE(is_there(done));
}

std::string text_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(OutputFile, AFileTheRunReadsAfterTheTargetWasExaminedIsNotReplaced) {
  struct Case {
    const char* name;
    const char* read;  // the file the run reads once the text is being written
    const char* link;  // another name of the target, made beforehand
    bool refused;
  };
  const Case cases[] = {
      {"the target", "out", nullptr, true},
      {"the target, hard-linked", "out", "alias", true},
      {"the target by its other name", "alias", "alias", true},
      {"another file", "other", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = scratch() / (std::string("late-") + c.name);
    fs::create_directories(dir);
    const fs::path out = dir / "out";
    std::ofstream(out) << "old";
    std::ofstream(dir / "other") << "other";
    if (c.link) fs::create_hard_link(out, dir / c.link);
    const int wstatus = in_child([&] {
      OutputFile file(out.string());
      file.write("new");
      note_input_file((dir / c.read).string());
      try {
        file.commit();
      } catch (const OutputError& e) {
        ::_exit(e.reason == "is an input of this run" ? 3 : 4);
      }
    });
    ASSERT_TRUE(WIFEXITED(wstatus)) << wstatus;
    EXPECT_EQ(WEXITSTATUS(wstatus), c.refused ? 3 : 0);
    EXPECT_EQ(text_of(out), c.refused ? "old" : "new");
    // No temporary file left beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), c.link ? 3 : 2);
  }
}

}  // namespace
}  // namespace korvane::support
