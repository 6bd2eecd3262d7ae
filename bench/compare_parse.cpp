// Parse-and-release of each corpus by jnode (default hooks, and into an
// arena) and its peers, each metered once for peak heap, and the scaling
// case of jnode's parse over growing inputs.
#include <jansson.h>
#include <rapidjson/document.h>

#include <cstring>
#include <map>
#include <nlohmann/json.hpp>

#include "compare.h"
#include "heap_meter.h"
#include "jnode/jnode.h"

namespace compare {
namespace {

// Each peer: run() parses and releases once and says whether the text was
// accepted; peak() does the same inside a heap window.
// Flags 0 is the default reader through jnode_ParseWithLength; otherwise the
// same reader with those options (JNODE_PARSE_STRICT refuses everything
// RFC 8259 forbids, UTF-8 checked).
template <unsigned Flags>
struct JnodeReader {
  static bool run(const Input& in) {
    jnode* tree = Flags == 0 ? jnode_ParseWithLength(in.text.data(), in.text.size())
                             : jnode_ParseWithFlags(in.text.data(), in.text.size(), nullptr, Flags);
    jnode_Delete(tree);
    return tree != nullptr;
  }
  static size_t peak(const Input& in) {
    jnode_Hooks hooks = {heap_meter::counted_malloc, heap_meter::counted_free};
    jnode_InitHooks(&hooks);
    heap_meter::begin();
    run(in);
    const size_t bytes = heap_meter::end();
    jnode_InitHooks(nullptr);
    return bytes;
  }
};
using Jnode = JnodeReader<0>;
using JnodeStrict = JnodeReader<JNODE_PARSE_STRICT>;

// Parses into one heap arena per corpus, reset before every parse (the
// reset is timed too); the heap is what a fresh arena takes for one parse.
void arena_case(benchmark::State& state, const Input* in) {
  jnode_Arena* arena = jnode_CreateArena(0);
  const auto run = [arena, in] {
    jnode_ResetArena(arena);
    return jnode_ParseInArena(arena, in->text.data(), in->text.size(), nullptr, 0) != nullptr;
  };
  if (arena == nullptr || !run()) {
    jnode_DeleteArena(arena);
    state.SkipWithError("input rejected");
    return;
  }
  jnode_Hooks hooks = {heap_meter::counted_malloc, heap_meter::counted_free};
  jnode_InitHooks(&hooks);
  heap_meter::begin();
  jnode_Arena* fresh = jnode_CreateArena(0);
  jnode_ParseInArena(fresh, in->text.data(), in->text.size(), nullptr, 0);
  jnode_DeleteArena(fresh);
  const size_t peak = heap_meter::end();
  jnode_InitHooks(nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(run());
  jnode_DeleteArena(arena);
  report(state, in->text.size(), peak);
}

// RapidJSON's pool takes its chunks from a base allocator; a counting one
// gives the same tree as the default.
struct CountingBase {
  static constexpr bool kNeedFree = true;
  void* Malloc(size_t size) { return size != 0 ? heap_meter::counted_malloc(size) : nullptr; }
  void* Realloc(void* block, size_t, size_t size) {
    if (size == 0) {
      heap_meter::counted_free(block);
      return nullptr;
    }
    return heap_meter::counted_realloc(block, size);
  }
  static void Free(void* block) { heap_meter::counted_free(block); }
};

struct RapidJson {
  template <typename Document>
  static bool parse(const Input& in) {
    Document document;
    document.Parse(in.text.data(), in.text.size());
    return !document.HasParseError();
  }
  static bool run(const Input& in) { return parse<rapidjson::Document>(in); }
  static size_t peak(const Input& in) {
    using Counted =
        rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<CountingBase>,
                                   CountingBase>;
    heap_meter::begin();
    parse<Counted>(in);
    return heap_meter::end();
  }
};

struct Nlohmann {
  static bool run(const Input& in) {
    const nlohmann::json tree = nlohmann::json::parse(in.text, nullptr, false);
    return !tree.is_discarded();
  }
  static size_t peak(const Input& in) {
    heap_meter::begin();
    run(in);
    return heap_meter::end();
  }
};

struct Jansson {
  static bool run(const Input& in) {
    json_error_t error;
    json_t* tree = json_loads(in.text.c_str(), 0, &error);
    json_decref(tree);
    return tree != nullptr;
  }
  static size_t peak(const Input& in) {
    json_set_alloc_funcs(heap_meter::counted_malloc, heap_meter::counted_free);
    heap_meter::begin();
    run(in);
    const size_t bytes = heap_meter::end();
    json_set_alloc_funcs(malloc, free);
    return bytes;
  }
};

// simdjson reuses one parser: a parse allocates nothing once the parser has
// grown, so its footprint is what a fresh parser takes for the input.
struct SimdJson {
  static simdjson::dom::parser& parser() {
    static simdjson::dom::parser shared;
    return shared;
  }
  static bool run(const Input& in) {
    simdjson::dom::element root;
    return parser().parse(in.padded).get(root) == simdjson::SUCCESS;
  }
  static size_t peak(const Input& in) {
    heap_meter::begin();
    {
      simdjson::dom::parser fresh;
      simdjson::dom::element root;
      benchmark::DoNotOptimize(fresh.parse(in.padded).get(root));
    }
    return heap_meter::end();
  }
};

// The unit repeated inside one array until the text reaches `bytes`.
std::string repeated(const std::string& unit, size_t bytes) {
  const size_t copies = std::max<size_t>(1, bytes / (unit.size() + 1));
  std::string text;
  text.reserve(copies * (unit.size() + 1) + 2);
  text += '[';
  for (size_t i = 0; i < copies; ++i) {
    if (i != 0) text += ',';
    text += unit;
  }
  text += ']';
  return text;
}

}  // namespace

void register_parse(const std::vector<Input>& inputs) {
  for (const Input& in : inputs) {
    add_parse<Jnode>("jnode", in);
    benchmark::RegisterBenchmark(("parse/jnode-arena/" + in.name).c_str(), arena_case, &in);
    add_parse<JnodeStrict>("jnode-strict", in);
    add_parse<RapidJson>("rapidjson", in);
    add_parse<Nlohmann>("nlohmann", in);
    add_parse<Jansson>("jansson", in);
    add_parse_jsonc(in);
    add_parse<SimdJson>("simdjson", in);
  }
}

void register_scaling(const Input& unit) {
  // Built on first use so that a filtered run does not pay for 64 MiB.
  static std::map<size_t, Input> texts;
  const auto text_of = [&unit](size_t bytes) -> const Input* {
    Input& in = texts[bytes];
    if (in.text.empty()) {
      in.name = unit.name;
      in.text = repeated(unit.text, bytes);
    }
    return &in;
  };
  // RapidJSON beside jnode, and jnode on mimalloc, tell the memory
  // system's share of any growth.
  for (size_t bytes = size_t{64} << 10; bytes <= size_t{64} << 20; bytes <<= 2) {
    const std::string size = std::to_string(bytes);
    benchmark::RegisterBenchmark(
        ("scaling/jnode/" + size).c_str(),
        [text_of, bytes](benchmark::State& state) { parse_case<Jnode>(state, text_of(bytes)); });
    benchmark::RegisterBenchmark(("scaling/rapidjson/" + size).c_str(),
                                 [text_of, bytes](benchmark::State& state) {
                                   parse_case<RapidJson>(state, text_of(bytes));
                                 });
    benchmark::RegisterBenchmark(("scaling/jnode-mimalloc/" + size).c_str(),
                                 [text_of, bytes](benchmark::State& state) {
                                   parse_on_mimalloc(state, text_of(bytes));
                                 });
  }
}

}  // namespace compare
