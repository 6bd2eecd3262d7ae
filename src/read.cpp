// The reader: the cursor over one text, whitespace and byte order mark,
// values, arrays and objects under a nesting limit, number and string
// scanning, and the per-thread record of the last failure.
//
// One forward pass, no backtracking: the first byte that does not fit ends
// the parse, the partial tree is released and the position is recorded.
// Every read of the text is bounded by the given length, never by a NUL.
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "arena.h"
#include "internal.h"

namespace jnode_detail {
namespace {

// Where the last failed parse of this thread stopped. Per thread so that
// concurrent parses of different texts do not race on one record.
struct error {
  const unsigned char* json;
  size_t position;
  const char* message;  // constant text; null with json
};
thread_local error global_error = {nullptr, 0, nullptr};

struct key_set;

struct parse_buffer {
  const unsigned char* content;
  size_t length;
  size_t offset;
  size_t depth;
  allocation memory;    // where the tree's items and texts come from
  const char* message;  // why the parse failed, set where it fails
  // Reader options; only the readers instantiated for options look at them.
  unsigned flags;
  size_t string_length;  // decoded length of the last string read
  key_set* keys;         // the keys of the innermost open object
};

constexpr size_t nesting_limit = 1000;

inline bool can_read(const parse_buffer* buffer, size_t size) {
  return buffer->offset + size <= buffer->length;
}
inline bool can_access_at_index(const parse_buffer* buffer, size_t index) {
  return buffer->offset + index < buffer->length;
}
inline const unsigned char* buffer_at_offset(const parse_buffer* buffer) {
  return buffer->content + buffer->offset;
}
// True when the byte under the cursor is inside the text and equals `c`.
inline bool at_byte(const parse_buffer* buffer, unsigned char c) {
  return can_access_at_index(buffer, 0) && *buffer_at_offset(buffer) == c;
}

// First byte in [p, end) above 0x20, or end; sixteen bytes at a time where
// SSE2 exists (a byte is blank when its unsigned minimum with 0x20 is itself).
const unsigned char* skip_blank_run(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i blank = _mm_cmpeq_epi8(_mm_min_epu8(chunk, space), chunk);
    const unsigned mask = ~static_cast<unsigned>(_mm_movemask_epi8(blank)) & 0xFFFF;
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  while (p < end && *p <= 0x20) ++p;
  return p;
}

// Most skips find no blank or a single one, so those are settled inline.
inline parse_buffer* buffer_skip_whitespace(parse_buffer* buffer) {
  if (buffer == nullptr || buffer->content == nullptr) return nullptr;
  const unsigned char* const content = buffer->content;
  const size_t length = buffer->length;
  size_t offset = buffer->offset;
  if (offset >= length || content[offset] > 0x20) return buffer;
  if (++offset < length && content[offset] > 0x20) {
    buffer->offset = offset;
    return buffer;
  }
  offset = static_cast<size_t>(skip_blank_run(content + offset, content + length) - content);
  // A skip that runs off the end leaves the cursor on the last byte.
  if (offset == length) --offset;
  buffer->offset = offset;
  return buffer;
}

// The reader is instantiated three times: the default reader, which looks
// at no flag; strict reading alone, the validator's case, with its rules
// fixed at compile time; and any other set of flags, tested as it goes.
constexpr int default_mode = 0;
constexpr int strict_mode = 1;
constexpr int any_flags = 2;

template <int Mode>
inline bool flag_on(const parse_buffer* buffer, unsigned flag) {
  if constexpr (Mode == default_mode) {
    return false;
  } else if constexpr (Mode == strict_mode) {
    return flag == JNODE_PARSE_STRICT;
  } else {
    return (buffer->flags & flag) != 0;
  }
}

// The blanks of strict mode: space, tab, line feed and carriage return.
constexpr uint64_t strict_blanks =
    (uint64_t{1} << ' ') | (uint64_t{1} << '\t') | (uint64_t{1} << '\n') | (uint64_t{1} << '\r');
inline bool is_strict_blank(unsigned char c) {
  return c <= 0x20 && ((strict_blanks >> c) & 1) != 0;
}

// First byte in [p, end) that is not a strict blank, or end. Indentation is
// mostly a line feed and a few blanks, settled before the wide loop.
inline const unsigned char* skip_strict_blank_run(const unsigned char* p,
                                                  const unsigned char* end) {
  for (int i = 0; i < 4; ++i) {
    if (p == end || !is_strict_blank(*p)) return p;
    ++p;
  }
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i carriage_return = _mm_set1_epi8('\r');
  while (end - p >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i blank = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(chunk, space), _mm_cmpeq_epi8(chunk, tab)),
        _mm_or_si128(_mm_cmpeq_epi8(chunk, line_feed), _mm_cmpeq_epi8(chunk, carriage_return)));
    const unsigned mask = ~static_cast<unsigned>(_mm_movemask_epi8(blank)) & 0xFFFF;
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  while (p < end && is_strict_blank(*p)) ++p;
  return p;
}

const unsigned char* find_invalid_utf8(const unsigned char* p, const unsigned char* end);

// Blanks as the options define them, and comments with JNODE_PARSE_COMMENTS.
// Unlike buffer_skip_whitespace the cursor may end on the length itself.
// False for an unterminated block comment, or in strict mode for a comment
// that is not valid UTF-8.
bool skip_blanks_with_options(parse_buffer* buffer) {
  const unsigned char* const content = buffer->content;
  const unsigned char* const end = content + buffer->length;
  const unsigned char* p = content + buffer->offset;
  const bool strict = (buffer->flags & JNODE_PARSE_STRICT) != 0;
  const bool comments = (buffer->flags & JNODE_PARSE_COMMENTS) != 0;
  for (;;) {
    if (p < end && (*p > 0x20 && *p != '/')) break;
    p = strict ? skip_strict_blank_run(p, end) : skip_blank_run(p, end);
    if (!comments || end - p < 2 || p[0] != '/' || (p[1] != '/' && p[1] != '*')) break;
    const unsigned char* const body = p + 2;
    const unsigned char* body_end;
    if (p[1] == '/') {
      const void* line_feed = std::memchr(body, '\n', static_cast<size_t>(end - body));
      body_end = line_feed != nullptr ? static_cast<const unsigned char*>(line_feed) : end;
      p = body_end;
    } else {
      body_end = body;
      for (;;) {
        const void* star = std::memchr(body_end, '*', static_cast<size_t>(end - body_end));
        if (star == nullptr) {
          buffer->offset = static_cast<size_t>(p - content);
          buffer->message = "unterminated comment";
          return false;
        }
        body_end = static_cast<const unsigned char*>(star);
        if (end - body_end >= 2 && body_end[1] == '/') break;
        ++body_end;
      }
      p = body_end + 2;
    }
    if (strict) {
      const unsigned char* const fault = find_invalid_utf8(body, body_end);
      if (fault != nullptr) {
        buffer->offset = static_cast<size_t>(fault - content);
        buffer->message = "invalid UTF-8 sequence";
        return false;
      }
    }
  }
  buffer->offset = static_cast<size_t>(p - content);
  return true;
}

template <int Mode>
inline bool skip_blanks(parse_buffer* buffer) {
  if constexpr (Mode == strict_mode) {
    // Strict blanks only; most skips find none or a single one.
    const unsigned char* const content = buffer->content;
    size_t offset = buffer->offset;
    if (offset >= buffer->length || !is_strict_blank(content[offset])) return true;
    if (++offset < buffer->length && content[offset] > 0x20) {
      buffer->offset = offset;
      return true;
    }
    const unsigned char* const end = content + buffer->length;
    buffer->offset = static_cast<size_t>(skip_strict_blank_run(content + offset, end) - content);
    return true;
  } else if constexpr (Mode == any_flags) {
    // As in buffer_skip_whitespace, most skips find no blank or one.
    const unsigned char* const content = buffer->content;
    size_t offset = buffer->offset;
    if (offset >= buffer->length) return true;
    if (content[offset] > 0x20 && content[offset] != '/') return true;
    if (content[offset] == ' ' && ++offset < buffer->length && content[offset] > 0x20 &&
        content[offset] != '/') {
      buffer->offset = offset;
      return true;
    }
    if ((buffer->flags & JNODE_PARSE_COMMENTS) != 0) return skip_blanks_with_options(buffer);
    const unsigned char* const end = content + buffer->length;
    const unsigned char* const p = (buffer->flags & JNODE_PARSE_STRICT) != 0
                                       ? skip_strict_blank_run(content + offset, end)
                                       : skip_blank_run(content + offset, end);
    buffer->offset = static_cast<size_t>(p - content);
    return true;
  } else {
    buffer_skip_whitespace(buffer);
    return true;
  }
}

// The message for a byte that fits nowhere: when only blanks are left, the
// text ended too early.
const char* unexpected(const parse_buffer* buffer) {
  const bool strict = (buffer->flags & JNODE_PARSE_STRICT) != 0;
  for (size_t i = buffer->offset; i < buffer->length; ++i) {
    const unsigned char c = buffer->content[i];
    if (strict ? !is_strict_blank(c) : c > 0x20) return "unexpected character";
  }
  return "unexpected end of text";
}

parse_buffer* skip_utf8_bom(parse_buffer* buffer) {
  if (buffer == nullptr || buffer->content == nullptr || buffer->offset != 0) return nullptr;
  if (can_access_at_index(buffer, 4) && std::memcmp(buffer->content, "\xEF\xBB\xBF", 3) == 0) {
    buffer->offset += 3;
  }
  return buffer;
}

// ---------------------------------------------------------------- numbers

inline bool is_digit(unsigned char c) { return static_cast<unsigned char>(c - '0') < 10; }
inline bool is_sign(unsigned char c) { return c == '+' || c == '-'; }
// The bytes parse_value hands to parse_number.
inline bool is_number_start(unsigned char c) { return is_sign(c) || is_digit(c); }
// A sign, digit, decimal point, 'e' or 'E': the bytes of a number's run.
inline bool in_number_run(unsigned char c, unsigned char decimal_point) {
  const unsigned from_plus = c - unsigned{'+'};
  constexpr unsigned signs_and_digits = 0x7FE5;  // '+', '-' and '0' to '9', counted from '+'
  return (from_plus < 15 && ((signs_and_digits >> from_plus) & 1) != 0) || c == decimal_point ||
         (c | 0x20) == 'e';
}

// How many of the eight bytes of `word` (first byte lowest, as loaded on a
// little-endian machine) are digits before the first that is not. A digit
// byte has high nibble 3 and stays below 16 in the low nibble when 6 is
// added; the carry of a non-digit byte can spoil only the bytes above it.
inline int leading_digits(uint64_t word) {
  const uint64_t nibbles = (word & 0xF0F0F0F0F0F0F0F0ULL) |
                           (((word + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) >> 4);
  const uint64_t wrong = nibbles ^ 0x3333333333333333ULL;
  return wrong == 0 ? 8 : std::countr_zero(wrong) >> 3;
}

// The value of eight digit bytes, first byte most significant: the low
// nibbles joined into pairs, then quadruples, then the whole, each by one
// multiply-and-shift. A zero byte counts as the digit 0.
inline uint64_t eight_digits_value(uint64_t word) {
  word = ((word & 0x0F0F0F0F0F0F0F0FULL) * (10 * 256 + 1)) >> 8;
  word = ((word & 0x00FF00FF00FF00FFULL) * (100 * 65536 + 1)) >> 16;
  return ((word & 0x0000FFFF0000FFFFULL) * (10000 * (uint64_t{1} << 32) + 1)) >> 32;
}

// Appends the run of digits at `p` to `*significand` (wrapping harmlessly
// past 19 digits) and returns its end. Eight bytes are looked at together
// while eight remain: a short run is shifted to the top of the word behind
// zero bytes and converted the same way.
inline const unsigned char* take_digits(const unsigned char* p, const unsigned char* limit,
                                        uint64_t* significand) {
  if constexpr (std::endian::native == std::endian::little) {
    while (limit - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      const int count = leading_digits(word);
      if (count == 8) {
        *significand = *significand * 100000000 + eight_digits_value(word);
        p += 8;
        continue;
      }
      if (count != 0) {
        word <<= 8 * (8 - count);  // zero bytes in front read as leading zeros
        *significand = *significand * powers_of_ten[count] + eight_digits_value(word);
      }
      return p + count;
    }
  }
  for (; p < limit && is_digit(*p); ++p) *significand = *significand * 10 + (*p - '0');
  return p;
}

// As take_digits for a run that is usually short, as integer parts are: up
// to four digits one by one, where eight at a time would cost more.
inline const unsigned char* take_short_digits(const unsigned char* p, const unsigned char* limit,
                                              uint64_t* significand) {
  for (int i = 0; i < 4; ++i, ++p) {
    if (p == limit || !is_digit(*p)) return p;
    *significand = *significand * 10 + (*p - '0');
  }
  return take_digits(p, limit, significand);
}

// Where a number scanned by parse_number breaks the strict grammar
// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, or null when its whole run
// follows it. Decided from the landmarks parse_number finds anyway: after
// the sign, the integer digits [int_begin, int_end), the fraction digits
// [frac_begin, frac_end) (frac_begin past the '.' when there is one), the
// end of what converts, and the end of the run of number bytes.
const unsigned char* strict_number_fault(const unsigned char* start, const unsigned char* int_begin,
                                         const unsigned char* int_end,
                                         const unsigned char* frac_begin,
                                         const unsigned char* frac_end,
                                         const unsigned char* converted_end,
                                         const unsigned char* run_end, const unsigned char* limit) {
  if (*start == '+') return start;
  if (int_end == int_begin) return int_begin;
  if (*int_begin == '0' && int_end - int_begin > 1) return int_begin + 1;
  if (frac_begin != int_end && frac_end == frac_begin) return frac_begin;
  if (converted_end == frac_end && frac_end < limit && (*frac_end == 'e' || *frac_end == 'E')) {
    const unsigned char* q = frac_end + 1;
    if (q < limit && is_sign(*q)) ++q;
    return q;  // no exponent digit
  }
  return converted_end != run_end ? converted_end : nullptr;
}

// A strict-mode refusal: the cursor goes to the fault.
inline jnode_bool reject_number(parse_buffer* input_buffer, const unsigned char* fault) {
  input_buffer->offset = static_cast<size_t>(fault - input_buffer->content);
  return 0;
}

// Scans the run of number characters ('+', '-', digits, '.', 'e', 'E') at
// the cursor, however long. The longest prefix the C library's strtod would
// accept is converted; the kind is Int only when the whole run has no '.',
// 'e' or 'E' and its value fits in 64 signed bits. Conversion works in place
// on the text: nothing is copied or allocated. Exact integers and decimals
// of up to 19 significant digits are converted here; the rest, and the rare
// cases the 128-bit product cannot decide, take the exact route of
// decimal_text_to_double.
jnode_bool parse_number(jnode* item, parse_buffer* input_buffer) {
  if (input_buffer == nullptr || input_buffer->content == nullptr) return 0;
  const unsigned char decimal_point = get_decimal_point();
  const unsigned char* const start = buffer_at_offset(input_buffer);
  const unsigned char* const limit = input_buffer->content + input_buffer->length;
  const unsigned char* p = start;

  const bool negative = p < limit && *p == '-';
  if (p < limit && is_sign(*p)) ++p;

  // All mantissa digits go into one significand (wrapping harmlessly past
  // 19 significant digits, where it is no longer used).
  uint64_t significand = 0;
  auto skip_zeros = [&](const unsigned char* q) {
    while (q < limit && *q == '0') ++q;
    return q;
  };

  const unsigned char* const int_begin = p;
  const unsigned char* const int_significant = skip_zeros(p);
  const unsigned char* const int_end = p = take_short_digits(int_significant, limit, &significand);
  const uint64_t magnitude = significand;  // the integer part
  size_t significant_digits = static_cast<size_t>(int_end - int_significant);
  const bool magnitude_exact = significant_digits <= 19;

  bool is_integer = true;
  const unsigned char* frac_begin = p;
  if (p < limit && *p == decimal_point) {
    is_integer = false;
    frac_begin = ++p;
    // Zeros right after the point are significant only after a non-zero digit.
    const unsigned char* const frac_significant =
        significant_digits == 0 ? skip_zeros(frac_begin) : frac_begin;
    p = take_digits(frac_significant, limit, &significand);
    significant_digits += static_cast<size_t>(p - frac_significant);
  }
  const unsigned char* const frac_end = p;
  if (int_end == int_begin && frac_end == frac_begin) return 0;  // no digit: nothing converts

  // The exponent counts only when at least one digit follows 'e' and its sign.
  int64_t exponent = 0;
  if (p < limit && (*p == 'e' || *p == 'E')) {
    is_integer = false;
    const unsigned char* q = p + 1;
    const bool exponent_negative = q < limit && *q == '-';
    if (q < limit && is_sign(*q)) ++q;
    if (q < limit && is_digit(*q)) {
      constexpr int64_t exponent_cap = int64_t{1} << 40;  // far beyond any double
      for (; q < limit && is_digit(*q); ++q) {
        if (exponent < exponent_cap) exponent = exponent * 10 + (*q - '0');
      }
      if (exponent_negative) exponent = -exponent;
      p = q;
    }
  }
  const unsigned char* const converted_end = p;
  // The rest of the run is not converted but still decides the kind.
  for (; p < limit && in_number_run(*p, decimal_point); ++p) {
    if (!is_digit(*p) && !is_sign(*p)) is_integer = false;
  }

  if ((input_buffer->flags & JNODE_PARSE_STRICT) != 0) {
    const unsigned char* const fault = strict_number_fault(start, int_begin, int_end, frac_begin,
                                                           frac_end, converted_end, p, limit);
    if (fault != nullptr) return reject_number(input_buffer, fault);
  }

  // The magnitude; the sign is applied last. An integer beyond the signed
  // 64-bit range is kept as a Number: clamping it would change its value.
  const uint64_t int_limit = uint64_t{INT64_MAX} + (negative ? 1 : 0);
  if (is_integer && !(magnitude_exact && magnitude <= int_limit)) is_integer = false;
  double number = 0;
  bool converted = false;
  if (magnitude_exact && frac_end == frac_begin && converted_end == int_end) {
    // Converting an exact 64-bit integer to double rounds correctly.
    number = static_cast<double>(magnitude);
    converted = true;
  } else if (significant_digits <= 19) {
    const int64_t exponent10 = exponent - (frac_end - frac_begin);
    converted = exact_decimal(significand, exponent10, &number) ||
                wide_decimal(significand, exponent10, &number);
  }
  if (!converted) number = decimal_text_to_double(int_begin, int_end, frac_begin, frac_end, exponent);
  if (negative) number = -number;

  item->valuedouble = number;
  if (is_integer) {
    item->type = jnode_Int;
    item->valueint = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  } else {
    item->type = jnode_Number;
    item->valueint = saturate_to_int64(number);
  }
  input_buffer->offset += static_cast<size_t>(converted_end - start);
  return 1;
}

// ---------------------------------------------------------------- strings

// First byte in [p, end) that a string scan must stop at, or end: '"' or a
// backslash; with `Checked` (the strict reader) also a byte below 0x20 or
// above 0x7F, which it looks at one by one. Sixteen bytes at a time where
// SSE2 exists (a signed compare with 0x20 catches both the control bytes and
// the high ones), then eight: a zero byte in (word ^ pattern) marks a match;
// the lowest flagged byte is always a true match (borrows only spread
// upwards), so the first one is found exactly.
template <bool Checked>
const unsigned char* find_string_stop(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
  {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash));
      if constexpr (Checked) stop = _mm_or_si128(stop, _mm_cmplt_epi8(chunk, space));
      const int mask = _mm_movemask_epi8(stop);
      if (mask != 0) return p + std::countr_zero(static_cast<unsigned>(mask));
      p += 16;
    }
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t ones = 0x0101010101010101ULL;
    constexpr uint64_t highs = 0x8080808080808080ULL;
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      const uint64_t quote = word ^ (ones * '"');
      const uint64_t backslash = word ^ (ones * '\\');
      uint64_t found = ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash);
      if constexpr (Checked) found |= ((word - ones * 0x20) & ~word) | word;
      found &= highs;
      if (found != 0) return p + (std::countr_zero(found) >> 3);
      p += 8;
    }
  }
  auto stops = [](unsigned char c) {
    return c == '"' || c == '\\' || (Checked && (c < 0x20 || c >= 0x80));
  };
  while (p < end && !stops(*p)) ++p;
  return p;
}
inline const unsigned char* find_quote_or_backslash(const unsigned char* p,
                                                    const unsigned char* end) {
  return find_string_stop<false>(p, end);
}
inline const unsigned char* find_string_special(const unsigned char* p, const unsigned char* end) {
  return find_string_stop<true>(p, end);
}

// The four bytes as a 16-bit value; false unless all are hexadecimal digits.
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

// Decodes the "\u" escape at `input_pointer` (a surrogate pair takes two),
// writes its UTF-8 form and advances `*output_pointer`. Returns the input
// bytes consumed (6 or 12), or 0 for a malformed escape.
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
    if (input_end - second < 6 || second[0] != '\\' || second[1] != 'u' ||
        !parse_hex4(second + 2, &second_code) || second_code < 0xDC00 || second_code > 0xDFFF) {
      return 0;
    }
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
  for (unsigned char i = utf8_length - 1; i > 0; --i) {
    out[i] = static_cast<unsigned char>((codepoint | 0x80) & 0xBF);
    codepoint >>= 6;
  }
  out[0] = static_cast<unsigned char>(codepoint | first_byte_mark);
  *output_pointer += utf8_length;
  return sequence_length;
}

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

// The backslash of the first malformed escape in [p, end), or null; `limit`
// is the end of the text. Only for the failure path of strict reading.
const unsigned char* first_bad_escape(const unsigned char* p, const unsigned char* end,
                                      const unsigned char* limit) {
  for (;;) {
    p = find_quote_or_backslash(p, end);  // no quote lies before `end`
    if (p >= end) return nullptr;
    if (p + 1 == limit) return nullptr;  // the text ends: unterminated, not malformed
    size_t consumed = 2;
    if (p[1] == 'u') {
      unsigned char scratch[4];
      unsigned char* scratch_pointer = scratch;
      consumed = utf16_literal_to_utf8(p, limit, &scratch_pointer);
    } else if (std::memchr("\"\\/bfnrt", p[1], 8) == nullptr) {
      consumed = 0;
    }
    if (consumed == 0) return p;
    p += consumed;
  }
}

// Two passes: the first finds the closing quote and counts the escapes, so
// the one allocation has its final size; the second decodes into it and
// refuses malformed escapes. In strict mode the first pass also refuses
// control bytes and malformed UTF-8.
template <int Mode>
jnode_bool parse_string(jnode* item, parse_buffer* input_buffer) {
  const unsigned char* const content = input_buffer->content;
  const unsigned char* const limit = content + input_buffer->length;
  const size_t q = input_buffer->offset;
  const unsigned char* input_pointer = content + q + 1;
  const unsigned char* input_end = content + q + 1;
  unsigned char* output = nullptr;

  auto fail = [&](const char* why) -> jnode_bool {
    if (output != nullptr) input_buffer->memory.release(output);
    input_buffer->offset = static_cast<size_t>(input_pointer - content);
    input_buffer->message = why;
    return 0;
  };

  if (q >= input_buffer->length || content[q] != '"') return fail(unexpected(input_buffer));

  size_t skipped_bytes = 0;
  if (flag_on<Mode>(input_buffer, JNODE_PARSE_STRICT)) {
    // Escapes are checked by the decoding pass; a fault found here is
    // reported only after the escapes before it have been checked, so that
    // the first fault in the text is the one reported.
    auto fault_at = [&](const unsigned char* at, const char* why) -> jnode_bool {
      const unsigned char* const escape = first_bad_escape(content + q + 1, at, limit);
      if (escape != nullptr) {
        input_pointer = escape;
        return fail("invalid escape");
      }
      if (at != limit) input_pointer = at;  // an unterminated string fails past its quote
      return fail(why);
    };
    bool standing_on_special = false;  // the byte loop below stopped on one
    for (;;) {
      if (!standing_on_special) input_end = find_string_special(input_end, limit);
      standing_on_special = false;
      if (input_end == limit) return fault_at(limit, "unterminated string");
      const unsigned char c = *input_end;
      if (c == '"') break;
      if (c == '\\') {
        if (input_end + 1 == limit) return fault_at(limit, "unterminated string");
        ++skipped_bytes;
        input_end += 2;
        continue;
      }
      if (c < 0x20) return fault_at(input_end, "control character in string");
      // Multi-byte text comes in runs with short ASCII gaps (spaces, digits,
      // punctuation); stay here while it lasts rather than restart the wide
      // search at every gap. While four bytes remain, the common two- and
      // three-byte forms are settled inline without further bounds checks.
      int gap = 0;
      while (input_end < limit) {
        const unsigned char b = *input_end;
        if (b < 0x80) {
          if (b < 0x20 || b == '"' || b == '\\') {
            standing_on_special = true;
            break;
          }
          if (gap == 8) break;
          ++input_end;
          ++gap;
          continue;
        }
        gap = 0;
        if (limit - input_end >= 4) {
          const unsigned char second = input_end[1];
          if (b < 0xE0) {
            if (b >= 0xC2 && (second & 0xC0) == 0x80) {
              input_end += 2;
              continue;
            }
          } else if (b < 0xF0 && b != 0xE0 && b != 0xED) {
            if ((second & 0xC0) == 0x80 && (input_end[2] & 0xC0) == 0x80) {
              input_end += 3;
              continue;
            }
          }
        }
        const size_t length = utf8_sequence(input_end, limit);
        if (length == 0) return fault_at(input_end, "invalid UTF-8 sequence");
        input_end += length;
      }
      if (input_end == limit) standing_on_special = true;
    }
  } else {
    for (;;) {
      input_end = find_quote_or_backslash(input_end, limit);
      if (input_end == limit) return fail("unterminated string");
      if (*input_end == '"') break;
      if (input_end + 1 == limit) return fail("unterminated string");  // lone final backslash
      ++skipped_bytes;
      input_end += 2;
    }
  }

  const size_t allocation_length = static_cast<size_t>(input_end - (content + q)) - skipped_bytes;
  output = reinterpret_cast<unsigned char*>(input_buffer->memory.text(allocation_length + 1));
  if (output == nullptr) return fail("out of memory");

  unsigned char* output_pointer = output;
  if (skipped_bytes == 0) {
    const size_t size = static_cast<size_t>(input_end - input_pointer);
    std::memcpy(output_pointer, input_pointer, size);
    output_pointer += size;
    input_pointer = input_end;
  }
  while (input_pointer < input_end) {
    // No unescaped quote lies before input_end, so this stops at escapes only.
    const unsigned char* const run_end = find_quote_or_backslash(input_pointer, input_end);
    const size_t run = static_cast<size_t>(run_end - input_pointer);
    std::memcpy(output_pointer, input_pointer, run);
    output_pointer += run;
    input_pointer = run_end;
    if (input_pointer == input_end) break;

    // An escape; the first pass guarantees its second byte precedes input_end.
    unsigned char decoded;
    switch (input_pointer[1]) {
      case 'b':
        decoded = '\b';
        break;
      case 'f':
        decoded = '\f';
        break;
      case 'n':
        decoded = '\n';
        break;
      case 'r':
        decoded = '\r';
        break;
      case 't':
        decoded = '\t';
        break;
      case '"':
      case '\\':
      case '/':
        decoded = input_pointer[1];
        break;
      case 'u': {
        const unsigned char consumed =
            utf16_literal_to_utf8(input_pointer, input_end, &output_pointer);
        if (consumed == 0) return fail("invalid escape");
        input_pointer += consumed;
        continue;
      }
      default:
        return fail("invalid escape");
    }
    *output_pointer++ = decoded;
    input_pointer += 2;
  }

  *output_pointer = '\0';
  if constexpr (Mode == any_flags)
    input_buffer->string_length = static_cast<size_t>(output_pointer - output);
  item->type = jnode_String;
  item->valuestring = reinterpret_cast<char*>(output);
  input_buffer->offset = static_cast<size_t>(input_end - content) + 1;
  return 1;
}

// ---------------------------------------------------------------- unique keys

// The keys of one object read so far, for JNODE_PARSE_UNIQUE_KEYS: an open
// addressing hash set kept at most half full, starting in the object's own
// frame and moving to blocks from the parse's allocation as it grows (an
// arena's blocks for a parse into an arena), so that checking
// stays linear in the object's size. It borrows the keys from the items.
struct key_entry {
  const char* key;  // null: free slot
  size_t length;
  size_t hash;
};
struct key_set {
  static constexpr size_t inline_capacity = 8;
  key_entry* slots;
  size_t capacity;  // a power of two
  size_t count;
  key_entry inline_slots[inline_capacity];
};

void key_set_open(key_set* set) {
  set->slots = set->inline_slots;
  set->capacity = key_set::inline_capacity;
  set->count = 0;
  for (key_entry& e : set->inline_slots) e = {nullptr, 0, 0};
}

void key_set_close(key_set* set, const allocation* memory) {
  if (set->slots != set->inline_slots) memory->release(set->slots);
}

// FNV-1a over the key's bytes.
inline size_t key_hash(const char* key, size_t length) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < length; ++i) {
    h = (h ^ static_cast<unsigned char>(key[i])) * 16777619u;
  }
  return h;
}

inline void key_set_place(key_entry* slots, size_t capacity, const key_entry& entry) {
  size_t i = entry.hash & (capacity - 1);
  while (slots[i].key != nullptr) i = (i + 1) & (capacity - 1);
  slots[i] = entry;
}

// 1 when the key was new and is now held, 0 when it was there already, -1
// when the set could not grow.
int key_set_insert(key_set* set, const char* key, size_t length, const allocation* memory) {
  const size_t hash = key_hash(key, length);
  for (size_t i = hash & (set->capacity - 1); set->slots[i].key != nullptr;
       i = (i + 1) & (set->capacity - 1)) {
    const key_entry& e = set->slots[i];
    if (e.hash == hash && e.length == length && std::memcmp(e.key, key, length) == 0) return 0;
  }
  if (2 * (set->count + 1) > set->capacity) {
    const size_t capacity = 2 * set->capacity;
    if (capacity > SIZE_MAX / sizeof(key_entry)) return -1;
    auto* slots = static_cast<key_entry*>(memory->scratch(capacity * sizeof(key_entry)));
    if (slots == nullptr) return -1;
    for (size_t i = 0; i < capacity; ++i) slots[i] = {nullptr, 0, 0};
    for (size_t i = 0; i < set->capacity; ++i) {
      if (set->slots[i].key != nullptr) key_set_place(slots, capacity, set->slots[i]);
    }
    key_set_close(set, memory);
    set->slots = slots;
    set->capacity = capacity;
  }
  key_set_place(set->slots, set->capacity, {key, length, hash});
  ++set->count;
  return 1;
}

// Runs `read_members` of one object with a key set of its own; the set of
// the enclosing object waits meanwhile. Kept out of the container frame so
// that objects read without the flag do not carry the set on the stack.
template <typename Read>
[[gnu::noinline]] bool read_members_checking_keys(parse_buffer* input_buffer, Read& read_members) {
  key_set keys;
  key_set* const outer = input_buffer->keys;
  key_set_open(&keys);
  input_buffer->keys = &keys;
  const bool read = read_members();
  input_buffer->keys = outer;
  key_set_close(&keys, &input_buffer->memory);
  return read;
}

// ---------------------------------------------------------------- structure

template <int Mode>
jnode_bool parse_value(jnode* item, parse_buffer* input_buffer);

// The ownership bits of an item read into an arena. The value readers set
// the kind alone, so an item is marked once it is complete.
inline void mark_arena_item(jnode* item, bool member) {
  item->type |= jnode_ArenaItem | (item->valuestring != nullptr ? jnode_ArenaText : 0) |
                (member ? borrowed_key : 0);
}

// parse_number with the reason recorded when it fails.
inline jnode_bool read_number(jnode* item, parse_buffer* input_buffer) {
  if (parse_number(item, input_buffer)) return 1;
  input_buffer->message = "invalid number";
  return 0;
}

// The frame shared by arrays and objects: depth limit, brackets, the
// comma-separated members, and release of the partial list on failure.
// `read_member` reads one member with the cursor on its first byte.
template <unsigned char Open, unsigned char Close, int Kind, int Mode,
          jnode_bool (*read_member)(jnode*, parse_buffer*)>
jnode_bool parse_container(jnode* item, parse_buffer* input_buffer) {
  if (input_buffer->depth >= nesting_limit) {
    input_buffer->message = "nesting deeper than 1000 levels";
    return 0;
  }
  ++input_buffer->depth;
  jnode* head = nullptr;
  jnode* current_item = nullptr;

  auto read_members = [&]() -> bool {
    if (!at_byte(input_buffer, Open)) return false;
    ++input_buffer->offset;
    if (!skip_blanks<Mode>(input_buffer)) return false;
    if (at_byte(input_buffer, Close)) return true;  // empty
    // Step back so that each round steps over '[', '{' or ','.
    --input_buffer->offset;
    if (!can_access_at_index(input_buffer, 1)) {  // text ends after the bracket
      input_buffer->message = "unexpected end of text";
      return false;
    }
    for (;;) {
      if constexpr (Mode == any_flags) {
        if (head != nullptr && (input_buffer->flags & JNODE_PARSE_TRAILING_COMMAS) != 0) {
          ++input_buffer->offset;
          if (!skip_blanks<Mode>(input_buffer)) return false;
          if (at_byte(input_buffer, Close)) return true;
          --input_buffer->offset;
        }
      }
      jnode* new_item = input_buffer->memory.item();
      if (new_item == nullptr) {
        input_buffer->message = "out of memory";
        return false;
      }
      if (head == nullptr) {
        head = new_item;
      } else {
        current_item->next = new_item;
        new_item->prev = current_item;
      }
      current_item = new_item;

      ++input_buffer->offset;
      if (!skip_blanks<Mode>(input_buffer)) return false;
      // Number arrays are common enough to skip the general dispatch.
      if constexpr (Kind == jnode_Array) {
        if (can_access_at_index(input_buffer, 0) && is_number_start(*buffer_at_offset(input_buffer))) {
          if (!read_number(current_item, input_buffer)) return false;
        } else if (!read_member(current_item, input_buffer)) {
          return false;
        }
      } else if (!read_member(current_item, input_buffer)) {
        return false;
      }
      if (input_buffer->memory.arena != nullptr) mark_arena_item(current_item, Kind == jnode_Object);
      if (!skip_blanks<Mode>(input_buffer)) return false;
      if (!at_byte(input_buffer, ',')) {
        if (at_byte(input_buffer, Close)) return true;
        input_buffer->message = unexpected(input_buffer);
        return false;
      }
    }
  };

  bool read;
  if constexpr (Mode == any_flags && Kind == jnode_Object) {
    if ((input_buffer->flags & JNODE_PARSE_UNIQUE_KEYS) == 0) {
      read = read_members();
    } else {
      read = read_members_checking_keys(input_buffer, read_members);
    }
  } else {
    read = read_members();
  }
  if (!read) {
    // A partial list in an arena goes with the arena: its items are marked
    // only once read, so a release could not tell what it owns.
    if (head != nullptr && input_buffer->memory.arena == nullptr) jnode_Delete(head);
    return 0;
  }
  --input_buffer->depth;
  if (head != nullptr) head->prev = current_item;
  item->type = Kind;
  item->child = head;
  ++input_buffer->offset;  // past the closing bracket
  return 1;
}

// Key, ':' and value into one item; the key moves from valuestring to string.
template <int Mode>
jnode_bool parse_member(jnode* item, parse_buffer* input_buffer) {
  const size_t key_offset = input_buffer->offset;
  if (!parse_string<Mode>(item, input_buffer)) return 0;
  item->string = item->valuestring;
  item->valuestring = nullptr;
  if constexpr (Mode == any_flags) {
    if ((input_buffer->flags & JNODE_PARSE_UNIQUE_KEYS) != 0) {
      const int inserted = key_set_insert(input_buffer->keys, item->string,
                                          input_buffer->string_length, &input_buffer->memory);
      if (inserted <= 0) {
        if (inserted == 0) input_buffer->offset = key_offset;
        input_buffer->message = inserted == 0 ? "duplicate key" : "out of memory";
        return 0;
      }
    }
  }
  if (!skip_blanks<Mode>(input_buffer)) return 0;
  if (!at_byte(input_buffer, ':')) {
    input_buffer->message = unexpected(input_buffer);
    return 0;
  }
  ++input_buffer->offset;
  if (!skip_blanks<Mode>(input_buffer)) return 0;
  return parse_value<Mode>(item, input_buffer);
}

template <int Mode>
constexpr auto parse_array = parse_container<'[', ']', jnode_Array, Mode, parse_value<Mode>>;
template <int Mode>
constexpr auto parse_object = parse_container<'{', '}', jnode_Object, Mode, parse_member<Mode>>;

// One of the three literals, matched as a prefix: the byte after it is left
// to the caller.
template <size_t N>
jnode_bool parse_literal(jnode* item, parse_buffer* input_buffer, const char (&literal)[N],
                         int kind, int64_t truth) {
  if (!can_read(input_buffer, N - 1) ||
      std::memcmp(buffer_at_offset(input_buffer), literal, N - 1) != 0) {
    input_buffer->message = "invalid literal";
    return 0;
  }
  item->type = kind;
  item->valueint = truth;
  input_buffer->offset += N - 1;
  return 1;
}

template <int Mode>
jnode_bool parse_value(jnode* item, parse_buffer* input_buffer) {
  if (input_buffer == nullptr || input_buffer->content == nullptr) return 0;
  if (!can_access_at_index(input_buffer, 0)) {
    input_buffer->message = "unexpected end of text";
    return 0;
  }
  const unsigned char* const p = buffer_at_offset(input_buffer);
  // Dispatch on the first byte; each literal starts with its own letter.
  switch (*p) {
    case 'n':
      return parse_literal(item, input_buffer, "null", jnode_Null, 0);
    case 'f':
      return parse_literal(item, input_buffer, "false", jnode_Bool, 0);
    case 't':
      return parse_literal(item, input_buffer, "true", jnode_Bool, 1);
    case '"':
      return parse_string<Mode>(item, input_buffer);
    case '[':
      return parse_array<Mode>(item, input_buffer);
    case '{':
      return parse_object<Mode>(item, input_buffer);
    default:
      if (is_number_start(*p)) return read_number(item, input_buffer);
      input_buffer->message = unexpected(input_buffer);
      return 0;
  }
}

// Steps 3 to 6 of a parse: everything after the argument checks. In strict
// mode the value must be followed by blanks up to the end of the text.
template <int Mode>
bool parse_document(jnode* item, parse_buffer* buffer, jnode_bool require_null_terminated) {
  if (skip_utf8_bom(buffer) == nullptr) return false;
  if (!skip_blanks<Mode>(buffer)) return false;
  if (!parse_value<Mode>(item, buffer)) return false;
  if (flag_on<Mode>(buffer, JNODE_PARSE_STRICT)) {
    if (!skip_blanks<Mode>(buffer)) return false;
    if (buffer->offset < buffer->length) {
      buffer->message = "text after the value";
      return false;
    }
  }
  if (require_null_terminated) {
    buffer_skip_whitespace(buffer);
    if (!at_byte(buffer, '\0')) {
      buffer->message = "text after the value";
      return false;
    }
  }
  return true;
}

// The body of every entry point once the text is known not to be null. With
// an arena the tree is carved from it, and a failure gives back all it took.
template <int Mode>
jnode* parse_text(const char* value, size_t buffer_length, const char** return_parse_end,
                  jnode_bool require_null_terminated, unsigned flags, jnode_Arena* arena) {
  parse_buffer buffer{};
  buffer.message = "unexpected end of text";  // an empty text
  jnode* item = nullptr;
  arena_mark mark{};
  if (arena != nullptr) {
    mark = arena_save(arena);
    arena->input_offset = &buffer.offset;
    arena->input_length = buffer_length;
    arena->used_at_start = arena_carved(arena);
    arena->refills = 0;
  }
  if (buffer_length != 0) {
    buffer.content = reinterpret_cast<const unsigned char*>(value);
    buffer.length = buffer_length;
    buffer.memory = arena != nullptr ? arena_allocation(arena) : heap_allocation();
    buffer.flags = flags;
    buffer.message = nullptr;
    item = buffer.memory.item();
    if (item == nullptr) buffer.message = "out of memory";
    if (item != nullptr && parse_document<Mode>(item, &buffer, require_null_terminated)) {
      if (return_parse_end != nullptr) *return_parse_end = value + buffer.offset;
      if (arena != nullptr) {
        mark_arena_item(item, false);
        arena->input_offset = nullptr;
      }
      return item;
    }
  }

  if (arena != nullptr) {
    arena->input_offset = nullptr;
    arena_restore(arena, mark);
  } else if (item != nullptr) {
    jnode_Delete(item);
  }
  size_t position = 0;
  if (buffer.offset < buffer.length) {
    position = buffer.offset;
  } else if (buffer.length > 0) {
    position = buffer.length - 1;
  }
  if (return_parse_end != nullptr) *return_parse_end = value + position;
  global_error = {reinterpret_cast<const unsigned char*>(value), position,
                  buffer.message != nullptr ? buffer.message : "unexpected character"};
  return nullptr;
}

// jnode_ParseWithFlags and jnode_ParseInArena.
jnode* parse_with_flags(const char* value, size_t buffer_length, const char** return_parse_end,
                        unsigned flags, jnode_Arena* arena) {
  constexpr unsigned known = JNODE_PARSE_STRICT | JNODE_PARSE_UNIQUE_KEYS | JNODE_PARSE_COMMENTS |
                             JNODE_PARSE_TRAILING_COMMAS;
  if ((flags & ~known) != 0) {
    if (return_parse_end != nullptr) *return_parse_end = value;
    global_error = {reinterpret_cast<const unsigned char*>(value), 0, "unknown parse flags"};
    return nullptr;
  }
  global_error = {nullptr, 0, nullptr};
  if (value == nullptr) return nullptr;
  if (flags == 0) {
    return parse_text<default_mode>(value, buffer_length, return_parse_end, 0, 0, arena);
  }
  if (flags == JNODE_PARSE_STRICT) {
    return parse_text<strict_mode>(value, buffer_length, return_parse_end, 0, flags, arena);
  }
  return parse_text<any_flags>(value, buffer_length, return_parse_end, 0, flags, arena);
}

}  // namespace
}  // namespace jnode_detail

using namespace jnode_detail;

extern "C" {

jnode* jnode_ParseWithLengthOpts(const char* value, size_t buffer_length,
                                 const char** return_parse_end,
                                 jnode_bool require_null_terminated) {
  global_error = {nullptr, 0, nullptr};
  if (value == nullptr) return nullptr;
  return parse_text<default_mode>(value, buffer_length, return_parse_end, require_null_terminated,
                                  0, nullptr);
}

jnode* jnode_ParseWithFlags(const char* value, size_t buffer_length, const char** return_parse_end,
                            unsigned flags) {
  if (flags == 0) return jnode_ParseWithLengthOpts(value, buffer_length, return_parse_end, 0);
  return parse_with_flags(value, buffer_length, return_parse_end, flags, nullptr);
}

jnode* jnode_ParseInArena(jnode_Arena* arena, const char* value, size_t buffer_length,
                          const char** return_parse_end, unsigned flags) {
  if (arena == nullptr) return nullptr;
  return parse_with_flags(value, buffer_length, return_parse_end, flags, arena);
}

jnode* jnode_ParseWithOpts(const char* value, const char** return_parse_end,
                           jnode_bool require_null_terminated) {
  if (value == nullptr) return nullptr;
  return jnode_ParseWithLengthOpts(value, std::strlen(value) + 1, return_parse_end,
                                   require_null_terminated);
}

jnode* jnode_Parse(const char* value) { return jnode_ParseWithOpts(value, nullptr, 0); }

jnode* jnode_ParseWithLength(const char* value, size_t buffer_length) {
  return jnode_ParseWithLengthOpts(value, buffer_length, nullptr, 0);
}

const char* jnode_GetErrorPtr(void) {
  if (global_error.json == nullptr) return nullptr;
  return reinterpret_cast<const char*>(global_error.json + global_error.position);
}

const char* jnode_GetErrorMessage(void) { return global_error.message; }

jnode_bool jnode_GetErrorLocation(size_t* line, size_t* column) {
  const unsigned char* const json = global_error.json;
  if (json == nullptr) return 0;
  const size_t position = global_error.position;
  size_t line_number = 1;
  size_t line_start = 0;
  for (;;) {
    const void* found = std::memchr(json + line_start, '\n', position - line_start);
    if (found == nullptr) break;
    line_start = static_cast<size_t>(static_cast<const unsigned char*>(found) - json) + 1;
    ++line_number;
  }
  if (line != nullptr) *line = line_number;
  if (column != nullptr) *column = position - line_start + 1;
  return 1;
}

}  // extern "C"
