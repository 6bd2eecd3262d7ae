// Pointer lookup and naming, patch apply with its error codes and its
// all-or-nothing rule, merge patch apply, and both diffs checked by applying
// them: on the published examples, on generated pairs of documents and on
// the corpora edited a little.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "corpus.h"
#include "jnode/jnode.h"
#include "jnode/patch.h"
#include "model_check.h"
#include "stack_thread.h"
#include "test_alloc.h"
#include "tree_check.h"

namespace {

// EXPECT does not end the test, so a text that fails to parse is reported here and null is still
// handed back; RunApplyRows adds ASSERTs of its own because it goes on to use both trees. The
// caller owns the result and releases it with jnode_Delete.
jnode* Parse(const std::string& text) {
  jnode* tree = jnode_Parse(text.c_str());
  EXPECT_NE(tree, nullptr) << "fixture is not JSON: " << text;
  return tree;
}

// Gives a text to compare before and after a call and to show in failure messages. The two
// bracketed replies are not JSON, so they cannot be taken for a printed tree. The library's buffer
// is copied into the string before it is released, so callers have nothing to free.
std::string Compact(const jnode* tree) {
  if (tree == nullptr) return "<null>";
  char* text = jnode_PrintUnformatted(tree);
  std::string out = text != nullptr ? text : "<print failed>";
  jnode_free(text);
  return out;
}

// Compares by value, and the order of object members does not count: the row in
// SmallEditsGiveSmallPatches that swaps "a" and "b" expects no operation at all and still has to
// compare equal. Where the order or the very items matter, the tests use Compact, pointers or a
// Snapshot instead.
bool SameValue(const jnode* tree, const std::string& expected) {
  jnode* want = jnode_Parse(expected.c_str());
  const bool same = jnode_Compare(tree, want, 1) != 0;
  jnode_Delete(want);
  return same;
}

// The four fixtures add nothing to ModelTest; they give each function group its own suite name, so
// that one group can be run by a filter.
class PointerTest : public ModelTest {};
class PatchTest : public ModelTest {};
class MergePatchTest : public ModelTest {};
class DiffTest : public ModelTest {};

// ------------------------------------------------------------------------
// Pointer

const char* const kPointerDocument = R"({
  "foo": ["bar", "baz"], "": 0, "a/b": 1, "c%d": 2, "e^f": 3, "g|h": 4,
  "i\\j": 5, "k\"l": 6, " ": 7, "m~n": 8})";

TEST_F(PointerTest, PublishedExamplesName) {
  struct Row {
    const char* pointer;
    const char* value;
  };
  // The document is a raw string, so its JSON escapes reach the parser, while these pointers are
  // ordinary C++ literals. Both "i\\j" in the document and "/i\\j" here therefore mean the key i\j
  // with one backslash. A pointer holds the key itself, not its JSON spelling; just ~ and / are
  // escaped, as ~0 and ~1.
  const Row rows[] = {
      {"", nullptr},     {"/foo", R"(["bar","baz"])"},
      {"/foo/0", R"("bar")"}, {"/", "0"},
      {"/a~1b", "1"},    {"/c%d", "2"},
      {"/e^f", "3"},     {"/g|h", "4"},
      {"/i\\j", "5"},    {"/k\"l", "6"},
      {"/ ", "7"},       {"/m~0n", "8"},
  };
  jnode* doc = Parse(kPointerDocument);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pointer);
    jnode* found = jnode_PointerGet(doc, row.pointer);
    ASSERT_NE(found, nullptr);
    // The empty pointer has no tokens and must give back the root item itself, which a comparison
    // by value could not tell from a copy.
    if (row.value == nullptr) {
      EXPECT_EQ(found, doc);
    } else {
      EXPECT_TRUE(SameValue(found, row.value)) << Compact(found);
    }
  }
  jnode_Delete(doc);
}

// jnode_PointerGet answers null both for a text that is no pointer and for a good pointer that
// leads nowhere. Telling the two apart is left to jnode_PatchApply, which has
// jnode_PatchInvalidPointer and jnode_PatchNotFound.
TEST_F(PointerTest, MalformedOrMissingNamesNothing) {
  const char* const pointers[] = {
      "foo",      // no leading slash
      "/m~2n",    // unknown escape
      "/m~",      // escape cut off
      "/foo/2",   // past the end
      "/foo/-",   // the position after the end
      "/foo/01",  // leading zero
      "/foo/+1", "/foo/-1", "/foo/1e0", "/foo/",  // not indices
      "/foo/99999999999999999999999",            // beyond any index
      "/FOO",     // keys are case-sensitive
      "/m~1n",    // ~1 is '/', not '~'
      "/a~1b/x",  // below a number
      "/foo/0/x", // below a string
      "//",       // no member "" below 0
  };
  jnode* doc = Parse(kPointerDocument);
  for (const char* pointer : pointers) {
    EXPECT_EQ(jnode_PointerGet(doc, pointer), nullptr) << pointer;
  }
  // The empty pointer names the root, but with no root there is nothing to name, so the result is
  // null here as well.
  EXPECT_EQ(jnode_PointerGet(nullptr, ""), nullptr);
  EXPECT_EQ(jnode_PointerGet(doc, nullptr), nullptr);
  jnode_Delete(doc);
}

TEST_F(PointerTest, FirstOfRepeatedKeysCounts) {
  jnode* doc = Parse(R"({"k":1,"k":2})");
  EXPECT_EQ(jnode_PointerGet(doc, "/k"), doc->child);
  // Lookup stops at the first member with a matching key, so "/k" cannot reach this second one.
  // Refusing to name it keeps the rule that a pointer from jnode_PointerOf, looked up again, gives
  // the same item.
  char* hidden = jnode_PointerOf(doc, doc->child->next);
  EXPECT_EQ(hidden, nullptr) << "a pointer to the second k would name the first";
  jnode_free(hidden);
  jnode_Delete(doc);
}

// Every item of a document gets a pointer that leads back to it.
TEST_F(PointerTest, PointerOfLeadsBackToEveryItem) {
  jnode* doc = Parse(R"({"a":[1,{"b/c":[true,null]},[]],"~":{"":"x","m~n/":[[0]]},"z":{}})");
  // An explicit stack replaces recursion. Children are pushed in list order and taken from the
  // back, so the last child is visited first; the order has no effect, since each item is checked
  // by itself.
  std::vector<jnode*> pending{doc};
  size_t seen = 0;
  while (!pending.empty()) {
    jnode* item = pending.back();
    pending.pop_back();
    ++seen;
    char* pointer = jnode_PointerOf(doc, item);
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(jnode_PointerGet(doc, pointer), item) << pointer;
    jnode_free(pointer);
    for (jnode* c = item->child; c != nullptr; c = c->next) pending.push_back(c);
  }
  // Guards against a walk that ends early. The 14 are the root, "a" with its three elements, the
  // array under "b/c" with its two, "~" with its two members, the inner [0] and its 0, and "z".
  EXPECT_EQ(seen, 14u);
  // The keys on this path are ~ and m~n/. Escaped they become ~0 and m~0n~1, and the two zeros
  // after them are indices into the nested arrays.
  char* escaped = jnode_PointerOf(doc, jnode_PointerGet(doc, "/~0/m~0n~1/0/0"));
  EXPECT_STREQ(escaped, "/~0/m~0n~1/0/0");
  jnode_free(escaped);
  char* root = jnode_PointerOf(doc, doc);
  EXPECT_STREQ(root, "");
  jnode_free(root);
  jnode_Delete(doc);
}

TEST_F(PointerTest, PointerOfRefusesForeignTargets) {
  jnode* doc = Parse(R"({"a":[1,2]})");
  jnode* other = Parse("[1]");
  EXPECT_EQ(jnode_PointerOf(doc, other), nullptr);
  EXPECT_EQ(jnode_PointerOf(doc, other->child), nullptr);
  EXPECT_EQ(jnode_PointerOf(nullptr, doc), nullptr);
  EXPECT_EQ(jnode_PointerOf(doc, nullptr), nullptr);
  // A member without a key cannot be named.
  jnode* keyless = jnode_CreateInt(3);
  // Adding to an object through the array function links the item at the end without giving it a
  // key, which is how the test gets a keyless member. The document owns it from here on.
  jnode_AddItemToArray(doc, keyless);
  EXPECT_EQ(jnode_PointerOf(doc, keyless), nullptr);
  jnode_Delete(other);
  jnode_Delete(doc);
}

TEST_F(PointerTest, DeepDocumentsNeedNoRecursion) {
  // With two characters for each level the pointer grows to 200000 characters. The nested arrays
  // are linked one by one through `inner`, which ends as the empty innermost array and is the item
  // both calls have to agree on.
  constexpr int depth = 100000;
  jnode* root = jnode_CreateArray();
  jnode* inner = root;
  for (int i = 0; i < depth; ++i) {
    jnode* next = jnode_CreateArray();
    ASSERT_TRUE(jnode_AddItemToArray(inner, next));
    inner = next;
  }
  std::string pointer;
  for (int i = 0; i < depth; ++i) pointer += "/0";
  EXPECT_EQ(jnode_PointerGet(root, pointer.c_str()), inner);
  char* text = jnode_PointerOf(root, inner);
  ASSERT_NE(text, nullptr);
  // One side is a std::string, so this compares the characters and not the addresses.
  EXPECT_EQ(text, pointer);
  jnode_free(text);
  jnode_Delete(root);
}

// ------------------------------------------------------------------------
// Patch apply

struct ApplyRow {
  const char* name;
  const char* document;
  const char* patch;
  // Decides which of the fields below are read: with jnode_PatchOk it is `expected`, with another
  // code it is `failed`. Rows that expect a failure can therefore leave `expected` null.
  int code;
  size_t failed;         // index of the failing operation
  const char* expected;  // the document after success
};

// Runs each row on freshly parsed trees, so no row depends on one before it. A success is judged
// by value against `expected`; after a failure the document must print exactly as it did before,
// which covers the undoing of earlier operations. The patch must print the same in both cases.
void RunApplyRows(const std::vector<ApplyRow>& rows) {
  for (const ApplyRow& row : rows) {
    SCOPED_TRACE(row.name);
    jnode* doc = Parse(row.document);
    jnode* patch = Parse(row.patch);
    // An ASSERT in a helper returns from the helper alone: the rows after this one are skipped,
    // while the calling test carries on.
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(patch, nullptr);
    const std::string before = Compact(doc);
    const std::string patch_before = Compact(patch);
    // A value that no row expects as an index, so that a write to it on success shows up.
    size_t failed = 12345;
    const int code = jnode_PatchApply(&doc, patch, &failed);
    EXPECT_EQ(code, row.code);
    EXPECT_TRUE(ListsAreSound(doc));
    if (row.code == jnode_PatchOk) {
      EXPECT_EQ(failed, 12345u) << "written on success";
      EXPECT_TRUE(SameValue(doc, row.expected)) << Compact(doc);
    } else {
      EXPECT_EQ(failed, row.failed);
      EXPECT_EQ(Compact(doc), before);
    }
    EXPECT_EQ(Compact(patch), patch_before) << "the patch changed";
    jnode_Delete(patch);
    jnode_Delete(doc);
  }
}

// In "move element" the target index counts after the removal: taking "grass" out of four elements
// leaves "all", "cows", "eat", and /foo/3 is then the place after the last one. "op given twice"
// must be refused as malformed, not settled by taking the first or the last "op".
TEST_F(PatchTest, PublishedExamples) {
  // In "escape order" the token ~01 stands for the key ~1, because ~1 is decoded before ~0.
  // Decoding ~0 first would leave ~1, which would then turn into /, and the test would read 9
  // where it expects 10.
  RunApplyRows({
      {"add member", R"({"foo":"bar"})", R"([{"op":"add","path":"/baz","value":"qux"}])",
       jnode_PatchOk, 0, R"({"baz":"qux","foo":"bar"})"},
      {"add element", R"({"foo":["bar","baz"]})",
       R"([{"op":"add","path":"/foo/1","value":"qux"}])", jnode_PatchOk, 0,
       R"({"foo":["bar","qux","baz"]})"},
      {"remove member", R"({"baz":"qux","foo":"bar"})", R"([{"op":"remove","path":"/baz"}])",
       jnode_PatchOk, 0, R"({"foo":"bar"})"},
      {"remove element", R"({"foo":["bar","qux","baz"]})",
       R"([{"op":"remove","path":"/foo/1"}])", jnode_PatchOk, 0, R"({"foo":["bar","baz"]})"},
      {"replace", R"({"baz":"qux","foo":"bar"})",
       R"([{"op":"replace","path":"/baz","value":"boo"}])", jnode_PatchOk, 0,
       R"({"baz":"boo","foo":"bar"})"},
      {"move member", R"({"foo":{"bar":"baz","waldo":"fred"},"qux":{"corge":"grault"}})",
       R"([{"op":"move","from":"/foo/waldo","path":"/qux/thud"}])", jnode_PatchOk, 0,
       R"({"foo":{"bar":"baz"},"qux":{"corge":"grault","thud":"fred"}})"},
      {"move element", R"({"foo":["all","grass","cows","eat"]})",
       R"([{"op":"move","from":"/foo/1","path":"/foo/3"}])", jnode_PatchOk, 0,
       R"({"foo":["all","cows","eat","grass"]})"},
      {"test success", R"({"baz":"qux","foo":["a",2,"c"]})",
       R"([{"op":"test","path":"/baz","value":"qux"},{"op":"test","path":"/foo/1","value":2}])",
       jnode_PatchOk, 0, R"({"baz":"qux","foo":["a",2,"c"]})"},
      {"test failure", R"({"baz":"qux"})", R"([{"op":"test","path":"/baz","value":"bar"}])",
       jnode_PatchTestFailed, 0, nullptr},
      {"add nested object", R"({"foo":"bar"})",
       R"([{"op":"add","path":"/child","value":{"grandchild":{}}}])", jnode_PatchOk, 0,
       R"({"foo":"bar","child":{"grandchild":{}}})"},
      {"unknown members ignored", R"({"foo":"bar"})",
       R"([{"op":"add","path":"/baz","value":"qux","xyz":123}])", jnode_PatchOk, 0,
       R"({"foo":"bar","baz":"qux"})"},
      {"add to missing parent", R"({"foo":"bar"})",
       R"([{"op":"add","path":"/baz/bat","value":"qux"}])", jnode_PatchNotFound, 0, nullptr},
      {"op given twice", R"({"foo":"bar"})",
       R"([{"op":"add","path":"/baz","value":"qux","op":"remove"}])", jnode_PatchMalformed, 0,
       nullptr},
      {"escape order", R"({"/":9,"~1":10})", R"([{"op":"test","path":"/~01","value":10}])",
       jnode_PatchOk, 0, R"({"/":9,"~1":10})"},
      {"string is no number", R"({"/":9,"~1":10})",
       R"([{"op":"test","path":"/~01","value":"10"}])", jnode_PatchTestFailed, 0, nullptr},
      {"add array value", R"({"foo":["bar"]})",
       R"([{"op":"add","path":"/foo/-","value":["abc","def"]}])", jnode_PatchOk, 0,
       R"({"foo":["bar",["abc","def"]]})"},
  });
}

// For "add" an index may run from 0 up to and including the length: in [1,2] the path /2 appends
// and /3 is not found. "/01" is a well-formed pointer whose token is no index, hence NotFound
// rather than InvalidPointer. A missing "value" is malformed, whereas a "value" of null is a value
// like others.
TEST_F(PatchTest, AddRules) {
  RunApplyRows({
      {"existing member replaced", R"({"a":1,"b":2})", R"([{"op":"add","path":"/a","value":3}])",
       jnode_PatchOk, 0, R"({"a":3,"b":2})"},
      {"index equal to length", "[1,2]", R"([{"op":"add","path":"/2","value":3}])",
       jnode_PatchOk, 0, "[1,2,3]"},
      {"index 0 of empty", "[]", R"([{"op":"add","path":"/0","value":3}])", jnode_PatchOk, 0,
       "[3]"},
      {"dash appends", "[1]", R"([{"op":"add","path":"/-","value":{"x":null}}])", jnode_PatchOk,
       0, R"([1,{"x":null}])"},
      {"root replaced", "[1]", R"([{"op":"add","path":"","value":{"new":true}}])",
       jnode_PatchOk, 0, R"({"new":true})"},
      {"empty key", "{}", R"([{"op":"add","path":"/","value":1}])", jnode_PatchOk, 0,
       R"({"":1})"},
      {"escaped key", "{}", R"([{"op":"add","path":"/a~1b~0","value":1}])", jnode_PatchOk, 0,
       R"({"a/b~":1})"},
      {"index past length", "[1,2]", R"([{"op":"add","path":"/3","value":3}])",
       jnode_PatchNotFound, 0, nullptr},
      {"leading zero index", "[1,2]", R"([{"op":"add","path":"/01","value":3}])",
       jnode_PatchNotFound, 0, nullptr},
      {"below a scalar", R"({"a":1})", R"([{"op":"add","path":"/a/b","value":3}])",
       jnode_PatchNotFound, 0, nullptr},
      {"value missing", "{}", R"([{"op":"add","path":"/a"}])", jnode_PatchMalformed, 0, nullptr},
      {"null value is a value", "{}", R"([{"op":"add","path":"/a","value":null}])",
       jnode_PatchOk, 0, R"({"a":null})"},
  });
}

// Unlike "add", both operations need a location that exists, so "-" and an index equal to the
// length are not found. The root can be replaced but not removed, since a document must remain.
// With a repeated key just the first member goes: {"k":1,"k":2} becomes {"k":2}.
TEST_F(PatchTest, RemoveReplaceRules) {
  RunApplyRows({
      {"remove missing member", R"({"a":1})", R"([{"op":"remove","path":"/b"}])",
       jnode_PatchNotFound, 0, nullptr},
      {"remove past end", "[1]", R"([{"op":"remove","path":"/1"}])", jnode_PatchNotFound, 0,
       nullptr},
      {"remove dash", "[1]", R"([{"op":"remove","path":"/-"}])", jnode_PatchNotFound, 0, nullptr},
      {"remove root", "[1]", R"([{"op":"remove","path":""}])", jnode_PatchNotFound, 0, nullptr},
      {"remove first of two keys", R"({"k":1,"k":2})", R"([{"op":"remove","path":"/k"}])",
       jnode_PatchOk, 0, R"({"k":2})"},
      {"replace keeps position", R"({"a":1,"b":2,"c":3})",
       R"([{"op":"replace","path":"/b","value":[0]}])", jnode_PatchOk, 0,
       R"({"a":1,"b":[0],"c":3})"},
      {"replace element", "[1,2,3]", R"([{"op":"replace","path":"/0","value":9}])",
       jnode_PatchOk, 0, "[9,2,3]"},
      {"replace root", R"({"a":1})", R"([{"op":"replace","path":"","value":7}])",
       jnode_PatchOk, 0, "7"},
      {"replace missing", R"({"a":1})", R"([{"op":"replace","path":"/b","value":1}])",
       jnode_PatchNotFound, 0, nullptr},
      {"replace dash", "[1]", R"([{"op":"replace","path":"/-","value":1}])",
       jnode_PatchNotFound, 0, nullptr},
      {"replace without value", R"({"a":1})", R"([{"op":"replace","path":"/a"}])",
       jnode_PatchMalformed, 0, nullptr},
  });
}

// A move takes the item out before it resolves the target: from [1,2,3], moving /0 leaves [2,3],
// so "/-" gives [2,3,1] and /3 lies past the end. Moving an item below itself is refused, because
// its target vanishes with it. In "move up out of parent" the item moved sits inside the value it
// replaces, so it has to be detached before that value is dropped.
TEST_F(PatchTest, MoveCopyTestRules) {
  // In "copy into own child" the copy is complete before it is linked in, so "y" holds {"x":1} and
  // not a copy that contains itself. "copy root" works alike: [1] becomes [[1],1].
  RunApplyRows({
      {"move into own child", R"({"a":{"b":{}}})",
       R"([{"op":"move","from":"/a","path":"/a/b/c"}])", jnode_PatchNotFound, 0, nullptr},
      {"move onto itself", R"({"a":{"b":1}})", R"([{"op":"move","from":"/a","path":"/a"}])",
       jnode_PatchOk, 0, R"({"a":{"b":1}})"},
      {"move to root", R"({"a":{"b":1}})", R"([{"op":"move","from":"/a","path":""}])",
       jnode_PatchOk, 0, R"({"b":1})"},
      {"move root", R"({"a":1})", R"([{"op":"move","from":"","path":"/b"}])",
       jnode_PatchNotFound, 0, nullptr},
      {"move over a member", R"({"a":1,"b":2})", R"([{"op":"move","from":"/a","path":"/b"}])",
       jnode_PatchOk, 0, R"({"b":1})"},
      {"move up out of parent", R"({"a":{"b":[1]}})",
       R"([{"op":"move","from":"/a/b","path":"/a"}])", jnode_PatchOk, 0, R"({"a":[1]})"},
      {"move element to end", "[1,2,3]", R"([{"op":"move","from":"/0","path":"/-"}])",
       jnode_PatchOk, 0, "[2,3,1]"},
      {"move index is after removal", "[1,2,3]", R"([{"op":"move","from":"/0","path":"/3"}])",
       jnode_PatchNotFound, 0, nullptr},
      {"move member into array", R"({"a":1,"b":[]})",
       R"([{"op":"move","from":"/a","path":"/b/0"}])", jnode_PatchOk, 0, R"({"b":[1]})"},
      {"move element into object", R"({"a":[5],"b":{}})",
       R"([{"op":"move","from":"/a/0","path":"/b/k"}])", jnode_PatchOk, 0,
       R"({"a":[],"b":{"k":5}})"},
      {"move missing", R"({"a":1})", R"([{"op":"move","from":"/x","path":"/b"}])",
       jnode_PatchNotFound, 0, nullptr},
      {"move without from", R"({"a":1})", R"([{"op":"move","path":"/b"}])",
       jnode_PatchMalformed, 0, nullptr},
      {"copy", R"({"a":{"x":[1]}})", R"([{"op":"copy","from":"/a","path":"/b"}])",
       jnode_PatchOk, 0, R"({"a":{"x":[1]},"b":{"x":[1]}})"},
      {"copy into own child", R"({"a":{"x":1}})", R"([{"op":"copy","from":"/a","path":"/a/y"}])",
       jnode_PatchOk, 0, R"({"a":{"x":1,"y":{"x":1}}})"},
      {"copy root", "[1]", R"([{"op":"copy","from":"","path":"/0"}])", jnode_PatchOk, 0,
       "[[1],1]"},
      {"copy missing", "{}", R"([{"op":"copy","from":"/a","path":"/b"}])", jnode_PatchNotFound, 0,
       nullptr},
      {"test numbers by value", R"({"a":1})", R"([{"op":"test","path":"/a","value":1.0}])",
       jnode_PatchOk, 0, R"({"a":1})"},
      {"test objects in any order", R"({"a":{"x":1,"y":2}})",
       R"([{"op":"test","path":"/a","value":{"y":2,"x":1}}])", jnode_PatchOk, 0,
       R"({"a":{"x":1,"y":2}})"},
      {"test arrays in order", R"({"a":[1,2]})", R"([{"op":"test","path":"/a","value":[2,1]}])",
       jnode_PatchTestFailed, 0, nullptr},
      {"test missing", R"({"a":1})", R"([{"op":"test","path":"/b","value":1}])",
       jnode_PatchNotFound, 0, nullptr},
      {"test root", "[1]", R"([{"op":"test","path":"","value":[1]}])", jnode_PatchOk, 0, "[1]"},
  });
}

// "test" finds numbers equal only when they hold the same value: one ulp
// apart is a difference, an Int meets a Number only at exactly its value.
TEST_F(PatchTest, TestComparesNumbersExactly) {
  // A deque leaves its elements in place when it grows at the end, so the c_str pointers stored in
  // the rows stay valid. A vector would move the strings when it reallocates and could leave the
  // rows with dangling pointers.
  std::deque<std::string> patches;  // the rows point into it
  // Wraps one value in a patch with a single "test" on /a. The index of a failure is therefore 0,
  // and a "test" that passes changes nothing, so the document serves as its own expected result.
  auto test_row = [&](const char* name, const char* document, const char* value, bool passes) {
    patches.push_back(std::string(R"([{"op":"test","path":"/a","value":)") + value + "}]");
    return ApplyRow{name,        document, patches.back().c_str(),
                    passes ? jnode_PatchOk : jnode_PatchTestFailed, 0, document};
  };
  // The large values show why an Int may not simply be turned into a double. 9007199254740993 is
  // 2^53 + 1 and would round to 9007199254740992, and INT64_MAX would round up to 2^63; both would
  // then seem equal to the Number beside them. -2^63 is exact as a double, so INT64_MIN does
  // match. 18446744073709551615 is beyond int64_t and reads as the double 2^64, the same as the
  // literal next to it.
  std::vector<ApplyRow> rows = {
      test_row("same double", R"({"a":0.30000000000000004})", "0.30000000000000004", true),
      test_row("one ulp above", R"({"a":0.3})", "0.30000000000000004", false),
      test_row("one ulp below", R"({"a":0.30000000000000004})", "0.3", false),
      test_row("one ulp above 1", R"({"a":1})", "1.0000000000000002", false),
      test_row("Int and Number of one value", R"({"a":1})", "1.0", true),
      test_row("Number and Int of one value", R"({"a":1e2})", "100", true),
      test_row("Int beyond the double's precision", R"({"a":9007199254740993})",
               "9007199254740992.0", false),
      test_row("Int at the double's precision", R"({"a":9007199254740992})", "9007199254740992.0",
               true),
      test_row("INT64_MAX and 2^63", R"({"a":9223372036854775807})", "9223372036854775807.0",
               false),
      test_row("INT64_MIN and -2^63", R"({"a":-9223372036854775808})", "-9223372036854775808.0",
               true),
      test_row("two literals of one double", R"({"a":18446744073709551615})",
               "18446744073709551616", true),
      test_row("zero and negative zero", R"({"a":0})", "-0.0", true),
      test_row("a fraction is no Int", R"({"a":2})", "2.0000000000000004", false),
      test_row("nested", R"({"a":[{"x":0.1}]})", R"([{"x":0.10000000000000002}])", false),
      test_row("nested equal", R"({"a":[{"x":0.1}]})", R"([{"x":1e-1}])", true),
  };
  RunApplyRows(rows);
}

TEST_F(PatchTest, MessagesOfResultCodes) {
  const struct {
    int code;
    const char* text;
  } rows[] = {
      {jnode_PatchMalformed, "malformed operation"},
      {jnode_PatchInvalidPointer, "invalid JSON Pointer"},
      {jnode_PatchNotFound, "no such location"},
      {jnode_PatchTestFailed, "test failed"},
      {jnode_PatchNoMemory, "out of memory"},
  };
  for (const auto& row : rows) EXPECT_STREQ(jnode_PatchMessage(row.code), row.text);
  // Success has no message, and neither has a number outside the codes. jnode_PatchNoMemory + 1
  // tries the first value past the last code, so a code added after jnode_PatchNoMemory has to
  // move this bound. The braces around jnode_PatchOk make it an int, as the list needs one element
  // type.
  for (int code : {int{jnode_PatchOk}, -1, jnode_PatchNoMemory + 1, 1000}) {
    EXPECT_EQ(jnode_PatchMessage(code), nullptr) << code;
  }
}

// The codes separate two kinds of bad patch: an operation of the wrong shape (a member missing,
// repeated or of the wrong type, or an unknown "op") is malformed, while a "path" or "from" that
// is a string but no pointer is invalid. In the second row operation 0 passes its test, so the
// index reported is 1.
TEST_F(PatchTest, MalformedPatches) {
  RunApplyRows({
      {"not an array", "{}", R"({"op":"add","path":"/a","value":1})", jnode_PatchMalformed, 0,
       nullptr},
      {"operation not an object", "{}", R"([{"op":"test","path":"","value":{}},1])",
       jnode_PatchMalformed, 1, nullptr},
      {"unknown op", "{}", R"([{"op":"ad","path":"/a","value":1}])", jnode_PatchMalformed, 0,
       nullptr},
      {"op not a string", "{}", R"([{"op":1,"path":"/a","value":1}])", jnode_PatchMalformed, 0,
       nullptr},
      {"op missing", "{}", R"([{"path":"/a","value":1}])", jnode_PatchMalformed, 0, nullptr},
      {"path missing", "{}", R"([{"op":"add","value":1}])", jnode_PatchMalformed, 0, nullptr},
      {"path not a string", "{}", R"([{"op":"add","path":["a"],"value":1}])",
       jnode_PatchMalformed, 0, nullptr},
      {"path not a pointer", "{}", R"([{"op":"add","path":"a","value":1}])",
       jnode_PatchInvalidPointer, 0, nullptr},
      {"bad escape", "{}", R"([{"op":"add","path":"/a~2","value":1}])",
       jnode_PatchInvalidPointer, 0, nullptr},
      {"final tilde", "{}", R"([{"op":"remove","path":"/a~"}])", jnode_PatchInvalidPointer, 0,
       nullptr},
      {"from not a pointer", R"({"a":1})", R"([{"op":"copy","from":"a","path":"/b"}])",
       jnode_PatchInvalidPointer, 0, nullptr},
      {"path given twice", R"({"a":1})",
       R"([{"op":"remove","path":"/a","path":"/b"}])", jnode_PatchMalformed, 0, nullptr},
      {"empty patch", R"({"a":1})", "[]", jnode_PatchOk, 0, R"({"a":1})"},
  });
  jnode* doc = Parse("{}");
  jnode* patch = Parse("[]");
  // Starts at 7 so that the 0 checked below must have been written by the call, even though no
  // operation was looked at.
  size_t failed = 7;
  EXPECT_EQ(jnode_PatchApply(nullptr, patch, &failed), jnode_PatchMalformed);
  EXPECT_EQ(failed, 0u);
  // A pointer to a null document is refused here, whereas jnode_MergePatchApply takes the same
  // argument as "no document yet" and builds one.
  jnode* none = nullptr;
  EXPECT_EQ(jnode_PatchApply(&none, patch, nullptr), jnode_PatchMalformed);
  EXPECT_EQ(jnode_PatchApply(&doc, nullptr, nullptr), jnode_PatchMalformed);
  jnode_Delete(patch);
  jnode_Delete(doc);
}

// The third operation fails after two have changed the document: every
// item is back, the same items in the same places with the same texts.
TEST_F(PatchTest, FailureLeavesTheVeryItems) {
  // Each patch has two operations that succeed and a third that cannot. The second one moves "two"
  // away, swaps the root for [] and then removes /0 from that empty array. The last one moves "v"
  // twice before it tries to put /a below itself, so the undoing has to run backwards through /a/0
  // to get it home to /b/k.
  const char* const patches[] = {
      R"([{"op":"remove","path":"/a/0"},{"op":"add","path":"/b/n","value":1},
          {"op":"test","path":"/c","value":false}])",
      R"([{"op":"move","from":"/a/1","path":"/b/m"},{"op":"replace","path":"","value":[]},
          {"op":"remove","path":"/0"}])",
      R"([{"op":"move","from":"/b","path":"/a/-"},{"op":"copy","from":"/a","path":"/d"},
          {"op":"add","path":"/x/y","value":1}])",
      R"([{"op":"replace","path":"/b/k","value":{}},{"op":"move","from":"/a","path":""},
          {"op":"bogus","path":""}])",
      R"([{"op":"move","from":"/b/k","path":"/a/0"},{"op":"move","from":"/a/0","path":"/b/q"},
          {"op":"move","from":"/a","path":"/a/0"}])",
  };
  for (const char* text : patches) {
    SCOPED_TRACE(text);
    jnode* doc = Parse(R"({"a":[1,"two",[3]],"b":{"k":"v"},"c":true})");
    jnode* patch = Parse(text);
    const jnode* root = doc;
    // A matching text alone would also be met by a tree rebuilt from copies, so a snapshot is
    // taken along with the root's address.
    const Snapshot before = SnapshotOf({doc});
    const std::string printed = Compact(doc);
    size_t failed = 0;
    EXPECT_NE(jnode_PatchApply(&doc, patch, &failed), jnode_PatchOk);
    EXPECT_EQ(failed, 2u);
    // Two of the patches put another root in place before they fail. The old root must therefore
    // stay alive until the whole patch has succeeded, and `doc` has to point to it again
    // afterwards.
    EXPECT_EQ(doc, root);
    EXPECT_TRUE(SnapshotOf({doc}) == before);
    EXPECT_EQ(Compact(doc), printed);
    jnode_Delete(patch);
    jnode_Delete(doc);
  }
}

// Callers may hold pointers to items across a patch, so items that are untouched or moved must
// keep their address. The list goes from [10,20,30] to [5,10,20,30] and then gets the former "m"
// at its end: 20 shifts from index 1 to 2, and the moved object is found at index 4.
TEST_F(PatchTest, UntouchedAndMovedItemsStay) {
  jnode* doc = Parse(R"({"keep":{"x":[1,2]},"gone":1,"list":[10,20,30],"m":{"deep":"d"}})");
  jnode* keep = jnode_PointerGet(doc, "/keep");
  jnode* twenty = jnode_PointerGet(doc, "/list/1");
  jnode* deep = jnode_PointerGet(doc, "/m");
  jnode* patch = Parse(R"([{"op":"remove","path":"/gone"},{"op":"add","path":"/list/0","value":5},
      {"op":"move","from":"/m","path":"/list/-"},{"op":"add","path":"/keep/y","value":0}])");
  jnode* root = doc;
  ASSERT_EQ(jnode_PatchApply(&doc, patch, nullptr), jnode_PatchOk);
  EXPECT_EQ(doc, root);
  EXPECT_EQ(jnode_PointerGet(doc, "/keep"), keep);
  EXPECT_EQ(jnode_PointerGet(doc, "/list/2"), twenty);
  EXPECT_EQ(jnode_PointerGet(doc, "/list/4"), deep);
  EXPECT_EQ(deep->string, nullptr) << "an element keeps no key";
  EXPECT_TRUE(SameValue(doc, R"({"keep":{"x":[1,2],"y":0},"list":[5,10,20,30,{"deep":"d"}]})"));
  jnode_Delete(patch);
  jnode_Delete(doc);
}

TEST_F(PatchTest, SharedListsAreNotEdited) {
  jnode* owner = Parse("[1,2]");
  jnode* doc = jnode_CreateObject();
  // Member "r" refers to the list of `owner` instead of holding items of its own. An edit below
  // "r" would change a tree that the patch was not given, which is why the four patches are
  // answered with NotFound.
  jnode_AddItemReferenceToObject(doc, "r", owner);
  const std::string before = Compact(owner);
  for (const char* text : {R"([{"op":"add","path":"/r/0","value":0}])",
                           R"([{"op":"remove","path":"/r/0"}])",
                           R"([{"op":"replace","path":"/r/1","value":0}])",
                           R"([{"op":"move","from":"/r/0","path":"/x"}])"}) {
    jnode* patch = Parse(text);
    EXPECT_EQ(jnode_PatchApply(&doc, patch, nullptr), jnode_PatchNotFound) << text;
    jnode_Delete(patch);
  }
  // Reading through the reference is allowed: "test" looks at the shared items, and "copy" gives
  // "c" items of its own.
  jnode* patch = Parse(R"([{"op":"copy","from":"/r","path":"/c"},
                           {"op":"test","path":"/r/1","value":2}])");
  EXPECT_EQ(jnode_PatchApply(&doc, patch, nullptr), jnode_PatchOk);
  EXPECT_TRUE(SameValue(doc, R"({"r":[1,2],"c":[1,2]})"));
  EXPECT_EQ(Compact(owner), before);
  jnode_Delete(patch);
  // The reference in `doc` borrows the items of `owner`, so `owner` is deleted last.
  jnode_Delete(doc);
  jnode_Delete(owner);
}

TEST_F(PatchTest, ConstantKeysSurviveRollbackAndCommit) {
  // The document stores this very address instead of a copy, so the array has to live at least as
  // long as the document; static storage sees to that.
  static const char key[] = "fixed";
  jnode* doc = jnode_CreateObject();
  jnode_AddItemToObjectCS(doc, key, jnode_CreateInt(1));
  jnode_AddArrayToObject(doc, "list");
  // The first operation turns the member into an array element, which carries no key; the second
  // fails. Undoing it has to bring back both the original key address and the jnode_ConstKey flag.
  // With the flag lost, a later delete would treat static storage as an allocated key.
  jnode* fail = Parse(R"([{"op":"move","from":"/fixed","path":"/list/0"},{"op":"test","path":"/x","value":0}])");
  EXPECT_EQ(jnode_PatchApply(&doc, fail, nullptr), jnode_PatchNotFound);
  EXPECT_EQ(doc->child->string, key);
  EXPECT_TRUE(doc->child->type & jnode_ConstKey);
  jnode* ok = Parse(R"([{"op":"move","from":"/fixed","path":"/moved"}])");
  EXPECT_EQ(jnode_PatchApply(&doc, ok, nullptr), jnode_PatchOk);
  EXPECT_TRUE(SameValue(doc, R"({"list":[],"moved":1})"));
  jnode_Delete(ok);
  jnode_Delete(fail);
  jnode_Delete(doc);
}

// ------------------------------------------------------------------------
// Merge patch

TEST_F(MergePatchTest, PublishedExamples) {
  struct Row {
    const char* target;
    const char* patch;
    const char* result;
  };
  // Null in a patch means "remove", so it does not reach the result, even from a level that is
  // made new: {"a":{"bb":{"ccc":null}}} on {} leaves {"a":{"bb":{}}}. A null that the target
  // already holds stays if the patch does not name it. A target that is no object counts as empty
  // when the patch is an object, and arrays are replaced whole, never merged by element.
  const Row rows[] = {
      {R"({"a":"b"})", R"({"a":"c"})", R"({"a":"c"})"},
      {R"({"a":"b"})", R"({"b":"c"})", R"({"a":"b","b":"c"})"},
      {R"({"a":"b"})", R"({"a":null})", "{}"},
      {R"({"a":"b","b":"c"})", R"({"a":null})", R"({"b":"c"})"},
      {R"({"a":["b"]})", R"({"a":"c"})", R"({"a":"c"})"},
      {R"({"a":"c"})", R"({"a":["b"]})", R"({"a":["b"]})"},
      {R"({"a":{"b":"c"}})", R"({"a":{"b":"d","c":null}})", R"({"a":{"b":"d"}})"},
      {R"({"a":[{"b":"c"}]})", R"({"a":[1]})", R"({"a":[1]})"},
      {R"(["a","b"])", R"(["c","d"])", R"(["c","d"])"},
      {R"({"a":"b"})", R"(["c"])", R"(["c"])"},
      {R"({"a":"foo"})", "null", "null"},
      {R"({"a":"foo"})", R"("bar")", R"("bar")"},
      {R"({"e":null})", R"({"a":1})", R"({"e":null,"a":1})"},
      {"[1,2]", R"({"a":"b","c":null})", R"({"a":"b"})"},
      {"{}", R"({"a":{"bb":{"ccc":null}}})", R"({"a":{"bb":{}}})"},
      // Beyond the examples: repeated keys all go, a repeated patch key
      // applies in order.
      {R"({"k":1,"x":0,"k":2})", R"({"k":null})", R"({"x":0})"},
      {R"({})", R"({"k":1,"k":null})", "{}"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.target) + " + " + row.patch);
    jnode* target = Parse(row.target);
    jnode* patch = Parse(row.patch);
    const std::string patch_before = Compact(patch);
    EXPECT_EQ(jnode_MergePatchApply(&target, patch), jnode_PatchOk);
    EXPECT_TRUE(ListsAreSound(target));
    EXPECT_TRUE(SameValue(target, row.result)) << Compact(target);
    EXPECT_EQ(Compact(patch), patch_before);
    jnode_Delete(patch);
    jnode_Delete(target);
  }
}

TEST_F(MergePatchTest, ArgumentsAndIdentity) {
  jnode* patch = Parse(R"({"a":{"b":1}})");
  EXPECT_EQ(jnode_MergePatchApply(nullptr, patch), jnode_PatchMalformed);
  jnode* target = nullptr;  // no document yet
  // The result is built from the patch alone and stored in `target`, which the test then owns and
  // deletes at its end.
  EXPECT_EQ(jnode_MergePatchApply(&target, patch), jnode_PatchOk);
  EXPECT_TRUE(SameValue(target, R"({"a":{"b":1}})"));
  EXPECT_EQ(jnode_MergePatchApply(&target, nullptr), jnode_PatchMalformed);

  // Members the patch does not replace stay the same items.
  jnode* doc = Parse(R"({"keep":[1],"a":{"b":0,"c":2}})");
  // The addresses are taken by position before the merge: "keep" comes first, "a" follows it, and
  // "c" is the second member of "a".
  jnode* keep = doc->child;
  jnode* a = keep->next;
  jnode* c = a->child->next;
  jnode* root = doc;
  EXPECT_EQ(jnode_MergePatchApply(&doc, patch), jnode_PatchOk);
  EXPECT_EQ(doc, root);
  EXPECT_EQ(doc->child, keep);
  // "a" is named by the patch but is an object on both sides, so the merge goes into it and
  // changes "b" there, without replacing "a" itself.
  EXPECT_EQ(keep->next, a);
  EXPECT_EQ(jnode_PointerGet(doc, "/a/c"), c);
  EXPECT_TRUE(SameValue(doc, R"({"keep":[1],"a":{"b":1,"c":2}})"));
  jnode_Delete(doc);
  jnode_Delete(target);
  jnode_Delete(patch);
}

// The patch must change "y" below "r", yet the items there belong to `owner`. The merge therefore
// gives "r" its own copy first and edits that one: "r" reads {"x":1,"y":3} and `owner` keeps "y"
// at 2. jnode_PatchApply answers NotFound for an edit in the same position.
TEST_F(MergePatchTest, ReferencesMergeIntoCopies) {
  jnode* owner = Parse(R"({"x":1,"y":2})");
  jnode* doc = jnode_CreateObject();
  jnode_AddItemReferenceToObject(doc, "r", owner);
  jnode* patch = Parse(R"({"r":{"y":3}})");
  EXPECT_EQ(jnode_MergePatchApply(&doc, patch), jnode_PatchOk);
  EXPECT_TRUE(SameValue(doc, R"({"r":{"x":1,"y":3}})"));
  EXPECT_EQ(Compact(owner), R"({"x":1,"y":2})");
  jnode_Delete(patch);
  jnode_Delete(doc);
  jnode_Delete(owner);
}

// ------------------------------------------------------------------------
// Diffs

// Applies both diffs of (a, b) to copies of a; both must give b. Returns the
// number of operations of the patch.
size_t ExpectDiffsApply(const jnode* a, const jnode* b, bool merge_possible = true) {
  // The texts are compared again at the end: neither the diffs nor the applies may change their
  // inputs, although the patches carry values that come from `b`.
  const std::string a_before = Compact(a);
  const std::string b_before = Compact(b);
  jnode* patch = jnode_PatchDiff(a, b);
  EXPECT_NE(patch, nullptr);
  if (patch == nullptr) return 0;
  // The patch goes onto a copy, because `a` is needed unchanged for the merge diff below.
  jnode* copy = jnode_Duplicate(a, 1);
  size_t failed = 0;
  EXPECT_EQ(jnode_PatchApply(&copy, patch, &failed), jnode_PatchOk)
      << "operation " << failed << " of " << Compact(patch);
  EXPECT_TRUE(jnode_Compare(copy, b, 1)) << Compact(patch) << " gave " << Compact(copy);
  const size_t size = static_cast<size_t>(jnode_GetArraySize(patch));
  jnode_Delete(copy);
  jnode_Delete(patch);

  jnode* merge = jnode_MergePatchDiff(a, b);
  // A merge patch cannot set a member to null, since null removes it: for {"a":1} to {"a":null}
  // the patch {"a":null} would give {}. The diff has to answer null for such a pair rather than
  // return a patch that leads elsewhere.
  if (merge_possible) {
    EXPECT_NE(merge, nullptr);
    copy = jnode_Duplicate(a, 1);
    EXPECT_EQ(jnode_MergePatchApply(&copy, merge), jnode_PatchOk);
    EXPECT_TRUE(jnode_Compare(copy, b, 1)) << Compact(merge) << " gave " << Compact(copy);
    jnode_Delete(copy);
  } else {
    EXPECT_EQ(merge, nullptr) << Compact(merge);
  }
  jnode_Delete(merge);
  EXPECT_EQ(Compact(a), a_before);
  EXPECT_EQ(Compact(b), b_before);
  return size;
}

// Both diffs see a number changed by one ulp, and none where the values
// are the same; the patch carries the new number so that it prints and
// applies bit for bit.
TEST_F(DiffTest, NumbersCompareExactly) {
  struct Row {
    const char* from;
    const char* to;
    const char* patch;
    const char* merge;
  };
  // The expected texts are exact, so they also fix the shape of each patch: in the array row the
  // patch touches just /1, while the merge patch repeats the whole array. In the two rows with
  // "[]" and "{}" the numbers differ in spelling but not in value.
  const Row rows[] = {
      {R"({"a":0.3})", R"({"a":0.30000000000000004})",
       R"([{"op":"replace","path":"/a","value":0.30000000000000004}])",
       R"({"a":0.30000000000000004})"},
      {R"({"a":1,"b":2})", R"({"a":1.0000000000000002,"b":2})",
       R"([{"op":"replace","path":"/a","value":1.0000000000000002}])",
       R"({"a":1.0000000000000002})"},
      {R"({"a":9007199254740993})", R"({"a":9007199254740992.0})",
       R"([{"op":"replace","path":"/a","value":9007199254740992}])",
       R"({"a":9007199254740992})"},
      {R"({"a":1,"b":[0.5]})", R"({"a":1.0,"b":[5e-1]})", "[]", "{}"},
      {R"({"a":0})", R"({"a":-0.0})", "[]", "{}"},
      {"[0.1,0.2]", "[0.1,0.20000000000000004]",
       R"([{"op":"replace","path":"/1","value":0.20000000000000004}])",
       "[0.1,0.20000000000000004]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.from) + " -> " + row.to);
    jnode* from = Parse(row.from);
    jnode* to = Parse(row.to);
    jnode* patch = jnode_PatchDiff(from, to);
    jnode* merge = jnode_MergePatchDiff(from, to);
    EXPECT_EQ(Compact(patch), row.patch);
    EXPECT_EQ(Compact(merge), row.merge);
    // Applied, each gives exactly the target's numbers (printed texts are
    // exact now, so equal texts mean equal doubles).
    jnode* patched = jnode_Duplicate(from, 1);
    EXPECT_EQ(jnode_PatchApply(&patched, patch, nullptr), jnode_PatchOk);
    jnode* merged = jnode_Duplicate(from, 1);
    EXPECT_EQ(jnode_MergePatchApply(&merged, merge), jnode_PatchOk);
    // An empty patch leaves the spelling of `from` in place. 0 and -0.0 are equal by value but
    // need not print alike, so the texts are compared only where something was replaced.
    if (std::string(row.patch) != "[]") {
      EXPECT_EQ(Compact(patched), Compact(to));
      EXPECT_EQ(Compact(merged), Compact(to));
    }
    for (jnode* tree : {from, to, patch, merge, patched, merged}) jnode_Delete(tree);
  }
}

TEST_F(DiffTest, SmallEditsGiveSmallPatches) {
  struct Row {
    const char* from;
    const char* to;
    // An upper bound, not an exact count, so a diff that finds a shorter patch still passes.
    size_t most;  // operations at most
    bool merge;
  };
  // Moving on by one, [1..9] to [0,1..8], takes two operations: 0 added in front and 9 removed at
  // the end. Reversing three elements can keep one of them, with two removals and two additions.
  // An object with "k" twice is reached by a single operation only if it is replaced whole, as a
  // path can name just the first "k".
  const Row rows[] = {
      {R"({"a":1})", R"({"a":1})", 0, true},
      {R"({"a":1,"b":{"c":[1,2,3]}})", R"({"b":{"c":[1,2,3]},"a":1.0})", 0, true},
      {R"({"a":1,"b":{"c":"x","d":[1]}})", R"({"a":1,"b":{"c":"y","d":[1]}})", 1, true},
      {R"({"a":1,"b":2})", R"({"a":1})", 1, true},
      {R"({"a":1})", R"({"a":1,"n":{"deep":[null]}})", 1, true},
      {"[1,2,3,4,5,6,7,8,9]", "[1,2,3,4,0,5,6,7,8,9]", 1, true},
      {"[1,2,3,4,5,6,7,8,9]", "[1,2,3,4,6,7,8,9]", 1, true},
      {"[1,2,3,4,5,6,7,8,9]", "[0,1,2,3,4,5,6,7,8]", 2, true},
      {R"([{"id":1,"v":"a"},{"id":2,"v":"b"},{"id":3,"v":"c"}])",
       R"([{"id":1,"v":"a"},{"id":2,"v":"B"},{"id":3,"v":"c"}])", 1, true},
      {R"([1,"x",{"a":[]}])", R"([{"a":[]},"x",1])", 4, true},
      {"[]", "[1,2,3]", 3, true},
      {"[1,2,3]", "[]", 3, true},
      {"1", R"("one")", 1, true},
      {R"({"a":[1]})", "[1]", 1, true},
      {R"({"k":1,"k":2})", R"({"k":3})", 1, true},
      {R"({"k":1,"k":2})", R"({"k":1})", 1, true},
      {R"({"a":{"x":1}})", R"({"a":{"x":null}})", 1, false},
      {R"({"a":1})", R"({"a":null})", 1, false},
      {R"({"a":null,"b":1})", R"({"a":null,"b":2})", 1, true},
      {R"({"a":1})", R"({"a":[null]})", 1, true},
      {R"({"~/":1})", R"({"~/":2})", 1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.from) + " -> " + row.to);
    jnode* from = Parse(row.from);
    jnode* to = Parse(row.to);
    // The last flag is false in the rows where a member becomes null. A null inside an array, or
    // one that is the same on both sides, does not stand in the way of a merge patch.
    EXPECT_LE(ExpectDiffsApply(from, to, row.merge), row.most);
    jnode_Delete(to);
    jnode_Delete(from);
  }
  jnode* one = Parse("[]");
  EXPECT_EQ(jnode_PatchDiff(one, nullptr), nullptr);
  EXPECT_EQ(jnode_PatchDiff(nullptr, one), nullptr);
  EXPECT_EQ(jnode_MergePatchDiff(one, nullptr), nullptr);
  EXPECT_EQ(jnode_MergePatchDiff(nullptr, one), nullptr);
  jnode_Delete(one);
}

// A random document and a copy edited in a few random places.
class Generator {
 public:
  // std::mt19937 gives the same sequence for the same seed on every platform, and the code takes
  // remainders instead of using library distributions, whose results may differ. The seed shown by
  // SCOPED_TRACE is thus enough to repeat a failing case.
  explicit Generator(unsigned seed) : rng_(seed) {}

  jnode* value(int depth) {
    // Below depth 3 just the five scalar kinds can be picked, which ends the recursion. An edit
    // calls this with depth 3, so it can still insert a container, but one that holds scalars.
    const int pick = static_cast<int>(rng_() % (depth > 3 ? 5 : 7));
    switch (pick) {
      case 0: return jnode_CreateNull();
      case 1: return jnode_CreateBool(rng_() % 2);
      case 2: return jnode_CreateInt(static_cast<int64_t>(rng_() % 7));
      // The narrow ranges make equal values frequent, and some of them cross types: 0/4 and 4/4
      // equal the Ints 0 and 1. That gives the diffs many equal neighbours to choose among.
      case 3: return jnode_CreateNumber(static_cast<double>(rng_() % 5) / 4);
      case 4: return jnode_CreateString(keys_[rng_() % 6]);
      case 5: {
        jnode* array = jnode_CreateArray();
        const size_t count = rng_() % 6;
        for (size_t i = 0; i < count; ++i) jnode_AddItemToArray(array, value(depth + 1));
        return array;
      }
      default: {
        jnode* object = jnode_CreateObject();
        const size_t count = rng_() % 6;
        for (size_t i = 0; i < count; ++i) {
          const char* key = keys_[rng_() % 6];
          // Keeps the keys of an object unique, so an object may end up with fewer than `count`
          // members.
          if (jnode_GetObjectItemCaseSensitive(object, key) != nullptr) continue;
          jnode_AddItemToObject(object, key, value(depth + 1));
        }
        return object;
      }
    }
  }

  // One edit somewhere below `root`: remove (0), insert (1) or replace (2)
  // an item; -1 picks one.
  void edit(jnode* root, int what = -1) {
    jnode* container = root;
    for (;;) {
      const int count = jnode_GetArraySize(container);
      // Goes down a random path and stops at each level with a chance of one in three. An empty
      // container has to stop it too, since the next line takes a remainder by `count`.
      if (count == 0 || rng_() % 3 == 0) break;
      jnode* child = jnode_GetArrayItem(container, static_cast<int>(rng_() % count));
      if (!jnode_IsArray(child) && !jnode_IsObject(child)) break;
      container = child;
    }
    // Only a scalar root gets here without being a container, as the loop steps into nothing else.
    // It is left unedited, so an edit may well change nothing.
    if (!jnode_IsArray(container) && !jnode_IsObject(container)) return;
    const int count = jnode_GetArraySize(container);
    // For an empty container the position is 0, which avoids a remainder by zero and is also the
    // right index for an insertion.
    const int which = count == 0 ? 0 : static_cast<int>(rng_() % count);
    switch (what >= 0 ? what : static_cast<int>(rng_() % 3)) {
      case 0:
        if (count > 0) jnode_DeleteItemFromArray(container, which);
        break;
      case 1:
        if (jnode_IsArray(container)) {
          jnode_InsertItemInArray(container, which, value(3));
        } else {
          const char* key = keys_[rng_() % 6];
          // An insertion into an object is dropped if the key exists already, which keeps keys
          // unique after edits as well.
          if (jnode_GetObjectItemCaseSensitive(container, key) == nullptr) {
            jnode_AddItemToObject(container, key, value(3));
          }
        }
        break;
      default:
        if (count > 0) {
          jnode_ReplaceItemViaPointer(container, jnode_GetArrayItem(container, which), value(3));
          // The new item may come in without a key. A keyless member has no pointer that names it,
          // and MergeCanExpress looks members up by `string`, so it is taken out again; the edit
          // is then a removal.
          if (jnode_IsObject(container) && jnode_GetArrayItem(container, which)->string == nullptr) {
            jnode_DeleteItemFromArray(container, which);
          }
        }
        break;
    }
  }

 private:
  std::mt19937 rng_;
  // "~" and "/x" have to be escaped in pointers, and "" gives an empty token, so the generated
  // paths exercise these cases. The same texts serve as string values.
  const char* keys_[6] = {"a", "b", "~", "/x", "", "long key"};
};

// Foretells whether jnode_MergePatchDiff should find a patch, so that ExpectDiffsApply knows
// whether to demand one or a null. For an object member the check goes one level down with the
// member `from` has there, or null if it has none. From {}, the target {"a":{"x":null}} cannot be
// expressed, but {"a":[null]} can, because an array is copied as a plain value.
bool MergeCanExpress(const jnode* from, const jnode* to) {
  // A null member reached through objects that `from` does not hold there.
  if (!jnode_IsObject(to)) return true;
  for (const jnode* m = to->child; m != nullptr; m = m->next) {
    const jnode* before = jnode_IsObject(from) ? jnode_GetObjectItemCaseSensitive(from, m->string)
                                               : nullptr;
    // An equal member does not appear in the merge patch, so nulls inside it do no harm.
    if (before != nullptr && jnode_Compare(before, m, 1)) continue;
    if (jnode_IsNull(m)) return false;
    if (jnode_IsObject(m) && !MergeCanExpress(before, m)) return false;
  }
  return true;
}

TEST_F(DiffTest, GeneratedPairsRoundTrip) {
  for (unsigned seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Generator make(seed);
    jnode* a = make.value(0);
    jnode* b = jnode_Duplicate(a, 1);
    // Gives one to four edits. Each pair is then tried in both directions, which turns every
    // removal into an insertion and the other way round.
    const int edits = 1 + static_cast<int>(seed % 4);
    for (int i = 0; i < edits; ++i) make.edit(b);
    ExpectDiffsApply(a, b, MergeCanExpress(a, b));
    ExpectDiffsApply(b, a, MergeCanExpress(b, a));
    jnode_Delete(b);
    jnode_Delete(a);
    // EXPECT does not end the loop, so the first seed that fails stops it here, before hundreds of
    // others report as well.
    if (HasFatalFailure() || HasNonfatalFailure()) break;
  }
}

// One removal or insertion anywhere gives one operation, however many
// equal neighbours the item has.
TEST_F(DiffTest, GeneratedSingleEditsGiveOneOperation) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Generator make(seed);
    jnode* a = make.value(0);
    jnode* b = jnode_Duplicate(a, 1);
    // Even seeds remove and odd seeds insert. If [1,1,1] loses an element it does not matter which
    // one the diff names, as long as it names one. The bound below is "at most one" because an
    // edit may find nothing to do, for instance in an empty container or with a key that is taken.
    make.edit(b, static_cast<int>(seed % 2));
    jnode* forward = jnode_PatchDiff(a, b);
    jnode* backward = jnode_PatchDiff(b, a);
    EXPECT_LE(jnode_GetArraySize(forward), 1) << Compact(forward);
    EXPECT_LE(jnode_GetArraySize(backward), 1) << Compact(backward);
    jnode_Delete(backward);
    jnode_Delete(forward);
    jnode_Delete(b);
    jnode_Delete(a);
  }
}

TEST_F(DiffTest, LongArraysStayNearLinear) {
  jnode* a = jnode_CreateArray();
  jnode* b = jnode_CreateArray();
  for (int i = 0; i < 10000; ++i) {
    jnode_AddItemToArray(a, jnode_CreateInt(i));
    // Both arrays have 10000 elements. `b` has -1 at index 5000, skips the value 7001 and ends
    // with 10000 instead. One replacement, or a removal and an addition, covers the middle; one
    // removal and one addition cover the shift, which makes four at most.
    jnode_AddItemToArray(b, jnode_CreateInt(i == 5000 ? -1 : i + (i > 7000 ? 1 : 0)));
  }
  // A change in the middle and an insertion far from it: a few operations.
  EXPECT_LE(ExpectDiffsApply(a, b), 4u);
  // Nothing in common: one replacement, not a quadratic search.
  jnode* c = jnode_CreateArray();
  // Holds -1 down to -10000, so no element equals one of 0 to 9999.
  for (int i = 0; i < 10000; ++i) jnode_AddItemToArray(c, jnode_CreateInt(-i - 1));
  EXPECT_EQ(ExpectDiffsApply(a, c), 1u);
  jnode_Delete(c);
  jnode_Delete(b);
  jnode_Delete(a);
}

// Each corpus against a copy with a few edits: a replaced string, a removed
// member and an inserted array element, wherever they first fit.
TEST_F(DiffTest, CorporaWithSmallEdits) {
  if (!corpus::available()) GTEST_SKIP() << corpus::skip_message();
  test_alloc::remove();  // the corpora are big; the counting allocator is slow
  for (const corpus::File& file : corpus::load_all()) {
    SCOPED_TRACE(file.name);
    jnode* a = jnode_Parse(file.text.c_str());
    // A corpus file that does not parse is passed over and does not fail the test.
    if (a == nullptr) continue;
    jnode* b = jnode_Duplicate(a, 1);
    int edits = 0;
    std::vector<jnode*> pending{b};
    while (!pending.empty() && edits < 3) {
      jnode* item = pending.back();
      pending.pop_back();
      // `edits` also says which edit is due: 0 waits for a string, 1 for an object with a member,
      // 2 for an array of more than two elements. A file that lacks a fitting item ends with fewer
      // edits, and the bound on the patch below shrinks with it.
      if (jnode_IsObject(item) && item->child != nullptr && edits == 1) {
        jnode_DeleteItemFromArray(item, 0);
        ++edits;
      } else if (jnode_IsArray(item) && jnode_GetArraySize(item) > 2 && edits == 2) {
        jnode_InsertItemInArray(item, 1, jnode_CreateString("inserted"));
        ++edits;
      } else if (jnode_IsString(item) && edits == 0) {
        jnode_SetValuestring(item, "a replaced text that is longer than before");
        ++edits;
      }
      // The children are read after the edit. A member deleted above had not been put on the stack
      // yet, so no pointer to a freed item can remain there.
      for (jnode* c = item->child; c != nullptr; c = c->next) pending.push_back(c);
    }
    jnode* patch = jnode_PatchDiff(a, b);
    ASSERT_NE(patch, nullptr);
    EXPECT_LE(jnode_GetArraySize(patch), edits);
    jnode_Delete(patch);
    ExpectDiffsApply(a, b, MergeCanExpress(a, b));
    jnode_Delete(b);
    jnode_Delete(a);
  }
  // The trees made while the counting allocator was out have been deleted by now. This matters
  // because a block has to be released through the same hooks that allocated it.
  test_alloc::install();
}

// As deep as jnode_Duplicate and jnode_Compare are tested: the diffs walk
// without recursion, the applies recurse no deeper than a copy.
TEST_F(DiffTest, DeepDocuments) {
  test_alloc::remove();
  constexpr int depth = 20000;
  for (bool objects : {false, true}) {
    SCOPED_TRACE(objects ? "objects" : "arrays");
    jnode* a = objects ? jnode_CreateObject() : jnode_CreateArray();
    jnode* inner = a;
    for (int i = 0; i < depth; ++i) {
      jnode* next = objects ? jnode_CreateObject() : jnode_CreateArray();
      if (objects) {
        jnode_AddItemToObject(inner, "k", next);
      } else {
        jnode_AddItemToArray(inner, next);
      }
      inner = next;
    }
    jnode_AddItemToObject(inner, "leaf", jnode_CreateInt(1));
    jnode* b = jnode_Duplicate(a, 1);
    jnode* leaf = b;
    while (leaf->child != nullptr) leaf = leaf->child;
    // An Int item holds its value in two fields. Both are written here, since a direct assignment
    // does not keep them in step.
    leaf->valueint = 2;
    leaf->valuedouble = 2;
    // The calls run on a thread with a set stack size, so the outcome does not depend on the stack
    // of the main thread. An ASSERT inside returns from the lambda only, and the deletes after it
    // still run.
    OnStack(kEightMiB, [&] {
      jnode* patch = jnode_PatchDiff(a, b);
      ASSERT_NE(patch, nullptr);
      EXPECT_EQ(jnode_GetArraySize(patch), 1);
      jnode* merge = jnode_MergePatchDiff(a, b);
      ASSERT_NE(merge, nullptr);
      jnode* copy = jnode_Duplicate(a, 1);
      EXPECT_EQ(jnode_PatchApply(&copy, patch, nullptr), jnode_PatchOk);
      EXPECT_TRUE(jnode_Compare(copy, b, 1));
      jnode_Delete(copy);
      copy = jnode_Duplicate(a, 1);
      EXPECT_EQ(jnode_MergePatchApply(&copy, merge), jnode_PatchOk);
      EXPECT_TRUE(jnode_Compare(copy, b, 1));
      jnode_Delete(copy);
      jnode_Delete(merge);
      jnode_Delete(patch);
    });
    jnode_Delete(b);
    jnode_Delete(a);
  }
  test_alloc::install();
}

// ------------------------------------------------------------------------
// Allocation failures: each allocation of each function fails in turn.

TEST_F(PointerTest, AllocationFailures) {
  jnode* doc = Parse(R"({"a":[1,{"b~/":[true]}]})");
  const jnode* target = jnode_PointerGet(doc, "/a/1/b~0~1/0");
  ASSERT_NE(target, nullptr);
  // The first function makes one attempt and returns whether it succeeded; the second takes a
  // snapshot of what a failed attempt must leave as it was. The text is compared too, so that a
  // shortened pointer does not pass as a success.
  ExpectCleanFailures(
      [&] {
        char* text = jnode_PointerOf(doc, target);
        const bool ok = text != nullptr && std::strcmp(text, "/a/1/b~0~1/0") == 0;
        jnode_free(text);
        return ok;
      },
      [&] { return SnapshotOf({doc}); });
  jnode_Delete(doc);
}

TEST_F(PatchTest, AllocationFailures) {
  jnode* doc = Parse(R"({"a":[1,"two",{"x":null}],"b":{"k":"v","q":[0]},"c":true})");
  jnode* patch = Parse(R"([{"op":"add","path":"/a/1","value":{"new":[1,2]}},
      {"op":"remove","path":"/c"},{"op":"replace","path":"/b/k","value":"w"},
      {"op":"move","from":"/b/q","path":"/a/-"},{"op":"copy","from":"/a/0","path":"/b/c"},
      {"op":"test","path":"/b/k","value":"w"},{"op":"move","from":"/a/2","path":"/moved"},
      {"op":"add","path":"","value":{"root":true}},{"op":"add","path":"/r","value":1}])");
  // A successful run changes the document, so this copy is kept to restore it through the third
  // function passed below.
  jnode* original = jnode_Duplicate(doc, 1);
  ExpectCleanFailures(
      [&] {
        jnode* root = doc;
        const int code = jnode_PatchApply(&doc, patch, nullptr);
        if (code == jnode_PatchOk) return true;
        // Running out of memory must be reported as such. An allocation failure that came out as
        // NotFound, for instance, would mislead the caller about the patch.
        EXPECT_EQ(code, jnode_PatchNoMemory);
        EXPECT_EQ(doc, root);
        return false;
      },
      [&] { return SnapshotOf({doc, patch}); },
      [&] {
        EXPECT_TRUE(SameValue(doc, R"({"root":true,"r":1})"));
        jnode_Delete(doc);
        doc = jnode_Duplicate(original, 1);
      });
  jnode_Delete(original);
  jnode_Delete(patch);
  jnode_Delete(doc);
}

// In the test above the root is replaced near the end, which hides what the earlier operations
// did. Here they remain visible in the result.
TEST_F(PatchTest, AllocationFailuresWithoutRootChange) {
  jnode* doc = Parse(R"({"a":[1,"two",{"x":null}],"b":{"k":"v","q":[0]},"c":true})");
  jnode* patch = Parse(R"([{"op":"add","path":"/a/1","value":{"new":[1,2]}},
      {"op":"remove","path":"/c"},{"op":"replace","path":"/b/k","value":"w"},
      {"op":"move","from":"/b/q","path":"/a/-"},{"op":"copy","from":"/a/0","path":"/b/c"},
      {"op":"move","from":"/a/2","path":"/moved"},{"op":"move","from":"/moved","path":"/a/0"}])");
  jnode* original = jnode_Duplicate(doc, 1);
  // The list goes from [1,"two",{"x":null}] to [1,{"new":[1,2]},"two",{"x":null},[0]]. Then "two"
  // leaves for /moved and comes back at index 0. "c" inside "b" is the copy of /a/0, taken while
  // that was still 1.
  const char* const result =
      R"({"a":["two",1,{"new":[1,2]},{"x":null},[0]],"b":{"k":"w","c":1}})";
  ExpectCleanFailures(
      [&] { return jnode_PatchApply(&doc, patch, nullptr) == jnode_PatchOk; },
      [&] { return SnapshotOf({doc, patch}); },
      [&] {
        EXPECT_TRUE(SameValue(doc, result)) << Compact(doc);
        jnode_Delete(doc);
        doc = jnode_Duplicate(original, 1);
      });
  jnode_Delete(original);
  jnode_Delete(patch);
  jnode_Delete(doc);
}

TEST_F(MergePatchTest, AllocationFailures) {
  // The first patch brings together a replaced value, removals, objects made new with a null
  // dropped inside them, and a copied array. The second replaces the root itself.
  const char* const patches[] = {
      R"({"a":{"b":"d","c":null,"n":{"deep":{"x":null,"y":[1]}}},"z":null,"w":[1,{"q":2}]})",
      R"(["replaced"])",
  };
  for (const char* text : patches) {
    jnode* doc = Parse(R"({"a":{"b":"c","c":1},"z":0,"keep":"k"})");
    jnode* patch = Parse(text);
    jnode* original = jnode_Duplicate(doc, 1);
    ExpectCleanFailures(
        [&] {
          const int code = jnode_MergePatchApply(&doc, patch);
          EXPECT_TRUE(code == jnode_PatchOk || code == jnode_PatchNoMemory);
          return code == jnode_PatchOk;
        },
        [&] { return SnapshotOf({doc, patch}); },
        [&] {
          jnode_Delete(doc);
          doc = jnode_Duplicate(original, 1);
        });
    jnode_Delete(original);
    jnode_Delete(patch);
    jnode_Delete(doc);
  }
}

TEST_F(DiffTest, AllocationFailures) {
  jnode* a = Parse(R"({"a":[1,2,3,{"x":"y"},5],"b":{"k":"v","~":1},"gone":0,
                      "big":{"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9}})");
  jnode* b = Parse(R"({"a":[1,3,{"x":"z"},5,6],"b":{"k":"w","~":1},"new":[null],
                      "big":{"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":0}})");
  for (bool merge : {false, true}) {
    SCOPED_TRACE(merge ? "merge patch diff" : "patch diff");
    // No function to restore the trees is needed, because both diffs only read `a` and `b`; the
    // snapshot holds them to that. The patch is deleted within the attempt, so a successful run
    // leaves no blocks behind.
    ExpectCleanFailures(
        [&] {
          jnode* patch = merge ? jnode_MergePatchDiff(a, b) : jnode_PatchDiff(a, b);
          const bool ok = patch != nullptr;
          jnode_Delete(patch);
          return ok;
        },
        [&] { return SnapshotOf({a, b}); });
  }
  jnode_Delete(b);
  jnode_Delete(a);
}

}  // namespace
