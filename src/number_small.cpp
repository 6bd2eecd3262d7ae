// The powers of five of size-first builds, and the reader's one-product
// conversion over them. Instead of the 651 table entries (15.6 KB) every
// twentieth power is kept (34 entries) and the one between is the product of
// that entry with an exact 5^r, r < 20. The product's truncation leaves it
// below the true power by less than three units of its last bit (the table's
// entries are within one), so the conversion here leaves a wider margin
// around rounding boundaries to the exact routes of number.cpp; the writer's
// use of the powers already allows for it. Results are the same bits as with
// the full table.
#include <bit>
#include <cstdint>

#include "number.h"

namespace jnode_detail {
namespace {

constexpr int coarse_step = 20;
constexpr int coarse_lowest = -18;  // 20 * -18 = -360 lies below the smallest power
constexpr int coarse_highest = 15;  // 20 * 15 + 19 lies above the largest
static_assert(coarse_step * coarse_lowest <= smallest_power_of_five);
static_assert(coarse_step * coarse_highest + coarse_step - 1 >= largest_power_of_five);

struct coarse_power {
  uint64_t high;
  uint64_t low;
};
struct coarse_table {
  coarse_power entries[coarse_highest - coarse_lowest + 1];
};

// floor(log2(5^q)), exact for |q| < 400.
constexpr int floor_log2_of_power_of_five(int q) { return (q * 152170) >> 16; }

// A natural number of 32-bit words at compile time, least significant first:
// enough for 2^992, from which 5^-360 keeps more than 128 bits.
struct exact_builder {
  static constexpr int words = 32;
  uint32_t word[words];

  constexpr void multiply(uint32_t factor) {
    uint64_t carry = 0;
    for (uint32_t& w : word) {
      const uint64_t product = uint64_t{w} * factor + carry;
      w = static_cast<uint32_t>(product);
      carry = product >> 32;
    }
  }
  constexpr void divide(uint32_t divisor) {
    uint64_t remainder = 0;
    for (int i = words - 1; i >= 0; --i) {
      const uint64_t current = (remainder << 32) | word[i];
      word[i] = static_cast<uint32_t>(current / divisor);
      remainder = current % divisor;
    }
  }
  constexpr int top_bit() const {
    int w = words - 1;
    while (word[w] == 0) --w;
    return w * 32 + 31 - std::countl_zero(word[w]);
  }
  constexpr bool bit(int index) const {
    return index >= 0 && ((word[index / 32] >> (index % 32)) & 1) != 0;
  }
  // The 128 bits from the highest set bit down, zeros below bit 0.
  constexpr coarse_power top_128() const {
    const int top = top_bit();
    coarse_power p{0, 0};
    for (int i = 0; i < 64; ++i) {
      p.high = (p.high << 1) | (bit(top - i) ? 1 : 0);
      p.low = (p.low << 1) | (bit(top - 64 - i) ? 1 : 0);
    }
    return p;
  }
};

constexpr uint32_t five_to_the_10 = 9765625;  // 5^20 = (5^10)^2 and 5^10 fits 32 bits

constexpr coarse_table make_coarse_table() {
  coarse_table table{};
  exact_builder value{};
  value.word[0] = 1;
  for (int k = 0; k <= coarse_highest; ++k) {
    table.entries[k - coarse_lowest] = value.top_128();
    value.multiply(five_to_the_10);
    value.multiply(five_to_the_10);
  }
  for (uint32_t& w : value.word) w = 0;
  value.word[exact_builder::words - 1] = 1;  // 2^992
  for (int k = -1; k >= coarse_lowest; --k) {
    value.divide(five_to_the_10);
    value.divide(five_to_the_10);
    table.entries[k - coarse_lowest] = value.top_128();
  }
  return table;
}

constexpr coarse_table coarse = make_coarse_table();

// The exponent formula agrees with the exact powers at every coarse entry.
constexpr bool coarse_exponents_hold() {
  exact_builder value{};
  value.word[0] = 1;
  for (int k = 0; k <= coarse_highest; ++k) {
    if (value.top_bit() != floor_log2_of_power_of_five(k * coarse_step)) return false;
    value.multiply(five_to_the_10);
    value.multiply(five_to_the_10);
  }
  return true;
}
static_assert(coarse_exponents_hold());

}  // namespace

power_of_five small_power_of_five(int q) {
  const int k = (q >= 0 ? q : q - (coarse_step - 1)) / coarse_step;  // floor(q / 20)
  const int r = q - k * coarse_step;
  const coarse_power& c = coarse.entries[k - coarse_lowest];
  const int coarse_exponent = floor_log2_of_power_of_five(k * coarse_step) - 127;
  if (r == 0) return {c.high, c.low, coarse_exponent};
  // 5^r exactly, as 10^r / 2^r; the 192-bit product with the coarse entry
  // has its top bit in the highest word (at least 2, below 2^45), so the
  // normalising shift lies in 19..62.
  const uint64_t m = powers_of_ten[r] >> r;
  const wide_product low = multiply_64(c.low, m);
  const wide_product high = multiply_64(c.high, m);
  const uint64_t p0 = low.low;
  const uint64_t p1 = low.high + high.low;
  const uint64_t p2 = high.high + (p1 < low.high ? 1 : 0);
  const int z = std::countl_zero(p2);
  return {(p2 << z) | (p1 >> (64 - z)), (p1 << z) | (p0 >> (64 - z)), coarse_exponent + 64 - z};
}

bool small_decimal(uint64_t significand, int64_t exponent10, double* number) {
  if (significand == 0) {
    *number = 0;
    return true;
  }
  if (exponent10 < smallest_power_of_five || exponent10 > largest_power_of_five) return false;
  const power_of_five power = small_power_of_five(static_cast<int>(exponent10));
  const int leading_zeros = std::countl_zero(significand);
  const uint64_t w = significand << leading_zeros;
  // The top two words of the 192-bit product. With the power's error and the
  // lowest word dropped, they lie below the true product by less than four
  // units of the second word.
  const wide_product upper = multiply_64(w, power.high);
  const wide_product lower = multiply_64(w, power.low);
  const uint64_t middle = upper.low + lower.high;
  const uint64_t high = upper.high + (middle < upper.low ? 1 : 0);

  // 53 bits of result, one rounding bit, and the rest below it. Above half
  // way the true value is too; just under it, within the error, it may not
  // be, and exactly on it the exact route decides the tie.
  const int shift = (high >> 63) != 0 ? 11 : 10;
  const uint64_t rest_mask = (uint64_t{1} << (shift - 1)) - 1;
  const uint64_t rest = high & rest_mask;
  const bool round_up = ((high >> (shift - 1)) & 1) != 0;
  if (round_up ? (rest == 0 && middle == 0)
               : (rest == rest_mask && middle >= ~uint64_t{0} - 4)) {
    return false;
  }
  uint64_t mantissa = (high >> shift) + (round_up ? 1 : 0);
  int64_t exponent2 = shift + 128 + power.binary_exponent + exponent10 - leading_zeros;
  if (mantissa == uint64_t{1} << 53) {
    mantissa >>= 1;
    ++exponent2;
  }
  const int64_t biased = exponent2 + 52 + 1023;
  if (biased < 1 || biased > 2046) return false;
  *number = std::bit_cast<double>((static_cast<uint64_t>(biased) << 52) |
                                  (mantissa & ((uint64_t{1} << 52) - 1)));
  return true;
}

}  // namespace jnode_detail
