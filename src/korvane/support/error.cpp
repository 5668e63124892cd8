/*
 * Passes the message to std::runtime_error, whose what() gives it back.
 */
#include "korvane/support/error.hpp"

namespace korvane {

Error::Error(const std::string& message) : std::runtime_error(message) {}
Error::~Error() = default;

}  // namespace korvane
