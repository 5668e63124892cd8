#pragma once

// The run profiler: wall-clock and CPU time, peak traced memory and the most
// expensive instrumented functions of one unit of work (in practice one
// parse), with an optional dump of the complete function statistics. The
// measuring instruments are in support/profiler.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "korvane/support/json.hpp"
#include "korvane/support/profiler.hpp"

namespace korvane::frontend {

using support::CPU_PROBE_AVAILABLE;
using support::CpuProbe;
using support::CpuTimes;
using support::ProfileClock;

// --- Results -----------------------------------------------------------------------

struct FunctionProfile {
  std::string function;
  std::int64_t calls = 0;
  double total_time_s = 0.0;
  double cumul_time_s = 0.0;
  double per_call_total_s = 0.0;
  double per_call_cumul_s = 0.0;

  bool operator==(const FunctionProfile&) const = default;
  Json to_dict() const;
};

struct ProfilingResult {
  double wall_clock_s = 0.0;
  std::optional<double> cpu_user_s;
  std::optional<double> cpu_system_s;
  double peak_memory_mb = 0.0;
  std::vector<FunctionProfile> top_functions;
  std::optional<std::string> prof_file;

  bool operator==(const ProfilingResult&) const = default;
  Json to_dict() const;
  // Indented by two spaces, or with compact the tight one-line form with no
  // blanks after separators.
  std::string to_json(bool compact = false) const;
};

// --- The guard ---------------------------------------------------------------------

class ProfilerContext {
 public:
  struct Options {
    std::int64_t top_n = 50;
    std::optional<std::string> prof_output;
    ProfileClock clock;  // default: monotonic_seconds
    // Default: process_cpu_times when CPU_PROBE_AVAILABLE. An empty probe
    // with cpu_probe_available false leaves the CPU figures absent.
    CpuProbe cpu_probe;
    bool cpu_probe_available = CPU_PROBE_AVAILABLE;
  };

  explicit ProfilerContext(std::int64_t top_n = 50,
                           std::optional<std::string> prof_output = std::nullopt);
  explicit ProfilerContext(Options options);
  ~ProfilerContext();

  ProfilerContext& enter();
  // Fills `result`; the steps run in a fixed order (see profiling.cpp).
  void leave();
  // Stops measuring without a result or a dump: the work was given up.
  void abandon();

  // Runs `work` between enter() and leave(); leave() runs also when the work
  // throws, and the error then continues to the caller.
  template <class Work>
  decltype(auto) run(Work&& work) {
    enter();
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<Work>>) {
        std::forward<Work>(work)();
        leave();
      } else {
        auto value = std::forward<Work>(work)();
        leave();
        return value;
      }
    } catch (...) {
      // Leave, then let the work's failure continue unchanged.
      if (profiler_.enabled()) leave();
      throw;
    }
  }

  support::FunctionProfiler& profiler() { return profiler_; }
  std::optional<ProfilingResult> result;

 private:
  Options options_;
  support::FunctionProfiler profiler_;
  bool _was_tracing = false;
  double _wall_start = 0.0;
  std::optional<CpuTimes> _cpu_before;
};

}  // namespace korvane::frontend
