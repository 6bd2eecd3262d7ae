// Sets of object keys: the reader's duplicate-key check and the patch
// module's index of an object's members by key share one open-addressing
// hash set, kept at most half full. A set may start in slots its owner
// provides (the reader's, on its own stack frame) and moves to blocks from
// its allocation as it grows: the hooks, or the arena a parse reads into. It borrows the key texts; it never copies them.
#ifndef JNODE_KEY_SET_H
#define JNODE_KEY_SET_H

#include <cstddef>
#include <cstdint>

#include "arena.h"
#include "internal.h"

namespace jnode_detail {

// One held key. Keys are compared as `length` bytes, so a key read with an
// escaped NUL in it stays itself.
struct key_slot {
  const char* key;  // null: a free slot
  size_t length;
  size_t hash;
  const jnode* member;  // what the key names, for users that keep one
};

// The secret of a keyed hash. Keys of objects come from input, so a hash an
// attacker can predict lets them pick keys that all land in one slot; with
// a secret they cannot.
struct hash_seed {
  uint64_t k0;
  uint64_t k1;
};

// The process's seed, made once from the operating system's random source
// where there is one (getrandom, getentropy), else from the addresses of
// code and data, the stack and the clock; on bare metal, which has no random
// source and maybe no clock, from the addresses alone, so one firmware image
// always has the same seed there. Cheap after the first call; a
// thread that asks while another is making it gets a seed of its own for
// that call, so a table must keep the seed it was built with.
hash_seed process_seed();

// SipHash-1-3 of `length` bytes at `data` under `seed`.
uint64_t keyed_hash(const hash_seed& seed, const void* data, size_t length);

// The hash a key_set files a key under.
inline size_t key_hash(const hash_seed& seed, const char* key, size_t length) {
  return static_cast<size_t>(keyed_hash(seed, key, length));
}

class key_set {
 public:
  // Starts in `slots` (`capacity` of them, a power of two; none at all is
  // allowed), which must outlive the set.
  key_set(const allocation& memory, key_slot* slots, size_t capacity);
  key_set() : key_set(heap_allocation(), nullptr, 0) {}
  ~key_set();
  key_set(const key_set&) = delete;
  key_set& operator=(const key_set&) = delete;

  // Room for `count` keys in one block, so that inserting them allocates
  // nothing more; false on allocation failure.
  bool reserve(size_t count);
  // 1 when the key was new and is now held, 0 when it was held already
  // (`*held`, when given, names its slot), -1 when the set could not grow.
  int insert(const char* key, size_t length, const jnode* member, key_slot** held = nullptr);
  // The slot holding the key, or null.
  key_slot* find(const char* key, size_t length) const;
  size_t size() const { return count_; }

 private:
  bool grow(size_t capacity);

  allocation memory_;
  hash_seed seed_;
  key_slot* slots_;
  size_t capacity_;
  size_t count_ = 0;
  bool owned_ = false;  // slots_ came from memory_
};

// The members of one object by key: the first member under each key, found
// in constant time on average. Small objects are scanned.
class key_index {
 public:
  // False on allocation failure.
  bool build(const jnode* object);
  const jnode* find(const char* key) const;
  // A key held twice or a member without a key: no pointer names every
  // member, so the object can only be replaced whole.
  bool irregular() const { return irregular_; }
  size_t size() const { return count_; }

 private:
  static constexpr size_t scan_limit = 8;
  const jnode* object_ = nullptr;
  size_t count_ = 0;
  bool irregular_ = false;
  key_set set_;
};

}  // namespace jnode_detail

#endif  // JNODE_KEY_SET_H
