// A C++20 user of the installed headers: the owner types and child ranges of
// jnode.hpp, and a record converted through the binding's headers.
#include <cstdio>
#include <string_view>

#include "jnode/jnode.hpp"
#include "vsk.h"
#include "vskdef.h"

namespace {

struct PairT {
  int first;
  double second;
};

jnode* struct_to_json_PairT(void* struct_obj) {
  const auto& rec = *static_cast<const PairT*>(struct_obj);
  vsk::Writer out;
  out.put(VSK_MEMBER(rec, first));
  out.put(VSK_MEMBER(rec, second));
  return out.release();
}

}  // namespace

int main() {
  jnpp::tree root(jnode_CreateArray());
  for (int i = 1; i <= 3; ++i) jnode_AddItemToArray(root.get(), jnode_CreateInt(i));
  int64_t sum = 0;
  for (const jnode* element : jnpp::children(root)) sum += element->valueint;
  if (sum != 6) {
    std::fprintf(stderr, "sum of children is %lld\n", static_cast<long long>(sum));
    return 1;
  }
  vsk_init(nullptr);
  PairT pair{3, 0.5};
  const jnpp::tree converted(struct_to_json_PairT(&pair));
  const jnpp::text text = jnpp::print(converted.get(), false);
  if (!text || std::string_view(text.get()) != R"({"first":3,"second":0.5})") {
    std::fprintf(stderr, "record printed as %s\n", text ? text.get() : "(null)");
    return 1;
  }
  std::puts("c++ consumer: ok");
  return 0;
}
