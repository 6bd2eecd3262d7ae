// The JSONPath cases shared by the benchmark program and the comparison
// program: "$..*" over a tree beside a plain recursive walk that counts the
// same nodes (the walk is the floor a descendant segment can reach), the
// filter of statuses on twitter, and match() over the names of
// citm_catalog. The "nodes/s" counter is the rate of nodes each case
// visits: every node for the descendant query, the walk and the match()
// filter (which runs on every node), the filtered statuses for the filter.
// "selected" is the size of the result.
#ifndef JNODE_BENCH_QUERY_CASES_H
#define JNODE_BENCH_QUERY_CASES_H

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <vector>

#include "jnode/jnode.h"
#include "jnode/query.h"

namespace query_cases {

inline jnode_bool count_node(const jnode*, void* user) {
  ++*static_cast<long*>(user);
  return 1;
}

inline size_t walk(const jnode* item) {
  size_t count = 0;
  for (const jnode* child = item->child; child != nullptr; child = child->next) {
    count += 1 + walk(child);
  }
  return count;
}

inline long count_selected(const jnode* tree, const char* path) {
  long calls = 0;
  return jnode_QueryEach(tree, path, count_node, &calls);
}

inline void report_visited(benchmark::State& state, double visited) {
  state.counters["nodes/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * visited, benchmark::Counter::kIsRate);
}

// The trees stay loaded for the whole run.
inline std::vector<jnode*>& trees() {
  static std::vector<jnode*> loaded;
  return loaded;
}

inline void register_selection(const std::string& name, const jnode* tree, const char* path,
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
    report_visited(state, visited);
    state.counters["selected"] = static_cast<double>(selected);
  });
}

// Row names: prefix + kind + "/" + corpus, e.g. "query/descendants/twitter"
// or "query_walk/twitter.json"; `corpus` is the name the program shows and
// `stem` the file name without ".json", which picks the per-corpus cases.
inline void register_all(const std::string& prefix, const std::string& corpus,
                         const std::string& stem, const std::string& text) {
  jnode* tree = jnode_ParseWithLength(text.data(), text.size());
  if (tree == nullptr) return;
  trees().push_back(tree);
  const auto row = [&](const char* kind) { return prefix + kind + '/' + corpus; };
  const auto nodes = static_cast<double>(walk(tree));
  benchmark::RegisterBenchmark(row("descendants").c_str(), [=](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(count_selected(tree, "$..*"));
    report_visited(state, nodes);
  });
  benchmark::RegisterBenchmark(row("walk").c_str(), [=](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(walk(tree));
    report_visited(state, nodes);
  });
  if (stem == "twitter") {
    const long statuses = count_selected(tree, "$.statuses[*]");
    register_selection(row("filter"), tree, "$.statuses[?@.retweet_count > 10].user.screen_name",
                       static_cast<double>(statuses));
  }
  if (stem == "citm_catalog") {
    // The filter runs on every node; each one with a name runs the pattern.
    register_selection(row("match"), tree,
                       "$..[?match(@.name, '[\\\\p{Lu}0-9].* (de|du|des) .*')].name", nodes);
  }
}

}  // namespace query_cases

#endif
