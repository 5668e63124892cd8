#pragma once

// Whole-file reading and the operating system's failure texts, shared by the
// commands that read source files.

#include <optional>
#include <string>
#include <string_view>

namespace korvane::support {

// The operating system's description of a failure, as Python words it:
// "[Errno 2] No such file or directory: 'x.cbl'" (no path part without a
// path).
std::string os_error(int err, const std::optional<std::string>& path = std::nullopt);

// The bytes of the file at `path`. On failure: none, with `err` set to the
// errno of the failing call (EISDIR for a directory).
std::optional<std::string> read_file_bytes(const std::string& path, int& err);

// Creates or truncates the file at `path` and writes `bytes`. On failure
// false, with `err` set to the errno of the failing call and `at_open` true
// when the file could not be opened at all (nothing was written then).
// Writes all of `bytes` to `fd`, retrying short and interrupted writes.
// Returns 0, or the errno of the write that failed.
int write_all_fd(int fd, std::string_view bytes);

bool write_file_bytes(const std::string& path, std::string_view bytes, int& err, bool& at_open);
// The same, but `bytes` go after the file's present content (the file is
// created when missing, never truncated).
bool append_file_bytes(const std::string& path, std::string_view bytes, int& err, bool& at_open);

// Writes `bytes` to a new temporary file beside `path` and renames it over
// `path`, so a failure never leaves a half-written file there nor destroys
// an earlier one. On failure false, with `err` set to the errno of the
// failing call; the temporary file is removed.
bool replace_file_bytes(const std::string& path, std::string_view bytes, int& err);

}  // namespace korvane::support
