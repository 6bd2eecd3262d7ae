// yyjson as a peer: its immutable document read with the default flags, and
// its compact writer, beside jnode's parse and print rows. Compiled only
// when the peer's folder is present (JNODE_YYJSON_DIR).
#include <yyjson.h>

#include <cstdlib>

#include "compare.h"
#include "heap_meter.h"

namespace compare {
namespace {

// yyjson's allocator interface over the counting functions of the meter.
const yyjson_alc counted = {[](void*, size_t size) { return heap_meter::counted_malloc(size); },
                            [](void*, void* block, size_t, size_t size) {
                              return heap_meter::counted_realloc(block, size);
                            },
                            [](void*, void* block) { heap_meter::counted_free(block); }, nullptr};

struct YyjsonRead {
  static bool run(const Input& in) {
    yyjson_doc* doc = yyjson_read(in.text.data(), in.text.size(), 0);
    yyjson_doc_free(doc);
    return doc != nullptr;
  }
  static size_t peak(const Input& in) {
    heap_meter::begin();
    // Without YYJSON_READ_INSITU the text is copied first, as yyjson_read does.
    yyjson_doc* doc =
        yyjson_read_opts(const_cast<char*>(in.text.data()), in.text.size(), 0, &counted, nullptr);
    yyjson_doc_free(doc);
    return heap_meter::end();
  }
};

void write_case(benchmark::State& state, const Input* in) {
  yyjson_doc* doc = yyjson_read(in->text.data(), in->text.size(), 0);
  if (doc == nullptr) {
    state.SkipWithError("input rejected");
    return;
  }
  const auto print = [doc] {
    size_t length = 0;
    char* text = yyjson_write(doc, 0, &length);
    std::free(text);
    return length;
  };
  if (print() == 0) state.SkipWithError("no text written");
  for (auto _ : state) benchmark::DoNotOptimize(print());
  yyjson_doc_free(doc);
  report(state, in->text.size(), 0);
}

}  // namespace

void register_yyjson(const std::vector<Input>& inputs) {
  for (const Input& in : inputs) add_parse<YyjsonRead>("yyjson", in);
  for (const Input& in : inputs) {
    benchmark::RegisterBenchmark(("print_compact/yyjson/" + in.name).c_str(), write_case, &in);
  }
}

}  // namespace compare
