#pragma once

// The copybook reader and the line-fitting scans the copybook expansion's
// source files share. Only the expansion's own sources and its tests include
// this header.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane::preprocess::include_engine_detail {

// Reads through the file cache; stored decode warnings are replayed on hits.
std::string cached_read_file(const std::string& file_path,
                             const std::optional<std::string>& encoding_override = std::nullopt,
                             std::vector<std::string>* warnings = nullptr,
                             const std::string& encoding_errors = "replace");

double score_cobol_plausibility(std::u32string_view text, bool newline_bonus);

std::vector<std::pair<std::size_t, std::size_t>> blank_runs_outside_literals(
    std::u32string_view line, std::size_t start);
std::optional<std::size_t> rightmost_safe_blank(std::u32string_view line, std::size_t start,
                                                std::size_t after, std::size_t limit);

}  // namespace korvane::preprocess::include_engine_detail
