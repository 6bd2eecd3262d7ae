// Creation, adding, lookup, values and hooks of the document model.
#include <gtest/gtest.h>

#include "jnode/jnode.h"
#include "test_alloc.h"
#include "tree_check.h"

TEST(Item, VersionText) { EXPECT_STREQ(jnode_Version(), "1.7.15"); }
