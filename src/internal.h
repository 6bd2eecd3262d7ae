// Records and helpers that more than one source file of the library needs.
// Everything here has hidden visibility and lives in jnode_detail; this
// header is never installed and never included outside jnode/.
#ifndef JNODE_INTERNAL_H
#define JNODE_INTERNAL_H

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "jnode/jnode.h"

namespace jnode_detail {

// The allocator triple every item, text and print buffer goes through.
// `reallocate` is null unless the pair is exactly malloc/free.
struct internal_hooks {
  void* (*allocate)(size_t size);
  void (*deallocate)(void* pointer);
  void* (*reallocate)(void* pointer, size_t size);
};

// Process-wide; replaced as a whole by jnode_InitHooks.
extern internal_hooks global_hooks;

// One zero-filled item through `hooks`, or null. Inline: the reader makes
// one per value, and the call would cost as much as the zero-filling.
inline jnode* jnode_New_Item(const internal_hooks* hooks) {
  auto* node = static_cast<jnode*>(hooks->allocate(sizeof(jnode)));
  if (node != nullptr) std::memset(node, 0, sizeof(jnode));
  return node;
}

// A NUL-terminated copy through `hooks`; null for a null text or on failure.
char* jnode_strdup(const char* string, const internal_hooks* hooks);

// Links `item` directly after `prev`; nothing else changes.
inline void suffix_object(jnode* prev, jnode* item) {
  prev->next = item;
  item->prev = prev;
}

jnode_bool add_item_to_array(jnode* array, jnode* item);
jnode_bool add_item_to_object(jnode* object, const char* string, jnode* item,
                              const internal_hooks* hooks, jnode_bool constant_key);
jnode* get_array_item(const jnode* array, size_t index);
jnode* get_object_item(const jnode* object, const char* name, jnode_bool case_sensitive);
int case_insensitive_strcmp(const unsigned char* string1, const unsigned char* string2);

// The saturating double-to-int64 conversion (NaN gives INT64_MIN).
inline int64_t saturate_to_int64(double number) {
  // One test for the usual case; NaN fails it as well.
  if (std::fabs(number) < 9223372036854775808.0) return static_cast<int64_t>(number);
  if (number >= 9223372036854775808.0) return INT64_MAX;
  if (number <= -9223372036854775808.0) return INT64_MIN;
  if (!(number == number)) return INT64_MIN;
  return static_cast<int64_t>(number);
}

// Double equality within one relative epsilon of the larger magnitude; an
// infinity equals only the infinity of the same sign; NaN equals nothing.
jnode_bool compare_double(double a, double b);

// The decimal point the reader and writer use: always '.'.
inline unsigned char get_decimal_point() { return '.'; }

// Powers of ten shared by the reader and the writer: every 64-bit one, and
// every one a double holds exactly (1e22 is the largest).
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
constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// ---- number conversion (number.cpp)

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

// When the significand and the power of ten are both exact doubles, one
// multiplication or division rounds correctly; nothing else is attempted.
inline bool exact_decimal(uint64_t significand, int64_t exponent10, double* number) {
  if (significand > (uint64_t{1} << 53) || exponent10 < -22 || exponent10 > 22) return false;
  const double m = static_cast<double>(significand);
  *number =
      exponent10 < 0 ? m / exact_powers_of_ten[-exponent10] : m * exact_powers_of_ten[exponent10];
  return true;
}

// Truncated 128-bit significands of the powers of five: 5^q is about
// high:low * 2^binary_exponent with the top bit of high set, and the stored
// value is at most one unit below the true one.
struct power_of_five {
  uint64_t high;
  uint64_t low;
  int32_t binary_exponent;
};
constexpr int smallest_power_of_five = -342;  // below, every 19-digit value is zero
constexpr int largest_power_of_five = 308;    // above, every one is infinite
struct power_of_five_table {
  power_of_five entries[largest_power_of_five - smallest_power_of_five + 1];
};
// Constant data built at compile time in number.cpp.
extern const power_of_five_table powers_of_five;

// significand * 10^exponent10 rounded to nearest from one 64x128-bit product
// with the table. The table's error moves the product by at most one unit
// of its second word; when that could carry it across a rounding boundary
// (or it lies on one), or the result is not a normal double, it answers
// false and leaves the value to the exact routes. Inline: the reader takes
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

// significand * 10^exponent10 correctly rounded (ties to even), any inputs.
double decimal_to_double(uint64_t significand, int64_t exponent10);

// The correctly rounded magnitude of a literal: integer digits
// [int_begin, int_end), fraction digits [frac_begin, frac_end), times
// 10^exponent. Any number of digits; nothing is allocated.
double decimal_text_to_double(const unsigned char* int_begin, const unsigned char* int_end,
                              const unsigned char* frac_begin, const unsigned char* frac_end,
                              int64_t exponent);

// The longest text the two formatters below write ("-1.2345678901234567e-308"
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

// Kind bits of an item's type.
inline int kind_of(const jnode* item) { return item->type & 0xFF; }

// Ownership. The bits an arena hands out, and those a key edit clears: an
// arena key always carries jnode_ConstKey as well, so the key test is the
// one every edit already makes and no edit hands an arena key to the hooks.
constexpr int arena_bits = jnode_ArenaItem | jnode_ArenaText | jnode_ArenaKey;
constexpr int borrowed_key = jnode_ConstKey | jnode_ArenaKey;
inline bool owns_record(const jnode* item) { return (item->type & jnode_ArenaItem) == 0; }
inline bool owns_text(const jnode* item) {
  return (item->type & (jnode_Reference | jnode_ArenaText)) == 0 && item->valuestring != nullptr;
}
inline bool owns_key(const jnode* item) {
  return (item->type & jnode_ConstKey) == 0 && item->string != nullptr;
}

}  // namespace jnode_detail

#endif  // JNODE_INTERNAL_H
