// Replaced global operator new/delete feeding the run profiler's allocation
// tracer. Linked into the executables only: libraries and test programs keep
// the standard allocator.
//
// Every block carries a 16-byte header with its size and the tracer's tag,
// so a block allocated before the tracer started is never subtracted.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "korvane/support/profiler.hpp"

namespace {

struct alignas(16) BlockHeader {
  std::size_t size;
  std::uint32_t tag;
};
static_assert(sizeof(BlockHeader) == 16, "the header keeps the default new alignment");

void* allocate(std::size_t size) noexcept {
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
  if (!header) return nullptr;
  header->size = size;
  header->tag = korvane::support::alloc_tracer::on_alloc(size);
  return header + 1;
}

void release(void* p) noexcept {
  if (!p) return;
  BlockHeader* header = static_cast<BlockHeader*>(p) - 1;
  korvane::support::alloc_tracer::on_free(header->size, header->tag);
  std::free(header);
}

void* allocate_or_throw(std::size_t size) {
  while (true) {
    if (void* p = allocate(size)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

void* operator new(std::size_t size) { return allocate_or_throw(size); }
void* operator new[](std::size_t size) { return allocate_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
