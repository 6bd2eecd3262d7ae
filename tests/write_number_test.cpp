// Floating numbers print byte for byte as the printf route would print them:
// the first of "%1.15g", "%1.16g" and "%1.17g" whose text strtod reads back
// to the very same double. Over a million doubles of the kinds where the
// two routes could part: random bit patterns, subnormals, integers near
// 2^53, powers of ten, short decimals and their neighbours one ulp away,
// exact halfway cases, 16- and 17-digit values whose 15-digit text reads
// back an epsilon or a few ulps away, binade edges and carries into a new
// digit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "jnode/jnode.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr size_t scale = 8;  // the sanitizers slow libc formatting down
#else
constexpr size_t scale = 1;
#endif

std::string printf_route(double d) {
  if (std::isnan(d) || std::isinf(d)) return "null";
  char text[32];
  for (const char* format : {"%1.15g", "%1.16g"}) {
    std::snprintf(text, sizeof text, format, d);
    if (std::strtod(text, nullptr) == d) return text;
  }
  std::snprintf(text, sizeof text, "%1.17g", d);
  return text;
}

double from_bits(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

uint64_t bits_of(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

std::vector<double> sample_values() {
  std::mt19937_64 random(20240601);
  std::vector<double> values;
  const size_t patterns = 400000 / scale, subnormals = 100000 / scale, decimals = 100000 / scale;
  values.reserve(1600000 / scale);

  for (size_t i = 0; i < patterns; ++i) values.push_back(from_bits(random()));
  for (size_t i = 0; i < subnormals; ++i) {
    values.push_back(from_bits((random() & 0x800FFFFFFFFFFFFFULL) | (i % 64 == 0 ? 1 : 0)));
  }
  for (int64_t k = -4000 / static_cast<int64_t>(scale); k <= 4000 / static_cast<int64_t>(scale);
       ++k) {
    for (double base : {0x1p53, 0x1p54, 1e15, 1e16, 1e17}) {
      values.push_back(base + static_cast<double>(k));
      values.push_back(-(base + static_cast<double>(k)));
    }
  }
  for (int e = -324; e <= 308; ++e) {
    const double p = std::strtod(("1e" + std::to_string(e)).c_str(), nullptr);
    double up = p, down = p;
    values.push_back(p);
    for (int step = 0; step < 3; ++step) {
      up = std::nextafter(up, HUGE_VAL);
      down = std::nextafter(down, 0.0);
      values.push_back(up);
      values.push_back(down);
    }
  }
  // Short decimals as data carries them, and the doubles next to them.
  for (size_t i = 0; i < decimals; ++i) {
    const int digits = 1 + static_cast<int>(random() % 17);
    std::string text = random() % 2 ? "-0." : "0.";
    for (int j = 0; j < digits; ++j) text += static_cast<char>('0' + random() % 10);
    text += 'e';
    text += std::to_string(static_cast<int>(random() % 61) - 30);
    const double d = std::strtod(text.c_str(), nullptr);
    values.push_back(d);
    values.push_back(std::nextafter(d, HUGE_VAL));
    values.push_back(std::nextafter(d, -HUGE_VAL));
    values.push_back(std::nextafter(std::nextafter(d, HUGE_VAL), HUGE_VAL));
    values.push_back(std::nextafter(std::nextafter(d, -HUGE_VAL), -HUGE_VAL));
  }
  // Exact binary fractions a / 2^k end in 5: some sit exactly halfway
  // between two 15- or two 17-digit texts, where rounding goes to even.
  for (int k = 1; k <= 80; ++k) {
    for (int bits = 1; bits <= 53; ++bits) {
      for (int j = 0; j < 6; ++j) {
        const uint64_t a = (random() >> (64 - bits)) | 1 | (1ULL << (bits - 1));
        values.push_back(std::ldexp(static_cast<double>(a), -k));
      }
    }
  }
  for (double base : {1e14, 1e15, 0x1p49, 0x1p50}) {
    for (double half : {0.5, 0.25, 0.75, 0.125, 0.375}) {
      for (int i = 0; i < 200; ++i) values.push_back(base + static_cast<double>(i) + half);
    }
  }
  // Coordinates with 16 and 17 significant digits, and their neighbours: the
  // 15-digit text reads back within one epsilon or a few ulps away.
  for (size_t i = 0; i < decimals; ++i) {
    std::string text = std::to_string(static_cast<int>(random() % 360) - 180) + ".";
    const int digits = 13 + static_cast<int>(random() % 4);
    for (int j = 0; j < digits; ++j) text += static_cast<char>('0' + random() % 10);
    double d = std::strtod(text.c_str(), nullptr);
    for (int step = 0; step < 3; ++step) d = std::nextafter(d, -HUGE_VAL);
    for (int step = 0; step < 7; ++step, d = std::nextafter(d, HUGE_VAL)) values.push_back(d);
  }
  // Binade edges, where an epsilon is one ulp on one side and two on the
  // other, and the edges of the exact integer range: 1e-6, 1e15, 10^k - tiny
  // (the rounding carries into a new digit).
  for (int e = -30; e <= 60; ++e) {
    for (double edge : {std::ldexp(1.0, e), std::ldexp(1.0 + 0x1p-40, e)}) {
      double d = edge;
      for (int step = 0; step < 4; ++step) d = std::nextafter(d, 0.0);
      for (int step = 0; step < 9; ++step, d = std::nextafter(d, HUGE_VAL)) values.push_back(d);
    }
  }
  for (int e = -9; e <= 18; ++e) {
    const double p = std::strtod(("1e" + std::to_string(e)).c_str(), nullptr);
    for (double f : {1.0, 1.0 - 1e-15, 1.0 - 5e-16, 1.0 - 5e-17, 1.0 - 5e-18, 0.9999999999999995}) {
      const double d = p * f;
      values.push_back(d);
      values.push_back(std::nextafter(d, 0.0));
      values.push_back(std::nextafter(d, HUGE_VAL));
    }
  }
  for (double d : {0.0, -0.0, 1.0 / 3.0, 0.1 + 0.2, std::numeric_limits<double>::max(),
                   std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
                   std::numeric_limits<double>::epsilon()}) {
    values.push_back(d);
    values.push_back(-d);
  }
  return values;
}

TEST(WriteNumber, SameBytesAsPrintfRoute) {
  const std::vector<double> values = sample_values();
  ASSERT_GE(values.size() * scale, 1000000u);
  jnode* item = jnode_CreateNumber(0.0);
  ASSERT_NE(item, nullptr);
  size_t mismatches = 0;
  for (double d : values) {
    item->valuedouble = d;
    char text[64];
    ASSERT_TRUE(jnode_PrintPreallocated(item, text, sizeof text, 0));
    const std::string expected = printf_route(d);
    if (expected != text && ++mismatches <= 10) {
      uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      ADD_FAILURE() << "bits 0x" << std::hex << bits << ": printed " << text << ", expected "
                    << expected;
    }
  }
  EXPECT_EQ(mismatches, 0u);
  jnode_Delete(item);
}

// Values whose scaled digits come out whole or a hair from whole, where an
// approximate product cannot decide the last digit and exact arithmetic
// must: every power of two, round decimals far beyond 1e15 and below 1e-6
// (1e22 to 1e308, 5e-300), and their neighbours.
TEST(WriteNumber, WholeScaledDigitsSameBytesAsPrintfRoute) {
  std::vector<double> values;
  for (int e = -1074; e <= 1023; ++e) values.push_back(std::ldexp(1.0, e));
  for (int e = 15; e <= 308; ++e) {
    for (const char* digits : {"1", "5", "25", "123456789012345", "1234567890123456789"}) {
      values.push_back(std::strtod((std::string(digits) + "e" + std::to_string(e)).c_str(), nullptr));
      values.push_back(std::strtod((std::string(digits) + "e-" + std::to_string(e)).c_str(), nullptr));
    }
  }
  jnode* item = jnode_CreateNumber(0.0);
  ASSERT_NE(item, nullptr);
  for (double base : values) {
    for (double d : {base, std::nextafter(base, 0.0), std::nextafter(base, HUGE_VAL), -base}) {
      if (!std::isfinite(d)) continue;
      item->valuedouble = d;
      char text[64];
      ASSERT_TRUE(jnode_PrintPreallocated(item, text, sizeof text, 0));
      ASSERT_EQ(printf_route(d), text) << std::hexfloat << d;
    }
  }
  jnode_Delete(item);
}

// Around the digit boundaries: values that need 15, 16 or 17 digits to read
// back exactly, in both layouts of "%g" (a fixed 16-digit integer where 15
// digits would take an exponent).
TEST(WriteNumber, FewestDigitsThatReadBackTable) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.1, "0.1"},
      {100.0, "100"},
      {1e23, "1e+23"},
      {4.35e15, "4.35e+15"},
      {8.41e21, "8.41e+21"},
      {1e-7, "1e-07"},
      {5e-324, "4.94065645841247e-324"},
      {3 * 5e-324, "1.48219693752374e-323"},
      {1.0 / 3.0, "0.3333333333333333"},
      {2.0 / 3.0, "0.6666666666666666"},
      {0.1 + 0.7, "0.7999999999999999"},
      {0.1 + 0.2 + 0.3, "0.6000000000000001"},
      {43.420273000000009, "43.42027300000001"},
      {-65.613616999999977, "-65.61361699999998"},
      {9007199254740993.0, "9007199254740992"},
      {1e15 + 1, "1000000000000001"},
      {0.00001234567890123456, "1.234567890123456e-05"},
      {0.30000000000000004, "0.30000000000000004"},
      {-0.30000000000000004, "-0.30000000000000004"},
      {1.0000000000000002, "1.0000000000000002"},
      {1000000000000000.25, "1000000000000000.2"},
      {123456789012345.67, "123456789012345.67"},
      {0.000123456789012345678, "0.00012345678901234567"},
      {1.2345678901234567e-5, "1.2345678901234568e-05"},
      {1e21 + 1e5, "1.0000000000000001e+21"},
      {123456789012345678.0, "1.2345678901234568e+17"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
  };
  jnode* item = jnode_CreateNumber(0.0);
  ASSERT_NE(item, nullptr);
  for (const Case& c : cases) {
    item->valuedouble = c.value;
    char text[64];
    ASSERT_TRUE(jnode_PrintPreallocated(item, text, sizeof text, 0));
    EXPECT_STREQ(text, c.text) << std::hexfloat << c.value;
    EXPECT_EQ(std::strtod(text, nullptr), c.value) << text;
  }
  jnode_Delete(item);
}

// The texts of one tree from every printer and layout.
std::vector<std::string> every_print(const jnode* tree) {
  std::vector<std::string> texts;
  auto take = [&](char* text) {
    EXPECT_NE(text, nullptr);
    if (text == nullptr) return;
    texts.emplace_back(text);
    jnode_free(text);
  };
  take(jnode_Print(tree));
  take(jnode_PrintUnformatted(tree));
  take(jnode_PrintIndented(tree, 0));
  take(jnode_PrintIndented(tree, 3));
  take(jnode_PrintBuffered(tree, 1, 1));
  take(jnode_PrintBuffered(tree, 64, 0));
  for (jnode_bool format : {0, 1}) {
    std::vector<char> buffer(texts[format == 0 ? 1 : 0].size() + 3);
    EXPECT_TRUE(jnode_PrintPreallocated(tree, buffer.data(), static_cast<int>(buffer.size()), format));
    texts.emplace_back(buffer.data());
  }
  return texts;
}

// Random bit patterns and the boundary values, all in one array: every
// printer's text reads back to the very same doubles, through the reader and
// through strtod.
TEST(WriteNumber, EveryPrinterReadsBackBitExact) {
  std::mt19937_64 random(20261226);
  std::vector<double> values;
  while (values.size() < 20000 / scale) {
    const double d = from_bits(random());
    if (std::isfinite(d)) values.push_back(d);
  }
  for (double d : {0.0, -0.0, 0.30000000000000004, 1.0000000000000002, 5e-324, 9007199254740993.0,
                   std::numeric_limits<double>::max(), std::numeric_limits<double>::min()}) {
    values.push_back(d);
  }
  jnode* array = jnode_CreateDoubleArray(values.data(), static_cast<int>(values.size()));
  ASSERT_NE(array, nullptr);
  for (const std::string& text : every_print(array)) {
    jnode* back = jnode_ParseWithLength(text.data(), text.size());
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(jnode_GetArraySize(back), static_cast<int>(values.size()));
    size_t i = 0;
    for (const jnode* element = back->child; element != nullptr; element = element->next, ++i) {
      ASSERT_EQ(bits_of(element->valuedouble), bits_of(values[i])) << std::hexfloat << values[i];
    }
    jnode_Delete(back);
  }
  char* compact = jnode_PrintUnformatted(array);
  ASSERT_NE(compact, nullptr);
  const char* p = compact + 1;
  for (double d : values) {
    char* end = nullptr;
    ASSERT_EQ(bits_of(std::strtod(p, &end)), bits_of(d)) << std::string(p, 30);
    p = end + 1;
  }
  jnode_free(compact);
  jnode_Delete(array);
}

// Integers print exactly at every magnitude, as "%lld" would.
TEST(WriteNumber, IntsMatchPrintf) {
  std::mt19937_64 random(99);
  jnode* item = jnode_CreateInt(0);
  ASSERT_NE(item, nullptr);
  // Every digit count from both sides of each power of ten, then random
  // magnitudes.
  std::vector<int64_t> values = {0, INT64_MIN, INT64_MAX};
  for (int64_t p = 1; p <= INT64_MAX / 10; p *= 10) {
    for (int64_t v : {p - 1, p, p + 1, 10 * p - 1}) {
      values.push_back(v);
      values.push_back(-v);
    }
  }
  for (int i = 0; i < 200000 / static_cast<int>(scale); ++i) {
    values.push_back(static_cast<int64_t>(random()) >> (random() % 64));
  }
  for (const int64_t value : values) {
    item->valueint = value;
    char text[32], expected[32];
    ASSERT_TRUE(jnode_PrintPreallocated(item, text, sizeof text, 0));
    std::snprintf(expected, sizeof expected, "%lld", static_cast<long long>(value));
    ASSERT_STREQ(text, expected);
  }
  jnode_Delete(item);
}

}  // namespace
