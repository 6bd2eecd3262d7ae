// A C++20 user of the installed headers: the owner types and child ranges of
// jnode.hpp, and the binding's headers where the binding provides them.
#include <cstdio>

#include "jnode/jnode.hpp"
#if __has_include("vsk.h")
#include "vsk.h"
#endif

int main() {
  jn::tree root(jnode_CreateArray());
  for (int i = 1; i <= 3; ++i) jnode_AddItemToArray(root.get(), jnode_CreateInt(i));
  int64_t sum = 0;
  for (const jnode* element : jn::children(root)) sum += element->valueint;
  if (sum != 6) {
    std::fprintf(stderr, "sum of children is %lld\n", static_cast<long long>(sum));
    return 1;
  }
  std::puts("c++ consumer: ok");
  return 0;
}
