// JSON Pointer text as the pointer, patch and diff sources read and write
// it: reference tokens split off one at a time, compared with keys and read
// as indices, and pointer text built up token by token.
#ifndef JNODE_POINTER_H
#define JNODE_POINTER_H

#include <cstddef>

#include "internal.h"
#include "scratch.h"

namespace jnode_detail {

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

}  // namespace jnode_detail

#endif  // JNODE_POINTER_H
