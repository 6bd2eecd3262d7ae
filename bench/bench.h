// Registration hooks of the benchmark program: each source file registers
// its cases for the loaded corpora; main (parse_bench.cpp) calls them all.
#ifndef JNODE_BENCH_BENCH_H
#define JNODE_BENCH_BENCH_H

#include <vector>

#include "corpus.h"

void register_parse_benchmarks(const std::vector<corpus::File>& files);
void register_print_benchmarks(const std::vector<corpus::File>& files);
void register_patch_benchmarks(const std::vector<corpus::File>& files);
void register_query_benchmarks(const std::vector<corpus::File>& files);
void register_deep_benchmarks();

#endif
