/*
 * Collects call counts and times for instrumented functions, counts traced heap bytes and reads
 * the CPU time of the process. The profiler keeps a stack of open activations beside a table of
 * totals per function. Enabling it fills one process-wide slot that scopes look up; entering
 * pushes a frame, and leaving pops it, settles the totals and charges the elapsed time to the
 * caller's frame. The allocation tracer is independent of this and works on atomics alone, with an
 * epoch number that tells the blocks of one tracing run from those of earlier runs.
 */
#include "korvane/support/profiler.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

#include "korvane/support/error.hpp"
#include "korvane/support/files.hpp"

namespace korvane::support {

double monotonic_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// --- Function profiler ---------------------------------------------------------

namespace {
// Returns a reference so that enable() and disable() can reassign the slot through it.
FunctionProfiler*& active_slot() {
  static FunctionProfiler* active = nullptr;
  return active;
}
}  // namespace

FunctionProfiler* active_profiler() { return active_slot(); }

FunctionProfiler::FunctionProfiler(ProfileClock clock) : clock_(std::move(clock)) {}

FunctionProfiler::~FunctionProfiler() {
  if (enabled_) disable();
}

double FunctionProfiler::now() const { return clock_ ? clock_() : monotonic_seconds(); }

void FunctionProfiler::enable() {
  if (enabled_) return;
  previous_ = active_slot();
  active_slot() = this;
  enabled_ = true;
}

void FunctionProfiler::disable() {
  if (!enabled_) return;
  while (!stack_.empty()) leave(stack_.back().site);
  // Cleared only after the loop above: leave() returns at once when enabled_ is false, so in the
  // other order the stack would never empty.
  enabled_ = false;
  if (active_slot() == this) active_slot() = previous_;
  previous_ = nullptr;
}

// New sites go at the end, which gives the first-seen order of the table. The reference holds only
// until the next push_back, so callers use it at once and do not keep it.
FunctionProfiler::Entry& FunctionProfiler::entry_for(const ProfiledFunction* site) {
  for (auto& e : entries_)
    if (e.site == site) return e;
  entries_.push_back(Entry{site});
  return entries_.back();
}

void FunctionProfiler::enter(const ProfiledFunction* site) {
  if (!enabled_) return;
  entry_for(site).active++;
  stack_.push_back(Frame{site, now(), 0.0});
}

void FunctionProfiler::leave(const ProfiledFunction* site) {
  // A site that is not the innermost open frame is ignored, so a stray leave cannot pop another
  // function's frame.
  if (!enabled_ || stack_.empty() || stack_.back().site != site) return;
  const double t = now();
  Frame frame = stack_.back();
  stack_.pop_back();
  const double elapsed = t - frame.start;
  Entry& e = entry_for(site);
  e.calls++;
  // If f runs from 0 to 10 and calls itself from 2 to 5, the inner leave adds 3 here and the outer
  // one 10 - 3 = 7, so internal time is 10. Cumulative time is also 10, because only the leave
  // that brings active to 0 adds to it; the inner call counts as recursive, leaving one primitive
  // call of two.
  e.internal_s += elapsed - frame.child_time;
  if (--e.active == 0) {
    e.cumulative_s += elapsed;
  } else {
    e.recursive_calls++;
  }
  if (!stack_.empty()) stack_.back().child_time += elapsed;
}

std::vector<FunctionProfiler::Stats> FunctionProfiler::snapshot() const {
  std::vector<Stats> out;
  out.reserve(entries_.size());
  for (const auto& e : entries_) {
    // A function that was entered but has not yet returned has an entry without a finished call.
    if (e.calls == 0) continue;
    out.push_back(Stats{e.site->file, e.site->line, e.site->name, e.calls - e.recursive_calls,
                        e.calls, e.internal_s, e.cumulative_s});
  }
  return out;
}

// The "kvprof" dump: the magic bytes "KVPROF", format version byte 1 and a
// line feed, the entry count as little-endian u32, then per entry: file and
// name as u32 length + UTF-8 bytes (file, then line as i32, then name), the
// primitive and total call counts as i64, internal and cumulative seconds as
// IEEE-754 f64. Integers and doubles little-endian.
void FunctionProfiler::dump(const std::string& path) const {
  std::string bytes = std::string("KVPROF\x01\n", 8);
  auto put = [&](const void* p, std::size_t n, bool swap) {
    const auto* c = static_cast<const unsigned char*>(p);
    std::string chunk(reinterpret_cast<const char*>(c), n);
    if (swap) std::reverse(chunk.begin(), chunk.end());
    bytes += chunk;
  };
  const bool big_endian = [] {
    const std::uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 0;
  }();
  auto put_u32 = [&](std::uint32_t v) { put(&v, 4, big_endian); };
  auto put_i64 = [&](std::int64_t v) { put(&v, 8, big_endian); };
  auto put_f64 = [&](double v) { put(&v, 8, big_endian); };
  auto put_text = [&](const std::string& s) {
    put_u32(static_cast<std::uint32_t>(s.size()));
    bytes += s;
  };
  // One snapshot supplies both the count and the entries, so the two agree in the dump.
  auto stats = snapshot();
  put_u32(static_cast<std::uint32_t>(stats.size()));
  for (const auto& s : stats) {
    put_text(s.file);
    put_u32(static_cast<std::uint32_t>(s.line));
    put_text(s.name);
    put_i64(s.primitive_calls);
    put_i64(s.total_calls);
    put_f64(s.internal_s);
    put_f64(s.cumulative_s);
  }
  try {
    write_output_file(path, bytes);
  } catch (const OutputError& e) {
    throw Error("cannot write profile dump " + path + ": " + e.reason);
  }
}

// --- Allocation tracer -------------------------------------------------------------

namespace alloc_tracer {
// Plain atomics with constant initialisation: the hooks may run before any
// dynamic initialiser and on any thread.
constinit std::atomic<bool> tracing{false};
namespace {
std::atomic<std::uint32_t> g_epoch{0};
std::atomic<std::size_t> g_current{0};
std::atomic<std::size_t> g_peak{0};
}  // namespace

void start() {
  if (is_tracing()) return;
  g_current.store(0, std::memory_order_relaxed);
  g_peak.store(0, std::memory_order_relaxed);
  // A new epoch: blocks from before this start are never subtracted.
  std::uint32_t next = g_epoch.load(std::memory_order_relaxed) + 1;
  // Skips 0 when the counter wraps, since tag 0 marks an untraced block.
  if (next == 0) next = 1;
  g_epoch.store(next, std::memory_order_relaxed);
  tracing.store(true, std::memory_order_release);
}

void stop() { tracing.store(false, std::memory_order_release); }

std::pair<std::size_t, std::size_t> get_traced_memory() {
  return {g_current.load(std::memory_order_relaxed), g_peak.load(std::memory_order_relaxed)};
}

std::uint32_t on_alloc(std::size_t bytes) {
  if (!tracing.load(std::memory_order_relaxed)) return 0;
  std::size_t now = g_current.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  std::size_t peak = g_peak.load(std::memory_order_relaxed);
  // A failed exchange reloads peak, so the loop ends once this total is stored or another thread
  // has recorded one at least as high.
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return g_epoch.load(std::memory_order_relaxed);
}

void on_free(std::size_t bytes, std::uint32_t tag) {
  if (tag == 0 || !tracing.load(std::memory_order_relaxed)) return;
  if (tag != g_epoch.load(std::memory_order_relaxed)) return;
  std::size_t cur = g_current.load(std::memory_order_relaxed);
  // Clamps at zero instead of wrapping the unsigned count: freeing 16 bytes with 10 counted leaves
  // 0.
  while (!g_current.compare_exchange_weak(cur, cur >= bytes ? cur - bytes : 0,
                                          std::memory_order_relaxed)) {
  }
}
}  // namespace alloc_tracer

// --- CPU probe -------------------------------------------------------------------------

std::optional<CpuTimes> process_cpu_times() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return std::nullopt;
  auto seconds = [](const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
  };
  return CpuTimes{seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

}  // namespace korvane::support
