// Binds a plain record to JSON with the vsk binding: one converter pair made
// of one step per member, a round trip through text, and the release of the
// converted record with vskHook.free_fn.
#include <cstdio>

#include "jnode/jnode.hpp"
#include "vskdef.h"

namespace {

typedef struct SensorS {
  int id;
  char label[8];
  double readings[2];
  long long serial;
} SensorT;

jnode* struct_to_json_SensorT(void* struct_obj) {
  const auto& rec = *static_cast<const SensorT*>(struct_obj);
  vsk::Writer out;
  out.put(VSK_MEMBER(rec, id));
  out.put(VSK_MEMBER(rec, label));
  out.put(VSK_MEMBER(rec, readings));
  out.put(VSK_MEMBER(rec, serial));
  return out.release();
}

void* json_to_struct_SensorT(jnode* json_obj) {
  auto* rec = vsk::new_record<SensorT>();
  if (rec == nullptr) return nullptr;
  const vsk::Reader in(json_obj, __func__);
  in.get(VSK_MEMBER(*rec, id));
  in.get(VSK_MEMBER(*rec, label));
  in.get(VSK_MEMBER(*rec, readings));
  in.get(VSK_MEMBER(*rec, serial));
  return rec;
}

}  // namespace

int main() {
  SensorT sensor = {7, "probe", {1.5, -0.25}, 4200000000LL};

  const jnpp::tree tree(struct_to_json_SensorT(&sensor));
  const jnpp::text text = jnpp::print(tree.get(), false);
  if (!text) return 1;
  std::printf("%s\n", text.get());

  // Back from text: missing keys would stay zero, key case is ignored.
  const jnpp::tree parsed = jnpp::parse(text.get());
  auto* copy = static_cast<SensorT*>(json_to_struct_SensorT(parsed.get()));
  if (copy == nullptr) return 1;
  const jnpp::tree again(struct_to_json_SensorT(copy));
  const bool same = jnode_Compare(tree.get(), again.get(), 1) == 1;
  std::printf("round trip: %s (label \"%s\")\n", same ? "equal" : "different", copy->label);
  vskHook.free_fn(copy);
  return same ? 0 : 1;
}
