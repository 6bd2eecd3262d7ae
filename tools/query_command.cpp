// The query command: selects values of one file with a JSONPath query
// (RFC 9535) and prints them, one compact value (or normalized path) per
// line or all as one array. Its exit status follows grep: 0 when something
// matched, 1 when nothing did, 2 for a refused query, unreadable or invalid
// JSON, or a failure to print.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cli.h"
#include "jnode/query.h"

namespace jnode_cli {
namespace {

struct QueryOptions {
  bool paths = false;
  bool array = false;
  bool raw = false;
};

// Takes the command's own options out of argv; the rest go to parse_options.
std::vector<char*> own_options(int argc, char** argv, QueryOptions& query) {
  std::vector<char*> rest(argv, argv + 2);
  bool only_operands = false;
  for (int i = 2; i < argc; ++i) {
    const char* arg = argv[i];
    if (!only_operands && std::strcmp(arg, "--paths") == 0) {
      query.paths = true;
    } else if (!only_operands && std::strcmp(arg, "--array") == 0) {
      query.array = true;
    } else if (!only_operands && (std::strcmp(arg, "-r") == 0 || std::strcmp(arg, "--raw") == 0)) {
      query.raw = true;
    } else {
      only_operands = only_operands || std::strcmp(arg, "--") == 0;
      rest.push_back(argv[i]);
    }
  }
  return rest;
}

// The selected nodes, gathered while the numbers are values; printed once
// their literals are back.
struct Selection {
  std::vector<const jnode*> nodes;
  bool out_of_memory = false;
};

jnode_bool select_node(const jnode* node, void* user) {
  auto* selection = static_cast<Selection*>(user);
  try {
    selection->nodes.push_back(node);
  } catch (const std::bad_alloc&) {
    selection->out_of_memory = true;
    return 0;
  }
  return 1;
}

// One selected value on a line of its own (-r: a string unquoted).
Status print_value(const jnode* node, const Options& options, const std::string& name,
                   bool raw) {
  if (raw && jnode_IsString(node)) {
    const char* text = jnode_GetStringValue(node);
    return emit(text, std::strlen(text), false, std::string());
  }
  char* text = print_tree(node, options, name);
  if (text == nullptr) return kFailure;
  const Status status = emit(text, std::strlen(text), false, std::string());
  jnode_free(text);
  return status;
}

// All selected values as one compact array.
Status print_array(const std::vector<const jnode*>& nodes, const Options& options,
                   const std::string& name) {
  std::string array;
  try {
    array = "[";
    for (const jnode* node : nodes) {
      const jnpp::text text(print_tree(node, options, name));
      if (text == nullptr) return kFailure;
      if (array.size() > 1) array += ',';
      array += text.get();
    }
    array += ']';
  } catch (const std::bad_alloc&) {
    report(name, "out of memory");
    return kFailure;
  }
  return emit(array.data(), array.size(), false, std::string());
}

// The refusal of an invalid query (as the library recorded it right after
// the query), with the column where it was found.
Status query_failure(const std::string& path, const char* message, const char* where) {
  if (message == nullptr || std::strcmp(message, "out of memory") == 0 || where == nullptr) {
    report("query", "out of memory");
    return kFailure;
  }
  const auto column = static_cast<size_t>(where - path.c_str()) + 1;
  std::fprintf(stderr, "jnode: query:%zu: error: %s\n", column, message);
  return kFailure;
}

}  // namespace

Status run_query(int argc, char** argv) {
  QueryOptions query;
  std::vector<char*> rest = own_options(argc, argv, query);
  Options options;
  if (!parse_options("query", static_cast<int>(rest.size()), rest.data(), 2, kReaderOptions,
                     options)) {
    return kFailure;
  }
  if (options.operands.size() != 2) return usage_error("query", "needs FILE and PATH");
  if (query.raw && query.array) return usage_error("query", "-r and --array exclude each other");
  options.layout = Layout::kCompact;
  const std::string& path = options.operands[1];

  Input input;
  jnpp::tree tree;
  // Numbers are printed as the file wrote them.
  options.parse_flags = keeping_literals(options.parse_flags);
  // Invalid JSON is an error here, not the "nothing matched" of status 1.
  if (load_tree(options.operands[0], options.parse_flags, input, tree) != kOk) return kFailure;
  input.discard();

  // Filters compare numbers by value, so the query sees number items.
  NumbersAsValues values(tree.get());
  if (!values.ok()) {
    report(input.name(), "out of memory");
    return kFailure;
  }

  if (query.paths) {
    jnpp::tree paths(jnode_QueryPaths(tree.get(), path.c_str()));
    if (paths == nullptr) {
      return query_failure(path, jnode_GetErrorMessage(), jnode_GetErrorPtr());
    }
    Status status = kOk;
    if (query.array) {
      char* text = print_tree(paths.get(), options, input.name());
      if (text == nullptr) return kFailure;
      status = emit(text, std::strlen(text), false, std::string());
      jnode_free(text);
    } else {
      // Normalized paths are printed as they are, not as JSON strings.
      for (const jnode* line = paths->child; line != nullptr && status == kOk;
           line = line->next) {
        status = emit(line->valuestring, std::strlen(line->valuestring), false, std::string());
      }
    }
    if (status != kOk) return status;
    return paths->child != nullptr ? kOk : kInvalid;
  }

  Selection selection;
  const long selected = jnode_QueryEach(tree.get(), path.c_str(), select_node, &selection);
  const char* message = jnode_GetErrorMessage();
  const char* where = jnode_GetErrorPtr();
  values.restore();
  if (selection.out_of_memory) {
    report("query", "out of memory");
    return kFailure;
  }
  if (query.array) {
    if (selected < 0) return query_failure(path, message, where);
    const Status status = print_array(selection.nodes, options, input.name());
    if (status != kOk) return status;
    return selection.nodes.empty() ? kInvalid : kOk;
  }
  // What was selected before a query failed is still printed.
  for (const jnode* node : selection.nodes) {
    const Status status = print_value(node, options, input.name(), query.raw);
    if (status != kOk) return status;
  }
  if (selected < 0) return query_failure(path, message, where);
  return selected > 0 ? kOk : kInvalid;
}

}  // namespace jnode_cli
