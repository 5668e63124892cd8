#include "korvane/support/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "korvane/support/pyrepr.hpp"

namespace korvane::support {

std::string os_error(int err, const std::optional<std::string>& path) {
  std::string text = "[Errno " + std::to_string(err) + "] " + std::strerror(err);
  if (path) text += ": " + py_repr(*path);
  return text;
}

std::optional<std::string> read_file_bytes(const std::string& path, int& err) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    err = EISDIR;
    return std::nullopt;
  }
  std::string bytes;
  if (st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      ::close(fd);
      return std::nullopt;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

int write_all_fd(int fd, std::string_view bytes) {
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

bool replace_file_bytes(const std::string& path, std::string_view bytes, int& err) {
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    err = errno;
    return false;
  }
  auto fail = [&](int e) {
    err = e;
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return false;
  };
  if (const int e = write_all_fd(fd, bytes); e != 0) return fail(e);
  // The data reaches the disk before the name does.
  if (::fsync(fd) != 0) return fail(errno);
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail(errno);
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno);
  return true;
}

}  // namespace korvane::support
