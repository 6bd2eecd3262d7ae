// The writer: both layouts byte for byte, numbers and strings, kinds that
// fail the print, the preallocated and buffered entry points, buffer growth
// and the release of every block when an allocation fails.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "jnode/jnode.hpp"
#include "test_alloc.h"

namespace {

using Tree = jnpp::tree;
using Text = jnpp::text;

// Takes over the printed block through Text and hands back a copy, so the caller frees nothing. A
// null result turns into the string "<null>", which makes a failed print show up as a readable
// mismatch in EXPECT_EQ instead of building a std::string from a null pointer.
std::string take(char* text) {
  Text owned(text);
  return owned ? std::string(owned.get()) : std::string("<null>");
}

std::string formatted(const jnode* item) { return take(jnode_Print(item)); }
std::string compact(const jnode* item) { return take(jnode_PrintUnformatted(item)); }

// The key alone picks the call: null goes through jnode_AddItemToArray even when the container is
// an object, which is how the tables get a member without a key. Returning the item lets a caller
// fill a container it has just attached. The result of the add itself is not checked.
jnode* add(jnode* container, const char* key, jnode* item) {
  if (key == nullptr) {
    jnode_AddItemToArray(container, item);
  } else {
    jnode_AddItemToObject(container, key, item);
  }
  return item;
}

// {"id":7,"tags":["a","b"],"pos":{"x":1.5},"none":{},"ok":true}
jnode* first_example() {
  jnode* root = jnode_CreateObject();
  jnode_AddIntToObject(root, "id", 7);
  jnode* tags = jnode_AddArrayToObject(root, "tags");
  add(tags, nullptr, jnode_CreateString("a"));
  add(tags, nullptr, jnode_CreateString("b"));
  // "x" lands inside "pos" because jnode_AddObjectToObject returns the new child, not the root.
  jnode_AddNumberToObject(jnode_AddObjectToObject(root, "pos"), "x", 1.5);
  jnode_AddObjectToObject(root, "none");
  jnode_AddTrueToObject(root, "ok");
  return root;
}

// [{"k":1},{}]
jnode* second_example() {
  jnode* root = jnode_CreateArray();
  // add returns the object just appended, so "k" goes into the first element and not into the
  // array.
  jnode_AddIntToObject(add(root, nullptr, jnode_CreateObject()), "k", 1);
  add(root, nullptr, jnode_CreateObject());
  return root;
}

TEST(WriteLayout, WorkedExamples) {
  Tree first(first_example());
  // The tabbed layout keeps array elements on one line, parted by a comma and a space, and puts a
  // tab after each colon. An empty object still breaks its line, so "none" prints as a brace, a
  // newline, one tab and the closing brace.
  EXPECT_EQ(formatted(first.get()),
            "{\n\t\"id\":\t7,\n\t\"tags\":\t[\"a\", \"b\"],\n\t\"pos\":\t{\n\t\t\"x\":\t1.5\n\t},"
            "\n\t\"none\":\t{\n\t},\n\t\"ok\":\ttrue\n}");
  EXPECT_EQ(compact(first.get()),
            "{\"id\":7,\"tags\":[\"a\",\"b\"],\"pos\":{\"x\":1.5},\"none\":{},\"ok\":true}");

  Tree second(second_example());
  // An array adds no line break but still counts as a level of depth: the member of the object
  // inside it stands at two tabs and the closing brace at one, although the opening brace follows
  // the bracket directly.
  EXPECT_EQ(formatted(second.get()), "[{\n\t\t\"k\":\t1\n\t}, {\n\t}]");
  EXPECT_EQ(compact(second.get()), "[{\"k\":1},{}]");
}

struct LayoutCase {
  const char* name;
  // A builder rather than a finished tree: each tree comes into being only when its row runs and
  // is owned by the loop's Tree from then on.
  std::function<jnode*()> build;
  const char* formatted;
  const char* compact;
};

// The item becomes part of the returned object, so the caller releases only the root. A null key
// leaves the member without a key, which the writer prints as "".
jnode* object_with(const char* key, jnode* item) {
  jnode* root = jnode_CreateObject();
  add(root, key, item);
  return root;
}

jnode* array_with(jnode* item) {
  jnode* root = jnode_CreateArray();
  add(root, nullptr, item);
  return root;
}

TEST(WriteLayout, Table) {
  const LayoutCase cases[] = {
      {"empty array", jnode_CreateArray, "[]", "[]"},
      {"empty object", jnode_CreateObject, "{\n}", "{}"},
      {"empty object as member", [] { return object_with("e", jnode_CreateObject()); },
       "{\n\t\"e\":\t{\n\t}\n}", "{\"e\":{}}"},
      {"empty object in array in object",
       [] { return object_with("a", array_with(jnode_CreateObject())); },
       "{\n\t\"a\":\t[{\n\t\t}]\n}", "{\"a\":[{}]}"},
      {"object in array in object",
       [] { return object_with("a", array_with(object_with("k", jnode_CreateInt(1)))); },
       "{\n\t\"a\":\t[{\n\t\t\t\"k\":\t1\n\t\t}]\n}", "{\"a\":[{\"k\":1}]}"},
      {"empty arrays nested",
       [] {
         // array_with gives the outer array its first, empty element, and the add appends a second
         // one that holds an empty array, hence [[],[[]]].
         jnode* root = array_with(jnode_CreateArray());
         add(root, nullptr, array_with(jnode_CreateArray()));
         return root;
       },
       "[[], [[]]]", "[[],[[]]]"},
      {"scalars in an array",
       [] {
         jnode* root = array_with(jnode_CreateInt(-3));
         add(root, nullptr, jnode_CreateString("x"));
         add(root, nullptr, jnode_CreateNull());
         add(root, nullptr, jnode_CreateNumber(1.5));
         add(root, nullptr, jnode_CreateFalse());
         return root;
       },
       "[-3, \"x\", null, 1.5, false]", "[-3,\"x\",null,1.5,false]"},
      {"null key", [] { return object_with(nullptr, jnode_CreateNull()); }, "{\n\t\"\":\tnull\n}",
       "{\"\":null}"},
      {"key with escapes", [] { return object_with("a\"b\n", jnode_CreateInt(0)); },
       "{\n\t\"a\\\"b\\n\":\t0\n}", "{\"a\\\"b\\n\":0}"},
      {"Bool 2", [] { return jnode_CreateBool(2); }, "true", "true"},
      {"Bool 0", [] { return jnode_CreateBool(0); }, "false", "false"},
      {"Bool -1 in object", [] { return object_with("b", jnode_CreateBool(-1)); },
       "{\n\t\"b\":\ttrue\n}", "{\"b\":true}"},
      {"raw is copied unchanged",
       [] { return object_with("r", jnode_CreateRaw("{ \"x\" : [1 ,2] }")); },
       "{\n\t\"r\":\t{ \"x\" : [1 ,2] }\n}", "{\"r\":{ \"x\" : [1 ,2] }}"},
      {"string without text",
       [] {
         // The text is released before the pointer is cleared, or the block would leak. The item
         // stays a String, and the writer prints it as an empty string, whereas a Raw item in the
         // same state fails the print.
         jnode* item = jnode_CreateString("x");
         jnode_free(item->valuestring);
         item->valuestring = nullptr;
         return item;
       },
       "\"\"", "\"\""},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree(c.build());
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(formatted(tree.get()), c.formatted);
    EXPECT_EQ(compact(tree.get()), c.compact);
  }
}

// Ownership flags never change the text: print a tree, set both flags on
// every item, print again, then restore the flags so the release is sound.
TEST(WriteLayout, FlagsDoNotChangeOutput) {
  Tree tree(first_example());
  // Sixteen digits as an Int print in full. The same value held as a Number would print as 1e+15,
  // so the later search for the digits also shows that the Int path was taken.
  add(tree.get(), "big", jnode_CreateInt(1000000000000000));
  add(tree.get(), "s", jnode_CreateString("text"));
  const std::string before_formatted = formatted(tree.get());
  const std::string before_compact = compact(tree.get());
  EXPECT_NE(before_compact.find("\"big\":1000000000000000"), std::string::npos);

  std::vector<std::pair<jnode*, int>> saved;
  // Siblings are walked by the loop and children by recursion, which needs the std::function so
  // that the lambda can call itself by name. The old type is stored before the flags are set, so
  // an item that already carried one of them gets back exactly what it had.
  std::function<void(jnode*)> mark = [&](jnode* item) {
    for (; item != nullptr; item = item->next) {
      saved.emplace_back(item, item->type);
      item->type |= jnode_Reference | jnode_ConstKey;
      mark(item->child);
    }
  };
  mark(tree.get());
  // These two checks must stay EXPECT: an ASSERT that failed here would return before the types
  // are restored, and the tree would then be deleted with the ownership flags still set.
  EXPECT_EQ(formatted(tree.get()), before_formatted);
  EXPECT_EQ(compact(tree.get()), before_compact);
  for (auto& [item, type] : saved) item->type = type;
}

TEST(WriteLayout, ConstKeyAndReferenceItems) {
  // Static storage keeps the key valid for longer than the tree that is given it.
  static const char key[] = "k";
  Tree plain(object_with("k", jnode_CreateString("v")));
  Tree flagged(jnode_CreateObject());
  jnode_AddItemToObjectCS(flagged.get(), key, jnode_CreateString("v"));
  EXPECT_EQ(formatted(flagged.get()), formatted(plain.get()));
  EXPECT_EQ(compact(flagged.get()), compact(plain.get()));

  Tree reference(jnode_CreateStringReference("shared"));
  EXPECT_EQ(compact(reference.get()), "\"shared\"");
}

// Every print entry point fails for a tree holding an item of no kind or a
// Raw item without text, wherever it sits, and leaves no block behind.
TEST(WriteLayout, KindsThatFailThePrint) {
  test_alloc::Scope scope;
  // A valid kind is a single bit in the low byte. 0 has none set, 255 has all eight, and the
  // others have two each, such as 3 = 1 + 2 or 129 = 128 + 1, so a writer that merely tested for
  // one bit would wrongly accept them.
  for (int kind : {0, 3, 5, 6, 12, 48, 129, 255}) {
    for (bool nested : {false, true}) {
      SCOPED_TRACE("kind " + std::to_string(kind) + (nested ? " nested" : " at the root"));
      jnode* bad = jnode_CreateNull();
      bad->type = kind;
      // The nested form is {"a":[{"b":bad}]}, so the failure has to travel up through an object,
      // an array and another object. In both forms the tree owns the bad item.
      Tree tree(nested ? object_with("a", array_with(object_with("b", bad))) : bad);
      // Counted once the tree stands, so the later comparison sees just what the five failing
      // prints left behind.
      const size_t live = test_alloc::live_blocks();
      EXPECT_EQ(jnode_Print(tree.get()), nullptr);
      EXPECT_EQ(jnode_PrintUnformatted(tree.get()), nullptr);
      // A prebuffer of 0 leaves the writer to obtain room as it goes, while 4096 holds the whole
      // text from the start, so the failure is met both with and without growth.
      EXPECT_EQ(jnode_PrintBuffered(tree.get(), 0, 1), nullptr);
      EXPECT_EQ(jnode_PrintBuffered(tree.get(), 4096, 0), nullptr);
      // Far more room than the text could need, so the 0 returned below comes from the item's kind
      // and not from a lack of space.
      char buffer[256];
      EXPECT_EQ(jnode_PrintPreallocated(tree.get(), buffer, sizeof buffer, 1), 0);
      EXPECT_EQ(test_alloc::live_blocks(), live);
      EXPECT_EQ(test_alloc::bad_frees(), 0u);
    }
  }
  {
    // The inner block matters: raw must be destroyed before the check at the end of the test that
    // no block is live.
    Tree raw(jnode_CreateRaw("1"));
    jnode_free(raw->valuestring);
    raw->valuestring = nullptr;
    EXPECT_EQ(jnode_Print(raw.get()), nullptr);
  }
  EXPECT_EQ(jnode_Print(nullptr), nullptr);
  EXPECT_EQ(jnode_PrintUnformatted(nullptr), nullptr);
  EXPECT_EQ(jnode_PrintBuffered(nullptr, 16, 1), nullptr);
  char buffer[16];
  EXPECT_EQ(jnode_PrintPreallocated(nullptr, buffer, sizeof buffer, 1), 0);
  EXPECT_EQ(test_alloc::live_blocks(), 0u);
  EXPECT_EQ(test_alloc::bad_frees(), 0u);
}

// ---- indented layout ----------------------------------------------------------

std::string indented(const jnode* item, int spaces) {
  return take(jnode_PrintIndented(item, spaces));
}

TEST(WriteIndented, Table) {
  struct Case {
    const char* name;
    std::function<jnode*()> build;
    int spaces;
    const char* text;
  };
  // Unlike the tabbed layout, this one puts each array element on its own line, uses one space
  // after a colon and closes an empty object at once as {}. Width 0 keeps the line breaks and
  // drops only the indentation.
  const Case cases[] = {
      {"scalar", [] { return jnode_CreateInt(-7); }, 2, "-7"},
      {"string", [] { return jnode_CreateString("a\"b"); }, 2, "\"a\\\"b\""},
      {"empty array", jnode_CreateArray, 2, "[]"},
      {"empty object", jnode_CreateObject, 4, "{}"},
      {"empty containers nested",
       [] {
         jnode* root = object_with("a", jnode_CreateArray());
         add(root, "o", jnode_CreateObject());
         return root;
       },
       2, "{\n  \"a\": [],\n  \"o\": {}\n}"},
      {"array of scalars", [] {
         jnode* root = array_with(jnode_CreateInt(1));
         add(root, nullptr, jnode_CreateString("x"));
         add(root, nullptr, jnode_CreateNull());
         return root;
       },
       2, "[\n  1,\n  \"x\",\n  null\n]"},
      {"worked example, two spaces", first_example, 2,
       "{\n  \"id\": 7,\n  \"tags\": [\n    \"a\",\n    \"b\"\n  ],\n  \"pos\": {\n"
       "    \"x\": 1.5\n  },\n  \"none\": {},\n  \"ok\": true\n}"},
      {"objects in an array, four spaces", second_example, 4,
       "[\n    {\n        \"k\": 1\n    },\n    {}\n]"},
      {"width 0 breaks lines only", second_example, 0, "[\n{\n\"k\": 1\n},\n{}\n]"},
      {"width 1, three levels",
       [] { return object_with("a", array_with(object_with("k", jnode_CreateFalse()))); }, 1,
       "{\n \"a\": [\n  {\n   \"k\": false\n  }\n ]\n}"},
      {"widest", [] { return array_with(jnode_CreateTrue()); }, JNODE_MAX_INDENT,
       "[\n                true\n]"},
      {"null key and escaped key",
       [] {
         // The first member has no key and prints as "". The tab inside the second key must come
         // out escaped, since a raw tab would not be valid in a JSON string.
         jnode* root = object_with(nullptr, jnode_CreateNull());
         add(root, "t\tk", jnode_CreateInt(0));
         return root;
       },
       2, "{\n  \"\": null,\n  \"t\\tk\": 0\n}"},
      {"raw copied unchanged", [] { return array_with(jnode_CreateRaw("{ \"x\" : 1 }")); }, 2,
       "[\n  { \"x\" : 1 }\n]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree(c.build());
    ASSERT_NE(tree, nullptr);
    const std::string text = indented(tree.get(), c.spaces);
    EXPECT_EQ(text, c.text);
    // What it prints reads back as the same tree (raw text and a missing
    // key aside, which read back as other items).
    if (std::strstr(c.name, "raw") == nullptr && std::strstr(c.name, "null key") == nullptr) {
      Tree back(jnode_Parse(text.c_str()));
      EXPECT_TRUE(jnode_Compare(back.get(), tree.get(), 1)) << text;
    }
  }
}

TEST(WriteIndented, FailuresAndBlockSize) {
  test_alloc::Scope scope;
  Tree tree(first_example());
  // The nearest values outside the accepted range on both sides, then two far outside. The table
  // above shows that 0 and JNODE_MAX_INDENT themselves are accepted.
  for (int spaces : {-1, JNODE_MAX_INDENT + 1, 1000, -1000}) {
    SCOPED_TRACE(spaces);
    EXPECT_EQ(jnode_PrintIndented(tree.get(), spaces), nullptr);
  }
  EXPECT_EQ(jnode_PrintIndented(nullptr, 2), nullptr);
  jnode* bad = jnode_CreateNull();
  bad->type = 3;
  Tree holding_bad(object_with("a", array_with(object_with("b", bad))));
  const size_t live = test_alloc::live_blocks();
  EXPECT_EQ(jnode_PrintIndented(holding_bad.get(), 2), nullptr);
  EXPECT_EQ(test_alloc::live_blocks(), live);

  char* text = jnode_PrintIndented(tree.get(), 3);
  ASSERT_NE(text, nullptr);
  // The returned block holds the text and its terminator and nothing more, unlike
  // jnode_PrintBuffered, which hands out its work block as it is.
  EXPECT_EQ(test_alloc::size_of(text), std::strlen(text) + 1);
  jnode_free(text);
  EXPECT_EQ(test_alloc::bad_frees(), 0u);
}

// Deep nesting grows the indentation quadratically; the text stays exact.
TEST(WriteIndented, DeepNesting) {
  constexpr int kDepth = 300;
  Tree tree(jnode_CreateArray());
  jnode* inner = tree.get();
  // The root is the first of the 300 arrays, so the loop starts at 1 and adds 299. Each add
  // returns the new array, which moves inner one level down.
  for (int i = 1; i < kDepth; ++i) inner = add(inner, nullptr, jnode_CreateArray());
  add(inner, nullptr, jnode_CreateInt(5));
  const std::string text = indented(tree.get(), 4);
  std::string expected;
  // The text at level i indents its content by 4 * (i + 1) spaces, up to 1200 at the innermost
  // level. Indentation alone comes to 360000 characters, against 1201 for brackets, newlines and
  // the digit.
  for (int i = 0; i < kDepth; ++i) expected += "[\n" + std::string(4 * (i + 1), ' ');
  expected += "5";
  for (int i = kDepth - 1; i >= 0; --i) expected += "\n" + std::string(4 * i, ' ') + "]";
  EXPECT_EQ(text, expected);
}

// ---- numbers and strings -----------------------------------------------------

TEST(WriteNumber, Table) {
  struct Case {
    // The items are all built with the table, before the loop starts, and each is released by the
    // Tree of its own turn. The check in the loop is therefore an EXPECT: leaving early would leak
    // the remaining items.
    jnode* item;
    const char* text;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Fifteen significant digits are tried first, so "%g" rules decide the layout: 1e14 has 15
  // digits and prints in full, 1e15 would need 16 and takes an exponent. At the small end 0.0001
  // is the last power of ten in fixed form. NaN and the infinities have no JSON number and print
  // as null.
  const Case cases[] = {
      {jnode_CreateInt(0), "0"},
      {jnode_CreateInt(INT64_MAX), "9223372036854775807"},
      {jnode_CreateInt(INT64_MIN), "-9223372036854775808"},
      {jnode_CreateInt(1000000000000000), "1000000000000000"},
      {jnode_CreateInt(9007199254740993), "9007199254740993"},
      {jnode_CreateNumber(1.5), "1.5"},
      {jnode_CreateNumber(0.1), "0.1"},
      {jnode_CreateNumber(100.0), "100"},
      {jnode_CreateNumber(3.0), "3"},
      {jnode_CreateNumber(1e20), "1e+20"},
      {jnode_CreateNumber(1e15), "1e+15"},
      {jnode_CreateNumber(1e14), "100000000000000"},
      {jnode_CreateNumber(1e-7), "1e-07"},
      {jnode_CreateNumber(0.0001), "0.0001"},
      {jnode_CreateNumber(-0.0), "-0"},
      {jnode_CreateNumber(1.0 / 3.0), "0.3333333333333333"},
      {jnode_CreateNumber(0.30000000000000004), "0.30000000000000004"},
      {jnode_CreateNumber(123456789012345678.0), "1.2345678901234568e+17"},
      {jnode_CreateNumber(1e308), "1e+308"},
      {jnode_CreateNumber(std::numeric_limits<double>::max()), "1.7976931348623157e+308"},
      {jnode_CreateNumber(std::numeric_limits<double>::denorm_min()), "4.94065645841247e-324"},
      {jnode_CreateNumber(nan), "null"},
      {jnode_CreateNumber(inf), "null"},
      {jnode_CreateNumber(-inf), "null"},
  };
  for (const Case& c : cases) {
    Tree item(c.item);
    EXPECT_EQ(compact(item.get()), c.text);
  }
  // An Int prints its valueint, whatever valuedouble says.
  Tree odd(jnode_CreateInt(5));
  odd->valuedouble = 2.5;
  EXPECT_EQ(compact(odd.get()), "5");
}

TEST(WriteString, Table) {
  struct Case {
    const char* input;
    const char* text;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"q\"b\\t\t", "\"q\\\"b\\\\t\\t\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {"\x01", "\"\\u0001\""},
      {"\x0b\x1f", "\"\\u000b\\u001f\""},
      {"\x7f", "\"\x7f\""},
      {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
      {"a/b", "\"a/b\""},
      {"0123456789abcdef\"0123456789", "\"0123456789abcdef\\\"0123456789\""},
  };
  for (const Case& c : cases) {
    Tree item(jnode_CreateString(c.input));
    EXPECT_EQ(compact(item.get()), c.text) << "input " << c.input;
  }
}

// A plain byte-at-a-time escaper, the oracle for the word-at-a-time one.
std::string escape_reference(const std::string& input) {
  std::string out = "\"";
  // The bytes must be unsigned: as a signed char, every byte from 0x80 up would be negative, pass
  // the test for less than 32 and be escaped, which would ruin UTF-8 text.
  for (unsigned char c : input) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 32) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\u%04x", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Random strings with special bytes at every alignment, sparse and dense.
TEST(WriteString, MatchesByteWiseEscaper) {
  // The fixed seed makes every run produce the same strings, so the round number in a failure
  // message is enough to find the input again.
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    const size_t length = random() % 70;
    // One byte in density is drawn from the special list: 1 makes every byte come from it, 40
    // about one in forty, which leaves long plain stretches between escapes.
    const unsigned density = 1 + random() % 40;
    std::string input;
    for (size_t i = 0; i < length; ++i) {
      unsigned char c;
      if (random() % density == 0) {
        // Holds the values on both sides of the limits, 31 and 32, 127 and 128. Zero is left out
        // because the string is passed by c_str() and would end there.
        const unsigned char specials[] = {1, 8, 9, 10, 12, 13, 31, 32, '"', '\\', 127, 128, 255};
        c = specials[random() % sizeof specials];
      } else {
        // Yields 33 to 255, so no control byte and no zero, though a quote (34) or a backslash
        // (92) can still turn up by chance.
        c = static_cast<unsigned char>(33 + random() % 223);
      }
      input += static_cast<char>(c);
    }
    Tree item(jnode_CreateString(input.c_str()));
    ASSERT_EQ(compact(item.get()), escape_reference(input)) << "round " << round;
  }
}

// ---- entry points and buffers --------------------------------------------------

// Every size from 0 to text length + 8, with a guard region behind the given
// length: success exactly from the smallest size the requests allow, and no
// byte written past the length either way.
TEST(WriteBuffers, PreallocatedAtEverySize) {
  struct Case {
    const char* name;
    std::function<jnode*()> build;
    size_t spare;  // bytes beyond text length + 1 that the requests demand
  };
  // "true" needs one spare byte more than "false", so both need 7 bytes: 4 + 1 + 2 and 5 + 1 + 1.
  // Inside an array the extra byte is covered by the closing bracket: [null,true] has 11
  // characters and needs 13, which is also where the request for "true" ends, 6 + 7.
  const Case cases[] = {
      {"null", jnode_CreateNull, 1},
      {"true", jnode_CreateTrue, 2},
      {"false", jnode_CreateFalse, 1},
      {"Bool 2", [] { return jnode_CreateBool(2); }, 2},
      {"number", [] { return jnode_CreateNumber(-0.125); }, 1},
      {"int", [] { return jnode_CreateInt(INT64_MIN); }, 1},
      {"string", [] { return jnode_CreateString("a\"b"); }, 1},
      {"raw", [] { return jnode_CreateRaw("[1, 2]"); }, 1},
      {"empty array", jnode_CreateArray, 1},
      {"empty object", jnode_CreateObject, 1},
      {"array ending in true",
       [] {
         jnode* root = array_with(jnode_CreateNull());
         add(root, nullptr, jnode_CreateTrue());
         return root;
       },
       1},
      {"first example", first_example, 1},
      {"second example", second_example, 1},
  };
  constexpr size_t guard = 32;
  // Not zero, so a terminator written one byte too far changes the guard and is noticed.
  constexpr char fill = '\x5a';
  for (const Case& c : cases) {
    Tree tree(c.build());
    for (jnode_bool format : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (format ? " formatted" : " compact"));
      const std::string text = format ? formatted(tree.get()) : compact(tree.get());
      const size_t smallest = text.size() + 1 + c.spare;
      // The smallest working size is at most the text length + 3, so each case sees sizes that
      // fail and sizes that succeed.
      for (size_t size = 0; size <= text.size() + 8; ++size) {
        // The guard also keeps the pointer non-null at size 0, so that call is refused for its
        // length and not for a missing buffer.
        std::vector<char> storage(size + guard, fill);
        const jnode_bool ok =
            jnode_PrintPreallocated(tree.get(), storage.data(), static_cast<int>(size), format);
        EXPECT_EQ(ok, size >= smallest ? 1 : 0) << "size " << size;
        if (ok) {
          EXPECT_EQ(std::string(storage.data()), text) << "size " << size;
        }
        for (size_t i = size; i < storage.size(); ++i) {
          ASSERT_EQ(storage[i], fill) << "byte " << i << " written with size " << size;
        }
      }
    }
  }
  Tree tree(jnode_CreateNull());
  char buffer[16];
  EXPECT_EQ(jnode_PrintPreallocated(tree.get(), buffer, -1, 0), 0);
  EXPECT_EQ(jnode_PrintPreallocated(tree.get(), nullptr, 16, 0), 0);
}

TEST(WriteBuffers, BufferedGrowsFromAnySize) {
  test_alloc::Scope scope;
  Tree tree(first_example());
  const size_t tree_blocks = test_alloc::live_blocks();
  // Indexed by the format flag: 0 is the compact text, 1 the formatted one.
  const std::string expected[2] = {compact(tree.get()), formatted(tree.get())};
  for (jnode_bool format : {0, 1}) {
    for (int prebuffer : {0, 1, 7, 64, 4096}) {
      SCOPED_TRACE("prebuffer " + std::to_string(prebuffer));
      char* text = jnode_PrintBuffered(tree.get(), prebuffer, format);
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(std::string(text), expected[format]);
      // The work block comes back unshrunk.
      EXPECT_GE(test_alloc::size_of(text), expected[format].size() + 1);
      if (prebuffer == 4096) {
        // The whole text fits, so nothing grows and the block keeps exactly the size asked for.
        EXPECT_EQ(test_alloc::size_of(text), 4096u);
      }
      jnode_free(text);
    }
    EXPECT_EQ(jnode_PrintBuffered(tree.get(), -1, format), nullptr);
    EXPECT_EQ(jnode_PrintBuffered(tree.get(), INT32_MIN, format), nullptr);
  }
  EXPECT_EQ(test_alloc::live_blocks(), tree_blocks);
}

TEST(WriteBuffers, ReturnedTextIsExactlyItsLength) {
  test_alloc::Scope scope;
  const std::string long_text(300, 'x');
  Tree tree(jnode_CreateString(long_text.c_str()));

  // 256 bytes hold no 302-byte text; the request of 303 + 1 doubles to 608.
  char* work = jnode_PrintBuffered(tree.get(), 256, 1);
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(test_alloc::size_of(work), 608u);
  jnode_free(work);

  // Without a resize hook: the 256-byte block, the 608-byte one, the copy.
  test_alloc::reset();
  char* text = jnode_Print(tree.get());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text), "\"" + long_text + "\"");
  EXPECT_EQ(test_alloc::size_of(text), 303u);
  EXPECT_EQ(test_alloc::allocations(), 3u);
  // The last request is the exact one, 300 characters, two quotes and a terminator, so the copy to
  // size comes after all growth.
  EXPECT_EQ(test_alloc::last_size(), 303u);
  jnode_free(text);

  Tree tree2(first_example());
  // Short texts that fit the first block must be cut to size as well, not just those that made it
  // grow.
  for (auto print : {jnode_Print, jnode_PrintUnformatted}) {
    char* small = print(tree2.get());
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(test_alloc::size_of(small), std::strlen(small) + 1);
    jnode_free(small);
  }
}

// With the default hooks growth and the final shrink go through realloc.
TEST(WriteBuffers, DefaultHooksShrinkWithRealloc) {
  const std::string long_text(300, 'y');
  Tree tree(jnode_CreateString(long_text.c_str()));
  char* text = jnode_Print(tree.get());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text), "\"" + long_text + "\"");
  // The allocator may round a request up, so the usable size can exceed 303 and is checked against
  // a range instead of one value.
  const size_t usable = malloc_usable_size(text);
  EXPECT_GE(usable, 303u);
  EXPECT_LT(usable, 608u);  // shrunk from the grown work block
  jnode_free(text);
}

// A tree whose text needs several growths; every allocation in turn fails,
// once and from then on.
TEST(WriteBuffers, AllocationFailureReleasesEverything) {
  test_alloc::Scope scope;
  Tree tree(jnode_CreateObject());
  jnode* list = jnode_AddArrayToObject(tree.get(), "list");
  for (int i = 0; i < 40; ++i) {
    jnode* entry = add(list, nullptr, jnode_CreateObject());
    jnode_AddStringToObject(entry, "name", "a name with \"quotes\" and a\ttab");
    // Sevenths mostly need 16 or 17 digits, which makes the numbers long and helps push the text
    // through several growths.
    jnode_AddNumberToObject(entry, "value", i / 7.0);
    jnode_AddIntToObject(entry, "index", i);
  }
  const size_t tree_blocks = test_alloc::live_blocks();

  struct Entry {
    const char* name;
    std::function<char*()> print;
  };
  const Entry entries[] = {
      {"Print", [&] { return jnode_Print(tree.get()); }},
      {"PrintUnformatted", [&] { return jnode_PrintUnformatted(tree.get()); }},
      {"PrintBuffered 0", [&] { return jnode_PrintBuffered(tree.get(), 0, 1); }},
      {"PrintBuffered 100", [&] { return jnode_PrintBuffered(tree.get(), 100, 0); }},
  };
  for (const Entry& entry : entries) {
    // With false a single allocation fails and the later ones succeed, yet the print must still
    // return null; with true nothing can be obtained after the first failure, so the cleanup
    // itself must not depend on new memory.
    for (bool from_on : {false, true}) {
      SCOPED_TRACE(std::string(entry.name) + (from_on ? " from on" : " once"));
      bool printed = false;
      const size_t total = test_alloc::sweep(
          [&] {
            char* result = entry.print();
            // printed is shared by reference: the first lambda records the outcome of the run and
            // the second one checks it.
            printed = result != nullptr;
            jnode_free(result);
          },
          [&](size_t k, bool failed) {
            EXPECT_TRUE(failed) << "allocation " << k;
            EXPECT_FALSE(printed) << "allocation " << k;
            EXPECT_EQ(test_alloc::live_blocks(), tree_blocks) << "allocation " << k;
            EXPECT_EQ(test_alloc::bad_frees(), 0u) << "allocation " << k;
          },
          from_on);
      // Makes sure the print really went through several allocations; with a tree that fitted the
      // first block, the growth paths would never have been made to fail.
      EXPECT_GE(total, 4u);
    }
  }
}

}  // namespace
