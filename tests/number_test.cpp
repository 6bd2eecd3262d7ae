// The number conversion helpers the reader and writer share, tested
// directly: the portable 128-bit product against a schoolbook reference and
// the compiler's fast path, decimal_to_double (the writer's read-back)
// against strtod for significands and exponents across the whole range,
// including the ones the 128-bit product leaves to the exact route, and the
// literal scanner's kinds, ends and faults in both grammars.
// The helpers are internal, so this test links them from the static library.
#include "number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

using jnode_detail::wide_product;

// a * b in 16-bit digits, independent of both implementations.
wide_product schoolbook(uint64_t a, uint64_t b) {
  uint32_t digits[8] = {};
  for (int i = 0; i < 4; ++i) {
    uint32_t carry = 0;
    const uint32_t x = static_cast<uint32_t>(a >> (16 * i)) & 0xFFFF;
    for (int j = 0; j < 4; ++j) {
      const uint32_t y = static_cast<uint32_t>(b >> (16 * j)) & 0xFFFF;
      const uint64_t t = uint64_t{x} * y + digits[i + j] + carry;
      digits[i + j] = static_cast<uint32_t>(t & 0xFFFF);
      carry = static_cast<uint32_t>(t >> 16);
    }
    digits[i + 4] = carry;
  }
  wide_product p{0, 0};
  for (int i = 0; i < 4; ++i) p.low |= uint64_t{digits[i]} << (16 * i);
  for (int i = 0; i < 4; ++i) p.high |= uint64_t{digits[i + 4]} << (16 * i);
  return p;
}

TEST(NumberHelpers, PortableProductMatchesReferenceAndFastPath) {
  const uint64_t edges[] = {0,
                            1,
                            2,
                            0xFFFFFFFFULL,
                            0x100000000ULL,
                            0x100000001ULL,
                            0xFFFFFFFF00000000ULL,
                            0xFFFFFFFF00000001ULL,
                            0x8000000000000000ULL,
                            0x7FFFFFFFFFFFFFFFULL,
                            0xFFFFFFFFFFFFFFFEULL,
                            0xFFFFFFFFFFFFFFFFULL,
                            10000000000000000000ULL};
  std::mt19937_64 random(7);
  auto check = [](uint64_t a, uint64_t b) {
    const wide_product want = schoolbook(a, b);
    const wide_product portable = jnode_detail::multiply_portable(a, b);
    const wide_product fast = jnode_detail::multiply_64(a, b);
    ASSERT_EQ(portable.high, want.high) << a << " * " << b;
    ASSERT_EQ(portable.low, want.low) << a << " * " << b;
    ASSERT_EQ(fast.high, want.high) << a << " * " << b;
    ASSERT_EQ(fast.low, want.low) << a << " * " << b;
  };
  for (uint64_t a : edges) {
    for (uint64_t b : edges) check(a, b);
  }
  for (int i = 0; i < 100000; ++i) {
    // Random words, some with long runs of ones or zeros in either half.
    const uint64_t a = random() >> (random() % 64);
    const uint64_t b = i % 3 == 0 ? ~(random() >> (random() % 64)) : random();
    check(a, b);
  }
}

uint64_t bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

void expect_like_strtod(uint64_t significand, int64_t exponent) {
  char text[64];
  std::snprintf(text, sizeof text, "%llue%lld", static_cast<unsigned long long>(significand),
                static_cast<long long>(exponent));
  const double want = std::strtod(text, nullptr);
  const double got = jnode_detail::decimal_to_double(significand, exponent);
  ASSERT_EQ(bits(got), bits(want)) << text;
}

TEST(NumberHelpers, DecimalToDoubleMatchesStrtod) {
  // Ends of the range, powers of two and midpoints between doubles written
  // as integers, where one unit decides the rounding.
  const uint64_t significands[] = {0,
                                   1,
                                   9,
                                   (uint64_t{1} << 53) + 1,
                                   (uint64_t{1} << 54) + 2,
                                   (uint64_t{1} << 54) + 6,
                                   9007199254740993ULL,
                                   18446744073709551615ULL,
                                   10000000000000000000ULL,
                                   4940656458412465442ULL,
                                   2470328229206232720ULL,
                                   2470328229206232721ULL,
                                   17976931348623157081ULL,
                                   17976931348623158079ULL,
                                   17976931348623158080ULL,
                                   22250738585072011ULL,
                                   22250738585072014ULL};
  for (uint64_t s : significands) {
    for (int64_t e = -400; e <= 330; ++e) expect_like_strtod(s, e);
  }
  for (int64_t e : {-100000, -1000, -361, -360, 331, 1000, 100000}) {
    expect_like_strtod(1, e);
    expect_like_strtod(18446744073709551615ULL, e);
  }
  std::mt19937_64 random(11);
  for (int i = 0; i < 200000; ++i) {
    uint64_t s = random() >> (random() % 64);
    if (i % 4 == 0) {
      // A midpoint (or a neighbour) between two doubles of 2^53 to 2^64.
      const int shift = static_cast<int>(random() % 11);
      s = ((((uint64_t{1} << 52) | (random() >> 12)) << 1 | 1) << shift) + random() % 3 - 1;
    }
    expect_like_strtod(s, static_cast<int64_t>(random() % 720) - 380);
  }
}

// One literal through scan_number from a block of exactly its length.
struct Scanned {
  int kind;
  int64_t integer;
  double number;
  long end;    // offset of the end, or -1 on a fault
  long fault;  // offset of the fault, or -1
};

Scanned scan(const std::string& text, jnode_detail::number_mode mode) {
  std::unique_ptr<unsigned char[]> block(new unsigned char[text.size() + 1]);
  std::memcpy(block.get(), text.data(), text.size());
  const unsigned char* const first = block.get();
  const jnode_detail::scanned_number n =
      jnode_detail::scan_number(first, first + text.size(), mode);
  if (n.fault != nullptr) return {n.kind, 0, 0, -1, n.fault - first};
  return {n.kind, n.integer, n.number, n.end - first, -1};
}

TEST(ScanNumber, KindsValuesAndEnds) {
  using jnode_detail::number_mode;
  struct Row {
    const char* text;
    int kind;
    int64_t integer;
    double number;
    long end;
  };
  const Row rows[] = {
      {"0", jnode_Int, 0, 0.0, 1},
      {"-0", jnode_Int, 0, -0.0, 2},
      {"42,", jnode_Int, 42, 42.0, 2},
      {"-17]", jnode_Int, -17, -17.0, 3},
      {"9223372036854775807", jnode_Int, INT64_MAX, 9223372036854775807.0, 19},
      {"-9223372036854775808", jnode_Int, INT64_MIN, -9223372036854775808.0, 20},
      {"9223372036854775808", jnode_Number, INT64_MAX, 9223372036854775808.0, 19},
      {"1.5}", jnode_Number, 1, 1.5, 3},
      {"-2.75e2 ", jnode_Number, -275, -275.0, 7},
      {"1e400", jnode_Number, INT64_MAX, HUGE_VAL, 5},
      {"-1e400", jnode_Number, INT64_MIN, -HUGE_VAL, 6},
      {"1e", jnode_Number, 1, 1.0, 1},     // the 'e' is in the run but not converted
      {"2-3", jnode_Int, 2, 2.0, 1},       // a sign inside the run keeps an Int
      {"1.2.3", jnode_Number, 1, 1.2, 3},  // a second point
      {"+7", jnode_Int, 7, 7.0, 2},        // lenient: strtod's sign
      {"5.", jnode_Number, 5, 5.0, 2},
      {".5", jnode_Number, 0, 0.5, 2},
      {"0x10", jnode_Int, 0, 0.0, 1},  // 'x' ends the run
      {"12345678901234567890123", jnode_Number, INT64_MAX, 12345678901234567890123.0, 23},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const Scanned got = scan(row.text, number_mode::lenient);
    EXPECT_EQ(got.kind, row.kind);
    EXPECT_EQ(got.integer, row.integer);
    EXPECT_EQ(bits(got.number), bits(row.number));
    EXPECT_EQ(got.end, row.end);
    EXPECT_EQ(got.fault, -1);
  }
}

TEST(ScanNumber, FaultsInBothGrammars) {
  using jnode_detail::number_mode;
  struct Row {
    const char* text;
    long lenient_fault;  // -1: read
    long strict_fault;   // -1: read
  };
  const Row rows[] = {
      {"0", -1, -1},    {"-0.0e+1", -1, -1}, {"1E+3", -1, -1}, {"1e05", -1, -1}, {"", 0, 0},
      {"-", 0, 0},      {"+", 0, 0},         {".", 0, 0},      {"-e5", 0, 0},    {"--1", 0, 0},
      {"+-1", 0, 0},    {"01", -1, 1},       {"-01", -1, 2},   {"00", -1, 1},    {"+1", -1, 0},
      {"-.5", -1, 1},   {".5", -1, 0},       {"-2.", -1, 3},   {"1.e5", -1, 2},  {"1e", -1, 2},
      {"1e+", -1, 3},   {"1.2.3", -1, 3},    {"1-2", -1, 1},   {"1e5e5", -1, 3}, {"1+", -1, 1},
      {"1.5]", -1, -1}, {"7,", -1, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const Scanned lenient = scan(row.text, number_mode::lenient);
    const Scanned strict = scan(row.text, number_mode::strict);
    EXPECT_EQ(lenient.fault, row.lenient_fault);
    EXPECT_EQ(strict.fault, row.strict_fault);
    EXPECT_EQ(lenient.kind == jnode_Invalid, row.lenient_fault >= 0);
    EXPECT_EQ(strict.kind == jnode_Invalid, row.strict_fault >= 0);
    // Where both read it, both grammars give the same result.
    if (row.strict_fault < 0) {
      EXPECT_EQ(strict.kind, lenient.kind);
      EXPECT_EQ(strict.integer, lenient.integer);
      EXPECT_EQ(bits(strict.number), bits(lenient.number));
      EXPECT_EQ(strict.end, lenient.end);
    }
  }
}

}  // namespace
