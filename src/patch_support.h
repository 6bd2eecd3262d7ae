// What the pointer, patch and merge patch sources share: a growable scratch
// array and a text buffer on the hooks, pointer token reading, and the undo
// journal that makes both applies all or nothing. Internal, never installed.
#ifndef JNODE_PATCH_SUPPORT_H
#define JNODE_PATCH_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "internal.h"
#include "jnode/patch.h"

namespace jnode_detail {

// A growable array of trivially copyable T through the hooks. Growth fails
// softly (reserve returns false) and leaves the contents as they were.
template <class T>
class scratch {
 public:
  scratch() = default;
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;
  ~scratch() {
    if (data_ != nullptr) global_hooks.deallocate(data_);
  }

  bool reserve(size_t wanted) {
    if (wanted <= capacity_) return true;
    size_t capacity = capacity_ < 8 ? 8 : capacity_;
    while (capacity < wanted) {
      if (capacity > SIZE_MAX / 2 / sizeof(T)) return false;
      capacity *= 2;
    }
    auto* grown = static_cast<T*>(global_hooks.allocate(capacity * sizeof(T)));
    if (grown == nullptr) return false;
    if (size_ != 0) std::memcpy(static_cast<void*>(grown), data_, size_ * sizeof(T));
    if (data_ != nullptr) global_hooks.deallocate(data_);
    data_ = grown;
    capacity_ = capacity;
    return true;
  }
  bool push(const T& value) {
    if (size_ == capacity_ && !reserve(size_ + 1)) return false;
    data_[size_++] = value;
    return true;
  }
  // Only after a successful reserve.
  void push_reserved(const T& value) { data_[size_++] = value; }
  void pop() { --size_; }
  void resize_down(size_t size) { size_ = size; }
  T& back() { return data_[size_ - 1]; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Pointer text built up token by token, always NUL-terminated.
class path_text {
 public:
  path_text() { bytes_.push('\0'); }
  bool ok() const { return !bytes_.empty(); }
  size_t length() const { return bytes_.size() - 1; }
  const char* c_str() const { return &bytes_[0]; }
  // Appends "/" and the key, escaped.
  bool push_key(const char* key);
  bool push_index(size_t index);
  void truncate(size_t length) {
    bytes_.resize_down(length + 1);
    bytes_[length] = '\0';
  }

 private:
  bool push_byte(char c) {
    if (bytes_.empty()) return false;
    bytes_.back() = c;
    return bytes_.push('\0');
  }
  scratch<char> bytes_;
};

// One reference token of a pointer: [begin, end) of the raw, escaped text.
struct pointer_token {
  const char* begin;
  const char* end;
};

// Pointer text is "" or a sequence of "/token", where '~' is always followed
// by '0' or '1'.
bool is_pointer_text(const char* pointer);

// Splits off the token that starts after the '/' at `*cursor`; advances the
// cursor to the next '/' or the terminator. The text must be valid.
pointer_token next_token(const char** cursor);

// The token, unescaped, equals the key byte for byte.
bool token_equals(pointer_token token, const char* key);

// "0" or digits without a leading zero that fit in size_t.
bool token_index(pointer_token token, size_t* index);

inline bool token_is_dash(pointer_token token) {
  return token.end - token.begin == 1 && token.begin[0] == '-';
}

// The unescaped token as a new text through the hooks, or null.
char* token_key(pointer_token token);

// The first member whose key equals the token; keyless members are passed
// over (no token names them).
jnode* find_member(const jnode* object, pointer_token token);

// The child the token names in a container, or null.
jnode* find_child(const jnode* container, pointer_token token);

// List edits that keep the sibling-list invariant and never allocate.
// `prev` null links the item first.
void link_after(jnode* parent, jnode* prev, jnode* item);
// Unlinks `item` from `parent` and returns its predecessor (null if first).
jnode* unlink_item(jnode* parent, jnode* item);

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

// The members of one object by key, for the diffs: the first member under
// each key, found in constant time on average. Small objects are scanned.
class key_index {
 public:
  // False on allocation failure.
  bool build(const jnode* object);
  const jnode* find(const char* key) const;
  // A key held twice or a member without a key: no pointer names every
  // member, so the object can only be replaced whole.
  bool irregular() const { return irregular_; }

 private:
  static constexpr size_t scan_limit = 8;
  const jnode* object_ = nullptr;
  size_t count_ = 0;
  size_t mask_ = 0;
  bool irregular_ = false;
  scratch<const jnode*> slots_;
};

uint64_t hash_text(const char* text);

// A deep copy without the key (and without the constant-key flag).
jnode* copy_value(const jnode* value);

// The first member whose key equals `name` byte for byte; keyless members
// are passed over.
const jnode* member_named(const jnode* object, const char* name);

}  // namespace jnode_detail

#endif  // JNODE_PATCH_SUPPORT_H
