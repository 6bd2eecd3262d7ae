// Trees far deeper than any stack would allow a recursive walk: a million
// levels built in code go through every function that walks a tree (the
// printers, Compare, Duplicate, Delete, the minifier on deep text, the
// binding's readers) on a thread with a 256 KiB stack. Then the walks' own
// memory failing: Compare still answers right, the printers and Duplicate
// fail cleanly. Last, adding to lists that cannot take an item.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "jnode/jnode.h"
#include "model_check.h"
#include "stack_thread.h"
#include "test_alloc.h"
#include "tree_check.h"
#ifdef JNODE_HAVE_DEMO_RECORDS
#include "mc_usr_def.h"
#include "vsk.h"
#endif

namespace {

constexpr long kDepth = 1000000;
constexpr size_t kSmallStack = size_t{256} << 10;

// One level of a deep tree: how it is built around the level below and the
// text it adds in each layout. `before` and `after` are sibling members on
// either side of the deeper one (empty for none); the formatted layout of
// objects indents by depth, so only array shapes are printed formatted.
struct Shape {
  const char* name;
  bool object;
  bool sibling_before;
  bool sibling_after;
};

void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.name; }

const Shape kShapes[] = {
    {"arrays", false, false, false},
    {"objects", true, false, false},
    {"arrays with a sibling after", false, false, true},
    {"arrays with a sibling before", false, true, false},
    {"objects with members around", true, true, true},
};

// The tree of `depth` levels of `shape` around the Int 1, from the inside
// out, and its compact and 0-space indented texts (and for arrays the
// formatted one) built alongside.
struct Deep {
  jnode* tree = nullptr;
  std::string compact;
  std::string indented;   // jnode_PrintIndented(tree, 0)
  std::string formatted;  // jnode_Print(tree), array shapes only
};

Deep Build(const Shape& shape, long depth) {
  Deep d;
  jnode* item = jnode_CreateInt(1);
  std::string c_open, c_close, i_open, i_close, f_open, f_close;
  if (shape.object) {
    c_open = shape.sibling_before ? "{\"a\":0,\"k\":" : "{\"k\":";
    c_close = shape.sibling_after ? ",\"z\":true}" : "}";
    i_open = shape.sibling_before ? "{\n\"a\": 0,\n\"k\": " : "{\n\"k\": ";
    i_close = shape.sibling_after ? ",\n\"z\": true\n}" : "\n}";
  } else {
    c_open = shape.sibling_before ? "[0," : "[";
    c_close = shape.sibling_after ? ",2]" : "]";
    i_open = shape.sibling_before ? "[\n0,\n" : "[\n";
    i_close = shape.sibling_after ? ",\n2\n]" : "\n]";
    f_open = shape.sibling_before ? "[0, " : "[";
    f_close = shape.sibling_after ? ", 2]" : "]";
  }
  for (long i = 0; i < depth; ++i) {
    jnode* outer = shape.object ? jnode_CreateObject() : jnode_CreateArray();
    if (outer == nullptr) {
      jnode_Delete(item);
      return d;
    }
    if (shape.object) {
      if (shape.sibling_before) jnode_AddIntToObject(outer, "a", 0);
      jnode_AddItemToObject(outer, "k", item);
      if (shape.sibling_after) jnode_AddTrueToObject(outer, "z");
    } else {
      if (shape.sibling_before) jnode_AddItemToArray(outer, jnode_CreateInt(0));
      jnode_AddItemToArray(outer, item);
      if (shape.sibling_after) jnode_AddItemToArray(outer, jnode_CreateInt(2));
    }
    item = outer;
  }
  d.tree = item;
  auto repeat = [depth](const std::string& open, const std::string& inner, const std::string& close) {
    std::string out;
    out.reserve(static_cast<size_t>(depth) * (open.size() + close.size()) + inner.size());
    for (long i = 0; i < depth; ++i) out += open;
    out += inner;
    for (long i = 0; i < depth; ++i) out += close;
    return out;
  };
  d.compact = repeat(c_open, "1", c_close);
  d.indented = repeat(i_open, "1", i_close);
  if (!shape.object) d.formatted = repeat(f_open, "1", f_close);
  return d;
}

// Kinds, keys and values in preorder, without allocating through the hooks
// (Compare would, for its path, and meet the failures meant for the call).
std::vector<std::string> Contents(const jnode* root) {
  std::vector<std::string> out;
  std::vector<const jnode*> pending{root};
  while (!pending.empty()) {
    const jnode* item = pending.back();
    pending.pop_back();
    out.push_back(std::to_string(item->type & 0xFF) + "|" + (item->string ? item->string : "") +
                  "|" + (item->valuestring ? item->valuestring : "") + "|" +
                  std::to_string(item->valueint));
    std::vector<const jnode*> children;
    for (const jnode* c = item->child; c != nullptr; c = c->next) children.push_back(c);
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return out;
}

std::string Text(char* printed) {
  std::string out = printed != nullptr ? printed : "<null>";
  jnode_free(printed);
  return out;
}

// The innermost Int 1 of a deep tree, below the containers on the way down.
jnode* Bottom(jnode* tree) {
  jnode* item = tree;
  for (;;) {
    jnode* deeper = nullptr;
    jnode* one = nullptr;
    for (jnode* c = item->child; c != nullptr; c = c->next) {
      if (c->child != nullptr) {
        deeper = c;
      } else if ((c->type & 0xFF) == jnode_Int && c->valueint == 1) {
        one = c;
      }
    }
    if (deeper == nullptr) return one;
    item = deeper;
  }
}

// Preallocated printing of `expected` into a buffer of exactly the size the
// size rule names, and one byte less.
void ExpectPreallocated(const jnode* tree, const std::string& expected, jnode_bool format) {
  std::vector<char> buffer(expected.size() + 2);
  ASSERT_EQ(jnode_PrintPreallocated(tree, buffer.data(), static_cast<int>(buffer.size()), format), 1);
  EXPECT_TRUE(std::strcmp(buffer.data(), expected.c_str()) == 0);
  EXPECT_EQ(jnode_PrintPreallocated(tree, buffer.data(), static_cast<int>(buffer.size() - 1), format),
            0);
}

class DeepShape : public ::testing::TestWithParam<Shape> {};

TEST_P(DeepShape, EveryWalkTakesAMillionLevelsOnASmallStack) {
  const Shape& shape = GetParam();
  {
    OnStack(kSmallStack, [&] {
      Deep d = Build(shape, kDepth);
      ASSERT_NE(d.tree, nullptr);
      jnode* tree = d.tree;
      const struct {
        const char* name;
        std::function<void()> check;
      } rows[] = {
          {"PrintUnformatted", [&] { EXPECT_TRUE(Text(jnode_PrintUnformatted(tree)) == d.compact); }},
          {"PrintBuffered compact",
           [&] { EXPECT_TRUE(Text(jnode_PrintBuffered(tree, 16, 0)) == d.compact); }},
          {"PrintPreallocated compact", [&] { ExpectPreallocated(tree, d.compact, 0); }},
          {"PrintIndented", [&] { EXPECT_TRUE(Text(jnode_PrintIndented(tree, 0)) == d.indented); }},
          {"Print",
           [&] {
             if (shape.object) return;
             EXPECT_TRUE(Text(jnode_Print(tree)) == d.formatted);
           }},
          {"PrintBuffered formatted",
           [&] {
             if (shape.object) return;
             EXPECT_TRUE(Text(jnode_PrintBuffered(tree, 1, 1)) == d.formatted);
           }},
          {"PrintPreallocated formatted",
           [&] {
             if (shape.object) return;
             ExpectPreallocated(tree, d.formatted, 1);
           }},
          {"Duplicate, Compare, Delete",
           [&] {
             jnode* copy = jnode_Duplicate(tree, 1);
             ASSERT_NE(copy, nullptr);
             EXPECT_TRUE(ListsAreSound(copy));
             EXPECT_TRUE(Text(jnode_PrintUnformatted(copy)) == d.compact);
             EXPECT_EQ(jnode_Compare(tree, copy, 1), 1);
             EXPECT_EQ(jnode_Compare(copy, tree, 0), 1);
             // A difference at the very bottom is found both ways.
             Bottom(copy)->valueint = 5;
             EXPECT_EQ(jnode_Compare(tree, copy, 1), 0);
             EXPECT_EQ(jnode_Compare(copy, tree, 0), 0);
             jnode_Delete(copy);
           }},
          {"Compare of keys in another letter case",
           [&] {
             if (!shape.object) return;
             jnode* copy = jnode_Duplicate(tree, 1);
             ASSERT_NE(copy, nullptr);
             jnode* item = copy;
             while (item->child != nullptr) {
               item = jnode_GetObjectItemCaseSensitive(item, "k");
             }
             item->string[0] = 'K';
             EXPECT_EQ(jnode_Compare(tree, copy, 0), 1);
             EXPECT_EQ(jnode_Compare(tree, copy, 1), 0);
             jnode_Delete(copy);
           }},
          {"Minify of deep text",
           [&] {
             std::string spaced;
             spaced.reserve(d.compact.size() * 2);
             for (char c : d.compact) {
               spaced += c;
               if (c == '[' || c == '{' || c == ',' || c == ':') spaced += " \n";
             }
             jnode_Minify(spaced.data());
             EXPECT_TRUE(std::strcmp(spaced.c_str(), d.compact.c_str()) == 0);
           }},
#ifdef JNODE_HAVE_DEMO_RECORDS
          {"binding reader over deep members",
           [&] {
             // The readers take what each member's key names and go no
             // deeper than the record's own nesting.
             jnode* holder = jnode_CreateObject();
             jnode_AddItemToObject(holder, "taskSqno", jnode_CreateArrayReference(tree->child));
             jnode_AddItemToObject(holder, "priceArray", jnode_CreateArrayReference(tree->child));
             jnode_AddNumberToObject(holder, "price", 2.5);
             auto* record = static_cast<McBaseOrdrT*>(json_to_struct_McBaseOrdrT(holder));
             ASSERT_NE(record, nullptr);
             EXPECT_EQ(record->price, 2.5);
             vskHook.free_fn(record);
             jnode_Delete(holder);
           }},
#endif
      };
      for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.check();
      }
      jnode_Delete(tree);
    });
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, DeepShape, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c) {
                             if (*c != ' ') name += *c;
                           }
                           return name;
                         });

// The comparison's path cannot grow: it still answers as with its memory,
// whether the first growth fails, every one, or one after two succeeded.
TEST(Deep, CompareAnswersRightWhenItsPathCannotGrow) {
  constexpr long kFailDepth = 100000;
  test_alloc::Scope counting;
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    OnStack(kSmallStack, [&] {
      Deep d = Build(shape, kFailDepth);
      ASSERT_NE(d.tree, nullptr);
      jnode* same = jnode_Duplicate(d.tree, 1);
      jnode* other = jnode_Duplicate(d.tree, 1);
      ASSERT_NE(same, nullptr);
      ASSERT_NE(other, nullptr);
      Bottom(other)->valueint = 5;
      const struct {
        const char* name;
        size_t fail_at;
        bool from_on;
      } failures[] = {
          {"first growth fails", 1, false},
          {"every growth fails", 1, true},
          {"the third growth fails", 3, true},
      };
      for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        const struct {
          const jnode* a;
          const jnode* b;
          jnode_bool case_sensitive;
          jnode_bool expected;
        } pairs[] = {
            {d.tree, same, 1, 1},
            {same, d.tree, 0, 1},
            {d.tree, other, 1, 0},
            {other, d.tree, 0, 0},
        };
        for (const auto& p : pairs) {
          const size_t live = test_alloc::live_blocks();
          test_alloc::reset();
          test_alloc::fail_at(f.fail_at, f.from_on);
          EXPECT_EQ(jnode_Compare(p.a, p.b, p.case_sensitive), p.expected);
          EXPECT_GE(test_alloc::failures(), 1u) << "the path tried to grow";
          test_alloc::fail_at(0);
          EXPECT_EQ(test_alloc::live_blocks(), live);
        }
      }
      for (jnode* t : {d.tree, same, other}) jnode_Delete(t);
    });
  }
  EXPECT_EQ(test_alloc::live_blocks(), 0u);
  EXPECT_EQ(test_alloc::bad_frees(), 0u);
}

// The printers that may fail and Duplicate, with every allocation failing
// in turn (the path grows twice on the way down): NULL and nothing left
// behind, or the whole text.
TEST(Deep, PrintersAndDuplicateFailCleanlyWhenTheirPathCannotGrow) {
  constexpr long kSweepDepth = 200;
  test_alloc::Scope counting;
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    Deep d = Build(shape, kSweepDepth);
    ASSERT_NE(d.tree, nullptr);
    const jnode* tree = d.tree;
    const struct {
      const char* name;
      std::function<char*()> print;
      const std::string* text;
    } printers[] = {
        {"PrintUnformatted", [&] { return jnode_PrintUnformatted(tree); }, &d.compact},
        {"PrintIndented", [&] { return jnode_PrintIndented(tree, 0); }, &d.indented},
        {"PrintBuffered", [&] { return jnode_PrintBuffered(tree, 1, 0); }, &d.compact},
        {"Print", [&] { return shape.object ? nullptr : jnode_Print(tree); }, &d.formatted},
    };
    for (const auto& printer : printers) {
      SCOPED_TRACE(printer.name);
      if (printer.text->empty()) continue;
      ExpectCleanFailures(
          [&] {
            char* printed = printer.print();
            if (printed == nullptr) return false;
            EXPECT_TRUE(std::strcmp(printed, printer.text->c_str()) == 0);
            jnode_free(printed);
            return true;
          },
          [&] { return SnapshotOf({tree}); });
    }
    ExpectCleanFailures(
        [&] {
          jnode* copy = jnode_Duplicate(tree, 1);
          if (copy == nullptr) return false;
          EXPECT_TRUE(ListsAreSound(copy));
          EXPECT_TRUE(Contents(copy) == Contents(tree));
          jnode_Delete(copy);
          return true;
        },
        [&] { return SnapshotOf({tree}); });
    jnode_Delete(d.tree);
  }
  EXPECT_EQ(test_alloc::live_blocks(), 0u);
  EXPECT_EQ(test_alloc::bad_frees(), 0u);
}

// Several threads read one deep tree at once: the preallocated printer with
// its records in use, Compare, Duplicate's copy printed. A reference at the
// top shares the innermost list, so the records carry positions. Under the
// thread sanitizer this shows that no walk writes to the tree.
TEST(Deep, ThreadsReadOneDeepTreeTogether) {
  constexpr long kSharedDepth = 20000;
  Deep d = Build(kShapes[4], kSharedDepth);
  ASSERT_NE(d.tree, nullptr);
  jnode* inner = d.tree;
  while (jnode_GetObjectItemCaseSensitive(inner, "k")->child != nullptr) {
    inner = jnode_GetObjectItemCaseSensitive(inner, "k");
  }
  // A keyed reference first in the root: added under a key elsewhere, then
  // moved to the front.
  jnode* holder = jnode_CreateObject();
  ASSERT_EQ(jnode_AddItemToObject(holder, "shared", jnode_CreateObjectReference(inner->child)), 1);
  jnode* shared = jnode_DetachItemFromObject(holder, "shared");
  jnode_Delete(holder);
  ASSERT_EQ(jnode_InsertItemInArray(d.tree, 0, shared), 1);
  jnode* copy = jnode_Duplicate(d.tree, 1);
  ASSERT_NE(copy, nullptr);
  const std::string compact = Text(jnode_PrintUnformatted(d.tree));
  ASSERT_NE(compact, "<null>");

  constexpr int kThreads = 4;
  std::function<void()> body = [&] {
    std::vector<char> buffer(compact.size() + 2);
    EXPECT_EQ(jnode_PrintPreallocated(d.tree, buffer.data(), static_cast<int>(buffer.size()), 0),
              1);
    EXPECT_TRUE(std::strcmp(buffer.data(), compact.c_str()) == 0);
    EXPECT_EQ(jnode_Compare(d.tree, copy, 1), 1);
    EXPECT_TRUE(Text(jnode_PrintUnformatted(copy)) == compact);
  };
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, kSmallStack), 0);
  pthread_t threads[kThreads];
  auto run = [](void* argument) -> void* {
    (*static_cast<std::function<void()>*>(argument))();
    return nullptr;
  };
  for (pthread_t& thread : threads) ASSERT_EQ(pthread_create(&thread, &attributes, run, &body), 0);
  for (pthread_t& thread : threads) pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  jnode_Delete(copy);
  jnode_Delete(d.tree);
}

// Lists that cannot take an item: a reference's list belongs to someone
// else, and a list whose first child's prev is null does not say where it
// ends. Every add and insert returns 0, changes neither side, and the
// caller keeps the item (and releases it: nothing leaks).
TEST(Deep, AddingToAListThatCannotTakeTheItemFailsAndChangesNothing) {
  test_alloc::Scope counting;
  const int numbers[] = {1, 2};
  jnode* owner = jnode_CreateIntArray(numbers, 2);
  jnode* object_owner = jnode_CreateObject();
  jnode_AddIntToObject(object_owner, "m", 1);
  jnode* broken = jnode_CreateIntArray(numbers, 2);
  jnode* const broken_last = broken->child->prev;
  broken->child->prev = nullptr;  // as a list under construction leaves it
  const struct {
    const char* name;
    jnode* container;
  } containers[] = {
      {"array reference", jnode_CreateArrayReference(owner->child)},
      {"object reference", jnode_CreateObjectReference(object_owner->child)},
      {"empty array reference", jnode_CreateArrayReference(nullptr)},
      {"empty object reference", jnode_CreateObjectReference(nullptr)},
      {"first child's prev is null", broken},
  };
  const struct {
    const char* name;
    std::function<jnode_bool(jnode*, jnode*)> add;
  } adds[] = {
      {"AddItemToArray", jnode_AddItemToArray},
      {"AddItemToObject", [](jnode* c, jnode* i) { return jnode_AddItemToObject(c, "new", i); }},
      {"AddItemToObjectCS", [](jnode* c, jnode* i) { return jnode_AddItemToObjectCS(c, "new", i); }},
      {"InsertItemInArray at 0", [](jnode* c, jnode* i) { return jnode_InsertItemInArray(c, 0, i); }},
      {"InsertItemInArray at 1", [](jnode* c, jnode* i) { return jnode_InsertItemInArray(c, 1, i); }},
      {"InsertItemInArray past the end",
       [](jnode* c, jnode* i) { return jnode_InsertItemInArray(c, 9, i); }},
  };
  for (const auto& c : containers) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.container, nullptr);
    for (const auto& a : adds) {
      SCOPED_TRACE(a.name);
      // An item with a key of its own, as one detached from an object is.
      jnode* holder = jnode_CreateObject();
      jnode_AddStringToObject(holder, "old", "value");
      jnode* item = jnode_DetachItemFromObject(holder, "old");
      jnode_Delete(holder);
      const Snapshot before = SnapshotOf({c.container, owner, object_owner, item});
      const size_t live = test_alloc::live_blocks();
      EXPECT_EQ(a.add(c.container, item), 0);
      EXPECT_TRUE(SnapshotOf({c.container, owner, object_owner, item}) == before);
      EXPECT_EQ(test_alloc::live_blocks(), live);
      jnode_Delete(item);
    }
  }
  // The same adds to plain containers still succeed.
  for (const auto& a : adds) {
    SCOPED_TRACE(a.name);
    jnode* plain = jnode_CreateIntArray(numbers, 2);
    EXPECT_EQ(a.add(plain, jnode_CreateNull()), 1);
    EXPECT_EQ(jnode_GetArraySize(plain), 3);
    EXPECT_TRUE(ListsAreSound(plain));
    jnode_Delete(plain);
  }
  broken->child->prev = broken_last;
  for (const auto& c : containers) jnode_Delete(c.container);
  for (jnode* item : {owner, object_owner}) jnode_Delete(item);
  EXPECT_EQ(test_alloc::live_blocks(), 0u);
  EXPECT_EQ(test_alloc::bad_frees(), 0u);
}

}  // namespace
