// References, detach, delete, insert and replace: the resulting lists, the
// ownership each call moves, and the allocation failures of the reference
// functions and of replacing by key.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "jnode/jnode.h"
#include "model_check.h"
#include "test_alloc.h"
#include "tree_check.h"

namespace {

using Edit = ModelTest;

// An array of Int items 0..n-1, so that a list reads back as its values.
jnode* Numbers(int n) {
  // Starts with an empty array, so Numbers(0) returns one with no children. Numbers(3) holds 0, 1,
  // 2: each value equals its starting index, and a list read back later shows which items moved or
  // went. The caller owns the array.
  jnode* array = jnode_CreateArray();
  for (int i = 0; i < n; ++i) jnode_AddItemToArray(array, jnode_CreateInt(i));
  return array;
}

std::vector<int64_t> Values(const jnode* list) {
  std::vector<int64_t> out;
  // Follows `next` to the null that ends the list and ignores `prev`, so a broken back link goes
  // unnoticed here. That is why the tests pair Values with ListsAreSound.
  for (const jnode* c = list->child; c != nullptr; c = c->next) out.push_back(c->valueint);
  return out;
}

// A key owned by the item, as the reader or an earlier add would leave it.
void GiveOwnedKey(jnode* item, const char* key) {
  // The block comes from jnode_malloc, with one byte more for the terminator, so that the library
  // can release the key with the item. An earlier key is overwritten without being freed, so pass
  // an item that has none.
  item->string = static_cast<char*>(jnode_malloc(std::strlen(key) + 1));
  std::strcpy(item->string, key);
}

TEST_F(Edit, ReferenceCreatorsShareWithoutOwning) {
  // Six bytes hold the five letters of "owned" and the terminator. The test keeps ownership
  // throughout and frees the block at the end.
  char* text = static_cast<char*>(jnode_malloc(6));
  std::strcpy(text, "owned");
  jnode* string_ref = jnode_CreateStringReference(text);
  ASSERT_NE(string_ref, nullptr);
  // The type is compared with a plain number, so renumbering the library's flags fails here even
  // if code that uses the names still compiles.
  EXPECT_EQ(string_ref->type, 272);
  EXPECT_EQ(string_ref->valuestring, text);
  jnode_Delete(string_ref);  // a freed text would show as a bad free below
  EXPECT_STREQ(text, "owned");

  // A null text is accepted: the call still returns an item, with a null valuestring, and that
  // item has to be deleted like any other.
  jnode* null_ref = jnode_CreateStringReference(nullptr);
  ASSERT_NE(null_ref, nullptr);
  EXPECT_EQ(null_ref->valuestring, nullptr);
  jnode_Delete(null_ref);

  jnode* owner = Numbers(3);
  const Snapshot before = SnapshotOf({owner});
  // Both references point at the same first child as `owner`, so three items now share one chain.
  // Only `owner` may release it, and it must outlive the other two.
  jnode* array_ref = jnode_CreateArrayReference(owner->child);
  jnode* object_ref = jnode_CreateObjectReference(owner->child);
  ASSERT_NE(array_ref, nullptr);
  ASSERT_NE(object_ref, nullptr);
  EXPECT_EQ(array_ref->type, 288);
  EXPECT_EQ(object_ref->type, 320);
  EXPECT_EQ(Values(array_ref), (std::vector<int64_t>{0, 1, 2}));
  EXPECT_EQ(object_ref->child, owner->child);
  jnode_Delete(array_ref);
  jnode_Delete(object_ref);
  // Deleting two references to the chain must leave the children linked and unchanged. Had either
  // delete followed `child`, the owner's items would already be gone here.
  EXPECT_TRUE(SnapshotOf({owner}) == before);
  EXPECT_TRUE(ListsAreSound(owner));

  jnode_Delete(owner);
  jnode_free(text);
}

TEST_F(Edit, AddedReferencesCopyTheItemButNotItsKey) {
  jnode* owner = jnode_CreateObject();
  jnode* list = jnode_AddArrayToObject(owner, "list");
  jnode_AddItemToArray(list, jnode_CreateString("x"));
  jnode* text = jnode_AddStringToObject(owner, "text", "shared");
  const Snapshot before = SnapshotOf({owner});

  // One number goes in first, so the two references land at positions 1 and 2.
  jnode* array = Numbers(1);
  ASSERT_EQ(jnode_AddItemReferenceToArray(array, list), 1);
  ASSERT_EQ(jnode_AddItemReferenceToArray(array, text), 1);
  const jnode* list_ref = jnode_GetArrayItem(array, 1);
  // The first child's `prev` points at the last item of the list, which here is the reference
  // added second.
  const jnode* text_ref = array->child->prev;
  EXPECT_EQ(list_ref->type, jnode_Array | jnode_Reference);
  EXPECT_EQ(list_ref->child, list->child);
  // `list` has the key "list" inside `owner`, but its reference starts without one. Copying the
  // key pointer would leave two items claiming the same string.
  EXPECT_EQ(list_ref->string, nullptr);
  EXPECT_EQ(text_ref->type, jnode_String | jnode_Reference);
  // This compares addresses, not characters: the reference must share the owner's text rather than
  // duplicate it.
  EXPECT_EQ(text_ref->valuestring, text->valuestring);
  EXPECT_EQ(text_ref->string, nullptr);
  EXPECT_TRUE(ListsAreSound(array));

  jnode* object = jnode_CreateObject();
  ASSERT_EQ(jnode_AddItemReferenceToObject(object, "alias", text), 1);
  EXPECT_STREQ(object->child->string, "alias");
  EXPECT_EQ(object->child->type, jnode_String | jnode_Reference);
  EXPECT_EQ(object->child->valuestring, text->valuestring);
  EXPECT_TRUE(ListsAreSound(object));

  // Null arguments: nothing added.
  EXPECT_EQ(jnode_AddItemReferenceToArray(nullptr, text), 0);
  EXPECT_EQ(jnode_AddItemReferenceToArray(array, nullptr), 0);
  EXPECT_EQ(jnode_AddItemReferenceToObject(nullptr, "k", text), 0);
  EXPECT_EQ(jnode_AddItemReferenceToObject(object, nullptr, text), 0);
  EXPECT_EQ(jnode_AddItemReferenceToObject(object, "k", nullptr), 0);
  // One number plus two references makes 3, so the refused calls above added nothing.
  EXPECT_EQ(jnode_GetArraySize(array), 3);
  EXPECT_EQ(jnode_GetArraySize(object), 1);

  // Releasing the references leaves the owner exactly as it was.
  jnode_Delete(array);
  jnode_Delete(object);
  EXPECT_TRUE(SnapshotOf({owner}) == before);
  jnode_Delete(owner);
}

TEST_F(Edit, DetachLeavesASoundListAndAnUnlinkedItem) {
  // `left` lists the values expected to remain. For size 4 and position 3, the list 0, 1, 2, 3
  // loses its tail and leaves 0, 1, 2. The cases cover a sole item, the head, the middle and the
  // tail, which need different links repaired.
  const struct {
    int size;
    int which;
    std::vector<int64_t> left;
  } cases[] = {
      {1, 0, {}}, {3, 0, {1, 2}}, {3, 1, {0, 2}}, {3, 2, {0, 1}}, {4, 3, {0, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " items, detaching " + std::to_string(c.which));
    jnode* array = Numbers(c.size);
    jnode* detached = jnode_DetachItemFromArray(array, c.which);
    ASSERT_NE(detached, nullptr);
    EXPECT_EQ(detached->valueint, c.which);
    // Both links must be cleared, since a stale one would still lead from the detached item into
    // the old list.
    EXPECT_EQ(detached->next, nullptr);
    EXPECT_EQ(detached->prev, nullptr);
    EXPECT_EQ(Values(array), c.left);
    EXPECT_TRUE(ListsAreSound(array));
    // Detaching hands the item to the caller, so it is deleted separately from the array.
    jnode_Delete(detached);
    jnode_Delete(array);
  }

  jnode* array = Numbers(2);
  const Snapshot before = SnapshotOf({array});
  // With two items the valid positions are 0 and 1, so -1 and 2 are the nearest misses on either
  // side.
  EXPECT_EQ(jnode_DetachItemFromArray(array, -1), nullptr);
  EXPECT_EQ(jnode_DetachItemFromArray(array, 2), nullptr);
  EXPECT_EQ(jnode_DetachItemFromArray(nullptr, 0), nullptr);
  EXPECT_EQ(jnode_DetachItemViaPointer(nullptr, array->child), nullptr);
  EXPECT_EQ(jnode_DetachItemViaPointer(array, nullptr), nullptr);
  jnode_DeleteItemFromArray(array, -1);
  jnode_DeleteItemFromArray(array, 2);
  EXPECT_TRUE(SnapshotOf({array}) == before);

  jnode_DeleteItemFromArray(array, 0);
  EXPECT_EQ(Values(array), (std::vector<int64_t>{1}));
  EXPECT_TRUE(ListsAreSound(array));
  jnode_Delete(array);
}

TEST_F(Edit, DetachAndDeleteByKey) {
  jnode* object = jnode_CreateObject();
  jnode* member = jnode_AddIntToObject(object, "Key", 1);
  jnode_AddIntToObject(object, "other", 2);
  const Snapshot before = SnapshotOf({object});

  // The stored key is "Key", so the case-sensitive lookup of "key" misses, while the same spelling
  // succeeds below through the case-insensitive call.
  EXPECT_EQ(jnode_DetachItemFromObjectCaseSensitive(object, "key"), nullptr);
  EXPECT_EQ(jnode_DetachItemFromObject(object, "missing"), nullptr);
  EXPECT_EQ(jnode_DetachItemFromObject(nullptr, "key"), nullptr);
  EXPECT_EQ(jnode_DetachItemFromObject(object, nullptr), nullptr);
  jnode_DeleteItemFromObject(object, "missing");
  jnode_DeleteItemFromObjectCaseSensitive(object, "key");
  EXPECT_TRUE(SnapshotOf({object}) == before);

  EXPECT_EQ(jnode_DetachItemFromObject(object, "key"), member);
  EXPECT_STREQ(member->string, "Key") << "the detached item keeps its key";
  EXPECT_TRUE(ListsAreSound(object));
  jnode_Delete(member);

  // The object holds only "other" at this point. Adding "Key" again gives each delete variant one
  // member to remove, and the second one matches "OTHER" to "other" regardless of case.
  jnode_AddIntToObject(object, "Key", 3);
  jnode_DeleteItemFromObjectCaseSensitive(object, "Key");
  jnode_DeleteItemFromObject(object, "OTHER");
  EXPECT_EQ(object->child, nullptr);
  jnode_Delete(object);
}

TEST_F(Edit, InsertBeforeThePositionOrAppend) {
  // Position 2 is just past the end of the two items and 5 is well past it; both append 9 and
  // return 1. Position -1 is refused with 0 and leaves the list at 0, 1.
  const struct {
    int which;
    jnode_bool result;
    std::vector<int64_t> after;
  } cases[] = {
      {0, 1, {9, 0, 1}}, {1, 1, {0, 9, 1}}, {2, 1, {0, 1, 9}}, {5, 1, {0, 1, 9}}, {-1, 0, {0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.which);
    jnode* array = Numbers(2);
    jnode* newitem = jnode_CreateInt(9);
    EXPECT_EQ(jnode_InsertItemInArray(array, c.which, newitem), c.result);
    EXPECT_EQ(Values(array), c.after);
    EXPECT_TRUE(ListsAreSound(array));
    // A refused insert leaves the new item with the caller; after a successful one the array
    // releases it.
    if (!c.result) jnode_Delete(newitem);
    jnode_Delete(array);
  }

  jnode* array = Numbers(2);
  const Snapshot before = SnapshotOf({array});
  for (int which : {-1, 0, 1, 2, 7}) EXPECT_EQ(jnode_InsertItemInArray(array, which, nullptr), 0);
  EXPECT_TRUE(SnapshotOf({array}) == before);

  jnode* item = jnode_CreateInt(9);
  // The refusal leaves `item` with the test, which is why the same item can go into `empty` next.
  EXPECT_EQ(jnode_InsertItemInArray(nullptr, 0, item), 0);
  jnode* empty = jnode_CreateArray();
  EXPECT_EQ(jnode_InsertItemInArray(empty, 0, item), 1);
  EXPECT_TRUE(ListsAreSound(empty));
  jnode_Delete(empty);
  jnode_Delete(array);
}

TEST_F(Edit, ReplaceTakesThePlaceAndReleasesTheOld) {
  const struct {
    int size;
    int which;
    std::vector<int64_t> after;
  } cases[] = {
      {1, 0, {9}},
      {3, 0, {9, 1, 2}},
      {3, 1, {0, 9, 2}},
      {3, 2, {0, 1, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " items, replacing " + std::to_string(c.which));
    jnode* array = Numbers(c.size);
    jnode* replacement = jnode_CreateInt(9);
    ASSERT_EQ(jnode_ReplaceItemInArray(array, c.which, replacement), 1);
    EXPECT_EQ(Values(array), c.after);
    EXPECT_TRUE(ListsAreSound(array));
    jnode_Delete(array);  // the fixture shows that the old item was released
  }

  jnode* array = Numbers(2);
  jnode* newitem = jnode_CreateInt(9);
  // The unused replacement is part of the snapshot too, so a refused call that altered it would
  // show as well as one that altered the array.
  const Snapshot before = SnapshotOf({array, newitem});
  EXPECT_EQ(jnode_ReplaceItemInArray(array, 2, newitem), 0) << "replacing never appends";
  EXPECT_EQ(jnode_ReplaceItemInArray(array, -1, newitem), 0);
  EXPECT_EQ(jnode_ReplaceItemInArray(array, 0, nullptr), 0);
  EXPECT_EQ(jnode_ReplaceItemViaPointer(nullptr, array->child, newitem), 0);
  EXPECT_EQ(jnode_ReplaceItemViaPointer(array, nullptr, newitem), 0);
  EXPECT_EQ(jnode_ReplaceItemViaPointer(array, array->child, nullptr), 0);
  const size_t live = test_alloc::live_blocks();
  // Replacing an item with itself counts as success but must do nothing. Releasing the "old" item
  // here would free the one that stays in the list, so the live block count is compared as well.
  EXPECT_EQ(jnode_ReplaceItemViaPointer(array, array->child, array->child), 1);
  EXPECT_EQ(test_alloc::live_blocks(), live);
  EXPECT_TRUE(SnapshotOf({array, newitem}) == before);

  // The replacement's key is not touched by replacing through a pointer.
  GiveOwnedKey(newitem, "mine");
  ASSERT_EQ(jnode_ReplaceItemViaPointer(array, array->child, newitem), 1);
  EXPECT_STREQ(array->child->string, "mine");
  jnode_Delete(array);
}

TEST_F(Edit, ReplaceByKeyGivesTheReplacementTheKey) {
  static const char kConstant[] = "constant";
  const struct {
    const char* name;
    const char* key;
    bool case_sensitive;
    const char* old_key;  // owned by the replacement; null: kConstant
    jnode_bool result;
  } cases[] = {
      {"owned old key", "b", false, "old", 1}, {"constant old key", "b", false, nullptr, 1},
      {"other case", "B", false, "old", 1},    {"other case, case-sensitive", "B", true, "old", 0},
      {"case-sensitive", "b", true, "old", 1}, {"not found", "z", false, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    jnode* object = jnode_CreateObject();
    jnode_AddIntToObject(object, "a", 0);
    jnode_AddIntToObject(object, "b", 1);
    jnode_AddIntToObject(object, "c", 2);
    jnode* replacement = jnode_CreateInt(9);
    if (c.old_key != nullptr) {
      GiveOwnedKey(replacement, c.old_key);
    } else {
      // This key is a static array that must never be freed. The jnode_ConstKey flag marks it so,
      // and the call has to respect the flag when it swaps the key.
      replacement->string = const_cast<char*>(kConstant);
      replacement->type |= jnode_ConstKey;
    }
    const jnode_bool result =
        c.case_sensitive ? jnode_ReplaceItemInObjectCaseSensitive(object, c.key, replacement)
                         : jnode_ReplaceItemInObject(object, c.key, replacement);
    EXPECT_EQ(result, c.result);
    // This holds for failed calls too: in the "not found" case the result is 0, yet the
    // replacement's key has already become "z".
    EXPECT_STREQ(replacement->string, c.key) << "the replacement carries a copy of the key";
    EXPECT_NE(replacement->string, c.key);
    // An exact match with jnode_Int means the constant-key flag was cleared. Left set, it would
    // mark the new, owned copy as one not to free.
    EXPECT_EQ(replacement->type, jnode_Int);
    // On success the 1 under "b" becomes 9 in the same place, giving 0, 9, 2. On failure the list
    // stays 0, 1, 2.
    EXPECT_EQ(Values(object), (std::vector<int64_t>{0, c.result ? 9 : 1, 2}));
    EXPECT_TRUE(ListsAreSound(object));
    if (!result) jnode_Delete(replacement);
    jnode_Delete(object);
  }

  // The key may be the very key that the call releases.
  jnode* object = jnode_CreateObject();
  jnode_AddIntToObject(object, "gone", 1);
  jnode* replacement = jnode_CreateInt(2);
  // The key argument is the string of the item being replaced, so it must be copied before that
  // item is released.
  ASSERT_EQ(jnode_ReplaceItemInObject(object, object->child->string, replacement), 1);
  EXPECT_STREQ(object->child->string, "gone");
  EXPECT_EQ(object->child, replacement);
  jnode* again = jnode_CreateInt(3);
  GiveOwnedKey(again, "own");
  // Here the argument is the replacement's own key, so the copy must be made before the old key is
  // freed. No member is named "own", so the call returns 0 and `again` stays with the test.
  ASSERT_EQ(jnode_ReplaceItemInObject(object, again->string, again), 0);
  EXPECT_STREQ(again->string, "own");

  jnode* spare = jnode_CreateInt(4);
  EXPECT_EQ(jnode_ReplaceItemInObject(object, nullptr, spare), 0);
  EXPECT_EQ(jnode_ReplaceItemInObject(object, "gone", nullptr), 0);
  // A null key is refused before the replacement is touched, whereas the null object below still
  // leaves it carrying the key "k".
  EXPECT_EQ(spare->string, nullptr);
  EXPECT_EQ(jnode_ReplaceItemInObject(nullptr, "k", spare), 0);
  EXPECT_STREQ(spare->string, "k");
  // The calls given `again` and `spare` all failed, so both are still the test's to delete;
  // `replacement` goes with `object`.
  for (jnode* item : {object, again, spare}) jnode_Delete(item);
}

TEST_F(Edit, AllocationFailuresLeaveNothingBehind) {
  jnode* owner = jnode_CreateObject();
  jnode* list = jnode_AddArrayToObject(owner, "list");
  jnode_AddItemToArray(list, jnode_CreateString("element"));
  jnode* text = jnode_AddStringToObject(owner, "text", "shared");

  const struct {
    const char* name;
    std::function<jnode*()> make;
  } creators[] = {
      {"string reference", [&] { return jnode_CreateStringReference(text->valuestring); }},
      {"array reference", [&] { return jnode_CreateArrayReference(list->child); }},
      {"object reference", [&] { return jnode_CreateObjectReference(list->child); }},
  };
  for (const auto& c : creators) {
    SCOPED_TRACE(c.name);
    ExpectCleanCreate(c.make, [&] { return SnapshotOf({owner}); });
  }

  jnode* target = Numbers(2);
  const auto drop_last = [&] {
    // The first child's `prev` is the tail, which is the reference just added. Detaching and
    // deleting it brings `target` back to 0, 1.
    jnode_Delete(jnode_DetachItemViaPointer(target, target->child->prev));
  };
  for (jnode* shared : {list, text}) {
    SCOPED_TRACE(shared->string);
    ExpectCleanFailures([&] { return jnode_AddItemReferenceToArray(target, shared) == 1; },
                        [&] {
                          // `owner` is included because the reference shares its data, so damage
                          // to the original item would show as well as a half-added entry in
                          // `target`.
                          return SnapshotOf({target, owner});
                        },
                        drop_last);
    // `target` was created as an array, yet adding by key is still expected to return 1.
    ExpectCleanFailures([&] { return jnode_AddItemReferenceToObject(target, "ref", shared) == 1; },
                        [&] {
                          return SnapshotOf({target, owner});
                        },
                        drop_last);
  }
  jnode_Delete(target);

  // Replacing by key: the key copy is the one allocation.
  jnode* object = jnode_CreateObject();
  jnode_AddIntToObject(object, "a", 0);
  jnode_AddIntToObject(object, "b", 1);
  jnode* replacement = nullptr;
  const auto fresh_replacement = [&] {
    // The variable is captured by reference, so the other lambdas see the new item. The previous
    // pointer is overwritten without a delete because a successful replace has given that item to
    // `object`.
    replacement = jnode_CreateString("new");
    GiveOwnedKey(replacement, "old");
  };
  fresh_replacement();
  for (bool case_sensitive : {false, true}) {
    ExpectCleanFailures(
        [&] {
          return (case_sensitive ? jnode_ReplaceItemInObjectCaseSensitive(object, "b", replacement)
                                 : jnode_ReplaceItemInObject(object, "b", replacement)) == 1;
        },
        [&] {
          // If the key copy cannot be allocated, the replacement must still have its "old" key and
          // the object its old member, which is why both are in the snapshot.
          return SnapshotOf({object, replacement});
        },
        fresh_replacement);
  }
  // The replacement held now was never placed in `object`, so it needs its own delete.
  jnode_Delete(replacement);
  jnode_Delete(object);
  jnode_Delete(owner);
}

}  // namespace
