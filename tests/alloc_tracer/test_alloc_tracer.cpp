// The executables' replaced operator new/delete (cli/alloc_tracer.cpp) with
// the allocation tracer behind it: what a traced block adds is subtracted
// when it is freed, whatever the tracer did in between, and nothing else is.
// A program of its own, so that the other test programs keep the standard
// allocator.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <new>
#include <random>
#include <vector>

#include "korvane/support/profiler.hpp"

namespace {

namespace tracer = korvane::support::alloc_tracer;

std::size_t current() { return tracer::get_traced_memory().first; }
std::size_t peak() { return tracer::get_traced_memory().second; }

TEST(AllocTracer, TracedBlocksAloneAreSubtracted) {
  void* before = ::operator new(100);
  tracer::start();
  void* a = ::operator new(1000);
  void* b = ::operator new[](3000);
  void* c = ::operator new(24, std::nothrow);
  ::operator delete(a);
  ::operator delete(before);  // allocated before the start: not subtracted
  ::operator delete(c, std::nothrow);
  const std::size_t now = current();
  const std::size_t top = peak();
  tracer::stop();
  EXPECT_EQ(now, 3000u);
  EXPECT_EQ(top, 4024u);
  ::operator delete[](b);
  EXPECT_EQ(current(), 3000u);  // freed while stopped: the figures stay
}

TEST(AllocTracer, BlocksOfAnEarlierStartAreNotSubtracted) {
  tracer::start();
  void* old = ::operator new(700);
  tracer::stop();
  tracer::start();
  ::operator delete(old);
  void* fresh = ::operator new(10);
  const std::size_t now = current();
  tracer::stop();
  ::operator delete(fresh);
  EXPECT_EQ(now, 10u);
}

TEST(AllocTracer, ManyBlocksFreedInAnyOrder) {
  // Enough blocks to grow the table of traced blocks several times; the
  // second half goes in a scrambled order. Nothing else allocates while
  // tracing.
  constexpr int kBlocks = 20000;
  std::vector<std::pair<void*, std::size_t>> blocks;
  blocks.reserve(kBlocks);
  std::vector<int> scrambled;
  for (int i = 0; i < kBlocks; i += 2) scrambled.push_back(i);
  std::shuffle(scrambled.begin(), scrambled.end(), std::mt19937_64(7));
  std::size_t total = 0;
  std::size_t kept = 0;
  tracer::start();
  for (int i = 0; i < kBlocks; ++i) {
    const std::size_t size = static_cast<std::size_t>(i % 97) + 1;
    blocks.emplace_back(::operator new(size), size);
    total += size;
    if (i % 2 == 0) kept += size;
  }
  const std::size_t top = peak();
  for (int i = 1; i < kBlocks; i += 2) ::operator delete(blocks[i].first);
  const std::size_t half = current();
  for (int i : scrambled) ::operator delete(blocks[i].first, blocks[i].second);
  const std::size_t end = current();
  tracer::stop();
  EXPECT_EQ(top, total);
  EXPECT_EQ(half, kept);
  EXPECT_EQ(end, 0u);
}

}  // namespace
