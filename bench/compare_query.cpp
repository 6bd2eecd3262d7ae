// JSONPath rows of the comparison program: "$..*" over each corpus beside a
// plain recursive walk of the same tree, the twitter filter and match()
// over citm_catalog's names (the cases are in query_cases.h). No peer
// implements the query language, so the walk is the yardstick.
#include "compare.h"
#include "query_cases.h"

namespace compare {

void register_query(const std::vector<Input>& inputs) {
  for (const Input& in : inputs) query_cases::register_all("query/", in.name, in.name, in.text);
}

}  // namespace compare
