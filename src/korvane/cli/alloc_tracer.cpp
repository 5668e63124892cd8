// Replaced global operator new/delete: blocks come from a pool
// (small_block_pool.hpp), and every block feeds the run profiler's allocation
// tracer. Linked into the executables only: libraries and test programs keep
// the standard allocator. Sanitizer builds leave every block to malloc, which
// the sanitizer watches.
//
// A block costs nothing extra unless the tracer counted it: its size and the
// tracer's tag then go into a side table keyed by address, so that freeing
// it subtracts what was added, and a block allocated before the tracer
// started (absent from the table) is never subtracted. Runs that never
// trace never touch the table.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <malloc.h>

#include "korvane/support/profiler.hpp"
#include "korvane/support/small_block_pool.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define KORVANE_POOLED_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVANE_POOLED_BLOCKS 0
#endif
#endif
#ifndef KORVANE_POOLED_BLOCKS
#define KORVANE_POOLED_BLOCKS 1
#endif

namespace {

#if KORVANE_POOLED_BLOCKS
struct ProcessPool {};
// 32 GiB of address space: far more than the largest program's tree needs.
constinit korvane::support::SmallBlockPool<std::size_t{1} << 35, ProcessPool> g_pool;

// What the pool does not serve comes from malloc (a long run's fresh
// medium blocks, a reservation used up). By default malloc maps the larger
// blocks afresh and hands its heap's free top back to the system, so that a
// batch worker would fault in new pages for every file's text. Here it
// keeps a free top of up to 64 MiB for the next file, which is as much as
// malloc's own adaptive threshold lets it keep; what it keeps was resident
// a moment before, so a parse's peak does not rise.
const bool g_malloc_keeps_memory = [] {
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(g_pool.kMinLarge));
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
  return true;
}();
#endif

// Open addressing with linear probing over a power-of-two array, at most
// half full; its memory comes from malloc, never from operator new.
struct Slot {
  void* block;  // nullptr: free
  std::size_t size;
  std::uint32_t tag;
};

// Constant-initialised: the hooks may run before any dynamic initialiser
// and on any thread.
std::atomic<bool> g_table_used{false};
std::atomic_flag g_lock = ATOMIC_FLAG_INIT;
Slot* g_slots = nullptr;
std::size_t g_capacity = 0;  // a power of two, or 0
std::size_t g_count = 0;

class Lock {
 public:
  Lock() {
    while (g_lock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~Lock() { g_lock.clear(std::memory_order_release); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
};

std::size_t home_of(const void* block, std::size_t capacity) {
  const auto bits = reinterpret_cast<std::uintptr_t>(block) >> 4;
  return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ULL) >> 7) & (capacity - 1);
}

void place(Slot* slots, std::size_t capacity, const Slot& s) {
  std::size_t i = home_of(s.block, capacity);
  while (slots[i].block) i = (i + 1) & (capacity - 1);
  slots[i] = s;
}

// False when the table cannot grow; the block then goes untraced, as if
// allocated before the tracer started.
bool remember(void* block, std::size_t size, std::uint32_t tag) {
  Lock lock;
  if ((g_count + 1) * 2 > g_capacity) {
    const std::size_t capacity = g_capacity ? g_capacity * 2 : 4096;
    auto* slots = static_cast<Slot*>(std::calloc(capacity, sizeof(Slot)));
    if (!slots) return false;
    for (std::size_t i = 0; i < g_capacity; ++i)
      if (g_slots[i].block) place(slots, capacity, g_slots[i]);
    std::free(g_slots);
    g_slots = slots;
    g_capacity = capacity;
  }
  place(g_slots, g_capacity, {block, size, tag});
  ++g_count;
  g_table_used.store(true, std::memory_order_release);
  return true;
}

// Takes `block` out of the table; false when it was not there.
bool forget(void* block, Slot& out) {
  Lock lock;
  if (!g_capacity) return false;
  const std::size_t mask = g_capacity - 1;
  std::size_t i = home_of(block, g_capacity);
  while (g_slots[i].block != block) {
    if (!g_slots[i].block) return false;
    i = (i + 1) & mask;
  }
  out = g_slots[i];
  // Backward-shift deletion keeps every later entry reachable.
  std::size_t hole = i;
  for (std::size_t j = (i + 1) & mask; g_slots[j].block; j = (j + 1) & mask) {
    const std::size_t home = home_of(g_slots[j].block, g_capacity);
    // Move the entry at j into the hole unless its home lies cyclically in
    // (hole, j].
    const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
    if (stays) continue;
    g_slots[hole] = g_slots[j];
    hole = j;
  }
  g_slots[hole].block = nullptr;
  --g_count;
  return true;
}

void* obtain(std::size_t size) noexcept {
#if KORVANE_POOLED_BLOCKS
  if (size <= g_pool.kMaxSmall) {
    if (void* block = g_pool.allocate(size ? size : 1)) return block;
  } else if (size <= g_pool.kMaxMedium) {
    if (void* block = g_pool.allocate_medium(size)) return block;
  } else {
    if (void* block = g_pool.allocate_large(size)) return block;
  }
#endif
  return std::malloc(size ? size : 1);
}

void* allocate(std::size_t size) noexcept {
  void* block = obtain(size);
  if (!block) return nullptr;
  if (const std::uint32_t tag = korvane::support::alloc_tracer::on_alloc(size)) [[unlikely]] {
    if (!remember(block, size, tag)) korvane::support::alloc_tracer::on_free(size, tag);
  }
  return block;
}

void untrace(void* block) noexcept {
  if (g_table_used.load(std::memory_order_acquire)) [[unlikely]] {
    Slot s{};
    if (forget(block, s)) korvane::support::alloc_tracer::on_free(s.size, s.tag);
  }
}

void release(void* block) noexcept {
  if (!block) return;
  untrace(block);
#if KORVANE_POOLED_BLOCKS
  if (g_pool.owns(block)) return g_pool.release(block);
#endif
  std::free(block);
}

// `size` is what the block was allocated with (sized delete).
void release(void* block, std::size_t size) noexcept {
  if (!block) return;
  untrace(block);
#if KORVANE_POOLED_BLOCKS
  if (g_pool.owns(block)) return g_pool.release(block, size);
#else
  (void)size;
#endif
  std::free(block);
}

[[gnu::noinline]] void* allocate_or_throw(std::size_t size) {
  while (true) {
    if (void* p = allocate(size)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

// operator new's body. The common case, a small block from what the thread
// holds while nobody traces, is a few instructions with no call; everything
// else goes the long way.
inline void* new_block(std::size_t size) {
#if KORVANE_POOLED_BLOCKS
  if (size - 1 < g_pool.kMaxSmall && !korvane::support::alloc_tracer::is_tracing()) [[likely]] {
    if (void* block = g_pool.allocate_cached(size)) [[likely]]
      return block;
  }
#endif
  return allocate_or_throw(size);
}

}  // namespace

void* operator new(std::size_t size) { return new_block(size); }
void* operator new[](std::size_t size) { return new_block(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t size) noexcept { release(p, size); }
void operator delete[](void* p, std::size_t size) noexcept { release(p, size); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
