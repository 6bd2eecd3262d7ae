// Arena documents: parses into an arena against the heap reader (corpora
// and texts aimed at block boundaries and scratch), caller buffers at every
// alignment and a full buffer, reset and reuse, the blocks a parse takes,
// edits of arena trees that mix in heap items with exact release, copies out
// of and into arenas, and allocation failures throughout.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "arena_check.h"
#include "corpus.h"
#include "jnode/jnode.h"
#if JNODE_TEST_PATCH
#include "jnode/patch.h"
#endif
#include "test_alloc.h"
#include "tree_check.h"

namespace {

using arena_check::ArenaAgrees;
using arena_check::SameTree;

constexpr unsigned S = JNODE_PARSE_STRICT;
constexpr unsigned U = JNODE_PARSE_UNIQUE_KEYS;
constexpr unsigned C = JNODE_PARSE_COMMENTS;
constexpr unsigned T = JNODE_PARSE_TRAILING_COMMAS;

struct Arena {
  jnode_Arena* arena;
  explicit Arena(size_t block_size = 0) : arena(jnode_CreateArena(block_size)) {}
  ~Arena() { jnode_DeleteArena(arena); }
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  operator jnode_Arena*() const { return arena; }
};

jnode* parse_in(jnode_Arena* arena, const std::string& text, unsigned flags = 0) {
  return jnode_ParseInArena(arena, text.data(), text.size(), nullptr, flags);
}

size_t empty_arena_use() {
  jnode_Arena* arena = jnode_CreateArena(0);
  const size_t used = jnode_ArenaUsed(arena);
  jnode_DeleteArena(arena);
  return used;
}

// "[n,n,...]" of `count` small integers: an item per two bytes of text.
std::string dense_numbers(size_t count) {
  std::string text = "[";
  for (size_t i = 0; i < count; ++i) text += (i == 0 ? "" : ",") + std::to_string(i % 10);
  return text + "]";
}

// An object of `count` members with distinct keys.
std::string many_keys(size_t count, bool repeat_last) {
  std::string text = "{";
  for (size_t i = 0; i < count; ++i)
    text += "\"key" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += repeat_last ? "\"key0\":0}" : "\"end\":0}";
  return text;
}

// ------------------------------------------------------------ parse

TEST(ArenaParse, CorporaAgreeWithTheHeapReader) {
  const std::vector<corpus::File> files = corpus::load_all();
  if (files.empty()) GTEST_SKIP() << corpus::skip_message();
  for (const corpus::File& file : files) {
    for (const unsigned flags : {0u, S | U}) {
      SCOPED_TRACE(file.name + " flags " + std::to_string(flags));
      EXPECT_TRUE(ArenaAgrees(file.text, flags, {0, 5}));
    }
  }
}

TEST(ArenaParse, TextsAgreeWithTheHeapReader) {
  const std::string long_text(200000, 'x');
  const struct {
    std::string text;
    unsigned flags;
  } cases[] = {
      {"null", 0},
      {"\"\"", 0},
      {"[]", 0},
      {"{}", S},
      {"{\"a\":\"b\",\"c\":[1,2.5,-3e300,\"\\u00e9\\n\"],\"d\":{\"e\":null}}", 0},
      {"{\"a\":\"b\",\"c\":[1,2.5,-3e300,\"\\u00e9\\n\"],\"d\":{\"e\":null}}", S | U},
      {"\xEF\xBB\xBF[true, false]", S},
      {"[1, 2, /* note */ 3,]", C | T},
      // A text larger than the first block, alone and among small values.
      {"\"" + long_text + "\"", 0},
      {"[1,\"" + long_text + "\",{\"" + long_text + "\":2},3]", U},
      // Dense values outgrow a first block sized from the text.
      {dense_numbers(100000), 0},
      {"[" + dense_numbers(5000) + ",\"" + long_text + "\"," + dense_numbers(50000) + "]", 0},
      // The duplicate-key set grows inside the arena.
      {many_keys(3000, false), U},
      {many_keys(3000, true), U},
      // Failures of every kind, early and late.
      {"", 0},
      {"[1,2", 0},
      {"{\"a\":1,\"a\":2}", U},
      {"[01]", S},
      {"\"\\x\"", 0},
      {"[\"" + long_text + "\", tru]", 0},
      {dense_numbers(20000) + "x", S},
      {std::string(1001, '['), 0},
      {"[1]", 0x100u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60) + " flags " + std::to_string(c.flags));
    EXPECT_TRUE(ArenaAgrees(c.text, c.flags, {0, 1, 2, 3, 4, 5, 6, 7}));
  }
}

TEST(ArenaParse, NullArgumentsAndTextLength) {
  Arena arena;
  const char* end = "untouched";
  EXPECT_EQ(jnode_ParseInArena(nullptr, "[]", 2, &end, 0), nullptr);
  EXPECT_STREQ(end, "untouched");
  EXPECT_EQ(jnode_Parse("[1,]"), nullptr);
  EXPECT_EQ(jnode_ParseInArena(arena, nullptr, 2, nullptr, 0), nullptr);
  EXPECT_EQ(jnode_GetErrorPtr(), nullptr);  // a null text clears the record
  // Only the given length is read: "[1]" of "[1]garbage".
  const char text[] = "[1]garbage";
  jnode* root = jnode_ParseInArena(arena, text, 3, &end, S);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(end, text + 3);
  EXPECT_EQ(jnode_ArenaUsed(nullptr), 0u);
  jnode_ResetArena(nullptr);
  jnode_DeleteArena(nullptr);
}

// ------------------------------------------------------------ buffers

TEST(ArenaBuffer, TheRecordFitsAtEveryAlignment) {
  const size_t empty = empty_arena_use();
  unsigned char storage[1024];
  EXPECT_EQ(jnode_CreateArenaInBuffer(nullptr, sizeof storage), nullptr);
  for (size_t offset = 0; offset < 8; ++offset) {
    SCOPED_TRACE("offset " + std::to_string(offset));
    EXPECT_EQ(jnode_CreateArenaInBuffer(storage + offset, 0), nullptr);
    EXPECT_EQ(jnode_CreateArenaInBuffer(storage + offset, empty - 8), nullptr);
    jnode_Arena* arena = jnode_CreateArenaInBuffer(storage + offset, empty);
    ASSERT_NE(arena, nullptr);
    EXPECT_EQ(jnode_ArenaUsed(arena), empty);
    // Room for the record only: the first item does not fit.
    EXPECT_EQ(jnode_ParseInArena(arena, "0", 1, nullptr, 0), nullptr);
    EXPECT_STREQ(jnode_GetErrorMessage(), "out of memory");
    jnode_DeleteArena(arena);
  }
}

TEST(ArenaBuffer, AFullBufferRefusesAndStaysUsable) {
  const std::string big = dense_numbers(1000);
  jnode* big_tree = jnode_Parse(big.c_str());
  ASSERT_NE(big_tree, nullptr);
  unsigned char storage[4096];
  {
    const arena_check::RefusingHooks refusing;
    jnode_Arena* arena = jnode_CreateArenaInBuffer(storage + 1, sizeof storage - 1);
    ASSERT_NE(arena, nullptr);
    jnode* small = parse_in(arena, "{\"kept\":[1,2,3]}");
    ASSERT_NE(small, nullptr);
    const size_t used = jnode_ArenaUsed(arena);
    const char* end = nullptr;
    EXPECT_EQ(jnode_ParseInArena(arena, big.data(), big.size(), &end, 0), nullptr);
    EXPECT_STREQ(jnode_GetErrorMessage(), "out of memory");
    EXPECT_EQ(end, jnode_GetErrorPtr());
    EXPECT_EQ(jnode_ArenaUsed(arena), used);
    // A copy that does not fit fails the same way; one that fits is made.
    EXPECT_EQ(jnode_DuplicateInArena(arena, big_tree, 1), nullptr);
    EXPECT_EQ(jnode_ArenaUsed(arena), used);
    EXPECT_NE(jnode_DuplicateInArena(arena, small, 1), nullptr);
    // The earlier tree is intact and another small parse fits.
    EXPECT_NE(parse_in(arena, "[true]"), nullptr);
    EXPECT_FALSE(refusing.called());
    EXPECT_EQ(small->child->child->next->valueint, 2);
    // Parses fill the rest until one is refused; after a reset the room the
    // earlier trees took is back as well.
    const std::string medium = dense_numbers(10);
    int fitted = 0;
    while (parse_in(arena, medium) != nullptr) ++fitted;
    EXPECT_GT(fitted, 0);
    jnode_ResetArena(arena);
    for (int i = 0; i <= fitted; ++i) EXPECT_NE(parse_in(arena, medium), nullptr) << i;
    jnode_DeleteArena(arena);
    EXPECT_FALSE(refusing.called());
  }
  jnode_Delete(big_tree);
}

// ------------------------------------------------------------ blocks and reset

TEST(ArenaBlocks, AParseTakesAFewBlocksSizedFromItsText) {
  std::vector<std::string> texts = {dense_numbers(200000), "[\"" + std::string(500000, 'y') + "\"]",
                                    many_keys(20000, false)};
  for (const corpus::File& file : corpus::load_all()) texts.push_back(file.text);
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    const test_alloc::Scope scope;
    jnode_Arena* arena = jnode_CreateArena(0);
    ASSERT_NE(arena, nullptr);
    test_alloc::reset();
    ASSERT_NE(parse_in(arena, text, U), nullptr);
    EXPECT_LE(test_alloc::allocations(), 3u);
    // After a reset the same parse reuses the blocks.
    const size_t used = jnode_ArenaUsed(arena);
    jnode_ResetArena(arena);
    EXPECT_EQ(jnode_ArenaUsed(arena), empty_arena_use());
    test_alloc::reset();
    ASSERT_NE(parse_in(arena, text, U), nullptr);
    EXPECT_EQ(test_alloc::allocations(), 0u);
    EXPECT_EQ(jnode_ArenaUsed(arena), used);
    jnode_DeleteArena(arena);
    EXPECT_EQ(test_alloc::live_blocks(), 0u);
    EXPECT_EQ(test_alloc::bad_frees(), 0u);
  }
}

TEST(ArenaBlocks, SmallFixedBlocksHoldLargeTrees) {
  const std::string text = many_keys(2000, false);
  Arena arena(256);
  jnode* root = parse_in(arena, text, U);
  ASSERT_NE(root, nullptr);
  jnode* expected = jnode_Parse(text.c_str());
  EXPECT_TRUE(SameTree(root, expected));
  EXPECT_TRUE(arena_check::MarkedAsArena(root));
  // A copy made in the same arena is equal and carved there too.
  jnode* copy = jnode_DuplicateInArena(arena, root, 1);
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(SameTree(copy, expected));
  EXPECT_TRUE(arena_check::MarkedAsArena(copy));
  jnode_Delete(expected);
}

// ------------------------------------------------------------ edits

// Every item of a tree, with its texts, is a live heap block and carries no
// arena bit.
::testing::AssertionResult AllOnTheHeap(const jnode* root) {
  std::vector<const jnode*> pending{root};
  while (!pending.empty()) {
    const jnode* item = pending.back();
    pending.pop_back();
    if ((item->type & (jnode_ArenaItem | jnode_ArenaText | jnode_ArenaKey)) != 0)
      return ::testing::AssertionFailure() << "an arena bit survived";
    if (test_alloc::size_of(item) == 0) return ::testing::AssertionFailure() << "item not a block";
    if (item->valuestring != nullptr && test_alloc::size_of(item->valuestring) == 0)
      return ::testing::AssertionFailure() << "text not a block";
    if (item->string != nullptr && !(item->type & jnode_ConstKey) &&
        test_alloc::size_of(item->string) == 0)
      return ::testing::AssertionFailure() << "key not a block";
    for (const jnode* c = item->child; c != nullptr; c = c->next) pending.push_back(c);
  }
  return ::testing::AssertionSuccess();
}

const char* const kDocument =
    "{\"name\":\"short\",\"list\":[1,2,{\"k\":\"v\"},\"four\"],\"obj\":{\"a\":true,\"b\":null},"
    "\"text\":\"arena text\",\"gone\":[[1],[2]]}";

// The same edits, through every editing family, on any tree of kDocument.
void edit(jnode* root) {
  jnode* list = jnode_GetObjectItem(root, "list");
  ASSERT_TRUE(jnode_AddItemToObject(root, "added", jnode_CreateString("heap")));
  jnode* inner = jnode_CreateObject();
  ASSERT_NE(jnode_AddStringToObject(inner, "x", "y"), nullptr);
  ASSERT_TRUE(jnode_AddItemToArray(list, inner));
  // A longer text comes from the heap, a shorter one is written in place.
  jnode* name = jnode_GetObjectItem(root, "name");
  ASSERT_NE(jnode_SetValuestring(name, "a text much longer than the one read"), nullptr);
  EXPECT_EQ(name->type & jnode_ArenaText, 0);
  ASSERT_NE(jnode_SetValuestring(name, "s"), nullptr);
  ASSERT_NE(jnode_SetValuestring(jnode_GetObjectItem(root, "text"), "tiny"), nullptr);
  // Renamed: detached and added under a new key; replaced under a key.
  jnode* obj = jnode_DetachItemFromObject(root, "obj");
  ASSERT_TRUE(jnode_AddItemToObject(root, "renamed", obj));
  EXPECT_EQ(obj->type & (jnode_ArenaKey | jnode_ConstKey), 0);
  ASSERT_TRUE(jnode_ReplaceItemInObjectCaseSensitive(obj, "a", jnode_CreateNumber(2)));
  ASSERT_TRUE(jnode_AddItemToObjectCS(obj, "constant", jnode_DetachItemFromObject(obj, "b")));
  // Detached and deleted, one of them with a heap child added first.
  jnode_Delete(jnode_DetachItemFromArray(list, 0));
  jnode* kv = jnode_DetachItemFromArray(list, 1);
  ASSERT_NE(jnode_AddArrayToObject(kv, "heap child"), nullptr);
  jnode_Delete(kv);
  jnode_DeleteItemFromObject(root, "gone");
  // Replaced by pointer, and an arena item moved under a heap parent.
  ASSERT_TRUE(jnode_ReplaceItemViaPointer(list, list->child, jnode_CreateInt(7)));
  jnode* four = jnode_DetachItemFromArray(list, 1);
  ASSERT_NE(four, nullptr);
  jnode* wrapper = jnode_CreateArray();
  ASSERT_TRUE(jnode_AddItemToArray(wrapper, four));
  ASSERT_TRUE(jnode_AddItemToObject(root, "wrapped", wrapper));
  ASSERT_TRUE(jnode_AddItemReferenceToArray(list, four));
#if JNODE_TEST_PATCH
  // Patches: every operation, then a merge patch.
  jnode* patch = jnode_Parse(
      "[{\"op\":\"add\",\"path\":\"/list/0\",\"value\":{\"p\":[1,\"q\"]}},"
      "{\"op\":\"replace\",\"path\":\"/text\",\"value\":\"replaced\"},"
      "{\"op\":\"move\",\"from\":\"/name\",\"path\":\"/moved\"},"
      "{\"op\":\"copy\",\"from\":\"/renamed\",\"path\":\"/copied\"},"
      "{\"op\":\"remove\",\"path\":\"/added\"},"
      "{\"op\":\"test\",\"path\":\"/moved\",\"value\":\"s\"}]");
  ASSERT_NE(patch, nullptr);
  jnode* document = root;
  EXPECT_EQ(jnode_PatchApply(&document, patch, nullptr), jnode_PatchOk);
  EXPECT_EQ(document, root);
  jnode_Delete(patch);
  jnode* merge = jnode_Parse("{\"copied\":null,\"renamed\":{\"constant\":1,\"new\":\"n\"}}");
  ASSERT_NE(merge, nullptr);
  EXPECT_EQ(jnode_MergePatchApply(&document, merge), jnode_PatchOk);
  EXPECT_EQ(document, root);
  jnode_Delete(merge);
#endif
}

TEST(ArenaEdit, MixedEditsReleaseExactlyTheHeapMemory) {
  jnode* heap_root = jnode_Parse(kDocument);
  ASSERT_NE(heap_root, nullptr);
  edit(heap_root);
  const std::string expected = arena_check::printed(heap_root, false);
  jnode_Delete(heap_root);

  const test_alloc::Scope scope;
  jnode_Arena* arena = jnode_CreateArena(0);
  ASSERT_NE(arena, nullptr);
  jnode* root = parse_in(arena, kDocument);
  ASSERT_NE(root, nullptr);
  const size_t arena_blocks = test_alloc::live_blocks();
  edit(root);
  EXPECT_TRUE(ListsAreSound(root));
  EXPECT_EQ(arena_check::printed(root, false), expected);
  EXPECT_EQ(test_alloc::bad_frees(), 0u);
  EXPECT_GT(test_alloc::live_blocks(), arena_blocks);
  jnode_Delete(root);
  EXPECT_EQ(test_alloc::live_blocks(), arena_blocks);
  jnode_DeleteArena(arena);
  EXPECT_EQ(test_alloc::live_blocks(), 0u);
  EXPECT_EQ(test_alloc::bad_frees(), 0u);
}

TEST(ArenaEdit, AnUneditedTreeNeedsNoRelease) {
  const test_alloc::Scope scope;
  jnode_Arena* arena = jnode_CreateArena(0);
  ASSERT_NE(parse_in(arena, kDocument), nullptr);
  jnode* second = parse_in(arena, kDocument);
  ASSERT_NE(second, nullptr);
  const size_t frees = test_alloc::frees();
  jnode_Delete(second);  // harmless: nothing of it is on the heap
  EXPECT_EQ(test_alloc::frees(), frees);
  jnode_DeleteArena(arena);
  EXPECT_EQ(test_alloc::live_blocks(), 0u);
  EXPECT_EQ(test_alloc::bad_frees(), 0u);
}

// ------------------------------------------------------------ copies

TEST(ArenaCopy, DuplicateOfAnArenaTreeIsAnOrdinaryHeapTree) {
  const test_alloc::Scope scope;
  jnode_Arena* arena = jnode_CreateArena(0);
  jnode* root = parse_in(arena, kDocument);
  ASSERT_NE(root, nullptr);
  const size_t before = test_alloc::live_blocks();
  for (const bool recurse : {true, false}) {
    jnode* copy = jnode_Duplicate(root, recurse);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(AllOnTheHeap(copy));
    if (recurse) {
      EXPECT_TRUE(SameTree(copy, root));
    }
    jnode_Delete(copy);
    // A member alone: its key is a heap copy too.
    jnode* member = jnode_Duplicate(jnode_GetObjectItem(root, "text"), recurse);
    ASSERT_NE(member, nullptr);
    EXPECT_TRUE(AllOnTheHeap(member));
    EXPECT_STREQ(member->string, "text");
    jnode_Delete(member);
  }
  EXPECT_EQ(test_alloc::live_blocks(), before);
  jnode_DeleteArena(arena);
  EXPECT_EQ(test_alloc::live_blocks(), 0u);
  EXPECT_EQ(test_alloc::bad_frees(), 0u);
}

TEST(ArenaCopy, DuplicateInArenaCopiesEverythingButConstantKeys) {
  jnode* source = jnode_Parse(kDocument);
  ASSERT_NE(source, nullptr);
  static const char constant[] = "constant key";
  ASSERT_TRUE(jnode_AddItemToObjectCS(source, constant, jnode_CreateString("c")));
  ASSERT_TRUE(jnode_AddItemReferenceToObject(source, "ref", jnode_GetObjectItem(source, "list")));
  jnode* expected = jnode_Duplicate(source, 1);  // references become owned copies
  ASSERT_NE(expected, nullptr);

  std::vector<unsigned char> storage(8192);
  unsigned char* const begin = storage.data() + 3;
  unsigned char* const end = storage.data() + storage.size();
  auto inside = [&](const void* p) {
    return static_cast<const unsigned char*>(p) >= begin &&
           static_cast<const unsigned char*>(p) < end;
  };
  {
    const arena_check::RefusingHooks refusing;
    jnode_Arena* arena = jnode_CreateArenaInBuffer(begin, static_cast<size_t>(end - begin));
    ASSERT_NE(arena, nullptr);
    jnode* copy = jnode_DuplicateInArena(arena, source, 1);
    ASSERT_NE(copy, nullptr);
    jnode* alone = jnode_DuplicateInArena(arena, jnode_GetObjectItem(source, "list"), 0);
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(alone->child, nullptr);
    EXPECT_STREQ(alone->string, "list");
    EXPECT_FALSE(refusing.called());
    EXPECT_TRUE(SameTree(copy, expected));
    std::vector<const jnode*> pending{copy};
    while (!pending.empty()) {
      const jnode* item = pending.back();
      pending.pop_back();
      EXPECT_TRUE(inside(item));
      EXPECT_EQ(item->type & jnode_Reference, 0);
      if (item->valuestring != nullptr) {
        EXPECT_TRUE(inside(item->valuestring));
      }
      if (item->string == constant) {
        EXPECT_EQ(item->type & (jnode_ConstKey | jnode_ArenaKey), jnode_ConstKey);
      } else if (item->string != nullptr) {
        EXPECT_TRUE(inside(item->string));
      }
      for (const jnode* c = item->child; c != nullptr; c = c->next) pending.push_back(c);
    }
    jnode_DeleteArena(arena);
  }
  jnode* big = jnode_Parse(dense_numbers(1000).c_str());
  ASSERT_NE(big, nullptr);
  {
    jnode_Arena* arena = jnode_CreateArenaInBuffer(begin, 4096);
    const size_t used = jnode_ArenaUsed(arena);
    EXPECT_EQ(jnode_DuplicateInArena(arena, big, 1), nullptr);
    EXPECT_EQ(jnode_ArenaUsed(arena), used);
    EXPECT_EQ(jnode_DuplicateInArena(arena, nullptr, 1), nullptr);
    EXPECT_EQ(jnode_DuplicateInArena(nullptr, big, 1), nullptr);
  }
  jnode_Delete(big);
  jnode_Delete(expected);
  jnode_Delete(source);
}

// ------------------------------------------------------------ allocation failures

// Every allocation of create, parse (with small blocks, so that several are
// taken), copy in, edit and release failing in turn, once and from there on:
// nothing leaks, nothing foreign is freed, a failed parse or copy reports
// "out of memory" (for the parse) and leaves the use as it was.
TEST(ArenaSweep, EveryAllocationMayFail) {
  const std::string text = many_keys(200, false);
  jnode* source = jnode_Parse(kDocument);
  ASSERT_NE(source, nullptr);
  for (const bool from_on : {false, true}) {
    const test_alloc::Scope scope;
    bool failed_cleanly = true;
    test_alloc::sweep(
        [&] {
          jnode_Arena* arena = jnode_CreateArena(512);
          if (arena == nullptr) return;
          const size_t before = jnode_ArenaUsed(arena);
          jnode* root = parse_in(arena, text, U);
          if (root == nullptr) {
            failed_cleanly &= std::strcmp(jnode_GetErrorMessage(), "out of memory") == 0 &&
                              jnode_ArenaUsed(arena) == before;
          } else {
            const size_t used = jnode_ArenaUsed(arena);
            jnode* copy = jnode_DuplicateInArena(arena, source, 1);
            if (copy == nullptr) failed_cleanly &= jnode_ArenaUsed(arena) == used;
            if (copy != nullptr && !jnode_AddItemToObject(root, "copy", copy)) jnode_Delete(copy);
            jnode_AddStringToObject(root, "heap", "text");
            jnode_SetValuestring(jnode_GetObjectItem(root, "key1"), "no string");
            jnode_Delete(root);
          }
          jnode_DeleteArena(arena);
        },
        [&](size_t k, bool) {
          SCOPED_TRACE("allocation " + std::to_string(k));
          EXPECT_EQ(test_alloc::live_blocks(), 0u);
          EXPECT_EQ(test_alloc::bad_frees(), 0u);
          EXPECT_TRUE(failed_cleanly);
          failed_cleanly = true;
        },
        from_on);
  }
  jnode_Delete(source);
}

}  // namespace
