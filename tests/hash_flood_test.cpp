// Keys made to collide under the unseeded hash the key tables once used,
// and objects of many members: the duplicate-key check, the patch "test",
// both diffs and the merge patch apply give the right results for them.
// (How long they take is measured in bench/compare, never here.) Also the
// patch module's equality against jnode_Compare, repeated and missing keys
// included, and the merge apply's two ways of finding members.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "colliding_keys.h"
#include "jnode/jnode.h"
#if JNODE_TEST_PATCH
#include "jnode/patch.h"
#endif

namespace {

using colliding_keys::Fnv;

// Helpers and cases of the patch family, when the build has it.
#if JNODE_TEST_PATCH
std::string Compact(const jnode* tree) {
  char* text = jnode_PrintUnformatted(tree);
  std::string out = text != nullptr ? text : "<print failed>";
  jnode_free(text);
  return out;
}

// An object's members by key, each value printed: equal maps mean equal
// objects when no key repeats, whatever the member order.
std::map<std::string, std::string> Members(const jnode* object) {
  std::map<std::string, std::string> out;
  for (const jnode* member = object->child; member != nullptr; member = member->next) {
    out[member->string] = Compact(member);
  }
  return out;
}

// A patch of one "test" of the whole document against `value` (taken).
jnode* TestPatch(jnode* value) {
  jnode* operation = jnode_CreateObject();
  jnode_AddStringToObject(operation, "op", "test");
  jnode_AddStringToObject(operation, "path", "");
  jnode_AddItemToObject(operation, "value", value);
  jnode* patch = jnode_CreateArray();
  jnode_AddItemToArray(patch, operation);
  return patch;
}

jnode* ObjectOf(const std::vector<std::string>& keys) {
  const std::string text = colliding_keys::ObjectText(keys);
  return jnode_Parse(text.c_str());
}
#endif  // JNODE_TEST_PATCH

struct KeyKind {
  const char* name;
  Fnv fnv;
};
const KeyKind kKeyKinds[] = {{"fnv32", colliding_keys::kFnv32},
                             {"fnv64-low", colliding_keys::kFnv64Low}};

TEST(HashFlood, UniqueKeysCheckFindsTheOneRepeat) {
  for (const KeyKind& kind : kKeyKinds) {
    SCOPED_TRACE(kind.name);
    const std::vector<std::string> keys = colliding_keys::Make(20000, kind.fnv);
    std::string text = colliding_keys::ObjectText(keys);
    jnode* tree = jnode_ParseWithFlags(text.c_str(), text.size(), nullptr,
                                       JNODE_PARSE_UNIQUE_KEYS);
    ASSERT_NE(tree, nullptr) << jnode_GetErrorMessage();
    EXPECT_EQ(jnode_GetArraySize(tree), 20000);
    jnode_Delete(tree);
    // The same key again, at the end: the check stops on it.
    text.pop_back();
    const size_t repeat = text.size() + 1;
    text += ",\"" + keys[12345] + "\":0}";
    EXPECT_EQ(jnode_ParseWithFlags(text.c_str(), text.size(), nullptr, JNODE_PARSE_UNIQUE_KEYS),
              nullptr);
    EXPECT_STREQ(jnode_GetErrorMessage(), "duplicate key");
    EXPECT_EQ(jnode_GetErrorPtr(), text.c_str() + repeat);
  }
}

// The hash's secret is made on first use; threads that all use it first at
// once (each test runs in a process of its own) still agree within each
// of their tables.
TEST(HashFlood, FirstUseFromManyThreads) {
  const std::vector<std::string> keys = colliding_keys::Make(512);
  const std::string unique = colliding_keys::ObjectText(keys);
  const std::string repeated = unique.substr(0, unique.size() - 1) + ",\"" + keys[7] + "\":1}";
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::atomic<int> right{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      jnode* tree = jnode_ParseWithFlags(unique.data(), unique.size(), nullptr,
                                         JNODE_PARSE_UNIQUE_KEYS);
      jnode* refused = jnode_ParseWithFlags(repeated.data(), repeated.size(), nullptr,
                                            JNODE_PARSE_UNIQUE_KEYS);
      if (tree != nullptr && refused == nullptr) right.fetch_add(1);
      jnode_Delete(tree);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(right.load(), kThreads);
}

#if JNODE_TEST_PATCH
// `from` edited: every 7th member's value changed, every 11th removed, and
// new colliding keys added.
jnode* Edited(const jnode* from, const std::vector<std::string>& added) {
  jnode* to = jnode_Duplicate(from, 1);
  std::vector<jnode*> members;
  for (jnode* m = to->child; m != nullptr; m = m->next) members.push_back(m);
  for (size_t i = 0; i < members.size(); ++i) {
    if (i % 11 == 0) {
      jnode_Delete(jnode_DetachItemViaPointer(to, members[i]));
    } else if (i % 7 == 0) {
      jnode_SetNumberHelper(members[i], -1.0 * static_cast<double>(i));
      members[i]->type = jnode_Number;
    }
  }
  for (const std::string& key : added) jnode_AddStringToObject(to, key.c_str(), "new");
  return to;
}

TEST(HashFlood, DiffsOfCollidingObjectsApply) {
  for (const KeyKind& kind : kKeyKinds) {
    SCOPED_TRACE(kind.name);
    std::vector<std::string> keys = colliding_keys::Make(24000, kind.fnv);
    const std::vector<std::string> added(keys.end() - 4000, keys.end());
    keys.resize(20000);
    jnode* from = ObjectOf(keys);
    jnode* to = Edited(from, added);
    const auto wanted = Members(to);

    jnode* patch = jnode_PatchDiff(from, to);
    ASSERT_NE(patch, nullptr);
    // One operation per changed, removed and added member.
    EXPECT_EQ(jnode_GetArraySize(patch), 20000 / 7 - 20000 / 77 + 20000 / 11 + 1 + 4000);
    jnode* patched = jnode_Duplicate(from, 1);
    EXPECT_EQ(jnode_PatchApply(&patched, patch, nullptr), jnode_PatchOk);
    EXPECT_TRUE(Members(patched) == wanted);

    jnode* merge = jnode_MergePatchDiff(from, to);
    ASSERT_NE(merge, nullptr);
    jnode* merged = jnode_Duplicate(from, 1);
    EXPECT_EQ(jnode_MergePatchApply(&merged, merge), jnode_PatchOk);
    EXPECT_TRUE(Members(merged) == wanted);

    // Equal objects in another member order: no change, and "test" holds.
    jnode* reversed = jnode_CreateObject();
    for (size_t i = keys.size(); i-- > 0;) {
      jnode_AddIntToObject(reversed, keys[i].c_str(), static_cast<int64_t>(i));
    }
    jnode* none = jnode_PatchDiff(from, reversed);
    EXPECT_EQ(jnode_GetArraySize(none), 0);
    jnode* empty = jnode_MergePatchDiff(from, reversed);
    EXPECT_EQ(Compact(empty), "{}");
    jnode* test = TestPatch(reversed);
    EXPECT_EQ(jnode_PatchApply(&from, test, nullptr), jnode_PatchOk);
    EXPECT_EQ(jnode_PatchApply(&to, test, nullptr), jnode_PatchTestFailed);

    for (jnode* tree : {from, to, patch, patched, merge, merged, none, empty, test}) {
      jnode_Delete(tree);
    }
  }
}

// ------------------------------------------------------------------------
// The patch module's equality gives jnode_Compare's answers.

class TreeMaker {
 public:
  explicit TreeMaker(unsigned seed) : rng_(seed) {}

  jnode* Value(int depth) {
    switch (depth > 3 ? rng_() % 5 : rng_() % 8) {
      case 0:
        return jnode_CreateInt(static_cast<int64_t>(rng_() % 3));
      case 1:
        return jnode_CreateNumber(static_cast<double>(rng_() % 3));
      case 2:
        return jnode_CreateString(rng_() % 2 ? "x" : "y");
      case 3:
        return jnode_CreateNull();
      case 4:
        return jnode_CreateBool(static_cast<jnode_bool>(rng_() % 2));
      case 5: {
        jnode* array = jnode_CreateArray();
        for (unsigned n = rng_() % 4; n > 0; --n) jnode_AddItemToArray(array, Value(depth + 1));
        return array;
      }
      default: {
        jnode* object = jnode_CreateObject();
        for (unsigned n = rng_() % 5; n > 0; --n) {
          jnode* member = Value(depth + 1);
          if (rng_() % 25 == 0) {
            jnode_AddItemToArray(object, member);  // a member without a key
          } else {
            const char key[2] = {static_cast<char>('a' + rng_() % 3), '\0'};
            jnode_AddItemToObject(object, key, member);
          }
        }
        return object;
      }
    }
  }

  // A copy of `tree`, then maybe one edit: members reversed, one member
  // repeated, or one value replaced.
  jnode* Variant(const jnode* tree) {
    jnode* copy = jnode_Duplicate(tree, 1);
    std::vector<jnode*> objects;
    std::vector<jnode*> pending{copy};
    while (!pending.empty()) {
      jnode* item = pending.back();
      pending.pop_back();
      if (jnode_IsObject(item) && item->child != nullptr) objects.push_back(item);
      for (jnode* c = item->child; c != nullptr; c = c->next) pending.push_back(c);
    }
    if (objects.empty()) return copy;
    jnode* object = objects[rng_() % objects.size()];
    switch (rng_() % 4) {
      case 0: {
        std::vector<jnode*> members;
        while (object->child != nullptr) {
          members.push_back(jnode_DetachItemViaPointer(object, object->child));
        }
        std::reverse(members.begin(), members.end());
        for (jnode* m : members) jnode_AddItemToArray(object, m);
        break;
      }
      case 1: {
        const jnode* first = object->child;
        if (first->string != nullptr) {
          jnode_AddItemToObject(object, first->string, jnode_Duplicate(first, 1));
        }
        break;
      }
      case 2: {
        jnode* replacement = Value(3);
        jnode_ReplaceItemViaPointer(object, object->child, replacement);
        break;
      }
      default:
        break;
    }
    return copy;
  }

 private:
  std::mt19937 rng_;
};

TEST(PatchEquality, TestAgreesWithCompare) {
  TreeMaker make(2024);
  int equal = 0;
  for (int round = 0; round < 4000; ++round) {
    jnode* a = make.Value(0);
    jnode* b = make.Variant(a);
    const bool expected = jnode_Compare(a, b, 1) != 0;
    equal += expected ? 1 : 0;
    jnode* patch = TestPatch(b);
    EXPECT_EQ(jnode_PatchApply(&a, patch, nullptr),
              expected ? jnode_PatchOk : jnode_PatchTestFailed)
        << Compact(a) << " vs " << Compact(b);
    jnode_Delete(patch);
    jnode_Delete(a);
  }
  // Both answers were asked for often.
  EXPECT_GT(equal, 400);
  EXPECT_LT(equal, 3600);
}

// ------------------------------------------------------------------------
// Merge apply: small objects are scanned, larger ones indexed; both give
// the same result, repeated keys in target and patch included.

TEST(MergeApply, ScannedAndIndexedAgree) {
  for (int keys : {3, 40}) {
    SCOPED_TRACE(keys);
    // Every key twice: k_i: i, ..., then k_i: -i, ...
    std::string target = "{";
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i < keys; ++i) {
        if (target.size() > 1) target += ',';
        target += "\"k" + std::to_string(i) + "\":" + std::to_string(pass == 0 ? i : -i);
      }
    }
    target += ",\"o\":{\"z\":0}}";
    // k_i for i % 3 == 0 removed, i % 3 == 1 set; two new keys; "o" merged
    // twice, in order.
    std::string patch = "{";
    std::string expected_first = "{";
    std::string expected_second;
    for (int i = 0; i < keys; ++i) {
      const std::string key = "\"k" + std::to_string(i) + "\":";
      if (i % 3 == 0) patch += key + "null,";
      if (i % 3 == 1) {
        patch += key + std::to_string(100 + i) + ",";
        expected_first += key + std::to_string(100 + i) + ",";
      }
      if (i % 3 == 2) {
        expected_first += key + std::to_string(i) + ",";
        expected_second += key + std::to_string(-i) + ",";
      }
    }
    patch += R"("o":{"x":1},"n1":true,"o":{"y":2},"n2":[null]})";
    const std::string expected =
        expected_first + expected_second + R"("o":{"z":0,"x":1,"y":2},"n1":true,"n2":[null]})";
    jnode* tree = jnode_Parse(target.c_str());
    jnode* merge = jnode_Parse(patch.c_str());
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(merge, nullptr);
    EXPECT_EQ(jnode_MergePatchApply(&tree, merge), jnode_PatchOk);
    EXPECT_EQ(Compact(tree), expected);
    jnode_Delete(merge);
    jnode_Delete(tree);
  }
}
#endif  // JNODE_TEST_PATCH

}  // namespace
