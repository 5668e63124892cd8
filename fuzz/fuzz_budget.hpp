#pragma once

// What the analysis and generator fuzz targets share: the input size they
// take, a per-stage time budget that names the stage that overran, and the
// check that a report serialises to JSON that reads back.

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "korvane/support/json.hpp"

namespace korvane_fuzz {

// Larger inputs say nothing new about the analyses and only slow the run.
inline constexpr std::size_t kMaxInput = 64 * 1024;
// Well inside libFuzzer's own -timeout, so an overrun is reported with the
// stage's name rather than as a bare timeout.
inline constexpr double kStageSeconds = 10.0;

// Times one stage; aborts when it ran past the budget.
class Stage {
 public:
  explicit Stage(const char* name) : name_(name), start_(std::chrono::steady_clock::now()) {}
  ~Stage() {
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (s > kStageSeconds) {
      std::fprintf(stderr, "fuzz: stage %s took %.1f s (budget %.0f s)\n", name_, s, kStageSeconds);
      std::abort();
    }
  }
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

 private:
  const char* name_;
  std::chrono::steady_clock::time_point start_;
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

}  // namespace korvane_fuzz
