// The powers of five of size-first builds and the reader's conversion over
// them. Against the true powers, cut to 128 bits here with exact integers
// (in ordinary builds, which compile the small table into this test alone,
// and in size-first ones): every power within its stated error, the exact
// ones equal. Wherever the small conversion answers, it gives the correctly
// rounded double, and it answers at the hard cases only when it is right.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "number.h"

namespace {

using jnode_detail::power_of_five;

// A natural number in 32-bit words, least significant first.
struct Natural {
  std::vector<uint32_t> words;

  void MultiplyBy(uint32_t factor) {
    uint64_t carry = 0;
    for (uint32_t& w : words) {
      const uint64_t product = uint64_t{w} * factor + carry;
      w = static_cast<uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) words.push_back(static_cast<uint32_t>(carry));
  }
  void DivideBy(uint32_t divisor) {  // floor
    uint64_t remainder = 0;
    for (size_t i = words.size(); i-- > 0;) {
      const uint64_t current = (remainder << 32) | words[i];
      words[i] = static_cast<uint32_t>(current / divisor);
      remainder = current % divisor;
    }
    while (!words.empty() && words.back() == 0) words.pop_back();
  }
  int TopBit() const {
    return static_cast<int>(words.size()) * 32 - 1 - std::countl_zero(words.back());
  }
  bool Bit(int index) const {
    return index >= 0 && (words[static_cast<size_t>(index / 32)] >> (index % 32) & 1) != 0;
  }
};

// 5^q cut (not rounded) to its top 128 bits, with the exponent of the last.
// Below 5^0 the quotient 2^1024 / 5^-q keeps more than 128 whole bits, so
// its floor cuts the same bits as the true value.
power_of_five TruePower(int q) {
  constexpr int scale = 1024;
  Natural n;
  if (q >= 0) {
    n.words = {1};
    for (int i = 0; i < q; ++i) n.MultiplyBy(5);
  } else {
    n.words.assign(scale / 32 + 1, 0);
    n.words.back() = 1;
    for (int i = 0; i < -q; ++i) n.DivideBy(5);
  }
  const int top = n.TopBit();
  power_of_five p{0, 0, top - 127 - (q >= 0 ? 0 : scale)};
  for (int i = 0; i < 64; ++i) {
    p.high = (p.high << 1) | (n.Bit(top - i) ? 1 : 0);
    p.low = (p.low << 1) | (n.Bit(top - 64 - i) ? 1 : 0);
  }
  return p;
}

TEST(SmallPowers, WithinTwoUnitsBelowTheTruePower) {
  for (int q = jnode_detail::smallest_power_of_five; q <= jnode_detail::largest_power_of_five;
       ++q) {
    const power_of_five exact = TruePower(q);
    const power_of_five small = jnode_detail::small_power_of_five(q);
    ASSERT_EQ(small.binary_exponent, exact.binary_exponent) << "5^" << q;
    // exact - small as a 128-bit difference: 0, 1 or 2.
    const uint64_t low = exact.low - small.low;
    const uint64_t high = exact.high - small.high - (exact.low < small.low ? 1 : 0);
    EXPECT_TRUE(high == 0 && low <= 2) << "5^" << q;
    if (q >= 0 && q <= 55) {
      EXPECT_EQ(low, 0u) << "5^" << q << " is exact";
    }
  }
}

// Significands whose products sit on or next to rounding boundaries, and
// the ends of the range, at every exponent.
TEST(SmallDecimal, AnswersOnlyWithTheCorrectlyRoundedValue) {
  const uint64_t significands[] = {1,
                                   9,
                                   (uint64_t{1} << 53) + 1,
                                   (uint64_t{1} << 54) + 2,
                                   9007199254740993ULL,
                                   18446744073709551615ULL,
                                   10000000000000000000ULL,
                                   4940656458412465442ULL,
                                   2470328229206232720ULL,
                                   17976931348623157081ULL,
                                   17976931348623158079ULL,
                                   22250738585072011ULL,
                                   22250738585072014ULL,
                                   11102230246251565ULL,
                                   7038531ULL};
  auto check = [](uint64_t s, int64_t e) {
    double small = 0;
    if (!jnode_detail::small_decimal(s, e, &small)) return;
    const double exact = jnode_detail::decimal_to_double(s, e);
    EXPECT_EQ(std::bit_cast<uint64_t>(small), std::bit_cast<uint64_t>(exact))
        << s << "e" << e;
  };
  for (uint64_t s : significands) {
    for (int64_t e = -345; e <= 310; ++e) check(s, e);
  }
  std::mt19937_64 random(23);
  for (int i = 0; i < 200000; ++i) {
    uint64_t s = random() >> (random() % 64);
    if (i % 4 == 0) {
      // A midpoint (or a neighbour) between two doubles of 2^53 to 2^64.
      const int shift = static_cast<int>(random() % 11);
      s = ((((uint64_t{1} << 52) | (random() >> 12)) << 1 | 1) << shift) + random() % 3 - 1;
    }
    check(s, static_cast<int64_t>(random() % 650) - 342);
  }
}

// The common literals are settled by the product, not left to the slow route.
TEST(SmallDecimal, SettlesOrdinaryLiterals) {
  const struct {
    uint64_t significand;
    int64_t exponent10;
    double value;
  } cases[] = {{1, -1, 0.1},
               {65613616999999977, -15, 65.613616999999977},
               {12345678901234567, 283, 1.2345678901234567e299},
               {17976931348623157, 292, 1.7976931348623157e308},
               {49406564584124654, -340, 4.9406564584124654e-324}};
  for (const auto& c : cases) {
    double value = 0;
    const bool settled = jnode_detail::small_decimal(c.significand, c.exponent10, &value);
    if (c.value < 2.2250738585072014e-308) {
      EXPECT_FALSE(settled) << "subnormals take the exact route";
    } else {
      ASSERT_TRUE(settled) << c.significand << "e" << c.exponent10;
      EXPECT_EQ(value, c.value);
    }
  }
}

}  // namespace
