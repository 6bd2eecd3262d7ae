// The commands over two documents: patch (apply a JSON Patch), diff
// (compute one) and merge (apply a JSON Merge Patch). Each reads both files
// completely before it changes or prints anything.
#include <cstring>

#include "cli.h"
#include "jnode/patch.h"

namespace jnode_cli {
namespace {

// Loads the two operands; standard input may stand for one of them only.
Status load_pair(const char* command, const Options& options, const char* names, Input& first,
                 Tree& first_tree, Input& second, Tree& second_tree) {
  if (options.operands.size() != 2) return usage_error(command, std::string("needs ") + names);
  if (options.operands[0] == "-" && options.operands[1] == "-") {
    return usage_error(command, "standard input (-) can be read only once");
  }
  if (options.in_place && options.operands[0] == "-") {
    return usage_error(command, "-i needs a file, not standard input");
  }
  const Status loaded = load_tree(options.operands[0], options.parse_flags, first, first_tree);
  if (loaded != kOk) return loaded;
  return load_tree(options.operands[1], options.parse_flags, second, second_tree);
}

Status print_result(const jnode* tree, const Options& options, const std::string& name) {
  char* text = print_tree(tree, options, name);
  if (text == nullptr) return kFailure;
  const Status status = emit(text, std::strlen(text), options.in_place, options.operands[0]);
  jnode_free(text);
  return status;
}

const char* patch_failure(int code) {
  switch (code) {
    case jnode_PatchMalformed:
      return "malformed operation";
    case jnode_PatchInvalidPointer:
      return "invalid JSON Pointer";
    case jnode_PatchNotFound:
      return "no such location";
    case jnode_PatchTestFailed:
      return "test failed";
    case jnode_PatchNoMemory:
      return "out of memory";
    default:
      return "failed";
  }
}

constexpr unsigned kPairOptions = kReaderOptions | kLayoutOptions;

}  // namespace

Status run_patch(int argc, char** argv) {
  Options options;
  if (!parse_options("patch", argc, argv, 2, kPairOptions | kInPlace, options)) return kFailure;
  Input document_input, patch_input;
  Tree document, patch;
  const Status loaded = load_pair("patch", options, "FILE and PATCHFILE", document_input, document,
                                  patch_input, patch);
  if (loaded != kOk) return loaded;

  size_t failed = 0;
  const int result = jnode_PatchApply(document.address(), patch.get(), &failed);
  if (result != jnode_PatchOk) {
    if (!jnode_IsArray(patch.get())) {
      report(patch_input.name(), "not an array of operations");
      return kInvalid;
    }
    std::string where = "operation " + std::to_string(failed);
    const jnode* operation = jnode_GetArrayItem(patch.get(), static_cast<int>(failed));
    const char* op = jnode_GetStringValue(jnode_GetObjectItemCaseSensitive(operation, "op"));
    if (op != nullptr) where += std::string(" (") + op + ")";
    report(patch_input.name(), where + ": " + patch_failure(result));
    return result == jnode_PatchNoMemory ? kFailure : kInvalid;
  }
  return print_result(document.get(), options, document_input.name());
}

Status run_diff(int argc, char** argv) {
  Options options;
  if (!parse_options("diff", argc, argv, 2, kPairOptions, options)) return kFailure;
  Input from_input, to_input;
  Tree from, to;
  const Status loaded = load_pair("diff", options, "FROM and TO", from_input, from, to_input, to);
  if (loaded != kOk) return loaded;
  Tree patch(jnode_PatchDiff(from.get(), to.get()));
  if (patch.get() == nullptr) {
    report(to_input.name(), "out of memory");
    return kFailure;
  }
  return print_result(patch.get(), options, to_input.name());
}

Status run_merge(int argc, char** argv) {
  Options options;
  if (!parse_options("merge", argc, argv, 2, kPairOptions | kInPlace, options)) return kFailure;
  Input document_input, patch_input;
  Tree document, patch;
  const Status loaded = load_pair("merge", options, "FILE and MERGEFILE", document_input, document,
                                  patch_input, patch);
  if (loaded != kOk) return loaded;
  if (jnode_MergePatchApply(document.address(), patch.get()) != 0) {
    report(patch_input.name(), "out of memory");
    return kFailure;
  }
  return print_result(document.get(), options, document_input.name());
}

}  // namespace jnode_cli
