// Records and helpers that more than one source file of the library needs.
// Everything here has hidden visibility and lives in jnode_detail; this
// header is never installed and never included outside src/.
#ifndef JNODE_INTERNAL_H
#define JNODE_INTERNAL_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "jnode/jnode.h"

// A bare-metal target: M-profile ARM, or newlib without an operating system.
// There is no thread pointer (with newlib on M-profile ARM, thread_local
// calls __aeabi_read_tp, which nothing provides) and no random source.
#if (defined(__ARM_ARCH_PROFILE) && __ARM_ARCH_PROFILE == 'M') ||                                \
    (defined(__NEWLIB__) && !defined(__linux__) && !defined(__unix__) && !defined(__CYGWIN__) && \
     !defined(__rtems__))
#define JNODE_BARE_METAL 1
#else
#define JNODE_BARE_METAL 0
#endif

// Storage of per-thread state (the failure record, the query budget of the
// tests): one per thread wherever the C library has threads, one plain static
// on bare metal, where the library is then single-threaded, as jnode.h says.
// An RTOS with thread-local storage opts back in with
// JNODE_THREAD_LOCAL_ERRORS=1; 0 forces the static anywhere.
#if defined(JNODE_THREAD_LOCAL_ERRORS)
#if JNODE_THREAD_LOCAL_ERRORS
#define JNODE_ERROR_STORAGE thread_local
#else
#define JNODE_ERROR_STORAGE
#endif
#elif JNODE_BARE_METAL
#define JNODE_ERROR_STORAGE
#else
#define JNODE_ERROR_STORAGE thread_local
#endif

// Hot helpers that normal builds force inline at every call; size-first
// builds leave them out of line, one copy each.
#if defined(JNODE_SIZE_FIRST) && JNODE_SIZE_FIRST
#define JNODE_FAST_INLINE [[gnu::noinline]]
#else
#define JNODE_FAST_INLINE [[gnu::always_inline]]
#endif

namespace jnode_detail {

// The allocator triple every item, text and print buffer goes through.
// `reallocate` is null unless the pair is exactly malloc/free.
struct internal_hooks {
  void* (*allocate)(size_t size);
  void (*deallocate)(void* pointer);
  void* (*reallocate)(void* pointer, size_t size);
};

// Process-wide; replaced as a whole by jnode_InitHooks.
extern internal_hooks global_hooks;

// One zero-filled item through `hooks`, or null. Inline: the reader makes
// one per value, and the call would cost as much as the zero-filling.
inline jnode* jnode_New_Item(const internal_hooks* hooks) {
  auto* node = static_cast<jnode*>(hooks->allocate(sizeof(jnode)));
  if (node != nullptr) std::memset(node, 0, sizeof(jnode));
  return node;
}

// A NUL-terminated copy through `hooks`; null for a null text or on failure.
char* jnode_strdup(const char* string, const internal_hooks* hooks);

// Sets the per-thread failure record behind jnode_GetErrorPtr and
// jnode_GetErrorMessage (read.cpp); `message` is one of the texts of the
// error codes, and a null one clears the record.
void record_failure(const char* text, size_t position, const char* message);

// False for a reference container and for a list whose first child's prev
// is null: adding and inserting refuse both.
bool accepts_children(const jnode* container);
jnode_bool add_item_to_array(jnode* array, jnode* item);
jnode_bool add_item_to_object(jnode* object, const char* string, jnode* item,
                              const internal_hooks* hooks, jnode_bool constant_key);
jnode* get_array_item(const jnode* array, size_t index);
jnode* get_object_item(const jnode* object, const char* name, jnode_bool case_sensitive);
int case_insensitive_strcmp(const unsigned char* string1, const unsigned char* string2);

// The first member whose key equals `name` byte for byte; keyless members
// are passed over.
const jnode* member_named(const jnode* object, const char* name);

// A deep copy without the key (and without the constant-key flag).
jnode* copy_value(const jnode* value);

// The saturating double-to-int64 conversion (NaN gives INT64_MIN).
inline int64_t saturate_to_int64(double number) {
  // One test for the usual case; NaN fails it as well.
  if (std::fabs(number) < 9223372036854775808.0) return static_cast<int64_t>(number);
  if (number >= 9223372036854775808.0) return INT64_MAX;
  if (number <= -9223372036854775808.0) return INT64_MIN;
  if (!(number == number)) return INT64_MIN;
  return static_cast<int64_t>(number);
}

// Double equality within one relative epsilon of the larger magnitude; an
// infinity equals only the infinity of the same sign; NaN equals nothing.
// Infinities are settled first: the relative rule would make an infinity
// equal to every finite value (inf * eps is inf) and unequal to itself
// (inf - inf is NaN). Inline: the writer asks it of most numbers it prints.
inline jnode_bool compare_double(double a, double b) {
  if (std::isinf(a) || std::isinf(b)) return a == b ? 1 : 0;
  const double scale = std::fabs(a) > std::fabs(b) ? std::fabs(a) : std::fabs(b);
  return std::fabs(a - b) <= scale * 0x1p-52 ? 1 : 0;
}

// Kind bits of an item's type.
inline int kind_of(const jnode* item) { return item->type & 0xFF; }

// Ownership. The bits an arena hands out, and those a key edit clears: an
// arena key always carries jnode_ConstKey as well, so the key test is the
// one every edit already makes and no edit hands an arena key to the hooks.
constexpr int arena_bits = jnode_ArenaItem | jnode_ArenaText | jnode_ArenaKey;
constexpr int borrowed_key = jnode_ConstKey | jnode_ArenaKey;
inline bool owns_record(const jnode* item) { return (item->type & jnode_ArenaItem) == 0; }
inline bool owns_text(const jnode* item) {
  return (item->type & (jnode_Reference | jnode_ArenaText)) == 0 && item->valuestring != nullptr;
}
inline bool owns_key(const jnode* item) {
  return (item->type & jnode_ConstKey) == 0 && item->string != nullptr;
}

}  // namespace jnode_detail

#endif  // JNODE_INTERNAL_H
