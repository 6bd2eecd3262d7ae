// Allocation-failure sweep over every allocating public operation of the
// library and the binding: each allocation k of a successful call fails in
// turn, once and from k on. A call that hit a refused allocation returns its
// failure value (the converters, which leave out what they cannot build,
// return a part of the full result instead); nothing stays live; nothing is
// released twice or without being allocated; a call that still succeeds gives
// the right result. Each test prints how many allocation points it covered,
// and the whole run prints the total.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "jnode/jnode.h"
#include "mc_usr_def.h"
#include "part_check.h"
#include "test_alloc.h"
#include "tree_check.h"
#include "vsk.h"

namespace {

// Runs library and converter calls under a counting allocator that can refuse a chosen request,
// then checks the result and the ownership of memory. Each test wraps a call in a Case. Sweep runs
// the case once with nothing refused to learn its allocation count, then again for each allocation
// in two modes. The case builds its arguments, calls arm() just before the call under test and
// disarm() just after, and picks the expected outcome from refused(). The fixtures install the
// allocator around each test and look for live blocks at its end. This total gathers the points of
// all sweeps.
size_t total_points = 0;

// Prints the total once every test of the run has finished.
class PointCount : public ::testing::Environment {
 public:
  void TearDown() override {
    std::printf("allocation points covered by the sweep: %zu\n", total_points);
  }
};
// The initializer registers the environment before main runs the tests, which is when GoogleTest
// needs it. GoogleTest then owns the object and deletes it, so nothing here may. The pointer
// exists just to give the call a place to run.
const auto* const kPointCount = ::testing::AddGlobalTestEnvironment(new PointCount);

// Refuses allocation k (once, or from k on) between arm() and disarm(), so
// that what a case builds for its arguments and checks afterwards does not
// count. k = 0 refuses nothing and measures the call.
class Injector {
 public:
  Injector(size_t k, bool from_on) : k_(k), from_on_(from_on) {}
  void arm() {
    // The count restarts here because k is relative to the call under test: k = 1 is the first
    // allocation after arm(), whatever the case allocated for its arguments.
    test_alloc::reset();
    test_alloc::fail_at(k_, from_on_);
  }
  void disarm() {
    // The results are copied out before the case goes on to its checks. Those print and delete
    // trees, and what they allocate must not change the count that Sweep takes as M.
    allocations_ = test_alloc::allocations();
    refused_ = test_alloc::failures() != 0;
    // From here on nothing is refused. Without this, the "from k on" mode would also starve the
    // printing done by the checks.
    test_alloc::fail_at(0);
  }
  bool refused() const { return refused_; }
  size_t allocations() const { return allocations_; }

 private:
  size_t k_;
  bool from_on_;
  size_t allocations_ = 0;
  // Stays false until disarm() runs, so a case that leaves early without reaching it also fails
  // Sweep's check that allocation k was requested.
  bool refused_ = false;
};

using Case = std::function<void(Injector&)>;

// Runs `run` once to count its allocations M, then for k = 1..M in both
// modes. Returns M, the number of allocation points covered.
size_t Sweep(const char* name, const Case& run) {
  SCOPED_TRACE(name);
  // Leaks are measured against this level, not against zero, because a test may hold trees of its
  // own across the sweep, as the converter test does with its full tree.
  const size_t baseline = test_alloc::live_blocks();  // the caller's fixtures
  Injector probe(0, false);
  run(probe);
  const size_t total = probe.allocations();
  // With M = 0 the loops below would not run at all and the sweep would pass without testing
  // anything.
  EXPECT_GT(total, 0u) << "no allocation to fail";
  // A single refusal tests code that carries on with memory available again. Refusing from k on
  // tests that cleaning up and reporting the failure need no further allocation. With M = 3 the
  // case runs 1 + 2 * 3 = 7 times.
  for (bool from_on : {false, true}) {
    for (size_t k = 1; k <= total; ++k) {
      SCOPED_TRACE((from_on ? "from allocation " : "allocation ") + std::to_string(k));
      Injector injector(k, from_on);
      run(injector);
      // Up to allocation k the run must behave like the probe, so each k up to M has to be
      // reached. A case must therefore do the same work on every run and keep no state that
      // changes its allocations.
      EXPECT_TRUE(injector.refused()) << "allocation k was never requested";
      // Checked after each run, so that the trace names the allocation whose refusal lost the
      // block.
      EXPECT_EQ(test_alloc::live_blocks(), baseline) << "a block was left live";
      EXPECT_EQ(test_alloc::bad_frees(), 0u) << "unknown or double free";
    }
  }
  // Each point counts once here, although both modes visit it.
  total_points += total;
  return total;
}

std::string Compact(const jnode* tree) {
  char* text = jnode_PrintUnformatted(tree);
  // A failed print becomes a marker text, since a std::string must not be built from a null
  // pointer. The comparison in the caller then fails with a readable message. Call this outside
  // arm() and disarm(), because the print itself allocates.
  std::string out = text != nullptr ? text : "<print failed>";
  jnode_free(text);
  return out;
}

// A call that returns a new tree: null after a refusal, else `expected`.
Case Making(std::function<jnode*()> make, std::string expected) {
  // The closure owns its copies of the maker and the expected text, so the Case stays valid after
  // the temporaries it was built from are gone.
  return [make = std::move(make), expected = std::move(expected)](Injector& in) {
    in.arm();
    jnode* made = make();
    in.disarm();
    if (in.refused()) {
      // A half-built tree must not come back: the maker has to release what it had allocated and
      // return null. Sweep's count of live blocks shows whether it did.
      EXPECT_EQ(made, nullptr) << "success reported after a refused allocation";
    } else {
      ASSERT_NE(made, nullptr);
      EXPECT_TRUE(ListsAreSound(made));
      EXPECT_EQ(Compact(made), expected);
    }
    jnode_Delete(made);
  };
}

// A call that changes `{"a":1}`: after a refusal it reports failure and the
// object is unchanged (and an item it was given is still the caller's, given
// back through `left`), else the object prints as `expected`.
using Change = std::function<bool(jnode* object, jnode** left)>;
Case Changing(Change change, std::string expected) {
  return [change = std::move(change), expected = std::move(expected)](Injector& in) {
    // Each run parses a new object, because a successful change alters it. This happens before
    // arm(), so the parse is not part of the sweep.
    jnode* object = jnode_Parse("{\"a\":1}");
    ASSERT_NE(object, nullptr);
    jnode* left = nullptr;
    in.arm();
    const bool ok = change(object, &left);
    in.disarm();
    if (in.refused()) {
      EXPECT_FALSE(ok) << "success reported after a refused allocation";
      // Reporting failure is not enough. The object has to print exactly as before, so a member
      // that was added and then abandoned shows up here.
      EXPECT_EQ(Compact(object), "{\"a\":1}");
    } else {
      EXPECT_TRUE(ok);
      EXPECT_EQ(Compact(object), expected);
    }
    EXPECT_TRUE(ListsAreSound(object));
    // After a success `left` is still null, since the object then owns the item. After a failed
    // add it holds the item, which no tree owns and which would otherwise stay live.
    jnode_Delete(left);
    jnode_Delete(object);
  };
}

// Hands `item` to an adder; on failure it stays with the caller.
Change Giving(std::function<jnode*()> make, std::function<bool(jnode*, jnode*)> give) {
  return [make = std::move(make), give = std::move(give)](jnode* object, jnode** left) {
    // The item is made while the injector is armed, so its own allocations are swept together with
    // those of the adder. If the making fails there is nothing to hand back and `left` stays null.
    jnode* item = make();
    if (item == nullptr) return false;
    // On success ownership has passed to the object. Setting `left` as well would make the item be
    // deleted twice.
    if (give(object, item)) return true;
    *left = item;
    return false;
  };
}

// Mixes the value kinds with empty containers, nested arrays and objects, an escaped key and an
// escaped newline, so that the parse, copy and print sweeps pass through many different allocation
// sites.
const char* const kNested =
    "{\"list\":[1,-2.5,\"three\",[true,false,null],{}],\"map\":{\"k\":\"v\",\"\\u00e9\":{\"deep\":"
    "[[[\"x\"]]]}},\"empty\":[],\"s\":\"a\\nb\"}";

jnode* Nested() { return jnode_Parse(kNested); }

class OomSweep : public ::testing::Test {
 protected:
  void SetUp() override { test_alloc::install(); }
  void TearDown() override {
    // Sweep compares with a baseline, while this demands zero, so it also catches trees a test
    // made outside its sweeps. It has to run before the allocator is removed.
    EXPECT_EQ(test_alloc::live_blocks(), 0u);
    EXPECT_EQ(test_alloc::bad_frees(), 0u);
    test_alloc::remove();
  }
  void Report(const char* group, size_t points) {
    std::printf("allocation points covered by %s: %zu\n", group, points);
  }
};

TEST_F(OomSweep, Creators) {
  // These arrays are static because the lambdas in the table capture nothing, and such a lambda
  // can use a local array only if it has static storage.
  static const int ints[] = {1, -2, 3};
  static const float floats[] = {0.5f, -1.25f};
  static const double doubles[] = {0.25, 1e300};
  static const char* const strings[] = {"a", "", "ccc"};
  struct Row {
    const char* name;
    std::function<jnode*()> make;
    const char* expected;
  };
  const Row rows[] = {
      {"CreateNull", [] { return jnode_CreateNull(); }, "null"},
      {"CreateTrue", [] { return jnode_CreateTrue(); }, "true"},
      {"CreateFalse", [] { return jnode_CreateFalse(); }, "false"},
      {"CreateBool", [] { return jnode_CreateBool(2); }, "true"},
      {"CreateInt", [] { return jnode_CreateInt(INT64_MIN); }, "-9223372036854775808"},
      {"CreateNumber", [] { return jnode_CreateNumber(1.5); }, "1.5"},
      {"CreateString", [] { return jnode_CreateString("text"); }, "\"text\""},
      {"CreateRaw", [] { return jnode_CreateRaw("[1,{}]"); }, "[1,{}]"},
      {"CreateArray", [] { return jnode_CreateArray(); }, "[]"},
      {"CreateObject", [] { return jnode_CreateObject(); }, "{}"},
      {"CreateIntArray", [] { return jnode_CreateIntArray(ints, 3); }, "[1,-2,3]"},
      {"CreateFloatArray", [] { return jnode_CreateFloatArray(floats, 2); }, "[0.5,-1.25]"},
      {"CreateDoubleArray", [] { return jnode_CreateDoubleArray(doubles, 2); }, "[0.25,1e+300]"},
      {"CreateStringArray", [] { return jnode_CreateStringArray(strings, 3); },
       "[\"a\",\"\",\"ccc\"]"},
  };
  size_t points = 0;
  for (const Row& row : rows) points += Sweep(row.name, Making(row.make, row.expected));
  Report("the creators", points);
}

TEST_F(OomSweep, Adders) {
  struct Row {
    const char* name;
    Change change;
    const char* expected;
  };
  // Adapts the adders that build their own item and return it. A null result means failure, and
  // the second parameter goes unused because the caller never held an item to get back.
  auto named = [](std::function<jnode*(jnode*)> add) -> Change {
    return [add = std::move(add)](jnode* object, jnode**) { return add(object) != nullptr; };
  };
  static const char kConstKey[] = "cs";
  // The first row adds to an object through the array function. The new member has no name, and
  // the expected text shows it printed under an empty one.
  const Row rows[] = {
      {"AddItemToArray", Giving(jnode_CreateNull, jnode_AddItemToArray), "{\"a\":1,\"\":null}"},
      {"AddItemToObject",
       Giving([] { return jnode_CreateString("v"); },
              [](jnode* o, jnode* i) { return jnode_AddItemToObject(o, "key", i) != 0; }),
       "{\"a\":1,\"key\":\"v\"}"},
      {"AddItemToObjectCS",
       Giving([] { return jnode_CreateInt(5); },
              [](jnode* o, jnode* i) { return jnode_AddItemToObjectCS(o, kConstKey, i) != 0; }),
       "{\"a\":1,\"cs\":5}"},
      {"ReplaceItemInObject",
       Giving([] { return jnode_CreateTrue(); },
              [](jnode* o, jnode* i) { return jnode_ReplaceItemInObject(o, "a", i) != 0; }),
       "{\"a\":true}"},
      {"ReplaceItemInObjectCaseSensitive",
       Giving([] { return jnode_CreateFalse(); },
              [](jnode* o, jnode* i) {
                return jnode_ReplaceItemInObjectCaseSensitive(o, "a", i) != 0;
              }),
       "{\"a\":false}"},
      {"AddNullToObject", named([](jnode* o) { return jnode_AddNullToObject(o, "n"); }),
       "{\"a\":1,\"n\":null}"},
      {"AddTrueToObject", named([](jnode* o) { return jnode_AddTrueToObject(o, "t"); }),
       "{\"a\":1,\"t\":true}"},
      {"AddFalseToObject", named([](jnode* o) { return jnode_AddFalseToObject(o, "f"); }),
       "{\"a\":1,\"f\":false}"},
      {"AddBoolToObject", named([](jnode* o) { return jnode_AddBoolToObject(o, "b", 0); }),
       "{\"a\":1,\"b\":false}"},
      {"AddIntToObject", named([](jnode* o) { return jnode_AddIntToObject(o, "i", 42); }),
       "{\"a\":1,\"i\":42}"},
      {"AddNumberToObject", named([](jnode* o) { return jnode_AddNumberToObject(o, "d", 0.1); }),
       "{\"a\":1,\"d\":0.1}"},
      {"AddStringToObject", named([](jnode* o) { return jnode_AddStringToObject(o, "s", "text"); }),
       "{\"a\":1,\"s\":\"text\"}"},
      {"AddRawToObject", named([](jnode* o) { return jnode_AddRawToObject(o, "r", "[2]"); }),
       "{\"a\":1,\"r\":[2]}"},
      {"AddObjectToObject", named([](jnode* o) { return jnode_AddObjectToObject(o, "o"); }),
       "{\"a\":1,\"o\":{}}"},
      {"AddArrayToObject", named([](jnode* o) { return jnode_AddArrayToObject(o, "l"); }),
       "{\"a\":1,\"l\":[]}"},
      {"SetValuestring",
       [](jnode* o, jnode**) {
         // This change has two steps, adding "ab" and then replacing it with a 13-character text,
         // so a refusal can hit either. If the first step fails, the object is still untouched and
         // there is nothing to undo.
         jnode* s = jnode_AddStringToObject(o, "s", "ab");
         if (s == nullptr) return false;
         if (jnode_SetValuestring(s, "a longer text") != nullptr) return true;
         // Changing expects the original object after any failure, so the member added by the
         // first step has to go. This runs while refusals may still be in force, so the deletion
         // must manage without new memory.
         jnode_DeleteItemFromObject(o, "s");  // the old text stays: undo the add
         return false;
       },
       "{\"a\":1,\"s\":\"a longer text\"}"},
  };
  size_t points = 0;
  for (const Row& row : rows) points += Sweep(row.name, Changing(row.change, row.expected));
  Report("the adders", points);
}

TEST_F(OomSweep, References) {
  static const char kShared[] = "shared";
  // Set anew for each run by with_owner. The lambdas below capture it by reference and follow its
  // pointers only when they run, so they see the current tree and not this null.
  jnode* owner = nullptr;
  size_t points = 0;
  // The referenced items live outside the counted call.
  auto with_owner = [&](Case inner) {
    return [&owner, inner = std::move(inner)](Injector& in) {
      owner = jnode_Parse("[1,{\"x\":2}]");
      ASSERT_NE(owner, nullptr);
      inner(in);
      // By now the inner case has deleted the tree that held the reference. If that deletion had
      // released or changed the referenced items, the owner would no longer print in full.
      EXPECT_EQ(Compact(owner), "[1,{\"x\":2}]") << "the referenced tree changed";
      jnode_Delete(owner);
    };
  };
  points += Sweep("CreateStringReference",
                  Making([] { return jnode_CreateStringReference(kShared); }, "\"shared\""));
  points +=
      Sweep("CreateArrayReference", with_owner([&](Injector& in) {
              // owner->child is the first element, 1. A reference to it takes in the list that
              // starts there, so the whole array is printed and not just the 1.
              Making([&] { return jnode_CreateArrayReference(owner->child); }, "[1,{\"x\":2}]")(in);
            }));
  points += Sweep("CreateObjectReference", with_owner([&](Injector& in) {
                    // owner->child->next is the object {"x":2}, and its child is the member x,
                    // where the referenced member list starts.
                    Making([&] { return jnode_CreateObjectReference(owner->child->next->child); },
                           "{\"x\":2}")(in);
                  }));
  points += Sweep("AddItemReferenceToArray", with_owner([&](Injector& in) {
                    Changing(
                        [&](jnode* o, jnode**) {
                          // The referenced element has no name in its array, so it appears in the
                          // object under an empty name.
                          return jnode_AddItemReferenceToArray(o, owner->child->next) != 0;
                        },
                        "{\"a\":1,\"\":{\"x\":2}}")(in);
                  }));
  points += Sweep("AddItemReferenceToObject", with_owner([&](Injector& in) {
                    Changing(
                        [&](jnode* o, jnode**) {
                          return jnode_AddItemReferenceToObject(o, "ref", owner->child) != 0;
                        },
                        "{\"a\":1,\"ref\":1}")(in);
                  }));
  Report("the references", points);
}

TEST_F(OomSweep, Duplicate) {
  const size_t points = Sweep("Duplicate", [](Injector& in) {
    jnode* tree = Nested();
    ASSERT_NE(tree, nullptr);
    // tree->child is the "list" array, which the tree now reaches twice: once as its owner and
    // once through "ref". The copy needs its own items for both.
    ASSERT_TRUE(jnode_AddItemReferenceToObject(tree, "ref", tree->child));  // copied as owner
    in.arm();
    jnode* copy = jnode_Duplicate(tree, 1);
    in.disarm();
    if (in.refused()) {
      EXPECT_EQ(copy, nullptr);
    } else {
      ASSERT_NE(copy, nullptr);
      EXPECT_TRUE(ListsAreSound(copy));
      EXPECT_EQ(Compact(copy), Compact(tree));
      EXPECT_TRUE(jnode_Compare(copy, tree, 1));
    }
    // Both trees are deleted in full. A block the copy still shared with the original would be
    // released twice and counted as a bad free.
    jnode_Delete(copy);
    jnode_Delete(tree);
  });
  Report("Duplicate", points);
}

TEST_F(OomSweep, ParseEntryPoints) {
  // The text keeps the same address through all the sweeps, so the pointers reported by the parser
  // can be compared with its bounds.
  const std::string text = kNested;
  jnode* parsed = Nested();
  // The expected text is printed from a parse with nothing refused, because compact printing need
  // not repeat the spelling of the source, for example in its escapes.
  const std::string expected = Compact(parsed);
  jnode_Delete(parsed);
  struct Row {
    const char* name;
    std::function<jnode*(const char* text, size_t length)> parse;
  };
  const Row rows[] = {
      {"Parse", [](const char* t, size_t) { return jnode_Parse(t); }},
      {"ParseWithLength", [](const char* t, size_t n) { return jnode_ParseWithLength(t, n); }},
      {"ParseWithOpts",
       [](const char* t, size_t) {
         const char* end = nullptr;
         jnode* tree = jnode_ParseWithOpts(t, &end, 1);
         // This lambda runs in the refused cases too, so the end pointer has to be set even when
         // no tree comes back.
         EXPECT_NE(end, nullptr);
         return tree;
       }},
      {"ParseWithLengthOpts",
       [](const char* t, size_t n) {
         const char* end = nullptr;
         jnode* tree = jnode_ParseWithLengthOpts(t, n, &end, 0);
         EXPECT_TRUE(end >= t && end <= t + n);
         return tree;
       }},
  };
  size_t points = 0;
  for (const Row& row : rows) {
    points += Sweep(row.name, [&](Injector& in) {
      in.arm();
      jnode* tree = row.parse(text.c_str(), text.size());
      in.disarm();
      if (in.refused()) {
        EXPECT_EQ(tree, nullptr);
        const char* error = jnode_GetErrorPtr();
        // The upper bound is included: an error may point at the terminator, just past the last
        // character.
        EXPECT_TRUE(error >= text.c_str() && error <= text.c_str() + text.size());
      } else {
        ASSERT_NE(tree, nullptr);
        EXPECT_TRUE(ListsAreSound(tree));
        EXPECT_EQ(Compact(tree), expected);
      }
      jnode_Delete(tree);
    });
  }
  Report("the parse entry points", points);
}

TEST_F(OomSweep, Printers) {
  struct Row {
    const char* name;
    std::function<char*(const jnode*)> print;
    bool formatted;
  };
  const Row rows[] = {
      {"Print", jnode_Print, true},
      {"PrintUnformatted", jnode_PrintUnformatted, false},
      // A tiny first block makes the buffered printer grow several times.
      {"PrintBuffered", [](const jnode* t) { return jnode_PrintBuffered(t, 1, 1); }, true},
      {"PrintBuffered from 0", [](const jnode* t) { return jnode_PrintBuffered(t, 0, 0); }, false},
  };
  // A long string makes the growable printers grow past their first block.
  const std::string long_text(700, 'x');
  size_t points = 0;
  for (const Row& row : rows) {
    points += Sweep(row.name, [&](Injector& in) {
      jnode* tree = Nested();
      ASSERT_NE(tree, nullptr);
      ASSERT_NE(jnode_AddStringToObject(tree, "long", long_text.c_str()), nullptr);
      std::vector<char> reference(8192);
      // The reference comes from the printer that writes into the caller's buffer, a different
      // route from the printers under test. Its layout flag must match the row, or the texts would
      // differ in white space alone.
      ASSERT_TRUE(jnode_PrintPreallocated(tree, reference.data(), 8192, row.formatted));
      in.arm();
      char* text = row.print(tree);
      in.disarm();
      if (in.refused()) {
        EXPECT_EQ(text, nullptr);
      } else {
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, reference.data());
      }
      jnode_free(text);
      jnode_Delete(tree);
    });
  }
  // The indented layout, against its own text printed before the sweep.
  for (int spaces : {0, 2}) {
    // Kept in a variable because Sweep takes a plain pointer, which must stay valid for the whole
    // call.
    const std::string name = "PrintIndented " + std::to_string(spaces);
    points += Sweep(name.c_str(), [&](Injector& in) {
      jnode* tree = Nested();
      ASSERT_NE(tree, nullptr);
      ASSERT_NE(jnode_AddStringToObject(tree, "long", long_text.c_str()), nullptr);
      // Printed before arm(), so its allocations are not counted and cannot be refused. It is a
      // separate block from the text under test, and both are freed below.
      char* reference = jnode_PrintIndented(tree, spaces);
      ASSERT_NE(reference, nullptr);
      in.arm();
      char* text = jnode_PrintIndented(tree, spaces);
      in.disarm();
      if (in.refused()) {
        EXPECT_EQ(text, nullptr);
      } else {
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, reference);
      }
      jnode_free(text);
      jnode_free(reference);
      jnode_Delete(tree);
    });
  }
  Report("the printers", points);
}

// Gives the generated converters one shape through void pointers, so one loop can sweep them all.
// The size lets records be copied and compared as raw bytes.
struct DemoType {
  const char* name;
  size_t size;
  jnode* (*to_json)(void*);
  void* (*to_struct)(jnode*);
};

const DemoType kDemoTypes[] = {
    {"McUsrInfoT", sizeof(McUsrInfoT), struct_to_json_McUsrInfoT, json_to_struct_McUsrInfoT},
    {"McBaseOrdrT", sizeof(McBaseOrdrT), struct_to_json_McBaseOrdrT, json_to_struct_McBaseOrdrT},
    {"McBaseOrdrArrayT", sizeof(McBaseOrdrArrayT), struct_to_json_McBaseOrdrArrayT,
     json_to_struct_McBaseOrdrArrayT},
    {"McOcoBaseOrdrT", sizeof(McOcoBaseOrdrT), struct_to_json_McOcoBaseOrdrT,
     json_to_struct_McOcoBaseOrdrT},
};

// A record with every byte set to a pattern that survives the round trip
// (texts stay terminated, floats stay finite): what the reader makes of the
// writer's tree of a patterned record.
std::vector<unsigned char> PatternedRecord(const DemoType& type) {
  std::vector<unsigned char> raw(type.size);
  // The values run from 0x21 to 0x2D and repeat every 13 bytes: byte 12 is 0x2D and byte 13 is
  // 0x21 again. None is zero, so a field the reader leaves at zero can be told from one it filled.
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<unsigned char>(0x21 + i % 13);
  jnode* tree = type.to_json(raw.data());
  void* record = type.to_struct(tree);
  // The bytes are copied before the record is released. The round trip makes this a stable
  // reference: parts of the raw pattern that the tree does not carry are replaced by what the
  // reader leaves there.
  std::vector<unsigned char> out(static_cast<unsigned char*>(record),
                                 static_cast<unsigned char*>(record) + type.size);
  vskHook.free_fn(record);
  jnode_Delete(tree);
  return out;
}

class OomSweepBinding : public OomSweep {
 protected:
  void SetUp() override {
    test_alloc::install();
    // The binding allocates through hooks of its own, so it gets the counting allocator
    // separately. Without this, the records it creates would escape both the count and the
    // refusals.
    VskHook hooks{test_alloc::allocate, test_alloc::deallocate};
    vsk_init(&hooks);
  }
  void TearDown() override {
    // The hooks are dropped before the base class checks the counters and removes the allocator,
    // so the binding does not go on using it afterwards.
    vsk_init(nullptr);
    OomSweep::TearDown();
  }
};

TEST_F(OomSweepBinding, ConvertersOfEveryDemoType) {
  size_t points = 0;
  for (const DemoType& type : kDemoTypes) {
    SCOPED_TRACE(type.name);
    std::vector<unsigned char> record = PatternedRecord(type);
    // This full tree stays live during the writer sweep, which is why Sweep needs its baseline.
    jnode* full = type.to_json(record.data());
    ASSERT_NE(full, nullptr);
    const std::string writer = std::string("struct_to_json_") + type.name;
    points += Sweep(writer.c_str(), [&](Injector& in) {
      in.arm();
      jnode* tree = type.to_json(record.data());
      in.disarm();
      if (tree != nullptr) {  // what could not be built is left out
        EXPECT_TRUE(ListsAreSound(tree));
        EXPECT_TRUE(IsPartOf(tree, full));
        // Being a part of the full tree is not enough, since the full tree would pass that test as
        // well. A refused allocation must leave something out, and an undisturbed call must leave
        // nothing out.
        EXPECT_EQ(jnode_Compare(tree, full, 1), in.refused() ? 0 : 1);
      } else {
        // The writer may return no tree at all, but only after a refusal.
        EXPECT_TRUE(in.refused());
      }
      jnode_Delete(tree);
    });
    jnode_Delete(full);

    const std::string reader = std::string("json_to_struct_") + type.name;
    points += Sweep(reader.c_str(), [&](Injector& in) {
      // The input tree is built before arm(), so the sweep covers the reader's allocations and not
      // the writer's again.
      jnode* tree = type.to_json(record.data());
      ASSERT_NE(tree, nullptr);
      in.arm();
      void* back = type.to_struct(tree);
      in.disarm();
      if (back != nullptr) {  // nested records that could not be read stay zero
        EXPECT_TRUE(BytesArePartOf(back, record.data(), type.size));
        // The record must equal the reference exactly when nothing was refused. A full match after
        // a refusal fails here too, since it would mean that a failed allocation went unnoticed.
        EXPECT_EQ(std::memcmp(back, record.data(), type.size) == 0, !in.refused());
      } else {
        EXPECT_TRUE(in.refused());
      }
      // The record is released through the binding's hook, matching the allocator that made it,
      // and so the counters see the release.
      vskHook.free_fn(back);
      jnode_Delete(tree);
    });
  }
  Report("the demonstration converters", points);
}

}  // namespace
