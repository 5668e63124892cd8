#pragma once

// Errors and search configuration of copybook resolution and expansion.

#include <cstdint>
#include <string>
#include <vector>

#include "korvane/support/error.hpp"

namespace korvane::preprocess {

// Where and how copybook files are looked for.
struct CopybookSearchPath {
  std::vector<std::string> directories;
  // Appended to member names as written, leading dot included.
  std::vector<std::string> extensions{".cpy", ".CPY", ".cbl", ".CBL", ".cob", ".COB"};
  bool case_sensitive = false;
  std::int64_t max_file_size = 10 * 1024 * 1024;
  // Limits of the expansion that uses this configuration.
  int max_nesting_depth = 100;
  std::int64_t max_total_size = 100 * 1024 * 1024;
};

// Root of the copybook errors.
class CopybookError : public Error {
 public:
  explicit CopybookError(const std::string& message);
  ~CopybookError() override;
};

// A copybook path names a parent directory or lies outside the search
// directory it was looked up in.
class PathTraversalError : public CopybookError {
 public:
  explicit PathTraversalError(std::string path);
  PathTraversalError(std::string path, std::string reason);
  ~PathTraversalError() override;
  std::string path;
  std::string reason;
};

class CopybookSizeExceededError : public CopybookError {
 public:
  CopybookSizeExceededError(std::string path, std::int64_t size, std::int64_t limit);
  ~CopybookSizeExceededError() override;
  std::string path;
  std::int64_t size;
  std::int64_t limit;
};

class CopybookNotFoundError : public CopybookError {
 public:
  CopybookNotFoundError(std::string member_name, std::vector<std::string> directories,
                        std::vector<std::string> suggestions);
  ~CopybookNotFoundError() override;
  std::string member_name;
  std::vector<std::string> directories;
  std::vector<std::string> suggestions;
};

}  // namespace korvane::preprocess
