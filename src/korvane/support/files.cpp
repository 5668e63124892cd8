#include "korvane/support/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "korvane/support/files_internal.hpp"
#include "korvane/support/pyrepr.hpp"

namespace korvane::support {

std::string os_error(int err, const std::optional<std::string>& path) {
  std::string text = "[Errno " + std::to_string(err) + "] " + std::strerror(err);
  if (path) text += ": " + py_repr(*path);
  return text;
}

namespace {

struct FileId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FileId&) const = default;
};

std::vector<FileId>& input_files() {
  static std::vector<FileId> files;
  return files;
}

void note_input(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return;
  const FileId id{st.st_dev, st.st_ino};
  std::vector<FileId>& files = input_files();
  if (std::find(files.begin(), files.end(), id) == files.end()) files.push_back(id);
}

}  // namespace

void note_input_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) note_input(st);
}

void note_input_file(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) == 0) note_input(st);
}

bool is_input_file(const struct stat& st) {
  const FileId id{st.st_dev, st.st_ino};
  const std::vector<FileId>& files = input_files();
  return std::find(files.begin(), files.end(), id) != files.end();
}

namespace {

// `path` with a dangling link at its end followed to where its target
// would be: a file written through the link is made there, so the link and
// that name are one place. Links on the way are left to the caller.
std::string through_dangling_links(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    if (::stat(path.c_str(), &st) == 0 || errno != ENOENT) break;
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n <= 0) break;
    std::string next(buffer.data(), static_cast<std::size_t>(n));
    if (next[0] != '/') {
      const std::size_t slash = path.rfind('/');
      if (slash != std::string::npos) next = path.substr(0, slash + 1) + next;
    }
    path = std::move(next);
  }
  return path;
}

}  // namespace

std::string canonical_place(const std::string& path) {
  // Absolute first: a relative path whose first name does not exist would
  // keep its relative form.
  std::error_code ec;
  std::filesystem::path place = std::filesystem::absolute(through_dangling_links(path), ec);
  if (!ec) place = std::filesystem::weakly_canonical(place, ec);
  if (ec) return path;
  std::string text = place.lexically_normal().string();
  // "dir/" and "dir" are one place.
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  const bool a_exists = ::stat(a.c_str(), &sa) == 0;
  const bool b_exists = ::stat(b.c_str(), &sb) == 0;
  if (a_exists && b_exists) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (a_exists != b_exists) return false;
  return canonical_place(a) == canonical_place(b);
}

namespace {

std::optional<std::string> read_bytes(const std::string& path, int& err, bool regular_only,
                                      bool& not_regular) {
  not_regular = false;
  // A FIFO is refused before the open, which would wait for a writer.
  struct stat st {};
  if (regular_only && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
      !S_ISDIR(st.st_mode)) {
    not_regular = true;
    return std::nullopt;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (regular_only ? O_NONBLOCK : 0));
  if (fd < 0) {
    err = errno;
    return std::nullopt;
  }
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    err = EISDIR;
    return std::nullopt;
  }
  if (regular_only && !S_ISREG(st.st_mode)) {
    ::close(fd);
    not_regular = true;
    return std::nullopt;
  }
  note_input(st);
  // Read straight into the string: a buffer on the stack would fault in
  // its own pages and add a copy of the whole file. One byte more than the
  // size lets the read that answers 0 find room without growing.
  std::string bytes;
  bytes.resize(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 65536);
  std::size_t used = 0;
  while (true) {
    if (used == bytes.size()) bytes.resize(2 * bytes.size());
    ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      ::close(fd);
      return std::nullopt;
    }
    used += static_cast<std::size_t>(n);
  }
  bytes.resize(used);
  ::close(fd);
  return bytes;
}

}  // namespace

std::optional<std::string> read_file_bytes(const std::string& path, int& err) {
  bool not_regular = false;
  return read_bytes(path, err, false, not_regular);
}

std::optional<std::string> read_regular_file_bytes(const std::string& path, int& err,
                                                   bool& not_regular) {
  return read_bytes(path, err, true, not_regular);
}

int write_all_fd(int fd, std::string_view bytes) {
  file_size_limit_fails_writes();
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

namespace {

bool write_with_flags(const std::string& path, std::string_view bytes, int flags, int& err,
                      bool& at_open) {
  at_open = false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
  if (fd < 0) {
    err = errno;
    at_open = true;
    return false;
  }
  if (const int e = write_all_fd(fd, bytes); e != 0) {
    err = e;
    ::close(fd);
    return false;
  }
  if (::close(fd) != 0) {
    err = errno;
    return false;
  }
  return true;
}

}  // namespace

bool write_file_bytes(const std::string& path, std::string_view bytes, int& err, bool& at_open) {
  return write_with_flags(path, bytes, O_TRUNC, err, at_open);
}

bool append_file_bytes(const std::string& path, std::string_view bytes, int& err, bool& at_open) {
  return write_with_flags(path, bytes, O_APPEND, err, at_open);
}

}  // namespace korvane::support
