#pragma once

// Human-readable forms of a coverage artifact: a Markdown report, a CSV
// table of the variations and a short summary with the gap list.

#include <string>

#include "korvane/support/json.hpp"

namespace korvane::io_coverage {

class CoverageRenderer {
 public:
  // Reads the artifact at `input_path`: a missing file is a
  // FileNotFoundError, text that is not JSON a JsonDecodeError (both of
  // korvane::analysis), other read failures a korvane::Error.
  explicit CoverageRenderer(const std::string& input_path);

  std::string render_markdown() const;
  std::string render_csv() const;
  std::string render_summary() const;

 private:
  Json artifact_;
};

}  // namespace korvane::io_coverage
