// The side-by-side comparison program: jnode against the JSON libraries a
// C or C++ user would pick instead, on the same corpora in one run. Loads
// the corpora, registers every case and hands over to Google Benchmark.
#include "compare.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "corpus.h"

namespace {

// The corpora the figures are computed over; each stresses another part of
// a parser (strings, short keys, floats, long strings, numbers).
constexpr const char* kCorpora[] = {"twitter",   "citm_catalog", "canada",
                                    "gsoc-2018", "mesh",         "numbers"};
// Repeated inside an array for the scaling case: mixed content, 64 KiB.
constexpr const char* kScalingUnit = "github_events";

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!corpus::available()) {
    std::fprintf(stderr, "%s\n", corpus::skip_message().c_str());
    return 1;
  }
  std::vector<compare::Input> inputs;
  compare::Input unit;
  for (corpus::File& file : corpus::load_all()) {
    std::string name = file.name.substr(0, file.name.size() - 5);
    compare::Input in{name, std::move(file.text), simdjson::padded_string()};
    in.padded = simdjson::padded_string(in.text);
    if (name == kScalingUnit)
      unit = std::move(in);
    else if (std::find(std::begin(kCorpora), std::end(kCorpora), name) != std::end(kCorpora))
      inputs.push_back(std::move(in));
  }
  if (inputs.size() != std::size(kCorpora) || unit.text.empty()) {
    std::fprintf(stderr, "bench-data at %s lacks some of the compared corpora\n",
                 corpus::folder().c_str());
    return 1;
  }
  // Cases keep pointers into `inputs` and `unit`, which live until the end.
  compare::register_parse(inputs);
  compare::register_mimalloc(inputs);
#ifdef JNODE_HAVE_YYJSON
  compare::register_yyjson(inputs);
#endif
  compare::register_print(inputs);
  compare::register_binding();
  compare::register_scaling(unit);
  compare::register_paths(inputs);
  compare::register_hostile();
  compare::register_stream(inputs);
  compare::register_query(inputs);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
