// The process's standard output and error sinks (see files.hpp).

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "korvane/support/files.hpp"
#include "korvane/support/files_internal.hpp"

namespace korvane::support {

TextSink::~TextSink() = default;

// Before descriptor 1 is first written, by write_all_fd or by a caller
// that splices to it.
StandardOutputSink::StandardOutputSink() { file_size_limit_fails_writes(); }
StandardOutputSink::~StandardOutputSink() = default;

void StandardOutputSink::write(std::string_view bytes) {
  if (bytes.size() > kSize - used_) {
    flush();
    // Large pieces go straight out, past the buffer.
    if (bytes.size() >= kSize) return put(bytes);
  }
  if (!data_) data_.reset(new char[kSize]);
  std::memcpy(data_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

void StandardOutputSink::flush() {
  const std::size_t n = used_;
  used_ = 0;
  if (n > 0) put(std::string_view(data_.get(), n));
}

void StandardOutputSink::put(std::string_view bytes) {
  // After a failure the rest is dropped: the document is lost anyway, and
  // the first errno is the one to report.
  if (error_ != 0) return;
  error_ = write_all_fd(STDOUT_FILENO, bytes);
}

int StandardOutputSink::finish() {
  flush();
  if (::close(STDOUT_FILENO) != 0 && errno != EBADF && errno != EINTR && error_ == 0)
    error_ = errno;
  return error_;
}

void StandardErrorSink::write(std::string_view bytes) { (void)write_all_fd(STDERR_FILENO, bytes); }

StandardOutputSink& standard_output() {
  // Never destroyed: output may be written by other static destructors.
  static StandardOutputSink* const sink = new StandardOutputSink();
  return *sink;
}

StandardErrorSink& standard_error() {
  static StandardErrorSink* const sink = new StandardErrorSink();
  return *sink;
}

int finish_standard_output(int status) {
  const int err = standard_output().finish();
  if (err == 0) return status;
  standard_error().write("error: Cannot write to standard output: " + os_error(err) + "\n");
  return 1;
}

}  // namespace korvane::support
