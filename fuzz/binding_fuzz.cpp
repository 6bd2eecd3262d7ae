// Fuzz target: the record binding. The input is parsed and handed to every
// demonstration type's json_to_struct_ converter; the record goes back to a
// tree with struct_to_json_ and is read once more. The two records must be
// equal byte for byte: a converted record is zero-filled first, so padding
// compares too, and every member survives its own write and read.
#include <cstring>

#include "fuzz_support.h"
#include "mc_usr_def.h"
#include "vsk.h"

namespace {

template <typename Record>
void round_trip(const jnode* tree, void* (*to_struct)(jnode*), jnode* (*to_json)(void*),
                const char* name) {
  void* first = to_struct(const_cast<jnode*>(tree));
  fuzz::require(first != nullptr, name);
  jnode* back = to_json(first);
  fuzz::require(back != nullptr && fuzz::lists_are_sound(back), name);
  void* second = to_struct(back);
  fuzz::require(second != nullptr, name);
  fuzz::require(std::memcmp(first, second, sizeof(Record)) == 0, name);
  jnode_Delete(back);
  vskHook.free_fn(second);
  vskHook.free_fn(first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto text = fuzz::exact_copy(data, size);
  jnode* tree = jnode_ParseWithLength(text.get(), size);
  if (tree == nullptr) return 0;
  round_trip<McUsrInfoT>(tree, json_to_struct_McUsrInfoT, struct_to_json_McUsrInfoT,
                         "McUsrInfoT record changed on its way back");
  round_trip<McBaseOrdrT>(tree, json_to_struct_McBaseOrdrT, struct_to_json_McBaseOrdrT,
                          "McBaseOrdrT record changed on its way back");
  round_trip<McBaseOrdrArrayT>(tree, json_to_struct_McBaseOrdrArrayT,
                               struct_to_json_McBaseOrdrArrayT,
                               "McBaseOrdrArrayT record changed on its way back");
  round_trip<McOcoBaseOrdrT>(tree, json_to_struct_McOcoBaseOrdrT, struct_to_json_McOcoBaseOrdrT,
                             "McOcoBaseOrdrT record changed on its way back");
  jnode_Delete(tree);
  return 0;
}
