// UTF-8 validation over a range and the decoding of \u escapes, for the
// reader's strings and comments. Plain byte loops: the reader's fast paths
// find the bytes that need them, so these see only what is left.
#include "utf8.h"

#include <cstdint>

namespace jnode_detail {

// Returns the lead byte of the bad sequence, not the byte that broke it: for E2 82 41 the result
// points at E2. An empty range gives null.
const unsigned char* find_invalid_utf8(const unsigned char* p, const unsigned char* end) {
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const size_t length = utf8_sequence(p, end);
    if (length == 0) return p;
    p += length;
  }
  return nullptr;
}

// Stops at the first byte that is not a digit and then leaves `*code` untouched. There is no end
// pointer, so the caller must know that four bytes are readable.
bool parse_hex4(const unsigned char* input, unsigned int* code) {
  unsigned int h = 0;
  for (size_t i = 0; i < 4; ++i) {
    const unsigned char c = input[i];
    unsigned int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = 10u + (c - 'A');
    } else if (c >= 'a' && c <= 'f') {
      digit = 10u + (c - 'a');
    } else {
      return false;
    }
    h = (h << 4) | digit;
  }
  *code = h;
  return true;
}

// Does not check that the input starts with a backslash and u; it only skips those two bytes. On a
// 0 return `*output_pointer` has not moved and nothing was written.
unsigned char utf16_literal_to_utf8(const unsigned char* input_pointer,
                                    const unsigned char* input_end,
                                    unsigned char** output_pointer) {
  if (input_end - input_pointer < 6) return 0;
  unsigned int first_code;
  if (!parse_hex4(input_pointer + 2, &first_code)) return 0;
  if (first_code >= 0xDC00 && first_code <= 0xDFFF) return 0;  // lone low surrogate

  uint32_t codepoint;
  unsigned char sequence_length;
  if (first_code >= 0xD800 && first_code <= 0xDBFF) {
    const unsigned char* second = input_pointer + 6;
    unsigned int second_code;
    // The length test must come first, since `second` may equal `input_end`.
    if (input_end - second < 6 || second[0] != '\\' || second[1] != 'u' ||
        !parse_hex4(second + 2, &second_code) || second_code < 0xDC00 || second_code > 0xDFFF) {
      return 0;
    }
    // Each surrogate carries ten bits: D83D DE00 gives 0x3D << 10 | 0x200 = 0xF600, plus 0x10000 =
    // 0x1F600.
    codepoint = 0x10000 + (((first_code & 0x3FF) << 10) | (second_code & 0x3FF));
    sequence_length = 12;
  } else {
    codepoint = first_code;
    sequence_length = 6;
  }

  unsigned char utf8_length;
  unsigned char first_byte_mark;
  if (codepoint < 0x80) {
    utf8_length = 1;
    first_byte_mark = 0;
  } else if (codepoint < 0x800) {
    utf8_length = 2;
    first_byte_mark = 0xC0;
  } else if (codepoint < 0x10000) {
    utf8_length = 3;
    first_byte_mark = 0xE0;
  } else if (codepoint <= 0x10FFFF) {
    utf8_length = 4;
    first_byte_mark = 0xF0;
  } else {
    return 0;
  }
  unsigned char* out = *output_pointer;
  // Filled from the last byte back, six low bits at a time, leaving the top bits for the lead
  // byte: 0x20AC gives AC, then 82, then 2 | 0xE0 = E2.
  for (unsigned char i = utf8_length - 1; i > 0; --i) {
    out[i] = static_cast<unsigned char>((codepoint | 0x80) & 0xBF);
    codepoint >>= 6;
  }
  out[0] = static_cast<unsigned char>(codepoint | first_byte_mark);
  *output_pointer += utf8_length;
  return sequence_length;
}

}  // namespace jnode_detail
