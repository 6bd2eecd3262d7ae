// Test support for the document model: a field-by-field snapshot of a tree
// (to show that a failed call left its arguments exactly as they were) and an
// allocation-failure sweep built on test_alloc::sweep that checks failure
// value, untouched arguments, no leaked block and no bad free.
#ifndef JNODE_TESTS_MODEL_CHECK_H
#define JNODE_TESTS_MODEL_CHECK_H

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "jnode/jnode.h"
#include "test_alloc.h"

struct ItemRecord {
  const jnode* self;
  const jnode* next;
  const jnode* prev;
  const jnode* child;
  int type;
  const char* valuestring;
  std::string text;
  int64_t valueint;
  uint64_t valuedouble_bits;  // bits, so that NaN equals itself
  const char* string;
  std::string key;
  bool operator==(const ItemRecord&) const = default;
};
using Snapshot = std::vector<ItemRecord>;

// Every test of the model runs on the counting allocator and must end with
// nothing live and no bad free.
class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override { test_alloc::install(); }
  void TearDown() override {
    EXPECT_EQ(test_alloc::live_blocks(), 0u) << "leaked blocks";
    EXPECT_EQ(test_alloc::bad_frees(), 0u);
    test_alloc::remove();
  }
};

// Every item of each tree, pointers and text contents alike. Shared lists
// of references are not entered: they belong to someone else.
inline Snapshot SnapshotOf(std::initializer_list<const jnode*> roots) {
  Snapshot out;
  std::vector<const jnode*> pending(roots.begin(), roots.end());
  while (!pending.empty()) {
    const jnode* item = pending.back();
    pending.pop_back();
    if (item == nullptr) continue;
    out.push_back({item, item->next, item->prev, item->child, item->type, item->valuestring,
                   item->valuestring ? item->valuestring : "", item->valueint,
                   std::bit_cast<uint64_t>(item->valuedouble), item->string,
                   item->string ? item->string : ""});
    if (item->type & jnode_Reference) continue;
    for (const jnode* c = item->child; c != nullptr; c = c->next) pending.push_back(c);
  }
  return out;
}

// Fails each allocation of `call` in turn, once and from that one on. `call`
// returns whether the function under test reported success; a run that hit
// an injected failure must report failure, leave SnapshotOf `args` as it was
// and leave no new block live. After a success, `restore` runs with failures
// switched off and readies the arguments for the next run (its allocations
// lengthen the sweep by runs that simply succeed).
inline void ExpectCleanFailures(const std::function<bool()>& call,
                                const std::function<Snapshot()>& args,
                                const std::function<void()>& restore = {}) {
  for (bool from_on : {false, true}) {
    SCOPED_TRACE(from_on ? "failing from allocation k on" : "failing allocation k once");
    Snapshot before;
    size_t baseline = 0;
    bool succeeded = false;
    const size_t total = test_alloc::sweep(
        [&] {
          before = args();
          baseline = test_alloc::live_blocks();
          succeeded = call();
          const bool hit = test_alloc::failures() != 0;
          test_alloc::fail_at(0);
          if (!hit) {
            EXPECT_TRUE(succeeded) << "failed without an injected failure";
          }
          if (succeeded && restore) restore();
        },
        [&](size_t k, bool failed) {
          SCOPED_TRACE("allocation " + std::to_string(k));
          EXPECT_EQ(test_alloc::bad_frees(), 0u);
          if (!failed) return;
          EXPECT_FALSE(succeeded) << "reported success after an allocation failure";
          EXPECT_EQ(test_alloc::live_blocks(), baseline) << "a block was left live";
          EXPECT_TRUE(args() == before) << "arguments changed";
        },
        from_on);
    EXPECT_GT(total, 0u);
  }
}

// ExpectCleanFailures for a creator: the made item is released again, and
// success means it was made.
inline void ExpectCleanCreate(const std::function<jnode*()>& make,
                              const std::function<Snapshot()>& args) {
  ExpectCleanFailures(
      [&] {
        jnode* made = make();
        jnode_Delete(made);
        return made != nullptr;
      },
      args);
}

#endif
