// The binding's allocator instance and its installer. vsk_init is the one
// place that installs hooks for both layers, so records and tree items always
// come from the same allocator.
#include "vsk.h"

#include <cstdlib>

#include "jnode/jnode.h"

constinit VskHook vskHook = {std::malloc, std::free};

void vsk_init(VskHook* hook) {
  if (hook == nullptr) {
    jnode_InitHooks(nullptr);
    vskHook.malloc_fn = std::malloc;
    vskHook.free_fn = std::free;
    return;
  }
  // Same fields in the same order; copied rather than cast so the library
  // never sees the binding's type.
  jnode_Hooks library{hook->malloc_fn, hook->free_fn};
  jnode_InitHooks(&library);
  vskHook.malloc_fn = hook->malloc_fn != nullptr ? hook->malloc_fn : std::malloc;
  vskHook.free_fn = hook->free_fn != nullptr ? hook->free_fn : std::free;
}
