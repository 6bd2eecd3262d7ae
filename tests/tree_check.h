// Checks the sibling-list invariant of a whole tree: last child's next is
// null, every later child's prev names its predecessor, the first child's
// prev names the last child, and a root is in no list.
#ifndef JNODE_TESTS_TREE_CHECK_H
#define JNODE_TESTS_TREE_CHECK_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jnode/jnode.h"

inline ::testing::AssertionResult ListsAreSound(const jnode* root, bool is_root = true) {
  if (root == nullptr) return ::testing::AssertionSuccess();
  if (is_root && (root->next != nullptr || root->prev != nullptr)) {
    return ::testing::AssertionFailure() << "root is linked into a list";
  }
  std::vector<const jnode*> pending{root};
  while (!pending.empty()) {
    const jnode* item = pending.back();
    pending.pop_back();
    if ((item->type & jnode_Reference) || item->child == nullptr) continue;
    const jnode* first = item->child;
    const jnode* before = nullptr;
    size_t index = 0;
    for (const jnode* c = first; c != nullptr; before = c, c = c->next, ++index) {
      if (c != first && c->prev != before) {
        return ::testing::AssertionFailure()
               << "child " << index << " has a wrong prev"
               << (item->string ? std::string(" under key ") + item->string : std::string());
      }
      pending.push_back(c);
    }
    if (first->prev != before) {
      return ::testing::AssertionFailure() << "first child's prev is not the last child";
    }
  }
  return ::testing::AssertionSuccess();
}

#endif
