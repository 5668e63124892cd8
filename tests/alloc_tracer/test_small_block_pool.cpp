// The small-block pool behind the executables' operator new, on pools of its
// own (small stretches, so that running out is quick to reach).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "korvane/support/small_block_pool.hpp"

namespace {

using korvane::support::SmallBlockPool;

// Two chunks.
template <typename Tag>
using TinyPool = SmallBlockPool<2 * 256 * 1024, Tag>;

TEST(SmallBlockPool, EverySizeGetsAnAlignedBlockOfItsClassAndFreedBlocksComeBack) {
  struct Tag {};
  // One block of every size takes more than two chunks.
  using Pool = SmallBlockPool<4 * 256 * 1024, Tag>;
  static Pool pool;
  std::set<std::uintptr_t> seen;
  for (std::size_t size = 1; size <= Pool::kMaxSmall; ++size) {
    void* block = pool.allocate(size);
    ASSERT_NE(block, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u) << size;
    EXPECT_TRUE(pool.owns(block));
    EXPECT_TRUE(seen.insert(reinterpret_cast<std::uintptr_t>(block)).second) << size;
    std::memset(block, 0xA5, size);  // the whole size is usable
  }
  // A freed block serves the next request of its class, not another class's.
  void* a = pool.allocate(40);
  pool.release(a);
  void* other = pool.allocate(100);
  EXPECT_NE(other, a);
  EXPECT_EQ(pool.allocate(33), a);  // 33 and 40 share the 48-byte class
  // Freed with its size (a sized delete), a block goes back to the same class
  // as when its header is read.
  for (std::size_t size : {std::size_t{1}, std::size_t{8}, std::size_t{9}, std::size_t{40},
                           std::size_t{200}, Pool::kMaxSmall}) {
    void* block = pool.allocate(size);
    pool.release(block, size);
    EXPECT_EQ(pool.allocate(size), block) << size;
    pool.release(block);
    EXPECT_EQ(pool.allocate(size), block) << size;
  }
  // Blocks of neighbouring classes never overlap.
  char* small = static_cast<char*>(pool.allocate(16));
  char* next = static_cast<char*>(pool.allocate(16));
  EXPECT_GE(static_cast<std::size_t>(next > small ? next - small : small - next), 16u);
}

TEST(SmallBlockPool, AUsedUpReservationAnswersNullButStillHandsBackFreedBlocks) {
  struct Tag {};
  static TinyPool<Tag> pool;
  using Pool = TinyPool<Tag>;
  std::vector<void*> blocks;
  while (void* block = pool.allocate(56)) blocks.push_back(block);
  // 64-byte blocks from two chunks, each less the 8 bytes that align the first payload.
  EXPECT_EQ(blocks.size(), 2 * ((Pool::kChunk - 8) / 64));
  EXPECT_EQ(pool.allocate(Pool::kMaxSmall), nullptr);
  pool.release(blocks[10]);
  EXPECT_EQ(pool.allocate(50), blocks[10]);
  EXPECT_EQ(pool.allocate(50), nullptr);
}

TEST(SmallBlockPool, BlocksAllocatedTogetherLieTogether) {
  struct Tag {};
  static TinyPool<Tag> pool;
  // Fresh blocks of any sizes follow each other, header and all.
  char* a = static_cast<char*>(pool.allocate(24));   // 32-byte block
  char* b = static_cast<char*>(pool.allocate(200));  // 208-byte block
  char* c = static_cast<char*>(pool.allocate(1));    // 16-byte block
  EXPECT_EQ(b - a, 32);
  EXPECT_EQ(c - b, 208);
}

// Blocks between the small and the large sizes (a growing list, a small
// program's text) come from the same chunks by classes of their own.
TEST(SmallBlockPool, MediumBlocksAreAlignedUsableAndComeBackToTheirClass) {
  struct Tag {};
  using Pool = SmallBlockPool<std::size_t{1} << 24, Tag>;
  static Pool pool;
  // Class edges (1280, 1536, 2048, 2560 and 163840 bytes with the header),
  // a power of two and the largest medium size.
  const std::size_t sizes[] = {
      Pool::kMaxSmall + 1, 1272, 1273, 1528, 2040, 2041, 4096, 65536, 100000, Pool::kMaxMedium};
  std::vector<std::pair<char*, std::size_t>> live;
  for (std::size_t size : sizes) {
    auto* block = static_cast<char*>(pool.allocate_medium(size));
    ASSERT_NE(block, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u) << size;
    EXPECT_TRUE(pool.owns(block)) << size;
    std::memset(block, 0x3C, size);  // the whole size is usable
    live.emplace_back(block, size);
  }
  std::sort(live.begin(), live.end());
  for (std::size_t i = 1; i < live.size(); ++i)
    EXPECT_LE(live[i - 1].first + live[i - 1].second, live[i].first);
  // A small block taken among them lies outside every one of them.
  auto* small = static_cast<char*>(pool.allocate(64));
  for (auto [block, size] : live) EXPECT_TRUE(small + 64 <= block || small >= block + size);
  // Freed with or without its size, a block serves the next request of its
  // class and only of its class.
  for (std::size_t size : sizes) {
    void* block = pool.allocate_medium(size);
    pool.release(block, size);
    EXPECT_EQ(pool.allocate_medium(size), block) << size;
    pool.release(block);
    EXPECT_EQ(pool.allocate_medium(size), block) << size;
    pool.release(block, size);
  }
  void* a = pool.allocate_medium(1300);  // the 1536-byte class
  pool.release(a, 1300);
  void* other = pool.allocate_medium(1200);  // the 1280-byte class
  EXPECT_NE(other, a);
  EXPECT_EQ(pool.allocate_medium(1500), a);
}

TEST(SmallBlockPool, AChunksRestServesLaterMediumBlocksAndAUsedUpPoolAnswersNull) {
  struct Tag {};
  static TinyPool<Tag> pool;
  // 100,000-byte blocks until the two chunks are used up: each chunk holds
  // two, and what is left of it goes to smaller blocks.
  std::vector<std::pair<char*, std::size_t>> live;
  while (auto* block = static_cast<char*>(pool.allocate_medium(100000))) {
    std::memset(block, 1, 100000);
    live.emplace_back(block, 100000);
  }
  EXPECT_EQ(live.size(), 4u);
  // Each chunk's rest (32,760 bytes) holds a block of 28,000 and one of
  // 3,500 bytes (the 28,672- and 3,584-byte classes), without a chunk of
  // their own.
  for (std::size_t size : {std::size_t{28000}, std::size_t{3500}}) {
    for (int i = 0; i < 2; ++i) {
      auto* block = static_cast<char*>(pool.allocate_medium(size));
      ASSERT_NE(block, nullptr) << size;
      std::memset(block, 2, size);
      live.emplace_back(block, size);
    }
  }
  std::sort(live.begin(), live.end());
  for (std::size_t i = 1; i < live.size(); ++i)
    EXPECT_LE(live[i - 1].first + live[i - 1].second, live[i].first);
  EXPECT_EQ(pool.allocate_medium(28000), nullptr);
  // A freed block still comes back.
  pool.release(live[0].first, live[0].second);
  EXPECT_EQ(pool.allocate_medium(live[0].second), live[0].first);
}

// Past some megabytes, fresh medium blocks are malloc's (it merges freed
// neighbours); the lists still serve what was freed.
TEST(SmallBlockPool, ALongRunLeavesFreshMediumBlocksToMalloc) {
  struct Tag {};
  using Pool = SmallBlockPool<std::size_t{1} << 27, Tag>;
  static Pool pool;
  void* medium = pool.allocate_medium(5000);
  ASSERT_NE(medium, nullptr);
  pool.release(medium, 5000);
  void* large = pool.allocate_large(Pool::kMediumFreshLimit);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(pool.allocate_medium(5000), medium);
  EXPECT_EQ(pool.allocate_medium(5000), nullptr);
  EXPECT_NE(pool.allocate(64), nullptr);
  pool.release(large);
}

TEST(SmallBlockPool, LargeBlocksTakeWholeChunksAndFreedRangesServeLaterOnes) {
  struct Tag {};
  static SmallBlockPool<std::size_t{1} << 26, Tag> pool;
  using Pool = SmallBlockPool<std::size_t{1} << 26, Tag>;
  constexpr std::size_t kMiB = 1024 * 1024;
  auto* a = static_cast<unsigned char*>(pool.allocate_large(3 * kMiB));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 16, 0u);
  EXPECT_TRUE(pool.owns(a));
  std::memset(a, 0x5A, 3 * kMiB);
  // Small blocks never land inside a live large one.
  auto* small = static_cast<unsigned char*>(pool.allocate(64));
  EXPECT_TRUE(small < a || small >= a + 3 * kMiB);

  // Freed with its size, the range serves a smaller request with its pages
  // kept.
  pool.release(a, 3 * kMiB);
  auto* b = static_cast<unsigned char*>(pool.allocate_large(2 * kMiB));
  EXPECT_EQ(b, a);
  EXPECT_EQ(b[kMiB], 0x5A);
  // Freed without a size, the header says it is large; the range keeps all
  // its chunks, so it serves the first size again.
  pool.release(b);
  auto* c = static_cast<unsigned char*>(pool.allocate_large(3 * kMiB));
  EXPECT_EQ(c, a);
  // A request larger than any freed range gets a fresh one beside it.
  auto* d = static_cast<unsigned char*>(pool.allocate_large(5 * kMiB));
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d >= c + 3 * kMiB || d + 5 * kMiB <= c);
  // Once the pool takes fresh memory, freed ranges hand their pages back:
  // reused, they read as zero.
  pool.release(c);
  auto* e = static_cast<unsigned char*>(pool.allocate_large(7 * kMiB));  // fresh
  auto* f = static_cast<unsigned char*>(pool.allocate_large(3 * kMiB));
  EXPECT_EQ(f, a);
  EXPECT_EQ(f[0], 0);
  EXPECT_EQ(f[3 * kMiB - 1], 0);
  pool.release(e);
  pool.release(f);
  // More than the reservation holds: the caller falls back to malloc, and
  // the rest of the reservation still serves smaller blocks.
  EXPECT_EQ(pool.allocate_large(std::size_t{1} << 26), nullptr);
  void* after = pool.allocate_large(Pool::kMinLarge);
  EXPECT_NE(after, nullptr);
  pool.release(after);
  pool.release(d, 5 * kMiB);
  pool.release(small);
}

TEST(SmallBlockPool, ManyLargeBlocksAcrossThreadsNeverOverlap) {
  struct Tag {};
  static SmallBlockPool<std::size_t{1} << 30, Tag> pool;
  constexpr std::size_t kMiB = 1024 * 1024;
  constexpr int kThreads = 4;
  // More live blocks than the pool keeps freed ranges for, freed and taken
  // again in rounds: a range that is not kept is never handed out twice.
  std::vector<std::vector<std::pair<char*, std::size_t>>> kept(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        std::vector<std::pair<char*, std::size_t>> live;
        for (int i = 0; i < 12; ++i) {
          const std::size_t size = kMiB + static_cast<std::size_t>((i * 7 + t) % 5) * 300 * 1024;
          auto* block = static_cast<char*>(pool.allocate_large(size));
          if (!block) continue;
          block[0] = static_cast<char>(t);
          block[size - 1] = static_cast<char>(t);
          live.emplace_back(block, size);
        }
        if (round == 2) {
          kept[t] = live;
          break;
        }
        for (auto [block, size] : live) pool.release(block, size);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::vector<std::pair<char*, std::size_t>> all;
  for (const auto& blocks : kept) all.insert(all.end(), blocks.begin(), blocks.end());
  ASSERT_FALSE(all.empty());
  std::sort(all.begin(), all.end());
  for (std::size_t i = 1; i < all.size(); ++i) {
    EXPECT_LE(all[i - 1].first + all[i - 1].second, all[i].first);
  }
  for (int t = 0; t < kThreads; ++t) {
    for (auto [block, size] : kept[t]) {
      EXPECT_EQ(block[0], static_cast<char>(t));
      EXPECT_EQ(block[size - 1], static_cast<char>(t));
    }
  }
}

TEST(SmallBlockPool, OwnsOnlyItsOwnBlocks) {
  struct Tag {};
  static TinyPool<Tag> pool;
  int on_stack = 0;
  void* from_malloc = std::malloc(32);
  EXPECT_FALSE(pool.owns(&on_stack));  // not reserved yet
  void* block = pool.allocate(32);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(pool.owns(block));
  EXPECT_FALSE(pool.owns(&on_stack));
  EXPECT_FALSE(pool.owns(from_malloc));
  std::free(from_malloc);
}

TEST(SmallBlockPool, ThreadsNeverShareABlock) {
  struct Tag {};
  static SmallBlockPool<std::size_t{1} << 24, Tag> pool;
  constexpr int kThreads = 4;
  constexpr int kBlocks = 20000;
  std::vector<std::vector<void*>> kept(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<void*> churn;
      for (int i = 0; i < kBlocks; ++i) {
        const std::size_t size = static_cast<std::size_t>(i % 200) + 1;
        void* block = pool.allocate(size);
        if (!block) continue;
        std::memset(block, t, size);
        (i % 3 == 0 ? churn : kept[t]).push_back(block);
        if (churn.size() > 50) {  // freed blocks are reused by this thread
          for (void* b : churn) pool.release(b);
          churn.clear();
        }
      }
      for (void* b : churn) pool.release(b);
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<void*> all;
  std::size_t total = 0;
  for (const auto& blocks : kept) {
    total += blocks.size();
    all.insert(blocks.begin(), blocks.end());
  }
  EXPECT_EQ(all.size(), total);
  EXPECT_GT(total, 0u);
}

}  // namespace
