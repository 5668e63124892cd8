#pragma once

// Copybook expansion: every COPY statement replaced by the expanded text of
// the copybook it names, with REPLACING applied and nesting, cycle and size
// limits enforced.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/preprocess/copy_errors.hpp"
#include "korvane/preprocess/lib_finder.hpp"

namespace korvane::preprocess {

inline constexpr std::int64_t MAX_COPYBOOK_SIZE_BYTES = 10 * 1024 * 1024;
inline constexpr std::int64_t MAX_TOTAL_EXPANSION_BYTES = 100 * 1024 * 1024;

class NestingDepthError : public CopybookError {
 public:
  NestingDepthError(int depth, int limit);
  ~NestingDepthError() override;
  int depth;
  int limit;
};

class CircularReferenceError : public CopybookError {
 public:
  explicit CircularReferenceError(std::vector<std::string> chain);
  ~CircularReferenceError() override;
  std::vector<std::string> chain;
};

class TotalExpansionSizeExceededError : public CopybookError {
 public:
  TotalExpansionSizeExceededError(std::int64_t total, std::int64_t limit);
  ~TotalExpansionSizeExceededError() override;
  std::int64_t total;
  std::int64_t limit;
};

struct ExpansionStatistics {
  std::int64_t file_count = 0;
  std::int64_t total_bytes_processed = 0;
  double parse_time_ms = 0.0;
  std::int64_t total_lines = 0;
  std::vector<std::string> warnings;
};

struct CopybookExpansion {
  std::string expanded_source;
  std::vector<std::string> included_copybooks;
  int max_depth_reached = 0;
  ExpansionStatistics statistics;
};

struct ExpansionOptions {
  int max_nesting_depth = 100;
  std::int64_t max_file_size = MAX_COPYBOOK_SIZE_BYTES;
  std::int64_t max_total_size = MAX_TOTAL_EXPANSION_BYTES;
  // Free-format text keeps its columns: no sequence-area stripping, comment
  // line removal or re-padding, for the main text and the copybooks alike.
  bool free_form = false;
  // A resolver kept across expansions; its own limits then apply.
  PathResolver* lib_finder = nullptr;
};

CopybookExpansion expand_copybooks(std::string_view source_code,
                                   const std::vector<std::string>& copybook_paths,
                                   const ExpansionOptions& options = {});

}  // namespace korvane::preprocess
