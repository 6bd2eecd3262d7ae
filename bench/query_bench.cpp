// JSONPath queries: "$..*" over every corpus against a plain recursive walk
// that counts the same nodes (the walk is the floor a descendant segment can
// reach), the filter of statuses on twitter.json, and match() over the names
// of citm_catalog.json. items_per_second counts the nodes each case visits:
// every node for the descendant query, the walk and the match() filter
// (which runs on every node), the filtered statuses for the filter. The
// "selected" counter is the size of the result.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench.h"
#include "jnode/jnode.h"
#include "jnode/query.h"

namespace {

jnode_bool count_node(const jnode*, void* user) {
  ++*static_cast<long*>(user);
  return 1;
}

size_t walk(const jnode* item) {
  size_t count = 0;
  for (const jnode* child = item->child; child != nullptr; child = child->next) {
    count += 1 + walk(child);
  }
  return count;
}

long count_selected(const jnode* tree, const char* path) {
  long calls = 0;
  return jnode_QueryEach(tree, path, count_node, &calls);
}

// The trees stay loaded for the whole run.
std::vector<jnode*>& trees() {
  static std::vector<jnode*> loaded;
  return loaded;
}

void register_selection(const std::string& name, const jnode* tree, const char* path,
                        double visited) {
  const long selected = count_selected(tree, path);
  benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
    if (selected < 0) {
      state.SkipWithError("query refused");
      return;
    }
    for (auto _ : state) {
      jnode* result = jnode_Query(tree, path);
      benchmark::DoNotOptimize(result);
      jnode_Delete(result);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * visited));
    state.counters["selected"] = static_cast<double>(selected);
  });
}

}  // namespace

void register_query_benchmarks(const std::vector<corpus::File>& files) {
  for (const corpus::File& file : files) {
    jnode* tree = jnode_ParseWithLength(file.text.data(), file.text.size());
    if (tree == nullptr) continue;
    trees().push_back(tree);
    const auto nodes = static_cast<int64_t>(walk(tree));
    benchmark::RegisterBenchmark(("query_descendants/" + file.name).c_str(),
                                 [=](benchmark::State& state) {
                                   for (auto _ : state) {
                                     benchmark::DoNotOptimize(count_selected(tree, "$..*"));
                                   }
                                   state.SetItemsProcessed(state.iterations() * nodes);
                                 });
    benchmark::RegisterBenchmark(("query_walk/" + file.name).c_str(), [=](benchmark::State& state) {
      for (auto _ : state) benchmark::DoNotOptimize(walk(tree));
      state.SetItemsProcessed(state.iterations() * nodes);
    });
    if (file.name == "twitter.json") {
      const long statuses = count_selected(tree, "$.statuses[*]");
      register_selection("query_filter/twitter.json", tree,
                         "$.statuses[?@.retweet_count > 10].user.screen_name",
                         static_cast<double>(statuses));
    }
    if (file.name == "citm_catalog.json") {
      // The filter runs on every node; each one with a name runs the pattern.
      register_selection("query_match/citm_catalog.json", tree,
                         "$..[?match(@.name, '[\\\\p{Lu}0-9].* (de|du|des) .*')].name",
                         static_cast<double>(nodes));
    }
  }
}
