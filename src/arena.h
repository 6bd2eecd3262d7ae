// Arena documents: the arena record, carving from its current region, and
// the allocation context through which the reader and the copy routine take
// items and texts either from the hooks or from an arena, and the copy
// routine behind jnode_Duplicate and jnode_DuplicateInArena. (The ownership
// bits every release path tests are in internal.h.)
//
// A region is carved from both ends: records that need alignment (items,
// the reader's scratch) from the bottom in multiples of arena_alignment,
// texts from the top byte by byte. So no padding is ever spent between
// carvings, and the bytes used are the same whether they fall in one
// caller's buffer or in several blocks: that is what lets jnode_ArenaUsed
// size a static buffer exactly.
#ifndef JNODE_ARENA_H
#define JNODE_ARENA_H

#include <cstddef>
#include <cstring>

#include "internal.h"

namespace jnode_detail {

constexpr size_t arena_alignment = 8;
static_assert(alignof(jnode) <= arena_alignment && alignof(void*) <= arena_alignment);

constexpr size_t round_to_alignment(size_t size) {
  return (size + (arena_alignment - 1)) & ~(arena_alignment - 1);
}
constexpr size_t arena_item_size = round_to_alignment(sizeof(jnode));

// A block from the hooks; its region follows the header.
struct arena_block {
  arena_block* next;
  size_t capacity;  // bytes of the region
};

// The point a failed call goes back to.
struct arena_mark {
  arena_block* block;
  unsigned char* low;
  unsigned char* high;
  size_t used_before;
};

}  // namespace jnode_detail

struct jnode_Arena {
  unsigned char* low;    // next aligned byte of the current region
  unsigned char* high;   // one past the last free byte; texts are carved below
  unsigned char* begin;  // the current region
  unsigned char* end;
  size_t used_before;                 // bytes used in the regions left behind
  jnode_detail::arena_block* blocks;  // in use, newest first (none in a buffer)
  jnode_detail::arena_block* spare;   // reset or given back, kept for reuse
  size_t block_size;                  // the caller's choice; 0: sized here
  bool in_buffer;
  // While jnode_ParseInArena runs: the reader's cursor over a text of
  // `input_length` bytes and the use when it began, so that a new block is
  // sized from what the text has needed so far.
  const size_t* input_offset;
  size_t input_length;
  size_t used_at_start;
  unsigned refills;  // blocks this parse has taken so far
};

namespace jnode_detail {

// Moves to a new region able to hold `size` more bytes and carves them
// (aligned from the bottom, or a text from the top); null when the arena
// is in a buffer or the hooks refuse a block.
void* arena_refill(jnode_Arena* arena, size_t size, bool aligned);

// `size` a multiple of arena_alignment.
inline void* arena_carve_aligned(jnode_Arena* arena, size_t size) {
  if (static_cast<size_t>(arena->high - arena->low) >= size) {
    void* carved = arena->low;
    arena->low += size;
    return carved;
  }
  return arena_refill(arena, size, true);
}

inline char* arena_carve_text(jnode_Arena* arena, size_t size) {
  if (static_cast<size_t>(arena->high - arena->low) >= size) {
    arena->high -= size;
    return reinterpret_cast<char*>(arena->high);
  }
  return static_cast<char*>(arena_refill(arena, size, false));
}

inline jnode* arena_new_item(jnode_Arena* arena) {
  auto* item = static_cast<jnode*>(arena_carve_aligned(arena, arena_item_size));
  if (item != nullptr) {
    std::memset(item, 0, sizeof(jnode));
    item->type = jnode_ArenaItem;
  }
  return item;
}

// Bytes carved so far, in every region.
inline size_t arena_carved(const jnode_Arena* arena) {
  return arena->used_before + static_cast<size_t>(arena->low - arena->begin) +
         static_cast<size_t>(arena->end - arena->high);
}

arena_mark arena_save(const jnode_Arena* arena);
// Forgets everything carved since `mark`; blocks taken since become spare.
void arena_restore(jnode_Arena* arena, const arena_mark& mark);

// Where new items and texts come from: the hooks, or an arena. The reader
// holds one for a whole parse; the copy routine one for a whole copy.
struct allocation {
  jnode_Arena* arena;           // null: the hooks
  const internal_hooks* hooks;  // the process's, read at each call

  // A zero-filled item (in an arena, already marked jnode_ArenaItem).
  jnode* item() const { return arena != nullptr ? arena_new_item(arena) : jnode_New_Item(hooks); }
  char* text(size_t size) const {
    return arena != nullptr ? arena_carve_text(arena, size)
                            : static_cast<char*>(hooks->allocate(size));
  }
  // Scratch of `size` bytes aligned for any record; null on overflow too.
  void* scratch(size_t size) const {
    if (arena == nullptr) return hooks->allocate(size);
    if (size > SIZE_MAX - arena_alignment) return nullptr;
    return arena_carve_aligned(arena, round_to_alignment(size));
  }
  // Gives back text or scratch; arena memory goes with the arena.
  void release(void* pointer) const {
    if (arena == nullptr) hooks->deallocate(pointer);
  }
  // The bits an item made here carries for a text and a key it owns here.
  int text_bits() const { return arena != nullptr ? jnode_ArenaText : 0; }
  int key_bits() const { return arena != nullptr ? borrowed_key : 0; }
};

// A NUL-terminated copy of `string` made through `memory`; null on failure.
inline char* copy_text(const char* string, const allocation& memory) {
  const size_t size = std::strlen(string) + 1;
  char* copy = memory.text(size);
  if (copy != nullptr) std::memcpy(copy, string, size);
  return copy;
}

inline allocation heap_allocation() { return {nullptr, &global_hooks}; }
inline allocation arena_allocation(jnode_Arena* arena) { return {arena, &global_hooks}; }

// A copy of `item` (with its descendants when `recurse`) made through
// `memory`; null on failure with nothing of it left on the heap.
jnode* duplicate_with(const jnode* item, bool recurse, const allocation& memory);

}  // namespace jnode_detail

#endif  // JNODE_ARENA_H
