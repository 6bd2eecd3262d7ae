// Formatted print, compact print and minify throughput over each corpus.
#include <benchmark/benchmark.h>

#include "corpus.h"
#include "jnode/jnode.h"
