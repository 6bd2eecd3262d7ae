// The patch module's equality: pairs still to compare wait on a stack of
// their own, arrays as a pair of sibling cursors, objects as the member
// pairs their key indices give.
#include "patch_equal.h"

#include <cstring>

#include "key_set.h"
#include "scratch.h"

namespace jnode_detail {

namespace {

// The Int's value exactly: the double is an integer inside the 64-bit range
// that converts to that very value (an Int's own valuedouble is only its
// nearest double, so it cannot decide).
bool int_equals_double(int64_t integer, double number) {
  if (!(number >= -0x1p63 && number < 0x1p63)) return false;  // NaN fails too
  const auto truncated = static_cast<int64_t>(number);
  return static_cast<double>(truncated) == number && truncated == integer;
}

}  // namespace

bool same_number(const jnode* a, const jnode* b) {
  const bool a_int = kind_of(a) == jnode_Int;
  const bool b_int = kind_of(b) == jnode_Int;
  if (a_int && b_int) return a->valueint == b->valueint;
  if (a_int) return int_equals_double(a->valueint, b->valuedouble);
  if (b_int) return int_equals_double(b->valueint, a->valuedouble);
  return a->valuedouble == b->valuedouble;
}

namespace {

// A pair to compare; with `siblings`, the pairs after it in two arrays
// follow, the one list ending exactly where the other does.
struct pending_pair {
  const jnode* a;
  const jnode* b;
  bool siblings;
};

using pair_stack = scratch<pending_pair, 32>;

bool is_number(int kind) { return kind == jnode_Int || kind == jnode_Number; }

// Each kind code is one bit of the low byte; any other value is no kind.
bool is_known_kind(int kind) { return kind != 0 && (kind & (kind - 1)) == 0; }

// 1 or 0 for two items compared alone; 2 for two containers whose children
// decide. The very same item is equal to itself whatever it holds.
int compare_alone(const jnode* a, const jnode* b) {
  if (a == nullptr || b == nullptr) return 0;
  const int kind = kind_of(a);
  if (!is_known_kind(kind)) return 0;
  if (kind != kind_of(b)) return is_number(kind) && is_number(kind_of(b)) && same_number(a, b);
  if (a == b) return 1;
  switch (kind) {
    case jnode_Null:
      return 1;
    case jnode_Bool:
      return a->valueint == b->valueint;
    case jnode_Int:
    case jnode_Number:
      return same_number(a, b);
    case jnode_String:
    case jnode_Raw:
      return a->valuestring != nullptr && b->valuestring != nullptr &&
             std::strcmp(a->valuestring, b->valuestring) == 0;
    default:
      return 2;
  }
}

bool has_keyless(const jnode* object) {
  for (const jnode* member = object->child; member != nullptr; member = member->next) {
    if (member->string == nullptr) return true;
  }
  return false;
}

// A pair found below two containers: compared at once when that settles
// it, else left on the stack. 0 when it differs, -1 without memory.
int settle_or_push(const jnode* a, const jnode* b, pair_stack* stack) {
  const int alone = compare_alone(a, b);
  if (alone != 2) return alone;
  return stack->push({a, b, false}) ? 1 : -1;
}

// Pushes the member pairs of two objects: each member with the first one
// under its key on the other side. A member that is itself the first under
// its key was paired already from the other side. 0 when a key is missing.
int push_members(const jnode* a, const jnode* b, pair_stack* stack) {
  if (has_keyless(a) || has_keyless(b)) return 0;  // no lookup finds them
  key_index in_a;
  key_index in_b;
  if (!in_a.build(a) || !in_b.build(b)) return -1;
  // Without repeats, finding each key of `a` in `b` pairs the keys one to
  // one; equal counts then leave no key of `b` out.
  const bool repeats = in_a.irregular() || in_b.irregular();
  if (!repeats && in_a.size() != in_b.size()) return 0;
  for (const jnode* member = a->child; member != nullptr; member = member->next) {
    const jnode* match = in_b.find(member->string);
    if (match == nullptr) return 0;
    const int settled = settle_or_push(member, match, stack);
    if (settled != 1) return settled;
  }
  if (!repeats) return 1;
  for (const jnode* member = b->child; member != nullptr; member = member->next) {
    const jnode* match = in_a.find(member->string);
    if (match == nullptr) return 0;
    if (in_b.find(member->string) == member) continue;
    const int settled = settle_or_push(match, member, stack);
    if (settled != 1) return settled;
  }
  return 1;
}

}  // namespace

int equal_values(const jnode* a, const jnode* b) {
  pair_stack stack;
  if (!stack.push({a, b, false})) return -1;
  while (!stack.empty()) {
    const pending_pair pair = stack.back();
    stack.pop();
    if (pair.siblings) {
      const jnode* next_a = pair.a->next;
      const jnode* next_b = pair.b->next;
      if ((next_a == nullptr) != (next_b == nullptr)) return 0;
      if (next_a != nullptr && !stack.push({next_a, next_b, true})) return -1;
    }
    const int alone = compare_alone(pair.a, pair.b);
    if (alone != 2) {
      if (alone == 0) return 0;
      continue;
    }
    if (kind_of(pair.a) == jnode_Array) {
      const jnode* first_a = pair.a->child;
      const jnode* first_b = pair.b->child;
      if ((first_a == nullptr) != (first_b == nullptr)) return 0;
      if (first_a != nullptr && !stack.push({first_a, first_b, true})) return -1;
      continue;
    }
    const int members = push_members(pair.a, pair.b, &stack);
    if (members != 1) return members;
  }
  return 1;
}

}  // namespace jnode_detail
