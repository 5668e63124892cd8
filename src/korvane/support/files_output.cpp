// The output file writer and checked standard output (see files.hpp).

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "korvane/support/files.hpp"
#include "korvane/support/files_internal.hpp"
#include "korvane/support/pyrepr.hpp"

namespace korvane::support {

OutputError::OutputError(int e, const std::string& path)
    : Error(os_error(e, path)), err(e), reason(std::strerror(e)) {}
OutputError::OutputError(int e, const std::string& path, const std::string& why)
    : Error(py_repr(path) + " " + why), err(e), reason(why) {}
OutputError::~OutputError() = default;

namespace {

std::string dir_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether the folder `dir` (links followed) is on the proc file system,
// wherever it is reached from: /dev/fd is /proc/self/fd.
bool on_procfs(const std::string& dir) {
  struct statfs fs {};
  return ::statfs(dir.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// The path's kind, links followed by hand so that the file the text ends up
// in is known by name. `through_proc` is set when a link lives on /proc
// (/dev/stdout, /dev/fd/N and the descriptors of /proc/self/fd): those name
// an open file, not a path, and are written in place.
struct Resolved {
  std::string target;
  bool exists = false;
  struct stat st {};
  bool through_proc = false;
};

Resolved resolve(const std::string& path, int& err) {
  Resolved r;
  r.target = path;
  err = 0;
  for (int hops = 0; hops < 40; ++hops) {
    if (::lstat(r.target.c_str(), &r.st) != 0) {
      if (errno == ENOENT) return r;
      err = errno;
      return r;
    }
    if (!S_ISLNK(r.st.st_mode)) {
      r.exists = true;
      return r;
    }
    if (r.target.rfind("/proc/", 0) == 0 || on_procfs(dir_of(r.target))) {
      r.through_proc = true;
      r.exists = ::stat(path.c_str(), &r.st) == 0;
      if (!r.exists) err = errno;
      return r;
    }
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink(r.target.c_str(), buffer.data(), buffer.size());
    if (n < 0) {
      err = errno;
      return r;
    }
    std::string next(buffer.data(), static_cast<std::size_t>(n));
    if (next.empty() || next[0] != '/') next = dir_of(r.target) + "/" + next;
    r.target = std::move(next);
  }
  err = ELOOP;
  return r;
}

// The name of the temporary file beside the target `base`, try `attempt`:
// hidden, and no longer than a file name may be, so that a target whose
// own name is near that length is written too (its name is cut for it, on
// a character boundary).
std::string temp_name(const std::string& base, int attempt) {
  const std::string tail =
      ".korvane-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
  constexpr std::size_t kNameMax = NAME_MAX;
  std::size_t keep = base.size();
  if (1 + keep + tail.size() > kNameMax) {
    keep = kNameMax - 1 - tail.size();
    while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
  }
  return "." + base.substr(0, keep) + tail;
}

// Reserves `size` bytes for `fd` without changing its length, where the
// file system can; a file system that cannot is written without.
int reserve(int fd, off_t size) {
#ifdef FALLOC_FL_KEEP_SIZE
  if (size > 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0) {
    if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return errno;
  }
#else
  (void)fd;
  (void)size;
#endif
  return 0;
}

// Writes all of `bytes` to `fd` at `offset`. Answers 0 or the errno.
int write_all_at(int fd, std::string_view bytes, off_t offset) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Appends the `size` bytes of `fd` at `offset` to `into`, fewer where the
// file ends sooner. Answers 0 or the errno.
int read_all_at(int fd, std::string& into, std::size_t offset, std::size_t size) {
  const std::size_t start = into.size();
  into.resize(start + size);
  std::size_t done = 0;
  int err = 0;
  while (done < size) {
    const ssize_t n =
        ::pread(fd, into.data() + start + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  into.resize(start + done);
  return err;
}

// The names of the extended attributes of the file at `path` (links
// followed), or of descriptor `fd` when `path` is null. Answers 0 or the
// errno; a file system without them has none.
int xattr_names(const char* path, int fd, std::vector<std::string>& names) {
  names.clear();
  while (true) {
    const ssize_t size = path ? ::listxattr(path, nullptr, 0) : ::flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP ? 0 : errno;
    if (size == 0) return 0;
    std::vector<char> list(static_cast<std::size_t>(size));
    const ssize_t got = path ? ::listxattr(path, list.data(), list.size())
                             : ::flistxattr(fd, list.data(), list.size());
    if (got < 0 && errno == ERANGE) continue;  // grown meanwhile
    if (got < 0) return errno;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      const std::string name(list.data() + at);
      at += name.size() + 1;
      if (!name.empty()) names.push_back(name);
    }
    return 0;
  }
}

// Gives the replacement `fd` the extended attributes of the file at `path`
// (its access ACL, system.posix_acl_access, among them) and drops those it
// got that the old file has not (an ACL inherited from the folder). A name
// the file system does not take is passed over. Answers 0 or the errno of
// the first attribute that could not be copied.
int copy_xattrs(const std::string& path, int fd) {
  std::vector<std::string> wanted;
  if (const int e = xattr_names(path.c_str(), -1, wanted); e != 0) return e;
  std::vector<std::string> present;
  if (const int e = xattr_names(nullptr, fd, present); e != 0) return e;
  for (const std::string& name : present) {
    if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) continue;
    if (::fremovexattr(fd, name.c_str()) != 0 && errno != ENOTSUP && errno != ENODATA) return errno;
  }
  std::vector<char> value;
  for (const std::string& name : wanted) {
    ssize_t size = 0;
    while (true) {
      size = ::getxattr(path.c_str(), name.c_str(), nullptr, 0);
      if (size < 0) break;
      value.resize(static_cast<std::size_t>(size));
      size = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
      if (size >= 0 || errno != ERANGE) break;
    }
    if (size < 0) {
      if (errno == ENODATA) continue;  // removed meanwhile
      if (errno == ENOTSUP) continue;
      return errno;
    }
    if (::fsetxattr(fd, name.c_str(), value.data(), static_cast<std::size_t>(size), 0) != 0 &&
        errno != ENOTSUP)
      return errno;
  }
  return 0;
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlinkat(dir_fd_, temp_.c_str(), 0);
  temp_.clear();
  temp_removed_.keep();
  if (dir_fd_ >= 0) ::close(dir_fd_);
  dir_fd_ = -1;
}

void OutputFile::fail(int err) {
  discard();
  done_ = true;
  throw OutputError(err, path_);
}

OutputError input_refusal(const std::string& path) {
  return OutputError(EINVAL, path, "is an input of this run");
}

void OutputFile::refuse_input() {
  discard();
  done_ = true;
  throw input_refusal(path_);
}

void OutputFile::open() {
  opened_ = true;
  // Also for text written straight to fd() (a splice, a write of its own).
  file_size_limit_fails_writes();
  if (path_.empty() || path_.find('\0') != std::string::npos) fail(ENOENT);
  int err = 0;
  const Resolved r = resolve(path_, err);
  if (err != 0) fail(err);
  target_ = r.target;
  if (r.exists && S_ISDIR(r.st.st_mode)) fail(EISDIR);
  if (r.through_proc || (r.exists && !S_ISREG(r.st.st_mode))) {
    // A device, FIFO or open descriptor: written where it is, never
    // replaced. A regular file behind /dev/stdout was opened by the shell
    // (truncated or for appending): the text goes after what it holds.
    // The program's own file behind /dev/stdout (`>> prog.cbl`) would get
    // the report appended.
    if (r.exists && S_ISREG(r.st.st_mode) && is_input_file(r.st)) refuse_input();
    mode_ = Mode::InPlace;
    int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
    if (r.exists && S_ISREG(r.st.st_mode)) flags |= O_APPEND;
    fd_ = ::open(path_.c_str(), flags);
    if (fd_ < 0) fail(errno);
    return;
  }
  // A file the user may not write stays as it is, as it would for a plain
  // open: the rename would otherwise replace it regardless.
  if (r.exists && ::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) fail(errno);
  // Writing over what the run reads would lose the user's file (the
  // program replaced by its own report) and is never what was meant.
  if (r.exists && is_input_file(r.st)) refuse_input();
  mode_ = r.exists && r.st.st_nlink > 1 ? Mode::CopyIn : Mode::Replace;
  const std::string base = base_of(target_);
  int e = open_temp(dir_of(target_), base, mode_ == Mode::Replace);
  if ((e == EACCES || e == EPERM || e == EROFS) && r.exists) {
    // A folder the user may not add to, holding a file the user may
    // write: the file is written in place, its text completed first in a
    // temporary file elsewhere so that a failure leaves it as it was.
    mode_ = Mode::CopyIn;
    const char* tmpdir = std::getenv("TMPDIR");
    e = open_temp(tmpdir && *tmpdir ? tmpdir : "/tmp", base, false);
  }
  if (e != 0) fail(e);
  if (mode_ == Mode::Replace && r.exists) {
    // The replacement keeps the old file's owner and mode, the mode set
    // after the owner since a change of owner clears the set-id bits. A
    // file of another owner that this user may not give away (a shared
    // file in a shared folder; in a sticky folder such as /tmp the rename
    // would be refused) gets the text in place instead, as a shell's
    // redirection would write it: the temporary file becomes the copy's
    // source.
    if ((r.st.st_uid != ::geteuid() || r.st.st_gid != ::getegid()) &&
        ::fchown(fd_, r.st.st_uid, r.st.st_gid) != 0) {
      mode_ = Mode::CopyIn;
    } else if (::fchmod(fd_, r.st.st_mode & 07777) != 0) {
      fail(errno);
    } else if (copy_xattrs(target_, fd_) != 0) {
      // Its ACL and extended attributes go with it, set after the mode
      // (which would rewrite the ACL's mask). Attributes this user may not
      // copy (or read) stay on the old file, which is then written in place.
      mode_ = Mode::CopyIn;
    }
  }
}

int OutputFile::open_temp(const std::string& dir, const std::string& base, bool linkable) {
  // The folder by a descriptor, and the temporary file by its name there:
  // a target whose path is near the longest a path may be is written too,
  // where the temporary file's longer name would make the path too long.
  if (dir_fd_ >= 0) ::close(dir_fd_);
  dir_fd_ = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd_ < 0) return errno;
#ifdef O_TMPFILE
  // Read back too: a hard-linked target gets the text copied from here.
  // Without O_EXCL the file can be linked in at commit(), through /proc:
  // without it (a chroot, a bare container) only a privileged process (or
  // a recent kernel) may link a descriptor, so the file is named instead.
  static const bool proc_fds = ::access("/proc/self/fd", X_OK) == 0;
  if (!linkable || proc_fds) {
    fd_ = ::openat(dir_fd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC | (linkable ? 0 : O_EXCL), 0666);
    if (fd_ >= 0) {
      unnamed_ = true;
      return 0;
    }
    // A file system (or kernel) without unnamed files: the named form.
    // Any other failure (a folder the user may not write) is the answer.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  }
#else
  (void)linkable;
#endif
  for (int attempt = 0; fd_ < 0; ++attempt) {
    temp_ = temp_name(base, attempt);
    // Named and noted in one step: a run that a signal ends removes it.
    const SignalHold hold;
    fd_ =
        ::openat(dir_fd_, temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      const int e = errno;
      temp_.clear();
      if (e != EEXIST || attempt >= 100) return e;
    } else {
      temp_removed_ = RemovedOnSignal(dir_fd_, temp_);
    }
  }
  return 0;
}

// Gives the unnamed temporary file a name beside the target, so that the
// rename can put it in place; temp_ is that name.
void OutputFile::link_in() {
  const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
  for (int attempt = 0;; ++attempt) {
    const std::string name = temp_name(base_of(target_), attempt);
    int rc = ::linkat(AT_FDCWD, proc.c_str(), dir_fd_, name.c_str(), AT_SYMLINK_FOLLOW);
    // Without /proc: the descriptor itself (a privileged call).
    if (rc != 0 && errno == ENOENT) rc = ::linkat(fd_, "", dir_fd_, name.c_str(), AT_EMPTY_PATH);
    if (rc == 0) {
      temp_ = name;
      return;
    }
    if (errno != EEXIST || attempt >= 100) fail(errno);
  }
}

int OutputFile::fd() {
  if (done_) return -1;
  if (!opened_) open();
  return fd_;
}

void OutputFile::write(std::string_view bytes) {
  const int out = fd();
  if (out < 0) fail(EBADF);
  if (const int e = write_all_fd(out, bytes); e != 0) fail(e);
}

void OutputFile::commit() {
  if (done_) return;
  if (!opened_) open();
  if (mode_ == Mode::InPlace) {
    const int fd = fd_;
    fd_ = -1;
    done_ = true;
    if (::close(fd) != 0 && errno != EINTR) throw OutputError(errno, path_);
    return;
  }
  // A file read as input after the target was examined (one the run opened
  // late) is refused all the same: the text would go over it.
  if (struct stat now{}; ::stat(target_.c_str(), &now) == 0 && is_input_file(now)) refuse_input();
  // The text reaches the disk before the name (or the old file) changes.
  if (::fsync(fd_) != 0) fail(errno);
  if (mode_ == Mode::Replace) {
    // Named and put in place with the signals held: a signal in between
    // would leave the name behind.
    const SignalHold hold;
    if (unnamed_) link_in();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail(errno);
    if (::renameat(dir_fd_, temp_.c_str(), dir_fd_, base_of(target_).c_str()) != 0) fail(errno);
    temp_.clear();
    temp_removed_.keep();
    done_ = true;
    return;
  }
  // CopyIn: the old inode keeps its other names. Its space is reserved
  // first, so a full disk fails before the old text is touched; the lock
  // keeps two runs from interleaving their copies.
  struct stat st {};
  if (::fstat(fd_, &st) != 0) fail(errno);
  // Read back too, for the old text the copy overwrites; a file the user
  // may write but not read is copied over without that.
  bool readable = true;
  int out = ::open(target_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (out < 0 && errno == EACCES) {
    readable = false;
    out = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  }
  if (out < 0) fail(errno);
  auto fail_out = [&](int e) {
    ::close(out);
    fail(e);
  };
  if (::flock(out, LOCK_EX) != 0) fail_out(errno);
  struct stat old {};
  if (::fstat(out, &old) != 0) fail_out(errno);
  // Once the old text is touched the copy runs to its end: a signal then
  // would leave half of each text in the file.
  const SignalHold hold;
  if (const int e = reserve(out, st.st_size); e != 0) fail_out(e);
  if (::lseek(fd_, 0, SEEK_SET) != 0) fail_out(errno);
  // The old text as far as the copy has overwritten it: a copy that fails
  // half way (a disk error, a full disk where no space could be reserved)
  // puts it back, so the file is left as it was, and the failure is
  // reported all the same.
  std::string overwritten;
  auto old_size = static_cast<std::size_t>(old.st_size);
  auto fail_restoring = [&](int e) {
    if (readable && write_all_at(out, overwritten, 0) == 0 &&
        ::ftruncate(out, static_cast<off_t>(old_size)) == 0)
      (void)::fsync(out);
    fail_out(e);
  };
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail_restoring(errno);
    if (n == 0) break;
    const std::size_t at = overwritten.size();
    if (readable && at < old_size) {
      const std::size_t want = std::min(static_cast<std::size_t>(n), old_size - at);
      if (const int e = read_all_at(out, overwritten, at, want); e != 0) fail_restoring(e);
      // Cut meanwhile by a writer that takes no lock: that is the old text.
      if (overwritten.size() < at + want) old_size = overwritten.size();
    }
    if (const int e = write_all_fd(out, std::string_view(buffer, static_cast<std::size_t>(n)));
        e != 0)
      fail_restoring(e);
  }
  if (::ftruncate(out, st.st_size) != 0) fail_restoring(errno);
  if (::fsync(out) != 0) fail_restoring(errno);
  if (::close(out) != 0) fail(errno);
  discard();
  done_ = true;
}

void write_output_file(const std::string& path, std::string_view bytes) {
  OutputFile file(path);
  file.write(bytes);
  file.commit();
}

bool replace_file_bytes(const std::string& path, std::string_view bytes, int& err) {
  try {
    write_output_file(path, bytes);
  } catch (const OutputError& e) {
    err = e.err;
    return false;
  }
  return true;
}

}  // namespace korvane::support
