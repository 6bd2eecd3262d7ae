// JSON Patch and Merge Patch diffs: the operations (or the partial document)
// that turn one tree into another. The patch diff walks pairs of containers
// with a stack of its own and matches array elements by a structural hash.
#include <cstring>

#include "internal.h"
#include "jnode/patch.h"
#include "key_set.h"
#include "patch_equal.h"
#include "pointer.h"
#include "scratch.h"

using namespace jnode_detail;

namespace {

bool is_container(const jnode* item) {
  return kind_of(item) == jnode_Array || kind_of(item) == jnode_Object;
}

bool same_container_kind(const jnode* a, const jnode* b) {
  return is_container(a) && kind_of(a) == kind_of(b);
}

uint64_t mix(uint64_t hash) {
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdULL;
  hash ^= hash >> 33;
  return hash;
}

// A structural hash of every container of the two trees, made once, bottom
// up, before the walk: items equal_values finds equal mostly hash alike (all
// but objects that repeat a key, which then only cost a larger patch). Equal hashes are
// confirmed by equal_values, so a pair of equal subtrees is walked once, at
// the highest level where it meets, and unequal ones are passed over by
// their hashes alone. Texts go through the keyed hash, so that input cannot
// be made to collide on purpose.
class subtree_hashes {
 public:
  subtree_hashes() = default;
  subtree_hashes(const subtree_hashes&) = delete;
  subtree_hashes& operator=(const subtree_hashes&) = delete;

  // False on allocation failure.
  bool build(const jnode* from, const jnode* to) {
    if (!collect(from) || !collect(to)) return false;
    size_t capacity = 16;
    while (capacity < 2 * order_.size()) {
      if (capacity > SIZE_MAX / 4 / sizeof(entry)) return false;
      capacity *= 2;
    }
    if (!table_.reserve(capacity)) return false;
    table_.resize_down(capacity);
    for (size_t i = 0; i < capacity; ++i) table_[i] = {nullptr, 0};
    // A container's children come after it in document order: in reverse
    // order, each finds its children's hashes in the table already.
    for (size_t i = order_.size(); i-- > 0;) {
      const jnode* item = order_[i];
      uint64_t hash = mix(static_cast<uint64_t>(kind_of(item)) ^ seed_.k1);
      for (const jnode* child = item->child; child != nullptr; child = child->next) {
        if (kind_of(item) == jnode_Array) {
          hash = mix(hash * 31 + of(child));
        } else {
          // Member order does not matter: a sum of member hashes.
          const uint64_t key = child->string != nullptr ? text_hash(child->string) : 0;
          hash += mix(key * 0x9e3779b97f4a7c15ULL + of(child));
        }
      }
      if (kind_of(item) == jnode_Object) hash = mix(hash);
      store(item, hash);
    }
    return true;
  }

  uint64_t of(const jnode* item) const {
    const auto kind = static_cast<uint64_t>(kind_of(item));
    switch (kind_of(item)) {
      case jnode_Array:
      case jnode_Object:
        return table_[find(item)].hash;
      case jnode_Bool:
        return mix((kind * 31 + static_cast<uint64_t>(item->valueint)) ^ seed_.k0);
      case jnode_Int:
      case jnode_Number: {
        double value = item->valuedouble;
        if (value == 0) value = 0;  // -0 and 0 alike
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return mix(bits ^ seed_.k0);
      }
      case jnode_String:
      case jnode_Raw:
        return mix(kind + (item->valuestring != nullptr ? text_hash(item->valuestring) : 0));
      default:
        return mix(kind ^ seed_.k0);
    }
  }

 private:
  struct entry {
    const jnode* item;
    uint64_t hash;
  };

  uint64_t text_hash(const char* text) const {
    return keyed_hash(seed_, text, std::strlen(text));
  }

  // The containers below `root` (itself included) in document order. The
  // stack holds the containers whose lists are being walked; the root's
  // own siblings are never visited.
  bool collect(const jnode* root) {
    scratch<const jnode*, 64> open;
    const jnode* item = root;
    for (;;) {
      if (is_container(item)) {
        if (!order_.push(item)) return false;
        if (item->child != nullptr) {
          if (!open.push(item)) return false;
          item = item->child;
          continue;
        }
      }
      for (;;) {
        if (open.empty()) return true;
        if (item->next != nullptr) {
          item = item->next;
          break;
        }
        item = open.back();
        open.pop();
      }
    }
  }

  size_t slot_of(const jnode* item) const {
    const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(item));
    return static_cast<size_t>(mix(address ^ seed_.k1)) & (table_.size() - 1);
  }
  size_t find(const jnode* item) const {
    size_t i = slot_of(item);
    while (table_[i].item != item) i = (i + 1) & (table_.size() - 1);
    return i;
  }
  // A list shared through a reference is met twice, with the same hash.
  void store(const jnode* item, uint64_t hash) {
    size_t i = slot_of(item);
    while (table_[i].item != nullptr && table_[i].item != item) i = (i + 1) & (table_.size() - 1);
    table_[i] = {item, hash};
  }

  hash_seed seed_ = process_seed();
  scratch<const jnode*> order_;
  scratch<entry> table_;
};

// Two array elements are the same when equal_values says so; containers
// whose hashes differ are taken as different without a walk. -1 when the
// comparison could not get memory.
int same_element(const jnode* x, uint64_t x_hash, const jnode* y, uint64_t y_hash) {
  if (same_container_kind(x, y) && x_hash != y_hash) return 0;
  return equal_values(x, y);
}

// Edit steps between two array middles.
enum : char { step_keep = '=', step_drop = '-', step_take = '+' };

// Above this many insertions and removals an array is replaced whole: the
// search costs (n + m) * d comparisons of hashes and (d + 1)^2 positions.
constexpr size_t max_array_edits = 256;

// One pair of containers to compare, reached from its parent pair by a key
// or an array position. The walk keeps every pair (the chain spells the
// path of an operation) and a stack of pairs still to do, so that no
// document is too deep for it.
struct diff_task {
  const jnode* from;
  const jnode* to;
  size_t parent;    // index of the parent pair; no_parent for the roots
  const char* key;  // the member's key, or null for an array position
  size_t index;
};

constexpr size_t no_parent = SIZE_MAX;

class differ {
 public:
  differ() = default;
  differ(const differ&) = delete;
  differ& operator=(const differ&) = delete;
  ~differ() { jnode_Delete(patch_); }

  bool run(const jnode* from, const jnode* to) {
    patch_ = jnode_CreateArray();
    if (patch_ == nullptr || !path_.ok() || !hashes_.build(from, to)) return false;
    if (!tasks_.push({from, to, no_parent, nullptr, 0}) || !pending_.push(0)) return false;
    while (!pending_.empty()) {
      const size_t task = pending_.back();
      pending_.pop();
      if (!step(task)) return false;
    }
    return true;
  }

  jnode* release() {
    jnode* patch = patch_;
    patch_ = nullptr;
    return patch;
  }

 private:
  bool step(size_t task) {
    const jnode* from = tasks_[task].from;
    const jnode* to = tasks_[task].to;
    if (!same_container_kind(from, to)) return replace_unless_equal(task, from, to);
    if (hashes_.of(from) == hashes_.of(to)) {
      const int equal = equal_values(from, to);
      if (equal != 0) return equal > 0;
    }
    return kind_of(from) == jnode_Object ? diff_object(task, from, to)
                                         : diff_array(task, from, to);
  }

  // One replacement of the whole pair unless the two are equal.
  bool replace_unless_equal(size_t task, const jnode* from, const jnode* to) {
    const int equal = equal_values(from, to);
    if (equal < 0) return false;
    return equal > 0 || emit(task, nullptr, 0, false, "replace", to);
  }

  // A pair below `task` to look at later. Scalars are settled at once.
  bool descend(size_t task, const jnode* from, const jnode* to, const char* key, size_t index) {
    if (!same_container_kind(from, to)) {
      const int equal = equal_values(from, to);
      if (equal < 0) return false;
      return equal > 0 || emit(task, key, index, true, "replace", to);
    }
    return tasks_.push({from, to, task, key, index}) && pending_.push(tasks_.size() - 1);
  }

  // Rebuilds the path of `task` (and, with `below`, one token more).
  bool set_path(size_t task, const char* key, size_t index, bool below) {
    path_.truncate(0);
    chain_.resize_down(0);
    for (size_t t = task; t != no_parent && tasks_[t].parent != no_parent; t = tasks_[t].parent) {
      if (!chain_.push(t)) return false;
    }
    for (size_t i = chain_.size(); i-- > 0;) {
      const diff_task& level = tasks_[chain_[i]];
      if (!(level.key != nullptr ? path_.push_key(level.key) : path_.push_index(level.index))) {
        return false;
      }
    }
    if (!below) return true;
    return key != nullptr ? path_.push_key(key) : path_.push_index(index);
  }

  bool emit(size_t task, const char* key, size_t index, bool below, const char* op,
            const jnode* value) {
    if (!set_path(task, key, index, below)) return false;
    jnode* operation = jnode_CreateObject();
    if (operation == nullptr) return false;
    if (jnode_AddStringToObject(operation, "op", op) == nullptr ||
        jnode_AddStringToObject(operation, "path", path_.c_str()) == nullptr) {
      jnode_Delete(operation);
      return false;
    }
    if (value != nullptr) {
      jnode* copy = copy_value(value);
      if (copy == nullptr || !jnode_AddItemToObject(operation, "value", copy)) {
        jnode_Delete(copy);
        jnode_Delete(operation);
        return false;
      }
    }
    add_item_to_array(patch_, operation);
    return true;
  }

  bool diff_object(size_t task, const jnode* from, const jnode* to) {
    key_index from_keys;
    key_index to_keys;
    if (!from_keys.build(from) || !to_keys.build(to)) return false;
    if (from_keys.irregular() || to_keys.irregular()) return replace_unless_equal(task, from, to);
    for (const jnode* member = from->child; member != nullptr; member = member->next) {
      if (to_keys.find(member->string) == nullptr &&
          !emit(task, member->string, 0, true, "remove", nullptr)) {
        return false;
      }
    }
    for (const jnode* member = to->child; member != nullptr; member = member->next) {
      const jnode* before = from_keys.find(member->string);
      const bool ok = before == nullptr ? emit(task, member->string, 0, true, "add", member)
                                        : descend(task, before, member, member->string, 0);
      if (!ok) return false;
    }
    return true;
  }

  bool diff_array(size_t task, const jnode* from, const jnode* to) {
    scratch<const jnode*> a;
    scratch<const jnode*> b;
    scratch<uint64_t> a_hash;
    scratch<uint64_t> b_hash;
    for (const jnode* child = from->child; child != nullptr; child = child->next) {
      if (!a.push(child) || !a_hash.push(hashes_.of(child))) return false;
    }
    for (const jnode* child = to->child; child != nullptr; child = child->next) {
      if (!b.push(child) || !b_hash.push(hashes_.of(child))) return false;
    }
    size_t n = a.size();
    size_t m = b.size();
    // One element each: descending settles it.
    if (n == 1 && m == 1) return descend(task, a[0], b[0], nullptr, 0);
    size_t head = 0;
    int same = 1;
    while (head < n && head < m &&
           (same = same_element(a[head], a_hash[head], b[head], b_hash[head])) > 0) {
      ++head;
    }
    while (same >= 0 && n > head && m > head &&
           (same = same_element(a[n - 1], a_hash[n - 1], b[m - 1], b_hash[m - 1])) > 0) {
      --n;
      --m;
    }
    if (same < 0) return false;
    scratch<char> steps;
    const int found = find_steps(a.data() + head, a_hash.data() + head, n - head,
                                 b.data() + head, b_hash.data() + head, m - head, &steps);
    if (found < 0) return false;
    if (found == 0) return replace_unless_equal(task, from, to);
    return emit_steps(task, a.data() + head, b.data() + head, head, steps);
  }

  // Myers' greedy search for the fewest removals and insertions turning
  // x[0, n) into y[0, m), keeping each round's furthest reach for the walk
  // back. 1 with the steps in order, 0 when more than max_array_edits are
  // needed, -1 on allocation failure.
  static int find_steps(const jnode* const* x, const uint64_t* x_hash, size_t n,
                        const jnode* const* y, const uint64_t* y_hash, size_t m,
                        scratch<char>* steps) {
    bool failed = false;
    const auto same = [&](size_t i, size_t j) {
      if (failed) return false;
      const int equal = same_element(x[i], x_hash[i], y[j], y_hash[j]);
      failed = equal < 0;
      return equal > 0;
    };
    const size_t limit = n + m < max_array_edits ? n + m : max_array_edits;
    // Round d's reach for diagonal k (x - y) in [-d, d] at trace[d*d + d + k].
    scratch<int64_t> trace;
    const auto reach = [&](size_t d, int64_t k) -> int64_t& {
      return trace[static_cast<size_t>(static_cast<int64_t>(d * d + d) + k)];
    };
    const auto sn = static_cast<int64_t>(n);
    const auto sm = static_cast<int64_t>(m);
    size_t rounds = 0;
    bool done = false;
    for (size_t d = 0; d <= limit && !done && !failed; ++d) {
      if (!trace.reserve((d + 1) * (d + 1))) return -1;
      trace.resize_down((d + 1) * (d + 1));
      const auto sd = static_cast<int64_t>(d);
      for (int64_t k = -sd; k <= sd; k += 2) {
        int64_t px;
        if (d == 0) {
          px = 0;
        } else if (k == -sd || (k != sd && reach(d - 1, k - 1) < reach(d - 1, k + 1))) {
          px = reach(d - 1, k + 1);  // down: take y
        } else {
          px = reach(d - 1, k - 1) + 1;  // right: drop x
        }
        int64_t py = px - k;
        while (px < sn && py < sm &&
               same(static_cast<size_t>(px), static_cast<size_t>(py))) {
          ++px;
          ++py;
        }
        reach(d, k) = px;
        if (px >= sn && py >= sm) {
          done = true;
          rounds = d;
          break;
        }
      }
    }
    if (failed) return -1;
    if (!done) return 0;
    // Walk back from (n, m), writing the steps from the end.
    const size_t total = (n + m + rounds) / 2;  // keeps + drops + takes
    if (!steps->reserve(total)) return -1;
    steps->resize_down(total);
    size_t out = total;
    int64_t px = sn;
    int64_t py = sm;
    for (size_t d = rounds; d > 0; --d) {
      const int64_t k = px - py;
      const auto sd = static_cast<int64_t>(d);
      const bool down = k == -sd || (k != sd && reach(d - 1, k - 1) < reach(d - 1, k + 1));
      const int64_t prev_k = down ? k + 1 : k - 1;
      const int64_t prev_x = reach(d - 1, prev_k);
      const int64_t prev_y = prev_x - prev_k;
      const int64_t start_x = down ? prev_x : prev_x + 1;
      while (px > start_x) {
        (*steps)[--out] = step_keep;
        --px;
        --py;
      }
      (*steps)[--out] = down ? step_take : step_drop;
      px = prev_x;
      py = prev_y;
    }
    while (px > 0) {
      (*steps)[--out] = step_keep;
      --px;
    }
    return 1;
  }

  // Turns the steps into operations on the array as it is at each point:
  // within a run of changes, drops and takes pair up as element diffs, the
  // rest become removals or additions. A paired element is looked at later;
  // the operations emitted meanwhile lie at higher positions, so its
  // position still names it then.
  bool emit_steps(size_t task, const jnode* const* x, const jnode* const* y, size_t position,
                  const scratch<char>& steps) {
    size_t i = 0;
    size_t j = 0;
    size_t s = 0;
    while (s < steps.size()) {
      if (steps[s] == step_keep) {
        ++i;
        ++j;
        ++position;
        ++s;
        continue;
      }
      size_t drops = 0;
      size_t takes = 0;
      for (; s < steps.size() && steps[s] != step_keep; ++s) {
        if (steps[s] == step_drop) {
          ++drops;
        } else {
          ++takes;
        }
      }
      for (; drops > 0 && takes > 0; --drops, --takes, ++i, ++j, ++position) {
        if (!descend(task, x[i], y[j], nullptr, position)) return false;
      }
      for (; drops > 0; --drops, ++i) {
        if (!emit(task, nullptr, position, true, "remove", nullptr)) return false;
      }
      for (; takes > 0; --takes, ++j, ++position) {
        if (!emit(task, nullptr, position, true, "add", y[j])) return false;
      }
    }
    return true;
  }

  jnode* patch_ = nullptr;
  subtree_hashes hashes_;
  path_text path_;
  scratch<diff_task> tasks_;
  scratch<size_t> pending_;
  scratch<size_t> chain_;
};

// ------------------------------------------------------------------------
// Merge patch diff

// Whether `to` holds a null member reached through objects only: 1 or 0,
// -1 when the walk could not get memory. The stack holds the members still
// to look at in each object being walked.
int holds_member_null(const jnode* to) {
  if (kind_of(to) != jnode_Object) return 0;
  scratch<const jnode*, 32> later;
  const jnode* member = to->child;
  for (;;) {
    if (member == nullptr) {
      if (later.empty()) return 0;
      member = later.back();
      later.pop();
      continue;
    }
    if (kind_of(member) == jnode_Null) return 1;
    if (kind_of(member) == jnode_Object && member->child != nullptr) {
      if (member->next != nullptr && !later.push(member->next)) return -1;
      member = member->child;
      continue;
    }
    member = member->next;
  }
}

// Adds `value` (made) to `patch` under `key`; releases it on failure.
bool add_member(jnode* patch, const char* key, jnode* value) {
  if (value == nullptr) return false;
  if (add_item_to_object(patch, key, value, &global_hooks, 0)) return true;
  jnode_Delete(value);
  return false;
}

// A copy of `to` as the whole change, or null (with `*impossible` set when
// it holds a null member that a merge patch cannot set).
jnode* whole_change(const jnode* to, bool* impossible) {
  const int null_inside = holds_member_null(to);
  if (null_inside != 0) {
    *impossible = null_inside > 0;
    return nullptr;
  }
  return copy_value(to);
}

// One pair of objects to diff, with the patch object its changes go into.
// Every pair stays listed after it is done: once all are done, the patch
// objects of pairs that found nothing to change are taken out again,
// deepest first, so that a member whose nested objects are all equal
// disappears as a whole.
struct merge_task {
  const jnode* from;
  const jnode* to;
  jnode* patch;
  jnode* parent;  // the patch object `patch` is a member of; null for the root
  bool droppable;  // an empty patch means no change (the parent's `from` repeats no key)
};

class merge_differ {
 public:
  merge_differ() = default;
  merge_differ(const merge_differ&) = delete;
  merge_differ& operator=(const merge_differ&) = delete;
  ~merge_differ() { jnode_Delete(root_); }

  // The merge patch, or null (with `*impossible` set when none can express
  // the change).
  jnode* run(const jnode* from, const jnode* to, bool* impossible) {
    if (kind_of(to) != jnode_Object || kind_of(from) != jnode_Object) {
      return whole_change(to, impossible);
    }
    root_ = jnode_CreateObject();
    if (root_ == nullptr || !tasks_.push({from, to, root_, nullptr, false})) return nullptr;
    if (!pending_.push(0)) return nullptr;
    while (!pending_.empty()) {
      const size_t task = pending_.back();
      pending_.pop();
      if (!step(tasks_[task], impossible)) return nullptr;
    }
    for (size_t i = tasks_.size(); i-- > 1;) {
      const merge_task& task = tasks_[i];
      if (task.droppable && task.patch->child == nullptr) {
        jnode_Delete(jnode_DetachItemViaPointer(task.parent, task.patch));
      }
    }
    jnode* patch = root_;
    root_ = nullptr;
    return patch;
  }

 private:
  bool step(merge_task task, bool* impossible) {
    key_index from_keys;
    key_index to_keys;
    if (!from_keys.build(task.from) || !to_keys.build(task.to)) return false;
    for (const jnode* member = task.from->child; member != nullptr; member = member->next) {
      if (member->string == nullptr || to_keys.find(member->string) != nullptr) continue;
      if (from_keys.find(member->string) != member) continue;  // a later repeat
      if (!add_member(task.patch, member->string, jnode_CreateNull())) return false;
    }
    for (const jnode* member = task.to->child; member != nullptr; member = member->next) {
      if (member->string == nullptr || to_keys.find(member->string) != member) continue;
      const jnode* before = from_keys.find(member->string);
      // Where `from` repeats keys, setting each key again leaves one member.
      // Two objects are compared by their merge patch, which is empty when
      // they are equal.
      const bool objects = before != nullptr && kind_of(before) == jnode_Object &&
                           kind_of(member) == jnode_Object;
      if (before != nullptr && !objects && !from_keys.irregular()) {
        const int equal = equal_values(before, member);
        if (equal < 0) return false;
        if (equal > 0) continue;
      }
      if (kind_of(member) == jnode_Null) {
        *impossible = true;
        return false;
      }
      if (objects) {
        jnode* nested = jnode_CreateObject();
        if (!add_member(task.patch, member->string, nested)) return false;
        if (!tasks_.push({before, member, nested, task.patch, !from_keys.irregular()}) ||
            !pending_.push(tasks_.size() - 1)) {
          return false;
        }
        continue;
      }
      if (!add_member(task.patch, member->string, whole_change(member, impossible))) return false;
    }
    return true;
  }

  jnode* root_ = nullptr;
  scratch<merge_task> tasks_;
  scratch<size_t, 32> pending_;
};

}  // namespace

extern "C" {

jnode* jnode_PatchDiff(const jnode* from, const jnode* to) {
  if (from == nullptr || to == nullptr) return nullptr;
  differ work;
  if (!work.run(from, to)) return nullptr;
  return work.release();
}

jnode* jnode_MergePatchDiff(const jnode* from, const jnode* to) {
  if (from == nullptr || to == nullptr) return nullptr;
  bool impossible = false;
  merge_differ work;
  return work.run(from, to, &impossible);
}

}  // extern "C"
