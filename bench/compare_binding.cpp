// The binding round trip: a user-information record with every member set
// goes to a tree, to compact text, back to a tree and back to a record,
// once through jnode's converters and once through the same record type
// bound with nlohmann's type macros.
#include <array>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "compare.h"
#include "jnode/jnode.h"
#include "mc_usr_def.h"
#include "vsk.h"

namespace {

// nlohmann's view of McUsrInfoT: the same members, addresses as integers,
// fixed arrays as std::array and the texts as std::string.
struct NlUsrInfo {
  std::uintptr_t pInt;
  std::array<std::uintptr_t, 2> pIntArray;
  std::uintptr_t fun;
  std::array<std::uintptr_t, 2> funArray;
  WEEK_DAY day1;
  enumWEEK_DAY_T day2;
  std::array<enumWEEK_DAY_T, 2> day2Array;
  unsigned char id;
  std::array<unsigned char, 2> idArray;
  char usrType;
  std::string usrName;
  std::array<std::string, 2> usrNameArray;
  int32 usrSqno;
  std::array<int32, 2> ussSqnoArray;
  int64 jobSqno;
  std::array<int64, 2> jobSqnoArray;
  float rate;
  std::array<float, 2> rateArray;
  double price;
  std::array<double, 2> priceArray;
};

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(NlUsrInfo, pInt, pIntArray, fun, funArray, day1, day2, day2Array,
                                   id, idArray, usrType, usrName, usrNameArray, usrSqno,
                                   ussSqnoArray, jobSqno, jobSqnoArray, rate, rateArray, price,
                                   priceArray)

// A text member holds at most 7 bytes before its terminator, on both sides.
std::string text_of(const char (&field)[8]) { return std::string(field, strnlen(field, 7)); }

void set_text(char (&field)[8], const std::string& text) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text.data(), std::min<size_t>(text.size(), 7));
}

template <typename T>
std::uintptr_t address(T* pointer) {
  return reinterpret_cast<std::uintptr_t>(pointer);
}

NlUsrInfo mirror_of(const McUsrInfoT& r) {
  return {address(r.pInt),
          {address(r.pIntArray[0]), address(r.pIntArray[1])},
          address(r.fun),
          {address(r.funArray[0]), address(r.funArray[1])},
          r.day1,
          r.day2,
          {r.day2Array[0], r.day2Array[1]},
          r.id,
          {r.idArray[0], r.idArray[1]},
          r.usrType,
          text_of(r.usrName),
          {text_of(r.usrNameArray[0]), text_of(r.usrNameArray[1])},
          r.usrSqno,
          {r.ussSqnoArray[0], r.ussSqnoArray[1]},
          r.jobSqno,
          {r.jobSqnoArray[0], r.jobSqnoArray[1]},
          r.rate,
          {r.rateArray[0], r.rateArray[1]},
          r.price,
          {r.priceArray[0], r.priceArray[1]}};
}

void restore(const NlUsrInfo& m, McUsrInfoT& r) {
  std::memset(&r, 0, sizeof r);
  r.pInt = reinterpret_cast<int*>(m.pInt);
  r.fun = reinterpret_cast<fun_ptr_CbT>(m.fun);
  for (int i = 0; i < 2; ++i) {
    r.pIntArray[i] = reinterpret_cast<int*>(m.pIntArray[i]);
    r.funArray[i] = reinterpret_cast<fun_ptr_CbT>(m.funArray[i]);
    r.day2Array[i] = m.day2Array[i];
    r.idArray[i] = m.idArray[i];
    set_text(r.usrNameArray[i], m.usrNameArray[i]);
    r.ussSqnoArray[i] = m.ussSqnoArray[i];
    r.jobSqnoArray[i] = m.jobSqnoArray[i];
    r.rateArray[i] = m.rateArray[i];
    r.priceArray[i] = m.priceArray[i];
  }
  r.day1 = m.day1;
  r.day2 = m.day2;
  r.id = m.id;
  r.usrType = m.usrType;
  set_text(r.usrName, m.usrName);
  r.usrSqno = m.usrSqno;
  r.jobSqno = m.jobSqno;
  r.rate = m.rate;
  r.price = m.price;
}

int add(int a, int b) { return a + b; }
int sub(int a, int b) { return a - b; }
int values[3] = {1, 2, 3};

// Every member non-zero, texts of the full 7 bytes, fractions that need all
// digits, integers near their limits.
McUsrInfoT sample() {
  McUsrInfoT r;
  std::memset(&r, 0, sizeof r);
  r.pInt = &values[0];
  r.pIntArray[0] = &values[1];
  r.pIntArray[1] = &values[2];
  r.fun = add;
  r.funArray[0] = sub;
  r.funArray[1] = add;
  r.day1 = MON;
  r.day2 = SUN;
  r.day2Array[0] = WED;
  r.day2Array[1] = FRI;
  r.id = 200;
  r.idArray[0] = 7;
  r.idArray[1] = 255;
  r.usrType = 'V';
  std::memcpy(r.usrName, "alice01", 7);
  std::memcpy(r.usrNameArray[0], "bob", 3);
  std::memcpy(r.usrNameArray[1], "carol22", 7);
  r.usrSqno = -123456789;
  r.ussSqnoArray[0] = 2147483647;
  r.ussSqnoArray[1] = -42;
  r.jobSqno = 9007199254740993LL;
  r.jobSqnoArray[0] = -9223372036854775807LL;
  r.jobSqnoArray[1] = 31415926535LL;
  r.rate = 0.1f;
  r.rateArray[0] = 3.25f;
  r.rateArray[1] = -1.0e-3f;
  r.price = 1234.5678;
  r.priceArray[0] = 0.1;
  r.priceArray[1] = -2.718281828459045;
  return r;
}

// One round trip of `source` into `out`; false when a step fails. The
// source is not const because jnode's converter takes a modifiable record.
bool jnode_round_trip(McUsrInfoT& source, McUsrInfoT& out) {
  jnode* tree = struct_to_json_McUsrInfoT(&source);
  char* text = jnode_PrintUnformatted(tree);
  jnode* back = jnode_Parse(text);
  auto* record = static_cast<McUsrInfoT*>(json_to_struct_McUsrInfoT(back));
  if (record != nullptr) out = *record;
  vskHook.free_fn(record);
  jnode_Delete(back);
  jnode_free(text);
  jnode_Delete(tree);
  return record != nullptr;
}

bool nlohmann_round_trip(McUsrInfoT& source, McUsrInfoT& out) {
  const nlohmann::json tree = mirror_of(source);
  const std::string text = tree.dump();
  const nlohmann::json back = nlohmann::json::parse(text, nullptr, false);
  if (back.is_discarded()) return false;
  restore(back.get<NlUsrInfo>(), out);
  return true;
}

template <bool (*RoundTrip)(McUsrInfoT&, McUsrInfoT&)>
void binding_case(benchmark::State& state) {
  McUsrInfoT source = sample();
  const McUsrInfoT expected = source;
  McUsrInfoT out;
  if (!RoundTrip(source, out) || std::memcmp(&out, &expected, sizeof out) != 0) {
    state.SkipWithError("round trip changed the record");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(RoundTrip(source, out));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

}  // namespace

void compare::register_binding() {
  benchmark::RegisterBenchmark("binding/jnode", binding_case<jnode_round_trip>);
  benchmark::RegisterBenchmark("binding/nlohmann", binding_case<nlohmann_round_trip>);
}
