// Shared pieces of the comparison program: the corpora it runs on and the
// registration hook of each of its source files (main is in compare.cpp).
#ifndef JNODE_BENCH_COMPARE_H
#define JNODE_BENCH_COMPARE_H

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstddef>
#include <string>
#include <vector>

namespace compare {

// One corpus, kept both as a plain text (NUL-terminated, as the C peers
// need) and as the padded copy simdjson reads without copying again.
struct Input {
  std::string name;  // corpus name without ".json", e.g. "twitter"
  std::string text;
  simdjson::padded_string padded;
};

// Reports throughput in input bytes, and the peak heap of one metered run
// (taken outside the timed loop) as bytes per input byte.
inline void report(benchmark::State& state, size_t input_bytes, size_t peak_heap) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(input_bytes));
  if (peak_heap != 0) {
    state.counters["heap_per_byte"] =
        static_cast<double>(peak_heap) / static_cast<double>(input_bytes);
  }
}

// A parse case: checks the peer accepts the text, meters one parse, then
// times parse-and-release. Peer::run parses and releases once and says
// whether the text was accepted; Peer::peak does so inside a heap window.
template <typename Peer>
void parse_case(benchmark::State& state, const Input* in) {
  if (!Peer::run(*in)) {
    state.SkipWithError("input rejected");
    return;
  }
  const size_t peak = Peer::peak(*in);
  for (auto _ : state) benchmark::DoNotOptimize(Peer::run(*in));
  report(state, in->text.size(), peak);
}

template <typename Peer>
void add_parse(const char* peer, const Input& in) {
  benchmark::RegisterBenchmark(("parse/" + std::string(peer) + "/" + in.name).c_str(),
                               parse_case<Peer>, &in);
}

void register_parse(const std::vector<Input>& inputs);
// json-c lives in a file of its own: its header and jansson's declare the
// same names.
void add_parse_jsonc(const Input& in);
void register_print(const std::vector<Input>& inputs);
void register_binding();
void register_scaling(const Input& unit);
// The parse rows on mimalloc through the hooks (loaded privately), and
// the case behind them for the scaling rows.
void register_mimalloc(const std::vector<Input>& inputs);
void parse_on_mimalloc(benchmark::State& state, const Input* in);
// Strict reading, pointer lookups, patch diff and apply, the big file.
void register_paths(const std::vector<Input>& inputs);
// yyjson's read and compact write rows (when it is compiled in).
void register_yyjson(const std::vector<Input>& inputs);
// Colliding keys, very large objects and deep nesting (compare_hostile.cpp).
void register_hostile();
// The streaming reader: events, NDJSON trees, piece sizes, a 1 GiB document.
void register_stream(const std::vector<Input>& inputs);
// JSONPath queries beside a plain walk of the same tree (compare_query.cpp).
void register_query(const std::vector<Input>& inputs);

}  // namespace compare

#endif
