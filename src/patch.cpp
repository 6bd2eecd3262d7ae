// JSON Patch: the undo journal that makes an apply all or nothing (also used
// by the merge patch), the six operations, and the diff that computes a
// patch between two trees. The apply edits the document in place and
// records each step; a failure undoes the steps in reverse, without
// allocating, so that the caller's tree and items are exactly as before.
#include <cstring>

#include "internal.h"
#include "patch_support.h"

namespace jnode_detail {

void undo_journal::link(jnode* parent, jnode* prev, jnode* item, bool made) {
  link_after(parent, prev, item);
  entries_.push_reserved({linked, made, false, parent, prev, item, nullptr, 0});
}

jnode* undo_journal::unlink(jnode* parent, jnode* item, bool discard) {
  jnode* prev = unlink_item(parent, item);
  entries_.push_reserved({unlinked, false, discard, parent, prev, item, nullptr, 0});
  return prev;
}

void undo_journal::set_key(jnode* item, char* key) {
  entries_.push_reserved({keyed, false, false, nullptr, nullptr, item, item->string, item->type});
  item->string = key;
  item->type &= ~borrowed_key;
}

void undo_journal::set_root(jnode* root, bool made, bool discard_old) {
  entries_.push_reserved({rooted, made, discard_old, root, nullptr, *root_, nullptr, 0});
  *root_ = root;
}

void undo_journal::commit() {
  for (size_t i = 0; i < entries_.size(); ++i) {
    const entry& step = entries_[i];
    switch (step.what) {
      case keyed:
        if (!(step.type & jnode_ConstKey) && step.key != nullptr) global_hooks.deallocate(step.key);
        break;
      case unlinked:
      case rooted:
        if (step.discard) jnode_Delete(step.item);
        break;
      case linked:
        break;
    }
  }
  entries_.resize_down(0);
  done_ = true;
}

void undo_journal::rollback() {
  for (size_t i = entries_.size(); i-- > 0;) {
    const entry& step = entries_[i];
    switch (step.what) {
      case linked:
        unlink_item(step.parent, step.item);
        break;
      case unlinked:
        link_after(step.parent, step.prev, step.item);
        break;
      case keyed:
        if (!(step.item->type & jnode_ConstKey) && step.item->string != nullptr) {
          global_hooks.deallocate(step.item->string);
        }
        step.item->string = step.key;
        step.item->type = step.type;
        break;
      case rooted:
        *root_ = step.item;
        break;
    }
  }
  // Made items are all detached now; release them last.
  for (size_t i = 0; i < entries_.size(); ++i) {
    const entry& step = entries_[i];
    if (step.made && step.what == linked) jnode_Delete(step.item);
    if (step.made && step.what == rooted) jnode_Delete(step.parent);
  }
  entries_.resize_down(0);
  done_ = true;
}

undo_journal::~undo_journal() {
  if (!done_) rollback();
}

jnode* copy_value(const jnode* value) {
  jnode* copy = jnode_Duplicate(value, 1);
  if (copy == nullptr) return nullptr;
  if (!(copy->type & jnode_ConstKey) && copy->string != nullptr) {
    global_hooks.deallocate(copy->string);
  }
  copy->string = nullptr;
  copy->type &= ~jnode_ConstKey;
  return copy;
}

uint64_t hash_text(const char* text) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char* c = text; *c != '\0'; ++c) {
    hash ^= static_cast<unsigned char>(*c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

bool key_index::build(const jnode* object) {
  object_ = object;
  count_ = 0;
  irregular_ = false;
  for (const jnode* member = object->child; member != nullptr; member = member->next) {
    ++count_;
    if (member->string == nullptr) irregular_ = true;
  }
  if (irregular_) return true;
  if (count_ <= scan_limit) {
    for (const jnode* member = object->child; member != nullptr; member = member->next) {
      for (const jnode* before = object->child; before != member; before = before->next) {
        if (std::strcmp(before->string, member->string) == 0) irregular_ = true;
      }
    }
    return true;
  }
  size_t size = 16;
  while (size < count_ * 2) size *= 2;
  if (!slots_.reserve(size)) return false;
  slots_.resize_down(0);
  for (size_t i = 0; i < size; ++i) slots_.push_reserved(nullptr);
  mask_ = size - 1;
  for (const jnode* member = object->child; member != nullptr; member = member->next) {
    size_t slot = static_cast<size_t>(hash_text(member->string)) & mask_;
    while (slots_[slot] != nullptr) {
      if (std::strcmp(slots_[slot]->string, member->string) == 0) {
        irregular_ = true;
        break;
      }
      slot = (slot + 1) & mask_;
    }
    if (slots_[slot] == nullptr) slots_[slot] = member;
  }
  return true;
}

const jnode* key_index::find(const char* key) const {
  if (count_ <= scan_limit || slots_.empty()) return member_named(object_, key);
  size_t slot = static_cast<size_t>(hash_text(key)) & mask_;
  while (slots_[slot] != nullptr) {
    if (std::strcmp(slots_[slot]->string, key) == 0) return slots_[slot];
    slot = (slot + 1) & mask_;
  }
  return nullptr;
}

const jnode* member_named(const jnode* object, const char* name) {
  for (const jnode* member = object->child; member != nullptr; member = member->next) {
    if (member->string != nullptr && std::strcmp(member->string, name) == 0) return member;
  }
  return nullptr;
}

}  // namespace jnode_detail

using namespace jnode_detail;

namespace {

bool is_container(const jnode* item) {
  return kind_of(item) == jnode_Array || kind_of(item) == jnode_Object;
}

// Where a path leads: the container that holds (or would hold) the last
// token, and what is there now. For the root, parent is null.
struct location {
  jnode* parent = nullptr;
  jnode* item = nullptr;        // the item named, when there is one
  bool append = false;          // array: the position after the last element
  bool shared = false;          // a reference's list is on the way: read only
  pointer_token last = {nullptr, nullptr};
};

// Resolves `path` (checked pointer text) against the document.
int resolve(jnode* root, const char* path, location* where) {
  *where = location{};
  if (*path == '\0') {
    where->item = root;
    return jnode_PatchOk;
  }
  jnode* current = root;
  bool shared = false;
  const char* cursor = path;
  for (;;) {
    if (current->type & jnode_Reference) shared = true;
    const pointer_token token = next_token(&cursor);
    if (*cursor == '\0') {
      if (!is_container(current)) return jnode_PatchNotFound;
      where->parent = current;
      where->last = token;
      where->shared = shared;
      if (kind_of(current) == jnode_Object) {
        where->item = find_member(current, token);
        return jnode_PatchOk;
      }
      if (token_is_dash(token)) {
        where->append = true;
        return jnode_PatchOk;
      }
      size_t index;
      if (!token_index(token, &index)) return jnode_PatchNotFound;
      size_t position = 0;
      jnode* child = current->child;
      for (; child != nullptr && position < index; child = child->next) ++position;
      where->item = child;
      where->append = child == nullptr && position == index;
      return jnode_PatchOk;
    }
    current = find_child(current, token);
    if (current == nullptr) return jnode_PatchNotFound;
  }
}

// The last child, after which an append links.
jnode* last_child(const jnode* parent) {
  return parent->child != nullptr ? parent->child->prev : nullptr;
}

// Puts `item` at the location (which must be an add position): a new root,
// a member (replacing the first one under the key in its place) or an array
// element. A made item's key is set directly; a moved item's key change is
// journaled.
int place(undo_journal& journal, const location& where, jnode* item, bool made) {
  if (where.shared) {
    if (made) jnode_Delete(item);
    return jnode_PatchNotFound;
  }
  char* key = nullptr;
  if (where.parent != nullptr && kind_of(where.parent) == jnode_Object) {
    key = token_key(where.last);
    if (key == nullptr) {
      if (made) jnode_Delete(item);
      return jnode_PatchNoMemory;
    }
  }
  if (!journal.reserve(3)) {
    if (key != nullptr) global_hooks.deallocate(key);
    if (made) jnode_Delete(item);
    return jnode_PatchNoMemory;
  }
  if (made) {
    item->string = key;  // a made copy is keyless
  } else if (key != nullptr || item->string != nullptr) {
    journal.set_key(item, key);
  }
  if (where.parent == nullptr) {
    journal.set_root(item, made, true);
    return jnode_PatchOk;
  }
  jnode* prev;
  if (where.item != nullptr) {
    if (kind_of(where.parent) == jnode_Object) {
      prev = journal.unlink(where.parent, where.item, true);
    } else {
      prev = where.item == where.parent->child ? nullptr : where.item->prev;
    }
  } else {
    prev = last_child(where.parent);
  }
  journal.link(where.parent, prev, item, made);
  return jnode_PatchOk;
}

int op_add(undo_journal& journal, jnode* root, const char* path, const jnode* value) {
  location where;
  int code = resolve(root, path, &where);
  if (code != jnode_PatchOk) return code;
  if (where.parent != nullptr && kind_of(where.parent) == jnode_Array && where.item == nullptr &&
      !where.append) {
    return jnode_PatchNotFound;
  }
  jnode* copy = copy_value(value);
  if (copy == nullptr) return jnode_PatchNoMemory;
  return place(journal, where, copy, true);
}

int op_remove(undo_journal& journal, jnode* root, const char* path) {
  location where;
  int code = resolve(root, path, &where);
  if (code != jnode_PatchOk) return code;
  if (where.item == nullptr || where.parent == nullptr || where.shared) {
    return jnode_PatchNotFound;
  }
  if (!journal.reserve(1)) return jnode_PatchNoMemory;
  journal.unlink(where.parent, where.item, true);
  return jnode_PatchOk;
}

int op_replace(undo_journal& journal, jnode* root, const char* path, const jnode* value) {
  location where;
  int code = resolve(root, path, &where);
  if (code != jnode_PatchOk) return code;
  if (where.item == nullptr) return jnode_PatchNotFound;
  if (where.shared && where.parent != nullptr) return jnode_PatchNotFound;
  jnode* copy = copy_value(value);
  if (copy == nullptr) return jnode_PatchNoMemory;
  if (where.parent == nullptr) {
    if (!journal.reserve(1)) {
      jnode_Delete(copy);
      return jnode_PatchNoMemory;
    }
    journal.set_root(copy, true, true);
    return jnode_PatchOk;
  }
  if (kind_of(where.parent) == jnode_Object) return place(journal, where, copy, true);
  if (!journal.reserve(2)) {
    jnode_Delete(copy);
    return jnode_PatchNoMemory;
  }
  jnode* prev = journal.unlink(where.parent, where.item, true);
  journal.link(where.parent, prev, copy, true);
  return jnode_PatchOk;
}

int op_move(undo_journal& journal, jnode** document, const char* from, const char* path) {
  location source;
  int code = resolve(*document, from, &source);
  if (code != jnode_PatchOk) return code;
  if (source.item == nullptr) return jnode_PatchNotFound;
  if (std::strcmp(from, path) == 0) return jnode_PatchOk;
  // The root cannot move below itself; a shared list cannot lose an item.
  if (source.parent == nullptr || source.shared) return jnode_PatchNotFound;
  if (!journal.reserve(1)) return jnode_PatchNoMemory;
  jnode* item = source.item;
  journal.unlink(source.parent, item, false);
  location target;
  code = resolve(*document, path, &target);
  if (code != jnode_PatchOk) return code;
  if (target.parent != nullptr && kind_of(target.parent) == jnode_Array &&
      target.item == nullptr && !target.append) {
    return jnode_PatchNotFound;
  }
  return place(journal, target, item, false);
}

int op_copy(undo_journal& journal, jnode* root, const char* from, const char* path) {
  location source;
  int code = resolve(root, from, &source);
  if (code != jnode_PatchOk) return code;
  if (source.item == nullptr) return jnode_PatchNotFound;
  return op_add(journal, root, path, source.item);
}

int op_test(jnode* root, const char* path, const jnode* value) {
  location where;
  int code = resolve(root, path, &where);
  if (code != jnode_PatchOk) return code;
  if (where.item == nullptr) return jnode_PatchNotFound;
  return jnode_Compare(where.item, value, 1) ? jnode_PatchOk : jnode_PatchTestFailed;
}

// The member of an operation under `name`, or null when it is absent or
// given twice (which of two would count is anybody's guess).
const jnode* operation_member(const jnode* operation, const char* name) {
  const jnode* member = member_named(operation, name);
  if (member == nullptr) return nullptr;
  for (const jnode* later = member->next; later != nullptr; later = later->next) {
    if (later->string != nullptr && std::strcmp(later->string, name) == 0) return nullptr;
  }
  return member;
}

// A member that must be pointer text: Malformed when absent, repeated or
// not a string, InvalidPointer when not a pointer.
int pointer_member(const jnode* operation, const char* name, const char** text) {
  const jnode* member = operation_member(operation, name);
  if (member == nullptr || kind_of(member) != jnode_String || member->valuestring == nullptr) {
    return jnode_PatchMalformed;
  }
  *text = member->valuestring;
  return is_pointer_text(*text) ? jnode_PatchOk : jnode_PatchInvalidPointer;
}

int apply_operation(undo_journal& journal, jnode** document, const jnode* operation) {
  if (kind_of(operation) != jnode_Object) return jnode_PatchMalformed;
  const jnode* op = operation_member(operation, "op");
  if (op == nullptr || kind_of(op) != jnode_String || op->valuestring == nullptr) {
    return jnode_PatchMalformed;
  }
  const char* name = op->valuestring;
  const bool takes_value = std::strcmp(name, "add") == 0 || std::strcmp(name, "replace") == 0 ||
                           std::strcmp(name, "test") == 0;
  const bool takes_from = std::strcmp(name, "move") == 0 || std::strcmp(name, "copy") == 0;
  if (!takes_value && !takes_from && std::strcmp(name, "remove") != 0) {
    return jnode_PatchMalformed;
  }
  const char* path;
  int code = pointer_member(operation, "path", &path);
  if (code != jnode_PatchOk) return code;
  const jnode* value = nullptr;
  const char* from = nullptr;
  if (takes_value) {
    value = operation_member(operation, "value");
    if (value == nullptr) return jnode_PatchMalformed;
  }
  if (takes_from) {
    code = pointer_member(operation, "from", &from);
    if (code != jnode_PatchOk) return code;
  }
  switch (name[0]) {
    case 'a':
      return op_add(journal, *document, path, value);
    case 'r':
      return name[2] == 'm' ? op_remove(journal, *document, path)
                            : op_replace(journal, *document, path, value);
    case 'm':
      return op_move(journal, document, from, path);
    case 'c':
      return op_copy(journal, *document, from, path);
    default:
      return op_test(*document, path, value);
  }
}


// ------------------------------------------------------------------------
// Diff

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
      return mix(kind + (item->valuestring != nullptr ? hash_text(item->valuestring) : 0));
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
        const uint64_t key = child->string != nullptr ? hash_text(child->string) : 0;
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

}  // namespace

extern "C" {

int jnode_PatchApply(jnode** document, const jnode* patch, size_t* failed_operation) {
  if (document == nullptr || *document == nullptr || patch == nullptr ||
      kind_of(patch) != jnode_Array) {
    if (failed_operation != nullptr) *failed_operation = 0;
    return jnode_PatchMalformed;
  }
  undo_journal journal(document);
  size_t index = 0;
  for (const jnode* operation = patch->child; operation != nullptr;
       operation = operation->next, ++index) {
    const int code = apply_operation(journal, document, operation);
    if (code != jnode_PatchOk) {
      journal.rollback();
      if (failed_operation != nullptr) *failed_operation = index;
      return code;
    }
  }
  journal.commit();
  return jnode_PatchOk;
}

jnode* jnode_PatchDiff(const jnode* from, const jnode* to) {
  if (from == nullptr || to == nullptr) return nullptr;
  differ work;
  if (!work.run(from, to)) return nullptr;
  return work.release();
}

}  // extern "C"
