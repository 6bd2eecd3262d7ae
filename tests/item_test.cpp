// Creation, adding, lookup, values, release and version of the document
// model, with an allocation-failure sweep over every allocating function.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "jnode/jnode.h"
#include "model_check.h"
#include "test_alloc.h"
#include "tree_check.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int64_t kMax = INT64_MAX;
constexpr int64_t kMin = INT64_MIN;

using Model = ModelTest;

// Tests the four links only. An item that has been added somewhere fails it, even as an only
// child, because the head of a child list has prev pointing at the last child, here itself.
// valuestring is left out because String and Raw items carry a text from the start.
bool IsBare(const jnode* item) {
  return item->next == nullptr && item->prev == nullptr && item->child == nullptr &&
         item->string == nullptr;
}

// One row of the creator table. make is a std::function so that plain creators and lambdas with
// bound arguments fit the same column.
struct CreatorCase {
  const char* name;
  std::function<jnode*()> make;
  int type;
  int64_t valueint;
  double valuedouble;
  const char* text;  // expected valuestring, or null
};

TEST_F(Model, CreatorsSetExactlyTheirFields) {
  // 2^53 + 1 is 9007199254740993, which no double can hold; the cast rounds it to
  // 9007199254740992. The row therefore expects an exact valueint beside a rounded valuedouble,
  // and fails if the integer ever travels through the double. The Bool(2) row likewise expects the
  // 2 to be kept rather than reduced to 1.
  const int64_t big = (int64_t{1} << 53) + 1;
  const std::vector<CreatorCase> cases = {
      {"Null", jnode_CreateNull, jnode_Null, 0, 0, nullptr},
      {"True", jnode_CreateTrue, jnode_Bool, 1, 0, nullptr},
      {"False", jnode_CreateFalse, jnode_Bool, 0, 0, nullptr},
      {"Bool(2)", [] { return jnode_CreateBool(2); }, jnode_Bool, 2, 0, nullptr},
      {"Int(2^53+1)", [=] { return jnode_CreateInt(big); }, jnode_Int, big,
       static_cast<double>(big), nullptr},
      {"Int(min)", [] { return jnode_CreateInt(kMin); }, jnode_Int, kMin, -9223372036854775808.0,
       nullptr},
      {"Number(-2.7)", [] { return jnode_CreateNumber(-2.7); }, jnode_Number, -2, -2.7, nullptr},
      {"String", [] { return jnode_CreateString("abc"); }, jnode_String, 0, 0, "abc"},
      {"String empty", [] { return jnode_CreateString(""); }, jnode_String, 0, 0, ""},
      {"Raw", [] { return jnode_CreateRaw("[1, 2]"); }, jnode_Raw, 0, 0, "[1, 2]"},
      {"Array", jnode_CreateArray, jnode_Array, 0, 0, nullptr},
      {"Object", jnode_CreateObject, jnode_Object, 0, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    jnode* item = c.make();
    ASSERT_NE(item, nullptr);
    // A new item must belong to no list. Leftover links would be followed by jnode_Delete below,
    // which releases along next.
    EXPECT_TRUE(IsBare(item));
    EXPECT_EQ(item->type, c.type);
    EXPECT_EQ(item->valueint, c.valueint);
    EXPECT_EQ(item->valuedouble, c.valuedouble);
    // Kinds without a text must hold a null valuestring, while the "String empty" row must hold a
    // real, empty one. The two cases need different checks because an empty text is not the same
    // as none.
    if (c.text == nullptr) {
      EXPECT_EQ(item->valuestring, nullptr);
    } else {
      EXPECT_STREQ(item->valuestring, c.text);
      EXPECT_NE(item->valuestring, c.text) << "text not copied";
    }
    jnode_Delete(item);
  }
  // A null text gives no item at all, rather than an item with a null valuestring.
  EXPECT_EQ(jnode_CreateString(nullptr), nullptr);
  EXPECT_EQ(jnode_CreateRaw(nullptr), nullptr);
}

// One table for the saturating conversion, through both of its users.
TEST_F(Model, NumberToIntegerSaturates) {
  // Values are truncated toward zero, then clamped to the int64_t range. 2^63 is one more than
  // kMax, so it has to be caught before any cast, as converting an out-of-range double is
  // undefined in C++. The last row, 2^63 - 1024, is the neighbour that still converts exactly and
  // must not be clamped. NaN compares false with everything and is expected to give kMin.
  const struct {
    double number;
    int64_t expected;
  } cases[] = {
      {1e19, kMax},
      {-1e19, kMin},
      {9223372036854775808.0, kMax},
      {-9223372036854775808.0, kMin},
      {std::numeric_limits<double>::infinity(), kMax},
      {-std::numeric_limits<double>::infinity(), kMin},
      {kNaN, kMin},
      {-2.7, -2},
      {2.7, 2},
      {-0.5, 0},
      {9223372036854774784.0, 9223372036854774784},  // largest double below 2^63
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    jnode* number = jnode_CreateNumber(c.number);
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->valueint, c.expected);

    // Starts as an Int holding 7, a value found in no row, so a setter that left valueint alone
    // would be noticed.
    jnode* integer = jnode_CreateInt(7);
    ASSERT_NE(integer, nullptr);
    const double stored = jnode_SetNumberHelper(integer, c.number);
    EXPECT_EQ(integer->type, jnode_Int) << "the setter must not change the kind";
    EXPECT_EQ(integer->valueint, c.expected);
    // Compared as bits because NaN is unequal to itself, so a plain comparison would fail on the
    // NaN row even when the value was stored correctly.
    EXPECT_EQ(std::bit_cast<uint64_t>(integer->valuedouble), std::bit_cast<uint64_t>(c.number));
    EXPECT_EQ(std::bit_cast<uint64_t>(stored), std::bit_cast<uint64_t>(c.number));
    jnode_Delete(number);
    jnode_Delete(integer);
  }
  // There is nowhere to store the value, so the setter answers NaN instead of echoing the 1.0.
  EXPECT_TRUE(std::isnan(jnode_SetNumberHelper(nullptr, 1.0)));
}

TEST_F(Model, PredicatesCompareTheWholeKindBits) {
  using Predicate = jnode_bool (*)(const jnode*);
  // The order here is tied to the bit numbers of the enum below: predicates[p] is checked against
  // bit p of holds. A predicate added in the middle of one list must be added at the same place in
  // the other.
  const Predicate predicates[] = {jnode_IsInvalid, jnode_IsFalse,  jnode_IsTrue,   jnode_IsBool,
                                  jnode_IsNull,    jnode_IsInt,    jnode_IsNumber, jnode_IsString,
                                  jnode_IsArray,   jnode_IsObject, jnode_IsRaw};
  enum : unsigned {
    Invalid = 1 << 0,
    False = 1 << 1,
    True = 1 << 2,
    Bool = 1 << 3,
    Null = 1 << 4,
    Int = 1 << 5,
    Number = 1 << 6,
    String = 1 << 7,
    Array = 1 << 8,
    Object = 1 << 9,
    Raw = 1 << 10,
  };
  jnode* invalid = jnode_CreateNull();
  // The kind is written over a finished null item. It owns no text or children, so changing its
  // type leaves nothing that jnode_Delete could miss.
  invalid->type = jnode_Invalid;
  jnode* const_key_string = jnode_CreateString("s");
  // jnode_ConstKey is a flag beside the kind, not part of it. A predicate that compared the whole
  // type value would stop seeing this item as a String.
  const_key_string->type |= jnode_ConstKey;
  jnode* reference = jnode_CreateStringReference("r");
  jnode* two_kinds = jnode_CreateNull();
  two_kinds->type = jnode_String | jnode_Raw;  // not one code: no predicate holds
  const struct {
    const char* name;
    jnode* item;
    unsigned holds;
  } cases[] = {
      {"null pointer", nullptr, 0},
      {"invalid", invalid, Invalid},
      {"false", jnode_CreateFalse(), False | Bool},
      {"true", jnode_CreateTrue(), True | Bool},
      {"bool 2", jnode_CreateBool(2), True | Bool},
      {"bool -1", jnode_CreateBool(-1), True | Bool},
      {"null", jnode_CreateNull(), Null},
      {"int", jnode_CreateInt(0), Int},
      {"number", jnode_CreateNumber(0), Number},
      {"string", jnode_CreateString(""), String},
      {"string, const key", const_key_string, String},
      {"string reference", reference, String},
      {"raw", jnode_CreateRaw("1"), Raw},
      {"array", jnode_CreateArray(), Array},
      {"object", jnode_CreateObject(), Object},
      {"two kind codes", two_kinds, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t p = 0; p < std::size(predicates); ++p) {
      // Expects exactly 1 or 0, not just any nonzero value. For "false", holds is False | Bool,
      // which is 2 + 8 = 10, so only predicates 1 and 3 may answer 1.
      EXPECT_EQ(predicates[p](c.item), (c.holds >> p) & 1u) << "predicate " << p;
    }
    // Releases the items made before the table as well, since each of them is in one row. The
    // first row passes null, which jnode_Delete accepts.
    jnode_Delete(c.item);
  }
}

TEST_F(Model, ValueAccessByKind) {
  jnode* number = jnode_CreateNumber(2.5);
  jnode* integer = jnode_CreateInt(3);
  jnode* string = jnode_CreateString("text");
  jnode* raw = jnode_CreateRaw("[]");
  EXPECT_EQ(jnode_GetNumberValue(number), 2.5);
  EXPECT_TRUE(std::isnan(jnode_GetNumberValue(integer))) << "an Int item is not a Number item";
  EXPECT_TRUE(std::isnan(jnode_GetNumberValue(string)));
  EXPECT_TRUE(std::isnan(jnode_GetNumberValue(nullptr)));
  // Pointer equality: the getter lends the item's own text and makes no copy. The caller must not
  // free it, and it ends with the item.
  EXPECT_EQ(jnode_GetStringValue(string), string->valuestring);
  // A Raw item does have a valuestring, but the getter goes by the kind and hides it.
  EXPECT_EQ(jnode_GetStringValue(raw), nullptr);
  EXPECT_EQ(jnode_GetStringValue(number), nullptr);
  EXPECT_EQ(jnode_GetStringValue(nullptr), nullptr);
  for (jnode* item : {number, integer, string, raw}) jnode_Delete(item);
}

TEST_F(Model, ArrayCreatorsMakeElementsInOrder) {
  const int ints[] = {1, -2, 2147483647};
  // 0.5 and -1.25 are exact in binary, but 3.1f is not 3.1. Widening it gives a slightly different
  // double, so the table expects double{3.1f} and not the literal 3.1.
  const float floats[] = {0.5f, -1.25f, 3.1f};
  const double doubles[] = {1e300, -0.0, 2.5};
  const char* const strings[] = {"a", "", "ccc"};
  const struct {
    const char* name;
    jnode* array;
    int kind;
    std::vector<double> numbers;  // expected valuedouble of each element
  } cases[] = {
      {"int", jnode_CreateIntArray(ints, 3), jnode_Int, {1, -2, 2147483647}},
      {"float", jnode_CreateFloatArray(floats, 3), jnode_Number, {0.5, -1.25, double{3.1f}}},
      {"double", jnode_CreateDoubleArray(doubles, 3), jnode_Number, {1e300, -0.0, 2.5}},
      {"string", jnode_CreateStringArray(strings, 3), jnode_String, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.array, nullptr);
    EXPECT_EQ(c.array->type, jnode_Array);
    EXPECT_TRUE(ListsAreSound(c.array));
    ASSERT_EQ(jnode_GetArraySize(c.array), 3);
    // The index i ties three things together: the element's position, the expected number and the
    // source array. An element out of order fails on its value, not only on the count.
    for (int i = 0; i < 3; ++i) {
      const jnode* element = jnode_GetArrayItem(c.array, i);
      EXPECT_EQ(element->type, c.kind);
      EXPECT_EQ(element->string, nullptr);
      // String elements are held to 0 here, so one table column serves all four kinds.
      EXPECT_EQ(element->valuedouble, c.numbers[i]);
      if (c.kind == jnode_Int) {
        EXPECT_EQ(element->valueint, ints[i]);
      }
      if (c.kind == jnode_String) {
        EXPECT_STREQ(element->valuestring, strings[i]);
        EXPECT_NE(element->valuestring, strings[i]);
      }
    }
    jnode_Delete(c.array);
  }

  // A count of zero is a valid request and gives an empty array, while a negative count or a null
  // list gives null. The null list is refused even with a count of 0, so the pointer is checked
  // whatever the count.
  jnode* empty = jnode_CreateIntArray(ints, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->child, nullptr);
  jnode_Delete(empty);
  EXPECT_EQ(jnode_CreateIntArray(ints, -1), nullptr);
  EXPECT_EQ(jnode_CreateIntArray(nullptr, 0), nullptr);
  EXPECT_EQ(jnode_CreateFloatArray(nullptr, 1), nullptr);
  EXPECT_EQ(jnode_CreateDoubleArray(doubles, -1), nullptr);
  // The null sits in the middle, so the call fails when there is already something to build and
  // something still to come. The result must be null, not a shortened array.
  const char* const with_null[] = {"a", nullptr, "c"};
  EXPECT_EQ(jnode_CreateStringArray(with_null, 3), nullptr);  // fixture checks nothing leaked
}

TEST_F(Model, AppendKeepsTheLastChildReachable) {
  jnode* array = jnode_CreateArray();
  jnode* items[3] = {jnode_CreateNull(), jnode_CreateInt(1), jnode_CreateString("x")};
  // Adding a container to itself would make a loop that any walk down the tree would follow
  // forever, so it is refused and the child list stays empty.
  EXPECT_EQ(jnode_AddItemToArray(array, array), 0);
  EXPECT_EQ(array->child, nullptr);
  // A refused add does not take ownership. items[0] is still the caller's and is added for real in
  // the loop below.
  EXPECT_EQ(jnode_AddItemToArray(nullptr, items[0]), 0);
  EXPECT_EQ(jnode_AddItemToArray(array, nullptr), 0);
  for (jnode* item : items) {
    EXPECT_EQ(jnode_AddItemToArray(array, item), 1);
    EXPECT_TRUE(ListsAreSound(array));
    // The head's prev names the last child, which lets an append find the end without walking the
    // list. After the first add the head is also the tail and points to itself.
    EXPECT_EQ(array->child->prev, item);
  }
  EXPECT_EQ(array->child, items[0]);
  // Only prev wraps round. next of the last child stays null, and forward walks depend on that to
  // stop.
  EXPECT_EQ(items[2]->next, nullptr);
  EXPECT_EQ(jnode_GetArraySize(array), 3);
  EXPECT_EQ(jnode_GetArraySize(nullptr), 0);
  // The container's kind is not examined: members go into objects the same way.
  jnode* object = jnode_CreateObject();
  EXPECT_EQ(jnode_AddItemToArray(object, jnode_CreateNull()), 1);
  EXPECT_EQ(object->child->string, nullptr);
  jnode_Delete(array);
  jnode_Delete(object);
}

TEST_F(Model, KeysCopiedOrConstant) {
  jnode* object = jnode_CreateObject();
  jnode* item = jnode_CreateNull();
  // The key has to come from jnode_malloc because the library will release it. Four bytes hold
  // "old" and its terminator.
  item->string = static_cast<char*>(jnode_malloc(4));
  std::strcpy(item->string, "old");

  // Copied key: the owned old key is released (the fixture would see a leak).
  ASSERT_EQ(jnode_AddItemToObject(object, "first", item), 1);
  EXPECT_STREQ(item->string, "first");
  EXPECT_EQ(item->type, jnode_Null);
  EXPECT_TRUE(ListsAreSound(object));

  // Constant key: used in place, flagged.
  static const char kConstant[] = "constant";
  ASSERT_EQ(jnode_DetachItemViaPointer(object, item), item);
  // The item comes back from the detach and now gets a key it does not own. The copied "first"
  // must be released on the way, or it is lost when the pointer is replaced. The constant must
  // live as long as the item uses it, which its static storage ensures.
  ASSERT_EQ(jnode_AddItemToObjectCS(object, kConstant, item), 1);
  EXPECT_EQ(item->string, kConstant);
  EXPECT_EQ(item->type, jnode_Null | jnode_ConstKey);

  // Copied again: the constant text is not released (a bad free would show).
  ASSERT_EQ(jnode_DetachItemViaPointer(object, item), item);
  // The key passed in is the very text the item already points to. The flag set by the previous
  // add has to be honoured before it is cleared, since it is what marks that text as not to be
  // freed.
  ASSERT_EQ(jnode_AddItemToObject(object, kConstant, item), 1);
  EXPECT_NE(item->string, kConstant);
  EXPECT_STREQ(item->string, kConstant);
  EXPECT_EQ(item->type, jnode_Null);

  const char* key = "k";
  jnode* spare = jnode_CreateNull();
  // Every refusal must leave spare without a key and outside the object, so it is still the test's
  // to delete below. The two calls that add the object to itself would otherwise close a loop.
  EXPECT_EQ(jnode_AddItemToObject(nullptr, key, spare), 0);
  EXPECT_EQ(jnode_AddItemToObject(object, nullptr, spare), 0);
  EXPECT_EQ(jnode_AddItemToObject(object, key, nullptr), 0);
  EXPECT_EQ(jnode_AddItemToObject(object, key, object), 0);
  EXPECT_EQ(jnode_AddItemToObjectCS(object, key, object), 0);
  EXPECT_EQ(spare->string, nullptr);
  EXPECT_EQ(jnode_GetArraySize(object), 1);
  jnode_Delete(spare);
  jnode_Delete(object);
}

TEST_F(Model, CreateAndAddFunctions) {
  jnode* object = jnode_CreateObject();
  const struct {
    // Also used as the member's key, which is how the lookups after the loop find "bool", "int",
    // "number" and "raw".
    const char* name;
    std::function<jnode*(jnode*, const char*)> add;
    int type;
  } cases[] = {
      {"null", jnode_AddNullToObject, jnode_Null},
      {"true", jnode_AddTrueToObject, jnode_Bool},
      {"false", jnode_AddFalseToObject, jnode_Bool},
      {"bool", [](jnode* o, const char* n) { return jnode_AddBoolToObject(o, n, 5); }, jnode_Bool},
      {"int", [](jnode* o, const char* n) { return jnode_AddIntToObject(o, n, -9); }, jnode_Int},
      {"number", [](jnode* o, const char* n) { return jnode_AddNumberToObject(o, n, 0.25); },
       jnode_Number},
      {"string", [](jnode* o, const char* n) { return jnode_AddStringToObject(o, n, "v"); },
       jnode_String},
      {"raw", [](jnode* o, const char* n) { return jnode_AddRawToObject(o, n, "{}"); }, jnode_Raw},
      {"object", jnode_AddObjectToObject, jnode_Object},
      {"array", jnode_AddArrayToObject, jnode_Array},
  };
  int size = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    jnode* added = c.add(object, c.name);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->type, c.type);
    EXPECT_STREQ(added->string, c.name);
    EXPECT_NE(added->string, c.name);
    EXPECT_EQ(object->child->prev, added);
    // size is raised inside the check, which evaluates its argument once. It then holds the count
    // that the two failing adds below must not change.
    EXPECT_EQ(jnode_GetArraySize(object), ++size);
    EXPECT_TRUE(ListsAreSound(object));
    // Null object or name: nothing added, the new item released.
    EXPECT_EQ(c.add(nullptr, c.name), nullptr);
    EXPECT_EQ(c.add(object, nullptr), nullptr);
    EXPECT_EQ(jnode_GetArraySize(object), size);
  }
  // The 5 given to the bool row comes back unchanged, so callers should test such a value for
  // nonzero rather than compare it with 1.
  EXPECT_EQ(jnode_GetObjectItem(object, "bool")->valueint, 5);
  EXPECT_EQ(jnode_GetObjectItem(object, "int")->valueint, -9);
  EXPECT_EQ(jnode_GetObjectItem(object, "number")->valuedouble, 0.25);
  EXPECT_STREQ(jnode_GetObjectItem(object, "raw")->valuestring, "{}");
  // A null text fails the string and raw forms.
  EXPECT_EQ(jnode_AddStringToObject(object, "s", nullptr), nullptr);
  EXPECT_EQ(jnode_AddRawToObject(object, "r", nullptr), nullptr);
  EXPECT_EQ(jnode_GetArraySize(object), size);
  jnode_Delete(object);
}

TEST_F(Model, LookupByPositionAndKey) {
  jnode* object = jnode_CreateObject();
  jnode* lower = jnode_AddIntToObject(object, "name", 1);
  // Adding under a key already in use neither replaces nor fails. The object now has two "name"
  // members, and only the first can be reached by key.
  jnode* duplicate = jnode_AddIntToObject(object, "name", 2);
  jnode* upper = jnode_AddIntToObject(object, "Other", 3);
  ASSERT_NE(duplicate, nullptr);

  const struct {
    // "nam" and "names" are one letter short and one letter long, which catches a comparison that
    // stops at a common prefix.
    const char* key;
    const jnode* insensitive;
    const jnode* sensitive;
  } cases[] = {
      {"name", lower, lower},  // the first of two members under one key
      {"NAME", lower, nullptr},    {"Other", upper, upper},     {"other", upper, nullptr},
      {"nam", nullptr, nullptr},   {"names", nullptr, nullptr}, {"", nullptr, nullptr},
      {nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key ? c.key : "(null)");
    EXPECT_EQ(jnode_GetObjectItem(object, c.key), c.insensitive);
    EXPECT_EQ(jnode_GetObjectItemCaseSensitive(object, c.key), c.sensitive);
    // The presence test follows the case-insensitive lookup: "NAME" counts as present although the
    // case-sensitive getter returns null for it.
    EXPECT_EQ(jnode_HasObjectItem(object, c.key), c.insensitive != nullptr ? 1 : 0);
  }
  EXPECT_EQ(jnode_GetObjectItem(nullptr, "name"), nullptr);
  EXPECT_EQ(jnode_GetObjectItemCaseSensitive(nullptr, "name"), nullptr);
  EXPECT_EQ(jnode_HasObjectItem(nullptr, "name"), 0);

  // Positions count members in the order they were added, duplicates included, so "Other" is at 2.
  // An object is indexed in the same way as an array.
  EXPECT_EQ(jnode_GetArrayItem(object, 0), lower);
  EXPECT_EQ(jnode_GetArrayItem(object, 2), upper);
  EXPECT_EQ(jnode_GetArrayItem(object, 3), nullptr);
  EXPECT_EQ(jnode_GetArrayItem(object, -1), nullptr);
  EXPECT_EQ(jnode_GetArrayItem(nullptr, 0), nullptr);
  jnode_Delete(object);
}

// A keyless first child stops the case-sensitive walk but not the other one.
TEST_F(Model, KeylessChildHidesLaterMembersFromTheCaseSensitiveLookup) {
  jnode* object = jnode_CreateObject();
  // Adding through the array function is what puts a member without a key at the front of the
  // object.
  ASSERT_EQ(jnode_AddItemToArray(object, jnode_CreateNull()), 1);
  jnode* keyed = jnode_AddTrueToObject(object, "k");
  EXPECT_EQ(jnode_GetObjectItem(object, "k"), keyed);
  EXPECT_EQ(jnode_GetObjectItemCaseSensitive(object, "k"), nullptr);
  jnode_Delete(object);
}

TEST_F(Model, SetValuestring) {
  jnode* string = jnode_CreateString("hello");
  // Kept to tell writing in place from reallocating: the same pointer means the block was reused.
  char* const original = string->valuestring;

  // No longer than the present text: in place, same pointer.
  EXPECT_EQ(jnode_SetValuestring(string, "bye"), original);
  EXPECT_STREQ(string->valuestring, "bye");
  // "hey" is exactly as long as the "bye" now stored, so equal length still counts as fitting.
  EXPECT_EQ(jnode_SetValuestring(string, "hey"), original);
  EXPECT_STREQ(original, "hey");
  // Longer: a new copy, the old block released.
  char* grown = jnode_SetValuestring(string, "a longer text");
  EXPECT_NE(grown, original);
  EXPECT_EQ(grown, string->valuestring);
  EXPECT_STREQ(grown, "a longer text");

  // A text inside the present one gives what a separate buffer would.
  const struct {
    // "a longer text" has 13 characters, so offset 13 points at its terminator and gives an empty
    // text. Offsets 1 and 2 make source and destination overlap, which a plain strcpy does not
    // allow.
    size_t offset;
    const char* expected;
  } overlaps[] = {{0, "a longer text"}, {1, " longer text"}, {2, "longer text"}, {13, ""}};
  for (const auto& o : overlaps) {
    SCOPED_TRACE(o.offset);
    // Each round shortens the text, so it is set afresh. That may move it to a new block, which is
    // why before is read only afterwards.
    ASSERT_NE(jnode_SetValuestring(string, "a longer text"), nullptr);
    char* before = string->valuestring;
    EXPECT_EQ(jnode_SetValuestring(string, before + o.offset), before);
    EXPECT_STREQ(string->valuestring, o.expected);
  }

  // Refusals change nothing.
  jnode* number = jnode_CreateNumber(1);
  jnode* raw = jnode_CreateRaw("1");
  jnode* reference = jnode_CreateStringReference("shared");
  char* present = string->valuestring;
  EXPECT_EQ(jnode_SetValuestring(number, "x"), nullptr);
  EXPECT_EQ(jnode_SetValuestring(raw, "x"), nullptr);
  EXPECT_STREQ(raw->valuestring, "1");
  EXPECT_EQ(jnode_SetValuestring(reference, "x"), nullptr);
  EXPECT_STREQ(reference->valuestring, "shared");
  EXPECT_EQ(jnode_SetValuestring(nullptr, "x"), nullptr);
  EXPECT_EQ(jnode_SetValuestring(string, nullptr), nullptr);
  EXPECT_EQ(string->valuestring, present);

  // A failed copy keeps the old text.
  test_alloc::fail_at(test_alloc::allocations() + 1);
  // The last overlap round left an empty text, so this one cannot fit in place and has to
  // allocate, which is the allocation set to fail. The new copy must be made before the old text
  // is released for the check below to hold.
  EXPECT_EQ(jnode_SetValuestring(string, "longer than the text that is there now"), nullptr);
  // Ends the injected failure so that the items created below can be allocated.
  test_alloc::fail_at(0);
  EXPECT_EQ(string->valuestring, present);

  // The kind bit is what counts: a String item without text gets a copy.
  jnode* bare = jnode_CreateNull();
  bare->type = jnode_String;
  EXPECT_STREQ(jnode_SetValuestring(bare, "fresh"), "fresh");

  for (jnode* item : {string, number, raw, reference, bare}) jnode_Delete(item);
}

TEST_F(Model, DeleteReleasesSiblingsAndDescendantsAtAnyDepth) {
  jnode_Delete(nullptr);

  // A list of roots linked by hand is released along next.
  jnode* first = jnode_CreateString("a");
  jnode* second = jnode_CreateArray();
  jnode_AddItemToArray(second, jnode_CreateString("b"));
  first->next = second;
  second->prev = first;
  // Deleting an item also deletes whatever follows it through next. An item that still has
  // siblings must be detached before it is deleted alone.
  jnode_Delete(first);
  EXPECT_EQ(test_alloc::live_blocks(), 0u);

  // Siblings after nested containers, and a child list whose head does not
  // name its last child (as the reader leaves a partial list).
  jnode* outer = jnode_CreateArray();
  // Adding by key works on an array too, as the container's kind is not examined. inner is the
  // array under "a" in the object "o", two levels below outer.
  jnode* inner = jnode_AddArrayToObject(jnode_AddObjectToObject(outer, "o"), "a");
  jnode_AddItemToArray(inner, jnode_CreateString("x"));
  jnode_AddItemToArray(inner, jnode_CreateArray());
  // This sibling and the array added next come after the nested container, so the release has to
  // return to the outer list once it has gone down into "o".
  jnode_AddStringToObject(outer, "after", "y");
  const int numbers[] = {1, 2, 3};
  jnode_AddItemToArray(outer, jnode_CreateIntArray(numbers, 3));
  inner->child->prev = nullptr;
  jnode_Delete(outer);
  EXPECT_EQ(test_alloc::live_blocks(), 0u);

  // Far deeper than any stack would allow a recursive release.
  jnode* root = jnode_CreateArray();
  jnode* level = root;
  // Built from the outside in: each new array goes into the empty one before it and then becomes
  // the current level. The root ends up holding 200000 nested arrays.
  for (int i = 0; i < 200000; ++i) {
    jnode* inner = jnode_CreateArray();
    ASSERT_EQ(jnode_AddItemToArray(level, inner), 1);
    level = inner;
  }
  jnode_Delete(root);
}

TEST_F(Model, AllocationFailuresLeaveNothingBehind) {
  const int ints[] = {1, 2, 3};
  const float floats[] = {1, 2, 3};
  const double doubles[] = {1, 2, 3};
  const char* const strings[] = {"a", "bb", "ccc"};
  const struct {
    const char* name;
    std::function<jnode*()> make;
  } creators[] = {
      {"Null", jnode_CreateNull},
      {"True", jnode_CreateTrue},
      {"False", jnode_CreateFalse},
      {"Bool", [] { return jnode_CreateBool(1); }},
      {"Int", [] { return jnode_CreateInt(1); }},
      {"Number", [] { return jnode_CreateNumber(1); }},
      {"String", [] { return jnode_CreateString("text"); }},
      {"Raw", [] { return jnode_CreateRaw("[0]"); }},
      {"Array", jnode_CreateArray},
      {"Object", jnode_CreateObject},
      {"IntArray", [&] { return jnode_CreateIntArray(ints, 3); }},
      {"FloatArray", [&] { return jnode_CreateFloatArray(floats, 3); }},
      {"DoubleArray", [&] { return jnode_CreateDoubleArray(doubles, 3); }},
      {"StringArray", [&] { return jnode_CreateStringArray(strings, 3); }},
  };
  for (const auto& c : creators) {
    SCOPED_TRACE(c.name);
    // The creators touch no existing tree, so there is no state to compare and the snapshot is
    // empty.
    ExpectCleanCreate(c.make, [] { return Snapshot{}; });
  }

  // Create-and-add: object unchanged on failure; a success is undone.
  jnode* object = jnode_CreateObject();
  // Gives the object a member that every failed add must leave as it was.
  jnode_AddIntToObject(object, "present", 1);
  const struct {
    const char* name;
    std::function<jnode*()> add;
  } adders[] = {
      {"Null", [&] { return jnode_AddNullToObject(object, "k"); }},
      {"True", [&] { return jnode_AddTrueToObject(object, "k"); }},
      {"False", [&] { return jnode_AddFalseToObject(object, "k"); }},
      {"Bool", [&] { return jnode_AddBoolToObject(object, "k", 0); }},
      {"Int", [&] { return jnode_AddIntToObject(object, "k", 2); }},
      {"Number", [&] { return jnode_AddNumberToObject(object, "k", 2); }},
      {"String", [&] { return jnode_AddStringToObject(object, "k", "v"); }},
      {"Raw", [&] { return jnode_AddRawToObject(object, "k", "true"); }},
      {"Object", [&] { return jnode_AddObjectToObject(object, "k"); }},
      {"Array", [&] { return jnode_AddArrayToObject(object, "k"); }},
  };
  for (const auto& c : adders) {
    SCOPED_TRACE(c.name);
    ExpectCleanFailures(
        [&] {
          jnode* added = c.add();
          // False reports a failed allocation to the sweep and true a completed add.
          if (added == nullptr) return false;
          EXPECT_TRUE(ListsAreSound(object));
          // The detach has to come first. Deleting a member that is still linked would leave the
          // object's list pointing at freed memory, and would take any later sibling with it.
          jnode_Delete(jnode_DetachItemViaPointer(object, added));
          return true;
        },
        [&] { return SnapshotOf({object}); });
  }

  // Copied-key add: the item keeps its owned key when the copy fails.
  jnode* item = jnode_CreateString("value");
  // Puts an owned key on the item. It is a lambda because the undo step below needs it again for
  // each fresh start.
  const auto give_old_key = [&] {
    item->string = static_cast<char*>(jnode_malloc(4));
    std::strcpy(item->string, "old");
  };
  give_old_key();
  ExpectCleanFailures([&] { return jnode_AddItemToObject(object, "new", item) == 1; },
                      [&] {
                        // The item is part of the snapshot because after a failed add it is
                        // outside the object, and its "old" key would otherwise go unchecked.
                        return SnapshotOf({object, item});
                      },
                      [&] {
                        // Undoes a successful add. The detached item still owns the copy of "new",
                        // which is freed by hand before the pointer is overwritten, or it would
                        // leak.
                        jnode_DetachItemViaPointer(object, item);
                        jnode_free(item->string);
                        give_old_key();
                      });
  // Two separate deletes are right only because the undo step took the item out of the object
  // again; still linked, it would be released twice.
  jnode_Delete(item);
  jnode_Delete(object);
}

}  // namespace
