// The C++ owner types and helpers of jnode.hpp: each (tree, text, arena)
// releases through the library's own functions, parse honours the view's
// length, print picks the layout, and children walks the sibling list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include "jnode/jnode.hpp"
#include "test_alloc.h"

namespace {

// Checked at compile time: standard algorithms can take the iterators, and walking a const item
// yields const children, so constness is not lost on the way down.
static_assert(std::forward_iterator<jnpp::child_range<jnode>::iterator>);
static_assert(
    std::is_same_v<decltype(*jnpp::children(std::declval<const jnode*>()).begin()), const jnode*>);

TEST(Hpp, OwnersReleaseThroughTheHooks) {
  // Declared outside the inner block, so the counting allocator is still installed when the owners
  // are destroyed and can be asked afterwards what they left behind.
  test_alloc::Scope hooks;
  {
    jnpp::tree root(jnode_CreateObject());
    ASSERT_TRUE(root);
    ASSERT_NE(jnode_AddStringToObject(root.get(), "name", "ada"), nullptr);
    ASSERT_NE(jnode_AddArrayToObject(root.get(), "tags"), nullptr);
    jnpp::text printed = jnpp::print(root.get(), false);
    ASSERT_TRUE(printed);
    EXPECT_NE(test_alloc::size_of(printed.get()), 0u) << "text comes from the hooks";
    EXPECT_GT(test_alloc::live_blocks(), 0u);
    jnpp::arena arena(jnode_CreateArena(0));
    ASSERT_TRUE(arena);
    // The returned tree gets no owner of its own: its memory belongs to the arena, and releasing
    // the arena must account for all of it in the count below.
    ASSERT_NE(jnode_ParseInArena(arena.get(), printed.get(), std::strlen(printed.get()), nullptr, 0),
              nullptr);
  }
  EXPECT_EQ(test_alloc::live_blocks(), 0u);
  EXPECT_EQ(test_alloc::bad_frees(), 0u);
}

TEST(Hpp, ParseReadsExactlyTheView) {
  const std::string buffer = "[1,2]]";
  // The view covers "[1,2]" only. Reading on to the sixth character would meet a stray bracket.
  jnpp::tree whole = jnpp::parse(std::string_view(buffer).substr(0, 5));
  ASSERT_TRUE(whole);
  EXPECT_EQ(jnode_GetArraySize(whole.get()), 2);

  // The closing bracket lies outside the view, so the array is unfinished.
  const std::string_view cut = std::string_view(buffer).substr(0, 4);
  EXPECT_FALSE(jnpp::parse(cut));
  // The view is "[1,2", four characters, and the error points at index 3, the last one inside it,
  // not one past its end.
  EXPECT_EQ(jnode_GetErrorPtr(), cut.data() + 3);

  // A default view has a null data pointer, while "" has a valid one and no length; both give an
  // empty owner.
  EXPECT_FALSE(jnpp::parse(std::string_view()));
  EXPECT_FALSE(jnpp::parse(""));
}

TEST(Hpp, PrintChoosesTheLayout) {
  jnpp::tree root = jnpp::parse(R"({"a":[1,2],"b":{}})");
  ASSERT_TRUE(root);
  // The temporary text lives until the comparison is done, so the raw pointer from get() is valid
  // here but must not be kept.
  EXPECT_STREQ(jnpp::print(root.get(), false).get(), R"({"a":[1,2],"b":{}})");
  // With no second argument the layout is the formatted one: arrays stay on one line, and even an
  // empty object takes two.
  EXPECT_STREQ(jnpp::print(root.get()).get(), "{\n\t\"a\":\t[1, 2],\n\t\"b\":\t{\n\t}\n}");
  EXPECT_FALSE(jnpp::print(nullptr));
}

// Every member must have a key, since a std::string cannot be built from a null pointer.
std::vector<std::string> keys_of(const jnode* object) {
  std::vector<std::string> keys;
  for (const jnode* member : jnpp::children(object)) keys.emplace_back(member->string);
  return keys;
}

TEST(Hpp, ChildrenWalksTheListInOrder) {
  jnpp::tree root = jnpp::parse(R"({"z":1,"a":[10,20,30],"m":[],"s":"x"})");
  ASSERT_TRUE(root);
  EXPECT_EQ(keys_of(root.get()), (std::vector<std::string>{"z", "a", "m", "s"}));

  std::vector<int64_t> values;
  for (jnode* element : jnpp::children(jnode_GetObjectItem(root.get(), "a"))) {
    values.push_back(element->valueint);
    element->valueint *= 2;  // the mutable range hands out the items themselves
  }
  EXPECT_EQ(values, (std::vector<int64_t>{10, 20, 30}));
  EXPECT_EQ(jnode_GetArrayItem(jnode_GetObjectItem(root.get(), "a"), 2)->valueint, 60);

  // An empty array, an item that is no container and a null pointer all give an empty range, so
  // callers can loop without checking first.
  EXPECT_TRUE(jnpp::children(jnode_GetObjectItem(root.get(), "m")).empty());
  EXPECT_TRUE(jnpp::children(jnode_GetObjectItem(root.get(), "s")).empty());
  EXPECT_TRUE(jnpp::children(static_cast<const jnode*>(nullptr)).empty());

  const auto range = jnpp::children(root);
  EXPECT_EQ(std::distance(range.begin(), range.end()), 4);
  // The members before "s" are a number and two arrays, so the search has to step through the
  // whole list to its last item.
  const auto found = std::find_if(range.begin(), range.end(),
                                  [](const jnode* m) { return jnode_IsString(m) != 0; });
  ASSERT_NE(found, range.end());
  EXPECT_STREQ((*found)->string, "s");
}

}  // namespace
