// JSON Merge Patch apply: merging a partial document into a target through
// the undo journal (so a failure leaves the target as it was), one object at
// a time from a queue, each target object's members found through a key
// index.
#include <cstring>

#include "internal.h"
#include "jnode/patch.h"
#include "journal.h"
#include "key_set.h"
#include "list.h"
#include "scratch.h"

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

size_t count_children(const jnode* item) {
  size_t count = 0;
  for (const jnode* child = item->child; child != nullptr; child = child->next) ++count;
  return count;
}

// Finds the member of one target object that a patch member merges into:
// the first under its key. A small object is scanned; a larger one gets a
// key index, kept up to date as members are replaced, removed and added.
// Before an indexed merge the later members under every key the patch
// names are taken out at once (the merge would take each out at its key's
// turn), so that none has to be searched for.
class member_finder {
 public:
  // False on allocation failure.
  bool open(undo_journal& journal, jnode* object, const jnode* patch) {
    object_ = object;
    const size_t changes = count_children(patch);
    indexed_ = count_children(object) + changes > small_merge;
    if (!indexed_) return true;
    if (!members_.reserve(count_children(object) + changes)) return false;
    scratch<jnode*> repeats;
    for (jnode* member = object->child; member != nullptr; member = member->next) {
      if (member->string == nullptr) continue;
      const int added = members_.insert(member->string, std::strlen(member->string), member);
      if (added == 0 && !repeats.push(member)) return false;
    }
    if (repeats.empty()) return true;
    key_set named;
    if (!named.reserve(changes)) return false;
    for (const jnode* change = patch->child; change != nullptr; change = change->next) {
      if (change->string != nullptr &&
          named.insert(change->string, std::strlen(change->string), nullptr) < 0) {
        return false;
      }
    }
    for (size_t i = 0; i < repeats.size(); ++i) {
      jnode* member = repeats[i];
      if (named.find(member->string, std::strlen(member->string)) == nullptr) continue;
      if (!journal.reserve(1)) return false;
      journal.unlink(object_, member, true);
    }
    return true;
  }

  jnode* first(const char* key) const {
    if (!indexed_) return const_cast<jnode*>(member_named(object_, key));
    const key_slot* slot = members_.find(key, std::strlen(key));
    return slot != nullptr ? const_cast<jnode*>(slot->member) : nullptr;
  }

  // Takes out the members under `key` after `existing`, and `existing`
  // too when `including` (a null in the patch removes them all).
  bool drop(undo_journal& journal, jnode* existing, const char* key, bool including) {
    if (indexed_) {
      // The later ones went when the merge opened.
      if (!including || existing == nullptr) return true;
      if (!journal.reserve(1)) return false;
      journal.unlink(object_, existing, true);
      members_.find(key, std::strlen(key))->member = nullptr;
      return true;
    }
    jnode* member = including ? existing : (existing != nullptr ? existing->next : nullptr);
    while (member != nullptr) {
      jnode* next = member->next;
      if (member->string != nullptr && std::strcmp(member->string, key) == 0) {
        if (!journal.reserve(1)) return false;
        journal.unlink(object_, member, true);
      }
      member = next;
    }
    return true;
  }

  // `member` (keyed `key`, linked) is now the first under its key.
  bool now_first(const char* key, jnode* member) {
    if (!indexed_) return true;
    key_slot* slot = nullptr;
    const int added = members_.insert(member->string, std::strlen(key), member, &slot);
    if (added == 0) slot->member = member;
    return added >= 0;
  }

 private:
  static constexpr size_t small_merge = 16;  // members and changes together
  jnode* object_ = nullptr;
  bool indexed_ = false;
  key_set members_;
};

// One object of the patch to merge into one object of the target.
struct merge_step {
  jnode* object;
  const jnode* patch;
};

// Merges each patch object into its target object in turn, first come first
// merged, so that two patch objects merged into one target (a key the patch
// repeats) apply in their order. Nested objects join the queue instead of
// recursing.
class merger {
 public:
  explicit merger(undo_journal& journal) : journal_(journal) {}

  bool run(jnode* root, const jnode* patch) {
    if (!queue_.push({root, patch})) return false;
    for (size_t next = 0; next < queue_.size(); ++next) {
      const merge_step step = queue_[next];
      if (!merge_one(step.object, step.patch)) return false;
    }
    return true;
  }

 private:
  bool merge_one(jnode* object, const jnode* patch) {
    member_finder members;
    if (!members.open(journal_, object, patch)) return false;
    for (const jnode* change = patch->child; change != nullptr; change = change->next) {
      const char* key = change->string;
      if (key == nullptr) continue;
      jnode* existing = members.first(key);
      // A null removes every member under the key; a value leaves one.
      const bool removing = kind_of(change) == jnode_Null;
      if (!members.drop(journal_, existing, key, removing)) return false;
      if (removing) continue;
      if (kind_of(change) != jnode_Object) {
        jnode* copy = copy_value(change);
        if (copy == nullptr || !keyed_item(copy, key)) return false;
        if (!put_member(journal_, object, existing, copy)) return false;
        if (!members.now_first(key, copy)) return false;
        continue;
      }
      if (!is_owned_object(existing)) {
        jnode* fresh = keyed_item(fresh_object(existing), key);
        if (fresh == nullptr || !put_member(journal_, object, existing, fresh)) return false;
        if (!members.now_first(key, fresh)) return false;
        existing = fresh;
      }
      if (!queue_.push({existing, change})) return false;
    }
    return true;
  }

  undo_journal& journal_;
  scratch<merge_step, 16> queue_;
};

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
  merger work(journal);
  if (!work.run(root, patch)) {
    journal.rollback();
    return jnode_PatchNoMemory;
  }
  journal.commit();
  return jnode_PatchOk;
}

}  // extern "C"
