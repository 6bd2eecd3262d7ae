/*
 * jnode/patch.h: addressing, patching and comparing documents.
 *
 * JSON Pointer (RFC 6901) names one item of a tree by a path of keys and
 * indices; JSON Patch (RFC 6902) is an array of operations applied all or
 * nothing; JSON Merge Patch (RFC 7396) is a partial document merged into a
 * target. Each has an apply and a diff that computes a patch between two
 * trees.
 *
 * The conventions of jnode/jnode.h hold here too: nothing is printed, a
 * function returning a pointer returns NULL on failure, and whoever receives
 * a tree releases it with jnode_Delete (text with jnode_free). No function
 * modifies `from`, `to` or `patch`: values are copied out of a patch, never
 * moved. A patch must not be part of the document it is applied to.
 * Member keys are matched byte for byte; where an object holds one key more
 * than once, the first member under it is the one addressed.
 *
 * Thread safety: as for the rest of the library. The functions keep no
 * state between calls (apart from the secret of their hash tables, made once
 * per process, safely from any thread); distinct documents may be patched
 * from distinct threads at once, and a document, patch or pair of trees only
 * read may be shared between threads.
 *
 * Depth and cost: no function here recurses on the depth of a tree; each
 * keeps its path in a small fixed array that grows through the hooks, so a
 * tree of any depth works on any thread's stack (what they copy is copied
 * by jnode_Duplicate). Objects are compared and merged through key indices
 * whose hash takes a secret made once per process, so the times below hold
 * for keys chosen to collide. Where a cost is not linear, it is said below.
 */
#ifndef JNODE_PATCH_H
#define JNODE_PATCH_H

#include "jnode/jnode.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ======================================================================== */
/* JSON Pointer                                                             */
/* ======================================================================== */

/* The item `pointer` names below `root`: "" is `root` itself, each "/token"
 * descends one level, "~1" in a token stands for '/' and "~0" for '~'. In an
 * array a token is an index, "0" or digits without a leading zero; "-" (the
 * position after the last element) names nothing. Keys compare byte for byte.
 * Returns an item owned by the tree; NULL when `root` or `pointer` is NULL,
 * the text is not a pointer (no leading '/', a '~' followed by anything but
 * '0' or '1') or it names nothing. Time: the pointer's length plus, at each
 * level, the siblings passed before the one named. */
JNODE_PUBLIC jnode* jnode_PointerGet(jnode* root, const char* pointer);

/* The pointer text from `root` to `target` ("" when they are the same item),
 * with '~' and '/' in keys escaped as "~0" and "~1". Returns a new
 * NUL-terminated text owned by the caller (release with jnode_free); NULL
 * when either argument is NULL, `target` is not in the tree below `root`,
 * the way to it passes through an object member without a key, or
 * allocation fails. Walks the tree without recursion; time linear in the
 * items before `target` in document order. */
JNODE_PUBLIC char* jnode_PointerOf(const jnode* root, const jnode* target);

/* ======================================================================== */
/* JSON Patch                                                               */
/* ======================================================================== */

/* Result codes of jnode_PatchApply (and jnode_MergePatchApply). */
enum {
  jnode_PatchOk = 0,
  jnode_PatchMalformed,      /* not an array of operation objects, unknown op, missing member */
  jnode_PatchInvalidPointer, /* a path or from that is not a JSON Pointer */
  jnode_PatchNotFound,       /* a location that does not exist where one must */
  jnode_PatchTestFailed,     /* a "test" operation whose value differs */
  jnode_PatchNoMemory
};

/* Applies the operations of `patch` (an array of objects with "op", "path"
 * and, as the op needs, "value" or "from") to the tree `*document`, in order:
 * add, remove, replace, move, copy and test. Members of an operation object
 * other than these are ignored; one of these given twice makes the operation
 * malformed.
 *  - add: into an object it adds the member or replaces the first member
 *    under that key in its place; into an array it inserts before the index
 *    given (which may equal the length) or appends for "-".
 *  - remove, replace: the location must exist; replace keeps its position.
 *  - move: remove then add; the very item moves (no copy), so pointers to it
 *    stay valid. A location into its own child does not exist once the item
 *    is removed: jnode_PatchNotFound. Moving a location onto itself changes
 *    nothing.
 *  - copy: adds a copy of the item at "from".
 *  - test: compares as jnode_Compare(..., 1) does (objects regardless of
 *    member order), except that numbers are equal only when they hold the
 *    same value: two Numbers the very same double (0 and -0 alike), an Int
 *    and a Number when the double is exactly the integer. 0.3 does not
 *    pass against 0.30000000000000004.
 * An add or replace at "" (or a move to it) makes a new root: `*document`
 * then changes and the old root is released. Removing "" is refused with
 * jnode_PatchNotFound (a document cannot be empty).
 * The list of a reference item belongs to another tree: an operation that
 * would add to it or take from it is refused with jnode_PatchNotFound
 * (test and copy may read through it).
 *
 * All or nothing: on any failure `*document` is exactly as before, the same
 * root and the very same items, so pointers into it stay valid. On success
 * every item no operation removed or replaced stays the same item; the items
 * removed or replaced are released. Values of `patch` are copied.
 *
 * Returns jnode_PatchOk, or the code of the first failing operation:
 * jnode_PatchMalformed (also for a NULL `document`, `*document` or `patch`,
 * or a patch that is not an array), jnode_PatchInvalidPointer,
 * jnode_PatchNotFound (also for an array token that is not an index),
 * jnode_PatchTestFailed or jnode_PatchNoMemory. On failure
 * `*failed_operation`, when `failed_operation` is not NULL, receives the
 * 0-based index of the operation that failed (0 when the arguments or the
 * patch as a whole are at fault); on success it is not written.
 *
 * Cost: not linear in general. Each operation finds its locations as
 * jnode_PointerGet does (so n operations into one n-member object cost
 * n * n); add, replace and copy copy their value; test is linear in the two
 * values, except that where an object repeats a key, each member under it is
 * compared once for each repeat of that key on the other side. */
JNODE_PUBLIC int jnode_PatchApply(jnode** document, const jnode* patch, size_t* failed_operation);

/* The text of a result code of jnode_PatchApply or jnode_MergePatchApply:
 * jnode_PatchMalformed "malformed operation", jnode_PatchInvalidPointer
 * "invalid JSON Pointer", jnode_PatchNotFound "no such location",
 * jnode_PatchTestFailed "test failed", jnode_PatchNoMemory "out of memory".
 * Static storage, never freed; NULL for jnode_PatchOk and unknown codes. */
JNODE_PUBLIC const char* jnode_PatchMessage(int code);

/* A patch (a new array of operations, owned by the caller: jnode_Delete)
 * that turns `from` into `to`: applied to a copy of `from`, it gives a tree
 * equal to `to` with numbers compared exactly, as "test" compares them (so
 * a number changed by one ulp gets its operation). Equal trees give []. One
 * changed member gives one operation; arrays are matched element by element
 * so that an insertion or removal does not rewrite the elements after it,
 * and a large difference between two arrays gives one replacement of the
 * array. Objects holding a key twice or a member without a key are replaced
 * whole when they differ. NULL when either argument is NULL or allocation
 * fails (nothing left allocated).
 * Cost: every container of both trees is hashed once, so that equal
 * subtrees are found without walking them again at each level; time and
 * memory are linear in the two trees, except that two arrays of n and m
 * elements that differ cost about (n + m) * 257 comparisons of elements
 * (beyond 256 insertions and removals the array is replaced whole), and
 * objects that repeat a key cost as in the test operation. */
JNODE_PUBLIC jnode* jnode_PatchDiff(const jnode* from, const jnode* to);

/* ======================================================================== */
/* JSON Merge Patch                                                         */
/* ======================================================================== */

/* Merges `patch` into `*target`: a patch that is not an object replaces the
 * target with a copy of itself; an object patch turns a target that is not
 * an object into an empty object, then for each member removes every member
 * of the target under that key when its value is null, and otherwise merges
 * the value into the first member under that key (adding it when absent)
 * and removes the later members under it, so one remains.
 * A NULL `*target` counts as no document: the result is the patch's value.
 * A reference object in the target is merged into an owned copy of itself,
 * so the tree it shares with is never changed.
 * Returns jnode_PatchOk; jnode_PatchMalformed when `target` or `patch` is
 * NULL; jnode_PatchNoMemory on allocation failure, with `*target` exactly
 * as before. `*target` changes only when the root is replaced (the old root
 * is then released); members not named by the patch stay the same items.
 * Cost: linear in the patch and in each target object it merges into; a
 * target object the patch names k times (a repeated key in the patch) is
 * read k times. */
JNODE_PUBLIC int jnode_MergePatchApply(jnode** target, const jnode* patch);

/* A merge patch (a new tree owned by the caller: jnode_Delete) that turns
 * `from` into `to` under jnode_MergePatchApply. When `to` is not an object,
 * or `from` is not, the patch is a copy of `to`. Members equal on both sides
 * (numbers compared exactly, as by "test") are left out, so equal objects
 * give {}; where an object of `from` holds a key twice, every key of the
 * matching `to` object is set again, which leaves one member under each. NULL when an argument is NULL, on
 * allocation failure, or when `to` holds a null member value, reached from
 * the root through objects only, that the patch would have to set (a null
 * in a merge patch removes a key instead; nulls inside arrays travel with
 * their array, and a null already in `from` at the same place needs no
 * setting). Cost: linear in the two trees, except for objects that repeat
 * a key, which cost as in the test operation of jnode_PatchApply. */
JNODE_PUBLIC jnode* jnode_MergePatchDiff(const jnode* from, const jnode* to);

#ifdef __cplusplus
}
#endif

#endif /* JNODE_PATCH_H */
