// Formatted print, compact print and minify throughput over each corpus.
// Each file is parsed once outside the timed loop; bytes/s counts the text
// produced (print) or the text consumed (minify).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench.h"
#include "jnode/jnode.h"

namespace {

void print_case(benchmark::State& state, const corpus::File* file, bool format) {
  jnode* tree = jnode_Parse(file->text.c_str());
  if (tree == nullptr) {
    state.SkipWithError("corpus file does not parse");
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    char* text = format ? jnode_Print(tree) : jnode_PrintUnformatted(tree);
    if (text == nullptr) {
      state.SkipWithError("print failed");
      break;
    }
    bytes += std::strlen(text);
    benchmark::DoNotOptimize(text);
    jnode_free(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  jnode_Delete(tree);
}

// Minify rewrites its input, so every iteration starts from a fresh copy of
// the file; the copy is not timed.
void minify_case(benchmark::State& state, const corpus::File* file) {
  std::string work;
  for (auto _ : state) {
    state.PauseTiming();
    work = file->text;
    state.ResumeTiming();
    jnode_Minify(work.data());
    benchmark::DoNotOptimize(work.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->text.size()));
}

}  // namespace

void register_print_benchmarks(const std::vector<corpus::File>& files) {
  for (const corpus::File& file : files) {
    benchmark::RegisterBenchmark(("Print/" + file.name).c_str(), print_case, &file, true)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("PrintUnformatted/" + file.name).c_str(), print_case, &file,
                                 false)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("Minify/" + file.name).c_str(), minify_case, &file)
        ->Unit(benchmark::kMicrosecond);
  }
}
