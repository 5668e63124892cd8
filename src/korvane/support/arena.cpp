#include "korvane/support/arena.hpp"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define KORVANE_ARENA_REDZONE 16
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVANE_ARENA_REDZONE 16
#endif
#endif
#ifndef KORVANE_ARENA_REDZONE
#define KORVANE_ARENA_REDZONE 0
#endif

namespace korvane::support {

namespace {

// A small parse fits its first chunk; a larger one goes on in big chunks.
constexpr std::size_t kFirstChunk = 64 * 1024;
// Chunks of this size come from the chunk store below; smaller ones, and
// blocks too large for a chunk of their own, from malloc.
constexpr std::size_t kBigChunk = 2 * 1024 * 1024;
// Bytes left poisoned after each block in sanitizer builds.
constexpr std::size_t kRedzone = KORVANE_ARENA_REDZONE;

thread_local Arena* t_current = nullptr;

char* align_up(char* p, std::size_t align) {
  const auto bits = reinterpret_cast<std::uintptr_t>(p);
  return p + ((align - bits % align) % align);
}

// Big chunks, aligned to their size and asking for transparent huge pages:
// a large tree then takes one page fault per 2 MiB instead of 512, and walks
// it with far fewer TLB misses. A released chunk waits here, its pages still
// resident, for the next arena (the next parse of a batch worker or a
// benchmark), up to kKeptChunks; beyond that its pages go back to the
// system. In sanitizer builds every chunk comes from malloc, which the
// sanitizer watches.
class ChunkStore {
 public:
  void* take() noexcept {
#if KORVANE_ARENA_REDZONE
    return std::aligned_alloc(kBigChunk, kBigChunk);
#else
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!kept_.empty()) {
        void* chunk = kept_.back();
        kept_.pop_back();
        return chunk;
      }
    }
    // Twice the size, trimmed to an aligned chunk: the kernel backs an
    // aligned range with huge pages.
    void* p =
        mmap(nullptr, 2 * kBigChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    char* start = static_cast<char*>(p);
    char* aligned = align_up(start, kBigChunk);
    if (aligned != start) munmap(start, static_cast<std::size_t>(aligned - start));
    char* end = aligned + kBigChunk;
    if (end != start + 2 * kBigChunk)
      munmap(end, static_cast<std::size_t>(start + 2 * kBigChunk - end));
    madvise(aligned, kBigChunk, MADV_HUGEPAGE);  // a request only
    return aligned;
#endif
  }

  void give_back(void* chunk) noexcept {
#if KORVANE_ARENA_REDZONE
    std::free(chunk);
#else
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (kept_.size() < kKeptChunks) {
        try {
          kept_.push_back(chunk);
          return;
        } catch (const std::bad_alloc&) {
          // Not kept: unmapped below.
        }
      }
    }
    munmap(chunk, kBigChunk);
#endif
  }

 private:
  [[maybe_unused]] static constexpr std::size_t kKeptChunks = 32;
  std::mutex mutex_;
  std::vector<void*> kept_;
};

ChunkStore& chunk_store() {
  // Never destroyed: arenas may be released by other static destructors.
  static ChunkStore* const store = new ChunkStore();
  return *store;
}

// The first chunk is one segment, aligned to it; a big chunk is aligned to
// its size; a chunk of one large block needs no alignment.
void* take_chunk(std::size_t bytes) {
  void* chunk = bytes == kBigChunk     ? chunk_store().take()
                : bytes == kFirstChunk ? std::aligned_alloc(Arena::kSegment, kFirstChunk)
                                       : std::malloc(bytes);
  if (!chunk) throw std::bad_alloc();
  return chunk;
}

void give_back_chunk(void* chunk, std::size_t bytes) {
  if (bytes == kBigChunk) return chunk_store().give_back(chunk);
  std::free(chunk);
}

// The largest first chunk sized to what is expected. A larger arena starts
// with kFirstChunk and goes on in big chunks, as one that expects nothing:
// its first chunk is a small part of it, and a block of some megabytes
// from the process's allocator would take the place of the large blocks
// the same parse frees and reuses (its text, its token blocks) and raise
// its peak.
constexpr std::size_t kMaxSizedFirstChunk = 1024 * 1024;

// The first chunk for about `expected` bytes: whole segments.
std::size_t first_chunk_for(std::size_t expected) {
  if (expected <= kFirstChunk || expected > kMaxSizedFirstChunk) return kFirstChunk;
  return (expected + Arena::kSegment - 1) / Arena::kSegment * Arena::kSegment;
}

}  // namespace

// At the start of a chunk, which is also its first segment's start.
struct Arena::Chunk {
  Arena* owner;  // the segment's header
  Chunk* next;
  std::size_t bytes;  // the whole chunk, this header included
  // A sized first chunk: the block from operator new that holds it, one
  // segment larger than the chunk; null for every other chunk.
  void* block;
};

static_assert(kFirstChunk == Arena::kSegment && kBigChunk % Arena::kSegment == 0);

Arena* Arena::create(std::size_t expected_bytes) {
  return new Arena(first_chunk_for(expected_bytes));
}

Arena::~Arena() {
  for (Chunk* chunk = chunks_; chunk != nullptr;) {
    Chunk* next = chunk->next;
    const std::size_t bytes = chunk->bytes;
    void* const block = chunk->block;
    ASAN_UNPOISON_MEMORY_REGION(chunk, bytes);
    if (block != nullptr) {
      ::operator delete(block, bytes + kSegment);
    } else {
      give_back_chunk(chunk, bytes);
    }
    chunk = next;
  }
}

void Arena::release() noexcept {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void* Arena::carve(std::size_t bytes, std::size_t align) {
  char* block = align_up(next_, align);
  if (block && bytes + kRedzone <= static_cast<std::size_t>(end_ - block)) {
    next_ = block + bytes + kRedzone;
    ASAN_UNPOISON_MEMORY_REGION(block, bytes);
    return block;
  }
  return allocate_slow(bytes, align);
}

void Arena::open_segment(char* segment) noexcept {
  ASAN_UNPOISON_MEMORY_REGION(segment, sizeof(Arena*));
  *reinterpret_cast<Arena**>(segment) = this;
  next_ = segment + kSegmentHeader;
  end_ = segment + kSegment;
}

void* Arena::allocate_slow(std::size_t bytes, std::size_t align) {
  constexpr std::size_t header = (sizeof(Chunk) + 15) / 16 * 16;
  const std::size_t need = bytes + kRedzone + align;
  if (header + need > kSegment) {
    // A block too large for a segment takes a chunk of its own; the current
    // segment goes on serving small blocks.
    std::size_t size = header + need;
    if (size == kBigChunk) size += 16;  // never taken for a big chunk when given back
    auto* chunk = static_cast<Chunk*>(take_chunk(size));
    chunk->owner = this;
    chunk->next = chunks_;
    chunk->bytes = size;
    chunk->block = nullptr;
    chunks_ = chunk;
    reserved_ += size;
    char* start = reinterpret_cast<char*>(chunk) + header;
    ASAN_POISON_MEMORY_REGION(start, size - header);
    char* block = align_up(start, align);
    ASAN_UNPOISON_MEMORY_REGION(block, bytes);
    return block;
  }
  if (end_ != nullptr && end_ < chunk_end_) {
    open_segment(end_);
  } else {
    const bool first = chunk_end_ == nullptr;
    const std::size_t size = first ? first_chunk_ : kBigChunk;
    Chunk* chunk = nullptr;
    void* block = nullptr;
    if (first && size != kFirstChunk) {
      // A sized first chunk comes from operator new: in the executables
      // that is the block pool, whose pages the same run's text and tokens
      // have already faulted in (huge pages), where a mapping of its own
      // would take a fault per page or a huge page of its own. A block one
      // segment larger holds it aligned.
      block = ::operator new(size + kSegment);
      chunk = reinterpret_cast<Chunk*>(align_up(static_cast<char*>(block), kSegment));
    } else {
      chunk = static_cast<Chunk*>(take_chunk(size));
    }
    chunk->next = chunks_;
    chunk->bytes = size;
    chunk->block = block;
    chunks_ = chunk;
    reserved_ += size;
    char* start = reinterpret_cast<char*>(chunk);
    ASAN_POISON_MEMORY_REGION(start + header, size - header);
    chunk_end_ = start + size;
    open_segment(start);
    next_ = start + header;
  }
  return carve(bytes, align);
}

void Arena::deallocate(void* block, std::size_t bytes) noexcept {
  (void)block;
  (void)bytes;
  ASAN_POISON_MEMORY_REGION(block, bytes);
  release();
}

ArenaScope::ArenaScope(std::size_t expected_bytes) : previous_(t_current) {
  if (!previous_) {
    own_ = ArenaRef::adopt(Arena::create(expected_bytes));
    t_current = own_.get();
  }
}

ArenaScope::~ArenaScope() { t_current = previous_; }

Arena* ArenaScope::current() noexcept { return t_current; }

}  // namespace korvane::support
