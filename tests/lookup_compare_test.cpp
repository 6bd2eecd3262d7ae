// The key comparison of the case-insensitive lookup gives the runtime's
// tolower result (C locale) exactly, sign and size included. The comparison
// is internal, so this test links the internal static library.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "internal.h"

namespace {

int reference(const unsigned char* a, const unsigned char* b) {
  for (; std::tolower(*a) == std::tolower(*b); ++a, ++b) {
    if (*a == '\0') return 0;
  }
  return std::tolower(*a) - std::tolower(*b);
}

int compare(const std::string& a, const std::string& b) {
  return jnode_detail::case_insensitive_strcmp(reinterpret_cast<const unsigned char*>(a.c_str()),
                                               reinterpret_cast<const unsigned char*>(b.c_str()));
}

int expected(const std::string& a, const std::string& b) {
  return reference(reinterpret_cast<const unsigned char*>(a.c_str()),
                   reinterpret_cast<const unsigned char*>(b.c_str()));
}

// Every pair of bytes (NUL ends the text), alone, behind a prefix equal but
// for case, and in front of a differing tail: the letter boundaries '@',
// '[', '`', '{' and bytes above 127 compare as they are.
TEST(LookupCompare, EveryBytePairAsTolowerGives) {
  for (int x = 0; x < 256; ++x) {
    for (int y = 0; y < 256; ++y) {
      const std::string a(1, static_cast<char>(x)), b(1, static_cast<char>(y));
      for (const auto& [left, right] :
           {std::pair{a, b}, {"Key" + a, "kEY" + b}, {a + "x", b + "Y"}, {a + "xy", b}}) {
        ASSERT_EQ(compare(left, right), expected(left, right)) << x << " " << y;
      }
    }
  }
}

TEST(LookupCompare, NullAndSameText) {
  const auto* text = reinterpret_cast<const unsigned char*>("Name");
  EXPECT_EQ(jnode_detail::case_insensitive_strcmp(nullptr, text), 1);
  EXPECT_EQ(jnode_detail::case_insensitive_strcmp(text, nullptr), 1);
  EXPECT_EQ(jnode_detail::case_insensitive_strcmp(nullptr, nullptr), 1);
  EXPECT_EQ(jnode_detail::case_insensitive_strcmp(text, text), 0);
  EXPECT_EQ(compare("pIntArray", "PINT"), 'a');
  EXPECT_EQ(compare("PINT", "pIntArray"), -'a');
}

}  // namespace
