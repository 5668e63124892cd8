#pragma once

// Errors and search configuration of copybook resolution and expansion.

#include <cstddef>
#include <cstdint>
#include <optional>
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
  // Encoding of every copybook file; unset means detected per file. Any
  // code page name the converters know is accepted.
  std::optional<std::string> encoding;
  // "replace" (undecodable bytes become U+FFFD, with a warning) or "strict".
  std::string encoding_errors = "replace";
  // Bound of the per-expansion cache of expanded copybook texts.
  std::size_t max_cache_entries = 1024;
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
  // One error for every copybook an expansion could not find: `texts` holds
  // each one's message (with where its COPY is), in order; not empty.
  // `member_name` is the first one's.
  static CopybookNotFoundError all_of(std::vector<std::string> texts, std::string first_member);
  std::string member_name;
  std::vector<std::string> directories;
  std::vector<std::string> suggestions;
  // Each missing copybook's message, when the error names several.
  std::vector<std::string> each;

 private:
  CopybookNotFoundError(std::vector<std::string> texts, std::string first_member);
};

// A copybook could not be read or decoded. `path` is the file path, or the
// label of bytes held in memory; `message` says what went wrong.
class EncodingError : public CopybookError {
 public:
  EncodingError(std::string path, std::string message);
  ~EncodingError() override;
  std::string path;
  std::string message;
};

}  // namespace korvane::preprocess
