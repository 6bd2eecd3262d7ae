// The in-place minifier: whitespace and both comment forms go, string
// literals stay byte for byte, open comments and strings end at the NUL.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "jnode/jnode.h"

namespace {

std::string minified(std::string text) {
  jnode_Minify(text.data());
  return std::string(text.c_str());
}

TEST(Minify, Table) {
  struct Case {
    const char* input;
    const char* output;
  };
  const Case cases[] = {
      {"{ \"a\" : 1 }", "{\"a\":1}"},
      {"{\"k\":\"v\"}\r\n", "{\"k\":\"v\"}"},
      {"\"a b\"", "\"a b\""},
      {"[1, /* two */ 2]", "[1,2]"},
      {"// c\n{}", "{}"},
      {"{} // trailing", "{}"},
      {"[1 /* unterminated", "[1"},
      {"\"ab", "\"ab"},
      {"\"a\\\"b\" ", "\"a\\\"b\""},
      {"\"x\\\\\" , \"y z\"", "\"x\\\\\",\"y z\""},
      {"1 / 2", "12"},
      {"[1,\f2\v]", "[1,\f2\v]"},
      {"", ""},
      {" \t\r\n", ""},
      {"/**/1", "1"},
      {"/*/ 1 */2", "2"},
      {"/* a ** b **/3", "3"},
      {"\"// kept /* too */\"", "\"// kept /* too */\""},
      {"\"tab\tinside\" , \"\xc3\xa9\"", "\"tab\tinside\",\"\xc3\xa9\""},
      {"[\xff, \x80]", "[\xff,\x80]"},
      {"\"ends in backslash\\", "\"ends in backslash\\"},
      {"a//\n//\nb", "ab"},
      {"x/", "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(minified(c.input), c.output) << "input: " << c.input;
  }
}

// The text is rewritten over itself; the bytes behind the new NUL are left.
TEST(Minify, InPlaceAndNull) {
  char text[] = "[ 1 ]";
  jnode_Minify(text);
  EXPECT_STREQ(text, "[1]");
  EXPECT_EQ(text[4], ']');
  jnode_Minify(nullptr);
}

}  // namespace
