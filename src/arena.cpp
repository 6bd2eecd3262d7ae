// Arena blocks and carving: creating an arena on the hooks or inside a
// caller's buffer, choosing the size of a new block, the marks a failed call
// goes back to, reset and release, the use report, and copies into an arena.
// The parse into an arena is the reader's entry point (read.cpp); what
// jnode_Delete must know about arena items is the ownership bits.
#include "arena.h"

#include <cstdint>
#include <cstring>

using namespace jnode_detail;

namespace {

constexpr size_t record_size = round_to_alignment(sizeof(jnode_Arena));
// What jnode_ArenaUsed adds to the carved bytes: the record, and the worst
// padding a caller's buffer may need in front of it.
constexpr size_t record_overhead = record_size + arena_alignment - 1;
constexpr size_t block_header = round_to_alignment(sizeof(arena_block));
// The smallest region worth a call to the hooks.
constexpr size_t smallest_region = 4096 - block_header;

unsigned char* region_of(arena_block* block) {
  return reinterpret_cast<unsigned char*>(block) + block_header;
}

size_t region_used(const jnode_Arena* arena) {
  return static_cast<size_t>(arena->low - arena->begin) +
         static_cast<size_t>(arena->end - arena->high);
}

// The region a new block gets for a request of `size` bytes. While a parse
// runs, what the text has needed per byte so far, over the bytes still to
// come, with a margin that doubles with every block the parse has taken
// (and never below half the block before): documents grow denser towards
// their end as often as not, and a margin that stayed small would take ever
// smaller blocks after it. So a parse takes two or three blocks whatever
// its mix of values and texts. A first block is as large as the text,
// about what the texts and keys of a string-heavy document need. Other
// copies double the newest block.
size_t chosen_region(const jnode_Arena* arena, size_t size) {
  size_t region;
  if (arena->block_size != 0) {
    region = arena->block_size;
  } else if (arena->input_offset != nullptr) {
    const size_t done = *arena->input_offset;
    const size_t total = arena->input_length;
    const size_t used = arena_carved(arena) - arena->used_at_start;
    double estimate = static_cast<double>(total);
    if (done != 0 && used != 0 && done < total) {
      // The first block (taken at the start) is not an extrapolation.
      const unsigned extrapolated = arena->refills > 1 ? arena->refills - 1 : 0;
      const double margin =
          1.125 * static_cast<double>(1u << (extrapolated < 8 ? extrapolated : 8));
      estimate = static_cast<double>(used) / static_cast<double>(done) *
                 static_cast<double>(total - done) * margin;
      if (extrapolated != 0 && arena->blocks != nullptr) {
        const double half_before = static_cast<double>(arena->blocks->capacity) / 2;
        if (estimate < half_before) estimate = half_before;
      }
    }
    constexpr double largest = static_cast<double>(SIZE_MAX / 4);
    region = estimate < largest ? static_cast<size_t>(estimate) : SIZE_MAX / 4;
  } else {
    region = arena->blocks != nullptr && arena->blocks->capacity < SIZE_MAX / 4
                 ? 2 * arena->blocks->capacity
                 : 0;
  }
  if (region < smallest_region) region = smallest_region;
  return region < size ? size : region;
}

// The first spare block that can take `size` bytes, unlinked; or null.
arena_block* take_spare(jnode_Arena* arena, size_t size) {
  for (arena_block** link = &arena->spare; *link != nullptr; link = &(*link)->next) {
    arena_block* block = *link;
    if (block->capacity >= size) {
      *link = block->next;
      return block;
    }
  }
  return nullptr;
}

// Moves the blocks in use after `keep` (newest first) to the front of the
// spare list, oldest first, so that the next carvings reuse them in the
// order they were first made.
void spare_blocks_after(jnode_Arena* arena, arena_block* keep) {
  while (arena->blocks != keep) {
    arena_block* block = arena->blocks;
    arena->blocks = block->next;
    block->next = arena->spare;
    arena->spare = block;
  }
}

}  // namespace

namespace jnode_detail {

void* arena_refill(jnode_Arena* arena, size_t size, bool aligned) {
  if (arena->in_buffer || size > SIZE_MAX / 2) return nullptr;
  arena_block* block = take_spare(arena, size);
  if (block == nullptr) {
    const size_t region = chosen_region(arena, size);
    block = static_cast<arena_block*>(global_hooks.allocate(block_header + region));
    if (block == nullptr) return nullptr;
    block->capacity = region;
  }
  arena->used_before += region_used(arena);
  if (arena->input_offset != nullptr) ++arena->refills;
  block->next = arena->blocks;
  arena->blocks = block;
  arena->begin = region_of(block);
  arena->end = arena->begin + block->capacity;
  arena->low = arena->begin;
  arena->high = arena->end;
  return aligned ? arena_carve_aligned(arena, size) : arena_carve_text(arena, size);
}

arena_mark arena_save(const jnode_Arena* arena) {
  return {arena->blocks, arena->low, arena->high, arena->used_before};
}

void arena_restore(jnode_Arena* arena, const arena_mark& mark) {
  if (!arena->in_buffer) {
    spare_blocks_after(arena, mark.block);
    arena->used_before = mark.used_before;
    if (mark.block != nullptr) {
      arena->begin = region_of(mark.block);
      arena->end = arena->begin + mark.block->capacity;
    } else {
      arena->begin = arena->end = nullptr;
    }
  }
  arena->low = mark.low;
  arena->high = mark.high;
}

}  // namespace jnode_detail

extern "C" {

jnode_Arena* jnode_CreateArena(size_t block_size) {
  auto* arena = static_cast<jnode_Arena*>(global_hooks.allocate(sizeof(jnode_Arena)));
  if (arena == nullptr) return nullptr;
  std::memset(arena, 0, sizeof(jnode_Arena));
  arena->block_size = block_size;
  return arena;
}

jnode_Arena* jnode_CreateArenaInBuffer(void* buffer, size_t size) {
  if (buffer == nullptr) return nullptr;
  auto* bytes = static_cast<unsigned char*>(buffer);
  const size_t padding =
      (arena_alignment - reinterpret_cast<uintptr_t>(bytes) % arena_alignment) % arena_alignment;
  if (size < padding || size - padding < record_size) return nullptr;
  auto* arena = reinterpret_cast<jnode_Arena*>(bytes + padding);
  std::memset(arena, 0, sizeof(jnode_Arena));
  arena->in_buffer = true;
  arena->begin = arena->low = bytes + padding + record_size;
  arena->end = arena->high = bytes + size;
  return arena;
}

size_t jnode_ArenaUsed(const jnode_Arena* arena) {
  if (arena == nullptr) return 0;
  return record_overhead + arena_carved(arena);
}

void jnode_ResetArena(jnode_Arena* arena) {
  if (arena == nullptr) return;
  if (arena->in_buffer) {
    arena->low = arena->begin;
    arena->high = arena->end;
    return;
  }
  arena_restore(arena, {nullptr, nullptr, nullptr, 0});
}

void jnode_DeleteArena(jnode_Arena* arena) {
  if (arena == nullptr) return;
  jnode_ResetArena(arena);
  if (arena->in_buffer) return;
  while (arena->spare != nullptr) {
    arena_block* block = arena->spare;
    arena->spare = block->next;
    global_hooks.deallocate(block);
  }
  global_hooks.deallocate(arena);
}

jnode* jnode_DuplicateInArena(jnode_Arena* arena, const jnode* item, jnode_bool recurse) {
  if (arena == nullptr || item == nullptr) return nullptr;
  const arena_mark mark = arena_save(arena);
  jnode* copy = duplicate_with(item, recurse != 0, arena_allocation(arena));
  if (copy == nullptr) arena_restore(arena, mark);
  return copy;
}

}  // extern "C"
