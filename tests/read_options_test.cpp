// The reader's options: strict grammar, numbers, whitespace, strings and
// escapes, UTF-8, trailing text, comments, trailing commas and duplicate
// keys, each as a table of (text, flags) and the tree or the failure
// position and message; the failure messages of the older entry points;
// flags 0 against the default reader; strict acceptance implying default
// acceptance of the same tree; and allocation failures under every flag.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "arena_check.h"
#include "corpus.h"
#include "jnode/jnode.h"
#include "test_alloc.h"
#include "tree_check.h"

namespace {

constexpr unsigned S = JNODE_PARSE_STRICT;
constexpr unsigned U = JNODE_PARSE_UNIQUE_KEYS;
constexpr unsigned C = JNODE_PARSE_COMMENTS;
constexpr unsigned T = JNODE_PARSE_TRAILING_COMMAS;

// One jnode_ParseWithFlags over a heap block of exactly the text, so that
// AddressSanitizer sees any read past the given length.
class Reading {
 public:
  Reading(const std::string& text, unsigned flags)
      : text_(text), block_(new char[text.size() + 1]) {
    std::memcpy(block_.get(), text.data(), text.size());
    root_ = jnode_ParseWithFlags(block_.get(), text.size(), &end_, flags);
    message_ = jnode_GetErrorMessage();
    code_ = jnode_GetErrorCode();
    error_ = jnode_GetErrorPtr();
  }
  ~Reading() { jnode_Delete(root_); }
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;

  const jnode* root() const { return root_; }
  size_t end_index() const { return static_cast<size_t>(end_ - block_.get()); }
  const char* message() const { return message_; }
  int code() const { return code_; }
  bool error_at(size_t position) const { return error_ == block_.get() + position; }
  bool text_unchanged() const { return std::memcmp(block_.get(), text_.data(), text_.size()) == 0; }

 private:
  std::string text_;
  std::unique_ptr<char[]> block_;
  jnode* root_ = nullptr;
  const char* end_ = nullptr;
  const char* message_ = nullptr;
  int code_ = -1;
  const char* error_ = nullptr;
};

// Equal values with equal kinds, members in the same order: the compact
// texts match. (jnode_Compare looks keys up, which a repeated key defeats.)
::testing::AssertionResult SameTree(const jnode* a, const jnode* b) {
  char* text_a = jnode_PrintUnformatted(a);
  char* text_b = jnode_PrintUnformatted(b);
  const bool same = text_a != nullptr && text_b != nullptr && std::strcmp(text_a, text_b) == 0;
  auto result = same ? ::testing::AssertionSuccess() : ::testing::AssertionFailure();
  if (!same) result << (text_a ? text_a : "(null)") << " vs " << (text_b ? text_b : "(null)");
  jnode_free(text_a);
  jnode_free(text_b);
  return result;
}

// The tree the default reader builds for `json` (plain JSON: no comments,
// no trailing commas).
struct Expected {
  explicit Expected(const std::string& json)
      : root(jnode_ParseWithLength(json.data(), json.size())) {}
  ~Expected() { jnode_Delete(root); }
  jnode* root;
};

// A row: `tree` is the expected value as plain JSON, or null for a failure
// at `position` with `message`.
struct Case {
  std::string text;
  unsigned flags;
  const char* tree;
  size_t position;
  const char* message;
};

void check(const Case& c) {
  SCOPED_TRACE("text " + ::testing::PrintToString(c.text) + " flags " + std::to_string(c.flags));
  const Reading run(c.text, c.flags);
  EXPECT_TRUE(run.text_unchanged());
  EXPECT_TRUE(arena_check::ArenaAgrees(c.text, c.flags));
  if (c.tree != nullptr) {
    ASSERT_NE(run.root(), nullptr) << run.message() << " at " << run.end_index();
    EXPECT_EQ(run.message(), nullptr);
    EXPECT_EQ(run.code(), 0);
    const Expected expected(c.tree);
    ASSERT_NE(expected.root, nullptr) << "bad expectation";
    EXPECT_TRUE(SameTree(run.root(), expected.root));
    EXPECT_TRUE(ListsAreSound(run.root()));
    // Strict reading consumes the whole text; otherwise the end of the value.
    if ((c.flags & S) != 0) {
      EXPECT_EQ(run.end_index(), c.text.size());
    }
    return;
  }
  EXPECT_EQ(run.root(), nullptr);
  EXPECT_EQ(run.end_index(), c.position);
  EXPECT_TRUE(run.error_at(c.position));
  ASSERT_NE(run.message(), nullptr);
  EXPECT_STREQ(run.message(), c.message);
  // The code names the very text.
  EXPECT_GT(run.code(), 0);
  EXPECT_EQ(run.message(), jnode_ErrorMessage(run.code()));
}

void check_all(const std::vector<Case>& cases) {
  for (const Case& c : cases) check(c);
}

// Strict reading alone and together with another flag take different
// paths through the reader; both must give the same answers. (None of the
// strict tables repeats a key.)
void check_strict(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    check(c);
    Case with_another = c;
    with_another.flags |= U;
    check(with_another);
  }
}

const char* const early_end = "unexpected end of text";
const char* const expected_value = "expected a value";
const char* const expected_key = "expected a string key";
const char* const expected_colon = "expected ':' after a key";
const char* const expected_member_end = "expected ',' or '}' after a member";
const char* const expected_element_end = "expected ',' or ']' after an element";
const char* const out_of_range = "number out of range";
const char* const escaped_nul = "escaped NUL in string";
const char* const after = "text after the value";
const char* const bad_number = "invalid number";
const char* const bad_escape = "invalid escape";
const char* const bad_utf8 = "invalid UTF-8 sequence";
const char* const control = "control character in string";
const char* const unterminated = "unterminated string";
const char* const duplicate = "duplicate key";
// The depth message names the limit the library was built with.
std::string too_deep() {
  return "nesting deeper than " + std::to_string(JNODE_NESTING_LIMIT) + " levels";
}

std::string nul_in(const char* a, const char* b) { return std::string(a) + '\0' + b; }

TEST(ReadStrict, Grammar) {
  check_strict({
      {"[1]", S, "[1]", 0, nullptr},
      {"  {\"a\": [true, false, null]}  ", S, "{\"a\":[true,false,null]}", 0, nullptr},
      {"\"x\"", S, "\"x\"", 0, nullptr},
      {"", S, nullptr, 0, early_end},
      {"   ", S, nullptr, 3, early_end},
      {"[", S, nullptr, 1, early_end},
      {"[1,", S, nullptr, 3, early_end},
      {"{\"a\":1", S, nullptr, 6, early_end},
      {"[1 2]", S, nullptr, 3, expected_element_end},
      {"[,1]", S, nullptr, 1, expected_value},
      {"[1,]", S, nullptr, 3, expected_value},
      {"{\"a\" 1}", S, nullptr, 5, expected_colon},
      {"{a:1}", S, nullptr, 1, expected_key},
      {"nul", S, nullptr, 0, "invalid literal"},
      {"TRUE", S, nullptr, 0, expected_value},
      {"[nullx]", S, nullptr, 5, expected_element_end},
      {"'a'", S, nullptr, 0, expected_value},
      // A leading byte order mark is skipped, in a text of any length.
      {"\xEF\xBB\xBF{}", S, "{}", 0, nullptr},
      {"\xEF\xBB\xBF{ } ", S, "{}", 0, nullptr},
      {"\xEF\xBB\xBF"
       "1",
       S, "1", 0, nullptr},
  });
}

TEST(ReadStrict, NestingLimitStays) {
  constexpr size_t limit = JNODE_NESTING_LIMIT;
  const std::string deepest = std::string(limit, '[') + std::string(limit, ']');
  const Reading ok(deepest, S);
  EXPECT_NE(ok.root(), nullptr);
  const Reading deeper(std::string(limit + 1, '[') + std::string(limit + 1, ']'), S);
  EXPECT_EQ(deeper.root(), nullptr);
  EXPECT_TRUE(deeper.error_at(limit));
  EXPECT_STREQ(deeper.message(), too_deep().c_str());
}

TEST(ReadStrict, Numbers) {
  check_strict({
      {"0", S, "0", 0, nullptr},
      {"-0", S, "-0", 0, nullptr},
      {"10", S, "10", 0, nullptr},
      {"1.5", S, "1.5", 0, nullptr},
      {"0.0", S, "0", 0, nullptr},
      {"-2.7e-3", S, "-0.0027", 0, nullptr},
      {"1E+3", S, "1000", 0, nullptr},
      {"1e05", S, "100000", 0, nullptr},
      {"[0e1,-0.5E-0]", S, "[0,-0.5]", 0, nullptr},
      {"01", S, nullptr, 1, bad_number},
      {"-01", S, nullptr, 2, bad_number},
      {"[00]", S, nullptr, 2, bad_number},
      {"+1", S, nullptr, 0, bad_number},
      {"[-]", S, nullptr, 1, bad_number},
      {"--1", S, nullptr, 0, bad_number},
      {"-.5", S, nullptr, 1, bad_number},
      {".5", S, nullptr, 0, expected_value},
      {"[-2.]", S, nullptr, 4, bad_number},
      {"1.", S, nullptr, 1, bad_number},
      {"[1.e5]", S, nullptr, 3, bad_number},
      {"[1e]", S, nullptr, 3, bad_number},
      {"[1e+]", S, nullptr, 4, bad_number},
      {"[1.2.3]", S, nullptr, 4, bad_number},
      {"[1-2]", S, nullptr, 2, bad_number},
      {"[1e5e5]", S, nullptr, 4, bad_number},
      {"[1+]", S, nullptr, 2, bad_number},
      {"[0x1]", S, nullptr, 2, expected_element_end},
      {"NaN", S, nullptr, 0, expected_value},
      {"-Infinity", S, nullptr, 0, bad_number},
      {"1x", S, nullptr, 1, after},
  });
  // Grammatical integers beyond 64 bits are accepted; their kind is the
  // default reader's.
  for (const char* big : {"18446744073709551615", "-9223372036854775809", "100000000000000000000000"}) {
    check({big, S, big, 0, nullptr});
  }
}

TEST(ReadStrict, Whitespace) {
  check_strict({
      {" \t\n\r[ \t\n\r1 \t\n\r, 2 ] \t\n\r", S, "[1,2]", 0, nullptr},
      {"\f1", S, nullptr, 0, expected_value},
      {"[1,\v2]", S, nullptr, 3, expected_value},
      {nul_in("[1,", " 2]"), S, nullptr, 3, expected_value},
      {"\xC2\xA0"
       "1",
       S, nullptr, 0, expected_value},
      {"[1,\x1F"
       "2]",
       S, nullptr, 3, expected_value},
      // Long runs take the wide path; the stray byte is found inside it.
      {"[1," + std::string(40, ' ') + "\f2]", S, nullptr, 43, expected_value},
      {"[1," + std::string(37, '\n') + "\t2]", S, "[1,2]", 0, nullptr},
  });
  // The default reader takes every byte up to 0x20 as a blank.
  check({"[1,\f\v 2]", JNODE_PARSE_TRAILING_COMMAS, "[1,2]", 0, nullptr});
}

TEST(ReadStrict, TrailingText) {
  check_strict({
      {"[1] x", S, nullptr, 4, after},
      {"nullx", S, nullptr, 4, after},
      {"{}{}", S, nullptr, 2, after},
      {"1 2", S, nullptr, 2, after},
      {nul_in("[1]", ""), S, nullptr, 3, after},
      {nul_in("1", " "), S, nullptr, 1, after},
      {"[1]\n", S, "[1]", 0, nullptr},
  });
  // Without the strict flag nothing after the value is looked at, and the
  // end is the end of the value.
  const Reading lenient("[1] x", T);
  ASSERT_NE(lenient.root(), nullptr);
  EXPECT_EQ(lenient.end_index(), 3u);
}

TEST(ReadStrict, StringsAndEscapes) {
  check_strict({
      {R"("\" \\ \/ \b \f \n \r \t")", S, R"("\" \\ / \b \f \n \r \t")", 0, nullptr},
      {R"("\u00e9\u20AC\ud83d\ude00")", S, "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"", 0, nullptr},
      {R"("\u0000")", S, nullptr, 1, escaped_nul},
      {"\"\x7F\"", S, "\"\x7F\"", 0, nullptr},
      {R"(["a", "\x"])", S, nullptr, 7, bad_escape},
      {R"("\')", S, nullptr, 1, bad_escape},
      {R"("\u12")", S, nullptr, 1, bad_escape},
      {R"("\u12g4")", S, nullptr, 1, bad_escape},
      {R"("ab\ud800")", S, nullptr, 3, bad_escape},
      {R"("\udc00")", S, nullptr, 1, bad_escape},
      {R"("\ud800\u0041")", S, nullptr, 1, bad_escape},
      {R"("\ud800x")", S, nullptr, 1, bad_escape},
      {"\"a\tb\"", S, nullptr, 2, control},
      {"\"a\nb\"", S, nullptr, 2, control},
      {"\"\x1F\"", S, nullptr, 1, control},
      {nul_in("\"a", "\""), S, nullptr, 2, control},
      {"\"abc", S, nullptr, 1, unterminated},
      {"\"abc\\", S, nullptr, 1, unterminated},
      {"\"abc\\\"", S, nullptr, 1, unterminated},
      // The first fault in the text is the one reported.
      {"\"\\x\xC3\"", S, nullptr, 1, bad_escape},
      {"\"\xC3\\x\"", S, nullptr, 1, bad_utf8},
      {"\"\\ud800\xC3\"", S, nullptr, 1, bad_escape},
      {"\"\x01\xC3\"", S, nullptr, 1, control},
  });
  // The default reader copies raw bytes as they are.
  check({"\"a\tb\xFF\"", T, "\"a\\tb\xFF\"", 0, nullptr});
}

// A malformed sequence at the start, in the middle and at the end of a
// string, each failing on its own first byte.
TEST(ReadStrict, MalformedUtf8) {
  const std::vector<std::string> malformed = {
      "\x80",
      "\xBF",
      "\x80\x80",  // stray continuation bytes
      "\xC0\x80",
      "\xC1\xBF",  // overlong pairs
      "\xE0\x80\x80",
      "\xE0\x9F\xBF",  // overlong triples
      "\xF0\x80\x80\x80",
      "\xF0\x8F\xBF\xBF",  // overlong quadruples
      "\xED\xA0\x80",
      "\xED\xBF\xBF",  // encoded surrogates
      "\xF4\x90\x80\x80",
      "\xF5\x80\x80\x80",
      "\xF7\xBF\xBF\xBF",  // above U+10FFFF
      "\xF8\x88\x80\x80\x80",
      "\xFE",
      "\xFF",  // never a lead byte
      "\xC3",
      "\xE2\x82",
      "\xF0\x9F\x98",  // cut short
      "\xE2"
      "A"
      "\xAC",
      "\xF0\x9F"
      "A"
      "\x80",  // interrupted
  };
  for (const std::string& bytes : malformed) {
    check_strict({{"\"" + bytes + "abc\"", S, nullptr, 1, bad_utf8},
                  {"[\"ab" + bytes + "c\"]", S, nullptr, 4, bad_utf8},
                  {"{\"abc" + bytes + "\":1}", S, nullptr, 5, bad_utf8}});
  }
}

TEST(ReadStrict, WellFormedUtf8) {
  // The smallest and largest code point of each length, and the neighbours
  // of the surrogate range.
  for (const char* bytes :
       {"\x7F", "\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80",
        "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF"}) {
    const std::string text = std::string("\"") + bytes + bytes + "\"";
    SCOPED_TRACE(::testing::PrintToString(text));
    const Reading run(text, S);
    ASSERT_NE(run.root(), nullptr) << run.message();
    EXPECT_EQ(std::string(run.root()->valuestring), std::string(bytes) + bytes);
  }
}

// Every position of a long string, so that each fast path (sixteen and
// eight bytes at a time) and the byte loop meet the fault at each offset.
TEST(ReadStrict, FaultAtEveryOffsetOfALongString) {
  struct Fault {
    std::string bytes;
    const char* message;
  };
  const Fault faults[] = {{"\x01", control},   {"\x1F", control},          {"\x80", bad_utf8},
                          {"\xC3(", bad_utf8}, {"\xED\xA0\x80", bad_utf8}, {"\\q", bad_escape}};
  for (const Fault& fault : faults) {
    for (size_t k = 0; k <= 40; ++k) {
      const std::string text =
          "\"" + std::string(k, 'a') + fault.bytes + std::string(40 - k, 'b') + "\"";
      check_strict({{text, S, nullptr, 1 + k, fault.message}});
      // The same after a run of multi-byte text (Cyrillic and CJK letters).
      std::string letters;
      for (size_t i = 0; i < k; ++i) letters += i % 3 == 2 ? "\xE6\x97\xA5" : "\xD0\x9B";
      check_strict(
          {{"\"" + letters + fault.bytes + "b\"", S, nullptr, 1 + letters.size(), fault.message}});
    }
  }
  // And a clean string of multi-byte text around every offset.
  for (size_t k = 0; k <= 40; ++k) {
    const std::string body =
        std::string(k, 'a') + "\xE2\x82\xAC\xC3\xA9" + std::string(40 - k, 'b');
    check_strict({{"\"" + body + "\"", S, ("\"" + body + "\"").c_str(), 0, nullptr}});
  }
}

// A number beyond the double range is refused where strict reading would
// otherwise make it an infinity (which prints as null); below the range it
// reads as zero. The default reader keeps its infinities.
TEST(ReadStrict, NumbersOutOfRange) {
  const std::string huge_integer = "1" + std::string(309, '0');
  check_strict({
      {"1e400", S, nullptr, 0, out_of_range},
      {"-1e400", S, nullptr, 0, out_of_range},
      {"[1, 1e400]", S, nullptr, 4, out_of_range},
      {"{\"a\": -1.5e309}", S, nullptr, 6, out_of_range},
      {"1.7976931348623159e308", S, nullptr, 0, out_of_range},
      {huge_integer, S, nullptr, 0, out_of_range},
      {"[1e400 x]", S, nullptr, 1, out_of_range},
      {"1.7976931348623157e308", S, "1.7976931348623157e308", 0, nullptr},
      {"1e-400", S, "0", 0, nullptr},
      {"-1e-400", S, "-0.0", 0, nullptr},
      {"4.9406564584124654e-324", S, "5e-324", 0, nullptr},
  });
  for (const char* text : {"1e400", "-1e400", "[1, 1e400]"}) {
    check({text, 0, text, 0, nullptr});
    check({text, C, text, 0, nullptr});
  }
  const Reading lenient(huge_integer, 0);
  ASSERT_NE(lenient.root(), nullptr);
  EXPECT_EQ(lenient.root()->type, jnode_Number);
  EXPECT_TRUE(std::isinf(lenient.root()->valuedouble));
}

// "\u0000" would cut the text short (texts are NUL-terminated): strict
// reading refuses it on its backslash, the earliest fault first; the
// default reader keeps the text up to it.
TEST(ReadStrict, EscapedNul) {
  check_strict({
      {R"("a\u0000b")", S, nullptr, 2, escaped_nul},
      {R"({"\u0000":1})", S, nullptr, 2, escaped_nul},
      {R"(["ok", "x\u0000"])", S, nullptr, 9, escaped_nul},
      {R"("\u0041\u0000")", S, nullptr, 7, escaped_nul},
      {R"("\u00000")", S, nullptr, 1, escaped_nul},
      {"\"\\u0000\\x\"", S, nullptr, 1, escaped_nul},
      {"\"\\x\\u0000\"", S, nullptr, 1, bad_escape},
      {"\"\\u0000\x01\"", S, nullptr, 1, escaped_nul},
      {"\"\x01\\u0000\"", S, nullptr, 1, control},
      {"\"\\u0000\xC3\"", S, nullptr, 1, escaped_nul},
      // A fault before the end of the text comes first.
      {R"("\u0000)", S, nullptr, 1, escaped_nul},
      // Not a NUL: an escaped backslash before "u0000", and U+0100.
      {R"("\\u0000")", S, R"("\\u0000")", 0, nullptr},
      {R"("\u0100")", S, "\"\xC4\x80\"", 0, nullptr},
  });
  check({R"("a\u0000b")", 0, R"("a")", 0, nullptr});
  check({R"({"\u0000":1})", T, R"({"":1})", 0, nullptr});
}

// Strict positions are the byte itself where a key is expected, and the
// end of the text where it ends early; the default reader keeps its own.
TEST(ReadStrict, ExactPositions) {
  check_strict({
      {"{x}", S, nullptr, 1, expected_key},
      {"{\"a\":1,x}", S, nullptr, 7, expected_key},
      {"{ 1:2}", S, nullptr, 2, expected_key},
      {"", S, nullptr, 0, early_end},
      {"   ", S, nullptr, 3, early_end},
      {"[", S, nullptr, 1, early_end},
      {"{", S, nullptr, 1, early_end},
      {"[1,", S, nullptr, 3, early_end},
      {"[1 ", S, nullptr, 3, early_end},
      {"[  ", S, nullptr, 3, early_end},
      {"{\"a\"", S, nullptr, 4, early_end},
      {"{\"a\":", S, nullptr, 5, early_end},
      {"{\"a\":1", S, nullptr, 6, early_end},
  });
  check_all({
      {"{x}", 0, nullptr, 2, expected_key},
      {"{\"a\":1,x}", 0, nullptr, 8, expected_key},
      {"[1,", 0, nullptr, 2, early_end},
      {"   ", 0, nullptr, 2, early_end},
      {"{\"a\":1", 0, nullptr, 5, early_end},
  });
  struct Row {
    const char* text;
    unsigned flags;
    size_t line;
    size_t column;
  };
  const Row rows[] = {
      {"{x}", S, 1, 2},     {"{\"a\":1,x}", S, 1, 8}, {"[1,", S, 1, 4},
      {" \n ", S, 2, 2},    {"[1,\n", S, 2, 1},       {"{x}", 0, 1, 3},
      {"[1,", 0, 1, 3},     {" \n ", 0, 2, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const Reading run(row.text, row.flags);
    ASSERT_EQ(run.root(), nullptr);
    size_t line = 0, column = 0;
    ASSERT_TRUE(jnode_GetErrorLocation(&line, &column));
    EXPECT_EQ(line, row.line);
    EXPECT_EQ(column, row.column);
  }
}

// The mark is skipped in a text of any length, by every reader; it counts
// only at the very start.
TEST(ReadStrict, ByteOrderMarkAtAnyLength) {
  const std::string bom = "\xEF\xBB\xBF";
  for (const unsigned mode : {0u, S, S | U, C, T}) {
    check_all({
        {bom + "1", mode, "1", 0, nullptr},
        {bom + "[]", mode, "[]", 0, nullptr},
        {bom + "\"\"", mode, "\"\"", 0, nullptr},
        {"[" + bom + "1]", mode, nullptr, 1, expected_value},
        {"\xEF\xBB", mode, nullptr, 0, expected_value},
        {bom + bom + "1", mode, nullptr, 3, expected_value},
    });
  }
  check({bom, S, nullptr, 3, early_end});
  check({bom, 0, nullptr, 2, early_end});
}

// What was expected, in every mode; "unexpected end of text" where the
// text ends instead.
TEST(ReadMessages, SayWhatWasExpected) {
  for (const unsigned mode : {0u, S, U, S | U, C, T, S | C | T}) {
    const size_t key_late = (mode & S) != 0 ? 0 : 1;  // the default reader is one byte late
    check_all({
        {"[1 2]", mode, nullptr, 3, expected_element_end},
        {"[1}", mode, nullptr, 2, expected_element_end},
        {"[[1]:", mode, nullptr, 4, expected_element_end},
        {"{\"a\":1 \"b\":2}", mode, nullptr, 7, expected_member_end},
        {"{\"a\":1]", mode, nullptr, 6, expected_member_end},
        {"{\"a\" 1}", mode, nullptr, 5, expected_colon},
        {"{\"a\",1}", mode, nullptr, 4, expected_colon},
        {"[,1]", mode, nullptr, 1, expected_value},
        {"{\"a\":}", mode, nullptr, 5, expected_value},
        {"TRUE", mode, nullptr, 0, expected_value},
        {"[]]", mode | S, nullptr, 2, after},
        {"{1:2}", mode, nullptr, 1 + key_late, expected_key},
        {"{\"a\":1,]}", mode, nullptr, 7 + key_late, expected_key},
    });
  }
}

// Every code has one constant text, listed in the header; a parse leaves
// the code of its message, 0 after a success.
TEST(ReadMessages, CodesAndTexts) {
  const std::string nesting = "nesting deeper than " + std::to_string(JNODE_NESTING_LIMIT) + " levels";
  const struct {
    int code;
    const char* text;
  } rows[] = {
      {jnode_ErrorUnexpectedCharacter, "unexpected character"},
      {jnode_ErrorEndOfText, early_end},
      {jnode_ErrorUnterminatedString, unterminated},
      {jnode_ErrorInvalidEscape, bad_escape},
      {jnode_ErrorInvalidNumber, bad_number},
      {jnode_ErrorInvalidLiteral, "invalid literal"},
      {jnode_ErrorInvalidUtf8, bad_utf8},
      {jnode_ErrorControlCharacter, control},
      {jnode_ErrorNestingTooDeep, nesting.c_str()},
      {jnode_ErrorDuplicateKey, duplicate},
      {jnode_ErrorTextAfterValue, after},
      {jnode_ErrorUnterminatedComment, "unterminated comment"},
      {jnode_ErrorUnknownFlags, "unknown parse flags"},
      {jnode_ErrorOutOfMemory, "out of memory"},
      {jnode_ErrorExpectedValue, expected_value},
      {jnode_ErrorExpectedKey, expected_key},
      {jnode_ErrorExpectedColon, expected_colon},
      {jnode_ErrorExpectedMemberEnd, expected_member_end},
      {jnode_ErrorExpectedElementEnd, expected_element_end},
      {jnode_ErrorNumberOutOfRange, out_of_range},
      {jnode_ErrorEscapedNul, escaped_nul},
  };
  int expected_code = 1;
  for (const auto& row : rows) {
    EXPECT_EQ(row.code, expected_code++) << "codes run from 1 without gaps, in header order";
    EXPECT_STREQ(jnode_ErrorMessage(row.code), row.text);
  }
  // The codes of invalid queries follow; their texts are checked by the
  // query tests through the same record.
  EXPECT_NE(jnode_ErrorMessage(expected_code), nullptr);
  for (const int code : {0, -1, jnode_ErrorQueryExpectedBracket + 1, 1000})
    EXPECT_EQ(jnode_ErrorMessage(code), nullptr);

  // The record: a failure's code and text, cleared by a success and by a
  // NULL text through the length-taking entry points.
  EXPECT_EQ(jnode_ParseWithFlags("[1", 2, nullptr, S), nullptr);
  EXPECT_EQ(jnode_GetErrorCode(), jnode_ErrorEndOfText);
  EXPECT_EQ(jnode_GetErrorMessage(), jnode_ErrorMessage(jnode_GetErrorCode()));
  const std::string deep(JNODE_NESTING_LIMIT + 1, '[');
  EXPECT_EQ(jnode_Parse(deep.c_str()), nullptr);
  EXPECT_EQ(jnode_GetErrorCode(), jnode_ErrorNestingTooDeep);
  EXPECT_EQ(jnode_ParseWithFlags("[1]", 3, nullptr, 0x40u), nullptr);
  EXPECT_EQ(jnode_GetErrorCode(), jnode_ErrorUnknownFlags);
  EXPECT_EQ(jnode_Parse(nullptr), nullptr);  // keeps the record
  EXPECT_EQ(jnode_GetErrorCode(), jnode_ErrorUnknownFlags);
  jnode* ok = jnode_Parse("[1]");
  EXPECT_EQ(jnode_GetErrorCode(), 0);
  jnode_Delete(ok);
  EXPECT_EQ(jnode_Parse("x"), nullptr);
  EXPECT_EQ(jnode_GetErrorCode(), jnode_ErrorExpectedValue);
  EXPECT_EQ(jnode_ParseWithLength(nullptr, 3), nullptr);
  EXPECT_EQ(jnode_GetErrorCode(), 0);
  EXPECT_EQ(jnode_GetErrorMessage(), nullptr);
}

// Raw numbers: every number a Raw item holding its literal as written,
// still checked by the grammar of the mode, so that a formatter prints the
// text it read.
TEST(ReadOptions, RawNumbers) {
  constexpr unsigned R = JNODE_PARSE_RAW_NUMBERS;
  const char* const literals[] = {"1.0",   "-0",    "1E+2",   "18446744073709551615", "43.420273000000009",
                                  "0",     "-1.5e-7", "1e-400", "9007199254740993",     "0.30000000000000004"};
  for (const unsigned mode : {R, R | S, R | S | U, R | C | T}) {
    SCOPED_TRACE(mode);
    std::string text = "[";
    for (const char* literal : literals) text += std::string(literal) + ",";
    text.back() = ']';
    const Reading run(text, mode);
    ASSERT_NE(run.root(), nullptr) << run.message();
    const jnode* element = run.root()->child;
    for (const char* literal : literals) {
      ASSERT_NE(element, nullptr);
      EXPECT_EQ(element->type, jnode_Raw);
      EXPECT_STREQ(element->valuestring, literal);
      // The value the number would have had comes along.
      EXPECT_EQ(element->valuedouble, std::strtod(literal, nullptr)) << literal;
      element = element->next;
    }
    char* printed = jnode_PrintUnformatted(run.root());
    EXPECT_EQ(text, printed);
    jnode_free(printed);
  }
  // In an object, at the top level, and formatted.
  {
    const Reading run("{\"a\": 1.50, \"b\": [2e0, -0.0]}", R | S);
    ASSERT_NE(run.root(), nullptr);
    char* printed = jnode_PrintIndented(run.root(), 2);
    EXPECT_STREQ(printed, "{\n  \"a\": 1.50,\n  \"b\": [\n    2e0,\n    -0.0\n  ]\n}");
    jnode_free(printed);
    const Reading scalar("-0", R);
    ASSERT_NE(scalar.root(), nullptr);
    EXPECT_EQ(scalar.root()->type, jnode_Raw);
    EXPECT_STREQ(scalar.root()->valuestring, "-0");
  }
  // The grammar of the mode: strict refuses what strict refuses; the
  // lenient literal is kept as far as it converts.
  check_all({
      {"01", R | S, nullptr, 1, bad_number},
      {"[1.]", R | S, nullptr, 3, bad_number},
      {"+1", R | S, nullptr, 0, bad_number},
      {"1e400", R | S, nullptr, 0, out_of_range},
      {"[1.2.3]", R, nullptr, 4, expected_element_end},
      {"[-]", R, nullptr, 1, bad_number},
  });
  for (const char* lenient : {"+012", "1e400", "5.", "1e"}) {
    const Reading run(lenient, R);
    ASSERT_NE(run.root(), nullptr) << lenient;
    EXPECT_EQ(run.root()->type, jnode_Raw);
    const std::string converted = std::string(lenient) == "1e" ? "1" : lenient;
    EXPECT_EQ(converted, run.root()->valuestring);
  }
  // Other values are as without the flag.
  check({"{\"k\":[true,null,\"1\"]}", R | S, "{\"k\":[true,null,\"1\"]}", 0, nullptr});
}

TEST(ReadOptions, Comments) {
  for (const unsigned mode : {0u, S}) {
    check_all({
        {"// head\n[1]", C | mode, "[1]", 0, nullptr},
        {"[1 /* x */, /**/2]", C | mode, "[1,2]", 0, nullptr},
        {"{\"a\" /* k */ : // v\n 1}", C | mode, "{\"a\":1}", 0, nullptr},
        {"/***/1/* * / */", C | mode, "1", 0, nullptr},
        {"[\"// not /* a comment\"]", C | mode, "[\"// not /* a comment\"]", 0, nullptr},
        {"[1 /* x", C | mode, nullptr, 3, "unterminated comment"},
        {"[1 /* x *", C | mode, nullptr, 3, "unterminated comment"},
        {"/*/ 1", C | mode, nullptr, 0, "unterminated comment"},
        {"/* only */", C | mode, nullptr, mode == S ? 10u : 9u, early_end},
        {"[1 / 2]", C | mode, nullptr, 3, expected_element_end},
        {"# no\n1", C | mode, nullptr, 0, expected_value},
    });
  }
  // After the value: strict reading accepts comments there too.
  check({"[1] // end", C | S, "[1]", 0, nullptr});
  check({"[1] /* end */ x", C | S, nullptr, 14, after});
  check({"1 // to the end", C | S, "1", 0, nullptr});
  // Without the flag a comment is an unexpected byte.
  check({"// head\n[1]", S, nullptr, 0, expected_value});
  check({"[1, /* x */ 2]", T, nullptr, 4, expected_value});
  // Strict comments must still be UTF-8; the lenient reader does not look.
  check({"/* \xC3 */1", C | S, nullptr, 3, bad_utf8});
  check({"/* \xC3 */1", C, "1", 0, nullptr});
}

TEST(ReadOptions, TrailingCommas) {
  for (const unsigned mode : {0u, S}) {
    check_all({
        {"[1,]", T | mode, "[1]", 0, nullptr},
        {"[1 , \n ]", T | mode, "[1]", 0, nullptr},
        {"{\"a\":1,}", T | mode, "{\"a\":1}", 0, nullptr},
        {"[[],{},]", T | mode, "[[],{}]", 0, nullptr},
        {"[,]", T | mode, nullptr, 1, expected_value},
        {"[1,,]", T | mode, nullptr, 3, expected_value},
        // Where a key is expected the strict position is the byte itself.
        {"{,}", T | mode, nullptr, mode == S ? 1u : 2u, expected_key},
        {"{\"a\":1,,}", T | mode, nullptr, mode == S ? 7u : 8u, expected_key},
        {"[1,", T | mode, nullptr, mode == S ? 3u : 2u, early_end},
    });
  }
  check({"[1, /* c */ ]", T | C | S, "[1]", 0, nullptr});
  check({"[1,] x", T | S, nullptr, 5, after});
  check({"[1,]", S, nullptr, 3, expected_value});
}

// An object of `count` keys "k0".. "k<count-1>", then (when `repeat` is
// not negative) the key "k<repeat>" once more; the position of that key.
std::string object_of(size_t count, long repeat, size_t* repeat_position) {
  std::string text = "{";
  for (size_t i = 0; i < count; ++i) {
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  }
  if (repeat_position != nullptr) *repeat_position = text.size();
  if (repeat >= 0) text += "\"k" + std::to_string(repeat) + "\":0,";
  text.back() = '}';
  return text;
}

TEST(ReadOptions, DuplicateKeys) {
  for (const unsigned mode : {0u, S}) {
    check_all({
        {"{\"a\":1,\"a\":2}", U | mode, nullptr, 7, duplicate},
        {"{\"a\":1,\"\\u0061\":2}", U | mode, nullptr, 7, duplicate},
        {"{\"\\u00e9\":1,\"\xC3\xA9\":2}", U | mode, nullptr, 12, duplicate},
        {"{\"\\/\":1,\"/\":2}", U | mode, nullptr, 8, duplicate},
        {"{\"\":1,\"\":2}", U | mode, nullptr, 6, duplicate},
        {"{\"a\":{\"b\":1,\"b\":2}}", U | mode, nullptr, 12, duplicate},
        {"{\"a\":{\"x\":1},\"a\":2}", U | mode, nullptr, 13, duplicate},
        // Distinct keys: nested objects, case, embedded NUL bytes, length.
        {"{\"a\":1,\"b\":{\"a\":2}}", U | mode, "{\"a\":1,\"b\":{\"a\":2}}", 0, nullptr},
        {"[{\"a\":1},{\"a\":2}]", U | mode, "[{\"a\":1},{\"a\":2}]", 0, nullptr},
        {"{\"A\":1,\"a\":2}", U | mode, "{\"A\":1,\"a\":2}", 0, nullptr},
    });
  }
  // Keys with an escaped NUL, which only the lenient reader takes.
  check_all({
      {"{\"a\\u0000b\":1,\"a\\u0000c\":2}", U, "{\"a\\u0000b\":1,\"a\\u0000c\":2}", 0,
       nullptr},
      {"{\"a\\u0000\":1,\"a\":2}", U, "{\"a\\u0000\":1,\"a\":2}", 0, nullptr},
  });
  // Without the flag duplicates are kept, in text order.
  check({"{\"a\":1,\"a\":2}", S, "{\"a\":1,\"a\":2}", 0, nullptr});
  // The set starts small and grows: a repeat of the first, a middle and the
  // last key, around each size where it grows.
  for (const size_t count : {size_t{1}, size_t{3}, size_t{4}, size_t{5}, size_t{8}, size_t{9},
                             size_t{17}, size_t{100}}) {
    for (const size_t repeat : {size_t{0}, count / 2, count - 1}) {
      size_t position = 0;
      const std::string text = object_of(count, static_cast<long>(repeat), &position);
      check({text, U, nullptr, position, duplicate});
    }
    const std::string distinct = object_of(count, -1, nullptr);
    check({distinct, U | S, distinct.c_str(), 0, nullptr});
  }
}

// Linear time in the object's size: a hundred thousand keys finish quickly
// (a quadratic scan would take minutes); no time is asserted.
TEST(ReadOptions, DuplicateKeysInAHugeObject) {
  size_t position = 0;
  const std::string distinct = object_of(100000, -1, nullptr);
  const Reading ok(distinct, U | S);
  ASSERT_NE(ok.root(), nullptr);
  EXPECT_EQ(jnode_GetArraySize(ok.root()), 100000);
  const Reading repeated(object_of(100000, 4711, &position), U | S);
  EXPECT_EQ(repeated.root(), nullptr);
  EXPECT_TRUE(repeated.error_at(position));
  EXPECT_STREQ(repeated.message(), duplicate);
}

TEST(ReadOptions, UnknownFlagsFail) {
  for (const unsigned flags : {0x20u, 0x80000000u, S | 0x100u}) {
    const Reading run("[1]", flags);
    EXPECT_EQ(run.root(), nullptr);
    EXPECT_EQ(run.end_index(), 0u);
    EXPECT_TRUE(run.error_at(0));
    EXPECT_STREQ(run.message(), "unknown parse flags");
  }
}

TEST(ReadOptions, NullTextClearsTheRecord) {
  EXPECT_EQ(jnode_Parse("[1,]"), nullptr);
  ASSERT_NE(jnode_GetErrorMessage(), nullptr);
  EXPECT_EQ(jnode_ParseWithFlags(nullptr, 3, nullptr, S), nullptr);
  EXPECT_EQ(jnode_GetErrorMessage(), nullptr);
  EXPECT_EQ(jnode_GetErrorPtr(), nullptr);
}

// Flags 0 is the default reader: result, position and allocations alike.
TEST(ReadOptions, NoFlagsIsTheDefaultReader) {
  const char* const texts[] = {"[1]",
                               "[1] x",
                               "+012",
                               "[1,]",
                               "\"a\tb\xFF\"",
                               "nullx",
                               "  ",
                               "{\"a\":1,\"a\":2}",
                               "[1 2]",
                               "\"\\x\"",
                               "\f[1]\v",
                               "1e400",
                               "18446744073709551615"};
  test_alloc::Scope counting;
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const size_t length = std::strlen(text);
    const char* end_default = nullptr;
    const char* end_flags = nullptr;
    test_alloc::reset();
    jnode* by_default = jnode_ParseWithLengthOpts(text, length, &end_default, 0);
    const std::string message_default =
        jnode_GetErrorMessage() != nullptr ? jnode_GetErrorMessage() : "";
    const size_t allocations_default = test_alloc::allocations();
    test_alloc::reset();
    jnode* by_flags = jnode_ParseWithFlags(text, length, &end_flags, 0);
    EXPECT_EQ(test_alloc::allocations(), allocations_default);
    EXPECT_EQ(end_flags, end_default);
    EXPECT_EQ(std::string(jnode_GetErrorMessage() != nullptr ? jnode_GetErrorMessage() : ""),
              message_default);
    ASSERT_EQ(by_flags == nullptr, by_default == nullptr);
    if (by_flags != nullptr) {
      EXPECT_TRUE(SameTree(by_flags, by_default));
    }
    jnode_Delete(by_default);
    jnode_Delete(by_flags);
  }
  EXPECT_EQ(test_alloc::live_blocks(), 0u);
}

// Every entry point says why it failed; a success clears the message.
TEST(ReadMessages, OlderEntryPoints) {
  struct Row {
    const char* text;
    bool require_null;
    const char* message;
  };
  const Row rows[] = {
      {"[1,]", false, expected_value},
      {"[1", false, early_end},
      {"   ", false, early_end},
      {"", false, early_end},
      {"{\"a\":1", false, early_end},
      {"\"abc", false, unterminated},
      {"[\"\\x\"]", false, bad_escape},
      {"[\"\\ud800\"]", false, bad_escape},
      {"-", false, bad_number},
      {"[+-1]", false, bad_number},
      {"tru", false, "invalid literal"},
      {"1 x", true, after},
      {"nullx", true, after},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(jnode_ParseWithOpts(row.text, nullptr, row.require_null), nullptr);
    ASSERT_NE(jnode_GetErrorMessage(), nullptr);
    EXPECT_STREQ(jnode_GetErrorMessage(), row.message);
  }
  const std::string deep(JNODE_NESTING_LIMIT + 1, '[');
  EXPECT_EQ(jnode_Parse(deep.c_str()), nullptr);
  EXPECT_STREQ(jnode_GetErrorMessage(), too_deep().c_str());
  EXPECT_EQ(jnode_ParseWithLength("[1]", 0), nullptr);
  EXPECT_STREQ(jnode_GetErrorMessage(), early_end);

  // jnode_Parse of NULL keeps the record; a success clears it.
  EXPECT_EQ(jnode_Parse(nullptr), nullptr);
  EXPECT_STREQ(jnode_GetErrorMessage(), early_end);
  jnode* ok = jnode_Parse("[1]");
  EXPECT_EQ(jnode_GetErrorMessage(), nullptr);
  jnode_Delete(ok);
}

// Whatever the strict reader accepts, the default reader accepts too and
// builds an equal tree.
void expect_default_agrees(const std::string& text, unsigned flags) {
  const bool with_unique_keys = (flags & U) != 0;
  SCOPED_TRACE(::testing::PrintToString(text.substr(0, 60)));
  jnode* strict = jnode_ParseWithFlags(text.data(), text.size(), nullptr, flags);
  if (strict == nullptr) return;
  jnode* lenient = jnode_ParseWithLength(text.data(), text.size());
  ASSERT_NE(lenient, nullptr);
  EXPECT_TRUE(SameTree(strict, lenient));
  if (with_unique_keys) {
    EXPECT_TRUE(jnode_Compare(strict, lenient, 1));
  }
  jnode_Delete(strict);
  jnode_Delete(lenient);
}

TEST(ReadStrict, AcceptedMeansTheDefaultTree) {
  const char* const texts[] = {
      "[1,2.5,-0,1e3,\"a\\u00e9\\ud83d\\ude00\",{\"k\":[null,true,false]}]",
      " {\"\xE2\x82\xAC\": \"\xF4\x8F\xBF\xBF\", \"n\": -1.25E-7 } ",
      "\xEF\xBB\xBF[\"bom\"]",
      "[18446744073709551615, -9223372036854775809, 1e400]",
      "{\"a\":1,\"a\":2}",
      "\"\\u0000\\/\\b\"",
  };
  for (const char* text : texts) {
    expect_default_agrees(text, S);
    expect_default_agrees(text, S | U);
  }
  if (!corpus::available()) GTEST_SKIP() << corpus::skip_message();
  for (const corpus::File& file : corpus::load_all()) {
    SCOPED_TRACE(file.name);
    jnode* strict = jnode_ParseWithFlags(file.text.data(), file.text.size(), nullptr, S | U);
    EXPECT_NE(strict, nullptr) << jnode_GetErrorMessage();
    jnode_Delete(strict);
    expect_default_agrees(file.text, S | U);
  }
}

// Every allocation of a parse under each combination of flags failing in
// turn: NULL, "out of memory", nothing left allocated, no foreign free.
TEST(ReadOptionsAlloc, EveryAllocationFailing) {
  // Enough keys for the duplicate check to grow its set twice, nested
  // objects each with a set of their own, strings and escapes.
  std::string members;
  for (int i = 0; i < 20; ++i)
    members += "\"key" + std::to_string(i) + "\":[" + std::to_string(i) + "],";
  const std::string plain =
      "{" + members +
      "\"inner\":{\"a\":\"\\u00e9x\",\"b\":{\"c\":[true,null]}},\"z\":\"\xC3\xA9\"}";
  const std::string relaxed =
      "/* head */{" + members +
      "\"inner\":{\"a\":\"\\u00e9x\",// line\n\"b\":{\"c\":[true,null,],},},"
      "\"z\":\"\xC3\xA9\",}";
  test_alloc::Scope counting;
  for (unsigned flags = 1; flags <= (S | U | C | T | JNODE_PARSE_RAW_NUMBERS); ++flags) {
    SCOPED_TRACE(flags);
    const std::string& text = (flags & (C | T)) == (C | T) ? relaxed : plain;
    for (const bool from_on : {false, true}) {
      const size_t total = test_alloc::sweep(
          [&] {
            jnode* root = jnode_ParseWithFlags(text.data(), text.size(), nullptr, flags);
            if (root == nullptr) {
              EXPECT_STREQ(jnode_GetErrorMessage(), "out of memory");
            } else {
              EXPECT_EQ(jnode_GetErrorMessage(), nullptr);
            }
            jnode_Delete(root);
          },
          [](size_t k, bool failed) {
            EXPECT_TRUE(failed) << "allocation " << k << " was not reached";
            EXPECT_EQ(test_alloc::live_blocks(), 0u) << "leak after failing allocation " << k;
            EXPECT_EQ(test_alloc::bad_frees(), 0u);
          },
          from_on);
      EXPECT_GT(total, 0u);
    }
  }
}

}  // namespace
