// Diff and apply on twitter.json against a copy with ten edits spread over
// the document (replaced texts and numbers, a removed member, an inserted
// array element), and the merge patch diff of the same pair. The counters
// give the size of the patch: operations and compact text bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench.h"
#include "jnode/jnode.h"
#include "jnode/patch.h"

namespace {

// Ten edits at evenly spaced items of a depth-first walk, made from the last
// to the first so that removing a subtree never frees an item still to come.
void edit_ten_places(jnode* root) {
  std::vector<jnode*> items;
  std::vector<jnode*> pending{root};
  while (!pending.empty()) {
    jnode* item = pending.back();
    pending.pop_back();
    items.push_back(item);
    for (jnode* c = item->child; c != nullptr; c = c->next) pending.push_back(c);
  }
  for (int e = 10; e-- > 0;) {
    for (size_t i = items.size() * static_cast<size_t>(e) / 10 + 1; i < items.size(); ++i) {
      jnode* item = items[i];
      if (jnode_IsString(item)) {
        jnode_SetValuestring(item, "an edited text");
      } else if (jnode_IsInt(item)) {
        item->valueint += 1;
        item->valuedouble += 1;
      } else if (jnode_IsObject(item) && item->child != nullptr && e % 3 == 0) {
        jnode_DeleteItemFromArray(item, 0);
      } else if (jnode_IsArray(item) && item->child != nullptr) {
        jnode_InsertItemInArray(item, 1, jnode_CreateString("inserted"));
      } else {
        continue;
      }
      break;
    }
  }
}

size_t text_bytes(const jnode* tree) {
  char* text = jnode_PrintUnformatted(tree);
  const size_t size = text != nullptr ? std::strlen(text) : 0;
  jnode_free(text);
  return size;
}

struct Pair {
  jnode* from = nullptr;
  jnode* to = nullptr;
  jnode* patch = nullptr;
  jnode* merge = nullptr;
};

}  // namespace

void register_patch_benchmarks(const std::vector<corpus::File>& files) {
  for (const corpus::File& file : files) {
    if (file.name != "twitter.json") continue;
    static Pair pair;
    pair.from = jnode_ParseWithLength(file.text.data(), file.text.size());
    if (pair.from == nullptr) return;
    pair.to = jnode_Duplicate(pair.from, 1);
    edit_ten_places(pair.to);
    pair.patch = jnode_PatchDiff(pair.from, pair.to);
    pair.merge = jnode_MergePatchDiff(pair.from, pair.to);
    const double operations = jnode_GetArraySize(pair.patch);
    const auto patch_bytes = static_cast<double>(text_bytes(pair.patch));
    const auto merge_bytes = static_cast<double>(text_bytes(pair.merge));

    benchmark::RegisterBenchmark("patch_diff/twitter.json", [=](benchmark::State& state) {
      for (auto _ : state) {
        jnode* patch = jnode_PatchDiff(pair.from, pair.to);
        benchmark::DoNotOptimize(patch);
        jnode_Delete(patch);
      }
      state.counters["operations"] = operations;
      state.counters["patch_bytes"] = patch_bytes;
    });
    benchmark::RegisterBenchmark("patch_apply/twitter.json", [=](benchmark::State& state) {
      for (auto _ : state) {
        state.PauseTiming();
        jnode* document = jnode_Duplicate(pair.from, 1);
        state.ResumeTiming();
        if (jnode_PatchApply(&document, pair.patch, nullptr) != jnode_PatchOk) {
          state.SkipWithError("the patch does not apply");
        }
        state.PauseTiming();
        jnode_Delete(document);
        state.ResumeTiming();
      }
      state.counters["operations"] = operations;
    });
    benchmark::RegisterBenchmark("merge_patch_diff/twitter.json", [=](benchmark::State& state) {
      for (auto _ : state) {
        jnode* merge = jnode_MergePatchDiff(pair.from, pair.to);
        benchmark::DoNotOptimize(merge);
        jnode_Delete(merge);
      }
      state.counters["patch_bytes"] = merge_bytes;
    });
    benchmark::RegisterBenchmark("merge_patch_apply/twitter.json", [=](benchmark::State& state) {
      for (auto _ : state) {
        state.PauseTiming();
        jnode* document = jnode_Duplicate(pair.from, 1);
        state.ResumeTiming();
        if (jnode_MergePatchApply(&document, pair.merge) != jnode_PatchOk) {
          state.SkipWithError("the merge patch does not apply");
        }
        state.PauseTiming();
        jnode_Delete(document);
        state.ResumeTiming();
      }
      state.counters["patch_bytes"] = merge_bytes;
    });
  }
}
