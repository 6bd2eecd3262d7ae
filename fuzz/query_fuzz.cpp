// Fuzz target: JSONPath queries. The input's first line is the query, the
// rest a JSON text read by the lenient reader. Properties: the three query
// functions agree on whether the query is valid; a refusal points into the
// query; QueryEach visits exactly the nodes Query copies, in the same order,
// and QueryPaths gives one path for each; each path read back as a query
// selects that very node (when no object holds a key twice); "$..*" visits
// every node but the root. An evaluation budget keeps queries whose result
// grows as a power of the document (such as "$..*..*..*") from running for
// hours; the three functions spend it alike, so they still agree.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "jnode/query.h"
#include "query_support.h"

namespace {

constexpr size_t kBudget = 200000;

jnode_bool collect(const jnode* node, void* user) {
  static_cast<std::vector<const jnode*>*>(user)->push_back(node);
  return 1;
}

jnode_bool count(const jnode*, void* user) {
  ++*static_cast<long*>(user);
  return 1;
}

// A copy of `node` without its key, as Query copies it.
jnode* keyless_copy(const jnode* node) {
  jnode* copy = jnode_Duplicate(node, 1);
  fuzz::require(copy != nullptr, "duplicate failed");
  if (copy->string != nullptr && !(copy->type & jnode_ConstKey)) jnode_free(copy->string);
  copy->string = nullptr;
  copy->type &= ~jnode_ConstKey;
  return copy;
}

bool unique_keys(const jnode* root) {
  std::vector<const jnode*> pending{root};
  while (!pending.empty()) {
    const jnode* item = pending.back();
    pending.pop_back();
    for (const jnode* c = item->child; c != nullptr; c = c->next) {
      if (fuzz::kind(item) == jnode_Object) {
        for (const jnode* d = c->next; d != nullptr; d = d->next) {
          if (c->string != nullptr && d->string != nullptr &&
              std::strcmp(c->string, d->string) == 0)
            return false;
        }
      }
      pending.push_back(c);
    }
  }
  return true;
}

void check(const jnode* doc, const char* query, size_t query_length) {
  std::vector<const jnode*> visited;
  const long each = jnode_QueryEach(doc, query, collect, &visited);
  const char* message = jnode_GetErrorMessage();
  const char* where = jnode_GetErrorPtr();
  jnode* values = jnode_Query(doc, query);
  jnode* paths = jnode_QueryPaths(doc, query);
  if (each < 0) {
    fuzz::require(values == nullptr && paths == nullptr, "the query functions disagree on failure");
    fuzz::require(message != nullptr, "a failure without a message");
    fuzz::require(where >= query && where <= query + query_length,
                  "error position outside the query");
    fuzz::require(std::strcmp(message, "out of memory") != 0, "out of memory without a shortage");
    return;
  }
  fuzz::require(values != nullptr && paths != nullptr, "the query functions disagree on success");
  fuzz::require(where == nullptr, "a success left a failure record");
  fuzz::require(static_cast<size_t>(each) == visited.size(), "QueryEach miscounted its calls");
  fuzz::require(jnode_GetArraySize(values) == each && jnode_GetArraySize(paths) == each,
                "Query, QueryPaths and QueryEach select different numbers of nodes");
  fuzz::require(fuzz::lists_are_sound(values), "the result has broken sibling lists");
  const bool unique = unique_keys(doc);
  const jnode* value = values->child;
  const jnode* path = paths->child;
  for (const jnode* node : visited) {
    jnode* expected = keyless_copy(node);
    fuzz::require(fuzz::same_tree(expected, value),
                  "Query copied another node than QueryEach visited");
    jnode_Delete(expected);
    const char* text = jnode_GetStringValue(path);
    fuzz::require(text != nullptr && text[0] == '$', "a normalized path without '$'");
    std::vector<const jnode*> again;
    const long found = jnode_QueryEach(doc, text, collect, &again);
    // Keys the lenient reader let through unchecked may not be valid UTF-8.
    if (found >= 0 && unique) {
      fuzz::require(found == 1 && again[0] == node, "a normalized path selects another node");
    }
    value = value->next;
    path = path->next;
  }
  jnode_Delete(values);
  jnode_Delete(paths);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto* newline = static_cast<const uint8_t*>(std::memchr(data, '\n', size));
  if (newline == nullptr) return 0;
  const auto query_length = static_cast<size_t>(newline - data);
  auto query = fuzz::terminated_copy(data, query_length);
  if (std::strlen(query.get()) != query_length) return 0;  // a NUL ends the text early
  const size_t json_size = size - query_length - 1;
  auto json = fuzz::exact_copy(newline + 1, json_size);
  jnode* doc = jnode_ParseWithLength(json.get(), json_size);
  if (doc == nullptr) return 0;

  jnode_detail::query_work_limit = kBudget;
  check(doc, query.get(), query_length);
  long all = 0;
  if (jnode_QueryEach(doc, "$..*", count, &all) >= 0) {
    fuzz::require(static_cast<size_t>(all) + 1 == fuzz::walk(doc).size(), "$..* missed nodes");
  }
  jnode_detail::query_work_limit = 0;
  jnode_Delete(doc);
  return 0;
}
