/*
 * Passes each layout error's message to the Error base and keeps a program error's cause.
 */
#include "korvane/generators/data/generation_errors.hpp"

#include <utility>

namespace korvane::generators::data {

CopybookLayoutError::CopybookLayoutError(const std::string& message) : Error(message) {}
CopybookLayoutError::~CopybookLayoutError() = default;

// Null when no cause is given; test cause() before rethrowing it.
ProgramLayoutError::ProgramLayoutError(const std::string& message, std::exception_ptr cause)
    : Error(message), cause_(std::move(cause)) {}
ProgramLayoutError::~ProgramLayoutError() = default;

}  // namespace korvane::generators::data
