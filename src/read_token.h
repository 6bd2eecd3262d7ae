// The reader's token functions as the stream calls them: one scalar (string,
// number or literal) or one run of blanks and comments, read by the very
// code the one-shot reader runs, over a piece of text that holds the whole
// token. The stream finds where tokens end across its chunks; what a token
// means, and every message and fault position, stays the reader's.
#ifndef JNODE_READ_TOKEN_H
#define JNODE_READ_TOKEN_H

#include <cstddef>

#include "internal.h"

namespace jnode_detail {

// `end`: past the token on success; on failure the reader's fault offset
// (which may be one past the last byte, as for the one-shot reader).
struct token_read {
  bool ok;
  size_t end;
  int code;  // a jnode_Error code; jnode_ErrorNone on success
};

// The scalar value starting at text[0] (any byte but '[' and '{') into the
// zero-filled `item`, under the reader flags; a string's decoded length goes
// to `string_length`. A string's text comes from `hooks`.
token_read read_scalar_token(const unsigned char* text, size_t length, unsigned flags, jnode* item,
                             size_t* string_length, const internal_hooks& hooks);

// Blanks and comments from text[0] under the reader flags, which must hold
// JNODE_PARSE_COMMENTS; `end` is the first byte of neither.
token_read skip_comment_token(const unsigned char* text, size_t length, unsigned flags);

}  // namespace jnode_detail

#endif  // JNODE_READ_TOKEN_H
