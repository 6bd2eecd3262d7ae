// The number scanner against the C library: over a large random set of
// literals made of the scanner's characters, the kind, valueint, the bits of
// valuedouble and the cursor advance must match what strtod and strtoll give
// on a NUL-terminated copy of the literal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "jnode/jnode.h"

namespace {

struct Outcome {
  bool ok = false;
  int kind = 0;
  int64_t valueint = 0;
  uint64_t double_bits = 0;
  size_t advance = 0;  // cursor advance on success, failure position otherwise

  bool operator==(const Outcome&) const = default;
};

uint64_t bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

std::string describe(const Outcome& o) {
  char text[160];
  std::snprintf(text, sizeof text, "ok=%d kind=%d valueint=%lld bits=%016llx advance=%zu", o.ok,
                o.kind, static_cast<long long>(o.valueint),
                static_cast<unsigned long long>(o.double_bits), o.advance);
  return text;
}

int64_t saturate(double d) {
  if (d >= 9223372036854775808.0) return INT64_MAX;
  if (d <= -9223372036854775808.0) return INT64_MIN;
  if (std::isnan(d)) return INT64_MIN;
  return static_cast<int64_t>(d);
}

// What the reader must do with `literal` as a whole text: a number starts
// only at a sign or digit; strtod decides the advance; the kind follows the
// characters of the literal (all of them belong to the scanner's run).
Outcome expected(const std::string& literal) {
  Outcome o;
  const char first = literal.empty() ? '\0' : literal[0];
  if (!(first == '+' || first == '-' || (first >= '0' && first <= '9'))) return o;
  const char* const text = literal.c_str();
  char* end = nullptr;
  const double number = std::strtod(text, &end);
  if (end == text) return o;
  o.ok = true;
  o.double_bits = bits(number);
  o.advance = static_cast<size_t>(end - text);
  if (literal.find_first_of(".eE") == std::string::npos) {
    o.kind = jnode_Int;
    o.valueint = std::strtoll(text, nullptr, 10);
  } else {
    o.kind = jnode_Number;
    o.valueint = saturate(number);
  }
  return o;
}

// The reader's result, from a heap block of exactly the literal's length.
Outcome actual(const std::string& literal) {
  std::unique_ptr<char[]> block(new char[literal.size() + 1]);
  std::memcpy(block.get(), literal.data(), literal.size());
  const char* end = nullptr;
  jnode* root = jnode_ParseWithLengthOpts(block.get(), literal.size(), &end, 0);
  Outcome o;
  o.advance = static_cast<size_t>(end - block.get());
  if (root != nullptr) {
    o.ok = true;
    o.kind = root->type;
    o.valueint = root->valueint;
    o.double_bits = bits(root->valuedouble);
    jnode_Delete(root);
  }
  return o;
}

template <size_t N>
void ExpectAllMatch(const char* const (&forms)[N]) {
  for (const char* form : forms) {
    SCOPED_TRACE(form);
    EXPECT_EQ(describe(actual(form)), describe(expected(form)));
  }
}

// `count` literals from `maker`; stops reporting after ten mismatches.
template <class Maker>
void ExpectRandomMatch(Maker maker, int count) {
  size_t mismatches = 0;
  for (int i = 0; i < count && mismatches < 10; ++i) {
    const std::string literal = maker.make();
    const Outcome want = expected(literal);
    const Outcome got = actual(literal);
    if (!(want == got)) {
      ++mismatches;
      ADD_FAILURE() << "literal \"" << literal << "\"\n  want " << describe(want) << "\n  got  "
                    << describe(got);
    }
  }
}

// Literals built from pieces: signs, digit runs (some very long, some with
// leading zeros), '.', 'e'/'E', exponent signs and digits (some huge), and
// arbitrary tails. A share of them are plain random strings of the scanner's
// characters.
class LiteralMaker {
 public:
  explicit LiteralMaker(uint64_t seed) : random_(seed) {}

  std::string make() {
    switch (below(8)) {
      case 0:
        return noise(1 + below(12));
      case 1:
        return formatted_double();
      case 2:
        return formatted_integer();
      default:
        return structured();
    }
  }

 private:
  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  bool chance(size_t one_in) { return below(one_in) == 0; }

  std::string noise(size_t length) {
    static const char alphabet[] = "+-0123456789..eE";
    std::string s;
    for (size_t i = 0; i < length; ++i) s += alphabet[below(sizeof alphabet - 1)];
    return s;
  }

  std::string digits(size_t length) {
    std::string s;
    for (size_t i = 0; i < length; ++i) s += static_cast<char>('0' + below(10));
    return s;
  }

  size_t digit_count() {
    if (chance(40)) return 300 + below(500);  // very long runs
    if (chance(4)) return below(3);
    return below(24);
  }

  std::string structured() {
    std::string s;
    if (chance(3)) s += chance(2) ? '-' : '+';
    if (chance(30)) s += chance(2) ? '-' : '+';  // doubled sign
    if (chance(5)) s += std::string(1 + below(30), '0');
    s += digits(digit_count());
    if (chance(2)) {
      s += '.';
      if (chance(8)) s += std::string(below(400), '0');
      s += digits(digit_count());
    }
    if (chance(2)) {
      s += chance(2) ? 'e' : 'E';
      if (chance(2)) s += chance(2) ? '-' : '+';
      if (chance(10)) {
        s += digits(10 + below(15));  // far out of range
      } else if (!chance(10)) {
        s += std::to_string(below(chance(3) ? 400 : 30));
      }
    }
    if (chance(6)) s += noise(1 + below(4));
    return s;
  }

  std::string formatted_double() {
    const uint64_t pattern = random_();
    double d;
    std::memcpy(&d, &pattern, sizeof d);
    if (!std::isfinite(d)) d = 1.0;
    char text[64];
    static const char* const formats[] = {"%.17g", "%.15g", "%.3e", "%.20f", "%g"};
    std::snprintf(text, sizeof text, formats[below(5)], d);
    return text;
  }

  std::string formatted_integer() {
    static const int64_t edges[] = {0,
                                    1,
                                    -1,
                                    INT64_MAX,
                                    INT64_MIN,
                                    INT64_MAX - 1,
                                    INT64_MIN + 1,
                                    int64_t{1} << 53,
                                    (int64_t{1} << 53) + 1};
    std::string s;
    if (chance(2)) {
      s = std::to_string(edges[below(sizeof edges / sizeof edges[0])]);
    } else {
      s = std::to_string(static_cast<int64_t>(random_()) >> below(63));
    }
    if (chance(4)) s += std::to_string(below(100));  // just past the 64-bit range
    return s;
  }

  std::mt19937_64 random_;
};

TEST(ReadNumber, ListedFormsMatchTheCLibrary) {
  const char* const forms[] = {"0",
                               "-0",
                               "+0",
                               "-0.0",
                               "+.5",
                               "-.5",
                               ".5",
                               "5.",
                               "-5.",
                               "1e",
                               "1E",
                               "1e+",
                               "1e-",
                               "1.e5",
                               "1.2.3",
                               "2-3",
                               "2-3.5",
                               "1e5e5",
                               "1e+-5",
                               "+-1",
                               "-+1",
                               "--1",
                               "++1",
                               "-",
                               "+",
                               ".",
                               "e5",
                               "-e5",
                               "0e999999999999999999999",
                               "1e999999999999999999999",
                               "1e-999999999999999999999",
                               "-1e-999999999999999999999",
                               "2e-324",
                               "3e-324",
                               "4.9406564584124654e-324",
                               "1.7976931348623157e308",
                               "1.7976931348623159e308",
                               "-1.7976931348623159e308",
                               "2.2250738585072011e-308",
                               "9223372036854775807",
                               "9223372036854775808",
                               "-9223372036854775808",
                               "-9223372036854775809",
                               "18446744073709551615",
                               "18446744073709551616",
                               "99999999999999999999999999999",
                               "9007199254740993",
                               "9007199254740993.0",
                               "0000000000000000000000000000000001",
                               "-00000000000000000000000",
                               "0.1e1",
                               "100e-2",
                               "123456789012345678901234567890e-10",
                               "0.000000000000000000000000000000000000000000001e-280"};
  ExpectAllMatch(forms);
}

TEST(ReadNumber, RandomLiteralsMatchTheCLibrary) {
  ExpectRandomMatch(LiteralMaker(0x5eed0f11u), 200000);
}

// Significands of 16 to 19 digits, where one double multiplication is no
// longer exact: the point anywhere among the digits, exponents across the
// whole double range and past it, and values at and next to the midpoints
// between neighbouring doubles, where rounding is decided by the last unit.
class LongLiteralMaker {
 public:
  explicit LongLiteralMaker(uint64_t seed) : random_(seed) {}

  std::string make() {
    return chance(4) ? near_midpoint() : place(digits(16 + below(4)), exponent());
  }

 private:
  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  bool chance(size_t one_in) { return below(one_in) == 0; }

  std::string digits(size_t length) {
    std::string s(1, static_cast<char>('1' + below(9)));
    // Runs of nines and zeros sit next to powers of ten.
    const char fill = chance(8) ? '9' : chance(8) ? '0' : '\0';
    for (size_t i = 1; i < length; ++i) s += fill ? fill : static_cast<char>('0' + below(10));
    return s;
  }

  int exponent() {
    switch (below(4)) {
      case 0:
        return static_cast<int>(below(60)) - 30;
      case 1:
        return static_cast<int>(below(700)) - 360;
      case 2:  // the ends of the range: overflow, smallest normals, subnormals
        return static_cast<int>(below(30)) + (chance(2) ? 285 : -345);
      default:
        return static_cast<int>(below(40)) - 20;
    }
  }

  // `digits` with the point after a random count of them, as text.
  std::string place(const std::string& digits, int exponent) {
    std::string s = chance(3) ? "-" : "";
    const size_t point = below(digits.size() + 1);
    s += digits.substr(0, point);
    if (point == 0) s += "0";
    if (point < digits.size() || chance(2)) {
      s += '.';
      s.append(digits, point);
    }
    exponent += static_cast<int>(digits.size() - point);  // the value stays digits * 10^exponent
    if (exponent != 0 || chance(2)) {
      s += chance(2) ? 'e' : 'E';
      s += std::to_string(exponent);
    }
    return s;
  }

  // A midpoint between two neighbouring doubles of 2^53 to 2^63, written
  // exactly (or one unit off) in at most 19 digits, in various forms.
  std::string near_midpoint() {
    const int binary_exponent = 53 + static_cast<int>(below(11));
    const uint64_t mantissa = (uint64_t{1} << 52) | (random_() & ((uint64_t{1} << 52) - 1));
    uint64_t midpoint = ((mantissa << 1) | 1) << (binary_exponent - 53);
    midpoint += below(3) - 1;  // -1, 0 or +1
    std::string text = std::to_string(midpoint);
    size_t zeros = 0;
    while (text.size() - zeros > 1 && text[text.size() - 1 - zeros] == '0') ++zeros;
    if (zeros > 0 && chance(2)) {
      return place(text.substr(0, text.size() - zeros), static_cast<int>(zeros));
    }
    return place(text, 0);
  }

  std::mt19937_64 random_;
};

TEST(ReadNumber, LongSignificandsMatchTheCLibrary) {
  const char* const forms[] = {"9007199254740993.0",
                               "9007199254740993e0",
                               "9007199254740995e0",
                               "18014398509481985e0",
                               "9223372036854775807.0",
                               "9999999999999999999e-362",
                               "9999999999999999999e-343",
                               "1000000000000000000e-361",
                               "2.225073858507201136e-308",
                               "2.225073858507201e-308",
                               "1.797693134862315708e308",
                               "1.797693134862315807e308",
                               "1.797693134862315808e308",
                               "9999999999999999999e289",
                               "9999999999999999999e308",
                               "1234567890123456789e-342",
                               "1234567890123456789e308",
                               "0.1234567890123456789",
                               "-65.613616999999977",
                               "43.420273000000009",
                               "5e-324",
                               "1e23",
                               "8.589973e9",
                               "4.9406564584124654e-324"};
  ExpectAllMatch(forms);

  ExpectRandomMatch(LongLiteralMaker(0x10a9d161u), 300000);
}

}  // namespace
