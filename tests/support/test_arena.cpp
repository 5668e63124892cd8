#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "korvane/support/arena.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define KORVANE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVANE_TEST_ASAN 1
#endif
#endif

namespace korvane::support {
namespace {

// Blocks of every shape, the first chunk outgrown and blocks larger than any
// chunk: each aligned, none overlapping another.
TEST(Arena, BlocksAreAlignedAndApart) {
  struct Shape {
    std::size_t bytes;
    std::size_t align;
  };
  const std::vector<Shape> shapes = {{1, 1},   {3, 2},   {8, 8},     {24, 8},
                                     {40, 16}, {100, 4}, {4096, 16}, {3 * 1024 * 1024, 16},
                                     {17, 16}, {1, 8}};
  ArenaRef arena = ArenaRef::adopt(Arena::create());
  std::vector<std::pair<unsigned char*, std::size_t>> blocks;
  for (int round = 0; round < 200; ++round) {
    for (const Shape& shape : shapes) {
      if (shape.bytes > 4096 && round % 50 != 0) continue;
      auto* block = static_cast<unsigned char*>(arena->allocate(shape.bytes, shape.align));
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block) % shape.align, 0u) << shape.bytes;
      std::memset(block, static_cast<int>(blocks.size() % 251), shape.bytes);
      blocks.emplace_back(block, shape.bytes);
    }
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const auto [block, bytes] = blocks[i];
    const auto fill = static_cast<unsigned char>(i % 251);
    EXPECT_EQ(block[0], fill) << i;
    EXPECT_EQ(block[bytes - 1], fill) << i;
  }
  EXPECT_GE(arena->reserved_bytes(), std::size_t{4} * 3 * 1024 * 1024);
  // Each block holds the arena until it is given back (the leak checker
  // reports the arena otherwise).
  for (const auto& [block, bytes] : blocks) arena->deallocate(block, bytes);
}

// Two arenas filled in turn, past their first chunk and across many
// segments, with blocks too large for a segment among the small ones: every
// small block answers the arena that made it.
TEST(Arena, SmallBlocksKnowTheirArena) {
  ArenaRef first = ArenaRef::adopt(Arena::create());
  ArenaRef second = ArenaRef::adopt(Arena::create());
  const std::size_t sizes[] = {1, 24, 200, 4000, Arena::kMaxSegmentBlock, 100 * 1024, 40};
  std::vector<std::pair<void*, std::size_t>> blocks[2];
  for (int round = 0; round < 3000; ++round) {
    for (std::size_t bytes : sizes) {
      Arena* arena = (round + bytes) % 3 == 0 ? first.get() : second.get();
      if (bytes > Arena::kMaxSegmentBlock && round % 100 != 0) continue;
      void* block = arena->allocate(bytes, bytes % 16 == 0 ? 16 : 8);
      std::memset(block, 0x5a, bytes);
      blocks[arena == second.get()].emplace_back(block, bytes);
    }
  }
  for (int which = 0; which < 2; ++which) {
    Arena* arena = which == 0 ? first.get() : second.get();
    for (const auto& [block, bytes] : blocks[which]) {
      if (bytes <= Arena::kMaxSegmentBlock) EXPECT_EQ(Arena::owner_of(block), arena) << bytes;
      arena->deallocate(block, bytes);
    }
  }
}

// An arena told how much it will carve takes its first chunk of that size
// (in whole segments, up to 1 MiB; beyond, the usual first chunk) and goes
// on past it as any other:
// every block aligned, apart from the others and answering its arena, and
// no second chunk while the expected bytes are not used up.
TEST(Arena, ExpectedBytesSizeTheFirstChunk) {
  constexpr std::size_t kKiB = 1024;
  struct Case {
    std::size_t expected;
    std::size_t first_chunk;  // what reserved_bytes() answers while it lasts
  };
  const Case cases[] = {{0, Arena::kSegment},           {10 * kKiB, Arena::kSegment},
                        {300 * kKiB, 320 * kKiB},       {1024 * kKiB, 1024 * kKiB},
                        {1025 * kKiB, Arena::kSegment}, {64 * 1024 * kKiB, Arena::kSegment}};
  const std::size_t sizes[] = {24, 40, 200, 1, 4000, 96, Arena::kMaxSegmentBlock};
  for (const Case& c : cases) {
    ArenaRef arena = ArenaRef::adopt(Arena::create(c.expected));
    std::vector<std::pair<unsigned char*, std::size_t>> blocks;
    std::size_t carved = 0;
    // Past the first chunk into a big one.
    while (carved < c.first_chunk + 3 * 1024 * kKiB) {
      const std::size_t bytes = sizes[blocks.size() % std::size(sizes)];
      const std::size_t align = bytes % 16 == 0 ? 16 : 8;
      auto* block = static_cast<unsigned char*>(arena->allocate(bytes, align));
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block) % align, 0u) << c.expected;
      ASSERT_EQ(Arena::owner_of(block), arena.get()) << c.expected;
      std::memset(block, static_cast<int>(blocks.size() % 251), bytes);
      blocks.emplace_back(block, bytes);
      carved += bytes;
      // Half the chunk leaves room for segment headers and the blocks that
      // do not fit a segment's end.
      if (carved < c.first_chunk / 2)
        ASSERT_EQ(arena->reserved_bytes(), c.first_chunk) << c.expected << " " << carved;
    }
    EXPECT_GT(arena->reserved_bytes(), c.first_chunk) << c.expected;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const auto [block, bytes] = blocks[i];
      ASSERT_EQ(block[0], static_cast<unsigned char>(i % 251)) << c.expected << " " << i;
      ASSERT_EQ(block[bytes - 1], static_cast<unsigned char>(i % 251)) << c.expected << " " << i;
    }
    for (const auto& [block, bytes] : blocks) arena->deallocate(block, bytes);
  }
}

struct Counted {
  explicit Counted(int* alive_) : alive(alive_) { ++*alive; }
  ~Counted() { --*alive; }
  int* alive;
  std::string text = "kept beyond the scope that made it";
};

// An object made while a scope is open outlives the scope and every other
// reference to the arena; a nested scope adds to the outer arena.
TEST(Arena, ScopesAndHoldersKeepTheArena) {
  EXPECT_EQ(ArenaScope::current(), nullptr);
  int alive = 0;
  std::shared_ptr<Counted> kept;
  {
    ArenaScope outer;
    Arena* arena = ArenaScope::current();
    ASSERT_NE(arena, nullptr);
    {
      ArenaScope inner;
      EXPECT_EQ(ArenaScope::current(), arena);
      kept = std::allocate_shared<Counted>(ArenaAllocator<Counted>(arena), &alive);
    }
    EXPECT_EQ(ArenaScope::current(), arena);
    std::vector<int, ArenaAllocator<int>> numbers{ArenaAllocator<int>(arena)};
    for (int i = 0; i < 10000; ++i) numbers.push_back(i);
    EXPECT_EQ(numbers[9999], 9999);
  }
  EXPECT_EQ(ArenaScope::current(), nullptr);
  ASSERT_EQ(alive, 1);
  EXPECT_EQ(kept->text, "kept beyond the scope that made it");
  kept.reset();
  EXPECT_EQ(alive, 0);
}

// The node allocator holds no arena, yet what it made keeps its arena alive
// past the scope, and outlives a later scope's arena too.
TEST(Arena, NodeAllocatorFindsItsArenaWhenFreed) {
  int alive = 0;
  std::vector<std::shared_ptr<Counted>> kept;
  for (int scope = 0; scope < 2; ++scope) {
    ArenaScope open;
    for (int i = 0; i < 5000; ++i) {
      auto made = std::allocate_shared<Counted>(NodeAllocator<Counted>(), &alive);
      if (i % 1000 == 0) kept.push_back(std::move(made));
    }
  }
  EXPECT_EQ(ArenaScope::current(), nullptr);
  ASSERT_EQ(alive, 10);
  for (const auto& counted : kept) EXPECT_EQ(counted->text, "kept beyond the scope that made it");
  kept.clear();
  EXPECT_EQ(alive, 0);
}

#ifdef KORVANE_TEST_ASAN
// The sanitizer still sees misuse of arena memory: a freed block and the
// bytes past a block's end.
TEST(ArenaDeathTest, MisuseIsReported) {
  ArenaRef arena = ArenaRef::adopt(Arena::create());
  auto* freed = static_cast<volatile char*>(arena->allocate(32, 8));
  arena->deallocate(const_cast<char*>(freed), 32);
  EXPECT_DEATH(freed[0] = 1, "use-after-poison");
  auto* block = static_cast<volatile char*>(arena->allocate(24, 8));
  EXPECT_DEATH(block[24] = 1, "use-after-poison");
  arena->deallocate(const_cast<char*>(block), 24);
}
#endif

}  // namespace
}  // namespace korvane::support
