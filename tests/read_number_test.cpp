// The number scanner against the C library: over a large random set of
// literals made of the scanner's characters, the kind, valueint, the bits of
// valuedouble and the cursor advance must match what strtod and strtoll give
// on a NUL-terminated copy of the literal, both through the reader and from
// the number module's scanner called directly.
#include <gtest/gtest.h>

#include <cerrno>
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
#include "number.h"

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
// characters of the literal (all of them belong to the scanner's run) and,
// for an integer, whether strtoll finds it inside the signed 64-bit range.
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
    errno = 0;
    const long long integer = std::strtoll(text, nullptr, 10);
    if (errno != ERANGE) {
      o.kind = jnode_Int;
      o.valueint = integer;
      return o;
    }
  }
  // Also an integer literal beyond the signed 64-bit range: clamping it
  // would change its value.
  o.kind = jnode_Number;
  o.valueint = saturate(number);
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

// The same literal straight through scan_number, as the reader hands it
// over: only from a sign or a digit.
Outcome scanned(const std::string& literal) {
  Outcome o;
  if (literal.empty() || !jnode_detail::is_number_start(static_cast<unsigned char>(literal[0]))) {
    return o;
  }
  std::unique_ptr<unsigned char[]> block(new unsigned char[literal.size()]);
  std::memcpy(block.get(), literal.data(), literal.size());
  const jnode_detail::scanned_number n = jnode_detail::scan_number(
      block.get(), block.get() + literal.size(), jnode_detail::number_mode::lenient);
  if (n.fault != nullptr) {
    o.advance = static_cast<size_t>(n.fault - block.get());
    return o;
  }
  o.ok = true;
  o.kind = n.kind;
  o.valueint = n.integer;
  o.double_bits = bits(n.number);
  o.advance = static_cast<size_t>(n.end - block.get());
  return o;
}

template <size_t N>
void ExpectAllMatch(const char* const (&forms)[N]) {
  for (const char* form : forms) {
    SCOPED_TRACE(form);
    EXPECT_EQ(describe(actual(form)), describe(expected(form)));
    EXPECT_EQ(describe(scanned(form)), describe(expected(form)));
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
    const Outcome direct = scanned(literal);
    if (!(want == direct)) {
      ++mismatches;
      ADD_FAILURE() << "literal \"" << literal << "\"\n  want    " << describe(want)
                    << "\n  scanned " << describe(direct);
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

// Integers keep the Int kind exactly while they fit in 64 signed bits;
// beyond, they are Numbers (the correctly rounded double, valueint
// saturated) rather than an Int clamped to a different value.
TEST(ReadNumber, IntegersBeyondSixtyFourBitsBecomeNumbers) {
  const std::string seventy(70, '7');
  struct Case {
    std::string text;
    int kind;
    int64_t valueint;
  };
  const Case cases[] = {
      {"9223372036854775807", jnode_Int, INT64_MAX},
      {"-9223372036854775808", jnode_Int, INT64_MIN},
      {"000000000009223372036854775807", jnode_Int, INT64_MAX},
      {"-00000009223372036854775808", jnode_Int, INT64_MIN},
      {"+9223372036854775807", jnode_Int, INT64_MAX},
      {"9223372036854775808", jnode_Number, INT64_MAX},
      {"-9223372036854775809", jnode_Number, INT64_MIN},
      {"18446744073709551615", jnode_Number, INT64_MAX},
      {"18446744073709551616", jnode_Number, INT64_MAX},
      {"-18446744073709551616", jnode_Number, INT64_MIN},
      {"100000000000000000000", jnode_Number, INT64_MAX},
      {"100000000000000000000000", jnode_Number, INT64_MAX},
      {"-100000000000000000000000", jnode_Number, INT64_MIN},
      {seventy, jnode_Number, INT64_MAX},
      {"-" + seventy, jnode_Number, INT64_MIN},
      {"1" + std::string(400, '0'), jnode_Number, INT64_MAX},  // infinite as a double
      {"9223372036854775808-1", jnode_Number, INT64_MAX},      // the run, not the value, decides
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    jnode* root = jnode_ParseWithLength(c.text.data(), c.text.size());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->type, c.kind);
    EXPECT_EQ(root->valueint, c.valueint);
    EXPECT_EQ(bits(root->valuedouble), bits(std::strtod(c.text.c_str(), nullptr)));
    jnode_Delete(root);
    const Outcome direct = scanned(c.text);
    EXPECT_EQ(direct.kind, c.kind);
    EXPECT_EQ(direct.valueint, c.valueint);
  }
  // Inside a document, the value survives a round trip instead of turning
  // into 9223372036854775807.
  jnode* root = jnode_Parse("[18446744073709551615]");
  ASSERT_NE(root, nullptr);
  char* text = jnode_PrintUnformatted(root);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "[1.8446744073709552e+19]");
  jnode_free(text);
  jnode_Delete(root);
}

TEST(ReadNumber, ExtremeFormsMatchTheCLibrary) {
  const std::string zeros(1000, '0');
  const std::string nines(900, '9');
  const std::string forms[] = {
      // Values made long only by zeros on either side of the digits.
      "1" + zeros + "e-1000",
      "0." + zeros + "1e1001",
      "0." + zeros + "1e-1000",
      zeros + "1.5" + zeros,
      "1" + zeros + "e-1308",
      "1" + zeros + "e-1309",
      "1" + zeros + "e-1324",
      "1" + zeros + "e-1325",
      // Long runs of nines just under a power of ten, at every scale.
      nines,
      "0." + nines,
      nines + "e-1210",
      nines + "e-600",
      "0." + nines + "e309",
      "0." + nines + "e-307",
      "0." + nines + "e-323",
      // Subnormals and the edges of the exponent range.
      "2.4703282292062327e-324",
      "2.4703282292062328e-324",
      "7.4109846876186982e-324",
      "2.2250738585072009e-308",
      "2.2250738585072013e-308",
      "2.2250738585072014e-308",
      "1e-323",
      "1e-324",
      "1e-325",
      "1.7976931348623158e308",
      "1.79769313486231580793728971405301e308",
      "1e309",
      "1e-99999999999",
      "1e+99999999999",
      "0.0000001e-318",
      "123456789012345678901234567890123456789e-363",
      "123456789012345678901234567890123456789e270",
  };
  for (const std::string& form : forms) {
    SCOPED_TRACE(form.substr(0, 40) + "... (" + std::to_string(form.size()) + " bytes)");
    EXPECT_EQ(describe(actual(form)), describe(expected(form)));
    EXPECT_EQ(describe(scanned(form)), describe(expected(form)));
  }
}

// The exact decimal expansion of a midpoint between two neighbouring
// doubles, anywhere in the range down to the subnormals (up to 767
// significant digits), and the literals just above and below it: only
// the last of hundreds of digits decides the rounding, and ties go to the
// even neighbour.
class MidpointMaker {
 public:
  explicit MidpointMaker(uint64_t seed) : random_(seed) {}

  std::string make() {
    uint64_t pattern = random_() & 0x7FFFFFFFFFFFFFFFULL;
    if (below(3) == 0) pattern &= 0x000FFFFFFFFFFFFFULL;            // subnormal
    if (below(3) == 0) pattern = (pattern & 0x800FFFFFFFFFFFFFULL) | (uint64_t{below(60) + 1} << 52);
    if ((pattern >> 52) >= 0x7FF) pattern = 0x3FF0000000000000ULL;
    const int biased = static_cast<int>(pattern >> 52);
    const uint64_t fraction = pattern & 0x000FFFFFFFFFFFFFULL;
    const uint64_t mantissa = biased == 0 ? fraction : fraction | (uint64_t{1} << 52);
    const int exponent = biased == 0 ? -1074 : biased - 1075;
    // (2m + 1) * 2^(exponent - 1), as decimal digits and a point position.
    std::string digits = decimal(2 * mantissa + 1);
    int point = static_cast<int>(digits.size());
    const int power = exponent - 1;
    if (power >= 0) {
      multiply_power(digits, 2, power);
      point = static_cast<int>(digits.size());
    } else {
      multiply_power(digits, 5, -power);
      point = static_cast<int>(digits.size()) + power;
    }
    switch (below(3)) {
      case 0:
        break;  // the tie itself
      case 1:
        digits += std::string(below(40), '0') + "1";  // just above
        break;
      default:  // just below: ...5 becomes ...4999...
        if (digits.back() == '5') {
          digits.back() = '4';
          digits += std::string(1 + below(40), '9');
        } else {
          digits += std::string(below(40), '0') + "1";
        }
        break;
    }
    std::string text = "0." + digits + "e" + std::to_string(point);
    return below(2) == 0 ? text : "-" + text;
  }

 private:
  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

  static std::string decimal(uint64_t v) { return std::to_string(v); }

  // digits * base^count, in steps of base^10 at most.
  static void multiply_power(std::string& digits, int64_t base, int count) {
    while (count > 0) {
      const int step = count < 10 ? count : 10;
      int64_t factor = 1;
      for (int i = 0; i < step; ++i) factor *= base;
      count -= step;
      int64_t carry = 0;
      for (size_t i = digits.size(); i-- > 0;) {
        const int64_t t = (digits[i] - '0') * factor + carry;
        digits[i] = static_cast<char>('0' + t % 10);
        carry = t / 10;
      }
      std::string head;
      for (; carry != 0; carry /= 10) head.insert(head.begin(), static_cast<char>('0' + carry % 10));
      digits.insert(0, head);
    }
  }

  std::mt19937_64 random_;
};

TEST(ReadNumber, LongMidpointsMatchTheCLibrary) { ExpectRandomMatch(MidpointMaker(0x3a1f), 3000); }

}  // namespace
