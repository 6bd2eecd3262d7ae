// The reader: entry points and failure positions, values and numbers,
// strings and escapes, structure and nesting, the byte order mark,
// allocation failures, the corpora, the per-thread failure record and the
// line/column lookup.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "arena_check.h"
#include "corpus.h"
#include "jnode/jnode.h"
#include "test_alloc.h"
#include "tree_check.h"

namespace {

// One parse of `text` from a heap block of its own. Terminated: the block
// holds the text and a NUL and goes through jnode_ParseWithOpts. Otherwise
// the block is exactly the text and goes through jnode_ParseWithLengthOpts,
// so AddressSanitizer catches any read past the given length.
class Parsed {
 public:
  Parsed(const std::string& text, bool terminated, bool require_null = false)
      : size_(text.size() + (terminated ? 1 : 0)), block_(new char[size_ + 1]) {
    std::memcpy(block_.get(), text.data(), text.size());
    if (terminated) {
      block_[text.size()] = '\0';
      root_ = jnode_ParseWithOpts(block_.get(), &end_, require_null);
    } else {
      root_ = jnode_ParseWithLengthOpts(block_.get(), text.size(), &end_, require_null);
    }
  }
  ~Parsed() { jnode_Delete(root_); }
  Parsed(const Parsed&) = delete;
  Parsed& operator=(const Parsed&) = delete;

  const jnode* root() const { return root_; }
  size_t end_index() const { return static_cast<size_t>(end_ - block_.get()); }
  const char* at(size_t index) const { return block_.get() + index; }

 private:
  size_t size_;
  std::unique_ptr<char[]> block_;
  jnode* root_ = nullptr;
  const char* end_ = nullptr;
};

uint64_t bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

// A failed parse: null result, parse end and error pointer on `position`.
::testing::AssertionResult FailsAt(const Parsed& run, size_t position) {
  if (run.root() != nullptr) return ::testing::AssertionFailure() << "parse succeeded";
  if (run.end_index() != position) {
    return ::testing::AssertionFailure() << "parse end at " << run.end_index();
  }
  if (jnode_GetErrorPtr() != run.at(position)) {
    return ::testing::AssertionFailure() << "error pointer not on the failure position";
  }
  // Every failure has a code, and the message is that code's very text.
  if (jnode_GetErrorCode() <= 0 ||
      jnode_GetErrorMessage() != jnode_ErrorMessage(jnode_GetErrorCode())) {
    return ::testing::AssertionFailure() << "code " << jnode_GetErrorCode() << " and message disagree";
  }
  return ::testing::AssertionSuccess();
}

constexpr double inf = std::numeric_limits<double>::infinity();

// ------------------------------------------------------------ scalar values

struct ValueCase {
  std::string text;
  bool terminated;
  int kind;
  int64_t valueint;
  double valuedouble;
  size_t end;  // index where the parse end lands
};

const std::string seventy_digits(70, '7');
const std::string long_decimal = "0." + std::string(400, '0') + "1e400";  // exactly 0.1

const ValueCase value_cases[] = {
    {"null", true, jnode_Null, 0, 0, 4},
    {"false", true, jnode_Bool, 0, 0, 5},
    {"true", true, jnode_Bool, 1, 0, 4},
    {"nullx", true, jnode_Null, 0, 0, 4},
    {"  true  ", true, jnode_Bool, 1, 0, 6},
    {"123", true, jnode_Int, 123, 123.0, 3},
    {"+5", true, jnode_Int, 5, 5.0, 2},
    {"0123", true, jnode_Int, 123, 123.0, 4},
    {"-0", true, jnode_Int, 0, -0.0, 2},
    {"1.5", true, jnode_Number, 1, 1.5, 3},
    {"-2.7", true, jnode_Number, -2, -2.7, 4},
    {"1e3", true, jnode_Number, 1000, 1000.0, 3},
    {"1E+3", true, jnode_Number, 1000, 1000.0, 4},
    {"5.", true, jnode_Number, 5, 5.0, 2},
    {"+.5", true, jnode_Number, 0, 0.5, 3},
    {"9007199254740993", true, jnode_Int, 9007199254740993, 9007199254740992.0, 16},
    {"9223372036854775807", true, jnode_Int, INT64_MAX, 9223372036854775807.0, 19},
    {"-9223372036854775808", true, jnode_Int, INT64_MIN, -9223372036854775808.0, 20},
    // Integers beyond the signed 64-bit range are Numbers, valueint saturated.
    {"9223372036854775808", true, jnode_Number, INT64_MAX, 9223372036854775808.0, 19},
    {"-9223372036854775809", true, jnode_Number, INT64_MIN, -9223372036854775808.0, 20},
    {"1e400", true, jnode_Number, INT64_MAX, inf, 5},
    {"-1e400", true, jnode_Number, INT64_MIN, -inf, 6},
    {"-1e-400", true, jnode_Number, 0, -0.0, 7},
    {"1.2.3", true, jnode_Number, 1, 1.2, 3},
    {"2-3", true, jnode_Int, 2, 2.0, 1},
    {"2-3.5", true, jnode_Number, 2, 2.0, 1},  // the kind follows the whole run
    {"1e", true, jnode_Number, 1, 1.0, 1},
    {"1e+", true, jnode_Number, 1, 1.0, 1},
    {"7", false, jnode_Int, 7, 7.0, 1},
    {"-12.5e-1", false, jnode_Number, -1, -1.25, 8},
    // Over-long literals are converted whole.
    {seventy_digits, true, jnode_Number, INT64_MAX, std::strtod(seventy_digits.c_str(), nullptr), 70},
    {"-" + seventy_digits, false, jnode_Number, INT64_MIN,
     -std::strtod(seventy_digits.c_str(), nullptr), 71},
    {long_decimal, false, jnode_Number, 0, 0.1, long_decimal.size()},
};

TEST(ReadValue, ScalarsAndNumbers) {
  for (const ValueCase& c : value_cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    Parsed run(c.text, c.terminated);
    ASSERT_NE(run.root(), nullptr);
    EXPECT_EQ(run.root()->type, c.kind);
    EXPECT_EQ(run.root()->valueint, c.valueint);
    EXPECT_EQ(bits(run.root()->valuedouble), bits(c.valuedouble));
    EXPECT_EQ(run.end_index(), c.end);
    EXPECT_EQ(run.root()->valuestring, nullptr);
    EXPECT_EQ(run.root()->string, nullptr);
    EXPECT_EQ(jnode_GetErrorPtr(), nullptr);
  }
}

TEST(ReadValue, LongLiteralInsideArray) {
  Parsed run("[" + seventy_digits + "," + long_decimal + "]", false);
  ASSERT_NE(run.root(), nullptr);
  ASSERT_EQ(jnode_GetArraySize(run.root()), 2);
  EXPECT_EQ(run.root()->child->valueint, INT64_MAX);
  EXPECT_EQ(run.root()->child->next->valuedouble, 0.1);
}

TEST(ReadValue, NumberConversionAllocatesOnlyTheItem) {
  test_alloc::Scope scope;
  Parsed run(std::string(5000, '9') + ".5e-4000", false);
  ASSERT_NE(run.root(), nullptr);
  EXPECT_EQ(test_alloc::allocations(), 1u);
}

// ------------------------------------------------------------ failure positions

struct FailureCase {
  std::string text;
  bool terminated;
  bool require_null;
  size_t position;
};

const FailureCase failure_cases[] = {
    // buffer_length 0
    {"", false, false, 0},
    // no value can start here
    {"", true, false, 0},
    {"   ", true, false, 3},
    {"TRUE", true, false, 0},
    {"nul", true, false, 0},
    {"nul", false, false, 0},
    {"[1,]", true, false, 3},
    {"[,1]", true, false, 1},
    {"{\"a\":}", true, false, 5},
    {"{,}", true, false, 2},
    // missing ',', closing bracket or ':'
    {"[1 2]", true, false, 3},
    {"{\"a\" 1}", true, false, 5},
    {"{\"a\":1 \"b\":2}", true, false, 7},
    {"[1}", true, false, 2},
    {"[nullx]", true, false, 5},
    // the key is not a string: one past the key's first byte
    {"{a:1}", true, false, 2},
    // the text ends inside a container
    {"[", false, false, 0},
    {"[1", false, false, 1},
    {"[1,", false, false, 2},
    {"[1,", true, false, 3},
    {"{\"a\":1", false, false, 5},
    {"{\"a\"", false, false, 3},
    {"[  ", false, false, 2},
    // string and number failures
    {"-", true, false, 0},
    {"+", true, false, 0},
    {"+-1", true, false, 0},
    {"--1", true, false, 0},
    {".5", true, false, 0},
    {"[1,-]", true, false, 3},
    {"\"abc", true, false, 1},
    // require_null_terminated
    {"nullx", true, true, 4},
    {"1 x", true, true, 2},
    {"1", false, true, 0},
    {"1 ", false, true, 1},
};

TEST(ReadFailure, PositionTable) {
  for (const FailureCase& c : failure_cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    Parsed run(c.text, c.terminated, c.require_null);
    EXPECT_TRUE(FailsAt(run, c.position));
  }
}

TEST(ReadFailure, TrailingBytes) {
  {
    Parsed run("1  ", true, false);  // trailing bytes are not examined
    ASSERT_NE(run.root(), nullptr);
    EXPECT_EQ(run.end_index(), 1u);
  }
  {
    Parsed run("1  ", true, true);  // the parse end lands on the terminating NUL
    ASSERT_NE(run.root(), nullptr);
    EXPECT_EQ(run.end_index(), 3u);
  }
  {
    Parsed run(std::string("[1]\0", 4), false, true);
    ASSERT_NE(run.root(), nullptr);
    EXPECT_EQ(run.end_index(), 3u);
  }
}

TEST(ReadFailure, NullTextAndRecordLifetime) {
  const char* end = "untouched";
  const char* const untouched = end;
  EXPECT_EQ(jnode_ParseWithLengthOpts(nullptr, 5, &end, 0), nullptr);
  EXPECT_EQ(end, untouched);
  EXPECT_EQ(jnode_GetErrorPtr(), nullptr);

  const char bad[] = "[1,]";
  EXPECT_EQ(jnode_Parse(bad), nullptr);
  EXPECT_EQ(jnode_GetErrorPtr(), bad + 3);
  // A null text through the NUL-terminated entry points keeps the record.
  EXPECT_EQ(jnode_Parse(nullptr), nullptr);
  EXPECT_EQ(jnode_ParseWithOpts(nullptr, &end, 1), nullptr);
  EXPECT_EQ(end, untouched);
  EXPECT_EQ(jnode_GetErrorPtr(), bad + 3);
  // ...while the length-taking one resets it.
  EXPECT_EQ(jnode_ParseWithLength(nullptr, 3), nullptr);
  EXPECT_EQ(jnode_GetErrorPtr(), nullptr);

  EXPECT_EQ(jnode_Parse(bad), nullptr);
  jnode* ok = jnode_Parse("[]");
  EXPECT_NE(ok, nullptr);
  EXPECT_EQ(jnode_GetErrorPtr(), nullptr);
  jnode_Delete(ok);
}

// ------------------------------------------------------------ strings

struct StringCase {
  std::string text;  // the whole JSON text, one string token
  bool ok;
  std::string value;    // decoded bytes when ok
  size_t position = 0;  // failure position otherwise
};

const StringCase string_cases[] = {
    {"\"\"", true, ""},
    {"\"abc\"", true, "abc"},
    {R"("\"\\\/\b\f\n\r\t")", true, "\"\\/\b\f\n\r\t"},
    {R"("\u0041\u00e9\u20AC")", true, "A\xC3\xA9\xE2\x82\xAC"},
    {R"("\uD83D\uDE00")", true, "\xF0\x9F\x98\x80"},
    {R"("\udbff\udfff")", true, "\xF4\x8F\xBF\xBF"},
    {R"("a\u0000b")", true, std::string("a\0b", 3)},
    {"\"a\tb\nc\x01\x7f\xff\"", true, "a\tb\nc\x01\x7f\xff"},
    {std::string("\"a\0b\"", 5), true, std::string("a\0b", 3)},
    // long runs around escapes, crossing word boundaries
    {R"("0123456789abcdef\"0123456789")", true, "0123456789abcdef\"0123456789"},
    {R"("abcdefgh\\")", true, "abcdefgh\\"},
    {R"("abcdefghijklmnopq\\\"rstuvwxyz\n")", true, "abcdefghijklmnopq\\\"rstuvwxyz\n"},
    // failures
    {"\"abc", false, "", 1},
    {"\"abcdefghijklmnopqrstuvwxyz", false, "", 1},
    {"\"ab\\", false, "", 1},
    {"\"ab\\\"", false, "", 1},
    {R"("a\x")", false, "", 2},
    {R"("abc\uDC00")", false, "", 4},
    {R"("\uD83Dx")", false, "", 1},
    {R"("\uD83D")", false, "", 1},
    {R"("\uD83D\u0041")", false, "", 1},
    {R"("\uD83D\n\uDE00")", false, "", 1},
    {R"("\u12")", false, "", 1},
    {R"("ab\u12G4")", false, "", 3},
    {R"("\u 123")", false, "", 1},
    {R"("\uD83D\uDEZ0")", false, "", 1},
    {R"("ok\n\q")", false, "", 5},
};

TEST(ReadString, DecodingTable) {
  for (const StringCase& c : string_cases) {
    SCOPED_TRACE("text " + c.text);
    Parsed run(c.text, false);
    if (!c.ok) {
      EXPECT_TRUE(FailsAt(run, c.position));
      continue;
    }
    ASSERT_NE(run.root(), nullptr);
    EXPECT_EQ(run.root()->type, jnode_String);
    EXPECT_EQ(run.end_index(), c.text.size());
    // The decoded bytes, then the terminator.
    EXPECT_EQ(std::memcmp(run.root()->valuestring, c.value.data(), c.value.size()), 0);
    EXPECT_EQ(run.root()->valuestring[c.value.size()], '\0');
  }
}

// The value, failure and string tables read into arenas: the same trees,
// positions and messages (require_null_terminated has no arena form).
TEST(ReadArena, TablesReadTheSameIntoAnArena) {
  auto whole = [](const std::string& text, bool terminated) {
    return terminated ? text + std::string(1, '\0') : text;
  };
  for (const ValueCase& c : value_cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_TRUE(arena_check::ArenaAgrees(whole(c.text, c.terminated), 0));
  }
  for (const FailureCase& c : failure_cases) {
    if (c.require_null) continue;
    SCOPED_TRACE("text \"" + c.text + "\"");
    EXPECT_TRUE(arena_check::ArenaAgrees(whole(c.text, c.terminated), 0));
  }
  for (const StringCase& c : string_cases) {
    SCOPED_TRACE("text " + c.text);
    EXPECT_TRUE(arena_check::ArenaAgrees(c.text, 0));
  }
}

TEST(ReadString, OneAllocationOfTheStatedSize) {
  // Bytes between the quotes, minus one per escape, plus two.
  const std::pair<std::string, size_t> cases[] = {
      {"\"\"", 2}, {"\"abc\"", 5}, {R"("a\nb")", 5}, {R"("\u00e9")", 7}, {R"("\\\\")", 4}};
  test_alloc::Scope scope;
  for (const auto& [text, size] : cases) {
    SCOPED_TRACE(text);
    test_alloc::reset();
    Parsed run(text, false);
    ASSERT_NE(run.root(), nullptr);
    EXPECT_EQ(test_alloc::allocations(), 2u);  // the item and the text
    EXPECT_EQ(test_alloc::size_of(run.root()->valuestring), size);
  }
  // A failing escape releases the buffer it had.
  test_alloc::reset();
  { Parsed run(R"("ab\x")", false); }
  EXPECT_EQ(test_alloc::live_blocks(), 0u);
}

// ------------------------------------------------------------ structure

TEST(ReadStructure, EmptyContainers) {
  for (const char* text : {"[]", "[ ]", "{}", "{ }", " [\n\t] "}) {
    SCOPED_TRACE(text);
    Parsed run(text, true);
    ASSERT_NE(run.root(), nullptr);
    EXPECT_EQ(run.root()->type, text[1] == '{' || text[0] == '{' ? jnode_Object : jnode_Array);
    EXPECT_EQ(run.root()->child, nullptr);
  }
}

TEST(ReadStructure, ListsKeysAndKinds) {
  Parsed run(R"({"a": [1, "s", [true], {"k": null}], "a": "dup", "o": {"x": -1.5}})", true);
  const jnode* root = run.root();
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(ListsAreSound(root));
  ASSERT_EQ(root->type, jnode_Object);
  ASSERT_EQ(jnode_GetArraySize(root), 3);

  const jnode* a = root->child;
  EXPECT_STREQ(a->string, "a");
  EXPECT_EQ(a->valuestring, nullptr);
  ASSERT_EQ(a->type, jnode_Array);
  ASSERT_EQ(jnode_GetArraySize(a), 4);
  const jnode* e = a->child;
  EXPECT_EQ(e->type, jnode_Int);
  EXPECT_EQ(e->string, nullptr);
  EXPECT_EQ(e->prev, e->next->next->next);  // first element's prev is the last
  EXPECT_STREQ(e->next->valuestring, "s");
  const jnode* one = e->next->next->child;  // [true]
  EXPECT_EQ(one->prev, one);
  EXPECT_EQ(one->next, nullptr);
  EXPECT_EQ(jnode_GetArrayItem(a, 3)->child->type, jnode_Null);
  EXPECT_STREQ(jnode_GetArrayItem(a, 3)->child->string, "k");

  // Duplicate keys stay, in text order; lookup finds the first.
  EXPECT_STREQ(a->next->string, "a");
  EXPECT_STREQ(a->next->valuestring, "dup");
  EXPECT_EQ(jnode_GetObjectItem(root, "a"), a);
  EXPECT_EQ(jnode_GetObjectItem(root, "o")->child->valuedouble, -1.5);
  for (const jnode* c = root->child; c != nullptr; c = c->next) EXPECT_EQ(c->type & ~0xFF, 0);
}

TEST(ReadStructure, ControlBytesAreWhitespace) {
  Parsed run(std::string("[1,\0 2]", 7), false);
  ASSERT_NE(run.root(), nullptr);
  ASSERT_EQ(jnode_GetArraySize(run.root()), 2);
  EXPECT_EQ(jnode_GetArrayItem(run.root(), 1)->valueint, 2);
  Parsed text3(std::string("\x01[\x1f"
                           "1\x7f]",
                           6),
               false);  // 0x7F is not whitespace
  EXPECT_TRUE(FailsAt(text3, 4));

  // Blank runs of every length around the sixteen-byte steps of the skip:
  // the value after them is found, a byte from 0x80 up is not blank, and a
  // run to the end of the text fails on the last byte.
  for (size_t run_length = 0; run_length < 40; ++run_length) {
    SCOPED_TRACE(run_length);
    std::string blanks;
    for (size_t i = 0; i < run_length; ++i) blanks += static_cast<char>(1 + i % 0x20);
    Parsed found("[" + blanks + "7" + blanks + "]", false);
    ASSERT_NE(found.root(), nullptr);
    EXPECT_EQ(found.root()->child->valueint, 7);
    EXPECT_TRUE(FailsAt(Parsed("[" + blanks + "\x80]", false), 1 + run_length));
    EXPECT_TRUE(FailsAt(Parsed("[1," + blanks, false), 2 + run_length));
  }
}

std::string nested(size_t depth, const std::string& open, const std::string& inner,
                   const std::string& close) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (size_t i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(ReadStructure, NestingLimit) {
  constexpr size_t limit = JNODE_NESTING_LIMIT;
  {
    Parsed run(nested(limit, "[", "", "]"), false);
    ASSERT_NE(run.root(), nullptr);
    EXPECT_EQ(run.end_index(), 2 * limit);
  }
  {
    Parsed run(nested(limit + 1, "[", "", "]"), false);
    EXPECT_TRUE(FailsAt(run, limit));
  }
  {
    Parsed run(nested(limit, "{\"k\":", "1", "}"), true);
    ASSERT_NE(run.root(), nullptr);
  }
  {
    Parsed run(nested(limit + 1, "{\"k\":", "1", "}"), true);
    EXPECT_TRUE(FailsAt(run, limit * 5));
  }
  {
    Parsed run(nested(limit / 2, "[{\"k\":", "0", "}]"), false);  // the limit, mixed
    ASSERT_NE(run.root(), nullptr);
  }
  {
    Parsed run(std::string(100 * limit, '['), false);  // stops at the limit, not the stack
    EXPECT_TRUE(FailsAt(run, limit));
  }
}

TEST(ReadStructure, ByteOrderMark) {
  const std::string bom = "\xEF\xBB\xBF";
  {
    Parsed run(bom + "{}", true);
    ASSERT_NE(run.root(), nullptr);
    EXPECT_EQ(run.root()->type, jnode_Object);
  }
  // Skipped whatever the length of the text.
  for (const bool terminated : {true, false}) {
    Parsed run(bom + "1", terminated);
    ASSERT_NE(run.root(), nullptr);
    EXPECT_EQ(run.root()->valueint, 1);
  }
  {
    Parsed run("[" + bom + "1]", true);  // only at the very start
    EXPECT_TRUE(FailsAt(run, 1));
  }
}

// ------------------------------------------------------------ allocation failures

TEST(ReadAlloc, EveryAllocationFailing) {
  const char doc[] = R"({"k": [1, "s", {"n": null, "t": "u\n"}], "e": {}, "x": [[]]})";
  test_alloc::Scope scope;
  for (bool from_on : {false, true}) {
    const size_t total = test_alloc::sweep(
        [&] {
          jnode* root = jnode_Parse(doc);
          if (root == nullptr) {
            EXPECT_NE(jnode_GetErrorPtr(), nullptr);
          } else {
            EXPECT_EQ(jnode_GetErrorPtr(), nullptr);
          }
          jnode_Delete(root);
        },
        [&](size_t k, bool failed) {
          SCOPED_TRACE("allocation " + std::to_string(k));
          EXPECT_TRUE(failed);
          EXPECT_EQ(test_alloc::live_blocks(), 0u);
          EXPECT_EQ(test_alloc::bad_frees(), 0u);
        },
        from_on);
    EXPECT_EQ(total, 17u);  // 10 items, 7 texts (5 keys, 2 values)
  }
}

TEST(ReadAlloc, FailurePositions) {
  // Allocation n of "[ 1,\"ab\"]": 1 root, 2 first element, 3 second, 4 its text.
  const size_t positions[] = {0, 1, 3, 5};
  test_alloc::Scope scope;
  for (size_t n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    test_alloc::reset();
    test_alloc::fail_at(n);
    Parsed run("[ 1,\"ab\"]", false);
    EXPECT_TRUE(FailsAt(run, positions[n - 1]));
    test_alloc::fail_at(0);
  }
}

// ------------------------------------------------------------ corpora

TEST(ReadCorpus, EveryFileParsesFromAnExactCopy) {
  if (!corpus::available()) GTEST_SKIP() << corpus::skip_message();
  const std::vector<corpus::File> files = corpus::load_all();
  ASSERT_FALSE(files.empty());
  for (const corpus::File& file : files) {
    SCOPED_TRACE(file.name);
    std::unique_ptr<char[]> copy(new char[file.text.size()]);
    std::memcpy(copy.get(), file.text.data(), file.text.size());
    jnode* root = jnode_ParseWithLength(copy.get(), file.text.size());
    ASSERT_NE(root, nullptr) << "failed at byte " << (jnode_GetErrorPtr() - copy.get());
    EXPECT_TRUE(ListsAreSound(root));
    jnode_Delete(root);
  }
}

// ------------------------------------------------------------ failure record

TEST(ReadErrorRecord, PerThread) {
  const char main_text[] = "[1,]";
  ASSERT_EQ(jnode_Parse(main_text), nullptr);

  auto worker = [](const char* text, size_t position, bool* ok) {
    *ok = true;
    for (int i = 0; i < 2000; ++i) {
      if (jnode_Parse(text) != nullptr || jnode_GetErrorPtr() != text + position) *ok = false;
    }
  };
  const char text_a[] = "{\"a\" 1}";
  const char text_b[] = "[[[[x";
  bool ok_a = false;
  bool ok_b = false;
  std::thread a(worker, text_a, 5, &ok_a);
  std::thread b(worker, text_b, 4, &ok_b);
  a.join();
  b.join();
  EXPECT_TRUE(ok_a);
  EXPECT_TRUE(ok_b);
  EXPECT_EQ(jnode_GetErrorPtr(), main_text + 3);
}

TEST(ReadErrorRecord, LineAndColumn) {
  struct Case {
    const char* text;
    size_t line;
    size_t column;
  };
  const Case cases[] = {
      {"x", 1, 1},
      {"[1,\n", 2, 1},              // on the terminating NUL after the final line feed
      {"[\"\xC3\xA9\", x]", 1, 8},  // columns count bytes
      {"{\n  \"a\": tru\n}", 2, 8},
      {"[\r\n\r\n  }", 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(jnode_Parse(c.text), nullptr);
    size_t line = 0;
    size_t column = 0;
    EXPECT_EQ(jnode_GetErrorLocation(&line, &column), 1);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(column, c.column);
    EXPECT_EQ(jnode_GetErrorLocation(nullptr, &column), 1);
    EXPECT_EQ(jnode_GetErrorLocation(&line, nullptr), 1);
  }

  jnode* ok = jnode_Parse("{}");
  size_t line = 77;
  size_t column = 77;
  EXPECT_EQ(jnode_GetErrorLocation(&line, &column), 0);
  EXPECT_EQ(line, 77u);
  EXPECT_EQ(column, 77u);
  jnode_Delete(ok);
}

}  // namespace
