// UTF-8 and the \u escapes of JSON text: the length of one well-formed
// sequence, the first byte that breaks well-formedness in a range, and the
// decoding of a \u escape (or a surrogate pair of them) into UTF-8.
//
// The sequence length is inline: the strict reader asks it for every
// multi-byte character it cannot settle itself.
#ifndef JNODE_UTF8_H
#define JNODE_UTF8_H

#include <cstddef>

namespace jnode_detail {

// The length of the well-formed UTF-8 sequence at `p`, whose first byte is
// above 0x7F, or 0: no stray continuation byte, no overlong form, no encoded
// surrogate, nothing above U+10FFFF, nothing cut short by `end`.
inline size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
  const unsigned char lead = p[0];
  const size_t available = static_cast<size_t>(end - p);
  auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  if (lead < 0xC2) return 0;  // a continuation byte, or the lead of an overlong pair
  if (lead < 0xE0) return available >= 2 && continuation(p[1]) ? 2 : 0;
  if (lead < 0xF0) {
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;   // E0 80..9F is overlong
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;  // ED A0..BF are surrogates
    return available >= 3 && p[1] >= low && p[1] <= high && continuation(p[2]) ? 3 : 0;
  }
  if (lead < 0xF5) {
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;   // F0 80..8F is overlong
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;  // F4 90.. is above U+10FFFF
    return available >= 4 && p[1] >= low && p[1] <= high && continuation(p[2]) && continuation(p[3])
               ? 4
               : 0;
  }
  return 0;
}

// The first byte of [p, end) that does not belong to well-formed UTF-8, or
// null. Byte by byte: only comments, which are short and rare, use it.
const unsigned char* find_invalid_utf8(const unsigned char* p, const unsigned char* end);

// The four bytes at `input` as a 16-bit value; false unless all are
// hexadecimal digits.
bool parse_hex4(const unsigned char* input, unsigned int* code);

// Decodes the "\u" escape at `input_pointer` (a surrogate pair takes two),
// writes its UTF-8 form (up to four bytes) and advances `*output_pointer`.
// Returns the input bytes consumed (6 or 12), or 0 for a malformed escape;
// nothing at or past `input_end` is read.
unsigned char utf16_literal_to_utf8(const unsigned char* input_pointer,
                                    const unsigned char* input_end, unsigned char** output_pointer);

}  // namespace jnode_detail

#endif  // JNODE_UTF8_H
