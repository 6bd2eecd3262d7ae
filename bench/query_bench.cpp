// JSONPath queries over every corpus (the cases themselves are in
// query_cases.h, shared with the comparison program).
#include "bench.h"
#include "query_cases.h"

void register_query_benchmarks(const std::vector<corpus::File>& files) {
  for (const corpus::File& file : files) {
    const std::string stem = file.name.substr(0, file.name.size() - 5);
    query_cases::register_all("query_", file.name, stem, file.text);
  }
}
