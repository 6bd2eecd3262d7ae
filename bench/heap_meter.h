// Peak heap measurement for the comparison program. Every library is metered
// in an untimed window around one parse: jnode, RapidJSON and jansson through
// their own allocator hooks, nlohmann and simdjson through the program's
// replacement of operator new, json-c (which has no hooks) by sampling the
// C heap. Bytes are what the heap hands out (malloc_usable_size), so the
// figures include the allocator's rounding, as a user's process would see.
#ifndef JNODE_BENCH_HEAP_METER_H
#define JNODE_BENCH_HEAP_METER_H

#include <cstddef>

namespace heap_meter {

// Counting malloc/free/realloc: always allocate; account only inside a window.
void* counted_malloc(size_t size);
void counted_free(void* block);
void* counted_realloc(void* block, size_t size);

// Opens a window: live and peak start at zero and operator new is counted.
void begin();
// Closes the window and returns the highest live byte count seen in it.
size_t end();

// Bytes the C heap holds right now (all arenas, mapped blocks included),
// for libraries that allocate with plain malloc and offer no hooks. Freed
// blocks parked in the per-thread cache still count, so deltas are a few
// kilobytes low; on megabyte inputs that is below a percent.
size_t c_heap_in_use();

}  // namespace heap_meter

#endif
