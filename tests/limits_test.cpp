// The limits on both sides: the reader's nesting limit and its failure
// position, deep trees through the printers, Duplicate, Compare and Delete,
// empty inputs, zero and negative lengths, and a null for every pointer
// argument of every public function.
//
// The printers, Duplicate, Compare and jnode_Delete are iterative and take
// any depth (deep_test takes them to a million levels on a small stack);
// here they take kSupportedDepth (20 000) levels. Formatted text of n nested
// objects holds about n * n / 2 indentation tabs, so that layout meets the
// 2 GiB print limit near 65 000 levels.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "jnode/jnode.h"
#include "stack_thread.h"
#include "test_alloc.h"
#include "tree_check.h"
#ifdef JNODE_HAVE_DEMO_RECORDS
#include "mc_usr_def.h"
#include "vsk.h"
#endif

namespace {

constexpr int kNestingLimit = JNODE_NESTING_LIMIT;
constexpr long kSupportedDepth = 20000;
// Five times the depth used for printing and copying, because the release is tried on deeper trees
// than the other operations here.
constexpr long kDeleteDepth = 100000;


// `depth` nested containers built through the API from the inside out, the
// innermost holding the Int 1; objects nest under the key "k".
jnode* Nest(long depth, bool objects) {
  jnode* item = jnode_CreateInt(1);
  for (long i = 0; i < depth; ++i) {
    jnode* outer = objects ? jnode_CreateObject() : jnode_CreateArray();
    // item owns every level built so far, so one delete releases the partial tree.
    if (outer == nullptr) {
      jnode_Delete(item);
      return nullptr;
    }
    if (objects) {
      jnode_AddItemToObject(outer, "k", item);
    } else {
      jnode_AddItemToArray(outer, item);
    }
    // The finished container becomes the content of the next one. Nest(2, true) therefore gives
    // {"k":{"k":1}}, and a depth of 0 gives the bare Int.
    item = outer;
  }
  return item;
}

std::string Text(char* printed) {
  // Takes ownership of the printed text and frees it, so a print call can be passed in directly
  // without a leak. A failed print becomes "<null>", which shows up in a comparison instead of
  // crashing it.
  std::string out = printed != nullptr ? printed : "<null>";
  jnode_free(printed);
  return out;
}

// The compact text of Nest(depth, objects).
std::string NestText(long depth, bool objects) {
  std::string out;
  // An object level takes five characters to open and one to close, and the final 1 is the
  // innermost value. Depth 20000 needs 120001 characters; arrays need less.
  out.reserve(static_cast<size_t>(depth) * 6 + 1);
  for (long i = 0; i < depth; ++i) out += objects ? "{\"k\":" : "[";
  out += "1";
  for (long i = 0; i < depth; ++i) out += objects ? "}" : "]";
  return out;
}

// One way of nesting, given as text that can be repeated. The number of levels per repetition is
// not stored, so tests that need it recognise the mixed form by its opening text.
struct Nesting {
  const char* name;
  std::string open;   // one level's opening text
  std::string close;  // one level's closing text
};

const Nesting kNestings[] = {
    {"arrays", "[", "]"},
    {"objects", "{\"k\":", "}"},
    {"mixed", "[{\"k\":", "}]"},  // two levels per repetition
};

// Nested(arrays, 2) gives "[[null]]": all the openings, then the inner value, then all the
// closings.
std::string Nested(const Nesting& n, int repetitions, const char* inner = "null") {
  std::string out;
  for (int i = 0; i < repetitions; ++i) out += n.open;
  out += inner;
  for (int i = 0; i < repetitions; ++i) out += n.close;
  return out;
}

// Offset of the n-th opening bracket (1-based); these texts hold no strings
// with brackets in them.
size_t OpeningBracket(const std::string& text, int n) {
  for (size_t i = 0; i < text.size(); ++i) {
    // n is lowered only on a bracket, because && skips the right side for other characters. In
    // "[{" with n = 2, the first bracket leaves 1 and the second reaches 0, giving offset 1.
    if ((text[i] == '[' || text[i] == '{') && --n == 0) return i;
  }
  return std::string::npos;
}

TEST(Limits, NestingLimitAcceptsOneThousandAndRejectsTheNext) {
  for (const Nesting& n : kNestings) {
    SCOPED_TRACE(n.name);
    // Levels added by one repetition. It turns the limit into a repetition count and decides how
    // one further level is put on.
    const int per = n.open == "[{\"k\":" ? 2 : 1;
    const int reps = kNestingLimit / per;
    std::string ok = Nested(n, reps);
    // The division drops a level when the limit is odd and the form is mixed. With a limit of 7 it
    // gives 3 repetitions, 6 levels, and the extra array makes 7.
    if (per * reps < kNestingLimit) ok = "[" + ok + "]";  // an odd limit, mixed
    jnode* tree = jnode_Parse(ok.c_str());
    ASSERT_NE(tree, nullptr);
    // A successful parse must leave the failure record empty, so a null here can be read as
    // success.
    EXPECT_EQ(jnode_GetErrorPtr(), nullptr);
    EXPECT_EQ(Text(jnode_PrintUnformatted(tree)), ok);
    jnode_Delete(tree);

    // One level more: the failure lies on the opening bracket of the level past the limit.
    const std::string deeper = per == 2 ? "[" + ok + "]" : n.open + ok + n.close;
    const char* end = nullptr;
    // The mixed form is deepened by a single array, since its own opening text would add two
    // levels and pass the limit by more than one. The text is kept in a named string because the
    // failure position points into it.
    EXPECT_EQ(jnode_ParseWithOpts(deeper.c_str(), &end, 0), nullptr);
    ASSERT_NE(jnode_GetErrorPtr(), nullptr);
    EXPECT_EQ(static_cast<size_t>(jnode_GetErrorPtr() - deeper.c_str()),
              OpeningBracket(deeper, kNestingLimit + 1));
    // The end pointer receives the same position on failure, so a caller can find the fault
    // without the separate record.
    EXPECT_EQ(end, jnode_GetErrorPtr());
  }
}

TEST(Limits, HundredThousandOpeningBracketsFailAtTheLimit) {
  for (const char* open : {"[", "{\"a\":"}) {
    SCOPED_TRACE(open);
    std::string text;
    // None of the brackets is closed, so the text is also incomplete. The reader must stop at the
    // limit and never get as far as that second fault.
    for (int i = 0; i < 100000; ++i) text += open;
    EXPECT_EQ(jnode_ParseWithLength(text.data(), text.size()), nullptr);
    ASSERT_NE(jnode_GetErrorPtr(), nullptr);
    // The position depends on the width of one opening: offset kNestingLimit for "[" and 5 *
    // kNestingLimit for {"a":, which is five characters long.
    EXPECT_EQ(static_cast<size_t>(jnode_GetErrorPtr() - text.data()),
              OpeningBracket(text, kNestingLimit + 1));
  }
}

// A parsed tree of the largest depth goes through every tree operation, and
// Compare of nested objects takes time linear in the depth (it used to
// compare each member twice per level: 2^JNODE_NESTING_LIMIT steps).
TEST(Limits, TreeAtTheNestingLimitPrintsDuplicatesComparesAndDeletes) {
  // Must come before the first allocation, so that the block counts at the end of the test cover
  // everything made in it.
  test_alloc::Scope counting;
  for (const Nesting& n : kNestings) {
    SCOPED_TRACE(n.name);
    const int per = n.open == "[{\"k\":" ? 2 : 1;
    const std::string text = Nested(n, kNestingLimit / per, "\"leaf\"");
    jnode* tree = jnode_Parse(text.c_str());
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(ListsAreSound(tree));
    EXPECT_EQ(Text(jnode_PrintUnformatted(tree)), text);

    const std::string formatted = Text(jnode_Print(tree));
    // Reading the formatted text back shows that layout changes no content. Its depth is
    // unchanged, so it is still within the limit.
    jnode* reread = jnode_Parse(formatted.c_str());
    ASSERT_NE(reread, nullptr);
    EXPECT_TRUE(jnode_Compare(tree, reread, 1));
    EXPECT_TRUE(jnode_Compare(reread, tree, 0));
    jnode_Delete(reread);

    jnode* copy = jnode_Duplicate(tree, 1);
    ASSERT_NE(copy, nullptr);
    // The original goes first on purpose. If the copy shared any text or child with it, the print
    // below would use freed memory.
    jnode_Delete(tree);
    EXPECT_EQ(Text(jnode_PrintUnformatted(copy)), text);
    jnode_Delete(copy);
  }
  EXPECT_EQ(test_alloc::live_blocks(), 0u);
  EXPECT_EQ(test_alloc::bad_frees(), 0u);
}

TEST(Limits, DeleteTakesTreesFarDeeperThanTheReaderAllows) {
  test_alloc::Scope counting;
  for (bool objects : {false, true}) {
    // Runs on a thread stack of fixed size. Eight MiB shared by 100000 levels is under 84 bytes
    // each, so a release that called itself once per level would run out of stack.
    OnStack(kEightMiB, [&] {
      jnode* tree = Nest(kDeleteDepth, objects);
      ASSERT_NE(tree, nullptr);
      jnode_Delete(tree);
    });
  }
  // A long sibling list and a deep tree below a reference-holding root.
  jnode* wide = jnode_CreateArray();
  // Children alternate between {"k":1} for even i and [1] for odd i, so the release has to go down
  // and come back 100000 times.
  for (int i = 0; i < kDeleteDepth; ++i) jnode_AddItemToArray(wide, Nest(1, i % 2 == 0));
  // Put last, so the deep tree is reached only after the whole sibling list has been walked.
  jnode_AddItemToArray(wide, Nest(kDeleteDepth, true));
  EXPECT_EQ(jnode_GetArraySize(wide), kDeleteDepth + 1);
  OnStack(kEightMiB, [&] { jnode_Delete(wide); });
  EXPECT_EQ(test_alloc::live_blocks(), 0u);
  EXPECT_EQ(test_alloc::bad_frees(), 0u);
}

TEST(Limits, PrintersDuplicateAndCompareHandleTheSupportedDepth) {
  for (bool objects : {false, true}) {
    SCOPED_TRACE(objects ? "objects" : "arrays");
    const std::string expected = NestText(kSupportedDepth, objects);
    OnStack(kEightMiB, [&] {
      jnode* tree = Nest(kSupportedDepth, objects);
      ASSERT_NE(tree, nullptr);
      EXPECT_EQ(Text(jnode_PrintUnformatted(tree)), expected);
      // The starting size of 16 is far below the 40001 characters of the array text, so the buffer
      // has to grow many times without losing what is already written.
      EXPECT_EQ(Text(jnode_PrintBuffered(tree, 16, 0)), expected);
      // One byte for the terminator and one to spare. The length is passed as an int, hence the
      // cast below.
      std::vector<char> buffer(expected.size() + 2);
      ASSERT_TRUE(jnode_PrintPreallocated(tree, buffer.data(), static_cast<int>(buffer.size()), 0));
      EXPECT_EQ(std::string(buffer.data()), expected);
      if (!objects) {  // arrays add no indentation: the formatted text is the same
        EXPECT_EQ(Text(jnode_Print(tree)), expected);
      }

      jnode* copy = jnode_Duplicate(tree, 1);
      ASSERT_NE(copy, nullptr);
      // Compared in both directions and in both case modes, since equality must not depend on
      // which tree comes first.
      EXPECT_TRUE(jnode_Compare(tree, copy, 1));
      EXPECT_TRUE(jnode_Compare(copy, tree, 0));
      // A difference at the very bottom is found.
      jnode* bottom = copy;
      while (bottom->child != nullptr) bottom = bottom->child;
      // Only valueint changes and valuedouble stays at 1, so the comparison of Int items must look
      // at valueint and must really reach the lowest level.
      bottom->valueint = 2;
      EXPECT_FALSE(jnode_Compare(tree, copy, 1));
      jnode_Delete(copy);
      jnode_Delete(tree);
    });
  }
}

// Formatted objects: n levels print about n * n / 2 tabs; a depth whose text
// stays small checks the layout at depth, the supported depth holds for
// arrays that end in one object.
TEST(Limits, FormattedPrintAtDepth) {
  OnStack(kEightMiB, [] {
    constexpr long kDepth = 2000;
    jnode* tree = Nest(kDepth, true);
    ASSERT_NE(tree, nullptr);
    std::string expected;
    // Each level opens a line, indents by its own depth and puts a tab after the colon; each
    // closing brace is indented one less. Depth 2 gives "{\n\t\"k\":\t{\n\t\t\"k\":\t1\n\t}\n}".
    for (long level = 1; level <= kDepth; ++level) {
      expected += "{\n" + std::string(level, '\t') + "\"k\":\t";
    }
    expected += "1";
    for (long level = kDepth; level >= 1; --level) {
      expected += "\n" + std::string(level - 1, '\t') + "}";
    }
    EXPECT_EQ(Text(jnode_Print(tree)), expected);
    jnode_Delete(tree);

    jnode* arrays = Nest(kSupportedDepth, false);
    jnode* bottom = arrays;
    while (bottom->child->child != nullptr) bottom = bottom->child;
    jnode* object = jnode_CreateObject();
    jnode_AddIntToObject(object, "x", 1);
    // The loop above stops at the innermost array, not at the Int, because the replace needs the
    // parent as well as the child it swaps out.
    jnode_ReplaceItemViaPointer(bottom, bottom->child, object);
    const std::string deep = Text(jnode_Print(arrays));
    // Array levels add no line breaks but still count toward the indentation. The object lies
    // below 20000 arrays, so its member gets 20001 tabs and its closing brace 20000.
    const std::string inner = "{\n" + std::string(kSupportedDepth + 1, '\t') + "\"x\":\t1\n" +
                              std::string(kSupportedDepth, '\t') + "}";
    EXPECT_EQ(deep, std::string(kSupportedDepth, '[') + inner + std::string(kSupportedDepth, ']'));
    jnode_Delete(arrays);
  });
}

TEST(Limits, EmptyInputs) {
  const char empty[] = "";
  EXPECT_EQ(jnode_Parse(empty), nullptr);
  // The failure record points at the start of the text rather than being null, so an empty text
  // can be told from a successful parse.
  EXPECT_EQ(jnode_GetErrorPtr(), empty);
  EXPECT_EQ(jnode_ParseWithLength(empty, 0), nullptr);
  EXPECT_EQ(jnode_GetErrorPtr(), empty);
  const char* end = nullptr;
  EXPECT_EQ(jnode_ParseWithLengthOpts(empty, 0, &end, 1), nullptr);
  EXPECT_EQ(end, empty);
  const char spaces[] = " \t\r\n";
  EXPECT_EQ(jnode_Parse(spaces), nullptr);
  EXPECT_EQ(jnode_GetErrorPtr(), spaces + 4);  // the terminator, inside the text

  // Minifying rewrites the text in place, so it needs a writable array and not a literal.
  char text[] = "";
  jnode_Minify(text);
  EXPECT_STREQ(text, "");
  char blank[] = "  /* only a comment */ ";
  jnode_Minify(blank);
  EXPECT_STREQ(blank, "");

  jnode* string = jnode_CreateString("");
  EXPECT_EQ(Text(jnode_Print(string)), "\"\"");
  // Zero characters fit in a text of zero characters, so the same block is returned. Null would
  // mean a refusal.
  EXPECT_EQ(jnode_SetValuestring(string, ""), string->valuestring);
  jnode* raw = jnode_CreateRaw("");
  // Raw text is printed as it stands, so an empty one prints as nothing. That is still a
  // successful print, as Text would turn a null into "<null>".
  EXPECT_EQ(Text(jnode_PrintUnformatted(raw)), "");
  jnode* object = jnode_CreateObject();
  // The empty key is an ordinary key: not found while no member has it, and found once one is
  // added under it.
  EXPECT_EQ(jnode_GetObjectItem(object, ""), nullptr);
  // The object owns string from here on, which is why string has no delete of its own below.
  ASSERT_NE(jnode_AddItemToObject(object, "", string), 0);
  EXPECT_EQ(jnode_GetObjectItem(object, ""), string);
  EXPECT_EQ(Text(jnode_PrintUnformatted(object)), "{\"\":\"\"}");
  jnode* array = jnode_CreateArray();
  EXPECT_EQ(jnode_GetArraySize(array), 0);
  EXPECT_EQ(jnode_GetArrayItem(array, 0), nullptr);
  EXPECT_EQ(jnode_DetachItemFromArray(array, 0), nullptr);
  // Index 0 of an empty array names nothing to replace, so the call fails and raw stays with the
  // test, which deletes it at the end.
  EXPECT_FALSE(jnode_ReplaceItemInArray(array, 0, raw));
  EXPECT_TRUE(jnode_Compare(array, array, 1));
  jnode* copy = jnode_Duplicate(array, 1);
  EXPECT_TRUE(jnode_Compare(array, copy, 1));
  jnode_Delete(copy);
  jnode_Delete(array);
  jnode_Delete(object);
  jnode_Delete(raw);
}

TEST(Limits, ZeroAndNegativeLengths) {
  // Static storage lets the lambdas below name these arrays without capturing them.
  static const int ints[] = {1};
  static const float floats[] = {1.0f};
  static const double doubles[] = {1.0};
  static const char* const strings[] = {"a"};
  const std::function<jnode*(int)> makers[] = {
      [](int n) { return jnode_CreateIntArray(ints, n); },
      [](int n) { return jnode_CreateFloatArray(floats, n); },
      [](int n) { return jnode_CreateDoubleArray(doubles, n); },
      [](int n) { return jnode_CreateStringArray(strings, n); },
  };
  for (const auto& make : makers) {
    jnode* none = make(0);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(Text(jnode_PrintUnformatted(none)), "[]");
    jnode_Delete(none);
    EXPECT_EQ(make(-1), nullptr);
    // INT32_MIN is the one negative int whose sign cannot be flipped, so a check that negated the
    // count would go wrong here.
    EXPECT_EQ(make(INT32_MIN), nullptr);
  }

  jnode* array = jnode_Parse("[1,2]");
  jnode* item = jnode_CreateNull();
  for (int negative : {-1, INT32_MIN}) {
    EXPECT_EQ(jnode_GetArrayItem(array, negative), nullptr);
    EXPECT_EQ(jnode_DetachItemFromArray(array, negative), nullptr);
    // This call returns nothing, so the print after the loop is what shows that no element was
    // removed.
    jnode_DeleteItemFromArray(array, negative);
    // A negative position is refused, not taken as the front. Since the insert and both replace
    // calls fail, the item is never handed over and is deleted once below.
    EXPECT_FALSE(jnode_InsertItemInArray(array, negative, item));
    EXPECT_FALSE(jnode_ReplaceItemInArray(array, negative, item));
    EXPECT_EQ(jnode_PrintBuffered(array, negative, 1), nullptr);
    char buffer[16];
    EXPECT_FALSE(jnode_PrintPreallocated(array, buffer, negative, 0));
  }
  EXPECT_EQ(Text(jnode_PrintUnformatted(array)), "[1,2]");
  EXPECT_EQ(jnode_GetArrayItem(array, 2), nullptr);
  EXPECT_FALSE(jnode_ReplaceItemInArray(array, 2, item));  // never appends
  char buffer[1];
  EXPECT_FALSE(jnode_PrintPreallocated(array, buffer, 0, 0));
  // Starting sizes of 0 and 1 are accepted, unlike a negative one, and the buffer grows from
  // there. The second call asks for the formatted layout, which puts a space after the comma.
  EXPECT_EQ(Text(jnode_PrintBuffered(array, 0, 0)), "[1,2]");
  EXPECT_EQ(Text(jnode_PrintBuffered(array, 1, 1)), "[1, 2]");
  jnode_Delete(item);
  jnode_Delete(array);

  const char text[] = "[1]";
  const char* end = nullptr;
  // The length rules, not the terminator: with 0 nothing is read although "[1]" follows, and the
  // end pointer stays at the start.
  EXPECT_EQ(jnode_ParseWithLengthOpts(text, 0, &end, 0), nullptr);
  EXPECT_EQ(end, text);
  jnode* one = jnode_ParseWithLength(text, 3);  // no terminator needed
  EXPECT_EQ(Text(jnode_PrintUnformatted(one)), "[1]");
  jnode_Delete(one);
  EXPECT_EQ(jnode_ParseWithLength(text, 2), nullptr);
  // Only "[1" was visible, and the failure is placed on its last character at offset 1, not past
  // it, so the position stays inside the given length.
  EXPECT_EQ(jnode_GetErrorPtr(), text + 1);
}

// Every public function given a null for each pointer it takes: the failure
// value, no change to the other arguments, no crash.
TEST(Limits, NullForEveryPointerArgument) {
  test_alloc::Scope counting;
  jnode* object = jnode_Parse("{\"a\":[1],\"b\":\"s\"}");
  ASSERT_NE(object, nullptr);
  jnode* item = jnode_CreateInt(3);
  // The text of the tree before any null call. It is compared again near the end, which covers the
  // calls that return nothing.
  const std::string before = Text(jnode_PrintUnformatted(object));

  // Create: texts and lists.
  EXPECT_EQ(jnode_CreateString(nullptr), nullptr);
  EXPECT_EQ(jnode_CreateRaw(nullptr), nullptr);
  EXPECT_EQ(jnode_CreateIntArray(nullptr, 1), nullptr);
  EXPECT_EQ(jnode_CreateFloatArray(nullptr, 1), nullptr);
  EXPECT_EQ(jnode_CreateDoubleArray(nullptr, 1), nullptr);
  EXPECT_EQ(jnode_CreateStringArray(nullptr, 1), nullptr);
  const char* with_null[] = {"a", nullptr};
  EXPECT_EQ(jnode_CreateStringArray(with_null, 2), nullptr);
  // References accept null and store it: an empty text or list.
  const std::pair<jnode*, const char*> references[] = {
      {jnode_CreateStringReference(nullptr), "\"\""},
      {jnode_CreateObjectReference(nullptr), "{}"},
      {jnode_CreateArrayReference(nullptr), "[]"},
  };
  for (const auto& [reference, text] : references) {
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(Text(jnode_PrintUnformatted(reference)), text);
    jnode_Delete(reference);
  }

  // Add.
  EXPECT_FALSE(jnode_AddItemToArray(nullptr, item));
  EXPECT_FALSE(jnode_AddItemToArray(object, nullptr));
  // The functions in each such list share one signature, so plain pointers are enough. The adders
  // below differ in their parameters and need lambdas wrapped in std::function.
  for (auto add : {jnode_AddItemToObject, jnode_AddItemToObjectCS}) {
    EXPECT_FALSE(add(nullptr, "k", item));
    EXPECT_FALSE(add(object, nullptr, item));
    EXPECT_FALSE(add(object, "k", nullptr));
  }
  EXPECT_FALSE(jnode_AddItemReferenceToArray(nullptr, item));
  EXPECT_FALSE(jnode_AddItemReferenceToArray(object, nullptr));
  EXPECT_FALSE(jnode_AddItemReferenceToObject(nullptr, "k", item));
  EXPECT_FALSE(jnode_AddItemReferenceToObject(object, nullptr, item));
  EXPECT_FALSE(jnode_AddItemReferenceToObject(object, "k", nullptr));
  const std::function<jnode*(jnode*, const char*)> adders[] = {
      jnode_AddNullToObject,
      jnode_AddTrueToObject,
      jnode_AddFalseToObject,
      [](jnode* o, const char* k) { return jnode_AddBoolToObject(o, k, 1); },
      [](jnode* o, const char* k) { return jnode_AddIntToObject(o, k, 1); },
      [](jnode* o, const char* k) { return jnode_AddNumberToObject(o, k, 1.0); },
      [](jnode* o, const char* k) { return jnode_AddStringToObject(o, k, "v"); },
      [](jnode* o, const char* k) { return jnode_AddRawToObject(o, k, "1"); },
      jnode_AddObjectToObject,
      jnode_AddArrayToObject,
  };
  for (const auto& add : adders) {
    EXPECT_EQ(add(nullptr, "k"), nullptr);
    // With a null key the value may already have been created when the add fails, and it must then
    // be released. The live-block count at the end would show a loss.
    EXPECT_EQ(add(object, nullptr), nullptr);
  }
  EXPECT_EQ(jnode_AddStringToObject(object, "k", nullptr), nullptr);
  EXPECT_EQ(jnode_AddRawToObject(object, "k", nullptr), nullptr);

  // Lookup, kinds and values.
  EXPECT_EQ(jnode_GetArraySize(nullptr), 0);
  EXPECT_EQ(jnode_GetArrayItem(nullptr, 0), nullptr);
  for (auto get : {jnode_GetObjectItem, jnode_GetObjectItemCaseSensitive}) {
    EXPECT_EQ(get(nullptr, "a"), nullptr);
    EXPECT_EQ(get(object, nullptr), nullptr);
  }
  EXPECT_FALSE(jnode_HasObjectItem(nullptr, "a"));
  EXPECT_FALSE(jnode_HasObjectItem(object, nullptr));
  for (auto is :
       {jnode_IsInvalid, jnode_IsFalse, jnode_IsTrue, jnode_IsBool, jnode_IsNull, jnode_IsInt,
        jnode_IsNumber, jnode_IsString, jnode_IsArray, jnode_IsObject, jnode_IsRaw}) {
    EXPECT_EQ(is(nullptr), 0);
  }
  EXPECT_EQ(jnode_GetStringValue(nullptr), nullptr);
  EXPECT_TRUE(std::isnan(jnode_GetNumberValue(nullptr)));
  EXPECT_TRUE(std::isnan(jnode_SetNumberHelper(nullptr, 1.0)));
  EXPECT_EQ(jnode_SetValuestring(nullptr, "x"), nullptr);
  // b belongs to the object and is only borrowed. It serves as a valid argument below so that the
  // null beside it is the only reason for each refusal.
  jnode* b = jnode_GetObjectItem(object, "b");
  EXPECT_EQ(jnode_SetValuestring(b, nullptr), nullptr);

  // Surgery.
  jnode_Delete(nullptr);
  EXPECT_EQ(jnode_DetachItemViaPointer(nullptr, b), nullptr);
  EXPECT_EQ(jnode_DetachItemViaPointer(object, nullptr), nullptr);
  EXPECT_EQ(jnode_DetachItemFromArray(nullptr, 0), nullptr);
  for (auto detach : {jnode_DetachItemFromObject, jnode_DetachItemFromObjectCaseSensitive}) {
    EXPECT_EQ(detach(nullptr, "a"), nullptr);
    EXPECT_EQ(detach(object, nullptr), nullptr);
  }
  jnode_DeleteItemFromArray(nullptr, 0);
  for (auto remove : {jnode_DeleteItemFromObject, jnode_DeleteItemFromObjectCaseSensitive}) {
    remove(nullptr, "a");
    remove(object, nullptr);
  }
  EXPECT_FALSE(jnode_InsertItemInArray(nullptr, 0, item));
  EXPECT_FALSE(jnode_InsertItemInArray(object, 0, nullptr));
  EXPECT_FALSE(jnode_ReplaceItemViaPointer(nullptr, b, item));
  EXPECT_FALSE(jnode_ReplaceItemViaPointer(object, nullptr, item));
  EXPECT_FALSE(jnode_ReplaceItemViaPointer(object, b, nullptr));
  EXPECT_FALSE(jnode_ReplaceItemInArray(nullptr, 0, item));
  EXPECT_FALSE(jnode_ReplaceItemInArray(object, 0, nullptr));
  for (auto replace : {jnode_ReplaceItemInObject, jnode_ReplaceItemInObjectCaseSensitive}) {
    EXPECT_FALSE(replace(nullptr, "a", item));
    EXPECT_FALSE(replace(object, nullptr, item));
    EXPECT_FALSE(replace(object, "a", nullptr));
  }

  // Copy and compare.
  EXPECT_EQ(jnode_Duplicate(nullptr, 1), nullptr);
  EXPECT_EQ(jnode_Duplicate(nullptr, 0), nullptr);
  EXPECT_FALSE(jnode_Compare(nullptr, object, 1));
  EXPECT_FALSE(jnode_Compare(object, nullptr, 0));
  // Two nulls do not count as equal: there is no item on either side to compare.
  EXPECT_FALSE(jnode_Compare(nullptr, nullptr, 1));

  // Parse: a null text records nothing and leaves the end pointer alone.
  const char bad[] = "[";
  EXPECT_EQ(jnode_Parse(bad), nullptr);
  const char* error = jnode_GetErrorPtr();
  // Given a value that is not null, so that both a write and a reset to null would be noticed.
  const char* end = bad;
  EXPECT_EQ(jnode_Parse(nullptr), nullptr);
  EXPECT_EQ(jnode_ParseWithOpts(nullptr, &end, 1), nullptr);
  EXPECT_EQ(jnode_GetErrorPtr(), error) << "a null text changed the failure record";
  EXPECT_EQ(end, bad);
  // The calls that take a length treat the failure record differently. After them it is null,
  // while the two calls above left the earlier failure in place; all of them leave the end pointer
  // alone.
  EXPECT_EQ(jnode_ParseWithLength(nullptr, 4), nullptr);
  EXPECT_EQ(jnode_ParseWithLengthOpts(nullptr, 4, &end, 0), nullptr);
  EXPECT_EQ(end, bad);
  EXPECT_EQ(jnode_GetErrorPtr(), nullptr);

  // Print and minify.
  EXPECT_EQ(jnode_Print(nullptr), nullptr);
  EXPECT_EQ(jnode_PrintUnformatted(nullptr), nullptr);
  EXPECT_EQ(jnode_PrintBuffered(nullptr, 16, 1), nullptr);
  char buffer[32];
  EXPECT_FALSE(jnode_PrintPreallocated(nullptr, buffer, sizeof buffer, 1));
  EXPECT_FALSE(jnode_PrintPreallocated(object, nullptr, sizeof buffer, 1));
  jnode_Minify(nullptr);
  jnode_free(nullptr);

  EXPECT_EQ(Text(jnode_PrintUnformatted(object)), before) << "a call with a null changed the tree";
  EXPECT_TRUE(ListsAreSound(object));
  // Every add, insert and replace given this item was refused, so it is still owned here and is
  // deleted apart from the object.
  jnode_Delete(item);
  jnode_Delete(object);
  EXPECT_EQ(test_alloc::live_blocks(), 0u);
  EXPECT_EQ(test_alloc::bad_frees(), 0u);
}

#ifdef JNODE_HAVE_DEMO_RECORDS
// The converters: a null tree reads as an object without members (all zero),
// and a null record gives no tree.
TEST(Limits, ConvertersTakeNull) {
  // Both converters work through void pointers, so four unrelated record types can share one loop.
  // size tells the loop how many bytes of the record to check.
  struct Pair {
    jnode* (*to_json)(void*);
    void* (*to_struct)(jnode*);
    size_t size;
  };
  const Pair pairs[] = {
      {struct_to_json_McUsrInfoT, json_to_struct_McUsrInfoT, sizeof(McUsrInfoT)},
      {struct_to_json_McBaseOrdrT, json_to_struct_McBaseOrdrT, sizeof(McBaseOrdrT)},
      {struct_to_json_McBaseOrdrArrayT, json_to_struct_McBaseOrdrArrayT, sizeof(McBaseOrdrArrayT)},
      {struct_to_json_McOcoBaseOrdrT, json_to_struct_McOcoBaseOrdrT, sizeof(McOcoBaseOrdrT)},
  };
  // Comes before the loop because the records are released through vskHook.
  vsk_init(nullptr);
  for (const Pair& pair : pairs) {
    testing::internal::CaptureStdout();  // the nested readers warn about the missing keys
    void* record = pair.to_struct(nullptr);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(record, nullptr);
    const std::vector<unsigned char> zero(pair.size, 0);
    // Compares every byte, padding included, so the record must have been cleared as a whole and
    // not only field by field.
    EXPECT_EQ(std::memcmp(record, zero.data(), pair.size), 0);
    // The caller owns the record and returns it through the hook's own free function, not through
    // jnode_free.
    vskHook.free_fn(record);
    EXPECT_EQ(pair.to_json(nullptr), nullptr);
  }
}
#endif

}  // namespace
