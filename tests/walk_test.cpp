// The fallback of the walks that may not fail: Compare and the preallocated
// printer with their path narrowed to a few frames and records, so that
// eviction, merging and the walk back down from a record all run on trees of
// a few hundred levels. Random trees with wide levels, repeated and
// case-varied keys and lists shared through references (one list reached at
// several places) are checked against a recursive comparison written here
// and against the printers' own text.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "jnode/jnode.h"
#include "walk.h"

namespace {

// The comparison's definition, recursively (fine at these depths).
bool Equal(const jnode* a, const jnode* b, bool cs) {
  if (a == nullptr || b == nullptr || (a->type & 0xFF) == jnode_Invalid) return false;
  const int ka = a->type & 0xFF;
  const int kb = b->type & 0xFF;
  const bool numbers = (ka == jnode_Int || ka == jnode_Number) && (kb == jnode_Int || kb == jnode_Number);
  if (ka != kb && !numbers) return false;
  if (a == b) return ka != jnode_Invalid;
  if (ka == jnode_Int && kb == jnode_Int) return a->valueint == b->valueint;
  if (numbers) return jnode_detail::compare_double(a->valuedouble, b->valuedouble) != 0;
  switch (ka) {
    case jnode_Bool:
      return a->valueint == b->valueint;
    case jnode_Null:
      return true;
    case jnode_String:
    case jnode_Raw:
      return a->valuestring && b->valuestring && std::string(a->valuestring) == b->valuestring;
    case jnode_Array: {
      const jnode* x = a->child;
      const jnode* y = b->child;
      for (; x && y; x = x->next, y = y->next) {
        if (!Equal(x, y, cs)) return false;
      }
      return x == y;
    }
    case jnode_Object: {
      auto find = [cs](const jnode* o, const char* key) {
        return cs ? jnode_GetObjectItemCaseSensitive(o, key) : jnode_GetObjectItem(o, key);
      };
      for (const jnode* m = a->child; m; m = m->next) {
        const jnode* match = find(b, m->string);
        if (!match || !Equal(m, match, cs)) return false;
      }
      for (const jnode* n = b->child; n; n = n->next) {
        const jnode* match = find(a, n->string);
        if (!match) return false;
        if (find(b, n->string) != n && !Equal(n, match, cs)) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

const char* const kKeys[] = {"k", "K", "a", "b", "k"};

// Random trees: a spine `depth` levels deep with side branches of up to
// three levels, several members per level, and now and then a reference to
// a side list made earlier in the same tree (`lists`), so that one list
// appears at more than one place.
class Maker {
 public:
  explicit Maker(uint32_t seed) : random_(seed) {}

  jnode* Spine(int depth, std::vector<jnode*>* lists) {
    if (depth == 0) return Leaf();
    jnode* container = Below(depth, lists);
    return container;
  }

 private:
  int Next(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }

  jnode* Leaf() {
    switch (Next(5)) {
      case 0:
        return jnode_CreateInt(Next(3));
      case 1:
        return jnode_CreateNumber(Next(3) + 0.5);
      case 2:
        return jnode_CreateString(Next(2) ? "s" : "t");
      case 3:
        return jnode_CreateNull();
      default:
        return Next(2) ? jnode_CreateArray() : jnode_CreateObject();
    }
  }

  jnode* Side(int depth, std::vector<jnode*>* lists) {
    if (depth == 0 || Next(3) == 0) return Leaf();
    if (!lists->empty() && Next(4) == 0) {
      jnode* shared = (*lists)[static_cast<size_t>(Next(static_cast<int>(lists->size())))];
      return (shared->type & 0xFF) == jnode_Object ? jnode_CreateObjectReference(shared->child)
                                                   : jnode_CreateArrayReference(shared->child);
    }
    return Below(depth, lists, /*spine=*/false);
  }

  // A container with a few members, one of which (on the spine) goes
  // `depth - 1` levels on.
  jnode* Below(int depth, std::vector<jnode*>* lists, bool spine = true) {
    const bool object = Next(2) == 0;
    jnode* container = object ? jnode_CreateObject() : jnode_CreateArray();
    const int count = 1 + Next(3);
    const int deep = Next(count);
    for (int i = 0; i < count; ++i) {
      jnode* member = spine && i == deep ? Spine(depth - 1, lists) : Side(std::min(depth - 1, 3), lists);
      if (object) {
        jnode_AddItemToObject(container, kKeys[Next(5)], member);
      } else {
        jnode_AddItemToArray(container, member);
      }
    }
    // Only short lists are shared: a shared spine would double the tree at
    // every level that shares it.
    if (!spine && container->child != nullptr && Next(3) == 0) lists->push_back(container);
    return container;
  }

  std::mt19937 random_;
};

// The node `steps` items into the preorder of `root` (references followed),
// or null.
jnode* NthItem(jnode* root, int steps) {
  std::vector<jnode*> pending{root};
  while (!pending.empty()) {
    jnode* item = pending.back();
    pending.pop_back();
    if (steps-- == 0) return item;
    std::vector<jnode*> children;
    for (jnode* c = item->child; c; c = c->next) children.push_back(c);
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(*it);
  }
  return nullptr;
}

struct Narrow {
  size_t window;
  size_t records;
};
const Narrow kNarrow[] = {{2, 2}, {4, 2}, {4, 3}, {8, 5}, {64, 128}};

std::string Text(char* printed) {
  std::string out = printed ? printed : "<null>";
  jnode_free(printed);
  return out;
}

TEST(Walk, CompareWithANarrowPathAnswersAsTheDefinition) {
  int answers[2] = {};
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Maker maker(seed);
    std::vector<jnode*> lists_a;
    std::vector<jnode*> lists_b;
    jnode* a = maker.Spine(150 + static_cast<int>(seed) * 5, &lists_a);
    jnode* b = jnode_Duplicate(a, 1);
    // Every third tree differs somewhere: a value changes or a member goes.
    if (seed % 3 == 0) {
      jnode* victim = NthItem(b, static_cast<int>(seed * 37 % 400));
      if (victim != nullptr && (victim->type & 0xFF) == jnode_Int) {
        victim->valueint += 1;
        victim->valuedouble += 1;
      } else if (victim != nullptr && victim->child != nullptr && !(victim->type & jnode_Reference)) {
        jnode_DeleteItemFromArray(victim, 0);
      }
    }
    // A third tree made apart, with its own sharing, mostly unequal.
    Maker other(seed + 1000);
    jnode* c = other.Spine(150 + static_cast<int>(seed) * 5, &lists_b);
    for (const auto& [x, y] : {std::pair{a, b}, std::pair{b, a}, std::pair{a, c}, std::pair{a, a}}) {
      for (jnode_bool cs : {0, 1}) {
        const bool expected = Equal(x, y, cs != 0);
        ++answers[expected];
        EXPECT_EQ(jnode_Compare(x, y, cs), expected ? 1 : 0);
        for (const Narrow& n : kNarrow) {
          SCOPED_TRACE("window " + std::to_string(n.window) + " records " + std::to_string(n.records));
          EXPECT_EQ(jnode_detail::compare_trees(x, y, cs, n.window, n.records), expected ? 1 : 0);
        }
      }
    }
    for (jnode* t : {a, b, c}) jnode_Delete(t);
  }
  EXPECT_GT(answers[0], 20);
  EXPECT_GT(answers[1], 20);
}

TEST(Walk, PreallocatedWithANarrowPathPrintsTheSameText) {
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Maker maker(seed);
    std::vector<jnode*> lists;
    jnode* tree = maker.Spine(120 + static_cast<int>(seed) * 7, &lists);
    for (jnode_bool format : {0, 1}) {
      const std::string text = Text(format ? jnode_Print(tree) : jnode_PrintUnformatted(tree));
      ASSERT_NE(text, "<null>");
      for (const Narrow& n : kNarrow) {
        SCOPED_TRACE("window " + std::to_string(n.window) + " records " + std::to_string(n.records));
        // Room to spare, the least that fits, and one byte short.
        for (size_t length : {text.size() + 40, text.size() + 2, text.size() + 1}) {
          std::vector<char> buffer(length, 'x');
          const jnode_bool fits = jnode_PrintPreallocated(tree, buffer.data(),
                                                          static_cast<int>(length), format);
          std::vector<char> narrow(length, 'x');
          EXPECT_EQ(jnode_detail::print_preallocated(tree, narrow.data(), static_cast<int>(length),
                                                     format, n.window, n.records),
                    fits);
          if (fits) {
            EXPECT_EQ(std::string(narrow.data()), text);
          }
        }
      }
    }
    jnode_Delete(tree);
  }
}

// Lists shared by two references: the same items appear at two places of a
// level, so only positions tell the walk where it is. Every level shares in
// a short tree; every 25th in a deep one.
TEST(Walk, SharedListsPrintAndCompareInPlace) {
  for (const auto& [depth, every] : {std::pair{12, 1}, std::pair{120, 20}}) {
  SCOPED_TRACE("depth " + std::to_string(depth));
  auto make = [every = every](int depth, int leaf) {
    jnode* bottom = jnode_CreateArray();
    jnode_AddItemToArray(bottom, jnode_CreateInt(leaf));
    std::vector<jnode*> owners{bottom};
    jnode* level = bottom;
    for (int i = 0; i < depth; ++i) {
      jnode* up = jnode_CreateArray();
      jnode_AddItemToArray(up, jnode_CreateArrayReference(level->child));
      jnode_AddItemToArray(up, jnode_CreateInt(i));
      if (i % every == 0) jnode_AddItemToArray(up, jnode_CreateArrayReference(level->child));
      owners.push_back(up);
      level = up;
    }
    return owners;
  };
  const std::vector<jnode*> a = make(depth, 7);
  const std::vector<jnode*> b = make(depth, 7);
  const std::vector<jnode*> c = make(depth, 8);
  const std::string text = Text(jnode_PrintUnformatted(a.back()));
  for (const Narrow& n : kNarrow) {
    SCOPED_TRACE("window " + std::to_string(n.window) + " records " + std::to_string(n.records));
    std::vector<char> buffer(text.size() + 2);
    ASSERT_EQ(jnode_detail::print_preallocated(a.back(), buffer.data(),
                                               static_cast<int>(buffer.size()), 0, n.window,
                                               n.records),
              1);
    EXPECT_EQ(std::string(buffer.data()), text);
    EXPECT_EQ(jnode_detail::compare_trees(a.back(), b.back(), 1, n.window, n.records), 1);
    EXPECT_EQ(jnode_detail::compare_trees(a.back(), c.back(), 1, n.window, n.records), 0);
  }
  for (const auto* owners : {&a, &b, &c}) {
    for (jnode* item : *owners) jnode_Delete(item);
  }
  }
}

}  // namespace
