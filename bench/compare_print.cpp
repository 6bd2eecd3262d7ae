// Compact and formatted printing of an already parsed corpus by jnode and
// its peers. Each print builds a fresh text and releases it, as a one-shot
// call does; throughput is in bytes of the corpus the tree came from.
#include <jansson.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "compare.h"
#include "jnode/jnode.h"

namespace compare {
namespace {

// Each peer owns the tree of one corpus for the length of a case and prints
// it compact or formatted, returning the text's length (0 on failure).
struct Jnode {
  jnode* tree;
  explicit Jnode(const Input& in) : tree(jnode_ParseWithLength(in.text.data(), in.text.size())) {}
  ~Jnode() { jnode_Delete(tree); }
  bool ok() const { return tree != nullptr; }
  size_t print(bool formatted) const {
    char* text = formatted ? jnode_Print(tree) : jnode_PrintUnformatted(tree);
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    jnode_free(text);
    return length;
  }
};

struct RapidJson {
  rapidjson::Document tree;
  explicit RapidJson(const Input& in) { tree.Parse(in.text.data(), in.text.size()); }
  bool ok() const { return !tree.HasParseError(); }
  size_t print(bool formatted) const {
    rapidjson::StringBuffer text;
    if (formatted) {
      rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(text);
      writer.SetIndent('\t', 1);
      tree.Accept(writer);
    } else {
      rapidjson::Writer<rapidjson::StringBuffer> writer(text);
      tree.Accept(writer);
    }
    return text.GetSize();
  }
};

struct Nlohmann {
  nlohmann::json tree;
  explicit Nlohmann(const Input& in) : tree(nlohmann::json::parse(in.text, nullptr, false)) {}
  bool ok() const { return !tree.is_discarded(); }
  size_t print(bool formatted) const {
    return (formatted ? tree.dump(1, '\t') : tree.dump()).size();
  }
};

struct Jansson {
  json_t* tree;
  explicit Jansson(const Input& in) {
    json_error_t error;
    tree = json_loads(in.text.c_str(), 0, &error);
  }
  ~Jansson() { json_decref(tree); }
  bool ok() const { return tree != nullptr; }
  size_t print(bool) const {
    char* text = json_dumps(tree, JSON_COMPACT);
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    std::free(text);
    return length;
  }
};

template <typename Peer>
void print_case(benchmark::State& state, const Input* in, bool formatted) {
  const Peer peer(*in);
  if (!peer.ok() || peer.print(formatted) == 0) {
    state.SkipWithError("input rejected");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(peer.print(formatted));
  report(state, in->text.size(), 0);
}

template <typename Peer>
void add(const char* peer, const Input& in, bool formatted) {
  const std::string name =
      std::string(formatted ? "print_formatted/" : "print_compact/") + peer + "/" + in.name;
  benchmark::RegisterBenchmark(name.c_str(), print_case<Peer>, &in, formatted);
}

}  // namespace

void register_print(const std::vector<Input>& inputs) {
  for (const Input& in : inputs) {
    add<Jnode>("jnode", in, false);
    add<RapidJson>("rapidjson", in, false);
    add<Nlohmann>("nlohmann", in, false);
    add<Jansson>("jansson", in, false);
  }
  for (const Input& in : inputs) {
    add<Jnode>("jnode", in, true);
    add<RapidJson>("rapidjson", in, true);
    add<Nlohmann>("nlohmann", in, true);
  }
}

}  // namespace compare
