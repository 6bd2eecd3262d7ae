// Checks for results that may be partial: a tree converted while some
// allocations were refused (members or elements left out), and a record read
// so (nested records that could not be converted left zero).
#ifndef JNODE_TESTS_PART_CHECK_H
#define JNODE_TESTS_PART_CHECK_H

#include <cstddef>
#include <cstring>

#include "jnode/jnode.h"

// True when `part` is `full` with some members or elements left out (at any
// depth), everything present being equal and in order.
inline bool IsPartOf(const jnode* part, const jnode* full) {
  if ((part->type & 0xFF) != (full->type & 0xFF)) return false;
  if (part->type != jnode_Array && part->type != jnode_Object) {
    return jnode_Compare(part, full, 1) != 0;
  }
  const jnode* candidate = full->child;
  for (const jnode* child = part->child; child != nullptr; child = child->next) {
    while (candidate != nullptr &&
           !((child->string == nullptr || std::strcmp(child->string, candidate->string) == 0) &&
             IsPartOf(child, candidate))) {
      candidate = candidate->next;
    }
    if (candidate == nullptr) return false;
    candidate = candidate->next;
  }
  return true;
}

// True when each byte of `got` is either that of `full` or zero: the nested
// records that could not be converted stay zero.
inline bool BytesArePartOf(const void* got, const void* full, size_t size) {
  const auto* g = static_cast<const unsigned char*>(got);
  const auto* f = static_cast<const unsigned char*>(full);
  for (size_t i = 0; i < size; ++i) {
    if (g[i] != f[i] && g[i] != 0) return false;
  }
  return true;
}

#endif
