// The query command: selects values of one file with a JSONPath query
// (RFC 9535) and prints them, one compact value (or normalized path) per
// line or all as one array. Its exit status follows grep: 0 when something
// matched, 1 when nothing did, 2 for a refused query, unreadable or invalid
// JSON, or a failure to print.
#include <cstdio>
#include <cstring>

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

struct Printer {
  const Options* options;
  const std::string* name;
  bool raw;
  Status status;
};

// Prints one selected value on a line of its own; false stops the query.
jnode_bool print_value(const jnode* node, void* user) {
  auto* printer = static_cast<Printer*>(user);
  if (printer->raw && jnode_IsString(node)) {
    const char* text = jnode_GetStringValue(node);
    printer->status = emit(text, std::strlen(text), false, std::string());
    return printer->status == kOk;
  }
  char* text = print_tree(node, *printer->options, *printer->name);
  if (text == nullptr) {
    printer->status = kFailure;
    return 0;
  }
  printer->status = emit(text, std::strlen(text), false, std::string());
  jnode_free(text);
  return printer->status == kOk;
}

// The refusal of an invalid query, with the column where it was found.
Status query_failure(const std::string& path) {
  const char* message = jnode_GetErrorMessage();
  const char* where = jnode_GetErrorPtr();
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
  Tree tree;
  // Invalid JSON is an error here, not the "nothing matched" of status 1.
  if (load_tree(options.operands[0], options.parse_flags, input, tree) != kOk) return kFailure;
  input.discard();

  if (!query.array && !query.paths) {
    Printer printer{&options, &input.name(), query.raw, kOk};
    const long selected = jnode_QueryEach(tree.get(), path.c_str(), print_value, &printer);
    if (printer.status != kOk) return printer.status;
    if (selected < 0) return query_failure(path);
    return selected > 0 ? kOk : kInvalid;
  }

  Tree result(query.paths ? jnode_QueryPaths(tree.get(), path.c_str())
                          : jnode_Query(tree.get(), path.c_str()));
  if (result.get() == nullptr) return query_failure(path);
  const bool matched = result.get()->child != nullptr;
  Status status = kOk;
  if (query.array) {
    char* text = print_tree(result.get(), options, input.name());
    if (text == nullptr) return kFailure;
    status = emit(text, std::strlen(text), false, std::string());
    jnode_free(text);
  } else {
    // Normalized paths are printed as they are, not as JSON strings.
    for (const jnode* line = result.get()->child; line != nullptr && status == kOk;
         line = line->next) {
      status = emit(line->valuestring, std::strlen(line->valuestring), false, std::string());
    }
  }
  if (status != kOk) return status;
  return matched ? kOk : kInvalid;
}

}  // namespace jnode_cli
