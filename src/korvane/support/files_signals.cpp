// What a run does about the signals that end it while it writes (see
// files.hpp): held off for a step that must run whole, and the files and
// folders it is making removed before it goes.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "korvane/support/files.hpp"
#include "korvane/support/files_internal.hpp"

namespace korvane::support {

namespace {

// The signals that end a run from outside (and the file size limit's, held
// off with them for a step that must run whole).
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ};

sigset_t ending_signals() {
  sigset_t set;
  ::sigemptyset(&set);
  for (const int sig : kEndingSignals) ::sigaddset(&set, sig);
  return set;
}

struct Pending {
  pid_t owner;  // a process forked meanwhile leaves its parent's files alone
  int dirfd;
  std::string name;
  bool folder;
  bool live;
};

// Changed only while the signals are held, so the handler always finds it
// whole; never destroyed, since a signal may come at any time.
std::vector<Pending>* pending = nullptr;
std::size_t live_count = 0;
bool handlers_installed = false;

extern "C" void remove_pending_and_end(int sig) {
  if (pending) {
    const pid_t self = ::getpid();
    // Newest first: a file goes before the folder made to hold it.
    for (auto it = pending->rbegin(); it != pending->rend(); ++it) {
      if (it->live && it->owner == self)
        ::unlinkat(it->dirfd, it->name.c_str(), it->folder ? AT_REMOVEDIR : 0);
    }
  }
  // The signal then ends the run as it would have: its status is the
  // signal's.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Only signals left at their default action are taken over: one the user
// ignored (nohup, a background job's SIGINT) stays ignored.
void install_handlers() {
  if (handlers_installed) return;
  handlers_installed = true;
  // The file size limit fails the write instead (see write_all_fd).
  file_size_limit_fails_writes();
  struct sigaction action {};
  action.sa_handler = remove_pending_and_end;
  action.sa_mask = ending_signals();
  action.sa_flags = SA_RESTART;
  for (const int sig : kEndingSignals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0) continue;
    if ((old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_DFL)
      ::sigaction(sig, &action, nullptr);
  }
}

}  // namespace

void file_size_limit_fails_writes() {
  // Magic static: once per process, whichever thread writes first.
  static const bool done = [] {
    struct sigaction old {};
    if (::sigaction(SIGXFSZ, nullptr, &old) == 0 && (old.sa_flags & SA_SIGINFO) == 0 &&
        old.sa_handler == SIG_DFL)
      ::signal(SIGXFSZ, SIG_IGN);
    return true;
  }();
  (void)done;
}

SignalHold::SignalHold() {
  const sigset_t set = ending_signals();
  ::sigprocmask(SIG_BLOCK, &set, &saved_);
}

SignalHold::~SignalHold() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }

RemovedOnSignal::RemovedOnSignal(int dirfd, std::string name, bool folder) {
  const SignalHold hold;
  if (!pending) pending = new std::vector<Pending>();
  install_handlers();
  slot_ = pending->size();
  pending->push_back({::getpid(), dirfd, std::move(name), folder, true});
  ++live_count;
}

RemovedOnSignal::RemovedOnSignal(RemovedOnSignal&& other) noexcept : slot_(other.slot_) {
  other.slot_ = kNone;
}

RemovedOnSignal& RemovedOnSignal::operator=(RemovedOnSignal&& other) noexcept {
  if (this != &other) {
    keep();
    slot_ = other.slot_;
    other.slot_ = kNone;
  }
  return *this;
}

RemovedOnSignal::~RemovedOnSignal() { keep(); }

void RemovedOnSignal::keep() noexcept {
  if (slot_ == kNone) return;
  const SignalHold hold;
  (*pending)[slot_].live = false;
  slot_ = kNone;
  // Once nothing is pending the list starts again, so a long run that makes
  // one file after another never grows it.
  if (--live_count == 0) pending->clear();
}

namespace {

// The folders of `path` (itself included) that do not exist yet, the
// outermost first; `err` is the errno of a folder on the way that cannot
// be looked at (one that is a file: ENOTDIR), else 0.
std::vector<std::string> missing_folders(std::string path, int& err) {
  err = 0;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::vector<std::string> missing;
  struct stat st {};
  while (!path.empty() && ::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      err = errno;
      break;
    }
    missing.insert(missing.begin(), path);
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) break;
    while (slash > 0 && path[slash - 1] == '/') --slash;
    path.resize(slash);
  }
  return missing;
}

}  // namespace

MadeFolders::MadeFolders(const std::string& folder) {
  int err = 0;
  const std::vector<std::string> missing_ones = missing_folders(folder, err);
  if (err != 0) throw OutputError(err, folder);
  for (const std::string& missing : missing_ones) {
    const SignalHold hold;
    if (::mkdir(missing.c_str(), 0777) == 0) {
      made_.push_back(missing);
      removed_.emplace_back(AT_FDCWD, missing, true);
    } else if (errno != EEXIST) {
      const int err = errno;
      remove();
      throw OutputError(err, folder);
    }
  }
}

MadeFolders::~MadeFolders() { remove(); }

MadeFolders& MadeFolders::operator=(MadeFolders&& other) noexcept {
  if (this != &other) {
    remove();
    made_ = std::move(other.made_);
    removed_ = std::move(other.removed_);
    other.made_.clear();
    other.removed_.clear();
  }
  return *this;
}

void MadeFolders::keep() noexcept {
  for (RemovedOnSignal& folder : removed_) folder.keep();
  removed_.clear();
  made_.clear();
}

void MadeFolders::remove() noexcept {
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) ::rmdir(it->c_str());
  keep();
}

}  // namespace korvane::support
