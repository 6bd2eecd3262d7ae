// What the query sources share: a bump allocator on the hooks for compiled
// queries and patterns, an in-place sort, UTF-8 decoding, the Unicode
// category table (unicode_table.cpp, generated), the regular-expression
// engine (iregexp.cpp) that match() and search() call, and the evaluation
// budget. Internal, never installed.
#ifndef JNODE_QUERY_SUPPORT_H
#define JNODE_QUERY_SUPPORT_H

#include <cstddef>
#include <cstdint>

#include "internal.h"

namespace jnode_detail {

// Blocks carved from chunks taken through the hooks, all released at once.
// Only for records without destructors; a failed request gives null.
class arena {
 public:
  arena() = default;
  arena(const arena&) = delete;
  arena& operator=(const arena&) = delete;
  ~arena() { release(); }

  void* allocate(size_t size) {
    size = (size + alignment - 1) & ~(alignment - 1);
    if (head_ == nullptr || head_->capacity - head_->used < size) {
      if (!grow(size)) return nullptr;
    }
    void* block = reinterpret_cast<unsigned char*>(head_) + header_size + head_->used;
    head_->used += size;
    return block;
  }
  // Zero-filled room for `count` records of T (trivially constructible).
  template <class T>
  T* make(size_t count = 1) {
    if (count > SIZE_MAX / sizeof(T)) return nullptr;
    void* block = allocate(count * sizeof(T));
    if (block != nullptr) std::memset(block, 0, count * sizeof(T));
    return static_cast<T*>(block);
  }
  void release() {
    while (head_ != nullptr) {
      chunk* next = head_->next;
      global_hooks.deallocate(head_);
      head_ = next;
    }
  }

 private:
  struct chunk {
    chunk* next;
    size_t capacity;
    size_t used;
  };
  static constexpr size_t alignment = 16;
  static constexpr size_t header_size = (sizeof(chunk) + alignment - 1) & ~(alignment - 1);
  static constexpr size_t chunk_size = 4096;

  bool grow(size_t size) {
    const size_t capacity = size > chunk_size - header_size ? size : chunk_size - header_size;
    if (capacity > SIZE_MAX - header_size) return false;
    auto* fresh = static_cast<chunk*>(global_hooks.allocate(header_size + capacity));
    if (fresh == nullptr) return false;
    fresh->next = head_;
    fresh->capacity = capacity;
    fresh->used = 0;
    head_ = fresh;
    return true;
  }
  chunk* head_ = nullptr;
};

// Heap sort: in place, no allocation, O(n log n) for any input.
template <class T, class Less>
void heap_sort(T* items, size_t count, Less less) {
  auto sift = [&](size_t root, size_t end) {
    for (;;) {
      size_t child = 2 * root + 1;
      if (child >= end) return;
      if (child + 1 < end && less(items[child], items[child + 1])) ++child;
      if (!less(items[root], items[child])) return;
      T swapped = items[root];
      items[root] = items[child];
      items[child] = swapped;
      root = child;
    }
  };
  for (size_t i = count / 2; i-- > 0;) sift(i, count);
  for (size_t end = count; end > 1;) {
    --end;
    T swapped = items[0];
    items[0] = items[end];
    items[end] = swapped;
    sift(0, end);
  }
}

// One scalar value of RFC 3629 UTF-8 at `p` (before `end`): its length in
// bytes and the value in *code_point, or 0 for a malformed sequence (an
// overlong form, an encoded surrogate, a value beyond U+10FFFF, a stray or
// missing continuation byte).
inline size_t utf8_sequence(const unsigned char* p, const unsigned char* end,
                            uint32_t* code_point) {
  const unsigned char lead = p[0];
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  }
  size_t length;
  uint32_t value;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (static_cast<size_t>(end - p) < length) return 0;
  if (p[1] < low || p[1] > high) return 0;
  value = (value << 6) | (p[1] & 0x3F);
  for (size_t i = 2; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (p[i] & 0x3F);
  }
  *code_point = value;
  return length;
}

// The next character of a document string: a malformed byte reads as
// U+FFFD and is passed over alone, so every text has a meaning.
inline uint32_t next_character(const unsigned char** p, const unsigned char* end) {
  uint32_t code_point;
  const size_t length = utf8_sequence(*p, end, &code_point);
  if (length == 0) {
    ++*p;
    return 0xFFFD;
  }
  *p += length;
  return code_point;
}

// ---- Unicode General Category (unicode_table.cpp)

constexpr size_t unicode_category_kinds = 30;
// Two-letter names ("Lu", ...), indexed by the table's category numbers.
extern const char unicode_category_names[unicode_category_kinds][3];
extern const size_t unicode_range_count;
// Range i covers unicode_range_first[i] up to the next range's first code
// point (the last one up to U+10FFFF) and has category unicode_range_category[i].
extern const uint32_t unicode_range_first[];
extern const uint8_t unicode_range_category[];

// ---- I-Regexp (RFC 9485) patterns (iregexp.cpp)

struct regex;

enum class regex_status { ok, invalid, too_large, no_memory };

// The most program steps one pattern may compile to. Range quantifiers are
// expanded, so `(a{1,100}){1,100}` is refused rather than run slowly.
constexpr size_t regex_program_limit = 10000;

// Compiles the UTF-8 pattern [pattern, pattern + length). On ok *compiled
// receives a pattern owned by the caller (regex_release); otherwise it is
// left null: invalid (not an I-Regexp), too_large, or no_memory.
regex_status regex_compile(const char* pattern, size_t length, regex** compiled);
void regex_release(regex* compiled);

// Whether the whole text (`whole`) or some substring of it matches, in time
// proportional to the text's length times the program's size. Never
// allocates; one pattern is not run by two threads at once.
bool regex_match(regex* compiled, const char* text, size_t length, bool whole);

// ---- evaluation budget (query.cpp)

// When not 0, an evaluation that examines more than this many nodes and
// characters fails ("evaluation budget exhausted"), as one out of memory
// does. Per thread; for the fuzz target, where a short query can ask for a
// result of any size.
extern JNODE_ERROR_STORAGE size_t query_work_limit;

}  // namespace jnode_detail

#endif  // JNODE_QUERY_SUPPORT_H
