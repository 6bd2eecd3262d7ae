// The sibling-list invariant as a GoogleTest assertion (see list_check.h).
#ifndef JNODE_TESTS_TREE_CHECK_H
#define JNODE_TESTS_TREE_CHECK_H

#include <gtest/gtest.h>

#include "list_check.h"

inline ::testing::AssertionResult ListsAreSound(const jnode* root, bool is_root = true) {
  if (const char* fault = ListFault(root, is_root)) return ::testing::AssertionFailure() << fault;
  return ::testing::AssertionSuccess();
}

#endif
