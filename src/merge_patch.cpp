// JSON Merge Patch: merging a partial document into a target through the
// undo journal of the patch apply (so a failure leaves the target as it
// was), and computing a merge patch between two trees. Both recurse once per
// level of nested objects in the patch or the trees.
#include <cstring>

#include "internal.h"
#include "patch_support.h"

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
  jnode* prev = object->child != nullptr ? object->child->prev : nullptr;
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

// Whether `to` holds a null member reached through objects only.
bool holds_member_null(const jnode* to) {
  if (kind_of(to) != jnode_Object) return false;
  for (const jnode* member = to->child; member != nullptr; member = member->next) {
    if (kind_of(member) == jnode_Null || holds_member_null(member)) return true;
  }
  return false;
}

// Adds `value` (made) to `patch` under `key`; releases it on failure.
bool add_member(jnode* patch, const char* key, jnode* value) {
  if (value == nullptr) return false;
  if (add_item_to_object(patch, key, value, &global_hooks, 0)) return true;
  jnode_Delete(value);
  return false;
}

// The merge patch from `from` to `to`, or null (with `*impossible` set when
// no merge patch can express the change).
jnode* merge_diff(const jnode* from, const jnode* to, bool* impossible) {
  if (kind_of(to) != jnode_Object || kind_of(from) != jnode_Object) {
    if (holds_member_null(to)) {
      *impossible = true;
      return nullptr;
    }
    return copy_value(to);
  }
  key_index from_keys;
  key_index to_keys;
  if (!from_keys.build(from) || !to_keys.build(to)) return nullptr;
  jnode* patch = jnode_CreateObject();
  if (patch == nullptr) return nullptr;
  for (const jnode* member = from->child; member != nullptr; member = member->next) {
    if (member->string == nullptr || to_keys.find(member->string) != nullptr) continue;
    if (from_keys.find(member->string) != member) continue;  // a later repeat
    if (!add_member(patch, member->string, jnode_CreateNull())) {
      jnode_Delete(patch);
      return nullptr;
    }
  }
  for (const jnode* member = to->child; member != nullptr; member = member->next) {
    if (member->string == nullptr || to_keys.find(member->string) != member) continue;
    const jnode* before = from_keys.find(member->string);
    // Where `from` repeats keys, setting each key again leaves one member.
    // Two objects are compared by their merge patch, which is empty when
    // they are equal: comparing first would walk a deep chain once per level.
    const bool objects = before != nullptr && kind_of(before) == jnode_Object &&
                         kind_of(member) == jnode_Object;
    if (before != nullptr && !objects && !from_keys.irregular() &&
        equal_exactly(before, member)) {
      continue;
    }
    if (kind_of(member) == jnode_Null) {
      *impossible = true;
      jnode_Delete(patch);
      return nullptr;
    }
    jnode* change;
    if (before != nullptr) {
      change = merge_diff(before, member, impossible);
    } else if (holds_member_null(member)) {
      *impossible = true;
      change = nullptr;
    } else {
      change = copy_value(member);
    }
    if (objects && change != nullptr && change->child == nullptr && !from_keys.irregular()) {
      jnode_Delete(change);  // nothing to change below this member
      continue;
    }
    if (!add_member(patch, member->string, change)) {
      jnode_Delete(patch);
      return nullptr;
    }
  }
  return patch;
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

jnode* jnode_MergePatchDiff(const jnode* from, const jnode* to) {
  if (from == nullptr || to == nullptr) return nullptr;
  bool impossible = false;
  return merge_diff(from, to, &impossible);
}

}  // extern "C"
