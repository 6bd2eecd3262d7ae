// The number module: every conversion between number text and values, in
// both directions. Reading: one scanner for a literal at a cursor, which
// gives its kind, values, end and (for the strict grammar) its first fault,
// with no buffer or item of the reader's. Writing: integers as "%lld" would
// print them, floating numbers with 15 significant digits when that text
// reads back equal under the double rule, else with 17.
//
// What sits here is inline because the reader or the writer calls it per
// value; the rest, including the scanner itself, is in number.cpp.
#ifndef JNODE_NUMBER_H
#define JNODE_NUMBER_H

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "internal.h"

namespace jnode_detail {

// The decimal point the reader and writer use: always '.'.
inline unsigned char get_decimal_point() { return '.'; }

// Every power of ten that fits in 64 bits.
constexpr uint64_t powers_of_ten[] = {1ULL,
                                      10ULL,
                                      100ULL,
                                      1000ULL,
                                      10000ULL,
                                      100000ULL,
                                      1000000ULL,
                                      10000000ULL,
                                      100000000ULL,
                                      1000000000ULL,
                                      10000000000ULL,
                                      100000000000ULL,
                                      1000000000000ULL,
                                      10000000000000ULL,
                                      100000000000000ULL,
                                      1000000000000000ULL,
                                      10000000000000000ULL,
                                      100000000000000000ULL,
                                      1000000000000000000ULL,
                                      10000000000000000000ULL};

// The full 128-bit product of two 64-bit words.
struct wide_product {
  uint64_t high;
  uint64_t low;
};

// In 32-bit halves, for targets without a 128-bit integer type; always
// compiled so that it is tested everywhere.
inline wide_product multiply_portable(uint64_t a, uint64_t b) {
  const uint64_t a_low = a & 0xFFFFFFFF, a_high = a >> 32;
  const uint64_t b_low = b & 0xFFFFFFFF, b_high = b >> 32;
  const uint64_t low_low = a_low * b_low;
  const uint64_t high_low = a_high * b_low;
  const uint64_t low_high = a_low * b_high;
  // At most (2^32 - 1)^2 + 2 * (2^32 - 1): no carry is lost.
  const uint64_t cross = (low_low >> 32) + (high_low & 0xFFFFFFFF) + low_high;
  return {a_high * b_high + (high_low >> 32) + (cross >> 32),
          (cross << 32) | (low_low & 0xFFFFFFFF)};
}

inline wide_product multiply_64(uint64_t a, uint64_t b) {
#if defined(__SIZEOF_INT128__)
  __extension__ using wide = unsigned __int128;
  const wide p = static_cast<wide>(a) * b;
  return {static_cast<uint64_t>(p >> 64), static_cast<uint64_t>(p)};
#else
  return multiply_portable(a, b);
#endif
}

// significand * 10^exponent10 correctly rounded (ties to even), any inputs.
double decimal_to_double(uint64_t significand, int64_t exponent10);

// ---- reading

// The bytes a number literal can start with: a sign or a digit.
inline bool is_number_start(unsigned char c) {
  return c == '+' || c == '-' || static_cast<unsigned char>(c - '0') < 10;
}

// The grammar a literal is held to. Lenient reads whatever prefix of the
// run of number bytes strtod would accept; strict requires the whole run to
// be -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?.
enum class number_mode { lenient, strict };

// One literal as scan_number read it.
struct scanned_number {
  int kind;                    // jnode_Int or jnode_Number; jnode_Invalid on a fault
  int64_t integer;             // an Int's value; a Number's, saturated
  double number;               // the correctly rounded value, for both kinds
  const unsigned char* end;    // past the bytes that were converted
  const unsigned char* fault;  // null, or where a refused literal stops the reader
};

// Reads the literal at `start`, never at or past `limit`: the run of number
// bytes ('+', '-', digits, '.', 'e', 'E') however long, the longest prefix
// strtod would accept converted (correctly rounded) and the kind Int only
// when the whole run has no '.', 'e' or 'E' and its value fits in 64 signed
// bits. A literal with no digit to convert faults at `start`; in strict mode
// one that breaks the grammar faults at the first byte that does. Works in
// place on the text: nothing is copied or allocated.
scanned_number scan_number(const unsigned char* start, const unsigned char* limit,
                           number_mode mode);

// ---- writing

// The longest text the formatters below write ("-1.2345678901234567e-308"
// has 24 bytes; "-9223372036854775808" 20).
constexpr size_t longest_number_text = 25;

inline constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The decimal digits of v, without leading zeros (at least one).
inline int digit_count(uint64_t v) {
  v |= 1;                                                        // zero has one digit, like one
  const int estimate = (64 - std::countl_zero(v)) * 1233 >> 12;  // the count or one below
  return estimate + (v >= powers_of_ten[estimate] ? 1 : 0);
}

// Writes the `width` lowest decimal digits of v, leading zeros included,
// backward so that the last one lands just before `end`. Eight-digit chunks
// split the chain of divisions into parts the processor runs side by side.
inline void write_digits(char* end, uint64_t v, int width) {
  while (width > 8) {
    auto chunk = static_cast<uint32_t>(v % 100000000);
    v /= 100000000;
    for (int i = 0; i < 4; ++i, chunk /= 100) {
      end -= 2;
      std::memcpy(end, digit_pairs + 2 * (chunk % 100), 2);
    }
    width -= 8;
  }
  auto rest = static_cast<uint32_t>(v);
  for (; width >= 2; width -= 2, rest /= 100) {
    end -= 2;
    std::memcpy(end, digit_pairs + 2 * (rest % 100), 2);
  }
  if (width == 1) end[-1] = static_cast<char>('0' + rest % 10);
}

// The length of `value` as "%lld" prints it, and that text at `out`
// (returning the length, no NUL). Inline: integers are the commonest
// numbers a printer sees, and their length is known before the text.
inline size_t int64_text_length(int64_t value) {
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : value;
  return static_cast<size_t>(digit_count(magnitude) + (value < 0 ? 1 : 0));
}
inline size_t format_int64(int64_t value, char* out) {
  const bool negative = value < 0;
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : value;
  const int digits = digit_count(magnitude);
  if (negative) *out++ = '-';
  write_digits(out + digits, magnitude, digits);
  return static_cast<size_t>(digits + negative);
}

// A finite d as "%1.15g" prints it when that text reads back equal under
// compare_double, else as "%1.17g"; returns the length (no NUL).
size_t format_double(double d, char* out);

// A Number's text: format_double for a finite value, else "null" (JSON has
// no infinities or NaN). At most longest_number_text bytes, no NUL.
inline size_t format_number(double d, char* out) {
  if (!std::isfinite(d)) {
    std::memcpy(out, "null", 4);
    return 4;
  }
  return format_double(d, out);
}

}  // namespace jnode_detail

#endif  // JNODE_NUMBER_H
