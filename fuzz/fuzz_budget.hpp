#pragma once

// What the analysis and generator fuzz targets share: the input size they
// take, a per-stage time budget that names the stage that overran, and the
// check that a report serialises to JSON that reads back.

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "korvane/frontend/parser.hpp"
#include "korvane/support/json.hpp"

namespace korvane_fuzz {

// Larger inputs say nothing new about the analyses and only slow the run.
inline constexpr std::size_t kMaxInput = 64 * 1024;
// CPU seconds a stage may take: processor time, so that a loaded machine
// does not turn a slow run into a finding. Inside libFuzzer's own -timeout
// (wall time), so an overrun is reported with the stage's name.
inline constexpr double kStageSeconds = 10.0;

inline double cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Times one stage; aborts when it ran past the budget.
class Stage {
 public:
  explicit Stage(const char* name) : name_(name), start_(cpu_seconds()) {}
  ~Stage() {
    const double s = cpu_seconds() - start_;
    if (s > kStageSeconds) {
      std::fprintf(stderr, "fuzz: stage %s took %.1f CPU s (budget %.0f s)\n", name_, s,
                   kStageSeconds);
      std::abort();
    }
  }
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

 private:
  const char* name_;
  double start_;
};

// The report's JSON text must read back as the same value.
inline void check_json(const korvane::Json& value, const char* what) {
  const std::string text = korvane::support::dumps(value, 2);
  korvane::Json back;
  try {
    back = korvane::support::loads(text);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fuzz: %s wrote invalid JSON: %s\n", what, e.what());
    std::abort();
  }
  if (korvane::support::dumps(back, 2) != text) {
    std::fprintf(stderr, "fuzz: %s JSON does not read back the same\n", what);
    std::abort();
  }
}

// The fuzz input parsed as a program under the parse stage's budget; an
// input too large to say anything new is not parsed (no program).
inline korvane::frontend::ParseResult parse_input(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return {};
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Stage stage("parse");
  return korvane::frontend::parse_cobol(text, "<fuzz>");
}

}  // namespace korvane_fuzz
