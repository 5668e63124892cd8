#pragma once

// A bump arena for many small objects that live and die together, shared by
// reference count.
//
// Blocks are carved one after the other from chunks, so that what is made
// together lies together and costs a few instructions instead of a malloc
// each. A freed block's bytes are not reused: they come back only when the
// arena itself goes, which happens when its last reference is dropped.
// Every block not yet deallocated counts as a reference, so an object made
// with std::allocate_shared over an ArenaAllocator keeps the arena alive for
// as long as anyone holds it; whatever a caller keeps, its memory stays
// valid. (An allocator itself holds no reference: use it while the arena has
// a block out or an ArenaRef.)
//
// Under AddressSanitizer every block has a poisoned gap after it and a freed
// block is poisoned again, so overruns and uses after free are reported as
// with malloc; the chunks themselves go back to malloc when the arena does.
//
// Chunks are laid out in segments of kSegment bytes, aligned to their size,
// each beginning with the arena's address, and no block crosses a segment's
// end: the arena of any block of at most kMaxSegmentBlock bytes is found
// from the block's address (owner_of). NodeAllocator relies on it to hold
// no state, which saves the arena pointer in every node's shared count.
//
// Not thread-safe for allocation: one thread fills an arena. References may
// be taken and dropped on any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace korvane::support {

class Arena {
 public:
  // A new arena whose only reference is the caller's: pair it with release()
  // or hold it in an ArenaRef (ArenaRef::adopt). `expected_bytes`, when the
  // caller knows about how much it will carve (a parse from its token
  // count), sizes the first chunk to hold it when that is up to 1 MiB, so
  // that a small arena is one allocation of the right size instead of a
  // small chunk and then a big one.
  static Arena* create(std::size_t expected_bytes = 0);

  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // `bytes` (at least 1) aligned to `align` (a power of two, at most 16);
  // the block holds a reference to the arena until deallocated. Throws
  // std::bad_alloc when no new chunk can be had.
  void* allocate(std::size_t bytes, std::size_t align) {
    void* block = carve(bytes, align);
    retain();
    return block;
  }
  // Drops the block's reference; its memory stays the arena's until the
  // arena goes.
  void deallocate(void* block, std::size_t bytes) noexcept;

  void retain() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  // Frees every chunk with the last reference.
  void release() noexcept;

  // Bytes of the chunks taken from malloc so far.
  std::size_t reserved_bytes() const noexcept { return reserved_; }

  static constexpr std::size_t kSegment = 64 * 1024;
  static constexpr std::size_t kSegmentHeader = 16;
  // Blocks up to this size lie in one segment; larger ones may take a chunk
  // of their own, which owner_of cannot read.
  static constexpr std::size_t kMaxSegmentBlock = 4096;
  // The arena that allocated `block`, a block of at most kMaxSegmentBlock
  // bytes.
  static Arena* owner_of(const void* block) noexcept {
    const auto bits = reinterpret_cast<std::uintptr_t>(block) & ~(kSegment - 1);
    return *reinterpret_cast<Arena* const*>(bits);
  }

 private:
  explicit Arena(std::size_t first_chunk) : first_chunk_(first_chunk) {}
  ~Arena();

  struct Chunk;
  void* carve(std::size_t bytes, std::size_t align);
  void* allocate_slow(std::size_t bytes, std::size_t align);
  // Starts carving at the segment that begins at `segment`.
  void open_segment(char* segment) noexcept;

  std::atomic<std::size_t> refs_{1};
  char* next_ = nullptr;
  char* end_ = nullptr;        // the current segment's end
  char* chunk_end_ = nullptr;  // the end of the chunk being carved
  Chunk* chunks_ = nullptr;    // newest first
  std::size_t reserved_ = 0;
  const std::size_t first_chunk_;  // the size of the first chunk carved
};

// A counted reference to an arena (null or one arena).
class ArenaRef {
 public:
  ArenaRef() = default;
  // Takes a new reference.
  explicit ArenaRef(Arena* arena) noexcept : arena_(arena) {
    if (arena_) arena_->retain();
  }
  // Takes over the reference the caller holds (Arena::create's).
  static ArenaRef adopt(Arena* arena) noexcept {
    ArenaRef ref;
    ref.arena_ = arena;
    return ref;
  }
  ArenaRef(const ArenaRef& other) noexcept : ArenaRef(other.arena_) {}
  ArenaRef(ArenaRef&& other) noexcept : arena_(std::exchange(other.arena_, nullptr)) {}
  ArenaRef& operator=(ArenaRef other) noexcept {
    std::swap(arena_, other.arena_);
    return *this;
  }
  ~ArenaRef() {
    if (arena_) arena_->release();
  }

  Arena* get() const noexcept { return arena_; }
  Arena* operator->() const noexcept { return arena_; }
  explicit operator bool() const noexcept { return arena_ != nullptr; }

 private:
  Arena* arena_ = nullptr;
};

// A standard allocator over one arena, for std::allocate_shared and the like.
template <class T>
class ArenaAllocator {
 public:
  using value_type = T;

  explicit ArenaAllocator(Arena* arena) noexcept : arena_(arena) {}
  template <class U>
  ArenaAllocator(const ArenaAllocator<U>& other) noexcept : arena_(other.arena()) {}

  T* allocate(std::size_t n) {
    static_assert(alignof(T) <= 16, "the arena aligns blocks to at most 16 bytes");
    return static_cast<T*>(arena_->allocate(n * sizeof(T), alignof(T)));
  }
  void deallocate(T* block, std::size_t n) noexcept { arena_->deallocate(block, n * sizeof(T)); }

  Arena* arena() const noexcept { return arena_; }

  template <class U>
  bool operator==(const ArenaAllocator<U>& other) const noexcept {
    return arena() == other.arena();
  }

 private:
  Arena* arena_;
};

// A standard allocator for the tree's nodes (make_node): like ArenaAllocator
// over the current scope's arena, but empty, so that a node's shared count
// does not carry the arena's address; a block finds its arena by its own
// address when it goes. Allocate only while an ArenaScope is open.
template <class T>
class NodeAllocator {
 public:
  using value_type = T;

  NodeAllocator() noexcept = default;
  template <class U>
  NodeAllocator(const NodeAllocator<U>&) noexcept {}  // NOLINT: rebinding

  T* allocate(std::size_t n);
  void deallocate(T* block, std::size_t n) noexcept {
    Arena::owner_of(block)->deallocate(block, n * sizeof(T));
  }

  template <class U>
  bool operator==(const NodeAllocator<U>&) const noexcept {
    return true;
  }
};

// The arena that objects made on this thread come from while the scope
// lives (see current()). A scope opened while another is open keeps the
// outer arena, so that a nested parse's nodes join its caller's.
class ArenaScope {
 public:
  // Opens a fresh arena unless one is current; `expected_bytes` as for
  // Arena::create.
  explicit ArenaScope(std::size_t expected_bytes = 0);
  ~ArenaScope();
  ArenaScope(const ArenaScope&) = delete;
  ArenaScope& operator=(const ArenaScope&) = delete;

  // The innermost open scope's arena on this thread, or null.
  static Arena* current() noexcept;

 private:
  Arena* previous_;
  ArenaRef own_;
};

template <class T>
T* NodeAllocator<T>::allocate(std::size_t n) {
  static_assert(alignof(T) <= 16, "the arena aligns blocks to at most 16 bytes");
  static_assert(sizeof(T) <= Arena::kMaxSegmentBlock, "a node's block must lie in one segment");
  Arena* arena = ArenaScope::current();
  if (arena == nullptr || n != 1) throw std::bad_alloc();
  return static_cast<T*>(arena->allocate(sizeof(T), alignof(T)));
}

}  // namespace korvane::support
