// References and tree surgery: reference creators and adders, detach,
// delete-in-place, insert and replace. Every edit keeps the sibling-list
// invariant (the first child's prev names the last child), which is what lets
// detach and replace by pointer run in constant time.
#include <cstring>

#include "internal.h"
#include "list.h"

using namespace jnode_detail;

namespace {

// A keyless, unlinked copy of `item` that shares its text and children.
jnode* create_reference(const jnode* item, const internal_hooks* hooks) {
  if (item == nullptr) return nullptr;
  jnode* reference = jnode_New_Item(hooks);
  if (reference == nullptr) return nullptr;
  std::memcpy(reference, item, sizeof(jnode));
  reference->string = nullptr;
  // The reference itself is a heap item whatever its original is.
  reference->type = (reference->type | jnode_Reference) & ~arena_bits;
  reference->next = nullptr;
  reference->prev = nullptr;
  return reference;
}

jnode* create_shared(int type, char* valuestring, jnode* child) {
  jnode* item = jnode_New_Item(&global_hooks);
  if (item == nullptr) return nullptr;
  item->type = type | jnode_Reference;
  item->valuestring = valuestring;
  item->child = child;
  return item;
}

// The key is copied before anything changes, so that a failed copy leaves
// `replacement` as it was, and so that `string` may be a key about to be
// released (the found member's or the replacement's own).
jnode_bool replace_item_in_object(jnode* object, const char* string, jnode* replacement,
                                  jnode_bool case_sensitive) {
  if (replacement == nullptr || string == nullptr) return 0;
  char* key = jnode_strdup(string, &global_hooks);
  if (key == nullptr) return 0;
  jnode* found = get_object_item(object, string, case_sensitive);
  if (owns_key(replacement)) jnode_free(replacement->string);
  replacement->string = key;
  replacement->type &= ~borrowed_key;
  return jnode_ReplaceItemViaPointer(object, found, replacement);
}

}  // namespace

extern "C" {

jnode* jnode_CreateStringReference(const char* string) {
  return create_shared(jnode_String, const_cast<char*>(string), nullptr);
}

jnode* jnode_CreateObjectReference(const jnode* child) {
  return create_shared(jnode_Object, nullptr, const_cast<jnode*>(child));
}

jnode* jnode_CreateArrayReference(const jnode* child) {
  return create_shared(jnode_Array, nullptr, const_cast<jnode*>(child));
}

jnode_bool jnode_AddItemReferenceToArray(jnode* array, jnode* item) {
  if (array == nullptr) return 0;
  jnode* reference = create_reference(item, &global_hooks);
  if (reference == nullptr) return 0;
  if (add_item_to_array(array, reference)) return 1;
  jnode_Delete(reference);
  return 0;
}

jnode_bool jnode_AddItemReferenceToObject(jnode* object, const char* string, jnode* item) {
  if (object == nullptr || string == nullptr) return 0;
  jnode* reference = create_reference(item, &global_hooks);
  if (reference == nullptr) return 0;
  if (add_item_to_object(object, string, reference, &global_hooks, 0)) return 1;
  jnode_Delete(reference);
  return 0;
}

jnode* jnode_DetachItemViaPointer(jnode* parent, jnode* item) {
  if (parent == nullptr || item == nullptr) return nullptr;
  list_unlink(parent, item);
  return item;
}

jnode* jnode_DetachItemFromArray(jnode* array, int which) {
  if (which < 0) return nullptr;
  return jnode_DetachItemViaPointer(array, get_array_item(array, static_cast<size_t>(which)));
}

jnode* jnode_DetachItemFromObject(jnode* object, const char* string) {
  return jnode_DetachItemViaPointer(object, get_object_item(object, string, 0));
}

jnode* jnode_DetachItemFromObjectCaseSensitive(jnode* object, const char* string) {
  return jnode_DetachItemViaPointer(object, get_object_item(object, string, 1));
}

void jnode_DeleteItemFromArray(jnode* array, int which) {
  jnode_Delete(jnode_DetachItemFromArray(array, which));
}

void jnode_DeleteItemFromObject(jnode* object, const char* string) {
  jnode_Delete(jnode_DetachItemFromObject(object, string));
}

void jnode_DeleteItemFromObjectCaseSensitive(jnode* object, const char* string) {
  jnode_Delete(jnode_DetachItemFromObjectCaseSensitive(object, string));
}

jnode_bool jnode_InsertItemInArray(jnode* array, int which, jnode* newitem) {
  if (which < 0 || array == nullptr || !accepts_children(array)) return 0;
  jnode* after = get_array_item(array, static_cast<size_t>(which));
  if (after == nullptr) return add_item_to_array(array, newitem);
  if (newitem == nullptr) return 0;
  list_insert_before(array, after, newitem);
  return 1;
}

jnode_bool jnode_ReplaceItemViaPointer(jnode* parent, jnode* item, jnode* replacement) {
  if (parent == nullptr || item == nullptr || replacement == nullptr) return 0;
  if (replacement == item) return 1;
  list_replace(parent, item, replacement);
  jnode_Delete(item);
  return 1;
}

jnode_bool jnode_ReplaceItemInArray(jnode* array, int which, jnode* newitem) {
  if (which < 0) return 0;
  return jnode_ReplaceItemViaPointer(array, get_array_item(array, static_cast<size_t>(which)),
                                     newitem);
}

jnode_bool jnode_ReplaceItemInObject(jnode* object, const char* string, jnode* newitem) {
  return replace_item_in_object(object, string, newitem, 0);
}

jnode_bool jnode_ReplaceItemInObjectCaseSensitive(jnode* object, const char* string,
                                                  jnode* newitem) {
  return replace_item_in_object(object, string, newitem, 1);
}

}  // extern "C"
