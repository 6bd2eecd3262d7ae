// The double equality rule, structural comparison and deep copy, with the
// allocation failures of copying a nested tree.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "jnode/jnode.h"
#include "model_check.h"
#include "test_alloc.h"
#include "tree_check.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Compare = ModelTest;

// Two Number items compare exactly by the double rule.
TEST_F(Compare, DoublesEqualWithinOneRelativeEpsilon) {
  // The tolerance grows with the operands. Next to 1.0 one step is 2^-52 and passes, while two
  // steps fail. 0.1 + 0.2 and 0.3 lie 2^-54 apart, about 5.6e-17, which is within 0.3 *
  // DBL_EPSILON, about 6.7e-17. Near zero the tolerance shrinks to nothing, so even the smallest
  // denormal differs from 0.0. Infinities equal only themselves, and NaN equals nothing.
  const struct {
    double a;
    double b;
    bool equal;
  } cases[] = {
      {0.0, -0.0, true},
      {1.0, std::nextafter(1.0, 2.0), true},
      {1.0, std::nextafter(std::nextafter(1.0, 2.0), 2.0), false},
      {0.0, std::numeric_limits<double>::denorm_min(), false},  // no absolute tolerance
      {1e300, 1e300 * (1 + DBL_EPSILON), true},
      {1e-300, 1e-300 * (1 + 4 * DBL_EPSILON), false},
      {DBL_MAX, -DBL_MAX, false},  // the difference overflows
      {0.1 + 0.2, 0.3, true},
      {2.0, 2.5, false},
      {kNaN, kNaN, false},
      {kNaN, 1.0, false},
      {kNaN, kInf, false},
      {kInf, kInf, true},
      {-kInf, -kInf, true},
      {kInf, -kInf, false},
      {kInf, DBL_MAX, false},
      {kInf, 1.0, false},
      {-kInf, 0.0, false},
  };
  for (const auto& c : cases) {
    // std::to_string prints six decimals, so close pairs look alike in a trace: both rows that
    // start from 1.0 and step upward read "1.000000 vs 1.000000".
    SCOPED_TRACE(std::to_string(c.a) + " vs " + std::to_string(c.b));
    jnode* a = jnode_CreateNumber(c.a);
    jnode* b = jnode_CreateNumber(c.b);
    EXPECT_EQ(jnode_Compare(a, b, 1), c.equal ? 1 : 0);
    // The operands and the case flag are both switched here: the rule must be symmetric, and
    // letter case must have no bearing on numbers.
    EXPECT_EQ(jnode_Compare(b, a, 0), c.equal ? 1 : 0);
    jnode_Delete(a);
    jnode_Delete(b);
  }
}

// One row of the comparison table. Each side is a function that builds a new tree, because the
// loop owns and deletes both trees; a builder may therefore serve several rows or both sides of
// one.
struct Pair {
  const char* name;
  std::function<jnode*()> a;
  std::function<jnode*()> b;
  bool equal_insensitive;  // case_sensitive 0
  bool equal_sensitive;    // case_sensitive 1
};

// Members are appended in the order given and a repeated key is kept, so {{"a", 1}, {"a", 2}}
// yields two members. The rows on member order and duplicate keys depend on this. The caller owns
// the object.
jnode* ObjectOf(std::initializer_list<std::pair<const char*, int64_t>> members) {
  jnode* object = jnode_CreateObject();
  for (const auto& [key, value] : members) jnode_AddIntToObject(object, key, value);
  return object;
}

jnode* IntsOf(std::initializer_list<int> values) {
  return jnode_CreateIntArray(values.begin(), static_cast<int>(values.size()));
}

TEST_F(Compare, ValuesOfTwoTrees) {
  // From 2^53 on, doubles are two apart. 2^53 + 1 becomes 2^53 as a double, yet the Int must equal
  // that Number, so mixed pairs are compared as doubles. Two Ints, 2^53 + 1 and 2^53 + 2, must
  // differ, so they are compared as integers.
  constexpr int64_t k53 = int64_t{1} << 53;
  const auto invalid = [] {
    jnode* item = jnode_CreateNull();
    // The kind is overwritten by hand on a null item, which carries no text or children that the
    // change could strand.
    item->type = jnode_Invalid;
    return item;
  };
  const auto keyless_member = [] {
    jnode* object = ObjectOf({{"a", 1}});
    // Appending through the array call gives the object a member with no key. Such a member cannot
    // be matched by key, so two objects built alike are still expected to differ.
    jnode_AddItemToArray(object, jnode_CreateInt(2));
    return object;
  };
  const auto with_root_key = [](const char* key) {
    jnode* object = ObjectOf({{"a", 1}});
    object->string = const_cast<char*>(key);
    // The flag must go with the borrowed key: without it jnode_Delete would try to free a string
    // literal. It is or-ed in so that the object kind stays.
    object->type |= jnode_ConstKey;
    return object;
  };
  // The two flags of a row are the results expected with case_sensitive 0 and 1; they part only
  // where object keys differ in case. String values are compared exactly in both modes, so "abc"
  // and "ABC" differ either way.
  const std::vector<Pair> cases = {
      {"int 2, number 2.0", [] { return jnode_CreateInt(2); },
       [] { return jnode_CreateNumber(2.0); }, true, true},
      {"number 2.0, int 2", [] { return jnode_CreateNumber(2.0); },
       [] { return jnode_CreateInt(2); }, true, true},
      {"int 2, number 2.5", [] { return jnode_CreateInt(2); },
       [] { return jnode_CreateNumber(2.5); }, false, false},
      {"ints beyond 2^53 differing by one", [=] { return jnode_CreateInt(k53 + 1); },
       [=] { return jnode_CreateInt(k53 + 2); }, false, false},
      {"2^53+1 and its nearest double", [=] { return jnode_CreateInt(k53 + 1); },
       [=] { return jnode_CreateNumber(static_cast<double>(k53 + 1)); }, true, true},
      {"2^53+2 and its nearest double", [=] { return jnode_CreateInt(k53 + 2); },
       [=] { return jnode_CreateNumber(static_cast<double>(k53 + 2)); }, true, true},
      {"true, int 1", jnode_CreateTrue, [] { return jnode_CreateInt(1); }, false, false},
      {"false, number 0", jnode_CreateFalse, [] { return jnode_CreateNumber(0); }, false, false},
      {"bool 2, true", [] { return jnode_CreateBool(2); }, jnode_CreateTrue, false, false},
      {"bool 0, false", [] { return jnode_CreateBool(0); }, jnode_CreateFalse, true, true},
      {"null, null", jnode_CreateNull, jnode_CreateNull, true, true},
      {"null, false", jnode_CreateNull, jnode_CreateFalse, false, false},
      {"strings", [] { return jnode_CreateString("abc"); },
       [] { return jnode_CreateString("abc"); }, true, true},
      {"strings differing in case", [] { return jnode_CreateString("abc"); },
       [] { return jnode_CreateString("ABC"); }, false, false},
      {"string, raw of one text", [] { return jnode_CreateString("1"); },
       [] { return jnode_CreateRaw("1"); }, false, false},
      {"raws", [] { return jnode_CreateRaw("[1]"); }, [] { return jnode_CreateRaw("[1]"); }, true,
       true},
      {"string without text",
       [] {
         jnode* s = jnode_CreateNull();
         // A String item with a null text pointer is not the same as one holding an empty string.
         s->type = jnode_String;
         return s;
       },
       [] { return jnode_CreateString(""); }, false, false},
      {"string reference, string", [] { return jnode_CreateStringReference("s"); },
       [] { return jnode_CreateString("s"); }, true, true},
      {"invalid left", invalid, jnode_CreateNull, false, false},
      {"invalid right", jnode_CreateNull, invalid, false, false},
      {"invalid both", invalid, invalid, false, false},
      {"two kind codes",
       [] {
         jnode* item = jnode_CreateNull();
         // With two kind bits set the item has no single kind, so it is expected to differ even
         // from one made the same way.
         item->type = jnode_Bool | jnode_Int;
         return item;
       },
       [] {
         jnode* item = jnode_CreateNull();
         item->type = jnode_Bool | jnode_Int;
         return item;
       },
       false, false},
      {"arrays",
       [] {
         return IntsOf({1, 2, 3});
       },
       [] {
         return IntsOf({1, 2, 3});
       },
       true, true},
      {"empty arrays", jnode_CreateArray, jnode_CreateArray, true, true},
      {"arrays in other order",
       [] {
         return IntsOf({1, 2, 3});
       },
       [] {
         return IntsOf({3, 2, 1});
       },
       false, false},
      {"shorter array left",
       [] {
         return IntsOf({1, 2});
       },
       [] {
         return IntsOf({1, 2, 3});
       },
       false, false},
      {"shorter array right",
       [] {
         return IntsOf({1, 2, 3});
       },
       [] {
         return IntsOf({1, 2});
       },
       false, false},
      {"array, object", jnode_CreateArray, jnode_CreateObject, false, false},
      {"objects in other order",
       [] {
         return ObjectOf({{"a", 1}, {"b", 2}});
       },
       [] {
         return ObjectOf({{"b", 2}, {"a", 1}});
       },
       true, true},
      {"keys differing in case",
       [] {
         return ObjectOf({{"key", 1}});
       },
       [] {
         return ObjectOf({{"KEY", 1}});
       },
       true, false},
      {"extra member right",
       [] {
         return ObjectOf({{"a", 1}});
       },
       [] {
         return ObjectOf({{"a", 1}, {"b", 2}});
       },
       false, false},
      {"extra member left",
       [] {
         return ObjectOf({{"a", 1}, {"b", 2}});
       },
       [] {
         return ObjectOf({{"a", 1}});
       },
       false, false},
      {"other value",
       [] {
         return ObjectOf({{"a", 1}});
       },
       [] {
         return ObjectOf({{"a", 2}});
       },
       false, false},
      {"duplicate keys",
       [] {
         return ObjectOf({{"a", 1}, {"a", 2}});
       },
       [] {
         return ObjectOf({{"a", 1}, {"a", 2}});
       },
       false, false},
      {"keyless member", keyless_member, keyless_member, false, false},
      {"root keys are not compared", [=] { return with_root_key("x"); },
       [=] { return with_root_key("y"); }, true, true},
      {"nested",
       [] {
         jnode* o = ObjectOf({{"n", 1}});
         jnode_AddItemToObject(o, "list", IntsOf({1, 2}));
         return o;
       },
       [] {
         jnode* o = jnode_CreateObject();
         jnode_AddItemToObject(o, "list", IntsOf({1, 2}));
         // The members come in the other order and n is a Number here but an Int on the left, so
         // this row needs both the order rule and the mixed number rule at once.
         jnode_AddNumberToObject(o, "n", 1.0);
         return o;
       },
       true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    jnode* a = c.a();
    jnode* b = c.b();
    EXPECT_EQ(jnode_Compare(a, b, 0), c.equal_insensitive ? 1 : 0);
    EXPECT_EQ(jnode_Compare(a, b, 1), c.equal_sensitive ? 1 : 0);
    // Anything of a kind equals itself, duplicate keys and keyless members included.
    const bool one_code = std::has_single_bit(static_cast<unsigned>(a->type & 0xFF));
    // The mask keeps the kind bits and drops flags such as the constant key mark. An Array has one
    // bit set and must equal itself; Bool | Int has two and must not, although both arguments are
    // the same item.
    EXPECT_EQ(jnode_Compare(a, a, 1), one_code ? 1 : 0);
    jnode_Delete(a);
    jnode_Delete(b);
  }
  jnode* item = jnode_CreateNull();
  EXPECT_EQ(jnode_Compare(item, nullptr, 0), 0);
  EXPECT_EQ(jnode_Compare(nullptr, item, 0), 0);
  // A null pointer is no value at all, unlike a Null item, so even two null pointers do not
  // compare equal.
  EXPECT_EQ(jnode_Compare(nullptr, nullptr, 0), 0);
  jnode_Delete(item);
}

TEST_F(Compare, ReferencesCompareLikeWhatTheyShare) {
  jnode* owner = IntsOf({1, 2});
  jnode* reference = jnode_CreateArrayReference(owner->child);
  jnode* holder = jnode_CreateObject();
  jnode_AddItemToObjectCS(holder, "k", jnode_CreateInt(1));
  jnode* plain = ObjectOf({{"k", 1}});
  EXPECT_EQ(jnode_Compare(owner, reference, 1), 1);
  EXPECT_EQ(jnode_Compare(holder, plain, 1), 1) << "a constant key makes no difference";
  // The owner goes first, while the reference still points at its children. This works only
  // because deleting a reference leaves the shared list untouched.
  for (jnode* item : {owner, reference, holder, plain}) jnode_Delete(item);
}

// Every block of a tree: items, texts and keys.
std::set<const void*> BlocksOf(const jnode* root) {
  std::set<const void*> blocks;
  // An explicit stack takes the place of recursion. The visiting order is of no matter, since the
  // result is a set. Siblings of the root are not followed, only the child lists below it.
  std::vector<const jnode*> pending{root};
  while (!pending.empty()) {
    const jnode* item = pending.back();
    pending.pop_back();
    blocks.insert(item);
    if (item->valuestring) blocks.insert(item->valuestring);
    // Constant keys are collected too, although the tree does not own them; that is how the
    // duplicate test finds the one block that two trees share.
    if (item->string) blocks.insert(item->string);
    for (const jnode* c = item->child; c != nullptr; c = c->next) pending.push_back(c);
  }
  return blocks;
}

jnode* EveryKind() {
  // The key is stored by pointer and not copied, so it is static and outlives both the tree and
  // its duplicates.
  static const char kConstant[] = "constant";
  jnode* root = jnode_CreateObject();
  jnode_AddNullToObject(root, "null");
  jnode_AddTrueToObject(root, "true");
  jnode_AddBoolToObject(root, "bool", 2);
  jnode_AddIntToObject(root, "int", INT64_MIN);
  jnode_AddNumberToObject(root, "number", -0.5);
  jnode_AddStringToObject(root, "string", "text");
  jnode_AddRawToObject(root, "raw", "{\"x\":1}");
  jnode_AddItemToObjectCS(root, kConstant, jnode_CreateString("const-keyed"));
  jnode* list = jnode_AddArrayToObject(root, "list");
  jnode_AddItemToArray(list, jnode_CreateString("element"));
  jnode_AddItemToArray(list, jnode_CreateArray());
  // The object inside the list puts "deep" three levels below the root, so a copy that stops early
  // is noticed.
  jnode* inner = jnode_CreateObject();
  jnode_AddItemToArray(list, inner);
  jnode_AddIntToObject(inner, "deep", 7);
  return root;
}

TEST_F(Compare, DuplicateOwnsAllButConstantKeys) {
  jnode* source = EveryKind();
  // Taken before the copy and compared right after it, to show that duplicating does not alter the
  // source.
  const Snapshot before = SnapshotOf({source});
  jnode* copy = jnode_Duplicate(source, 1);
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(SnapshotOf({source}) == before);
  EXPECT_TRUE(ListsAreSound(copy));
  EXPECT_EQ(jnode_Compare(source, copy, 1), 1);
  EXPECT_EQ(jnode_Compare(copy, source, 1), 1);

  // The blocks found in both trees. Any item, text or other key in here would be released twice by
  // the two deletes at the end, so the set must hold the constant key and nothing else.
  std::set<const void*> shared;
  const auto copy_blocks = BlocksOf(copy);
  for (const void* block : BlocksOf(source)) {
    if (copy_blocks.count(block)) shared.insert(block);
  }
  const jnode* const_member = jnode_GetObjectItem(copy, "constant");
  ASSERT_NE(const_member, nullptr);
  EXPECT_EQ(const_member->type, jnode_String | jnode_ConstKey);
  EXPECT_EQ(const_member->string, jnode_GetObjectItem(source, "constant")->string);
  EXPECT_EQ(shared, (std::set<const void*>{const_member->string}));
  jnode_Delete(copy);
  jnode_Delete(source);
}

TEST_F(Compare, DuplicateOfOneItem) {
  jnode* holder = jnode_CreateObject();
  jnode* array =
      jnode_AddItemToObject(holder, "three", IntsOf({1, 2, 3})) ? holder->child : nullptr;
  // This gives the array a following sibling. Without it, the check that the copy's next is null
  // would prove nothing.
  jnode_AddNullToObject(holder, "after");
  ASSERT_NE(array, nullptr);
  jnode* shallow = jnode_Duplicate(array, 0);
  ASSERT_NE(shallow, nullptr);
  EXPECT_EQ(shallow->type, jnode_Array);
  EXPECT_EQ(shallow->child, nullptr);
  EXPECT_STREQ(shallow->string, "three");
  // The text is equal but the address differs: the copy has its own key and does not borrow the
  // one in holder.
  EXPECT_NE(shallow->string, array->string);
  EXPECT_EQ(shallow->next, nullptr) << "the copy is a root";
  EXPECT_EQ(shallow->prev, nullptr);

  jnode* deep = jnode_Duplicate(array, 1);
  EXPECT_EQ(jnode_GetArraySize(deep), 3);
  EXPECT_EQ(deep->next, nullptr);
  EXPECT_TRUE(ListsAreSound(deep));

  // References become owning copies.
  jnode* string_ref = jnode_CreateStringReference(array->string);
  jnode* string_copy = jnode_Duplicate(string_ref, 1);
  // The type is compared whole, so a reference flag left on the copy would fail here. The borrowed
  // text is the array's own key, "three", which goes away with holder.
  EXPECT_EQ(string_copy->type, jnode_String);
  EXPECT_STREQ(string_copy->valuestring, "three");
  EXPECT_NE(string_copy->valuestring, array->string);
  jnode* array_ref = jnode_CreateArrayReference(array->child);
  jnode* array_copy = jnode_Duplicate(array_ref, 1);
  EXPECT_EQ(array_copy->type, jnode_Array);
  jnode_Delete(array_ref);
  jnode_Delete(string_ref);
  jnode_Delete(holder);  // the copies must not depend on the source
  // The items that the reference shared are gone by now, so these reads succeed only if the copy
  // has its own three elements.
  EXPECT_EQ(jnode_GetArraySize(array_copy), 3);
  EXPECT_EQ(jnode_GetArrayItem(array_copy, 2)->valueint, 3);

  EXPECT_EQ(jnode_Duplicate(nullptr, 1), nullptr);
  for (jnode* item : {shallow, deep, string_copy, array_copy}) jnode_Delete(item);
}

TEST_F(Compare, DuplicateAllocationFailuresLeaveNothingBehind) {
  jnode* source = EveryKind();
  jnode* reference = jnode_CreateArrayReference(source->child);
  // An object, an array that borrows its children, and a nested list with a key of its own: the
  // copy allocates different blocks for each.
  const jnode* const items[] = {source, reference, jnode_GetObjectItem(source, "list")};
  for (const jnode* item : items) {
    for (jnode_bool recurse : {0, 1}) {
      SCOPED_TRACE(recurse ? "recursive" : "item only");
      ExpectCleanFailures(
          [&] {
            jnode* copy = jnode_Duplicate(item, recurse);
            // A null result is the only accepted sign of failure. A copy that does come back must
            // pass the checks below in full, so a partly built tree is never taken as success.
            if (copy == nullptr) return false;
            EXPECT_TRUE(ListsAreSound(copy));
            // A copy without recursion has no children, so it equals its source only if that has
            // none either. All three items here have children: 1 is expected with recurse 1 and 0
            // with recurse 0.
            EXPECT_EQ(jnode_Compare(item, copy, 1), recurse || item->child == nullptr ? 1 : 0);
            jnode_Delete(copy);
            return true;
          },
          [&] { return SnapshotOf({source}); });
    }
  }
  // The reference goes before the tree whose members it points at, so it never dangles.
  jnode_Delete(reference);
  jnode_Delete(source);
}

}  // namespace
