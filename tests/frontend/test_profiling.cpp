// The run profiler with a fake clock and a fake CPU probe: ranking, call
// counts of recursive functions, the dump, the tracer and the JSON forms.

#include "korvane/frontend/profiling.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "test_paths.hpp"

namespace korvane::frontend {
namespace {

// Checks ProfilerContext against time that moves when a test function adds a cost to one shared
// number, so expected figures are exact sums instead of measurements. That number feeds both the
// wall clock and the CPU probe. Typically a test builds options, hands a lambda to run, and then
// reads the context's result. Because times are differences, tests that do not reset the number
// still hold.
double g_now = 0.0;
double fake_clock() { return g_now; }

void leaf(double cost) {
  KORVANE_PROFILE_FUNCTION();
  g_now += cost;
}

void outer() {
  KORVANE_PROFILE_FUNCTION();
  g_now += 1.0;
  leaf(3.0);
  g_now += 2.0;
}

// A call with depth n makes n + 1 calls at one second each, so recurse(2) takes 3 seconds over
// depths 2, 1 and 0.
void recurse(int depth) {
  KORVANE_PROFILE_FUNCTION();
  g_now += 1.0;
  if (depth > 0) recurse(depth - 1);
}

void tie_a() {
  KORVANE_PROFILE_FUNCTION();
  g_now += 5.0;
}

void tie_b() {
  KORVANE_PROFILE_FUNCTION();
  g_now += 5.0;
}

// An absent prof_output and an empty one are different inputs, which the dump test tells apart, so
// the default is nullopt and not an empty string.
frontend::ProfilerContext::Options fake_options(
    std::int64_t top_n = 20, std::optional<std::string> prof_output = std::nullopt) {
  frontend::ProfilerContext::Options o;
  o.top_n = top_n;
  o.prof_output = std::move(prof_output);
  o.clock = fake_clock;
  o.cpu_probe = [] { return CpuTimes{g_now, g_now / 2}; };
  return o;
}

// The parentheses belong to the match, so a name is found whole and not as part of a longer one.
// The pointer refers into r and is valid while its list is unchanged; null means no entry.
const frontend::FunctionProfile* find(const frontend::ProfilingResult& r, const std::string& name) {
  for (const auto& f : r.top_functions)
    if (f.function.find("(" + name + ")") != std::string::npos) return &f;
  return nullptr;
}

TEST(ProfilerContext, RanksByCumulativeTimeWithInternalTimeApart) {
  // A start other than zero shows that results are differences, not clock readings.
  g_now = 100.0;
  frontend::ProfilerContext ctx(fake_options());
  ctx.run([] {
    outer();
    recurse(2);
  });
  ASSERT_TRUE(ctx.result);
  const frontend::ProfilingResult& r = *ctx.result;
  // outer adds 1 + 3 + 2 and recurse(2) adds 3, which makes 9.
  EXPECT_DOUBLE_EQ(r.wall_clock_s, 9.0);
  // outer 6 cumulative (3 internal), recurse 3, leaf 3: outer first.
  ASSERT_EQ(r.top_functions.size(), 3u);
  EXPECT_NE(r.top_functions[0].function.find("(outer)"), std::string::npos);
  const frontend::FunctionProfile* o = find(r, "outer");
  ASSERT_TRUE(o);
  // The label is file:line(name).
  EXPECT_NE(o->function.find("test_profiling.cpp:"), std::string::npos);
  EXPECT_EQ(o->function.substr(o->function.size() - 7), "(outer)");
  EXPECT_EQ(o->calls, 1);
  EXPECT_DOUBLE_EQ(o->cumul_time_s, 6.0);
  EXPECT_DOUBLE_EQ(o->total_time_s, 3.0);
  // Recursion: every call counts, cumulative only for the outermost one,
  // per-call cumulative divides by the primitive calls.
  const frontend::FunctionProfile* rec = find(r, "recurse");
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->calls, 3);
  EXPECT_DOUBLE_EQ(rec->cumul_time_s, 3.0);
  EXPECT_DOUBLE_EQ(rec->total_time_s, 3.0);
  // Three seconds over 3 calls give 1.0, while the cumulative figure divides by the single
  // outermost call.
  EXPECT_DOUBLE_EQ(rec->per_call_total_s, 1.0);
  EXPECT_DOUBLE_EQ(rec->per_call_cumul_s, 3.0);
  // CPU: the difference of the two probe samples.
  EXPECT_DOUBLE_EQ(*r.cpu_user_s, 9.0);
  EXPECT_DOUBLE_EQ(*r.cpu_system_s, 4.5);
}

TEST(ProfilerContext, TopNLimitsAndKeepsTiesInSnapshotOrder) {
  g_now = 0.0;
  frontend::ProfilerContext all(fake_options(1000));
  all.run([] {
    tie_b();
    tie_a();
  });
  ASSERT_EQ(all.result->top_functions.size(), 2u);
  // Both cost 5 seconds; tie_b ran first and must stay first, although tie_a comes first by name
  // and by definition.
  EXPECT_NE(all.result->top_functions[0].function.find("(tie_b)"), std::string::npos);
  EXPECT_NE(all.result->top_functions[1].function.find("(tie_a)"), std::string::npos);

  // Zero and negative limits both mean an empty list, not an unlimited one.
  for (std::int64_t n : {0, -3}) {
    frontend::ProfilerContext none(fake_options(n));
    none.run([] { tie_a(); });
    EXPECT_TRUE(none.result->top_functions.empty());
  }
  // tie_a runs first with 5 seconds but outer has 6, so the cut must come after the sorting.
  frontend::ProfilerContext one(fake_options(1));
  one.run([] {
    tie_a();
    outer();
  });
  ASSERT_EQ(one.result->top_functions.size(), 1u);
  EXPECT_NE(one.result->top_functions[0].function.find("(outer)"), std::string::npos);
}

TEST(ProfilerContext, FailingWorkStillLeavesAndSetsTheResult) {
  g_now = 0.0;
  frontend::ProfilerContext ctx(fake_options());
  EXPECT_THROW(ctx.run([] {
    leaf(2.0);
    throw std::runtime_error("boom");
  }),
               std::runtime_error);
  ASSERT_TRUE(ctx.result);
  EXPECT_DOUBLE_EQ(ctx.result->wall_clock_s, 2.0);
  EXPECT_EQ(support::active_profiler(), nullptr);
}

TEST(ProfilerContext, CpuFiguresAbsentWithoutProbeAndNeverNegative) {
  frontend::ProfilerContext::Options no_probe = fake_options();
  no_probe.cpu_probe = {};
  no_probe.cpu_probe_available = false;
  frontend::ProfilerContext a(no_probe);
  a.run([] {});
  EXPECT_FALSE(a.result->cpu_user_s);
  Json j = a.result->to_dict();
  EXPECT_TRUE(j["cpu_user_s"].is_null());
  EXPECT_TRUE(j["cpu_system_s"].is_null());

  frontend::ProfilerContext::Options backwards = fake_options();
  double sample = 10.0;
  // Samples fall from 9 to 8, a difference of -1 that must be reported as 0. The lambda holds
  // sample by reference, so sample has to outlive the run.
  backwards.cpu_probe = [&sample] {
    sample -= 1.0;
    return CpuTimes{sample, sample};
  };
  frontend::ProfilerContext b(backwards);
  b.run([] {});
  EXPECT_EQ(*b.result->cpu_user_s, 0.0);
  EXPECT_EQ(*b.result->cpu_system_s, 0.0);
}

TEST(ProfilerContext, DumpGoesToTheGivenPathCreatingDirectories) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / "korvane-profiling-test";
  // Leftovers of an interrupted run would hide a failure to create the directories.
  fs::remove_all(dir);
  fs::path target = dir / "a" / "b" / "run.prof";
  frontend::ProfilerContext ctx(fake_options(20, target.string()));
  ctx.run([] { outer(); });
  ASSERT_TRUE(fs::exists(target));
  std::string bytes = testing::read_file(target);
  EXPECT_EQ(bytes.substr(0, 8), std::string("KVPROF\x01\n", 8));
  EXPECT_NE(bytes.find("outer"), std::string::npos);
  EXPECT_EQ(*ctx.result->prof_file, target.string());
  fs::remove_all(dir);

  // Empty path: no dump, the empty text reported.
  frontend::ProfilerContext empty(fake_options(20, std::string()));
  empty.run([] {});
  EXPECT_EQ(empty.result->to_dict()["prof_file"], "");
  frontend::ProfilerContext absent(fake_options());
  absent.run([] {});
  EXPECT_TRUE(absent.result->to_dict()["prof_file"].is_null());
}

TEST(ProfilerContext, TracerPeakInMegabytesAndOuterTracerKeepsRunning) {
  namespace tracer = support::alloc_tracer;
  ASSERT_FALSE(tracer::is_tracing());
  frontend::ProfilerContext ctx(fake_options());
  ctx.run([] {
    // The peak is 1572864 bytes, or 1.5 MB: that block is freed before the 10 bytes arrive, so
    // they do not add to it. The tag from on_alloc goes back to on_free with the same size.
    std::uint32_t tag = tracer::on_alloc(1048576 + 524288);
    tracer::on_free(1048576 + 524288, tag);
    tracer::on_alloc(10);
  });
  EXPECT_DOUBLE_EQ(ctx.result->peak_memory_mb, (1048576.0 + 524288 + 0) / 1048576.0);
  EXPECT_FALSE(tracer::is_tracing());

  // With tracing already on, the run must neither stop it nor clear its peak.
  tracer::start();
  std::uint32_t before = tracer::on_alloc(2048);
  frontend::ProfilerContext inner(fake_options());
  inner.run([] {});
  EXPECT_TRUE(tracer::is_tracing());
  EXPECT_EQ(tracer::get_traced_memory().second, 2048u);  // peak not reset
  tracer::on_free(2048, before);
  tracer::stop();
}

TEST(ProfilingResult, SerialisedFormsKeepKeyOrder) {
  frontend::ProfilingResult r;
  r.wall_clock_s = 2.0;
  r.cpu_user_s = 0.5;
  r.peak_memory_mb = 1.5;
  r.top_functions.push_back({"korvane/syntax/lexer.cpp:10(tokenize)", 4, 1.0, 2.0, 0.25, 2.0});
  // The argument true selects the compact form; the default form is indented by two spaces.
  EXPECT_EQ(r.to_json(true),
            "{\"wall_clock_s\":2.0,\"cpu_user_s\":0.5,\"cpu_system_s\":null,\"peak_memory_mb\":1.5,"
            "\"prof_file\":null,\"top_functions\":[{\"function\":\"korvane/syntax/"
            "lexer.cpp:10(tokenize)\","
            "\"calls\":4,\"total_time_s\":1.0,\"cumul_time_s\":2.0,\"per_call_total_s\":0.25,"
            "\"per_call_cumul_s\":2.0}]}");
  EXPECT_EQ(r.to_json().substr(0, 24), "{\n  \"wall_clock_s\": 2.0,");
}

}  // namespace
}  // namespace korvane::frontend
