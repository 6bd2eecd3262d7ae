// Walks over deep trees built in code: compact and preallocated printing,
// Duplicate and Compare of a chain of arrays, each holding the next and one
// Int after it, so that every level's path entry is needed on the way back
// up. "compare_without_path_memory" refuses every block the comparison's path
// asks for, so it runs on its records; the preallocated printer always does
// beyond 256 levels.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench.h"
#include "jnode/jnode.h"

namespace {

jnode* chain(long depth) {
  jnode* item = jnode_CreateInt(1);
  for (long i = 0; i < depth; ++i) {
    jnode* outer = jnode_CreateArray();
    jnode_AddItemToArray(outer, item);
    jnode_AddItemToArray(outer, jnode_CreateInt(2));
    item = outer;
  }
  return item;
}

// Items and texts are small; the path's blocks are not.
void* small_blocks_only(size_t size) { return size > 1024 ? nullptr : std::malloc(size); }

void deep_case(benchmark::State& state, int kind) {
  const long depth = state.range(0);
  jnode* tree = chain(depth);
  jnode* copy = jnode_Duplicate(tree, 1);
  char* text = jnode_PrintUnformatted(tree);
  std::vector<char> buffer(std::string(text).size() + 2);
  jnode_free(text);
  for (auto _ : state) {
    switch (kind) {
      case 0: {
        char* printed = jnode_PrintUnformatted(tree);
        benchmark::DoNotOptimize(printed);
        jnode_free(printed);
        break;
      }
      case 1:
        benchmark::DoNotOptimize(
            jnode_PrintPreallocated(tree, buffer.data(), static_cast<int>(buffer.size()), 0));
        break;
      case 2: {
        jnode* duplicate = jnode_Duplicate(tree, 1);
        benchmark::DoNotOptimize(duplicate);
        jnode_Delete(duplicate);
        break;
      }
      case 3:
        benchmark::DoNotOptimize(jnode_Compare(tree, copy, 1));
        break;
      case 4: {
        jnode_Hooks refusing{small_blocks_only, std::free};
        jnode_InitHooks(&refusing);
        benchmark::DoNotOptimize(jnode_Compare(tree, copy, 1));
        jnode_InitHooks(nullptr);
        break;
      }
    }
  }
  state.counters["levels"] = static_cast<double>(depth);
  jnode_Delete(copy);
  jnode_Delete(tree);
}

}  // namespace

void register_deep_benchmarks() {
  const struct {
    const char* name;
    int kind;
    long deepest;
  } cases[] = {
      {"deep/print_unformatted", 0, 1000000},
      {"deep/print_preallocated", 1, 1000000},
      {"deep/duplicate", 2, 1000000},
      {"deep/compare", 3, 1000000},
      {"deep/compare_without_path_memory", 4, 100000},
  };
  for (const auto& c : cases) {
    const int kind = c.kind;
    auto* bench = benchmark::RegisterBenchmark(
        c.name, [kind](benchmark::State& state) { deep_case(state, kind); });
    for (long depth : {1000L, 100000L, 1000000L}) {
      if (depth <= c.deepest) bench->Arg(depth);
    }
    bench->Unit(benchmark::kMillisecond);
  }
}
