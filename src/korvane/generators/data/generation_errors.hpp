#pragma once

// Errors of the generated-data layout: a copybook record that cannot be laid
// out, and a program that cannot be loaded for layout.

#include <exception>
#include <string>

#include "korvane/support/error.hpp"

namespace korvane::generators::data {

class CopybookLayoutError : public Error {
 public:
  explicit CopybookLayoutError(const std::string& message);
  ~CopybookLayoutError() override;
};

// Carries the error that led to it, when there was one, so a caller can
// tell a missing copybook from a program that does not parse.
class ProgramLayoutError : public Error {
 public:
  explicit ProgramLayoutError(const std::string& message, std::exception_ptr cause = nullptr);
  ~ProgramLayoutError() override;

  const std::exception_ptr& cause() const { return cause_; }

 private:
  std::exception_ptr cause_;
};

}  // namespace korvane::generators::data
