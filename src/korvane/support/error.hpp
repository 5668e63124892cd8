#pragma once

// The root of korvane's own exceptions.

#include <stdexcept>
#include <string>

namespace korvane {

// Root of every error korvane raises on purpose. Catch sites that handle
// "anything else" catch std::exception and keep what().
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message);
  ~Error() override;
};

}  // namespace korvane
