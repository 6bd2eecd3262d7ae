// Parse-and-release throughput over each corpus; also holds the program's
// main, which registers one case per corpus file.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "corpus.h"
#include "jnode/jnode.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!corpus::available()) {
    std::printf("%s\n", corpus::skip_message().c_str());
    return 0;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
