// JSON Merge Patch apply: merging a partial document into a target through
// the undo journal (so a failure leaves the target as it was). It recurses
// once per level of nested objects in the patch.
#include <cstring>

#include "internal.h"
#include "jnode/patch.h"
#include "journal.h"
#include "list.h"

using namespace jnode_detail;

namespace {

bool is_object(const jnode* item) { return item != nullptr && kind_of(item) == jnode_Object; }

// An object whose own list may be edited. A reference's list belongs to
// another tree: such an object is merged into an owned copy of it instead.
bool is_owned_object(const jnode* item) {
  return is_object(item) && !(item->type & jnode_Reference);
}

// The object a merge goes into in place of `item`: a copy of a reference
// object, else a new empty object.
jnode* fresh_object(const jnode* item) {
  return is_object(item) ? copy_value(item) : jnode_CreateObject();
}

// Gives the made, keyless `item` a copy of `key`; null (item released) on
// failure.
jnode* keyed_item(jnode* item, const char* key) {
  if (item == nullptr) return nullptr;
  item->string = jnode_strdup(key, &global_hooks);
  if (item->string == nullptr) {
    jnode_Delete(item);
    return nullptr;
  }
  return item;
}

// Puts the made `item` where `existing` is (released on commit), or at the
// end of `object` when there is none.
bool put_member(undo_journal& journal, jnode* object, jnode* existing, jnode* item) {
  if (!journal.reserve(2)) {
    jnode_Delete(item);
    return false;
  }
  jnode* prev = list_last(object);
  if (existing != nullptr) prev = journal.unlink(object, existing, true);
  journal.link(object, prev, item, true);
  return true;
}

bool merge_into(undo_journal& journal, jnode* object, const jnode* patch) {
  for (const jnode* change = patch->child; change != nullptr; change = change->next) {
    const char* key = change->string;
    if (key == nullptr) continue;
    jnode* existing = const_cast<jnode*>(member_named(object, key));
    // A null removes every member under the key; a value leaves one.
    const bool removing = kind_of(change) == jnode_Null;
    jnode* member = removing ? existing : (existing != nullptr ? existing->next : nullptr);
    while (member != nullptr) {
      jnode* next = member->next;
      if (member->string != nullptr && std::strcmp(member->string, key) == 0) {
        if (!journal.reserve(1)) return false;
        journal.unlink(object, member, true);
      }
      member = next;
    }
    if (removing) continue;
    if (kind_of(change) != jnode_Object) {
      jnode* copy = copy_value(change);
      if (copy == nullptr || !keyed_item(copy, key)) return false;
      if (!put_member(journal, object, existing, copy)) return false;
      continue;
    }
    if (!is_owned_object(existing)) {
      jnode* fresh = keyed_item(fresh_object(existing), key);
      if (fresh == nullptr || !put_member(journal, object, existing, fresh)) return false;
      existing = fresh;
    }
    if (!merge_into(journal, existing, change)) return false;
  }
  return true;
}

}  // namespace

extern "C" {

int jnode_MergePatchApply(jnode** target, const jnode* patch) {
  if (target == nullptr || patch == nullptr) return jnode_PatchMalformed;
  undo_journal journal(target);
  if (kind_of(patch) != jnode_Object) {
    jnode* copy = copy_value(patch);
    if (copy == nullptr || !journal.reserve(1)) {
      jnode_Delete(copy);
      return jnode_PatchNoMemory;
    }
    journal.set_root(copy, true, true);
    journal.commit();
    return jnode_PatchOk;
  }
  jnode* root = *target;
  if (!is_owned_object(root)) {
    root = fresh_object(root);
    if (root == nullptr || !journal.reserve(1)) {
      jnode_Delete(root);
      return jnode_PatchNoMemory;
    }
    journal.set_root(root, true, true);
  }
  if (!merge_into(journal, root, patch)) {
    journal.rollback();
    return jnode_PatchNoMemory;
  }
  journal.commit();
  return jnode_PatchOk;
}

}  // extern "C"
