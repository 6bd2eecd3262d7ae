// Counting allocator behind the heap figures, and the replacement of the
// global operator new that lets C++ peers be metered without changing them.
// Outside a window the counting costs one predictable branch.
#include "heap_meter.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace heap_meter {
namespace {

bool active = false;
size_t live = 0;
size_t peak = 0;

void gained(void* block) {
  if (!active || block == nullptr) return;
  live += malloc_usable_size(block);
  peak = std::max(peak, live);
}

// A block allocated before the window opened may be released inside it;
// clamping keeps the count from wrapping.
void lost(void* block) {
  if (!active || block == nullptr) return;
  live -= std::min(live, malloc_usable_size(block));
}

}  // namespace

void* counted_malloc(size_t size) {
  void* block = std::malloc(size);
  gained(block);
  return block;
}

void counted_free(void* block) {
  lost(block);
  std::free(block);
}

void* counted_realloc(void* block, size_t size) {
  lost(block);
  void* moved = std::realloc(block, size);
  gained(moved != nullptr ? moved : block);
  return moved;
}

void begin() {
  live = 0;
  peak = 0;
  active = true;
}

size_t end() {
  active = false;
  return peak;
}

size_t c_heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

}  // namespace heap_meter

// Replacements of the global allocation functions. The array, nothrow and
// sized forms of the standard library forward to these two.
void* operator new(size_t size) {
  void* block = heap_meter::counted_malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void operator delete(void* block) noexcept { heap_meter::counted_free(block); }

void operator delete(void* block, size_t) noexcept { heap_meter::counted_free(block); }
