// The number module: every conversion between number text and values, in
// both directions. Reading: one scanner for a literal at a cursor, which
// gives its kind, values, end and (for the strict grammar) its first fault,
// with no buffer or item of the reader's. Writing: integers as "%lld" would
// print them, floating numbers with the fewest of 15, 16 or 17 significant
// digits that read back to the very same double.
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

// Every power of ten that fits in 64 bits. Inline, so that the reader, the
// writer and the number module share one copy.
inline constexpr uint64_t powers_of_ten[] = {1ULL,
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

// Truncated 128-bit significands of the powers of five: 5^q is about
// high:low * 2^binary_exponent with the top bit of high set. number.cpp
// keeps every one in [smallest_power_of_five, largest_power_of_five] in a
// table, each at most one unit below the true value.
struct power_of_five {
  uint64_t high;
  uint64_t low;
  int32_t binary_exponent;
};
constexpr int smallest_power_of_five = -342;  // below, every 19-digit value is zero
constexpr int largest_power_of_five = 308;    // above, every one is infinite

// number_small.cpp, which no build of the library links now (size-first
// builds leave the table's work to the big integers), instead of that
// table: 5^q for q in
// the same range from 34 entries, at most two units of the last bit below
// the table's entry and equal to it for q in 0..55; and the one-product
// conversion over them, which gives the same answers as the table's where
// it gives one, and false in a wider band around each rounding boundary.
power_of_five small_power_of_five(int q);
bool small_decimal(uint64_t significand, int64_t exponent10, double* number);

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

// Every power of ten a double holds exactly (1e22 is the largest).
inline constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// When the significand and the power of ten are both exact doubles, one
// multiplication or division rounds correctly; nothing else is attempted.
inline bool exact_decimal(uint64_t significand, int64_t exponent10, double* number) {
  if (significand > (uint64_t{1} << 53) || exponent10 < -22 || exponent10 > 22) return false;
  const double m = static_cast<double>(significand);
  *number =
      exponent10 < 0 ? m / exact_powers_of_ten[-exponent10] : m * exact_powers_of_ten[exponent10];
  return true;
}

// Every power of five in [smallest_power_of_five, largest_power_of_five],
// each within one unit below the true value.
struct power_of_five_table {
  power_of_five entries[largest_power_of_five - smallest_power_of_five + 1];
};
#if JNODE_SIZE_FIRST
// Size-first builds keep no table: what the exact route does not settle goes
// to the big integers, but for zero, which they do not take.
inline bool wide_decimal(uint64_t significand, int64_t, double* number) {
  if (significand != 0) return false;
  *number = 0;
  return true;
}
#else
// Built at compile time in number.cpp.
extern const power_of_five_table powers_of_five;

// significand * 10^exponent10 rounded to nearest from one 64x128-bit product
// with the table. The table's error moves the product by at most one unit
// of its second word; when that could carry it across a rounding boundary
// (or it lies on one), or the result is not a normal double, it answers
// false and leaves the value to the exact routes. Inline: the scanner takes
// it for most literals of 16 to 19 digits.
inline bool wide_decimal(uint64_t significand, int64_t exponent10, double* number) {
  if (significand == 0) {
    *number = 0;
    return true;
  }
  if (exponent10 < smallest_power_of_five || exponent10 > largest_power_of_five) return false;
  const power_of_five& power =
      powers_of_five.entries[static_cast<int>(exponent10) - smallest_power_of_five];
  const int leading_zeros = std::countl_zero(significand);
  const uint64_t w = significand << leading_zeros;
  const wide_product upper = multiply_64(w, power.high);
  // The top two words of the 192-bit product; its lowest word only carries.
  // The second product can change the top word only by a carry into its
  // lowest bit, which matters only when the bits under the rounding bit are
  // all ones; and it decides the half-way test only when they are all zeros.
  // (A carry can also set the top bit, again only from all ones.)
  uint64_t middle = upper.low;
  uint64_t high = upper.high;
  if (((high + 1) & 0x1FF) <= 1) {
    const wide_product lower = multiply_64(w, power.low);
    middle = upper.low + lower.high;
    high = upper.high + (middle < upper.low ? 1 : 0);
  }

  // 53 bits of result, one rounding bit, and the rest below it.
  const int shift = (high >> 63) != 0 ? 11 : 10;
  const uint64_t rest_mask = (uint64_t{1} << (shift - 1)) - 1;
  const uint64_t rest = high & rest_mask;
  const bool round_up = ((high >> (shift - 1)) & 1) != 0;
  if (round_up ? (rest == 0 && middle == 0) : (rest == rest_mask && middle == ~uint64_t{0})) {
    return false;  // at or just under half way
  }
  uint64_t mantissa = (high >> shift) + (round_up ? 1 : 0);
  int64_t exponent2 = shift + 128 + power.binary_exponent + exponent10 - leading_zeros;
  if (mantissa == uint64_t{1} << 53) {
    mantissa >>= 1;
    ++exponent2;
  }
  const int64_t biased = exponent2 + 52 + 1023;
  if (biased < 1 || biased > 2046) return false;
  *number = std::bit_cast<double>((static_cast<uint64_t>(biased) << 52) | (mantissa & ((uint64_t{1} << 52) - 1)));
  return true;
}
#endif

inline bool is_digit(unsigned char c) { return static_cast<unsigned char>(c - '0') < 10; }
inline bool is_sign(unsigned char c) { return c == '+' || c == '-'; }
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

// Eight bytes at `p` with the first in the lowest byte, whatever the byte
// order: the digit tricks above read words that way.
inline uint64_t load_word(const unsigned char* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// Appends the digits at `p` to `*significand`, eight at a time for at most
// `Words` words, and returns where they stop (at most 8 * Words bytes on).
// Reads Words words without looking for the end of the text: the caller
// has made sure they are there.
template <int Words>
inline const unsigned char* take_digit_words(const unsigned char* p, uint64_t* significand) {
  for (int i = 0; i < Words; ++i) {
    uint64_t word = load_word(p);
    const int count = leading_digits(word);
    if (count != 8) {
      if (count != 0) {
        word <<= 8 * (8 - count);  // zero bytes in front read as leading zeros
        *significand = *significand * powers_of_ten[count] + eight_digits_value(word);
      }
      return p + count;
    }
    *significand = *significand * 100000000 + eight_digits_value(word);
    p += 8;
  }
  return p;
}

// Bytes scan_common may look at past the start of a literal: a sign, four
// digits and two words of them, the point, 16 zeros, three more words, and
// an exponent ('e', a sign, four digits) with the byte after it.
constexpr ptrdiff_t common_reach = 1 + 4 + 16 + 1 + 16 + 24 + 7;

// The literal nearly every text is made of, in one pass and inline:
// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]{1,4})? with at most 19
// significant digits (and at most 16 zeros between "0." and the first),
// no number byte after it, and a value the exact or the wide route decides.
// Such a literal means the same in both grammars, and the general scan
// (scan_literal) gives it the same kind and bits, only after more landmarks
// and tests; false leaves everything else to it. Only called with
// common_reach bytes of text from `start`, so no read tests the end.
[[gnu::always_inline]] inline bool scan_common(const unsigned char* const start,
                                               scanned_number* out) {
  const unsigned char* p = start;
  const bool negative = *p == '-';
  p += negative ? 1 : 0;
  uint64_t significand = 0;
  ptrdiff_t digits = 0;  // significant digits in the significand
  if (*p == '0') {
    ++p;  // a lone zero: the digits that matter start after the point
  } else {
    // Integer parts are mostly short: four digits one by one, then words.
    const unsigned char* const int_begin = p;
    for (int i = 0; i < 4 && is_digit(*p); ++i, ++p) significand = significand * 10 + (*p - '0');
    if (p - int_begin == 4) p = take_digit_words<2>(p, &significand);
    digits = p - int_begin;
    if (digits == 0 || digits > 19) return false;
  }
  bool integer = true;
  int64_t exponent10 = 0;
  if (*p == '.') {
    integer = false;
    const unsigned char* const frac_begin = ++p;
    if (digits == 0) {
      for (int i = 0; i < 16 && *p == '0'; ++i) ++p;  // as in 0.00x
    }
    const unsigned char* const frac_significant = p;
    p = take_digit_words<3>(p, &significand);
    if (p == frac_begin) return false;
    digits += p - frac_significant;
    if (digits > 19) return false;
    exponent10 = frac_begin - p;
  }
  if ((*p | 0x20) == 'e') {
    integer = false;
    ++p;
    const bool exponent_negative = *p == '-';
    p += (*p == '-' || *p == '+') ? 1 : 0;
    const unsigned char* const exponent_begin = p;
    int64_t exponent = 0;
    for (int i = 0; i < 4 && is_digit(*p); ++i, ++p) exponent = exponent * 10 + (*p - '0');
    if (p == exponent_begin) return false;
    exponent10 += exponent_negative ? -exponent : exponent;
  }
  if (in_number_run(*p, get_decimal_point())) return false;

  double number;
  if (integer) {
    number = static_cast<double>(significand);  // rounds correctly
  } else if (!exact_decimal(significand, exponent10, &number) &&
             !wide_decimal(significand, exponent10, &number)) {
    return false;
  }
  if (negative) number = -number;
  const uint64_t int_limit = uint64_t{INT64_MAX} + (negative ? 1 : 0);
  if (integer && significand <= int_limit) {
    const int64_t value =
        negative ? static_cast<int64_t>(0 - significand) : static_cast<int64_t>(significand);
    *out = {jnode_Int, value, number, p, nullptr};
  } else {
    *out = {jnode_Number, saturate_to_int64(number), number, p, nullptr};
  }
  return true;
}

// scan_number for any literal, under the whole grammar: out of line.
scanned_number scan_literal(const unsigned char* start, const unsigned char* limit,
                            number_mode mode);

// Reads the literal at `start`, never at or past `limit`: the run of number
// bytes ('+', '-', digits, '.', 'e', 'E') however long, the longest prefix
// strtod would accept converted (correctly rounded) and the kind Int only
// when the whole run has no '.', 'e' or 'E' and its value fits in 64 signed
// bits. A literal with no digit to convert faults at `start`; in strict mode
// one that breaks the grammar faults at the first byte that does. Works in
// place on the text: nothing is copied or allocated. Inline: the common
// literal away from the end of the text is settled here, per value (not in
// size-first builds, which keep one copy of the scanner).
#if JNODE_SIZE_FIRST
inline scanned_number scan_number(const unsigned char* start, const unsigned char* limit,
                                  number_mode mode) {
  return scan_literal(start, limit, mode);
}
#else
[[gnu::always_inline]] inline scanned_number scan_number(const unsigned char* start,
                                                         const unsigned char* limit,
                                                         number_mode mode) {
  scanned_number number;
  if (limit - start >= common_reach && scan_common(start, &number)) return number;
  return scan_literal(start, limit, mode);
}
#endif

// ---- writing

// The longest text the formatters below write ("-1.2345678901234567e-308"
// has 24 bytes; "-9223372036854775808" 20).
constexpr size_t longest_number_text = 25;

// The decimal digits of v, without leading zeros (at least one).
inline int digit_count(uint64_t v) {
  v |= 1;                                                        // zero has one digit, like one
  const int estimate = (64 - std::countl_zero(v)) * 1233 >> 12;  // the count or one below
  return estimate + (v >= powers_of_ten[estimate] ? 1 : 0);
}

// The eight decimal digits of v (below 10^8, leading zeros included) as
// text in one word, the first digit in the lowest byte: v split in two
// halves of four digits, each half in two pairs, each pair in two digits,
// every split one multiply-and-shift for all lanes at once. (Each division
// by a multiplication is exact for the lane's range: below 10^4 by
// 10486 / 2^20, below 100 by 103 / 2^10; no lane carries into the next.)
inline uint64_t eight_digit_text(uint32_t v) {
  const uint64_t halves = (v / 10000) | (uint64_t{v % 10000} << 32);
  const uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007FULL;
  const uint64_t pairs = hundreds | ((halves - hundreds * 100) << 16);
  const uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000FULL;
  return (tens | ((pairs - tens * 10) << 8)) | 0x3030303030303030ULL;
}

// Stores the `count` (1 to 8) lowest bytes of `word` at p, lowest first.
inline void store_low_bytes(char* p, uint64_t word, int count) {
  if constexpr (std::endian::native == std::endian::little) {
    if (count == 8) {
      std::memcpy(p, &word, 8);
      return;
    }
    if ((count & 4) != 0) {
      const auto four = static_cast<uint32_t>(word);
      std::memcpy(p, &four, 4);
      p += 4;
      word >>= 32;
    }
    if ((count & 2) != 0) {
      const auto two = static_cast<uint16_t>(word);
      std::memcpy(p, &two, 2);
      p += 2;
      word >>= 16;
    }
    if ((count & 1) != 0) *p = static_cast<char>(word);
  } else {
    for (int i = 0; i < count; ++i) p[i] = static_cast<char>(word >> (8 * i));
  }
}

// Writes the `width` decimal digits of v (below 10^width), leading zeros
// included, so that the last one lands just before `end`: eight at a time
// from the right, then the rest from one more word of text. Size-first
// builds write one digit per division.
inline void write_digits(char* end, uint64_t v, int width) {
#if JNODE_SIZE_FIRST
  for (; width > 0; --width, v /= 10) *--end = static_cast<char>('0' + v % 10);
#else
  while (width > 8) {
    end -= 8;
    store_low_bytes(end, eight_digit_text(static_cast<uint32_t>(v % 100000000)), 8);
    v /= 100000000;
    width -= 8;
  }
  if (width <= 0) return;
  if (width == 1) {  // the odd digit of 17
    end[-1] = static_cast<char>('0' + v);
    return;
  }
  const uint64_t text = eight_digit_text(static_cast<uint32_t>(v)) >> (8 * (8 - width));
  store_low_bytes(end - width, text, width);
#endif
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

// A finite d as the first of "%1.15g", "%1.16g" and "%1.17g" whose text
// reads back to the very same double; returns the length (no NUL).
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
