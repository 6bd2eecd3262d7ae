// Parse-and-release throughput over each corpus; also holds the program's
// main, which loads the corpora once and registers every case.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench.h"
#include "jnode/jnode.h"

namespace {

// Parse-and-release of one corpus by `parse`, under `label`/<corpus>.
template <typename Parse>
void register_parse_case(const std::string& label, const corpus::File& file, Parse parse) {
  benchmark::RegisterBenchmark(
      (label + "/" + file.name).c_str(), [&file, parse](benchmark::State& state) {
        for (auto _ : state) {
          jnode* root = parse(file.text.data(), file.text.size());
          if (root == nullptr) {
            state.SkipWithError("parse failed");
            break;
          }
          jnode_Delete(root);
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.text.size()));
      });
}

}  // namespace

// The default reader, the same through the options entry with no flag (the
// switches must cost nothing), and strict reading (UTF-8 checked) beside
// it, corpus by corpus so that one run gives comparable figures.
void register_parse_benchmarks(const std::vector<corpus::File>& files) {
  for (const corpus::File& file : files) {
    register_parse_case("parse", file, [](const char* text, size_t size) {
      return jnode_ParseWithLength(text, size);
    });
    register_parse_case("parse_flags0", file, [](const char* text, size_t size) {
      return jnode_ParseWithFlags(text, size, nullptr, 0);
    });
    register_parse_case("parse_strict", file, [](const char* text, size_t size) {
      return jnode_ParseWithFlags(text, size, nullptr, JNODE_PARSE_STRICT);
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
  register_query_benchmarks(files);
  register_deep_benchmarks();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
