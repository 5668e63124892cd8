// The process's standard output and error sinks (see files.hpp).

#include <signal.h>
#include <sys/stat.h>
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
  check_target();
  if (error_ != 0) return;
  error_ = write_all_fd(STDOUT_FILENO, bytes);
}

// A shell's `>> prog.cbl` (or `1<> prog.cbl`) would add the report to the
// program's text, as an -o naming it would: refused the same way. Checked
// once, as the first text goes out, when the run has read its inputs.
void StandardOutputSink::check_target() {
  if (checked_) return;
  checked_ = true;
  struct stat st {};
  if (::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode) && is_input_file(st)) {
    refused_input_ = true;
    if (error_ == 0) error_ = EINVAL;
  }
}

int StandardOutputSink::claim() {
  flush();
  check_target();
  return error_;
}

void StandardOutputSink::failed(int err) noexcept {
  if (error_ == 0) error_ = err;
}

int StandardOutputSink::finish() {
  flush();
  if (::close(STDOUT_FILENO) != 0 && errno != EBADF && errno != EINTR && error_ == 0)
    error_ = errno;
  return error_;
}

void StandardErrorSink::write(std::string_view bytes) { (void)write_all_fd(STDERR_FILENO, bytes); }

namespace {

// As SIGPIPE at its default action ends a writer whose reader has gone.
[[noreturn]] void end_as_closed_pipe() {
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  ::sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
  ::raise(SIGPIPE);
  ::_exit(128 + SIGPIPE);
}

}  // namespace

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
  StandardOutputSink& out = standard_output();
  const int err = out.finish();
  if (err == 0) return status;
  if (out.refused_input()) {
    standard_error().write("error: Cannot write output file: " +
                           std::string(input_refusal("/dev/stdout").what()) + "\n");
    return 1;
  }
  if (err == EPIPE) end_as_closed_pipe();
  standard_error().write("error: Cannot write to standard output: " + os_error(err) + "\n");
  return 1;
}

}  // namespace korvane::support
