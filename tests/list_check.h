// The sibling-list invariant over a whole tree, with no test framework, so
// that the tests and the fuzz targets check it the same way: a root is in no
// list, the last child's next is null, every later child's prev names its
// predecessor and the first child's prev names the last child.
#ifndef JNODE_TESTS_LIST_CHECK_H
#define JNODE_TESTS_LIST_CHECK_H

#include <cstddef>
#include <vector>

#include "jnode/jnode.h"

// Null when every list of the tree is sound, else what is wrong. Walks
// iteratively and gives up on more than `limit` children (a cycle). Shared
// child lists of references are not entered: they belong to someone else.
inline const char* ListFault(const jnode* root, bool is_root = true, size_t limit = 1u << 24) {
  if (root == nullptr) return nullptr;
  if (is_root && (root->next != nullptr || root->prev != nullptr)) {
    return "root is linked into a list";
  }
  std::vector<const jnode*> pending{root};
  size_t seen = 0;
  while (!pending.empty()) {
    const jnode* item = pending.back();
    pending.pop_back();
    if ((item->type & jnode_Reference) || item->child == nullptr) continue;
    const jnode* before = nullptr;
    for (const jnode* c = item->child; c != nullptr; before = c, c = c->next) {
      if (++seen > limit) return "a list does not end (cycle)";
      if (c != item->child && c->prev != before) return "a child has a wrong prev";
      pending.push_back(c);
    }
    if (item->child->prev != before) return "first child's prev is not the last child";
  }
  return nullptr;
}

#endif
