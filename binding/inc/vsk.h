/*
 * vsk: the binding's allocator. Every record a json_to_struct_<Type>
 * converter returns comes from vskHook.malloc_fn and goes back through
 * vskHook.free_fn. The record has the same two fields as jnode_Hooks, so one
 * hook pair can serve the binding and the JSON library alike. Valid C and C++.
 */
#ifndef VSK_VSK_H
#define VSK_VSK_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VskHook {
  void* (*malloc_fn)(size_t size); /* obtains one converted record */
  void (*free_fn)(void* ptr);      /* releases one converted record */
} VskHook;

/* The process-wide hooks, malloc and free from program start, so the binding
 * works without any call to vsk_init. Not guarded: change them only before
 * the first conversion. */
extern VskHook vskHook;

/* Installs `hook` for the binding and hands it to jnode_InitHooks for the
 * library's items and texts. A NULL field selects malloc or free; a NULL
 * `hook` restores both layers to their defaults. Call it before any tree or
 * converted record exists: both are released through the hooks current at
 * release time. */
void vsk_init(VskHook* hook);

#ifdef __cplusplus
}
#endif

#endif /* VSK_VSK_H */
