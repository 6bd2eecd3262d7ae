// The sibling-list edits that are not on the reader's hot path: linking
// after a given child, unlinking and replacing. Each keeps the first child's
// prev naming the last child.
#include "list.h"

namespace jnode_detail {

void list_link_after(jnode* parent, jnode* prev, jnode* item) {
  jnode* first = parent->child;
  if (first == nullptr) {
    parent->child = item;
    item->prev = item;
    item->next = nullptr;
  } else if (prev == nullptr) {
    item->next = first;
    item->prev = first->prev;  // the last child
    first->prev = item;
    parent->child = item;
  } else {
    item->prev = prev;
    item->next = prev->next;
    if (prev->next != nullptr) {
      prev->next->prev = item;
    } else {
      first->prev = item;
    }
    prev->next = item;
  }
}

jnode* list_unlink(jnode* parent, jnode* item) {
  const bool first = item == parent->child;
  jnode* prev = first ? nullptr : item->prev;
  if (!first) prev->next = item->next;
  // For the first child this hands the last-child name to its successor.
  if (item->next != nullptr) item->next->prev = item->prev;
  if (first) {
    parent->child = item->next;
  } else if (item->next == nullptr) {
    parent->child->prev = prev;
  }
  item->prev = nullptr;
  item->next = nullptr;
  return prev;
}

void list_replace(jnode* parent, jnode* item, jnode* replacement) {
  replacement->next = item->next;
  replacement->prev = item->prev;
  if (replacement->next != nullptr) replacement->next->prev = replacement;
  if (item == parent->child) {
    if (item->prev == item) replacement->prev = replacement;
    parent->child = replacement;
  } else {
    replacement->prev->next = replacement;
    if (replacement->next == nullptr) parent->child->prev = replacement;
  }
  item->next = nullptr;
  item->prev = nullptr;
}

}  // namespace jnode_detail
