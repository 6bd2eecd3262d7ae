// The pointer, patch, merge patch and diff functions on a tree a million
// levels deep, built in code, on a thread with a 256 KiB stack: none of them
// may recurse on depth. Each also fails cleanly when memory runs out there.
// The trees are checked by walking them here, never with the library's
// copy or comparison.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "jnode/jnode.h"
#include "jnode/patch.h"
#include "stack_thread.h"

namespace {

// A lean counting allocator: the shared test allocator remembers every
// block, which for trees of millions of items costs more than the work
// under test (the sanitizer builds check the frees themselves).
namespace lean {
size_t live = 0;
size_t requests = 0;
size_t failing_from = 0;  // 0: never

void* allocate(size_t size) {
  ++requests;
  if (failing_from != 0 && requests >= failing_from) return nullptr;
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) ++live;
  return block;
}
void deallocate(void* block) {
  if (block == nullptr) return;
  --live;
  std::free(block);
}
// Every request from the k-th one on (counted from now) fails; 0 stops that.
void fail_at(size_t k) {
  requests = 0;
  failing_from = k;
}
}  // namespace lean

constexpr size_t kDepth = 1000000;
constexpr size_t kSmallStack = size_t{256} << 10;

// A chain of `depth` containers below the root, each the only child of the
// one above (objects under "k", or array elements), the innermost holding
// one Int (under "leaf" for objects).
jnode* Chain(bool objects, size_t depth, int64_t leaf) {
  const auto container = objects ? jnode_CreateObject : jnode_CreateArray;
  // Below `parent`, under `key` in an object.
  const auto link = [objects](jnode* parent, const char* key, jnode* child) {
    objects ? jnode_AddItemToObject(parent, key, child) : jnode_AddItemToArray(parent, child);
  };
  jnode* root = container();
  jnode* inner = root;
  for (size_t level = 0; level < depth; ++level) {
    jnode* below = container();
    link(inner, "k", below);
    inner = below;
  }
  link(inner, "leaf", jnode_CreateInt(leaf));
  return root;
}

// The pointer from the root of a Chain to its leaf.
std::string LeafPath(bool objects, size_t depth) {
  std::string path;
  path.reserve(3 * depth + 8);
  for (size_t i = 0; i < depth; ++i) path += objects ? "/k" : "/0";
  path += objects ? "/leaf" : "/0";
  return path;
}

// Whether `tree` is a Chain of that shape and leaf, walked without recursion.
bool IsChain(const jnode* tree, bool objects, size_t depth, int64_t leaf) {
  const int kind = objects ? jnode_Object : jnode_Array;
  const jnode* item = tree;
  for (size_t i = 0; i < depth; ++i) {
    if (item == nullptr || (item->type & 0xFF) != kind || item->child == nullptr ||
        item->child->next != nullptr) {
      return false;
    }
    if (objects && (item->child->string == nullptr || std::strcmp(item->child->string, "k"))) {
      return false;
    }
    item = item->child;
  }
  if (item == nullptr || (item->type & 0xFF) != kind || item->child == nullptr ||
      item->child->next != nullptr) {
    return false;
  }
  const jnode* last = item->child;
  return jnode_IsInt(last) && last->valueint == leaf &&
         (!objects || (last->string != nullptr && std::strcmp(last->string, "leaf") == 0));
}

jnode* Operation(const char* op, const char* path, jnode* value, const char* from = nullptr) {
  jnode* operation = jnode_CreateObject();
  jnode_AddStringToObject(operation, "op", op);
  jnode_AddStringToObject(operation, "path", path);
  if (from != nullptr) jnode_AddStringToObject(operation, "from", from);
  if (value != nullptr) jnode_AddItemToObject(operation, "value", value);
  return operation;
}

// Every test counts the blocks it makes: whatever the functions allocate
// must be released again, on success and on failure.
class PatchDeep : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    lean::live = 0;
    lean::fail_at(0);
    jnode_Hooks hooks{lean::allocate, lean::deallocate};
    jnode_InitHooks(&hooks);
  }
  void TearDown() override {
    EXPECT_EQ(lean::live, 0u);
    jnode_InitHooks(nullptr);
  }
  bool objects() const { return GetParam(); }
};

TEST_P(PatchDeep, PointerGetAndPointerOf) {
  jnode* tree = Chain(objects(), kDepth, 7);
  const std::string path = LeafPath(objects(), kDepth);
  OnStack(kSmallStack, [&] {
    jnode* leaf = jnode_PointerGet(tree, path.c_str());
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->valueint, 7);
    char* back = jnode_PointerOf(tree, leaf);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(path == back);
    jnode_free(back);
    lean::fail_at(1);
    EXPECT_EQ(jnode_PointerOf(tree, leaf), nullptr);
    lean::fail_at(0);
  });
  jnode_Delete(tree);
}

TEST_P(PatchDeep, PatchApply) {
  jnode* tree = Chain(objects(), kDepth, 1);
  const std::string leaf = LeafPath(objects(), kDepth);
  jnode* patch = jnode_CreateArray();
  jnode_AddItemToArray(patch, Operation("test", "", Chain(objects(), kDepth, 1)));
  jnode_AddItemToArray(patch, Operation("replace", leaf.c_str(), jnode_CreateInt(2)));
  jnode_AddItemToArray(patch, Operation("test", leaf.c_str(), jnode_CreateInt(2)));
  // The whole chain below the root moves: the very items, no copy.
  jnode_AddItemToArray(patch, objects() ? Operation("move", "/m", nullptr, "/k")
                                        : Operation("move", "/-", nullptr, "/0"));
  jnode_AddItemToArray(patch, objects() ? Operation("move", "/k", nullptr, "/m")
                                        : Operation("move", "/0", nullptr, "/0"));
  // A test that fails after an edit: everything is undone.
  jnode* failing = jnode_CreateArray();
  jnode_AddItemToArray(failing, Operation("replace", leaf.c_str(), jnode_CreateInt(3)));
  jnode_AddItemToArray(failing, Operation("test", "", Chain(objects(), kDepth, 3)));
  jnode_AddItemToArray(failing, Operation("test", "", Chain(objects(), kDepth, 2)));
  // Memory runs out after a deep test has passed.
  jnode* starved = jnode_CreateArray();
  jnode_AddItemToArray(starved, Operation("test", "", Chain(objects(), kDepth, 2)));
  jnode_AddItemToArray(starved, Operation("replace", leaf.c_str(), jnode_CreateInt(5)));
  OnStack(kSmallStack, [&] {
    EXPECT_EQ(jnode_PatchApply(&tree, patch, nullptr), jnode_PatchOk);
    EXPECT_TRUE(IsChain(tree, objects(), kDepth, 2));
    size_t failed = 0;
    EXPECT_EQ(jnode_PatchApply(&tree, failing, &failed), jnode_PatchTestFailed);
    EXPECT_EQ(failed, 2u);
    EXPECT_TRUE(IsChain(tree, objects(), kDepth, 2));
    for (size_t k : {1, 2, 3}) {
      lean::fail_at(k);
      EXPECT_EQ(jnode_PatchApply(&tree, starved, nullptr), jnode_PatchNoMemory) << k;
      lean::fail_at(0);
      EXPECT_TRUE(IsChain(tree, objects(), kDepth, 2));
    }
  });
  jnode_Delete(starved);
  jnode_Delete(failing);
  jnode_Delete(patch);
  jnode_Delete(tree);
}

TEST_P(PatchDeep, PatchDiff) {
  jnode* a = Chain(objects(), kDepth, 1);
  jnode* same = Chain(objects(), kDepth, 1);
  jnode* b = Chain(objects(), kDepth, 2);
  OnStack(kSmallStack, [&] {
    jnode* none = jnode_PatchDiff(a, same);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(jnode_GetArraySize(none), 0);
    jnode_Delete(none);
    jnode* patch = jnode_PatchDiff(a, b);
    ASSERT_NE(patch, nullptr);
    ASSERT_EQ(jnode_GetArraySize(patch), 1);
    const jnode* path = jnode_GetObjectItem(patch->child, "path");
    ASSERT_NE(path, nullptr);
    EXPECT_TRUE(LeafPath(objects(), kDepth) == path->valuestring);
    EXPECT_EQ(jnode_PatchApply(&a, patch, nullptr), jnode_PatchOk);
    EXPECT_TRUE(IsChain(a, objects(), kDepth, 2));
    jnode_Delete(patch);
    for (size_t k : {1, 2, 3, 5, 8}) {
      lean::fail_at(k);
      EXPECT_EQ(jnode_PatchDiff(same, b), nullptr) << k;
      lean::fail_at(0);
    }
  });
  jnode_Delete(b);
  jnode_Delete(same);
  jnode_Delete(a);
}

INSTANTIATE_TEST_SUITE_P(Shapes, PatchDeep, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Objects" : "Arrays"; });

// A merge patch names object members only: an array there is a value copied
// whole, so the merge functions are tested on chains of objects.
class MergePatchDeep : public PatchDeep {};

TEST_F(MergePatchDeep, MergePatchDiff) {
  jnode* a = Chain(true, kDepth, 1);
  jnode* same = Chain(true, kDepth, 1);
  jnode* b = Chain(true, kDepth, 2);
  OnStack(kSmallStack, [&] {
    jnode* none = jnode_MergePatchDiff(a, same);
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(jnode_IsObject(none) && none->child == nullptr);
    jnode_Delete(none);
    jnode* patch = jnode_MergePatchDiff(a, b);
    ASSERT_NE(patch, nullptr);
    EXPECT_TRUE(IsChain(patch, true, kDepth, 2));
    jnode_Delete(patch);
    for (size_t k : {1, 2, 3, 5, 8, 1000}) {
      lean::fail_at(k);
      EXPECT_EQ(jnode_MergePatchDiff(a, b), nullptr) << k;
      lean::fail_at(0);
    }
  });
  jnode_Delete(b);
  jnode_Delete(same);
  jnode_Delete(a);
}

TEST_F(MergePatchDeep, MergePatchApply) {
  jnode* target = Chain(true, kDepth, 1);
  jnode* patch = Chain(true, kDepth, 2);
  jnode* fresh = jnode_CreateObject();
  OnStack(kSmallStack, [&] {
    for (size_t k : {1, 2, 3, 8}) {
      lean::fail_at(k);
      EXPECT_EQ(jnode_MergePatchApply(&target, patch), jnode_PatchNoMemory) << k;
      lean::fail_at(0);
      EXPECT_TRUE(IsChain(target, true, kDepth, 1));
    }
    lean::fail_at(0);
    EXPECT_EQ(jnode_MergePatchApply(&target, patch), jnode_PatchOk);
    EXPECT_GT(lean::requests, 8u);  // each failure above came before the end
    EXPECT_TRUE(IsChain(target, true, kDepth, 2));
    // Into an empty target every level is made anew.
    EXPECT_EQ(jnode_MergePatchApply(&fresh, patch), jnode_PatchOk);
    EXPECT_TRUE(IsChain(fresh, true, kDepth, 2));
  });
  jnode_Delete(fresh);
  jnode_Delete(patch);
  jnode_Delete(target);
}

}  // namespace
