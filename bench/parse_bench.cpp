// Parse-and-release throughput over each corpus; also holds the program's
// main, which loads the corpora once and registers every case.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench.h"
#include "jnode/jnode.h"

void register_parse_benchmarks(const std::vector<corpus::File>& files) {
  for (const corpus::File& file : files) {
    benchmark::RegisterBenchmark(("parse/" + file.name).c_str(), [&file](benchmark::State& state) {
      for (auto _ : state) {
        jnode* root = jnode_ParseWithLength(file.text.data(), file.text.size());
        if (root == nullptr) {
          state.SkipWithError("parse failed");
          break;
        }
        jnode_Delete(root);
      }
      state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.text.size()));
    });
  }
}

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!corpus::available()) {
    std::printf("%s\n", corpus::skip_message().c_str());
    return 0;
  }
  static const std::vector<corpus::File> files = corpus::load_all();
  register_parse_benchmarks(files);
  register_print_benchmarks(files);
  register_patch_benchmarks(files);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
