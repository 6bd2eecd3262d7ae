// Deep copy (onto the heap or into an arena) and structural comparison (the
// double equality rule itself is in internal.h). Both tree walks recurse once
// per nesting level and iterate along each sibling list, keeping each frame
// to a few pointers.
#include <cmath>
#include <cstring>

#include "arena.h"
#include "internal.h"

using namespace jnode_detail;

namespace {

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

jnode* duplicate_tree(const jnode* item, const allocation& memory) {
  jnode* copy = duplicate_item(item, memory);
  if (copy == nullptr) return nullptr;
  for (const jnode* child = item->child; child != nullptr; child = child->next) {
    jnode* child_copy = duplicate_tree(child, memory);
    if (child_copy == nullptr) {
      jnode_Delete(copy);  // takes the children copied so far with it
      return nullptr;
    }
    add_item_to_array(copy, child_copy);
  }
  return copy;
}

// The kind two items are compared as, or jnode_Invalid when they cannot be
// equal: an Int meets a Number as a Number; flags play no part.
int comparison_kind(const jnode* a, const jnode* b) {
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

bool compare_items(const jnode* a, const jnode* b, jnode_bool case_sensitive);

// Every member of `a` has a match in `b` under the same key (first found).
bool members_found_in(const jnode* a, const jnode* b, jnode_bool case_sensitive) {
  for (const jnode* member = a->child; member != nullptr; member = member->next) {
    const jnode* match = get_object_item(b, member->string, case_sensitive);
    if (match == nullptr || !compare_items(member, match, case_sensitive)) return false;
  }
  return true;
}

// The pass back from `b` to `a`, once members_found_in(a, b) has held. A
// member of `b` that is the first under its key was already compared with
// the first match in `a` (key matching is an equivalence and the comparison
// symmetric), so only its key is looked up again; comparing it once more
// would double the work at every nesting level, 2^depth for nested objects.
// Later members under a repeated key still get their own comparison.
bool members_found_back(const jnode* b, const jnode* a, jnode_bool case_sensitive) {
  for (const jnode* member = b->child; member != nullptr; member = member->next) {
    const jnode* match = get_object_item(a, member->string, case_sensitive);
    if (match == nullptr) return false;
    if (get_object_item(b, member->string, case_sensitive) == member) continue;
    if (!compare_items(member, match, case_sensitive)) return false;
  }
  return true;
}

bool compare_items(const jnode* a, const jnode* b, jnode_bool case_sensitive) {
  if (a == nullptr || b == nullptr || kind_of(a) == jnode_Invalid) return false;
  const int kind = comparison_kind(a, b);
  if (kind == jnode_Invalid) return false;
  if (a == b) return true;
  switch (kind) {
    case jnode_Bool:
    case jnode_Int:
      return a->valueint == b->valueint;
    case jnode_Null:
      return true;
    case jnode_Number:
      return compare_double(a->valuedouble, b->valuedouble) != 0;
    case jnode_String:
    case jnode_Raw:
      return a->valuestring != nullptr && b->valuestring != nullptr &&
             std::strcmp(a->valuestring, b->valuestring) == 0;
    case jnode_Array: {
      const jnode* x = a->child;
      const jnode* y = b->child;
      for (; x != nullptr && y != nullptr; x = x->next, y = y->next) {
        if (!compare_items(x, y, case_sensitive)) return false;
      }
      return x == y;  // both lists ended together
    }
    case jnode_Object:
      return members_found_in(a, b, case_sensitive) && members_found_back(b, a, case_sensitive);
    default:
      return false;
  }
}

}  // namespace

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
  return compare_items(a, b, case_sensitive) ? 1 : 0;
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
