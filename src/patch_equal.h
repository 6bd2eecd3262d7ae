// Equality of values as the patch module decides it: the "test" operation
// and both diffs. The answers are those of jnode_Compare(a, b, 1) but for
// numbers, which are equal only as the same value; found in time linear in
// the two values through key indices and without recursion.
#ifndef JNODE_PATCH_EQUAL_H
#define JNODE_PATCH_EQUAL_H

#include "internal.h"

namespace jnode_detail {

// The one number rule of the patch module: equal only when both hold the
// same value. Two Ints by value, two Numbers as the same double (0 and -0
// alike, NaN never), an Int and a Number when the double is exactly the
// integer: a change of one ulp is a change. Every number comparison of test
// and the diffs comes here, so changing the rule is a change of this
// function alone.
bool same_number(const jnode* a, const jnode* b);

// 1 when equal, 0 when not, -1 when the walk could not get memory.
// Objects match regardless of member order; where an object repeats a key,
// every member under it must equal the other side's first one, which makes
// such a member cost once per repeat of its key on the other side.
int equal_values(const jnode* a, const jnode* b);

}  // namespace jnode_detail

#endif  // JNODE_PATCH_EQUAL_H
