// The parse rows with mimalloc behind jnode's allocation hooks, installed
// as a user would (jnode_InitHooks with mi_malloc/mi_free).
//
// Linked normally, Debian's libmimalloc replaces malloc for the whole
// process, and every other row would silently measure mimalloc too. So the
// library is loaded privately: dlopen with RTLD_LOCAL keeps its malloc out
// of the global symbol scope, and only the two functions the hooks need are
// looked up. Before registering, the program checks that a plain malloc'd
// block is not mimalloc's and that a hooked jnode block is; if either check
// fails the rows report an error instead of a figure.
#include <dlfcn.h>
#include <rapidjson/document.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compare.h"
#include "jnode/jnode.h"

namespace compare {
namespace {

struct Mimalloc {
  void* (*malloc_fn)(size_t) = nullptr;
  void (*free_fn)(void*) = nullptr;
  bool (*owns)(const void*) = nullptr;
  std::string problem;  // empty when the rows may run
};

template <typename Fn>
Fn symbol(void* library, const char* name) {
  return reinterpret_cast<Fn>(dlsym(library, name));
}

Mimalloc load() {
  Mimalloc mi;
  void* library = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    mi.problem = std::string("libmimalloc.so.2 not loadable: ") + dlerror();
    return mi;
  }
  // Never closed: the rows use it until the program ends.
  mi.malloc_fn = symbol<void* (*)(size_t)>(library, "mi_malloc");
  mi.free_fn = symbol<void (*)(void*)>(library, "mi_free");
  mi.owns = symbol<bool (*)(const void*)>(library, "mi_is_in_heap_region");
  if (mi.malloc_fn == nullptr || mi.free_fn == nullptr || mi.owns == nullptr) {
    mi.problem = "libmimalloc.so.2 lacks mi_malloc, mi_free or mi_is_in_heap_region";
    return mi;
  }
  void* plain = std::malloc(64);
  const bool replaced = mi.owns(plain);
  std::free(plain);
  jnode_Hooks hooks = {mi.malloc_fn, mi.free_fn};
  jnode_InitHooks(&hooks);
  void* hooked = jnode_malloc(64);
  const bool routed = mi.owns(hooked);
  jnode_free(hooked);
  jnode_InitHooks(nullptr);
  if (replaced)
    mi.problem = "malloc is mimalloc's in this process: the default rows would not be honest";
  else if (!routed)
    mi.problem = "jnode's hooked blocks do not come from mimalloc";
  return mi;
}

const Mimalloc& mimalloc() {
  static const Mimalloc loaded = load();
  return loaded;
}

// RapidJSON's pool on mimalloc chunks, for reference: how much of jnode's
// gain is the allocator rather than the reader.
struct MiBase {
  static constexpr bool kNeedFree = true;
  void* Malloc(size_t size) { return size != 0 ? mimalloc().malloc_fn(size) : nullptr; }
  void* Realloc(void* block, size_t old_size, size_t size) {
    if (size == 0) {
      Free(block);
      return nullptr;
    }
    void* moved = Malloc(size);
    if (moved != nullptr && block != nullptr)
      std::memcpy(moved, block, old_size < size ? old_size : size);
    Free(block);
    return moved;
  }
  static void Free(void* block) {
    if (block != nullptr) mimalloc().free_fn(block);
  }
};

void rapidjson_case(benchmark::State& state, const Input* in) {
  if (!mimalloc().problem.empty()) {
    state.SkipWithError(mimalloc().problem.c_str());
    return;
  }
  using Document =
      rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<MiBase>, MiBase>;
  const auto run = [in] {
    Document document;
    document.Parse(in->text.data(), in->text.size());
    return !document.HasParseError();
  };
  if (!run()) {
    state.SkipWithError("input rejected");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(run());
  report(state, in->text.size(), 0);
}

}  // namespace

void parse_on_mimalloc(benchmark::State& state, const Input* in) {
  const Mimalloc& mi = mimalloc();
  if (!mi.problem.empty()) {
    state.SkipWithError(mi.problem.c_str());
    return;
  }
  jnode_Hooks hooks = {mi.malloc_fn, mi.free_fn};
  jnode_InitHooks(&hooks);
  const auto run = [in] {
    jnode* tree = jnode_ParseWithLength(in->text.data(), in->text.size());
    jnode_Delete(tree);
    return tree != nullptr;
  };
  if (!run()) {
    jnode_InitHooks(nullptr);
    state.SkipWithError("input rejected");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(run());
  jnode_InitHooks(nullptr);
  report(state, in->text.size(), 0);
}

void register_mimalloc(const std::vector<Input>& inputs) {
  for (const Input& in : inputs) {
    benchmark::RegisterBenchmark(("parse/jnode-mimalloc/" + in.name).c_str(), parse_on_mimalloc,
                                 &in);
    benchmark::RegisterBenchmark(("parse/rapidjson-mimalloc/" + in.name).c_str(), rapidjson_case,
                                 &in);
  }
}

}  // namespace compare
