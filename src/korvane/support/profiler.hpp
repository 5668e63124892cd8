#pragma once

// What a run profiler needs and C++ lacks: a deterministic function profiler
// fed by instrumented scopes, a process-wide allocation tracer, a process
// CPU-time probe and a monotonic clock.
//
//   - KORVANE_PROFILE_FUNCTION() at the entry of a function records primitive
//     and total calls with internal and cumulative time into the process's
//     active FunctionProfiler (nothing when none is enabled);
//   - the allocation tracer counts current and peak bytes while started; its
//     counts come from the replaced global operator new/delete that only the
//     executables link (cli/alloc_tracer.cpp).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvane::support {

// --- Function profiler ---------------------------------------------------------

// One instrumented function: where it is and what it is called.
struct ProfiledFunction {
  const char* file;
  int line;
  const char* name;
};

// Seconds on a monotonic clock. Tests inject a fake one.
using ProfileClock = std::function<double()>;
double monotonic_seconds();

// Per-function statistics in the order functions were first seen, like a
// deterministic profiler's table: cumulative time counts only the outermost
// activation of a recursive function, internal time excludes instrumented
// callees.
class FunctionProfiler {
 public:
  struct Stats {
    std::string file;
    int line = 0;
    std::string name;
    std::int64_t primitive_calls = 0;
    std::int64_t total_calls = 0;
    double internal_s = 0.0;
    double cumulative_s = 0.0;
  };

  explicit FunctionProfiler(ProfileClock clock = {});
  ~FunctionProfiler();
  FunctionProfiler(const FunctionProfiler&) = delete;
  FunctionProfiler& operator=(const FunctionProfiler&) = delete;

  // Makes this the process's active profiler (the previous one is restored
  // by disable()).
  void enable();
  // Stops recording; activations still open are closed at this moment.
  void disable();
  bool enabled() const { return enabled_; }

  std::vector<Stats> snapshot() const;
  // Writes the statistics in the "kvprof" binary format (see profiling.cpp).
  void dump(const std::string& path) const;

  // Called by ProfileScope.
  void enter(const ProfiledFunction* site);
  void leave(const ProfiledFunction* site);

 private:
  struct Frame {
    const ProfiledFunction* site;
    double start;
    double child_time;
  };
  struct Entry {
    const ProfiledFunction* site;
    std::int64_t calls = 0;
    std::int64_t recursive_calls = 0;
    int active = 0;
    double internal_s = 0.0;
    double cumulative_s = 0.0;
  };
  Entry& entry_for(const ProfiledFunction* site);
  double now() const;

  ProfileClock clock_;
  bool enabled_ = false;
  FunctionProfiler* previous_ = nullptr;
  std::vector<Frame> stack_;
  std::vector<Entry> entries_;
};

// The profiler instrumented scopes report to, or nullptr.
FunctionProfiler* active_profiler();

// Records one activation of `site` in the active profiler, if any.
class ProfileScope {
 public:
  explicit ProfileScope(const ProfiledFunction* site) {
    if (FunctionProfiler* p = active_profiler()) {
      profiler_ = p;
      site_ = site;
      p->enter(site);
    }
  }
  ~ProfileScope() {
    if (profiler_ && profiler_ == active_profiler()) profiler_->leave(site_);
  }
  ProfileScope(const ProfileScope&) = delete;
  ProfileScope& operator=(const ProfileScope&) = delete;

 private:
  FunctionProfiler* profiler_ = nullptr;
  const ProfiledFunction* site_ = nullptr;
};

#define KORVANE_PROFILE_CONCAT2(a, b) a##b
#define KORVANE_PROFILE_CONCAT(a, b) KORVANE_PROFILE_CONCAT2(a, b)
// Place at the entry of a function worth ranking in "top_functions".
#define KORVANE_PROFILE_FUNCTION()                                                              \
  static const ::korvane::support::ProfiledFunction KORVANE_PROFILE_CONCAT(                     \
      korvane_profiled_, __LINE__){::korvane::support::profile_source_name(__FILE__), __LINE__, \
                                   __func__};                                                   \
  ::korvane::support::ProfileScope KORVANE_PROFILE_CONCAT(                                      \
      korvane_profile_scope_, __LINE__)(&KORVANE_PROFILE_CONCAT(korvane_profiled_, __LINE__))

// The part of a source path from "korvane/" on, so labels do not depend on
// where the checkout lies.
constexpr const char* profile_source_name(const char* path) {
  const char* best = path;
  for (const char* p = path; *p; ++p) {
    if (p[0] == 's' && p[1] == 'r' && p[2] == 'c' && p[3] == '/') best = p + 4;
  }
  return best;
}

// --- Allocation tracer (process-wide) -------------------------------------------

namespace alloc_tracer {
// Set while tracing. Read inline by the replaced operator new, so that an
// allocation nobody traces pays one load and no call.
extern std::atomic<bool> tracing;
inline bool is_tracing() { return tracing.load(std::memory_order_relaxed); }
// Starts tracing afresh: current and peak start at zero.
void start();
void stop();
// (current bytes, peak bytes) traced since the last start; (0, 0) when the
// tracer has never run.
std::pair<std::size_t, std::size_t> get_traced_memory();

// Hooks of the replaced operator new/delete. on_alloc returns the tag to keep
// with the block (0 when the block is not traced); on_free takes it back, so
// a block allocated before the current start is never subtracted.
std::uint32_t on_alloc(std::size_t bytes);
void on_free(std::size_t bytes, std::uint32_t tag);
}  // namespace alloc_tracer

// --- CPU probe -------------------------------------------------------------------

struct CpuTimes {
  double user_s = 0.0;
  double system_s = 0.0;
};
using CpuProbe = std::function<std::optional<CpuTimes>()>;
// getrusage(RUSAGE_SELF); always available on the platforms we build for.
inline constexpr bool CPU_PROBE_AVAILABLE = true;
std::optional<CpuTimes> process_cpu_times();

}  // namespace korvane::support
