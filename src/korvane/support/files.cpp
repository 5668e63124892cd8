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
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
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
