// The undo journal: recording each change of an apply, and either releasing
// what the apply took out (commit) or putting every item back where it was
// and releasing what the apply made (rollback). Neither allocates.
#include "journal.h"

#include "list.h"

namespace jnode_detail {

void undo_journal::link(jnode* parent, jnode* prev, jnode* item, bool made) {
  list_link_after(parent, prev, item);
  entries_.push_reserved({linked, made, false, parent, prev, item, nullptr, 0});
}

jnode* undo_journal::unlink(jnode* parent, jnode* item, bool discard) {
  // list_unlink clears the item's own links, so the returned predecessor is the only record of its
  // place; null means it came first.
  jnode* prev = list_unlink(parent, item);
  entries_.push_reserved({unlinked, false, discard, parent, prev, item, nullptr, 0});
  return prev;
}

void undo_journal::set_key(jnode* item, char* key) {
  // The entry must copy the old key and type before the two assignments below overwrite them.
  entries_.push_reserved({keyed, false, false, nullptr, nullptr, item, item->string, item->type});
  item->string = key;
  item->type &= ~borrowed_key;
}

void undo_journal::set_root(jnode* root, bool made, bool discard_old) {
  // For a root change, parent holds the new root and item the old one, so commit deletes item and
  // rollback deletes parent.
  entries_.push_reserved({rooted, made, discard_old, root, nullptr, *root_, nullptr, 0});
  *root_ = root;
}

void undo_journal::commit() {
  for (size_t i = 0; i < entries_.size(); ++i) {
    const entry& step = entries_[i];
    switch (step.what) {
      case keyed:
        // The saved type decides, because set_key has since changed the flags on the item itself.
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
  // Newest first, so each recorded predecessor is back in place when needed: with children A, B,
  // unlinking B (prev A) then A (prev null) is undone by linking A first, then B after A.
  for (size_t i = entries_.size(); i-- > 0;) {
    const entry& step = entries_[i];
    switch (step.what) {
      case linked:
        list_unlink(step.parent, step.item);
        break;
      case unlinked:
        list_link_after(step.parent, step.prev, step.item);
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
  // An early return without commit thus still restores the document; after commit or an explicit
  // rollback, done_ makes this a no-op.
  if (!done_) rollback();
}

}  // namespace jnode_detail
