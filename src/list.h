// The sibling list every container holds: children linked by next and prev,
// the last child's next null and the first child's prev naming the last, so
// that appending, detaching and replacing by pointer take constant time.
// Every edit of a list in the library goes through these functions; none of
// them allocates. A reference's list is borrowed from another tree and its
// head may name no last child (a null prev), which the append respects.
#ifndef JNODE_LIST_H
#define JNODE_LIST_H

#include "jnode/jnode.h"

namespace jnode_detail {

// The last child of `parent`, or null when it has none.
inline jnode* list_last(const jnode* parent) {
  return parent->child != nullptr ? parent->child->prev : nullptr;
}

// The child before `item` in `parent`, or null when `item` comes first.
inline jnode* list_prev(const jnode* parent, const jnode* item) {
  return item == parent->child ? nullptr : item->prev;
}

// A list built front to back, as the reader makes one: `item` goes after
// `last`, and the head learns its last child once, from list_close.
inline void list_chain(jnode* last, jnode* item) {
  last->next = item;
  item->prev = last;
}
inline void list_close(jnode* first, jnode* last) {
  if (first != nullptr) first->prev = last;
}

// Links `item` after the last child. False, with nothing changed, when the
// head names no last child (a borrowed list).
inline bool list_append(jnode* parent, jnode* item) {
  jnode* first = parent->child;
  if (first == nullptr) {
    parent->child = item;
    item->prev = item;
    item->next = nullptr;
    return true;
  }
  if (first->prev == nullptr) return false;
  list_chain(first->prev, item);
  first->prev = item;
  return true;
}

// Links `item` directly after `prev`, or first when `prev` is null.
void list_link_after(jnode* parent, jnode* prev, jnode* item);

// Links `item` directly before the child `at`.
inline void list_insert_before(jnode* parent, jnode* at, jnode* item) {
  list_link_after(parent, list_prev(parent, at), item);
}

// Takes `item` out of `parent`'s list (its own links cleared) and returns
// its predecessor, or null when it came first.
jnode* list_unlink(jnode* parent, jnode* item);

// Puts `replacement` where `item` is; `item` leaves with its links cleared.
void list_replace(jnode* parent, jnode* item, jnode* replacement);

}  // namespace jnode_detail

#endif  // JNODE_LIST_H
