// Deep copy (onto the heap or into an arena) and structural comparison; the
// double equality rule itself is inline in internal.h. Both walks
// keep their path in walk.h's paths rather than on the C stack, so that no
// tree is too deep for them: the copy grows its path through the hooks (and
// fails cleanly when it cannot), the comparison, which cannot fail, falls
// back on re-reading the trees when its path cannot grow.
#include <cmath>
#include <cstring>

#include "arena.h"
#include "internal.h"
#include "list.h"
#include "walk.h"

namespace jnode_detail {
namespace {

// ---- copy ------------------------------------------------------------------

// The item alone: copies of its text and key made through `memory`, except
// a constant key of the caller's, which is shared. The reference flag and
// the arena bits of the original are dropped: the copy owns what it holds,
// wherever `memory` puts it.
jnode* duplicate_item(const jnode* item, const allocation& memory) {
  jnode* copy = memory.item();
  if (copy == nullptr) return nullptr;
  const bool shared_key = (item->type & borrowed_key) == jnode_ConstKey;
  copy->type |= (item->type & ~(jnode_Reference | arena_bits | borrowed_key)) |
                (shared_key ? jnode_ConstKey : 0);
  copy->valueint = item->valueint;
  copy->valuedouble = item->valuedouble;
  if (item->valuestring != nullptr) {
    copy->valuestring = copy_text(item->valuestring, memory);
    if (copy->valuestring == nullptr) {
      jnode_Delete(copy);
      return nullptr;
    }
    copy->type |= memory.text_bits();
  }
  if (item->string != nullptr) {
    if (shared_key) {
      copy->string = item->string;
    } else {
      copy->string = copy_text(item->string, memory);
      if (copy->string == nullptr) {
        jnode_Delete(copy);
        return nullptr;
      }
      copy->type |= memory.key_bits();
    }
  }
  return copy;
}

// A source item whose children are being copied, and its copy.
struct copy_frame {
  const jnode* source;
  jnode* copy;
};

// Items are copied in preorder, as they are met, and linked at once (the
// copy's lists are sound at every step), so a failure releases everything
// made so far with the copy's root. Every item with children is descended
// into, whatever its kind.
jnode* duplicate_tree(const jnode* item, const allocation& memory) {
  jnode* root = duplicate_item(item, memory);
  if (root == nullptr) return nullptr;
  growable_path<copy_frame> path(memory);  // the frames above `from`
  const jnode* from = item;        // the source whose children are copied
  jnode* into = root;              // its copy, whose list grows
  const jnode* source = item->child;
  for (;;) {
    if (source == nullptr) {  // that list is done
      if (path.empty()) return root;
      source = from->next;
      from = path.top().source;
      into = path.top().copy;
      path.pop();
      continue;
    }
    jnode* copy = duplicate_item(source, memory);
    if (copy == nullptr) break;
    list_append(into, copy);  // a fresh copy's list always names its last child
    if (source->child != nullptr) {
      if (!path.push({from, into})) break;
      from = source;
      into = copy;
      source = source->child;
    } else {
      source = source->next;
    }
  }
  jnode_Delete(root);
  return nullptr;
}

// ---- comparison ------------------------------------------------------------

// The kind two items are compared as, or jnode_Invalid when they cannot be
// equal: an Int meets a Number as a Number; flags play no part.
JNODE_FAST_INLINE inline int comparison_kind(const jnode* a, const jnode* b) {
  const int kind_a = kind_of(a);
  const int kind_b = kind_of(b);
  int kind = kind_a;
  if (kind_a != kind_b) {
    const bool mixed_numbers = (kind_a == jnode_Int && kind_b == jnode_Number) ||
                               (kind_a == jnode_Number && kind_b == jnode_Int);
    if (!mixed_numbers) return jnode_Invalid;
    kind = jnode_Number;
  }
  switch (kind) {
    case jnode_Bool:
    case jnode_Int:
    case jnode_Null:
    case jnode_Number:
    case jnode_String:
    case jnode_Array:
    case jnode_Object:
    case jnode_Raw:
      return kind;
    default:
      return jnode_Invalid;
  }
}

// Two items compared with each other: `a` plays the left side. A side is
// null where the other has no counterpart (a missing key, a shorter list).
// `back` marks the pairs of the second pass over an object's members.
using item_pair = walk_pair;

enum class verdict { differ, equal, open };

// The comparison of one pair by itself: an open pair is equal when all its
// children are.
JNODE_FAST_INLINE inline verdict judge(const item_pair& pair) {
  const jnode* a = pair.a;
  const jnode* b = pair.b;
  if (a == nullptr || b == nullptr || kind_of(a) == jnode_Invalid) return verdict::differ;
  const int kind = comparison_kind(a, b);
  if (kind == jnode_Invalid) return verdict::differ;
  if (a == b) return verdict::equal;
  switch (kind) {
    case jnode_Bool:
    case jnode_Int:
      return a->valueint == b->valueint ? verdict::equal : verdict::differ;
    case jnode_Null:
      return verdict::equal;
    case jnode_Number:
      return compare_double(a->valuedouble, b->valuedouble) ? verdict::equal : verdict::differ;
    case jnode_String:
    case jnode_Raw:
      return a->valuestring != nullptr && b->valuestring != nullptr &&
                     std::strcmp(a->valuestring, b->valuestring) == 0
                 ? verdict::equal
                 : verdict::differ;
    case jnode_Array:
    case jnode_Object:
      return verdict::open;
    default:
      return verdict::differ;
  }
}

// The pairs below an open pair, for the walk and for bounded_path. Arrays
// pair their elements in order; past the shorter list an element meets
// null. An object pairs each member of `a` with the first member of `b`
// under its key, then each member of `b` with the first of `a` under its
// key; the second pass leaves out a member of `b` that is the first under
// its key: the first pass already compared that very pair (key matching is
// an equivalence and the comparison symmetric), so every pair is compared
// once and equal nested objects cost linear time in their depth. Only its
// key is looked up again, as a member without a counterpart still differs.
struct pair_tree {
  using node = item_pair;
  jnode_bool case_sensitive;

  static bool same(const node& x, const node& y) {
    return x.a == y.a && x.b == y.b && x.back == y.back;
  }
  // Shared lists on both sides let one pair be compared at two places.
  static bool shares(const node& n) {
    return (n.a != nullptr && (n.a->type & jnode_Reference)) ||
           (n.b != nullptr && (n.b->type & jnode_Reference));
  }

  JNODE_FAST_INLINE bool first_child(const node& parent, node* child) const {
    if (parent.a == nullptr || parent.b == nullptr || parent.a == parent.b) return false;
    const int kind = comparison_kind(parent.a, parent.b);
    if (kind == jnode_Array) {
      if (parent.a->child == nullptr && parent.b->child == nullptr) return false;
      *child = {parent.a->child, parent.b->child, false};
      return true;
    }
    if (kind != jnode_Object) return false;
    const jnode* member = parent.a->child;
    if (member != nullptr) {
      *child = {member, get_object_item(parent.b, member->string, case_sensitive), false};
      return true;
    }
    return first_back(parent, parent.b->child, child);
  }

  // `next` may be `child` itself.
  JNODE_FAST_INLINE bool next_child(const node& parent, const node& child, node* next) const {
    if (kind_of(parent.a) == jnode_Array) {
      const jnode* a = child.a != nullptr ? child.a->next : nullptr;
      const jnode* b = child.b != nullptr ? child.b->next : nullptr;
      if (a == nullptr && b == nullptr) return false;
      *next = {a, b, false};
      return true;
    }
    const jnode* member = child.a->next;
    if (child.back) return first_back(parent, member, next);
    if (member != nullptr) {
      *next = {member, get_object_item(parent.b, member->string, case_sensitive), false};
      return true;
    }
    return first_back(parent, parent.b->child, next);
  }

  // The first pair of the second pass from `member` (a member of `b`) on.
  bool first_back(const node& parent, const jnode* member, node* pair) const {
    for (; member != nullptr; member = member->next) {
      const jnode* match = get_object_item(parent.a, member->string, case_sensitive);
      if (match != nullptr &&
          get_object_item(parent.b, member->string, case_sensitive) == member) {
        continue;
      }
      *pair = {member, match, true};
      return true;
    }
    return false;
  }
};

}  // namespace

#if JNODE_SIZE_FIRST
template class bounded_path_engine<erased_tree>;
template bool visit_level<erased_tree>(const erased_tree&, const walk_pair&, size_t,
                                       level_visitor<walk_pair>);
#endif

// The walk is preorder over the pairs. `parent` is the open pair whose
// children are in hand; the path holds the open pairs above it, so a pair
// of containers of scalars never touches the path. `window` and `records`
// narrow the fallback's storage for tests; growth is tried only with the
// full window.
jnode_bool compare_trees(const jnode* a, const jnode* b, jnode_bool case_sensitive,
                         size_t window, size_t records) {
  item_pair parent{a, b, false};
  const verdict first = judge(parent);
  if (first != verdict::open) return first == verdict::equal ? 1 : 0;
  const pair_tree tree{case_sensitive};
#if JNODE_SIZE_FIRST
  const erased_tree walked = erased_tree::of(tree);
  bounded_path<erased_tree, compare_window, compare_records> path(walked, window == compare_window,
                                                                  window, records);
#else
  bounded_path<pair_tree, compare_window, compare_records> path(tree, window == compare_window,
                                                                window, records);
#endif
  item_pair child{};
  bool more = tree.first_child(parent, &child);
  for (;;) {
    while (more) {
      const verdict v = judge(child);
      if (v == verdict::differ) return 0;
      if (v == verdict::open) {
        path.push(parent);
        parent = child;
        more = tree.first_child(parent, &child);
      } else {
        more = tree.next_child(parent, child, &child);
      }
    }
    if (path.empty()) return 1;
    const item_pair done = parent;  // all its children are equal
    parent = path.top();
    path.pop();
    more = tree.next_child(parent, done, &child);
  }
}

}  // namespace jnode_detail

using namespace jnode_detail;

namespace jnode_detail {

jnode* duplicate_with(const jnode* item, bool recurse, const allocation& memory) {
  return recurse ? duplicate_tree(item, memory) : duplicate_item(item, memory);
}

}  // namespace jnode_detail

extern "C" {

jnode* jnode_Duplicate(const jnode* item, jnode_bool recurse) {
  if (item == nullptr) return nullptr;
  return duplicate_with(item, recurse != 0, heap_allocation());
}

jnode_bool jnode_Compare(const jnode* a, const jnode* b, jnode_bool case_sensitive) {
  return compare_trees(a, b, case_sensitive, compare_window, compare_records);
}

}  // extern "C"

namespace jnode_detail {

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

}  // namespace jnode_detail
