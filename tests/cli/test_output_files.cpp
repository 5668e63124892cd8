// Every byte written or a clear error: `-o FILE` over each kind of target
// for a streaming command and the two generators, a write that fails half
// way (a full disk, the file size limit), a run ended by a signal at a
// chosen write, two runs writing one file at once, and standard output that
// cannot be written, for all four executables.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "run_korvane.hpp"
#include "scratch_dir.hpp"
#include "test_paths.hpp"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

const fs::path& scratch() {
  static const fs::path dir = make_scratch_dir("korvane-output-files-");
  return dir;
}

fs::path fresh(const std::string& name) {
  static int counter = 0;
  const fs::path dir = scratch() / (name + "-" + std::to_string(++counter));
  fs::create_directories(dir);
  return dir;
}

std::string sample() { return (source_dir() / "samples" / "payroll.cbl").string(); }

// A small copybook of our own for gen-data.
std::string copybook() {
  static const std::string path = write_file_at(scratch() / "REC.cpy",
                                                "       01  CUSTOMER-REC.\n"
                                                "           05  CUST-ID    PIC 9(6).\n"
                                                "           05  CUST-NAME  PIC X(20).\n"
                                                "           05  BALANCE    PIC S9(5)V99.\n");
  return path;
}

struct Command {
  const char* name;
  std::vector<std::string> args;  // -o FILE follows
};

const std::vector<Command>& commands() {
  static const std::vector<Command> all = {
      {"parse (streamed)", {"parse", sample()}},
      {"gen-data", {"gen-data", copybook(), "--rows", "60", "--seed", "3"}},
      {"gen-fixtures json", {"gen-fixtures", sample(), "--seed", "7", "--rows", "2"}},
  };
  return all;
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode;
}

ino_t inode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_ino;
}

mode_t current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Names in `dir` left by a run: a temporary file would show up here.
std::vector<std::string> hidden_names(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name[0] == '.') names.push_back(name);
  }
  return names;
}

// A file name in folders under `dir` that make its path a few bytes short
// of the longest a path may be: a temporary file's longer name beside it
// would not fit.
fs::path near_longest_path(const fs::path& dir) {
  fs::path folder = dir;
  while (folder.string().size() + 2 * 201 < PATH_MAX) folder /= std::string(200, 'd');
  folder /= std::string(PATH_MAX - 8 - folder.string().size(), 'e');
  return folder / "out";
}

// One kind of target: made in `dir`, it returns the path to give -o; the
// check runs after the command with what the command printed without -o.
struct Target {
  const char* name;
  std::function<fs::path(const fs::path& dir)> make;
  bool succeeds;
  std::function<void(const fs::path& dir, const std::string& expected)> check;
  bool root_only = false;
  bool unprivileged_only = false;
};

const std::vector<Target>& targets() {
  static const std::vector<Target> all = {
      {"new file", [](const fs::path& d) { return d / "out"; }, true,
       [](const fs::path& d, const std::string& expected) {
         EXPECT_EQ(read_file(d / "out"), expected);
         EXPECT_EQ(mode_of(d / "out") & 0777, 0666 & ~current_umask());
       }},
      {"regular file with mode 0600",
       [](const fs::path& d) {
         write_file_at(d / "out", "old text");
         fs::permissions(d / "out", fs::perms(0600));
         return d / "out";
       },
       true,
       [](const fs::path& d, const std::string& expected) {
         EXPECT_EQ(read_file(d / "out"), expected);
         EXPECT_EQ(mode_of(d / "out") & 07777, 0600u);
       }},
      {"symbolic link",
       [](const fs::path& d) {
         write_file_at(d / "real", "old text");
         fs::permissions(d / "real", fs::perms(0640));
         fs::create_symlink("real", d / "link");
         return d / "link";
       },
       true,
       [](const fs::path& d, const std::string& expected) {
         EXPECT_TRUE(fs::is_symlink(d / "link"));
         EXPECT_EQ(fs::read_symlink(d / "link"), "real");
         EXPECT_EQ(read_file(d / "real"), expected);
         EXPECT_EQ(mode_of(d / "real") & 07777, 0640u);
       }},
      {"dangling link",
       [](const fs::path& d) {
         fs::create_symlink("absent", d / "link");
         return d / "link";
       },
       true,
       [](const fs::path& d, const std::string& expected) {
         EXPECT_TRUE(fs::is_symlink(d / "link"));
         EXPECT_EQ(read_file(d / "absent"), expected);
       }},
      {"hard link",
       [](const fs::path& d) {
         write_file_at(d / "a", "old text");
         fs::create_hard_link(d / "a", d / "b");
         return d / "a";
       },
       true,
       [](const fs::path& d, const std::string& expected) {
         EXPECT_EQ(inode_of(d / "a"), inode_of(d / "b"));
         EXPECT_EQ(fs::hard_link_count(d / "a"), 2u);
         EXPECT_EQ(read_file(d / "b"), expected);
       }},
      {"FIFO",
       [](const fs::path& d) {
         EXPECT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
         return d / "fifo";
       },
       true,
       [](const fs::path& d, const std::string& expected) {
         EXPECT_TRUE(fs::is_fifo(d / "fifo"));
         EXPECT_EQ(read_file(d / "fifo.read"), expected);
       }},
      {"character device",
       [](const fs::path& d) {
         // The system's null device, under a name of the test's own.
         EXPECT_EQ(::mknod((d / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         return d / "null";
       },
       true,
       [](const fs::path& d, const std::string&) {
         EXPECT_TRUE(fs::is_character_file(d / "null"));
       },
       /*root_only=*/true},
      // A name near the longest a file may have: the temporary file's name
      // must fit too.
      {"new file of a 250-byte name", [](const fs::path& d) { return d / std::string(250, 'n'); },
       true,
       [](const fs::path& d, const std::string& expected) {
         EXPECT_EQ(read_file(d / std::string(250, 'n')), expected);
       }},
      {"file of a 255-byte name",
       [](const fs::path& d) {
         write_file_at(d / std::string(255, 'n'), "old text");
         return d / std::string(255, 'n');
       },
       true,
       [](const fs::path& d, const std::string& expected) {
         EXPECT_EQ(read_file(d / std::string(255, 'n')), expected);
       }},
      {"file at a path near the longest",
       [](const fs::path& d) {
         write_file_at(near_longest_path(d), "old text");
         return near_longest_path(d);
       },
       true,
       [](const fs::path& d, const std::string& expected) {
         EXPECT_EQ(read_file(near_longest_path(d)), expected);
         EXPECT_EQ(hidden_names(near_longest_path(d).parent_path()), std::vector<std::string>{});
       }},
      {"missing folder", [](const fs::path& d) { return d / "missing" / "out"; }, false,
       [](const fs::path& d, const std::string&) { EXPECT_FALSE(fs::exists(d / "missing")); }},
      {"file without write permission",
       [](const fs::path& d) {
         write_file_at(d / "out", "old text");
         fs::permissions(d / "out", fs::perms(0444));
         return d / "out";
       },
       false,
       [](const fs::path& d, const std::string&) {
         EXPECT_EQ(read_file(d / "out"), "old text");
         EXPECT_EQ(mode_of(d / "out") & 07777, 0444u);
       },
       false, /*unprivileged_only=*/true},
      // A file the user may write stays writable by korvane, whatever its
      // folder allows (run as another user by ReadOnlyFolder below when
      // the tests run as root).
      {"writable file in a read-only folder",
       [](const fs::path& d) {
         write_file_at(d / "ro" / "out", "old text");
         fs::permissions(d / "ro" / "out", fs::perms(0640));
         fs::permissions(d / "ro", fs::perms(0555));
         return d / "ro" / "out";
       },
       true,
       [](const fs::path& d, const std::string& expected) {
         EXPECT_EQ(read_file(d / "ro" / "out"), expected);
         EXPECT_EQ(mode_of(d / "ro" / "out") & 07777, 0640u);
         EXPECT_EQ(hidden_names(d / "ro"), std::vector<std::string>{});
         fs::permissions(d / "ro", fs::perms(0755));
       },
       false, /*unprivileged_only=*/true},
      {"new file in a read-only folder",
       [](const fs::path& d) {
         fs::create_directories(d / "ro");
         fs::permissions(d / "ro", fs::perms(0555));
         return d / "ro" / "out";
       },
       false,
       [](const fs::path& d, const std::string&) {
         EXPECT_FALSE(fs::exists(d / "ro" / "out"));
         fs::permissions(d / "ro", fs::perms(0755));
       },
       false, /*unprivileged_only=*/true},
  };
  return all;
}

TEST(OutputFile, EveryTargetKindForEveryWriter) {
  const bool root = ::geteuid() == 0;
  for (const Command& command : commands()) {
    const KorvaneRun printed = run_korvane(command.args, fresh("printed"));
    ASSERT_EQ(printed.status, 0) << command.name << ": " << printed.err;
    ASSERT_FALSE(printed.out.empty()) << command.name;
    for (const Target& target : targets()) {
      if ((target.root_only && !root) || (target.unprivileged_only && root)) continue;
      SCOPED_TRACE(std::string(command.name) + " -o " + target.name);
      const fs::path dir = fresh("target");
      const fs::path path = target.make(dir);
      std::vector<std::string> args = command.args;
      args.insert(args.end(), {"-o", path.string()});
      // A FIFO's reader drains it into a file while the command writes.
      std::thread reader;
      if (fs::is_fifo(path)) {
        reader = std::thread([path, dir] {
          const std::string bytes = read_file(path);
          write_file_at(dir / "fifo.read", bytes);
        });
      }
      const KorvaneRun r = run_korvane(args, fresh("run"));
      if (reader.joinable()) {
        // A reader still waiting for a writer is let go.
        const int unblock = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (unblock >= 0) ::close(unblock);
        reader.join();
      }
      EXPECT_EQ(r.out, "");
      if (target.succeeds) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
      } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("error: Cannot write output file: [Errno ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      }
      target.check(dir, printed.out);
      EXPECT_EQ(hidden_names(dir), std::vector<std::string>{});
    }
  }
}

// Runs `args` with the file size limited to `limit` bytes (a full disk in
// miniature: the write past it fails with EFBIG) and SIGXFSZ at `action`,
// as a shell's `ulimit -f` leaves it (its default) or ignored.
// While it lives, the file size limit is `limit` bytes and SIGXFSZ is at
// `action`; the processes started then inherit both.
class FileLimit {
 public:
  FileLimit(rlim_t limit, void (*action)(int)) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    struct rlimit small = saved_;
    small.rlim_cur = limit;
    struct sigaction set {};
    set.sa_handler = action;
    ::sigaction(SIGXFSZ, &set, &previous_);
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::sigaction(SIGXFSZ, &previous_, nullptr);
  }
  FileLimit(const FileLimit&) = delete;
  FileLimit& operator=(const FileLimit&) = delete;

 private:
  struct rlimit saved_ {};
  struct sigaction previous_ {};
};

KorvaneRun run_with_file_limit(const std::vector<std::string>& args, rlim_t limit,
                               void (*action)(int)) {
  const fs::path io = fresh("limited");
  pid_t pid = 0;
  {
    const FileLimit limited(limit, action);
    pid = start_korvane(args, io / "out", io / "err");
  }
  return finish_korvane(pid, io / "out", io / "err");
}

// The write past the limit is a failed write like any other, whether or
// not SIGXFSZ is ignored: the signal's default would end the run without a
// word of why.
TEST(OutputFile, AFailedWriteLeavesTheOldFileWhole) {
  for (const Command& command : commands()) {
    for (void (*action)(int) : {SIG_IGN, SIG_DFL}) {
      SCOPED_TRACE(std::string(command.name) + (action == SIG_IGN ? ", ignored" : ", default"));
      const fs::path dir = fresh("half");
      const std::string old_text = "old text, to stay whole\n";
      write_file_at(dir / "out", old_text);
      std::vector<std::string> args = command.args;
      args.insert(args.end(), {"-o", (dir / "out").string()});
      // Room for the error line on standard error, not for the document.
      const KorvaneRun r = run_with_file_limit(args, 1024, action);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "error: Cannot write output file: [Errno 27] File too large: '" +
                           (dir / "out").string() + "'\n");
      EXPECT_EQ(read_file(dir / "out"), old_text);
      EXPECT_EQ(hidden_names(dir), std::vector<std::string>{});
    }
  }
}

#if defined(__x86_64__)
// Starts the binary on `args` under ptrace, standard output and error into
// `io`/out and `io`/err, stopped at its exec with system-call stops on;
// none where the system allows no tracing.
std::optional<pid_t> start_traced(const std::vector<std::string>& args, const fs::path& io) {
  const std::string binary = (binary_dir() / "korvane").string();
  std::vector<std::string> words{binary};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open((io / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open((io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // The leak check at the end of a run that is still traced cannot stop
    // the process to look.
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(125);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  int wstatus = 0;
  if (::waitpid(pid, &wstatus, 0) != pid) return std::nullopt;
  if (!WIFSTOPPED(wstatus) ||
      ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &wstatus, 0);
    return std::nullopt;
  }
  return pid;
}
#endif

// Runs `args` traced and sends `sig` as the run enters its `nth` write(2)
// into a file under `folder`, then lets it go on untraced: a signal in the
// middle of writing the output, at a known point. The wait status, none
// where the system allows no tracing; `hit` tells whether the run came to
// that write at all (it ran to its end otherwise).
std::optional<int> signalled_at_write(const std::vector<std::string>& args, const fs::path& folder,
                                      int nth, int sig, const fs::path& io, bool& hit) {
  hit = false;
#if !defined(__x86_64__)
  (void)args, (void)folder, (void)nth, (void)sig, (void)io;
  return std::nullopt;  // system calls are read for x86-64 only
#else
  const std::string prefix = fs::canonical(folder).string() + "/";
  const std::optional<pid_t> traced = start_traced(args, io);
  if (!traced) return std::nullopt;
  const pid_t pid = *traced;
  int wstatus = 0;
  int writes = 0;
  bool entering = true;
  long deliver = 0;
  while (true) {
    if (::ptrace(PTRACE_SYSCALL, pid, nullptr, deliver) != 0) break;
    deliver = 0;
    if (::waitpid(pid, &wstatus, 0) != pid || !WIFSTOPPED(wstatus)) break;
    if (WSTOPSIG(wstatus) != (SIGTRAP | 0x80)) {
      deliver = WSTOPSIG(wstatus);  // a signal of the run's own
      continue;
    }
    const bool entry = entering;
    entering = !entering;
    if (!entry) continue;
    struct user_regs_struct regs {};
    if (::ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) continue;
    const long call = static_cast<long>(regs.orig_rax);
    if (call != SYS_write && call != SYS_pwrite64 && call != SYS_writev) continue;
    std::error_code ec;
    const std::string target =
        fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(regs.rdi), ec)
            .string();
    if (ec || target.rfind(prefix, 0) != 0 || ++writes < nth) continue;
    // Pending as the write runs: the run takes it as it comes back.
    hit = true;
    ::kill(pid, sig);
    ::ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
    ::waitpid(pid, &wstatus, 0);
    return wstatus;
  }
  return wstatus;
#endif
}

// Runs `args` traced and makes one system call on the file `target` fail
// with `err`: the second write(2) to it (the first made short, a few
// bytes, so that the old text is half overwritten by then), or its first
// fsync(2). The wait status, none where the system allows no tracing;
// `hit` tells whether the run made that call at all.
std::optional<int> failed_on_file(const std::vector<std::string>& args, const fs::path& target,
                                  long call, int err, const fs::path& io, bool& hit) {
  hit = false;
#if !defined(__x86_64__)
  (void)args, (void)target, (void)call, (void)err, (void)io;
  return std::nullopt;  // system calls are read for x86-64 only
#else
  const std::optional<pid_t> traced = start_traced(args, io);
  if (!traced) return std::nullopt;
  const pid_t pid = *traced;
  int wstatus = 0;
  int calls = 0;
  bool entering = true;
  bool fail_on_exit = false;
  long deliver = 0;
  while (true) {
    if (::ptrace(PTRACE_SYSCALL, pid, nullptr, deliver) != 0) break;
    deliver = 0;
    if (::waitpid(pid, &wstatus, 0) != pid || !WIFSTOPPED(wstatus)) break;
    if (WSTOPSIG(wstatus) != (SIGTRAP | 0x80)) {
      deliver = WSTOPSIG(wstatus);
      continue;
    }
    const bool entry = entering;
    entering = !entering;
    struct user_regs_struct regs {};
    if (::ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) continue;
    if (!entry) {
      if (fail_on_exit) {
        regs.rax = static_cast<unsigned long long>(-static_cast<long long>(err));
        ::ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
        fail_on_exit = false;
      }
      continue;
    }
    if (hit || static_cast<long>(regs.orig_rax) != call) continue;
    std::error_code ec;
    const fs::path file =
        fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(regs.rdi), ec);
    if (ec || file != target) continue;
    if (call == SYS_write && ++calls == 1) {
      regs.rdx = std::min<unsigned long long>(regs.rdx, 8);
      ::ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
      continue;
    }
    // Not made at all: the call comes back with the error.
    hit = true;
    regs.orig_rax = static_cast<unsigned long long>(-1);
    ::ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
    fail_on_exit = true;
  }
  return wstatus;
#endif
}

// A file with other hard links gets the new text copied over its old one:
// a disk error or a full disk half way through that copy (or at its
// fsync) puts the old text back, under every name, and the run fails.
TEST(OutputFile, ACopyOverAHardLinkedFileThatFailsHalfWayLeavesTheOldText) {
  struct Failure {
    const char* name;
    long call;
    int err;
    const char* text;
  };
  const std::vector<Failure> failures = {
      {"a disk error half way", SYS_write, EIO, "[Errno 5] Input/output error"},
      {"a full disk half way", SYS_write, ENOSPC, "[Errno 28] No space left on device"},
      {"a disk error at the end", SYS_fsync, EIO, "[Errno 5] Input/output error"},
  };
  const std::string old_text = "old text, to stay whole under both names\n";
  for (const Command& command : {commands()[0], commands()[1]}) {
    for (const Failure& f : failures) {
      SCOPED_TRACE(std::string(command.name) + ", " + f.name);
      const fs::path dir = fresh("copy-in");
      write_file_at(dir / "out", old_text);
      fs::create_hard_link(dir / "out", dir / "alias");
      std::vector<std::string> args = command.args;
      args.insert(args.end(), {"-o", (dir / "out").string()});
      const fs::path io = fresh("copy-in-io");
      bool hit = false;
      const std::optional<int> wstatus =
          failed_on_file(args, fs::canonical(dir) / "out", f.call, f.err, io, hit);
      if (!wstatus) GTEST_SKIP() << "no tracing of system calls here";
      ASSERT_TRUE(hit) << "the run made no such call";
      ASSERT_TRUE(WIFEXITED(*wstatus)) << *wstatus;
      EXPECT_EQ(WEXITSTATUS(*wstatus), 1);
      EXPECT_EQ(read_file(io / "err"), std::string("error: Cannot write output file: ") + f.text +
                                           ": '" + (dir / "out").string() + "'\n");
      EXPECT_EQ(read_file(dir / "out"), old_text);
      EXPECT_EQ(read_file(dir / "alias"), old_text);
      EXPECT_EQ(fs::hard_link_count(dir / "out"), 2u);
      EXPECT_EQ(hidden_names(dir), std::vector<std::string>{});
    }
  }
}

// Every path under `dir`, with each file's size and a hash of its text
// (a folder as "/").
std::map<std::string, std::string> tree_of(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string& entry = out[fs::relative(e.path(), dir).string()];
    if (!e.is_regular_file()) {
      entry = "/";
      continue;
    }
    const std::string text = read_file(e.path());
    entry =
        std::to_string(text.size()) + " bytes #" + std::to_string(std::hash<std::string>{}(text));
  }
  return out;
}

// A bundle file with other names gets its new text copied over the old one
// too: a disk error half way through that copy, or at its fsync, leaves the
// earlier bundle whole, that file under both names among it, and the files
// put in place before it (a CSV renamed over its old one; for the manifest,
// every CSV) are taken back.
TEST(OutputFile, ACopyOverAHardLinkedBundleFileThatFailsHalfWayLeavesTheEarlierBundle) {
  struct Failure {
    const char* name;
    long call;
    int err;
    const char* text;
  };
  const Failure failures[] = {
      {"a disk error half way", SYS_write, EIO, "[Errno 5] Input/output error"},
      {"a disk error at the end", SYS_fsync, EIO, "[Errno 5] Input/output error"},
  };
  // Two CSVs, put in place in this order, and the manifest last.
  const std::string program = (fixtures_dir() / "cli" / "gen-fixtures" / "FXMAIN.cbl").string();
  for (const char* file : {"happy-path/ORDER-FILE.csv", "MANIFEST.json"}) {
    for (const Failure& f : failures) {
      SCOPED_TRACE(std::string(file) + ", " + f.name);
      const fs::path dir = fs::canonical(fresh("bundle-copy-in"));
      const fs::path root = dir / "out";
      const fs::path linked = root / file;
      std::vector<std::string> args = {"gen-fixtures", program,   "--seed", "1",
                                       "--format",     "csv-dir", "-o",     root.string()};
      ASSERT_EQ(run_korvane(args, fresh("bundle-copy-in-io")).status, 0);
      ASSERT_TRUE(fs::exists(root / "happy-path" / "FXPRICE.csv"));
      fs::create_hard_link(linked, dir / "alias");
      const std::string old_text = read_file(linked);
      const auto before = tree_of(root);
      args[3] = "2";
      const fs::path io = fresh("bundle-copy-in-io");
      bool hit = false;
      const std::optional<int> wstatus = failed_on_file(args, linked, f.call, f.err, io, hit);
      if (!wstatus) GTEST_SKIP() << "no tracing of system calls here";
      ASSERT_TRUE(hit) << "the run made no such call";
      ASSERT_TRUE(WIFEXITED(*wstatus)) << *wstatus;
      EXPECT_EQ(WEXITSTATUS(*wstatus), 1);
      EXPECT_EQ(read_file(io / "err"), std::string("error: Cannot write output directory: ") +
                                           f.text + ": '" + linked.string() + "'\n");
      EXPECT_EQ(tree_of(root), before);
      EXPECT_EQ(read_file(dir / "alias"), old_text);
      EXPECT_EQ(fs::hard_link_count(linked), 2u);
    }
  }
}

// A csv-dir bundle that fails half way (a full disk in miniature) or is
// ended by a signal while it writes leaves the earlier bundle as it was, no
// temporary file, and none of the folders it made: neither a CSV put in
// place without the manifest naming it.
TEST(OutputFile, ACsvDirRunThatFailsOrIsKilledLeavesTheEarlierBundleAndNothingElse) {
  const fs::path dir = fresh("csv-dir");
  // Two files of unlike size: with 4 KiB the small CSV is written before
  // the large one fails; with 8600 bytes both are, and the manifest fails.
  const std::string program = write_file_at(dir / "uneven.cbl",
                                            "       IDENTIFICATION DIVISION.\n"
                                            "       PROGRAM-ID. UNEVEN.\n"
                                            "       ENVIRONMENT DIVISION.\n"
                                            "       INPUT-OUTPUT SECTION.\n"
                                            "       FILE-CONTROL.\n"
                                            "           SELECT A-FILE ASSIGN TO 'A'.\n"
                                            "           SELECT B-FILE ASSIGN TO 'B'.\n"
                                            "       DATA DIVISION.\n"
                                            "       FILE SECTION.\n"
                                            "       FD  A-FILE.\n"
                                            "       01  A-REC.\n"
                                            "           05  A-NUM  PIC 9(4).\n"
                                            "       FD  B-FILE.\n"
                                            "       01  B-REC.\n"
                                            "           05  B-KEY  PIC 9(18).\n"
                                            "           05  B-F1   PIC 9(18).\n"
                                            "           05  B-F2   PIC 9(18).\n"
                                            "           05  B-F3   PIC 9(18).\n"
                                            "           05  B-F4   PIC 9(18).\n"
                                            "       PROCEDURE DIVISION.\n"
                                            "       MAIN-PARA.\n"
                                            "           OPEN INPUT A-FILE B-FILE\n"
                                            "           READ A-FILE END-READ\n"
                                            "           READ B-FILE END-READ\n"
                                            "           CLOSE A-FILE B-FILE\n"
                                            "           STOP RUN.\n");
  const auto bundle_args = [&](const fs::path& out, const std::string& rows) {
    return std::vector<std::string>{"gen-fixtures", program,   "--rows", rows,        "--seed", "1",
                                    "--format",     "csv-dir", "-o",     out.string()};
  };
  const fs::path whole = fresh("csv-dir-whole");
  ASSERT_EQ(run_korvane(bundle_args(whole / "b", "100"), fresh("csv-dir-io")).status, 0);
  ASSERT_LT(read_file(whole / "b" / "happy-path" / "A-FILE.csv").size(), 4096u);
  ASSERT_GT(read_file(whole / "b" / "happy-path" / "B-FILE.csv").size(), 4096u);
  ASSERT_LT(read_file(whole / "b" / "happy-path" / "B-FILE.csv").size(), 8600u);
  ASSERT_GT(read_file(whole / "b" / "MANIFEST.json").size(), 8600u);
  // Failing: with 4 KiB the small CSV is written before the large one
  // fails; with 8600 bytes both are, and the manifest fails. Killed: SIGTERM
  // as the run enters its first, second, ... write into the bundle, until a
  // run gets through them all.
  struct Case {
    rlim_t limit;  // 0: killed
    int nth_write;
  };
  const Case cases[] = {{4096, 0}, {8600, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}};
  bool ran_past_every_write = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit ? std::to_string(c.limit) + " bytes"
                         : "killed at write " + std::to_string(c.nth_write));
    // Into a folder that is not there yet, and over an earlier bundle.
    const fs::path base = fresh("csv-dir-base");
    const fs::path earlier = base / "earlier";
    ASSERT_EQ(run_korvane(bundle_args(earlier, "2"), fresh("csv-dir-io")).status, 0);
    write_file_at(earlier / "mine.txt", "mine");
    const auto before = tree_of(base);
    for (const fs::path& out : {base / "new" / "deeper", earlier}) {
      const fs::path io = fresh("csv-dir-io");
      if (c.limit) {
        const KorvaneRun r = run_with_file_limit(bundle_args(out, "100"), c.limit, SIG_DFL);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(
            r.err.rfind("error: Cannot write output directory: [Errno 27] File too large: '", 0),
            0u)
            << r.err;
      } else {
        bool hit = false;
        const std::optional<int> wstatus =
            signalled_at_write(bundle_args(out, "100"), base, c.nth_write, SIGTERM, io, hit);
        if (!wstatus) GTEST_SKIP() << "no tracing of system calls here";
        if (!hit) {
          ran_past_every_write = true;
          break;
        }
        ASSERT_TRUE(WIFSIGNALED(*wstatus)) << *wstatus;
        EXPECT_EQ(WTERMSIG(*wstatus), SIGTERM);
      }
      EXPECT_EQ(tree_of(base), before);
    }
  }
  // Three files, one write each: the last case is past them.
  EXPECT_TRUE(ran_past_every_write);
}

// Runs `args` as the user `uid` (the tests run as root: permissions bind
// only another user), standard output and error into `io`.
KorvaneRun run_as(uid_t uid, const std::vector<std::string>& args, const fs::path& io) {
  const std::string binary = (binary_dir() / "korvane").string();
  std::vector<std::string> words{binary};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int out = ::open((io / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = ::open((io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(126);
    ::execve(binary.c_str(), argv.data(), environ);
    ::_exit(127);
  }
  ::close(out);
  ::close(err);
  return finish_korvane(pid, io / "out", io / "err");
}

TEST(OutputFile, AWritableFileInAReadOnlyFolderIsWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "EveryTargetKindForEveryWriter covers it";
  constexpr uid_t kNobody = 65534;
  for (const Command& command : commands()) {
    SCOPED_TRACE(command.name);
    const std::string printed = run_korvane(command.args, fresh("printed")).out;
    const fs::path dir = fresh("ro-folder");
    fs::permissions(dir, fs::perms(0777));
    const fs::path out = dir / "out";
    write_file_at(out, "old text");
    ASSERT_EQ(::chown(out.c_str(), kNobody, kNobody), 0);
    fs::permissions(out, fs::perms(0640));
    fs::permissions(dir, fs::perms(0555));
    const fs::path io = fresh("ro-io");
    fs::permissions(io, fs::perms(0777));
    std::vector<std::string> args = command.args;
    args.insert(args.end(), {"-o", out.string()});
    const KorvaneRun r = run_as(kNobody, args, io);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(out), printed);
    EXPECT_EQ(mode_of(out) & 07777, 0640u);
    EXPECT_EQ(hidden_names(dir), std::vector<std::string>{});
    // A file the user may not add to the folder is still refused.
    const KorvaneRun added = run_as(kNobody, {"parse", sample(), "-o", (dir / "new").string()}, io);
    EXPECT_EQ(added.status, 1);
    EXPECT_EQ(added.err, "error: Cannot write output file: [Errno 13] Permission denied: '" +
                             (dir / "new").string() + "'\n");
    fs::permissions(dir, fs::perms(0755));
  }
}

// A bundle file made read-only since the earlier run is refused on a rerun,
// as an -o file is, and the bundle stays as it was: the renames would
// replace it regardless. Run as another user when the tests run as root.
TEST(OutputFile, AReadOnlyBundleFileIsNotReplaced) {
  constexpr uid_t kNobody = 65534;
  const bool root = ::geteuid() == 0;
  for (const std::string file : {"MANIFEST.json", "happy-path/EMP-FILE.csv"}) {
    SCOPED_TRACE(file);
    const fs::path dir = fresh("ro-bundle");
    const fs::path out = dir / "out";
    const std::vector<std::string> args = {"gen-fixtures", sample(), "--format",
                                           "csv-dir",      "-o",     out.string()};
    ASSERT_EQ(run_korvane(args, fresh("ro-bundle-io")).status, 0);
    if (root) {
      for (const auto& e : fs::recursive_directory_iterator(dir))
        ASSERT_EQ(::lchown(e.path().c_str(), kNobody, kNobody), 0);
      ASSERT_EQ(::chown(dir.c_str(), kNobody, kNobody), 0);
    }
    fs::permissions(out / file, fs::perms(0444));
    const auto before = tree_of(dir);
    const fs::path io = fresh("ro-bundle-io");
    fs::permissions(io, fs::perms(0777));
    std::vector<std::string> again = args;
    again.insert(again.end(), {"--seed", "9"});
    const KorvaneRun r = root ? run_as(kNobody, again, io) : run_korvane(again, io);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: Cannot write output directory: [Errno 13] Permission denied: '" +
                         (out / file).string() + "'\n");
    EXPECT_EQ(tree_of(dir), before);
    EXPECT_EQ(mode_of(out / file) & 07777, 0444u);
  }
}

TEST(OutputFile, ARunKilledWhileWritingLeavesNothingBehind) {
  for (const Command& command : commands()) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
      SCOPED_TRACE(std::string(command.name) + ", signal " + std::to_string(sig));
      const fs::path dir = fresh("killed");
      const std::string old_text = "old text, to stay whole\n";
      write_file_at(dir / "out", old_text);
      std::vector<std::string> args = command.args;
      args.insert(args.end(), {"-o", (dir / "out").string()});
      bool hit = false;
      const std::optional<int> wstatus =
          signalled_at_write(args, dir, 1, sig, fresh("killed-io"), hit);
      if (!wstatus) GTEST_SKIP() << "no tracing of system calls here";
      ASSERT_TRUE(hit);
      ASSERT_TRUE(WIFSIGNALED(*wstatus)) << *wstatus;
      EXPECT_EQ(WTERMSIG(*wstatus), sig);
      EXPECT_EQ(read_file(dir / "out"), old_text);
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename());
      EXPECT_EQ(names, std::vector<std::string>{"out"});
    }
  }
}

TEST(OutputFile, AnInputOfTheRunIsNeverTheOutput) {
  const fs::path dir = fresh("inputs");
  const std::string program = read_file(sample());
  const std::string source = write_file_at(dir / "prog.cbl", program);
  const std::string book = "       01  REC.\n           05  F  PIC X(4).\n";
  write_file_at(dir / "books" / "REC.cpy", book);
  const std::string with_copy = write_file_at(dir / "main.cbl",
                                              "       IDENTIFICATION DIVISION.\n"
                                              "       PROGRAM-ID. MAIN.\n"
                                              "       DATA DIVISION.\n"
                                              "       WORKING-STORAGE SECTION.\n"
                                              "       COPY REC.\n"
                                              "       PROCEDURE DIVISION.\n"
                                              "           STOP RUN.\n");
  fs::create_symlink(source, dir / "link.json");
  fs::create_hard_link(dir / "books" / "REC.cpy", dir / "book-alias");
  const std::string books = (dir / "books").string();
  struct Case {
    std::vector<std::string> args;
    fs::path input;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{"parse", source, "-o", source}, source, program},
      {{"program-flow", source, "--format", "dot", "-o", source}, source, program},
      {{"parse", source, "-o", (dir / "link.json").string()}, source, program},
      {{"batch", source, "-o", source}, source, program},
      {{"parse", with_copy, "--copybook-path", books, "-o", (dir / "book-alias").string()},
       dir / "books" / "REC.cpy",
       book},
      {{"gen-data", (dir / "books" / "REC.cpy").string(), "-o", (dir / "book-alias").string()},
       dir / "books" / "REC.cpy",
       book},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const KorvaneRun r = run_korvane(c.args, fresh("inputs-run"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("error: Cannot write output file: '", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("' is an input of this run\n"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(c.input), c.text);
    EXPECT_EQ(hidden_names(dir), std::vector<std::string>{});
  }
}

// The profile dump of a run is one of its outputs too: one that names the
// program, or the file -o names, would replace the other without a word.
TEST(OutputFile, TwoOutputsOfOneRunInOneFileAreRefusedBeforeAnythingIsWritten) {
  const fs::path dir = fresh("collide");
  const std::string source = write_file_at(dir / "prog.cbl", read_file(sample()));
  const std::string other = write_file_at(dir / "other.cbl", read_file(sample()));
  const std::string program = read_file(source);
  write_file_at(dir / "old.json", "old text\n");
  fs::create_symlink("old.json", dir / "old-link");
  // Dangling: the file written through either is made at the name it holds.
  fs::create_symlink("new.json", dir / "new-link");
  fs::create_symlink("dumps/prog.cbl.prof", dir / "dump-link");
  const std::string old = (dir / "old.json").string();
  const std::string dumps = (dir / "dumps").string();
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const auto same = [](const std::string& path) {
    return "error: --output and --profile-output name the same file: '" + path + "'\n";
  };
  const std::vector<Case> cases = {
      {{"parse", source, "--profile", "--profile-output", (dir / "new.json").string(), "-o",
        (dir / "." / "new.json").string()},
       same((dir / "." / "new.json").string())},
      {{"dead-code", source, "--profile", "--profile-output", old, "-o", old}, same(old)},
      {{"program-flow", source, "--format", "dot", "--profile", "--profile-output",
        (dir / "old-link").string(), "-o", old},
       same(old)},
      {{"parse", source, "--profile", "--profile-output", (dir / "new-link").string(), "-o",
        (dir / "new.json").string()},
       same((dir / "new.json").string())},
      {{"batch", source, other, "--profile", "--profile-output", dumps, "-o", dumps},
       "error: --output names the --profile-output folder: '" + dumps + "'\n"},
      {{"batch", source, other, "--profile", "--profile-output", dumps, "-o",
        (dir / "dump-link").string()},
       same(dumps + "/prog.cbl.prof")},
      {{"batch", source, other, "--profile", "--profile-output", dumps + "/", "-o",
        (dir / "." / "dumps" / "other.cbl.prof").string()},
       same(dumps + "/other.cbl.prof")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const KorvaneRun r = run_korvane(c.args, fresh("collide-run"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.error);
    EXPECT_EQ(read_file(old), "old text\n");
    EXPECT_FALSE(fs::exists(dir / "new.json"));
    EXPECT_FALSE(fs::exists(dumps));
    EXPECT_EQ(read_file(source), program);
  }
  // Apart, both are written; beside the dumps, the document too.
  const KorvaneRun apart = run_korvane(
      {"batch", source, other, "--profile", "--profile-output", dumps, "-o", dumps + "/batch.json"},
      fresh("collide-run"));
  EXPECT_EQ(apart.status, 0) << apart.err;
  EXPECT_EQ(read_file(dumps + "/prog.cbl.prof").substr(0, 8), std::string("KVPROF\x01\n", 8));
  EXPECT_EQ(read_file(dumps + "/batch.json").substr(0, 1), "[");
  // A dump over the program is refused as -o is, the program left whole.
  const KorvaneRun onto =
      run_korvane({"parse", source, "--profile", "--profile-output", source}, fresh("collide-run"));
  EXPECT_EQ(onto.status, 1);
  EXPECT_EQ(onto.err, "error: cannot write profile dump " + source + ": is an input of this run\n");
  EXPECT_EQ(read_file(source), program);
  // A dump over the file standard output goes to (`> out.json`) would
  // leave the document in a file of no name.
  const fs::path io = fresh("collide-run");
  const std::string printed = (io / "run-stdout.txt").string();
  const KorvaneRun over_stdout =
      run_korvane({"parse", source, "--profile", "--profile-output", printed}, io);
  EXPECT_EQ(over_stdout.status, 2);
  EXPECT_EQ(over_stdout.out, "");
  EXPECT_EQ(over_stdout.err,
            "error: --profile-output names the file standard output goes to: '" + printed + "'\n");
}

// A file of another owner in a folder both may write (a shared folder, a
// sticky one such as /tmp) is written in place, as a shell's redirection
// writes it: a rename would give it to this user, or be refused outright.
TEST(OutputFile, AFileOfAnotherOwnerKeepsItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a second user to own the file";
  constexpr uid_t kNobody = 65534;
  const std::string printed = run_korvane({"parse", sample()}, fresh("printed")).out;
  for (const mode_t folder_mode : {mode_t{0777}, mode_t{01777}}) {
    SCOPED_TRACE(folder_mode);
    const fs::path dir = fresh("shared");
    const fs::path out = dir / "out";
    write_file_at(out, "old text");
    fs::permissions(out, fs::perms(0666));
    ASSERT_EQ(::chmod(dir.c_str(), folder_mode), 0);
    const fs::path io = fresh("shared-io");
    fs::permissions(io, fs::perms(0777));
    const KorvaneRun r = run_as(kNobody, {"parse", sample(), "-o", out.string()}, io);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(out), printed);
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(hidden_names(dir), std::vector<std::string>{});
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  }
}

// The extended attributes of `p` (its ACL among them), name to value.
std::map<std::string, std::string> xattrs_of(const fs::path& p) {
  std::map<std::string, std::string> attrs;
  std::vector<char> names(65536);
  const ssize_t size = ::listxattr(p.c_str(), names.data(), names.size());
  EXPECT_GE(size, 0) << p;
  for (ssize_t at = 0; at < size;) {
    const std::string name(names.data() + at);
    at += static_cast<ssize_t>(name.size()) + 1;
    std::vector<char> value(65536);
    const ssize_t n = ::getxattr(p.c_str(), name.c_str(), value.data(), value.size());
    EXPECT_GE(n, 0) << name;
    if (n >= 0) attrs[name] = std::string(value.data(), static_cast<std::size_t>(n));
  }
  return attrs;
}

// An access ACL in the kernel's form: owner rw-, user `uid` rw-, group r--,
// mask rw-, other ---.
std::string acl_with_user(std::uint32_t uid) {
  std::string blob;
  auto put = [&blob](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) blob.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  put(2, 4);  // version
  const std::uint32_t kUndefined = 0xffffffffu;
  const std::uint32_t entries[][3] = {{0x01, 6, kUndefined},
                                      {0x02, 6, uid},
                                      {0x04, 4, kUndefined},
                                      {0x10, 6, kUndefined},
                                      {0x20, 0, kUndefined}};
  for (const auto& e : entries) {
    put(e[0], 2);
    put(e[1], 2);
    put(e[2], 4);
  }
  return blob;
}

// A replaced file keeps its ACL and extended attributes with its mode; one
// that had none gets none, even in a folder whose default ACL the new file
// would inherit.
TEST(OutputFile, AReplacedFileKeepsItsAclAndExtendedAttributes) {
  const fs::path probe = write_file_at(fresh("xattr-probe") / "f", "x");
  if (::setxattr(probe.c_str(), "user.korvane-probe", "1", 1, 0) != 0)
    GTEST_SKIP() << "no user extended attributes here: " << std::strerror(errno);
  const std::string acl = acl_with_user(65534);
  const bool acls =
      ::setxattr(probe.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
  for (const Command& command : commands()) {
    SCOPED_TRACE(command.name);
    const std::string printed = run_korvane(command.args, fresh("printed")).out;
    const fs::path dir = fresh("xattr");
    const fs::path out = write_file_at(dir / "out", "old text");
    fs::permissions(out, fs::perms(0640));
    ASSERT_EQ(::setxattr(out.c_str(), "user.origin", "ledger\0v2", 9, 0), 0);
    ASSERT_EQ(::setxattr(out.c_str(), "user.empty", "", 0, 0), 0);
    if (acls)
      ASSERT_EQ(::setxattr(out.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
    const auto before = xattrs_of(out);
    const mode_t mode = mode_of(out) & 07777;
    std::vector<std::string> args = command.args;
    args.insert(args.end(), {"-o", out.string()});
    const KorvaneRun r = run_korvane(args, fresh("xattr-run"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(out), printed);
    EXPECT_EQ(xattrs_of(out), before);
    EXPECT_EQ(mode_of(out) & 07777, mode);
    EXPECT_EQ(hidden_names(dir), std::vector<std::string>{});
    if (!acls) continue;
    // A file without an ACL in a folder with a default one stays without.
    const fs::path plain = write_file_at(dir / "plain", "old text");
    fs::permissions(plain, fs::perms(0604));
    const mode_t plain_mode = mode_of(plain) & 07777;
    ASSERT_EQ(::setxattr(dir.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0), 0);
    args = command.args;
    args.insert(args.end(), {"-o", plain.string()});
    const KorvaneRun p = run_korvane(args, fresh("xattr-run"));
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(read_file(plain), printed);
    EXPECT_EQ(xattrs_of(plain), (std::map<std::string, std::string>{}));
    EXPECT_EQ(mode_of(plain) & 07777, plain_mode);
  }
}

TEST(OutputFile, TwoRunsAtOnceLeaveOneWholeDocument) {
  // A program large enough for the two runs' writes to overlap.
  std::string program =
      "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. BIG.\n"
      "       DATA DIVISION.\n       WORKING-STORAGE SECTION.\n"
      "       01  N  PIC 9(4).\n       PROCEDURE DIVISION.\n";
  for (int i = 0; i < 3000; ++i) {
    program += "       P" + std::to_string(i) + ".\n           MOVE " + std::to_string(i % 9000) +
               " TO N\n           DISPLAY N.\n";
  }
  const fs::path dir = fresh("race");
  const std::string source = write_file_at(dir / "big.cbl", program);
  const fs::path out = dir / "doc.json";
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"parse", source, "-o", out.string()}, {"batch", source, "-o", out.string()}}) {
    const fs::path a = fresh("race-a"), b = fresh("race-b");
    const pid_t first = start_korvane(args, a / "out", a / "err");
    const pid_t second = start_korvane(args, b / "out", b / "err");
    EXPECT_EQ(finish_korvane(first, a / "out", a / "err").status, 0);
    EXPECT_EQ(finish_korvane(second, b / "out", b / "err").status, 0);
    std::vector<std::string> printed = args;
    printed.resize(2);
    EXPECT_EQ(read_file(out), run_korvane(printed, fresh("race-print")).out) << args[0];
    EXPECT_EQ(hidden_names(dir), std::vector<std::string>{});
  }
}

// Starts `program` (a binary of the build) with standard output on `out_fd`
// and standard error into `err`; returns its wait status.
int run_with_stdout(const std::string& program, const std::vector<std::string>& args, int out_fd,
                    const fs::path& err, const fs::path& cwd) {
  const std::string binary = (binary_dir() / program).string();
  std::vector<std::string> words{binary};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  return wstatus;
}

struct Printer {
  const char* program;
  std::vector<std::string> args;
};

const std::vector<Printer>& printers() {
  static const std::vector<Printer> all = [] {
    const fs::path dir = fresh("printers");
    write_file_at(dir / "report.json", R"({"testsuites": []})");
    // An artifact the schema accepts: render refuses any other.
    fs::copy_file(fixtures_dir() / "io_coverage" / "golden-artifact.json", dir / "artifact.json");
    return std::vector<Printer>{
        {"korvane", {"parse", sample()}},
        {"korvane", {"tokenize", sample()}},
        {"korvane", {"preprocess", sample()}},
        {"korvane", {"batch", sample(), sample()}},
        {"korvane", {"gen-data", copybook()}},
        {"korvane", {"program-flow", sample(), "--format", "dot"}},
        {"korvane", {"--help"}},
        {"korvane-coverage", {"status", "--artifact", (dir / "artifact.json").string()}},
        {"korvane-coverage", {"render", "--input", (dir / "artifact.json").string()}},
        {"korvane-io-tally", {"--help"}},
        {"korvane-gtest-report", {(dir / "report.json").string()}},
    };
  }();
  return all;
}

TEST(StandardOutput, AFullDiskIsAnErrorForEveryExecutable) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  for (const Printer& p : printers()) {
    SCOPED_TRACE(std::string(p.program) + " " + p.args[0]);
    const fs::path io = fresh("full");
    const int wstatus = run_with_stdout(p.program, p.args, full, io / "err", source_dir());
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 1);
    const std::string err = read_file(io / "err");
    EXPECT_NE(err.find("error: Cannot write to standard output: [Errno 28] No space left on "
                       "device\n"),
              std::string::npos)
        << err;
  }
  ::close(full);
}

// Past the file size limit (a shell's `ulimit -f`, SIGXFSZ at its default)
// standard output fails as a full disk does, with a word of why: the
// signal would end the run without one.
TEST(StandardOutput, AFileSizeLimitIsAnErrorForEveryExecutable) {
  constexpr rlim_t kLimit = 128;  // room for the error line
  for (const Printer& p : printers()) {
    SCOPED_TRACE(std::string(p.program) + " " + p.args[0]);
    const fs::path io = fresh("limit");
    const int whole = ::open((io / "whole").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(WEXITSTATUS(run_with_stdout(p.program, p.args, whole, io / "err", source_dir())), 0);
    ::close(whole);
    if (fs::file_size(io / "whole") <= kLimit) continue;
    const int out = ::open((io / "out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    int wstatus = 0;
    {
      const FileLimit limited(kLimit, SIG_DFL);
      wstatus = run_with_stdout(p.program, p.args, out, io / "err", source_dir());
    }
    ::close(out);
    ASSERT_TRUE(WIFEXITED(wstatus)) << wstatus;
    EXPECT_EQ(WEXITSTATUS(wstatus), 1);
    const std::string err = read_file(io / "err");
    EXPECT_NE(err.find("error: Cannot write to standard output: [Errno 27] File too large\n"),
              std::string::npos)
        << err;
  }
}

// `-o /dev/stdout` (or another name of descriptor 1) names the open file,
// written where it is: with standard output appended to a log, the report
// goes after what the log holds (a replaced file would lose it); appended
// to the program itself (`>> prog.cbl`), it is refused, since it would
// add the report to the program's text.
TEST(OutputFile, StandardOutputByNameIsWrittenWhereItIs) {
  const fs::path dir = fresh("behind-stdout");
  const std::string program = read_file(sample());
  const std::string source = write_file_at(dir / "prog.cbl", program);
  const std::string printed = run_korvane({"parse", source}, fresh("printed")).out;
  for (const std::string& name : {"/dev/stdout", "/proc/self/fd/1", "/dev/fd/1"}) {
    SCOPED_TRACE(name);
    int out = ::open(source.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(out, 0);
    int wstatus = run_with_stdout("korvane", {"parse", source, "-o", name}, out, dir / "err", dir);
    ::close(out);
    ASSERT_TRUE(WIFEXITED(wstatus)) << wstatus;
    EXPECT_EQ(WEXITSTATUS(wstatus), 1);
    EXPECT_EQ(read_file(dir / "err"),
              "error: Cannot write output file: '" + name + "' is an input of this run\n");
    EXPECT_EQ(read_file(source), program);

    write_file_at(dir / "log", "before\n");
    out = ::open((dir / "log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    wstatus = run_with_stdout("korvane", {"parse", source, "-o", name}, out, dir / "err", dir);
    ::close(out);
    EXPECT_EQ(WEXITSTATUS(wstatus), 0) << read_file(dir / "err");
    EXPECT_EQ(read_file(dir / "log"), "before\n" + printed);

    int pipefd[2];
    ASSERT_EQ(::pipe2(pipefd, O_CLOEXEC), 0);
    std::string piped;
    std::thread reader([&] {
      char buffer[4096];
      for (ssize_t n; (n = ::read(pipefd[0], buffer, sizeof buffer)) > 0;)
        piped.append(buffer, static_cast<std::size_t>(n));
    });
    wstatus =
        run_with_stdout("korvane", {"parse", source, "-o", name}, pipefd[1], dir / "err", dir);
    ::close(pipefd[1]);
    reader.join();
    ::close(pipefd[0]);
    EXPECT_EQ(WEXITSTATUS(wstatus), 0) << read_file(dir / "err");
    EXPECT_EQ(piped, printed);
  }
}

// A reader that has gone ends the run as it ends any filter (`| head -1`):
// by SIGPIPE, without a word, also where the signal was ignored (batch
// ignores it itself while its workers run).
TEST(StandardOutput, AClosedPipeNeverEndsWithSuccess) {
  for (void (*action)(int) : {SIG_DFL, SIG_IGN}) {
    for (const Printer& p : printers()) {
      SCOPED_TRACE(std::string(p.program) + " " + p.args[0] +
                   (action == SIG_IGN ? ", ignored" : ", default"));
      int pipefd[2];
      ASSERT_EQ(::pipe2(pipefd, O_CLOEXEC), 0);
      ::close(pipefd[0]);
      const fs::path io = fresh("pipe");
      struct sigaction set {
      }, previous{};
      set.sa_handler = action;
      ::sigaction(SIGPIPE, &set, &previous);
      const int wstatus = run_with_stdout(p.program, p.args, pipefd[1], io / "err", source_dir());
      ::sigaction(SIGPIPE, &previous, nullptr);
      ::close(pipefd[1]);
      EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGPIPE) << wstatus;
      EXPECT_EQ(read_file(io / "err"), "");
    }
  }
}

// Standard output sent to a file the run reads (`korvane parse prog.cbl
// >> prog.cbl`, or `1<>`) is refused as an -o naming it is: the same
// message and status, and nothing written.
TEST(StandardOutput, SentToAnInputOfTheRunIsRefused) {
  const fs::path dir = fresh("stdout-input");
  const std::string program = read_file(sample());
  const std::string source = write_file_at(dir / "prog.cbl", program);
  const std::string other = write_file_at(dir / "other.cbl", program);
  const std::string book = "       01  REC.\n           05  F  PIC X(4).\n";
  const std::string book_path = write_file_at(dir / "books" / "REC.cpy", book);
  const std::string with_copy = write_file_at(dir / "main.cbl",
                                              "       IDENTIFICATION DIVISION.\n"
                                              "       PROGRAM-ID. MAIN.\n"
                                              "       DATA DIVISION.\n"
                                              "       WORKING-STORAGE SECTION.\n"
                                              "       COPY REC.\n"
                                              "       PROCEDURE DIVISION.\n"
                                              "           STOP RUN.\n");
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string text;
    int flags;
  };
  const std::vector<Case> cases = {
      {{"parse", source}, source, program, O_APPEND},
      {{"parse", source}, source, program, 0},
      {{"program-flow", source, "--format", "dot"}, source, program, O_APPEND},
      {{"batch", other, source}, source, program, O_APPEND},
      {{"parse", with_copy, "--copybook-path", (dir / "books").string()},
       book_path,
       book,
       O_APPEND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + (c.flags ? " >>" : " 1<>"));
    const int out = ::open(c.input.c_str(), O_WRONLY | O_CLOEXEC | c.flags);
    ASSERT_GE(out, 0);
    const int wstatus = run_with_stdout("korvane", c.args, out, dir / "err", dir);
    ::close(out);
    ASSERT_TRUE(WIFEXITED(wstatus)) << wstatus;
    EXPECT_EQ(WEXITSTATUS(wstatus), 1);
    EXPECT_EQ(read_file(dir / "err"),
              "error: Cannot write output file: '/dev/stdout' is an input of this run\n");
    EXPECT_EQ(read_file(c.input), c.text);
  }
}

}  // namespace
}  // namespace korvane::testing
