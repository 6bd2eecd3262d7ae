// The powers of five of size-first builds and the reader's conversion over
// them. Against the full table (in ordinary builds, which compile the small
// table into this test alone): every power within its stated error, the
// exact ones equal. In every build: wherever the small conversion answers,
// it gives the correctly rounded double, and it answers at the hard cases
// only when it is right.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>

#include "internal.h"

namespace {

using jnode_detail::power_of_five;

#if !JNODE_SIZE_FIRST
TEST(SmallPowers, WithinTwoUnitsBelowTheTable) {
  for (int q = jnode_detail::smallest_power_of_five; q <= jnode_detail::largest_power_of_five;
       ++q) {
    const power_of_five& full =
        jnode_detail::powers_of_five.entries[q - jnode_detail::smallest_power_of_five];
    const power_of_five small = jnode_detail::small_power_of_five(q);
    ASSERT_EQ(small.binary_exponent, full.binary_exponent) << "5^" << q;
    // full - small as a 128-bit difference: 0, 1 or 2.
    const uint64_t low = full.low - small.low;
    const uint64_t high = full.high - small.high - (full.low < small.low ? 1 : 0);
    EXPECT_TRUE(high == 0 && low <= 2) << "5^" << q;
    if (q >= 0 && q <= 55) {
      EXPECT_EQ(low, 0u) << "5^" << q << " is exact";
    }
  }
}
#endif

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
