// Small-block pool behind the executables' operator new (cli/alloc_tracer.cpp).
//
// Parsing builds a tree of many small nodes, strings and vectors and frees
// them all together; with the C library's allocator, a malloc and its free
// cost 100 to 200 instructions each once its per-thread cache is full, a
// fifth of a whole parse. Here a block of up to kMaxSmall bytes costs a
// handful: every size class (16-byte steps) owns one stretch of a single
// address-space reservation, a thread carves its blocks from slabs claimed
// in that stretch, and a freed block goes on the freeing thread's list of its
// class. The class of a block follows from its address alone, so blocks carry
// no header, and an address outside the reservation belongs to malloc.
//
// Memory handed to a size class stays with it until the process ends; a
// parse reuses what the previous one freed. When the reservation cannot be
// made (an address-space limit) or a class's stretch is used up, blocks come
// from malloc as before.

#ifndef KORVANE_CLI_SMALL_BLOCK_POOL_HPP
#define KORVANE_CLI_SMALL_BLOCK_POOL_HPP

#include <sys/mman.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace korvane::cli {

// `Tag` keeps the per-thread caches of different pools apart (the tests make
// pools of their own beside the process's one).
template <std::size_t kClassSpan, typename Tag>
class SmallBlockPool {
 public:
  static constexpr std::size_t kGrain = 16;  // operator new's alignment
  static constexpr std::size_t kClasses = 32;
  static constexpr std::size_t kMaxSmall = kGrain * kClasses;
  // What a thread takes from its class's stretch at a time.
  static constexpr std::size_t kSlab = 64 * 1024;
  static_assert(kClassSpan % kSlab == 0 && kSlab % kMaxSmall == 0);

  constexpr SmallBlockPool() = default;
  SmallBlockPool(const SmallBlockPool&) = delete;
  SmallBlockPool& operator=(const SmallBlockPool&) = delete;

  // A block of at least `size` bytes (1..kMaxSmall), or nullptr when the
  // pool cannot serve it and the caller should use malloc.
  void* allocate(std::size_t size) noexcept {
    const std::size_t cls = (size - 1) / kGrain;
    Cache& cache = t_cache;
    if (void* block = cache.free[cls]) {
      cache.free[cls] = *static_cast<void**>(block);
      return block;
    }
    if (cache.next[cls] == cache.end[cls] && !refill(cache, cls)) return nullptr;
    void* block = cache.next[cls];
    cache.next[cls] += (cls + 1) * kGrain;
    return block;
  }

  bool owns(const void* block) const noexcept {
    const char* base = base_.load(std::memory_order_relaxed);
    const auto* p = static_cast<const char*>(block);
    return base && p >= base && p < base + kClasses * kClassSpan;
  }

  // Takes back a block that owns() says is the pool's.
  void release(void* block) noexcept {
    const char* base = base_.load(std::memory_order_relaxed);
    const std::size_t cls = static_cast<std::size_t>(static_cast<char*>(block) - base) / kClassSpan;
    Cache& cache = t_cache;
    *static_cast<void**>(block) = cache.free[cls];
    cache.free[cls] = block;
  }

 private:
  // Zero-initialised per thread, so that no constructor runs on the paths
  // operator new takes before main.
  struct Cache {
    void* free[kClasses];
    char* next[kClasses];
    char* end[kClasses];
  };
  static constinit thread_local Cache t_cache;

  enum State : int { kUnreserved, kReserving, kReady, kFailed };

  bool refill(Cache& cache, std::size_t cls) noexcept {
    char* base = reserve();
    if (!base) return false;
    const std::size_t block = (cls + 1) * kGrain;
    // A slab holds a whole number of blocks; the rest of the slab is unused.
    const std::size_t offset = claimed_[cls].fetch_add(kSlab, std::memory_order_relaxed);
    if (offset + kSlab > kClassSpan) return false;
    char* slab = base + cls * kClassSpan + offset;
    cache.next[cls] = slab;
    cache.end[cls] = slab + (kSlab / block) * block;
    return true;
  }

  char* reserve() noexcept {
    if (char* base = base_.load(std::memory_order_acquire)) return base;
    int expected = kUnreserved;
    if (state_.compare_exchange_strong(expected, kReserving, std::memory_order_acq_rel)) {
      // Address space only: pages are backed when first touched, and
      // MAP_NORESERVE keeps the untouched rest out of the commit charge.
      void* p = mmap(nullptr, kClasses * kClassSpan, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (p == MAP_FAILED) {
        state_.store(kFailed, std::memory_order_release);
        return nullptr;
      }
      base_.store(static_cast<char*>(p), std::memory_order_release);
      state_.store(kReady, std::memory_order_release);
      return static_cast<char*>(p);
    }
    // Another thread is reserving: wait for its answer.
    while (state_.load(std::memory_order_acquire) == kReserving) {
    }
    return base_.load(std::memory_order_acquire);
  }

  std::atomic<char*> base_{nullptr};
  std::atomic<int> state_{kUnreserved};
  std::atomic<std::size_t> claimed_[kClasses] = {};
};

template <std::size_t kClassSpan, typename Tag>
constinit thread_local
    typename SmallBlockPool<kClassSpan, Tag>::Cache SmallBlockPool<kClassSpan, Tag>::t_cache{};

}  // namespace korvane::cli

#endif  // KORVANE_CLI_SMALL_BLOCK_POOL_HPP
