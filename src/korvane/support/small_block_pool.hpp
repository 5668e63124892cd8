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
// Blocks between the two, a growing list or a small program's text, come
// from the same chunks by size classes four to a doubling, each class with a
// free list of its own: where malloc's heap would fault in fresh pages for
// them, they lie in pages the pool has already touched. A chunk's rest too
// short for the next of them is cut into blocks of the classes that fit and
// put on their lists, so that at most a small block's worth is left unused.
// The lists never merge neighbours, so once the pool has grown past a
// one-file run's needs, fresh medium blocks are malloc's again.
//
// Blocks of kMinLarge bytes and more (a program's text, its normalised text,
// its token vector, even for a small program) take whole chunks of the same
// reservation, on huge pages: a one-file run then takes one fault where
// malloc's heap took one per 4 KiB of them. A freed one's
// address range serves a later large block, and its pages stay for that
// block until the pool takes fresh memory: a process that parses file after
// file (a batch worker, a benchmark) then reuses them without page faults,
// and the process's peak is never higher than without them.
//
// The reservation asks for transparent huge pages. The first touch of
// memory costs a page fault, several microseconds each on a virtual
// machine; a 2 MiB page takes one fault where 4 KiB pages take 512, and a
// large tree walked in any order misses the TLB far less often. Where the
// system gives no huge pages, nothing changes.
//
// Small blocks stay with the pool until the process ends; a parse reuses what
// the previous one freed. When the reservation cannot be made (an
// address-space limit) or is used up, blocks come from malloc as before.

#ifndef KORVANE_CLI_SMALL_BLOCK_POOL_HPP
#define KORVANE_CLI_SMALL_BLOCK_POOL_HPP

#include <sys/mman.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace korvane::support {

// `Tag` keeps the per-thread caches of different pools apart (the tests make
// pools of their own beside the process's one).
template <std::size_t kSpan, typename Tag>
class SmallBlockPool {
 public:
  static constexpr std::size_t kGrain = 16;  // operator new's alignment
  static constexpr std::size_t kHeader = 8;
  static constexpr std::size_t kClasses = 64;
  // Blocks, header included, are 16 to 1024 bytes: the tree's nodes and most of its lists.
  static constexpr std::size_t kMaxSmall = kGrain * kClasses - kHeader;
  // What a thread claims from the reservation at a time.
  static constexpr std::size_t kChunk = 256 * 1024;
  static_assert(kSpan % kChunk == 0);
  // From this size on, allocate_large serves a block. (At 1 MiB, the text
  // and tokens of a 150 KB program came from malloc: a third of its page
  // faults.)
  static constexpr std::size_t kMinLarge = 128 * 1024;
  // Blocks, header included, of more than kGrain * kClasses bytes and up to
  // kMinLarge + kHeader in classes of four to a doubling: 1280, 1536, 1792,
  // 2048, 2560 ... 163840 bytes.
  static constexpr std::size_t kMediumClasses = 29;
  static constexpr std::size_t kMaxMedium = kMinLarge - 1;
  // Fresh medium blocks while the pool has claimed less than this (a
  // one-file run's parse claims some megabytes).
  static constexpr std::size_t kMediumFreshLimit = 32 * 1024 * 1024;

  constexpr SmallBlockPool() = default;
  SmallBlockPool(const SmallBlockPool&) = delete;
  SmallBlockPool& operator=(const SmallBlockPool&) = delete;

  // A 16-byte aligned block of at least `size` bytes (1..kMaxSmall), or
  // nullptr when the pool cannot serve it and the caller should use malloc.
  void* allocate(std::size_t size) noexcept {
    if (void* block = allocate_cached(size)) return block;
    Cache& cache = t_cache;
    if (!refill(cache)) return nullptr;
    return allocate_cached(size);
  }

  // The same from what the thread holds (a freed block, or the rest of its
  // chunk), without claiming memory: nullptr when it holds none. It makes no
  // call, so the caller's fast path needs no saved registers.
  void* allocate_cached(std::size_t size) noexcept {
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
    if (static_cast<std::size_t>(cache.end - cache.next) < bytes) return nullptr;
    char* header = cache.next;
    cache.next += bytes;
    *reinterpret_cast<std::uint32_t*>(header) = static_cast<std::uint32_t>(cls);
    return header + kHeader;
  }

  // A 16-byte aligned block of at least `size` bytes (kMaxSmall + 1 ..
  // kMaxMedium), or nullptr when the pool cannot serve it.
  void* allocate_medium(std::size_t size) noexcept {
    const std::size_t cls = medium_class(size + kHeader);
    Cache& cache = t_cache;
    if (void* block = cache.medium_free[cls]) {
      cache.medium_free[cls] = *static_cast<void**>(block);
      return block;
    }
    // A long run's further medium blocks go to malloc, which merges freed
    // neighbours where these lists would keep blocks of sizes nobody asks
    // for again.
    if (claimed_.load(std::memory_order_relaxed) >= kMediumFreshLimit) return nullptr;
    const std::size_t bytes = medium_bytes(cls);
    if (static_cast<std::size_t>(cache.end - cache.next) < bytes) {
      share_out_rest(cache);
      if (!refill(cache)) return nullptr;
    }
    char* header = cache.next;
    cache.next += bytes;
    *reinterpret_cast<std::uint32_t*>(header) = static_cast<std::uint32_t>(kClasses + cls);
    return header + kHeader;
  }

  // A 16-byte aligned block of at least `size` bytes (kMinLarge or more) in
  // whole chunks, or nullptr when the pool cannot serve it.
  void* allocate_large(std::size_t size) noexcept {
    if (size > kSpan) return nullptr;
    const std::size_t chunks = (size + kLargeHeader + kChunk - 1) / kChunk;
    char* start = reuse_range(chunks);  // writes the range's own chunk count
    if (!start) {
      start = claim(chunks * kChunk);
      if (!start) return nullptr;
      reinterpret_cast<LargeHeader*>(start)->chunks = chunks;
    }
    reinterpret_cast<LargeHeader*>(start)->size_class = kLargeClass;
    return start + kLargeHeader;
  }

  bool owns(const void* block) const noexcept {
    const char* base = base_.load(std::memory_order_relaxed);
    const auto* p = static_cast<const char*>(block);
    return base && p >= base && p < base + kSpan;
  }

  // Takes back a block that owns() says is the pool's.
  void release(void* block) noexcept {
    const std::uint32_t cls =
        *reinterpret_cast<const std::uint32_t*>(static_cast<char*>(block) - kHeader);
    if (cls == kLargeClass) return release_large(block);
    if (cls >= kClasses) return push_medium(block, cls - kClasses);
    push(block, cls);
  }

  // The same, for a block allocated with `size` bytes (a sized delete): the
  // class follows from the size, so the header is not read. Its line is
  // often one nobody has touched since the block was filled, a string's
  // characters say, and reading it would wait for memory.
  void release(void* block, std::size_t size) noexcept {
    if (size > kMaxMedium) return release_large(block);
    if (size > kMaxSmall) return push_medium(block, medium_class(size + kHeader));
    push(block, (size + kHeader - 1) / kGrain);
  }

 private:
  // Zero-initialised per thread, so that no constructor runs on the paths
  // operator new takes before main.
  struct Cache {
    void* free[kClasses];
    char* next;
    char* end;
    void* medium_free[kMediumClasses];
  };
  static constinit thread_local Cache t_cache;

  void push(void* block, std::size_t cls) noexcept {
    Cache& cache = t_cache;
    *static_cast<void**>(block) = cache.free[cls];
    cache.free[cls] = block;
  }

  void push_medium(void* block, std::size_t cls) noexcept {
    Cache& cache = t_cache;
    *static_cast<void**>(block) = cache.medium_free[cls];
    cache.medium_free[cls] = block;
  }

  static constexpr std::size_t kMinMediumBytes = kGrain * kClasses + 1;
  static constexpr std::size_t kMinMediumBlock = kGrain * kClasses * 5 / 4;

  // The class of a medium block of `bytes` (header included): the group is
  // the doubling below bytes - 1, the step a quarter of it.
  static constexpr std::size_t medium_class(std::size_t bytes) noexcept {
    const std::size_t n = bytes - 1;
    const std::size_t e = static_cast<std::size_t>(63 - __builtin_clzll(n));
    return (e - 10) * 4 + ((n >> (e - 2)) - 4);
  }
  static constexpr std::size_t medium_bytes(std::size_t cls) noexcept {
    const std::size_t e = cls / 4 + 10;
    return (cls % 4 + 5) << (e - 2);
  }
  static_assert(kGrain * kClasses == std::size_t{1} << 10);
  static_assert(medium_class(kMinMediumBytes) == 0 && medium_bytes(0) == kMinMediumBlock);
  static_assert(medium_class(kMinLarge + kHeader) == kMediumClasses - 1);
  static_assert(medium_bytes(kMediumClasses - 1) >= kMinLarge + kHeader);
  static_assert(medium_bytes(kMediumClasses - 1) <= kChunk - kGrain);

  // The rest of the thread's chunk as free medium blocks, largest first.
  void share_out_rest(Cache& cache) noexcept {
    std::size_t rest = static_cast<std::size_t>(cache.end - cache.next);
    std::size_t cls = kMediumClasses;
    while (rest >= kMinMediumBlock) {
      while (medium_bytes(cls - 1) > rest) --cls;
      const std::size_t bytes = medium_bytes(cls - 1);
      char* header = cache.next;
      cache.next += bytes;
      rest -= bytes;
      *reinterpret_cast<std::uint32_t*>(header) = static_cast<std::uint32_t>(kClasses + cls - 1);
      push_medium(header + kHeader, cls - 1);
    }
  }

  // A large block starts its first chunk with this header; size_class lies
  // where a small block's class does, just before the payload.
  struct LargeHeader {
    std::uint64_t chunks;
    std::uint32_t size_class;
    std::uint32_t unused;
  };
  static constexpr std::size_t kLargeHeader = sizeof(LargeHeader);
  static_assert(kLargeHeader == 16 && offsetof(LargeHeader, size_class) == kLargeHeader - kHeader);
  static constexpr std::uint32_t kLargeClass = 0xFFFFFFFFu;

  // The freed ranges kept for reuse. Beyond that many, a freed range's pages
  // go back to the system and its addresses are not used again.
  static constexpr std::size_t kKeptRanges = 16;
  struct Range {
    char* start;
    std::size_t chunks;
    bool resident;  // its pages are still the process's
  };

  class RangeLock {
   public:
    explicit RangeLock(std::atomic_flag& flag) : flag_(flag) {
      while (flag_.test_and_set(std::memory_order_acquire)) {
      }
    }
    ~RangeLock() { flag_.clear(std::memory_order_release); }
    RangeLock(const RangeLock&) = delete;
    RangeLock& operator=(const RangeLock&) = delete;

   private:
    std::atomic_flag& flag_;
  };

  // A freed range keeps its pages, so that the next large block (the next
  // file's token vector, say) reuses them without fresh page faults. They go
  // back to the system as soon as the pool takes fresh memory (see claim),
  // so keeping them never raises the process's peak.
  void release_large(void* block) noexcept {
    char* start = static_cast<char*>(block) - kLargeHeader;
    const std::size_t chunks = reinterpret_cast<const LargeHeader*>(start)->chunks;
    RangeLock lock(ranges_lock_);
    if (kept_ < kKeptRanges) {
      ranges_[kept_++] = Range{start, chunks, true};
      resident_.store(true, std::memory_order_relaxed);
    } else {
      madvise(start, chunks * kChunk, MADV_DONTNEED);
    }
  }

  // Hands the pages of every kept range back; the ranges stay for reuse
  // (their untouched pages cost nothing).
  void release_resident() noexcept {
    RangeLock lock(ranges_lock_);
    for (std::size_t i = 0; i < kept_; ++i) {
      if (!ranges_[i].resident) continue;
      madvise(ranges_[i].start, ranges_[i].chunks * kChunk, MADV_DONTNEED);
      ranges_[i].resident = false;
    }
    resident_.store(false, std::memory_order_relaxed);
  }

  // The smallest kept range of at least `chunks` chunks, taken off the list,
  // with its own chunk count written into its header; nullptr when none fits.
  char* reuse_range(std::size_t chunks) noexcept {
    RangeLock lock(ranges_lock_);
    std::size_t best = kept_;
    for (std::size_t i = 0; i < kept_; ++i) {
      if (ranges_[i].chunks >= chunks &&
          (best == kept_ || ranges_[i].chunks < ranges_[best].chunks))
        best = i;
    }
    if (best == kept_) return nullptr;
    const Range range = ranges_[best];
    ranges_[best] = ranges_[--kept_];
    reinterpret_cast<LargeHeader*>(range.start)->chunks = range.chunks;
    return range.start;
  }

  enum State : int { kUnreserved, kReserving, kReady, kFailed };

  static constexpr std::size_t kHugePage = 2 * 1024 * 1024;
  // The start of the reservation that stays on small pages (see reserve).
  static constexpr std::size_t kSmallHead = 64 * 1024;
  static char* huge_page_start(char* p) noexcept {
    const auto bits = reinterpret_cast<std::uintptr_t>(p);
    return p + (kHugePage - bits % kHugePage) % kHugePage;
  }

  // The rest of the current chunk is left unused (a medium block that does
  // not fit there shares it out first).
  bool refill(Cache& cache) noexcept {
    char* start = claim(kChunk);
    if (!start) return false;
    cache.next = start + kGrain - kHeader;
    cache.end = start + kChunk;
    return true;
  }

  // The next `bytes` of the reservation, or nullptr when they do not fit; a
  // request that does not fit leaves the rest for smaller ones. The pool is
  // growing: kept ranges hand their pages back first.
  char* claim(std::size_t bytes) noexcept {
    char* base = reserve();
    if (!base) return nullptr;
    if (resident_.load(std::memory_order_relaxed)) release_resident();
    std::size_t offset = claimed_.load(std::memory_order_relaxed);
    do {
      if (bytes > kSpan - offset) return nullptr;
    } while (!claimed_.compare_exchange_weak(offset, offset + bytes, std::memory_order_relaxed));
    return base + offset;
  }

  char* reserve() noexcept {
    if (char* base = base_.load(std::memory_order_acquire)) return base;
    int expected = kUnreserved;
    if (state_.compare_exchange_strong(expected, kReserving, std::memory_order_acq_rel)) {
      // Address space only: pages are backed when first touched, and
      // MAP_NORESERVE keeps the untouched rest out of the commit charge.
      // One huge page more than the span, so that the span can start
      // kSmallHead before a huge-page boundary.
      void* p = mmap(nullptr, kSpan + kHugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (p == MAP_FAILED) {
        state_.store(kFailed, std::memory_order_release);
        return nullptr;
      }
      char* const mapped = static_cast<char*>(p);
      char* const huge = huge_page_start(mapped + kSmallHead);
      char* const base = huge - kSmallHead;
      if (base != mapped) munmap(mapped, static_cast<std::size_t>(base - mapped));
      munmap(base + kSpan, static_cast<std::size_t>(mapped + kHugePage - base));
      // The head keeps small pages: a short run (a help text, a small
      // file) touches a few of them, where its first huge page would cost
      // zeroing 2 MiB, often after the kernel compacts memory to find one.
      // A request only: ignored where unsupported.
      if (kSpan > kSmallHead) madvise(huge, kSpan - kSmallHead, MADV_HUGEPAGE);
      base_.store(base, std::memory_order_release);
      state_.store(kReady, std::memory_order_release);
      return base;
    }
    // Another thread is reserving: wait for its answer.
    while (state_.load(std::memory_order_acquire) == kReserving) {
    }
    return base_.load(std::memory_order_acquire);
  }

  std::atomic<char*> base_{nullptr};
  std::atomic<int> state_{kUnreserved};
  std::atomic<std::size_t> claimed_{0};
  std::atomic_flag ranges_lock_ = ATOMIC_FLAG_INIT;
  Range ranges_[kKeptRanges]{};
  std::size_t kept_ = 0;
  std::atomic<bool> resident_{false};  // some kept range still has its pages
};

template <std::size_t kSpan, typename Tag>
constinit thread_local
    typename SmallBlockPool<kSpan, Tag>::Cache SmallBlockPool<kSpan, Tag>::t_cache{};

}  // namespace korvane::support

#endif  // KORVANE_CLI_SMALL_BLOCK_POOL_HPP
