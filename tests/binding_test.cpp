// The binding's conversion rules, seen through the demonstration converters:
// narrowing, the text rule, fixed arrays, key case, floats, enums, signs,
// pointers, the warnings for missing nested records, the hooks vsk_init
// installs, and every allocation of every converter failed in turn.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "demo_warnings.h"
#include "jnode/jnode.hpp"
#include "mc_usr_def.h"
#include "part_check.h"
#include "test_alloc.h"
#include "tree_check.h"
#include "vsk.h"

namespace {

using Tree = jnpp::tree;

struct RecordDeleter {
  void operator()(void* record) const { vskHook.free_fn(record); }
};
template <class T>
using Record = std::unique_ptr<T, RecordDeleter>;

template <class T>
Record<T> ToStruct(void* (*convert)(jnode*), jnode* tree) {
  return Record<T>(static_cast<T*>(convert(tree)));
}

// An object holding one member.
Tree With(const char* key, jnode* item) {
  jnode* object = jnode_CreateObject();
  jnode_AddItemToObject(object, key, item);
  return Tree(object);
}

jnode* IntArray(std::vector<int64_t> values) {
  jnode* array = jnode_CreateArray();
  for (int64_t value : values) jnode_AddItemToArray(array, jnode_CreateInt(value));
  return array;
}

template <class T>
bool IsZero(const T& record) {
  T zero;
  std::memset(&zero, 0, sizeof zero);
  return std::memcmp(&record, &zero, sizeof record) == 0;
}

// Records are cleared in place and set member by member, so that their
// padding is zero as in a record the readers fill.
template <class T>
void Clear(T& record) {
  std::memset(&record, 0, sizeof record);
}

int Add(int a, int b) { return a + b; }
int Sub(int a, int b) { return a - b; }

// A user-information record with a distinct value in every member.
void FillUsrInfo(McUsrInfoT& rec) {
  static int target[3];
  Clear(rec);
  rec.pInt = &target[0];
  rec.pIntArray[0] = &target[1];
  rec.pIntArray[1] = &target[2];
  rec.fun = Add;
  rec.funArray[0] = Sub;
  rec.funArray[1] = Add;
  rec.day1 = SUN;
  rec.day2 = MON;
  rec.day2Array[0] = WED;
  rec.day2Array[1] = FRI;
  rec.id = 0xFF;
  rec.idArray[0] = 1;
  rec.idArray[1] = 200;
  rec.usrType = static_cast<char>(0xFF);
  std::memcpy(rec.usrName, "alice", 5);
  std::memcpy(rec.usrNameArray[0], "bob", 3);
  std::memcpy(rec.usrNameArray[1], "carolin", 7);
  rec.usrSqno = -123456;
  rec.ussSqnoArray[0] = 2147483647;
  rec.ussSqnoArray[1] = -2147483647 - 1;
  rec.jobSqno = 9007199254740993LL;
  rec.jobSqnoArray[0] = INT64_MIN;
  rec.jobSqnoArray[1] = INT64_MAX;
  rec.rate = 0.1f;
  rec.rateArray[0] = -2.5f;
  rec.rateArray[1] = 1e30f;
  rec.price = 71.2;
  rec.priceArray[0] = -0.0;
  rec.priceArray[1] = 1e-300;
}

void FillBaseOrdr(McBaseOrdrT& rec, short seed) {
  Clear(rec);
  rec.taskSqno = seed;
  rec.taskSqnoArray[0] = static_cast<short>(-seed);
  rec.taskSqnoArray[1] = 32767;
  rec.price = seed * 1.5;
  rec.priceArray[0] = 0.25;
  rec.priceArray[1] = -seed * 3.75;
}

void FillBaseOrdrArray(McBaseOrdrArrayT& rec) {
  FillBaseOrdr(rec.mcBaseOrdrArray[0], 7);
  FillBaseOrdr(rec.mcBaseOrdrArray[1], -9);
}

void FillOcoBaseOrdr(McOcoBaseOrdrT& rec) {
  Clear(rec);
  FillBaseOrdrArray(rec.mcBaseOrdrAry);
  rec.pUsrDef = &rec;
}

// Scalar members read from items of any kind: the integer kinds take valueint
// narrowed to their width, the floating kinds valuedouble.
TEST(BindingRead, NarrowsByMemberKind) {
  struct Case {
    const char* key;
    std::function<jnode*()> item;
    std::function<int64_t(const McUsrInfoT&)> member;
    int64_t expected;
  };
  const Case cases[] = {
      {"usrSqno", [] { return jnode_CreateNumber(3.9); }, [](auto& r) { return r.usrSqno; }, 3},
      {"usrSqno", [] { return jnode_CreateNumber(-3.9); }, [](auto& r) { return r.usrSqno; }, -3},
      {"usrSqno", [] { return jnode_CreateInt(0x100000005LL); }, [](auto& r) { return r.usrSqno; },
       5},
      {"id", [] { return jnode_CreateInt(300); }, [](auto& r) { return r.id; }, 44},
      {"id", [] { return jnode_CreateInt(-1); }, [](auto& r) { return r.id; }, 255},
      // Plain char compared as its signed byte: char is unsigned on some targets.
      {"usrType", [] { return jnode_CreateInt(255); },
       [](auto& r) { return static_cast<signed char>(r.usrType); }, -1},
      {"day1", [] { return jnode_CreateInt(0x100000007LL); }, [](auto& r) { return r.day1; }, 7},
      {"jobSqno", [] { return jnode_CreateInt(INT64_MIN); }, [](auto& r) { return r.jobSqno; },
       INT64_MIN},
      {"jobSqno", [] { return jnode_CreateNumber(1e19); }, [](auto& r) { return r.jobSqno; },
       INT64_MAX},
      {"usrSqno", [] { return jnode_CreateString("12"); }, [](auto& r) { return r.usrSqno; }, 0},
      {"id", [] { return jnode_CreateTrue(); }, [](auto& r) { return r.id; }, 1},
      {"usrSqno", [] { return jnode_CreateNull(); }, [](auto& r) { return r.usrSqno; }, 0},
  };
  for (const Case& c : cases) {
    Tree tree = With(c.key, c.item());
    auto rec = ToStruct<McUsrInfoT>(json_to_struct_McUsrInfoT, tree.get());
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(c.member(*rec), c.expected) << c.key;
  }

  struct ShortCase {
    jnode* (*item)();
    short expected;
  };
  const ShortCase short_cases[] = {
      {[] { return jnode_CreateInt(65535); }, -1},
      {[] { return jnode_CreateNumber(2.5); }, 2},
      {[] { return jnode_CreateInt(32768); }, -32768},
  };
  for (const ShortCase& c : short_cases) {
    Tree tree = With("taskSqno", c.item());
    auto rec = ToStruct<McBaseOrdrT>(json_to_struct_McBaseOrdrT, tree.get());
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->taskSqno, c.expected);
  }

  // A double written as an Int (how the printer's "5" parses) reads as 5.0.
  Tree price = With("price", jnode_CreateInt(5));
  auto rec = ToStruct<McBaseOrdrT>(json_to_struct_McBaseOrdrT, price.get());
  EXPECT_EQ(rec->price, 5.0);
}

// Zero- and sign-extension and the item kinds each scalar kind is written as.
TEST(BindingWrite, ScalarKindsAndSigns) {
  McUsrInfoT rec;
  FillUsrInfo(rec);
  Tree tree(struct_to_json_McUsrInfoT(&rec));
  ASSERT_NE(tree, nullptr);
  struct Case {
    const char* key;
    int kind;
    int64_t value;
  };
  const Case cases[] = {
      {"id", jnode_Int, 255},
      {"usrType", jnode_Int, -1},
      {"day1", jnode_Int, 7},
      {"day2", jnode_Int, 1},
      {"usrSqno", jnode_Int, -123456},
      {"jobSqno", jnode_Int, 9007199254740993LL},
      {"pInt", jnode_Int, static_cast<int64_t>(reinterpret_cast<uintptr_t>(rec.pInt))},
      {"fun", jnode_Int, static_cast<int64_t>(reinterpret_cast<uintptr_t>(rec.fun))},
      {"rate", jnode_Number, 0},
      {"price", jnode_Number, 71},
  };
  for (const Case& c : cases) {
    const jnode* item = jnode_GetObjectItemCaseSensitive(tree.get(), c.key);
    ASSERT_NE(item, nullptr) << c.key;
    EXPECT_EQ(item->type, c.kind) << c.key;
    EXPECT_EQ(item->valueint, c.value) << c.key;
  }
  const jnode* ids = jnode_GetObjectItem(tree.get(), "idArray");
  EXPECT_EQ(jnode_GetArrayItem(ids, 1)->valueint, 200);
  const jnode* sqnos = jnode_GetObjectItem(tree.get(), "jobSqnoArray");
  EXPECT_EQ(jnode_GetArrayItem(sqnos, 0)->valueint, INT64_MIN);
  EXPECT_TRUE(ListsAreSound(tree.get()));
}

// The float is widened exactly, so the nearest double of 0.1f is written (not
// the double 0.1), and it reads back as the same float.
TEST(BindingWrite, FloatWidensExactlyAndReadsBack) {
  McUsrInfoT rec;
  FillUsrInfo(rec);
  Tree tree(struct_to_json_McUsrInfoT(&rec));
  const jnode* rate = jnode_GetObjectItem(tree.get(), "rate");
  EXPECT_EQ(rate->valuedouble, static_cast<double>(0.1f));
  EXPECT_NE(rate->valuedouble, 0.1);
  auto back = ToStruct<McUsrInfoT>(json_to_struct_McUsrInfoT, tree.get());
  EXPECT_EQ(back->rate, 0.1f);
  EXPECT_EQ(back->rateArray[1], 1e30f);
}

struct DemoType {
  const char* name;
  jnode* (*to_json)(void*);
  void* (*to_struct)(jnode*);
  size_t size;
  std::function<void(void*)> fill;
};

const DemoType kDemoTypes[] = {
    {"McUsrInfoT", struct_to_json_McUsrInfoT, json_to_struct_McUsrInfoT, sizeof(McUsrInfoT),
     [](void* r) { FillUsrInfo(*static_cast<McUsrInfoT*>(r)); }},
    {"McBaseOrdrT", struct_to_json_McBaseOrdrT, json_to_struct_McBaseOrdrT, sizeof(McBaseOrdrT),
     [](void* r) { FillBaseOrdr(*static_cast<McBaseOrdrT*>(r), 5); }},
    {"McBaseOrdrArrayT", struct_to_json_McBaseOrdrArrayT, json_to_struct_McBaseOrdrArrayT,
     sizeof(McBaseOrdrArrayT),
     [](void* r) { FillBaseOrdrArray(*static_cast<McBaseOrdrArrayT*>(r)); }},
    {"McOcoBaseOrdrT", struct_to_json_McOcoBaseOrdrT, json_to_struct_McOcoBaseOrdrT,
     sizeof(McOcoBaseOrdrT), [](void* r) { FillOcoBaseOrdr(*static_cast<McOcoBaseOrdrT*>(r)); }},
};

// Every member of every demonstration record survives the trip through a
// tree, pointers and function pointers as their addresses.
TEST(BindingRoundTrip, RecordsComeBackByteForByte) {
  for (const DemoType& type : kDemoTypes) {
    std::vector<unsigned char> record(type.size);
    type.fill(record.data());
    Tree tree(type.to_json(record.data()));
    Record<void> back(type.to_struct(tree.get()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::memcmp(back.get(), record.data(), type.size), 0) << type.name;
  }
  McUsrInfoT usr;
  FillUsrInfo(usr);
  Tree usr_tree(struct_to_json_McUsrInfoT(&usr));
  auto usr_back = ToStruct<McUsrInfoT>(json_to_struct_McUsrInfoT, usr_tree.get());
  EXPECT_EQ(usr_back->funArray[0](5, 3), 2);

  // A null pointer is written as 0 and read back as null.
  McOcoBaseOrdrT zero;
  Clear(zero);
  Tree zero_tree(struct_to_json_McOcoBaseOrdrT(&zero));
  EXPECT_EQ(jnode_GetObjectItem(zero_tree.get(), "pUsrDef")->valueint, 0);
  auto zero_back = ToStruct<McOcoBaseOrdrT>(json_to_struct_McOcoBaseOrdrT, zero_tree.get());
  EXPECT_EQ(zero_back->pUsrDef, nullptr);
}

// The writer reads at most N - 1 bytes up to the first zero and never writes
// to the caller's record.
TEST(BindingText, WriterBoundsTextAndLeavesRecordAlone) {
  struct Case {
    const char* bytes;  // the 8 bytes of usrName
    const char* written;
  };
  const Case cases[] = {
      {"ab\0\0\0\0\0\0", "ab"}, {"abcdefg\0", "abcdefg"}, {"abcdefgh", "abcdefg"},
      {"abc\0wxyz", "abc"},     {"\0bcdefgh", ""},
  };
  for (const Case& c : cases) {
    McUsrInfoT rec;
    Clear(rec);
    std::memcpy(rec.usrName, c.bytes, sizeof rec.usrName);
    std::memcpy(rec.usrNameArray[1], c.bytes, sizeof rec.usrName);
    McUsrInfoT before;
    std::memcpy(&before, &rec, sizeof rec);
    Tree tree(struct_to_json_McUsrInfoT(&rec));
    EXPECT_STREQ(jnode_GetObjectItem(tree.get(), "usrName")->valuestring, c.written);
    const jnode* rows = jnode_GetObjectItem(tree.get(), "usrNameArray");
    EXPECT_STREQ(jnode_GetArrayItem(rows, 1)->valuestring, c.written);
    EXPECT_EQ(std::memcmp(&rec, &before, sizeof rec), 0) << c.written;
  }
}

TEST(BindingText, ReaderCopiesAtMostNMinusOneBytes) {
  struct Case {
    std::function<jnode*()> item;
    const char* stored;  // the 8 bytes expected in usrName
  };
  const Case cases[] = {
      {[] { return jnode_CreateString("abcdefghij"); }, "abcdefg\0"},
      {[] { return jnode_CreateString("abcdefgh"); }, "abcdefg\0"},
      {[] { return jnode_CreateString("abcdefg"); }, "abcdefg\0"},
      {[] { return jnode_CreateString("ab"); }, "ab\0\0\0\0\0\0"},
      {[] { return jnode_CreateString(""); }, "\0\0\0\0\0\0\0\0"},
      {[] { return jnode_CreateInt(65); }, "\0\0\0\0\0\0\0\0"},
  };
  for (const Case& c : cases) {
    Tree tree = With("usrName", c.item());
    auto rec = ToStruct<McUsrInfoT>(json_to_struct_McUsrInfoT, tree.get());
    EXPECT_EQ(std::memcmp(rec->usrName, c.stored, 8), 0) << c.stored;
  }

  jnode* rows = jnode_CreateArray();
  jnode_AddItemToArray(rows, jnode_CreateString("abcdefghij"));
  jnode_AddItemToArray(rows, jnode_CreateString("x"));
  Tree tree = With("usrNameArray", rows);
  auto rec = ToStruct<McUsrInfoT>(json_to_struct_McUsrInfoT, tree.get());
  EXPECT_EQ(std::memcmp(rec->usrNameArray[0], "abcdefg\0", 8), 0);
  EXPECT_EQ(std::memcmp(rec->usrNameArray[1], "x\0\0\0\0\0\0\0", 8), 0);
}

// The first min(N, children) elements are read; the rest stay zero.
TEST(BindingArray, ReadsFirstMinOfBothLengths) {
  struct Case {
    const char* name;
    std::function<jnode*()> item;
    int first, second;
  };
  const Case cases[] = {
      {"longer",
       [] {
         return IntArray({1, 2, 3});
       },
       1, 2},
      {"exact",
       [] {
         return IntArray({4, 5});
       },
       4, 5},
      {"shorter", [] { return IntArray({6}); }, 6, 0},
      {"empty", [] { return IntArray({}); }, 0, 0},
      {"number", [] { return jnode_CreateInt(9); }, 0, 0},
      {"string", [] { return jnode_CreateString("12"); }, 0, 0},
  };
  for (const Case& c : cases) {
    Tree tree = With("ussSqnoArray", c.item());
    auto rec = ToStruct<McUsrInfoT>(json_to_struct_McUsrInfoT, tree.get());
    EXPECT_EQ(rec->ussSqnoArray[0], c.first) << c.name;
    EXPECT_EQ(rec->ussSqnoArray[1], c.second) << c.name;
  }
}

// Every array member is written with all its elements, zero or not.
TEST(BindingArray, WritesEveryElement) {
  McUsrInfoT rec;
  Clear(rec);
  Tree tree(struct_to_json_McUsrInfoT(&rec));
  int arrays = 0;
  for (const jnode* member = tree->child; member != nullptr; member = member->next) {
    if (member->type != jnode_Array) continue;
    ++arrays;
    EXPECT_EQ(jnode_GetArraySize(member), 2) << member->string;
  }
  EXPECT_EQ(arrays, 9);
  EXPECT_EQ(jnode_GetArraySize(tree.get()), 20);
}

TEST(BindingRead, KeysIgnoreLetterCase) {
  jnode* object = jnode_CreateObject();
  jnode_AddNumberToObject(object, "PRICE", 2.5);
  jnode_AddItemToObject(object, "PRICEARRAY", IntArray({1, 2}));
  jnode_AddIntToObject(object, "TaskSqno", 3);
  Tree tree(object);
  auto rec = ToStruct<McBaseOrdrT>(json_to_struct_McBaseOrdrT, tree.get());
  EXPECT_EQ(rec->price, 2.5);
  EXPECT_EQ(rec->priceArray[1], 2.0);
  EXPECT_EQ(rec->taskSqno, 3);
}

// Only a missing nested record or array of records warns, exactly once, with
// its key and the converter that looked for it; the record stays zero.
TEST(BindingRead, MissingNestedRecordsWarnOnce) {
  struct Case {
    const char* name;
    std::function<Tree()> tree;
    std::string output;
  };
  const Case cases[] = {
      {"empty object", [] { return Tree(jnode_CreateObject()); },
       demo_warnings::InvalidElement("mcBaseOrdrAry", "json_to_struct_McOcoBaseOrdrT")},
      {"null tree", [] { return Tree(nullptr); },
       demo_warnings::InvalidElement("mcBaseOrdrAry", "json_to_struct_McOcoBaseOrdrT")},
      {"empty nested object", [] { return With("mcBaseOrdrAry", jnode_CreateObject()); },
       demo_warnings::InvalidElement("mcBaseOrdrArray", "json_to_struct_McBaseOrdrArrayT")},
      {"number for the array",
       [] {
         Tree tree = With("mcBaseOrdrAry", jnode_CreateObject());
         jnode_AddIntToObject(tree->child, "mcBaseOrdrArray", 4);
         return tree;
       },
       ""},
      {"empty array",
       [] {
         Tree tree = With("mcBaseOrdrAry", jnode_CreateObject());
         jnode_AddArrayToObject(tree->child, "mcBaseOrdrArray");
         return tree;
       },
       ""},
  };
  EXPECT_NE(demo_warnings::LineOf("in.get(VSK_MEMBER(*rec, mcBaseOrdrAry));"), 0);
  for (const Case& c : cases) {
    Tree tree = c.tree();
    testing::internal::CaptureStdout();
    auto rec = ToStruct<McOcoBaseOrdrT>(json_to_struct_McOcoBaseOrdrT, tree.get());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.name;
    ASSERT_NE(rec, nullptr);
    EXPECT_TRUE(IsZero(*rec)) << c.name;
  }

  // Missing scalar members are silent.
  testing::internal::CaptureStdout();
  Tree empty(jnode_CreateObject());
  auto usr = ToStruct<McUsrInfoT>(json_to_struct_McUsrInfoT, empty.get());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(IsZero(*usr));
}

TEST(BindingRead, ArrayOfRecordsTakesTheFirstTwo) {
  McBaseOrdrT orders[3];
  for (short i = 0; i < 3; ++i) FillBaseOrdr(orders[i], static_cast<short>(i + 1));
  jnode* array = jnode_CreateArray();
  for (McBaseOrdrT& order : orders) jnode_AddItemToArray(array, struct_to_json_McBaseOrdrT(&order));
  Tree tree = With("mcBaseOrdrArray", array);
  auto rec = ToStruct<McBaseOrdrArrayT>(json_to_struct_McBaseOrdrArrayT, tree.get());
  EXPECT_EQ(std::memcmp(rec->mcBaseOrdrArray, orders, sizeof rec->mcBaseOrdrArray), 0);
}

// vsk_init installs one allocator for records and items alike; NULL fields
// and a NULL hook select the standard functions.
TEST(BindingHooks, InitInstallsForBothLayers) {
  EXPECT_EQ(vskHook.malloc_fn, &std::malloc);
  EXPECT_EQ(vskHook.free_fn, &std::free);

  VskHook hooks{test_alloc::allocate, test_alloc::deallocate};
  vsk_init(&hooks);
  test_alloc::reset();
  McBaseOrdrT zero;
  Clear(zero);
  jnode* tree = struct_to_json_McBaseOrdrT(&zero);
  const size_t tree_blocks = test_alloc::live_blocks();
  void* rec = json_to_struct_McBaseOrdrT(tree);
  EXPECT_GT(tree_blocks, 0u);
  EXPECT_EQ(test_alloc::live_blocks(), tree_blocks + 1);
  EXPECT_EQ(test_alloc::size_of(rec), sizeof(McBaseOrdrT));
  vskHook.free_fn(rec);
  jnode_Delete(tree);
  EXPECT_EQ(test_alloc::live_blocks(), 0u);

  VskHook half{test_alloc::allocate, nullptr};
  vsk_init(&half);
  EXPECT_EQ(vskHook.malloc_fn, &test_alloc::allocate);
  EXPECT_EQ(vskHook.free_fn, &std::free);
  vsk_init(nullptr);
  EXPECT_EQ(vskHook.malloc_fn, &std::malloc);
  EXPECT_EQ(vskHook.free_fn, &std::free);
  test_alloc::reset();
  jnode_Delete(jnode_CreateObject());
  EXPECT_EQ(test_alloc::allocations(), 0u);
}

class BindingAllocation : public testing::TestWithParam<DemoType> {
 protected:
  // A filled record of the type and its full tree, built under the counting
  // hooks.
  void SetUp() override {
    VskHook hooks{test_alloc::allocate, test_alloc::deallocate};
    vsk_init(&hooks);
    record_.resize(GetParam().size);
    GetParam().fill(record_.data());
    full_.reset(GetParam().to_json(record_.data()));
    ASSERT_NE(full_, nullptr);
    full_blocks_ = test_alloc::live_blocks();
  }
  void TearDown() override {
    full_.reset();
    vsk_init(nullptr);
    EXPECT_EQ(test_alloc::bad_frees(), 0u);
  }

  std::vector<unsigned char> record_;
  Tree full_;
  size_t full_blocks_ = 0;
};

// Each allocation of the writer failed in turn: the result is null or the
// full tree less what could not be built, and nothing stays live.
TEST_P(BindingAllocation, WriterLeavesOutWhatCannotBeBuilt) {
  const DemoType& type = GetParam();
  for (bool from_on : {false, true}) {
    Tree result;
    const size_t total = test_alloc::sweep(
        [&] {
          result.reset();
          result.reset(type.to_json(record_.data()));
        },
        [&](size_t k, bool failed) {
          EXPECT_TRUE(failed) << k;
          if (result != nullptr) {
            EXPECT_TRUE(ListsAreSound(result.get())) << k;
            EXPECT_TRUE(IsPartOf(result.get(), full_.get())) << k;
            EXPECT_FALSE(jnode_Compare(result.get(), full_.get(), 1)) << k;
          }
          result.reset();
          EXPECT_EQ(test_alloc::live_blocks(), full_blocks_) << k;
        },
        from_on);
    EXPECT_GT(total, 1u);
    result.reset();
  }
}

// Each allocation of the reader failed in turn: null when the record itself
// cannot be obtained, otherwise nested records that could not be converted
// stay zero; nothing stays live.
TEST_P(BindingAllocation, ReaderLeavesZeroWhatCannotBeConverted) {
  const DemoType& type = GetParam();
  for (bool from_on : {false, true}) {
    void* result = nullptr;
    test_alloc::sweep(
        [&] {
          vskHook.free_fn(result);
          result = type.to_struct(full_.get());
        },
        [&](size_t k, bool failed) {
          EXPECT_TRUE(failed) << k;
          if (result != nullptr) {
            EXPECT_TRUE(BytesArePartOf(result, record_.data(), type.size)) << k;
            EXPECT_NE(std::memcmp(result, record_.data(), type.size), 0) << k;
            vskHook.free_fn(result);
          }
          result = nullptr;
          EXPECT_EQ(test_alloc::live_blocks(), full_blocks_) << k;
        },
        from_on);
    vskHook.free_fn(result);
  }
}

INSTANTIATE_TEST_SUITE_P(DemoTypes, BindingAllocation, testing::ValuesIn(kDemoTypes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
