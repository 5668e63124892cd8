// Small-block pool behind the executables' operator new (cli/alloc_tracer.cpp).
//
// Parsing builds a tree of many small nodes, strings and vectors and frees
// them all together; with the C library's allocator, a malloc and its free
// cost 100 to 200 instructions each once its per-thread cache is full, a
// fifth of a whole parse. Here a block of up to kMaxSmall bytes costs a
// handful. A thread carves blocks one after the other from chunks it claims
// in a single address-space reservation, so that what is allocated together
// lies together, as it does with malloc: a node beside its strings and child
// list. (Blocks kept apart by size would spread one node over many pages and
// make walking a large tree slower.) Each block has an 8-byte header holding
// its size class, the same overhead as malloc's; a freed block goes on the
// freeing thread's list of its class and serves the next request of that
// class. An address outside the reservation belongs to malloc.
//
// Memory stays with the pool until the process ends; a parse reuses what the
// previous one freed. When the reservation cannot be made (an address-space
// limit) or is used up, blocks come from malloc as before.

#ifndef KORVANE_CLI_SMALL_BLOCK_POOL_HPP
#define KORVANE_CLI_SMALL_BLOCK_POOL_HPP

#include <sys/mman.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace korvane::cli {

// `Tag` keeps the per-thread caches of different pools apart (the tests make
// pools of their own beside the process's one).
template <std::size_t kSpan, typename Tag>
class SmallBlockPool {
 public:
  static constexpr std::size_t kGrain = 16;  // operator new's alignment
  static constexpr std::size_t kHeader = 8;
  static constexpr std::size_t kClasses = 32;
  // Blocks, header included, are 16 to 512 bytes.
  static constexpr std::size_t kMaxSmall = kGrain * kClasses - kHeader;
  // What a thread claims from the reservation at a time.
  static constexpr std::size_t kChunk = 256 * 1024;
  static_assert(kSpan % kChunk == 0);

  constexpr SmallBlockPool() = default;
  SmallBlockPool(const SmallBlockPool&) = delete;
  SmallBlockPool& operator=(const SmallBlockPool&) = delete;

  // A 16-byte aligned block of at least `size` bytes (1..kMaxSmall), or
  // nullptr when the pool cannot serve it and the caller should use malloc.
  void* allocate(std::size_t size) noexcept {
    const std::size_t cls = (size + kHeader - 1) / kGrain;
    Cache& cache = t_cache;
    if (void* block = cache.free[cls]) {
      void* next = *static_cast<void**>(block);
      cache.free[cls] = next;
      // A freed block is often cold (a tree freed long ago): fetch the next
      // one now, so that the following request of this class finds it in the
      // cache. Fetching nullptr is harmless.
      __builtin_prefetch(next, 1, 3);
      return block;
    }
    const std::size_t bytes = (cls + 1) * kGrain;
    // `next` is the header of the next block: 8 bytes before a 16-byte
    // boundary, so that every payload is aligned.
    if (static_cast<std::size_t>(cache.end - cache.next) < bytes && !refill(cache)) return nullptr;
    char* header = cache.next;
    cache.next += bytes;
    *reinterpret_cast<std::uint32_t*>(header) = static_cast<std::uint32_t>(cls);
    return header + kHeader;
  }

  bool owns(const void* block) const noexcept {
    const char* base = base_.load(std::memory_order_relaxed);
    const auto* p = static_cast<const char*>(block);
    return base && p >= base && p < base + kSpan;
  }

  // Takes back a block that owns() says is the pool's.
  void release(void* block) noexcept {
    push(block, *reinterpret_cast<const std::uint32_t*>(static_cast<char*>(block) - kHeader));
  }

  // The same, for a block allocated with `size` bytes (a sized delete): the
  // class follows from the size, so the header is not read. Its line is
  // often one nobody has touched since the block was filled, a string's
  // characters say, and reading it would wait for memory.
  void release(void* block, std::size_t size) noexcept {
    push(block, (size + kHeader - 1) / kGrain);
  }

 private:
  // Zero-initialised per thread, so that no constructor runs on the paths
  // operator new takes before main.
  struct Cache {
    void* free[kClasses];
    char* next;
    char* end;
  };
  static constinit thread_local Cache t_cache;

  void push(void* block, std::size_t cls) noexcept {
    Cache& cache = t_cache;
    *static_cast<void**>(block) = cache.free[cls];
    cache.free[cls] = block;
  }

  enum State : int { kUnreserved, kReserving, kReady, kFailed };

  // The rest of the current chunk is left unused.
  bool refill(Cache& cache) noexcept {
    char* base = reserve();
    if (!base) return false;
    const std::size_t offset = claimed_.fetch_add(kChunk, std::memory_order_relaxed);
    if (offset + kChunk > kSpan) return false;
    cache.next = base + offset + kGrain - kHeader;
    cache.end = base + offset + kChunk;
    return true;
  }

  char* reserve() noexcept {
    if (char* base = base_.load(std::memory_order_acquire)) return base;
    int expected = kUnreserved;
    if (state_.compare_exchange_strong(expected, kReserving, std::memory_order_acq_rel)) {
      // Address space only: pages are backed when first touched, and
      // MAP_NORESERVE keeps the untouched rest out of the commit charge.
      void* p = mmap(nullptr, kSpan, PROT_READ | PROT_WRITE,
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
  std::atomic<std::size_t> claimed_{0};
};

template <std::size_t kSpan, typename Tag>
constinit thread_local
    typename SmallBlockPool<kSpan, Tag>::Cache SmallBlockPool<kSpan, Tag>::t_cache{};

}  // namespace korvane::cli

#endif  // KORVANE_CLI_SMALL_BLOCK_POOL_HPP
