/*
 * Measures one unit of work and turns the readings into a result that can be written as JSON.
 * enter() takes the starting clock and CPU readings and switches function profiling on; leave()
 * switches it off, works out the differences, writes the optional dump and fills `result`, while
 * abandon() only stops measuring. The starting readings are kept in the context, so leave() needs
 * an enter() before it. Allocation tracing may already be running for someone else and is stopped
 * here only when enter() started it.
 */
#include "korvane/frontend/profiling.hpp"

#include <algorithm>
#include <filesystem>

#include "korvane/support/error.hpp"
#include "korvane/support/files.hpp"

namespace korvane::frontend {

// --- Results -----------------------------------------------------------------------------

Json FunctionProfile::to_dict() const {
  Json j = Json::object();
  j["function"] = function;
  j["calls"] = calls;
  j["total_time_s"] = total_time_s;
  j["cumul_time_s"] = cumul_time_s;
  j["per_call_total_s"] = per_call_total_s;
  j["per_call_cumul_s"] = per_call_cumul_s;
  return j;
}

Json ProfilingResult::to_dict() const {
  Json j = Json::object();
  j["wall_clock_s"] = wall_clock_s;
  j["cpu_user_s"] = support::json_or_null(cpu_user_s);
  j["cpu_system_s"] = support::json_or_null(cpu_system_s);
  j["peak_memory_mb"] = peak_memory_mb;
  j["prof_file"] = support::json_or_null(prof_file);
  Json rows = Json::array();
  for (const auto& f : top_functions) rows.push_back(f.to_dict());
  j["top_functions"] = std::move(rows);
  return j;
}

std::string ProfilingResult::to_json(bool compact) const {
  if (!compact) return support::dumps(to_dict(), 2);
  support::DumpOptions o;
  o.item_separator = ",";
  o.key_separator = ":";
  return support::dumps(to_dict(), o);
}

// --- The guard ------------------------------------------------------------------------------

ProfilerContext::ProfilerContext(std::int64_t top_n, std::optional<std::string> prof_output)
    : ProfilerContext(Options{top_n, std::move(prof_output), {}, {}, CPU_PROBE_AVAILABLE}) {}

ProfilerContext::ProfilerContext(Options options)
    : options_(std::move(options)), profiler_(options_.clock) {
  // enter() and leave() call the clock without testing it, so an Options that came without one
  // gets the default here.
  if (!options_.clock) options_.clock = support::monotonic_seconds;
  if (!options_.cpu_probe && options_.cpu_probe_available)
    options_.cpu_probe = support::process_cpu_times;
}

ProfilerContext::~ProfilerContext() = default;

ProfilerContext& ProfilerContext::enter() {
  _was_tracing = support::alloc_tracer::is_tracing();
  if (!_was_tracing) support::alloc_tracer::start();
  _wall_start = options_.clock();
  if (options_.cpu_probe_available && options_.cpu_probe) _cpu_before = options_.cpu_probe();
  profiler_.enable();
  return *this;
}

void ProfilerContext::abandon() {
  // After leave() the profiler is already off, so a late call changes nothing and does not stop
  // the tracing a second time.
  if (!profiler_.enabled()) return;
  profiler_.disable();
  if (!_was_tracing) support::alloc_tracer::stop();
}

void ProfilerContext::leave() {
  profiler_.disable();
  const double wall_clock_s = options_.clock() - _wall_start;
  const std::size_t peak_bytes = support::alloc_tracer::get_traced_memory().second;
  if (!_was_tracing) support::alloc_tracer::stop();
  // Bytes to units of 1048576: a peak of 3145728 is reported as 3.0.
  const double peak_memory_mb = static_cast<double>(peak_bytes) / 1048576.0;

  std::optional<double> cpu_user_s, cpu_system_s;
  if (options_.cpu_probe_available && options_.cpu_probe && _cpu_before) {
    if (auto after = options_.cpu_probe()) {
      double du = after->user_s - _cpu_before->user_s;
      double ds = after->system_s - _cpu_before->system_s;
      // A difference that is not positive is reported as 0.0; the figure is absent only when one
      // of the two readings is missing.
      cpu_user_s = du > 0 ? du : 0.0;
      cpu_system_s = ds > 0 ? ds : 0.0;
    }
  }

  if (options_.prof_output && !options_.prof_output->empty()) {
    // The folders made for the dump go again when it cannot be written.
    const std::string& path = *options_.prof_output;
    const std::filesystem::path dir = std::filesystem::path(path).parent_path();
    support::MadeFolders made;
    if (!dir.empty()) {
      try {
        made = support::MadeFolders(dir.string());
      } catch (const support::OutputError& e) {
        throw Error("cannot write profile dump " + path + ": " + e.reason);
      }
    }
    profiler_.dump(path);
    made.keep();
  }

  std::vector<FunctionProfile> top;
  // Zero or a negative top_n gives an empty list; the test also keeps a negative value from
  // becoming a huge count in the cast below.
  if (options_.top_n > 0) {
    auto stats = profiler_.snapshot();
    std::stable_sort(stats.begin(), stats.end(),
                     [](const auto& a, const auto& b) { return a.cumulative_s > b.cumulative_s; });
    const std::size_t n =
        std::min<std::size_t>(stats.size(), static_cast<std::size_t>(options_.top_n));
    for (std::size_t i = 0; i < n; ++i) {
      const auto& s = stats[i];
      FunctionProfile f;
      f.function = s.file + ":" + std::to_string(s.line) + "(" + s.name + ")";
      f.calls = s.total_calls;
      f.total_time_s = s.internal_s;
      f.cumul_time_s = s.cumulative_s;
      // Own time is spread over all calls, cumulative time over the primitive ones: 1.0 s own and
      // 4.0 s cumulative with 10 calls, 2 of them primitive, give 0.1 and 2.0. A count of zero
      // gives 0.0.
      f.per_call_total_s = s.total_calls ? s.internal_s / static_cast<double>(s.total_calls) : 0.0;
      f.per_call_cumul_s =
          s.primitive_calls ? s.cumulative_s / static_cast<double>(s.primitive_calls) : 0.0;
      top.push_back(std::move(f));
    }
  }

  // Assigned last, so a dump that cannot be written leaves `result` as it was.
  result = ProfilingResult{wall_clock_s,   cpu_user_s,     cpu_system_s,
                           peak_memory_mb, std::move(top), options_.prof_output};
}

}  // namespace korvane::frontend
