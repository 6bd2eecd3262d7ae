// The undo journal that makes the patch and merge patch applies all or
// nothing: each change to the document is recorded before it is made, so
// that a failure at any point can be undone in reverse without allocating.
#ifndef JNODE_JOURNAL_H
#define JNODE_JOURNAL_H

#include <cstddef>

#include "internal.h"
#include "scratch.h"

namespace jnode_detail {

// The undo journal of an apply. Each change to the document is recorded
// before it is made (the entry's room is reserved first), so that a failure
// at any point can be undone in reverse without allocating. Items the apply
// made are released on rollback; items it took out are released on commit.
class undo_journal {
 public:
  explicit undo_journal(jnode** root) : root_(root) {}
  ~undo_journal();
  undo_journal(const undo_journal&) = delete;
  undo_journal& operator=(const undo_journal&) = delete;

  // Room for `count` more entries; false on allocation failure.
  bool reserve(size_t count) { return entries_.reserve(entries_.size() + count); }

  // Each performs the change and records it; room must have been reserved.
  // A new item (`made`) is released on rollback.
  void link(jnode* parent, jnode* prev, jnode* item, bool made);
  // Takes `item` out of its parent and returns its predecessor; with
  // `discard` it is released on commit.
  jnode* unlink(jnode* parent, jnode* item, bool discard);
  // Gives `item` the key `key` (already allocated, owned) or none.
  void set_key(jnode* item, char* key);
  // Makes `root` the document root; the old root is released on commit,
  // a made root on rollback.
  void set_root(jnode* root, bool made, bool discard_old);

  void commit();
  void rollback();

 private:
  enum kind : unsigned char { linked, unlinked, keyed, rooted };
  struct entry {
    kind what;
    bool made;     // linked/rooted: the apply made the item
    bool discard;  // unlinked/rooted: release the item (old root) on commit
    jnode* parent;
    jnode* prev;
    jnode* item;
    char* key;  // keyed: the old key
    int type;   // keyed: the old type (for the constant-key flag)
  };
  jnode** root_;
  scratch<entry> entries_;
  bool done_ = false;
};

}  // namespace jnode_detail

#endif  // JNODE_JOURNAL_H
