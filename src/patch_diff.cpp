// JSON Patch and Merge Patch diffs: the operations (or the partial document)
// that turn one tree into another. The patch diff walks pairs of containers
// with a stack of its own and matches array elements by a structural hash.
#include <cstring>

#include "internal.h"
#include "jnode/patch.h"
#include "key_set.h"
#include "pointer.h"
#include "scratch.h"

using namespace jnode_detail;

namespace {

// A structural hash: items jnode_Compare finds equal mostly hash alike (all
// but numbers within the tolerance yet of different bits, which then only
// cost a larger patch); it lets the array matching pass over unequal
// elements without comparing them. Only the first few levels count: deeper
// differences are left to jnode_Compare, which keeps the hashing of nested
// arrays linear and its recursion short.
uint64_t mix(uint64_t hash) {
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdULL;
  hash ^= hash >> 33;
  return hash;
}

constexpr int hash_levels = 8;

uint64_t hash_item(const jnode* item, int levels = hash_levels) {
  const auto kind = static_cast<uint64_t>(kind_of(item));
  switch (kind_of(item)) {
    case jnode_Bool:
      return mix(kind * 31 + static_cast<uint64_t>(item->valueint));
    case jnode_Int:
    case jnode_Number: {
      double value = item->valuedouble;
      if (value == 0) value = 0;  // -0 and 0 alike
      uint64_t bits;
      std::memcpy(&bits, &value, sizeof bits);
      return mix(bits ^ 0x5bd1e995ULL);
    }
    case jnode_String:
    case jnode_Raw:
      return mix(kind + (item->valuestring != nullptr ? key_hash(item->valuestring, std::strlen(item->valuestring)) : 0));
    case jnode_Array: {
      uint64_t hash = mix(kind);
      if (levels == 0) return hash;
      for (const jnode* child = item->child; child != nullptr; child = child->next) {
        hash = mix(hash * 31 + hash_item(child, levels - 1));
      }
      return hash;
    }
    case jnode_Object: {
      // Member order does not matter: a sum of member hashes.
      uint64_t hash = mix(kind);
      if (levels == 0) return hash;
      for (const jnode* child = item->child; child != nullptr; child = child->next) {
        const uint64_t key = child->string != nullptr ? key_hash(child->string, std::strlen(child->string)) : 0;
        hash += mix(key * 0x9e3779b97f4a7c15ULL + hash_item(child, levels - 1));
      }
      return hash;
    }
    default:
      return mix(kind);
  }
}

// Edit steps between two array middles.
enum : char { step_keep = '=', step_drop = '-', step_take = '+' };

// Above this many insertions and removals an array is replaced whole: the
// search costs (n + m) * d comparisons of hashes and (d + 1)^2 positions.
constexpr size_t max_array_edits = 256;

// One pair of containers to compare, reached from its parent pair by a key
// or an array position. The walk keeps every pair (the chain spells the
// path of an operation) and a stack of pairs still to do, so that no
// document is too deep for it; what it calls (jnode_Compare, copies) recurses
// no deeper than the pair at hand.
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
    if (patch_ == nullptr || !path_.ok()) return false;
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
    if (kind_of(from) == jnode_Object && kind_of(to) == jnode_Object) {
      return diff_object(task, from, to);
    }
    if (kind_of(from) == jnode_Array && kind_of(to) == jnode_Array) {
      return diff_array(task, from, to);
    }
    return jnode_Compare(from, to, 1) ? true : emit(task, nullptr, 0, false, "replace", to);
  }

  // A pair below `task` to look at later. Scalars are settled at once.
  bool descend(size_t task, const jnode* from, const jnode* to, const char* key, size_t index) {
    const bool containers = (kind_of(from) == jnode_Object && kind_of(to) == jnode_Object) ||
                            (kind_of(from) == jnode_Array && kind_of(to) == jnode_Array);
    if (!containers) {
      return jnode_Compare(from, to, 1) ? true : emit(task, key, index, true, "replace", to);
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
    if (from_keys.irregular() || to_keys.irregular()) {
      return jnode_Compare(from, to, 1) ? true : emit(task, nullptr, 0, false, "replace", to);
    }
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
    for (const jnode* child = from->child; child != nullptr; child = child->next) {
      if (!a.push(child)) return false;
    }
    for (const jnode* child = to->child; child != nullptr; child = child->next) {
      if (!b.push(child)) return false;
    }
    size_t n = a.size();
    size_t m = b.size();
    // One element each: descending settles it, and comparing first would
    // walk a deep chain once per level.
    if (n == 1 && m == 1) return descend(task, a[0], b[0], nullptr, 0);
    size_t head = 0;
    while (head < n && head < m && jnode_Compare(a[head], b[head], 1)) ++head;
    while (n > head && m > head && jnode_Compare(a[n - 1], b[m - 1], 1)) {
      --n;
      --m;
    }
    scratch<char> steps;
    const int found = find_steps(a.data() + head, n - head, b.data() + head, m - head, &steps);
    if (found < 0) return false;
    if (found == 0) {
      return jnode_Compare(from, to, 1) ? true : emit(task, nullptr, 0, false, "replace", to);
    }
    return emit_steps(task, a.data() + head, b.data() + head, head, steps);
  }

  // Myers' greedy search for the fewest removals and insertions turning
  // x[0, n) into y[0, m), keeping each round's furthest reach for the walk
  // back. 1 with the steps in order, 0 when more than max_array_edits are
  // needed, -1 on allocation failure.
  static int find_steps(const jnode* const* x, size_t n, const jnode* const* y, size_t m,
                        scratch<char>* steps) {
    scratch<uint64_t> x_hash;
    scratch<uint64_t> y_hash;
    if (!x_hash.reserve(n) || !y_hash.reserve(m)) return -1;
    for (size_t i = 0; i < n; ++i) x_hash.push_reserved(hash_item(x[i]));
    for (size_t j = 0; j < m; ++j) y_hash.push_reserved(hash_item(y[j]));
    const auto same = [&](size_t i, size_t j) {
      return x_hash[i] == y_hash[j] && jnode_Compare(x[i], y[j], 1);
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
    for (size_t d = 0; d <= limit && !done; ++d) {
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
  path_text path_;
  scratch<diff_task> tasks_;
  scratch<size_t> pending_;
  scratch<size_t> chain_;
};

// ------------------------------------------------------------------------
// Merge patch diff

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
        jnode_Compare(before, member, 1)) {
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

jnode* jnode_PatchDiff(const jnode* from, const jnode* to) {
  if (from == nullptr || to == nullptr) return nullptr;
  differ work;
  if (!work.run(from, to)) return nullptr;
  return work.release();
}

jnode* jnode_MergePatchDiff(const jnode* from, const jnode* to) {
  if (from == nullptr || to == nullptr) return nullptr;
  bool impossible = false;
  return merge_diff(from, to, &impossible);
}

}  // extern "C"
