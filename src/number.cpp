// Number text conversion in both directions, shared by the reader and the
// writer: the scanner of a literal and decimal text to a correctly rounded
// double, and a double to the shortest of the "%1.15g", "%1.16g" and
// "%1.17g" texts that reads back to it, with the layout printf gives that
// precision.
//
// Everything runs on the stack with integer arithmetic and no help from the
// C++ runtime: the common cases take 64- and 128-bit products (the 128-bit
// one portable, with a compiler fast path), the rare ones an exact big
// integer of fixed size. Results depend neither on byte order nor on the
// width of size_t, so every target prints and reads the same bits.
#include "number.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

namespace jnode_detail {
namespace {

// ------------------------------------------------------------ big integers

// A natural number of up to `capacity` 32-bit words, least significant
// first. Large enough for every quantity the exact paths form: a literal of
// `kept_digits` digits times the largest power of two it is scaled by, or
// 10^1125 shifted left by 55 bits, stay below 3900 bits.
class big_natural {
 public:
  static constexpr int capacity = 136;

  explicit big_natural(uint64_t value) {
    word_[0] = static_cast<uint32_t>(value);
    word_[1] = static_cast<uint32_t>(value >> 32);
    size_ = word_[1] != 0 ? 2 : word_[0] != 0 ? 1 : 0;
  }

  bool is_zero() const { return size_ == 0; }

  int bit_length() const {
    if (size_ == 0) return 0;
    return size_ * 32 - std::countl_zero(word_[size_ - 1]);
  }

  // *this = *this * factor + addend.
  void multiply_add(uint32_t factor, uint32_t addend) {
    uint64_t carry = addend;
    for (int i = 0; i < size_; ++i) {
      const uint64_t product = uint64_t{word_[i]} * factor + carry;
      word_[i] = static_cast<uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0 && size_ < capacity) word_[size_++] = static_cast<uint32_t>(carry);
  }

  void multiply_by_power_of_ten(int64_t exponent) {
    constexpr uint32_t small_powers[] = {1,      10,      100,      1000,      10000,
                                         100000, 1000000, 10000000, 100000000, 1000000000};
    for (; exponent >= 9; exponent -= 9) multiply_add(1000000000, 0);
    if (exponent > 0) multiply_add(small_powers[exponent], 0);
  }

  // A shift that would pass the capacity is not made (the number stays
  // as it is); the sizes above never come near it.
  void shift_left(int bits) {
    if (size_ == 0 || bits == 0) return;
    const int words = bits / 32;
    const int rest = bits % 32;
    if (size_ + words + 1 > capacity) return;
    if (rest == 0) {
      for (int i = size_ - 1; i >= 0; --i) word_[i + words] = word_[i];
    } else {
      const uint32_t spill = word_[size_ - 1] >> (32 - rest);
      for (int i = size_ - 1; i > 0; --i) {
        word_[i + words] = (word_[i] << rest) | (word_[i - 1] >> (32 - rest));
      }
      word_[words] = word_[0] << rest;
      if (spill != 0) word_[size_++ + words] = spill;
    }
    for (int i = 0; i < words; ++i) word_[i] = 0;
    size_ += words;
  }

  void shift_right_one() {
    for (int i = 0; i + 1 < size_; ++i) word_[i] = (word_[i] >> 1) | (word_[i + 1] << 31);
    if (size_ > 0) {
      word_[size_ - 1] >>= 1;
      if (word_[size_ - 1] == 0) --size_;
    }
  }

  int compare(const big_natural& other) const {
    if (size_ != other.size_) return size_ < other.size_ ? -1 : 1;
    for (int i = size_ - 1; i >= 0; --i) {
      if (word_[i] != other.word_[i]) return word_[i] < other.word_[i] ? -1 : 1;
    }
    return 0;
  }

  // *this -= other, which is not larger.
  void subtract(const big_natural& other) {
    uint32_t borrow = 0;
    for (int i = 0; i < size_; ++i) {
      const uint64_t subtrahend = uint64_t{i < other.size_ ? other.word_[i] : 0u} + borrow;
      borrow = word_[i] < subtrahend ? 1 : 0;
      word_[i] = static_cast<uint32_t>(word_[i] - subtrahend);
    }
    while (size_ > 0 && word_[size_ - 1] == 0) --size_;
  }

 private:
  uint32_t word_[capacity];
  int size_;
};

// floor(numerator / denominator) for a quotient below 2^bits (bits <= 64);
// the numerator is left holding the remainder. Bit by bit: these paths are
// rare and short quotients keep it cheap enough.
uint64_t divide(big_natural& numerator, const big_natural& denominator, int bits) {
  big_natural shifted = denominator;
  shifted.shift_left(bits - 1);
  uint64_t quotient = 0;
  for (int bit = bits - 1; bit >= 0; --bit) {
    if (numerator.compare(shifted) >= 0) {
      numerator.subtract(shifted);
      quotient |= uint64_t{1} << bit;
    }
    if (bit > 0) shifted.shift_right_one();
  }
  return quotient;
}

double from_bits(uint64_t bits) { return std::bit_cast<double>(bits); }

constexpr double infinity = std::numeric_limits<double>::infinity();

// The double nearest to digits * 10^exponent10 (ties to even), for digits
// not zero and a value between 10^-325 and 10^310. The quotient of the two
// exact integers is taken to 54 or 55 bits; those and the remainder decide
// the rounding at whatever precision the binary exponent leaves (fewer bits
// for subnormals).
double big_decimal_to_double(big_natural& digits, int64_t exponent10) {
  big_natural& numerator = digits;
  big_natural denominator(1);
  if (exponent10 >= 0) {
    numerator.multiply_by_power_of_ten(exponent10);
  } else {
    denominator.multiply_by_power_of_ten(-exponent10);
  }
  // With a = bits(numerator) and c = bits(denominator), the quotient lies
  // in (2^(a-1-c), 2^(a-c+1)); scaling by 2^(54-a+c) puts it in [2^53, 2^55).
  const int scale = 54 - numerator.bit_length() + denominator.bit_length();
  if (scale >= 0) {
    numerator.shift_left(scale);
  } else {
    denominator.shift_left(-scale);
  }
  const uint64_t quotient = divide(numerator, denominator, 55);
  const bool remainder = !numerator.is_zero();

  const int length = 64 - std::countl_zero(quotient);  // 54 or 55
  const int binary_exponent = length - 1 - scale;      // floor(log2(value))
  if (binary_exponent > 1023) return infinity;
  // Bits kept: 53 for a normal result, fewer below 2^-1022.
  const int precision = binary_exponent >= -1022 ? 53 : binary_exponent + 1075;
  if (precision < 0) return 0.0;  // below half the smallest subnormal
  const int dropped = length - precision;  // 1 to 55
  uint64_t mantissa = dropped >= 64 ? 0 : quotient >> dropped;
  const bool half = ((quotient >> (dropped - 1)) & 1) != 0;
  const bool below_half = (quotient & ((uint64_t{1} << (dropped - 1)) - 1)) != 0 || remainder;
  if (half && (below_half || (mantissa & 1) != 0)) ++mantissa;
  if (binary_exponent < -1022) return from_bits(mantissa);  // may carry into the smallest normal
  int biased = binary_exponent + 1023;
  if (mantissa == uint64_t{1} << 53) {
    mantissa >>= 1;
    ++biased;
  }
  if (biased > 2046) return infinity;
  return from_bits((static_cast<uint64_t>(biased) << 52) | (mantissa & ((uint64_t{1} << 52) - 1)));
}

// Digits kept from an over-long literal. A midpoint between two doubles has
// at most 767 significant digits, so digits past these can move the value
// only strictly between two kept-digit neighbours, never across a midpoint:
// a final 1 standing in for any non-zero rest gives the same rounding.
constexpr int64_t kept_digits = 780;

// --------------------------------------------------------------- the table

// The powers of five for wide_decimal, built at compile time from exact big
// integers: 5^q itself for q >= 0, floor(2^960 / 5^-q) below, each cut to
// its top 128 bits.
struct power_builder {
  // An unsigned integer of 31 words of 32 bits, enough for 2^960.
  static constexpr int words = 31;
  uint32_t word[words];  // least significant first

  constexpr void set_power_of_two(int exponent) {
    for (uint32_t& w : word) w = 0;
    word[exponent / 32] = uint32_t{1} << (exponent % 32);
  }
  constexpr void multiply_by_5() {
    uint64_t carry = 0;
    for (uint32_t& w : word) {
      const uint64_t product = uint64_t{w} * 5 + carry;
      w = static_cast<uint32_t>(product);
      carry = product >> 32;
    }
  }
  constexpr void divide_by_5() {
    uint64_t remainder = 0;
    for (int i = words - 1; i >= 0; --i) {
      const uint64_t current = (remainder << 32) | word[i];
      word[i] = static_cast<uint32_t>(current / 5);
      remainder = current % 5;
    }
  }
  constexpr uint64_t word_at(int index) const {
    return index >= 0 && index < words ? word[index] : 0;
  }
  // The 64 bits from bit `lowest` up; bits below 0 read as zero.
  constexpr uint64_t bits_from(int lowest) const {
    const int q = lowest >= 0 ? lowest / 32 : -((31 - lowest) / 32);
    const int r = lowest - q * 32;
    const uint64_t w0 = word_at(q), w1 = word_at(q + 1), w2 = word_at(q + 2);
    if (r == 0) return w0 | (w1 << 32);
    return (w0 >> r) | (w1 << (32 - r)) | (w2 << (64 - r));
  }
  // The 128 bits from the highest set bit down (zeros below bit 0), and
  // the exponent that scales them back, offset by `exponent_offset`.
  // Word-wise, so the whole table stays within every compiler's constexpr
  // step limit.
  constexpr power_of_five top_128(int exponent_offset) const {
    int w = words - 1;
    while (word[w] == 0) --w;
    const int top = w * 32 + 31 - std::countl_zero(word[w]);
    return {bits_from(top - 63), bits_from(top - 127), top - 127 + exponent_offset};
  }
};

[[maybe_unused]] constexpr power_of_five_table make_powers_of_five() {
  power_of_five_table table{};
  power_builder value{};
  value.set_power_of_two(0);
  for (int q = 0; q <= largest_power_of_five; ++q) {
    table.entries[q - smallest_power_of_five] = value.top_128(0);
    value.multiply_by_5();
  }
  constexpr int scale = 960;  // 2^960 / 5^342 still has more than 128 bits
  value.set_power_of_two(scale);
  for (int q = -1; q >= smallest_power_of_five; --q) {
    value.divide_by_5();
    table.entries[q - smallest_power_of_five] = value.top_128(-scale);
  }
  return table;
}

#if !JNODE_SIZE_FIRST
}  // namespace

// Declared in number.h, where the scanner's inline route reads it.
constexpr power_of_five_table powers_of_five = make_powers_of_five();

namespace {
#endif

// ------------------------------------------------------- reader helpers

// The correctly rounded magnitude of a literal: integer digits
// [int_begin, int_end), fraction digits [frac_begin, frac_end), times
// 10^exponent. Any number of digits; nothing is allocated.
double decimal_text_to_double(const unsigned char* int_begin, const unsigned char* int_end,
                              const unsigned char* frac_begin, const unsigned char* frac_end,
                              int64_t exponent) {
  // The first significant digit, and the decimal exponent `point` that
  // writes the value as 0.d1d2d3... * 10^point.
  const unsigned char* first = int_begin;
  while (first < int_end && *first == '0') ++first;
  int64_t point;
  bool in_fraction = false;
  if (first < int_end) {
    point = (int_end - first) + exponent;
  } else {
    first = frac_begin;
    while (first < frac_end && *first == '0') ++first;
    if (first == frac_end) return 0.0;
    point = exponent - (first - frac_begin);
    in_fraction = true;
  }
  if (point > 310) return infinity;  // at least 10^310
  if (point < -324) return 0.0;      // below 10^-325

  // The first 19 significant digits w: the value lies in [w, w + 1) times
  // 10^(point - 19), and when both ends round to the same double, so does
  // the value. Only the rare rest needs the big integers (size-first builds
  // take them for every literal that comes here).
#if !JNODE_SIZE_FIRST
  {
    uint64_t w = 0;
    int count = 0;
    bool rest = false;
    const unsigned char* q = first;
    const unsigned char* end = in_fraction ? frac_end : int_end;
    bool in_second_run = in_fraction;
    for (;;) {
      if (q == end) {
        if (in_second_run) break;
        in_second_run = true;
        q = frac_begin;
        end = frac_end;
        continue;
      }
      if (count < 19) {
        w = w * 10 + static_cast<uint64_t>(*q - '0');
        ++count;
      } else if (*q != '0') {
        rest = true;
        break;
      }
      ++q;
    }
    const int64_t exponent10 = point - count;
    if (!rest) return decimal_to_double(w, exponent10);
    double low, high;
    if (wide_decimal(w, exponent10, &low) && wide_decimal(w + 1, exponent10, &high) &&
        low == high) {
      return low;
    }
  }
#endif

  // Up to kept_digits digits, nine at a time, from both runs.
  big_natural digits(0);
  int64_t taken = 0;
  uint32_t chunk = 0;
  int chunk_length = 0;
  constexpr uint32_t chunk_scale[] = {1,      10,      100,      1000,      10000,
                                      100000, 1000000, 10000000, 100000000, 1000000000};
  bool rest_nonzero = false;
  const unsigned char* p = first;
  const unsigned char* end = in_fraction ? frac_end : int_end;
  for (;;) {
    if (p == end) {
      if (in_fraction) break;
      in_fraction = true;
      p = frac_begin;
      end = frac_end;
      continue;
    }
    if (taken == kept_digits) {
      if (*p != '0') {
        rest_nonzero = true;
        break;
      }
      ++p;
      continue;
    }
    chunk = chunk * 10 + static_cast<uint32_t>(*p++ - '0');
    ++taken;
    if (++chunk_length == 9) {
      digits.multiply_add(1000000000, chunk);
      chunk = 0;
      chunk_length = 0;
    }
  }
  if (rest_nonzero) {
    chunk = chunk * 10 + 1;
    ++chunk_length;
    ++taken;
  }
  digits.multiply_add(chunk_scale[chunk_length], chunk);
  return big_decimal_to_double(digits, point - taken);
}

// Appends the run of digits at `p` to `*significand` (wrapping harmlessly
// past 19 digits) and returns its end. Eight bytes are looked at together
// while eight remain: a short run is shifted to the top of the word behind
// zero bytes and converted the same way (not in size-first builds, which
// keep the byte loop alone).
inline const unsigned char* take_digits(const unsigned char* p, const unsigned char* limit,
                                        uint64_t* significand) {
#if !JNODE_SIZE_FIRST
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
#endif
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

// Where a number scanned by scan_number breaks the strict grammar
// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, or null when its whole run
// follows it. Decided from the landmarks scan_number finds anyway: after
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


// ------------------------------------------------------- writer helpers

// A floating number as "%.<precision>g" shows it: the significant digits as
// an integer without trailing zeros, how many there are, and the decimal
// exponent of the first one.
struct general_digits {
  bool negative;
  int precision;
  uint64_t significand;
  int count;
  int exponent;
};

// Drops the trailing zeros of a significand of `count` digits (not zero).
inline void strip_zeros(general_digits& g) {
  // Most significands end in a digit other than zero: one test settles them.
  if (g.significand % 10 != 0) return;
  g.significand /= 10;
  g.count -= 1;
  while (g.significand % 100000000 == 0) g.significand /= 100000000, g.count -= 8;
  if (g.significand % 10000 == 0) g.significand /= 10000, g.count -= 4;
  if (g.significand % 100 == 0) g.significand /= 100, g.count -= 2;
  if (g.significand % 10 == 0) g.significand /= 10, g.count -= 1;
}

// "%g" is fixed when -4 <= exponent < precision, else d.ddde+XX.
inline bool fixed_layout(const general_digits& g) {
  return g.exponent >= -4 && g.exponent < g.precision;
}

// The length of the text write_general gives for `g`.
inline size_t general_length(const general_digits& g) {
  const int k = g.count;
  const int x = g.exponent;
  int length = g.negative ? 1 : 0;
  if (!fixed_layout(g)) {
    const int magnitude = x < 0 ? -x : x;
    length += k + (k > 1 ? 1 : 0) + 2 + (magnitude >= 100 ? 3 : 2);
  } else if (x >= 0) {
    length += k <= x + 1 ? x + 1 : k + 1;
  } else {
    length += 1 - x + k;  // "0." and -x - 1 zeros
  }
  return static_cast<size_t>(length);
}

// Writes exactly general_length(g) bytes.
inline void write_general(char* out, const general_digits& g) {
  if (g.negative) *out++ = '-';
  const int k = g.count;
  const int x = g.exponent;
  if (!fixed_layout(g)) {
    if (k == 1) {
      *out++ = static_cast<char>('0' + g.significand);
    } else {
      write_digits(out + 1 + k, g.significand, k);  // digits at 1..k, then the
      out[0] = out[1];                              // first moves before the point
      out[1] = '.';
      out += k + 1;
    }
    *out++ = 'e';
    *out++ = x < 0 ? '-' : '+';
    const int magnitude = x < 0 ? -x : x;
    if (magnitude >= 100) *out++ = static_cast<char>('0' + magnitude / 100);
    *out++ = static_cast<char>('0' + magnitude / 10 % 10);
    *out = static_cast<char>('0' + magnitude % 10);
  } else if (x >= 0) {
    const int whole = x + 1;
    if (k <= whole) {
      write_digits(out + k, g.significand, k);
      for (int i = k; i < whole; ++i) out[i] = '0';
    } else {
      // All digits in one go one place to the right, then the whole part
      // moves back over the point's place: cheaper than splitting the
      // significand by a power of ten and writing two runs.
      write_digits(out + 1 + k, g.significand, k);
      for (int i = 0; i < whole; ++i) out[i] = out[i + 1];
      out[whole] = '.';
    }
  } else {
    *out++ = '0';
    *out++ = '.';
    for (int i = 0; i < -x - 1; ++i) *out++ = '0';
    write_digits(out + k, g.significand, k);
  }
}

// A significand of `precision` digits rounded from the value, or 10^precision
// when the rounding carried into a new digit.
inline void set_rounded(general_digits& g, uint64_t rounded, int exponent) {
  const bool carry = rounded == powers_of_ten[g.precision];
  g.significand = carry ? powers_of_ten[g.precision - 1] : rounded;
  g.count = g.precision;
  g.exponent = exponent + (carry ? 1 : 0);
  strip_zeros(g);
}

// An unsigned 128-bit integer as two words, for the exact route.
struct wide {
  uint64_t high;
  uint64_t low;
};

// 10^scale exactly, for scale up to 38.
inline wide pow10_wide(int scale) {
  if (scale < 20) return {0, powers_of_ten[scale]};
  const wide_product p = multiply_64(powers_of_ten[scale - 19], powers_of_ten[19]);
  return {p.high, p.low};
}

// x * m for a product below 2^128.
inline wide multiply_wide(wide x, uint64_t m) {
  const wide_product low = multiply_64(x.low, m);
  return {low.high + x.high * m, low.low};
}

// x >> shift for shift in 1..127.
inline uint64_t shift_right(wide x, int shift) {
  if (shift >= 64) return x.high >> (shift - 64);
  return (x.low >> shift) | (x.high << (64 - shift));
}

// True when one of the `count` lowest bits of x is set (count in 0..127).
inline bool low_bits_set(wide x, int count) {
  if (count >= 64) return x.low != 0 || (x.high & ((uint64_t{1} << (count - 64)) - 1)) != 0;
  return (x.low & ((uint64_t{1} << count) - 1)) != 0;
}

// x * 2^-shift rounded to an integer half to even, exactly as printf rounds
// the true binary value (shift in 2..127).
inline uint64_t round_shifted(wide x, int shift) {
  const uint64_t with_half = shift_right(x, shift - 1);
  const uint64_t n = with_half >> 1;
  if ((with_half & 1) != 0 && ((n & 1) != 0 || low_bits_set(x, shift - 1))) return n + 1;
  return n;
}

// Decimal exponents the exact route covers: 10^(16 - exponent) fits in 64
// bits and the scaled mantissa in 128, and both read-back operands are
// exact doubles.
constexpr int exact_route_low = -6;
constexpr int exact_route_high = 14;

// The printf digits for a normal double of magnitude 1e-6 to 1e15, computed
// in integers: the 15-digit rounding is read back by one correctly rounded
// division (both operands exact), which is what a correct reader returns,
// the 16-digit one by the reader's conversion. False outside that range.
[[maybe_unused]] bool exact_route(double d, general_digits& g) {
  const uint64_t bits = std::bit_cast<uint64_t>(d);
  const int biased = static_cast<int>(bits >> 52 & 0x7FF);
  const int binary_exponent = biased - 1023;  // floor(log2 |d|) for normals
  if (binary_exponent < -24 || binary_exponent > 49) return false;
  const uint64_t m = (bits & ((1ULL << 52) - 1)) | (1ULL << 52);
  const int shift = 1075 - biased;  // |d| = m * 2^-shift, shift in 4..99

  // floor(log10 |d|) is the estimate or one above it.
  int exponent = (binary_exponent * 1262611) >> 22;
  int scale = 14 - exponent;
  wide scaled = multiply_wide(pow10_wide(scale), m);  // |d| * 10^scale * 2^shift
  if (shift_right(scaled, shift) >= powers_of_ten[15]) {
    ++exponent;
    if (exponent > exact_route_high) return false;
    --scale;
    scaled = multiply_wide(pow10_wide(scale), m);
  }
  if (exponent < exact_route_low) return false;

  g.negative = (bits >> 63) != 0;
  const double magnitude = std::bit_cast<double>(bits & ~(uint64_t{1} << 63));
  const uint64_t n15 = round_shifted(scaled, shift);
  // Most values read back from 15 digits; a 16-digit significand is no
  // longer an exact double, so its read-back takes the reader's conversion.
  if (static_cast<double>(n15) / exact_powers_of_ten[scale] == magnitude) {
    g.precision = 15;
    set_rounded(g, n15, exponent);
    return true;
  }
  const uint64_t n16 = round_shifted(multiply_wide(pow10_wide(scale + 1), m), shift);
  if (decimal_to_double(n16, -(scale + 1)) == magnitude) {
    g.precision = 16;
    set_rounded(g, n16, exponent);
    return true;
  }
  g.precision = 17;
  set_rounded(g, round_shifted(multiply_wide(pow10_wide(scale + 2), m), shift), exponent);
  return true;
}

// Rounds the 18- or 19-digit `floor` (plus a remainder below one unit when
// `inexact`) to `precision` digits, half to even.
void round_digits(general_digits& g, int precision, uint64_t floor, int digits, bool inexact,
                  int exponent) {
  const uint64_t unit = powers_of_ten[digits - precision];
  uint64_t kept = floor / unit;
  const uint64_t rest = floor % unit;
  const uint64_t half = unit / 2;
  if (rest > half || (rest == half && (inexact || (kept & 1) != 0))) ++kept;
  g.precision = precision;
  set_rounded(g, kept, exponent);
}

// floor(m * 2^e * 10^scale) and whether anything is left below it, for a
// result below 2^64, from one 64x128-bit product with the reader's table of
// powers of five. Where the table entry is not exact, the product may lie up
// to two units of its second word below the true value; when that leaves
// the floor or the remainder open (the fraction within that distance of a
// whole number), it answers false and the exact division decides.
#if JNODE_SIZE_FIRST
// Size-first builds keep no table: the exact division decides every floor.
inline bool table_scaled_floor(uint64_t, int, int, uint64_t*, bool*) { return false; }
#else
bool table_scaled_floor(uint64_t m, int e, int scale, uint64_t* floor, bool* inexact) {
  if (scale < smallest_power_of_five || scale > largest_power_of_five) return false;
  const int zeros = std::countl_zero(m);
  m <<= zeros;
  e -= zeros;
  const power_of_five& power = powers_of_five.entries[scale - smallest_power_of_five];
  const wide_product upper = multiply_64(m, power.high);
  const wide_product lower = multiply_64(m, power.low);
  // The 192-bit product p2:p1:p0 and the point `shift` bits above its end.
  const uint64_t p0 = lower.low;
  const uint64_t p1 = upper.low + lower.high;
  const uint64_t p2 = upper.high + (p1 < upper.low ? 1 : 0);
  const int shift = -(e + power.binary_exponent + scale);
  // The whole part above the point; whether the fraction lies within the
  // error of either end (its bits above p0 nearly all zeros or all ones),
  // and whether it is zero.
  uint64_t whole;
  bool near_zero, near_one, nonzero;
  if (shift == 127) {
    constexpr uint64_t ones = ~uint64_t{0} >> 1;
    const uint64_t top = p1 & ones;
    whole = (p2 << 1) | (p1 >> 63);
    near_zero = top < 4;
    near_one = top > ones - 4;
    nonzero = top != 0 || p0 != 0;
  } else if (shift >= 128 && shift < 192) {
    const int r = shift - 128;
    const uint64_t mask = (uint64_t{1} << r) - 1;
    const uint64_t top = p2 & mask;
    whole = p2 >> r;
    near_zero = top == 0 && p1 < 4;
    near_one = top == mask && p1 > ~uint64_t{0} - 4;
    nonzero = top != 0 || p1 != 0 || p0 != 0;
  } else {
    return false;  // outside the range the scale was chosen for
  }
  // 5^0 to 5^55 fit in 128 bits: those entries, and so the product, are exact.
  const bool exact = scale >= 0 && scale <= 55;
  if (!exact && (near_zero || near_one)) return false;
  *floor = whole;
  *inexact = nonzero;
  return true;
}
#endif

// Every double the exact route leaves: zero, subnormals, and magnitudes
// beyond 1e-6 to 1e15. One exact division gives 18 or 19 digits and the
// remainder; every rounding comes from them, and the 15- and 16-digit ones
// are read back with the reader's own conversion.
void big_route(double d, general_digits& g) {
  const uint64_t bits = std::bit_cast<uint64_t>(d);
  g.negative = (bits >> 63) != 0;
  const int biased = static_cast<int>(bits >> 52 & 0x7FF);
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  if (biased == 0 && fraction == 0) {
    g.precision = 15;
    g.significand = 0;
    g.count = 1;
    g.exponent = 0;
    return;
  }
  const uint64_t m = biased == 0 ? fraction : fraction | (uint64_t{1} << 52);
  const int e = biased == 0 ? -1074 : biased - 1075;  // |d| = m * 2^e
  const int binary_exponent = 63 - std::countl_zero(m) + e;
  const int estimate = (binary_exponent * 1262611) >> 22;  // floor(log10 |d|) or one below
  const int scale = 17 - estimate;

  uint64_t floor;  // 10^17 <= floor(|d| * 10^scale) < 10^19
  bool inexact;    // and a remainder below it
  if (!table_scaled_floor(m, e, scale, &floor, &inexact)) {
    big_natural numerator(m);
    big_natural denominator(1);
    if (e > 0) numerator.shift_left(e);
    if (e < 0) denominator.shift_left(-e);
    if (scale > 0) numerator.multiply_by_power_of_ten(scale);
    if (scale < 0) denominator.multiply_by_power_of_ten(-scale);
    floor = divide(numerator, denominator, 64);
    inexact = !numerator.is_zero();
  }
  const bool long_floor = floor >= powers_of_ten[18];
  const int digits = long_floor ? 19 : 18;
  const int exponent = estimate + (long_floor ? 1 : 0);

  const double magnitude = std::bit_cast<double>(bits & ~(uint64_t{1} << 63));
  for (int precision = 15; precision < 17; ++precision) {
    round_digits(g, precision, floor, digits, inexact, exponent);
    if (decimal_to_double(g.significand, g.exponent - (g.count - 1)) == magnitude) return;
  }
  round_digits(g, 17, floor, digits, inexact, exponent);
}

}  // namespace

// ------------------------------------------------------------------ reading

double decimal_to_double(uint64_t significand, int64_t exponent10) {
  double number;
  if (exact_decimal(significand, exponent10, &number) ||
      wide_decimal(significand, exponent10, &number)) {
    return number;
  }
  // Below 2^64 * 10^-361 everything is zero, above 10^330 infinite.
  if (exponent10 > 330) return infinity;
  if (exponent10 < -361) return 0.0;
  big_natural digits(significand);
  return big_decimal_to_double(digits, exponent10);
}

// Exact integers and decimals of up to 19 significant digits are converted
// here; the rest, and the rare cases the 128-bit product cannot decide, take
// the exact route of decimal_text_to_double.
scanned_number scan_literal(const unsigned char* const start, const unsigned char* const limit,
                            number_mode mode) {
  const unsigned char decimal_point = get_decimal_point();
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
  if (int_end == int_begin && frac_end == frac_begin) {
    return {jnode_Invalid, 0, 0, start, start};  // no digit: nothing converts
  }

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

  if (mode == number_mode::strict) {
    const unsigned char* const fault = strict_number_fault(start, int_begin, int_end, frac_begin,
                                                           frac_end, converted_end, p, limit);
    if (fault != nullptr) return {jnode_Invalid, 0, 0, start, fault};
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

  if (is_integer) {
    const int64_t integer =
        negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return {jnode_Int, integer, number, converted_end, nullptr};
  }
  return {jnode_Number, saturate_to_int64(number), number, converted_end, nullptr};
}


// ------------------------------------------------------------------ writing

size_t format_double(double d, char* out) {
  general_digits g;
#if JNODE_SIZE_FIRST
  big_route(d, g);  // one route for every double
#else
  if (!exact_route(d, g)) big_route(d, g);
#endif
  write_general(out, g);
  return general_length(g);
}

}  // namespace jnode_detail
