// Standard output for programs that write with std::cout (see files.hpp).

#include <iostream>

#include "korvane/support/files.hpp"

namespace korvane::support {

// Passes what std::cout is given to the process's standard output sink.
class StandardOutput::Buffer : public std::streambuf {
 protected:
  // No put area is set, so single characters arrive here one by one.
  int_type overflow(int_type c) override {
    // An eof carries no character: nothing is written and not_eof answers success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    standard_output().write(std::string_view(&ch, 1));
    return standard_output().error() == 0 ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    standard_output().write(std::string_view(s, static_cast<std::size_t>(n)));
    // The sink keeps its first error, so after a failure this stays 0.
    return standard_output().error() == 0 ? n : 0;
  }
  int sync() override {
    standard_output().flush();
    return standard_output().error() == 0 ? 0 : -1;
  }
};

StandardOutput::StandardOutput() : buffer_(std::make_unique<Buffer>()) {
  // Text still in the old buffer goes out before the sink's.
  std::cout.flush();
  previous_ = std::cout.rdbuf(buffer_.get());
}

StandardOutput::~StandardOutput() {
  std::cout.flush();
  // Restored before buffer_ is destroyed, or std::cout would point at freed memory.
  std::cout.rdbuf(previous_);
}

int StandardOutput::finish() {
  // Flushed first, since the sink's finish() closes descriptor 1.
  std::cout.flush();
  return standard_output().finish();
}

int finish_standard_output(StandardOutput& out, int status) {
  std::cout.flush();
  (void)out;
  return finish_standard_output(status);
}

}  // namespace korvane::support
