// Formatted print, compact print and minify throughput over each corpus.
#include <benchmark/benchmark.h>

#include "bench.h"
#include "jnode/jnode.h"

void register_print_benchmarks(const std::vector<corpus::File>& files) { (void)files; }
