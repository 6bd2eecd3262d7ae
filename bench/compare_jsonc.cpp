// The json-c parse case, apart from the others because json-c's header and
// jansson's declare the same type names.
#include <json-c/json.h>

#include "compare.h"
#include "heap_meter.h"

namespace compare {
namespace {

// json-c allocates with plain malloc: the tree's footprint is the growth of
// the C heap across the parse, read before the tree is released.
struct JsonC {
  static bool run(const Input& in) {
    json_object* tree = json_tokener_parse(in.text.c_str());
    json_object_put(tree);
    return tree != nullptr;
  }
  static size_t peak(const Input& in) {
    const size_t before = heap_meter::c_heap_in_use();
    json_object* tree = json_tokener_parse(in.text.c_str());
    const size_t after = heap_meter::c_heap_in_use();
    json_object_put(tree);
    return after > before ? after - before : 0;
  }
};

}  // namespace

void add_parse_jsonc(const Input& in) { add_parse<JsonC>("json-c", in); }

}  // namespace compare
