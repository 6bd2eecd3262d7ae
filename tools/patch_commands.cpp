// The commands over two documents: patch (apply a JSON Patch), diff
// (compute one) and merge (apply a JSON Merge Patch). Each reads both files
// completely before it changes or prints anything. A patch is applied one
// operation at a time, each weighed before it runs, so that a few copies of
// a large value cannot build a document beyond --max-items.
#include <cstring>
#include <new>
#include <vector>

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
  const Status loaded =
      load_tree(options.operands[0], options, first, first_tree, options.in_place);
  if (loaded != kOk) return loaded;
  return load_tree(options.operands[1], options, second, second_tree);
}

Status print_result(const jnode* tree, const Options& options, const std::string& name) {
  return print_and_emit(tree, options, name, options.operands[0]);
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

// The number of items in `tree`, the root included; walked with a stack of
// siblings still to count, since a tree may be deeper than the call stack.
size_t count_items(const jnode* tree) {
  if (tree == nullptr) return 0;
  size_t count = 0;
  std::vector<const jnode*> pending{tree};
  while (!pending.empty()) {
    const jnode* item = pending.back();
    pending.pop_back();
    ++count;
    if (item != tree && item->next != nullptr) pending.push_back(item->next);
    if (item->child != nullptr) pending.push_back(item->child);
  }
  return count;
}

const char* member_text(const jnode* operation, const char* key) {
  return jnode_GetStringValue(jnode_GetObjectItemCaseSensitive(operation, key));
}

// The items an operation takes out of `document` before adding its value:
// the replaced or removed item, or the member an add or copy into an object
// replaces (the first under its key, as the patch functions address it).
size_t items_removed(jnode* document, const std::string& op, const char* path) {
  if (path == nullptr) return 0;
  if (op == "remove" || op == "replace") return count_items(jnode_PointerGet(document, path));
  if (op != "add" && op != "copy") return 0;
  if (*path == '\0') return count_items(document);
  const std::string text = path;
  const std::string parent = text.substr(0, text.rfind('/'));
  if (!jnode_IsObject(jnode_PointerGet(document, parent.c_str()))) return 0;
  return count_items(jnode_PointerGet(document, path));
}

// The items an operation brings in: a copy of its value or of "from".
size_t items_added(jnode* document, const jnode* operation, const std::string& op) {
  if (op == "add" || op == "replace") {
    return count_items(jnode_GetObjectItemCaseSensitive(operation, "value"));
  }
  if (op == "copy") {
    const char* from = member_text(operation, "from");
    return from != nullptr ? count_items(jnode_PointerGet(document, from)) : 0;
  }
  return 0;
}

// Applies `patch` to `*document` one operation at a time (the file is
// written only after all succeed, so the whole patch still applies or
// nothing is written). kOk, or the status after reporting the failure.
Status apply_bounded(jnode** document, jnode* patch, const Options& options,
                     const std::string& patch_name) {
  size_t items = count_items(*document);
  Tree single(jnode_CreateArray());
  if (single.get() == nullptr) {
    report(patch_name, "out of memory");
    return kFailure;
  }
  for (size_t index = 0; jnode* operation = jnode_DetachItemFromArray(patch, 0); ++index) {
    jnode_AddItemToArray(single.get(), operation);
    const char* op_text = member_text(operation, "op");
    const std::string op = op_text != nullptr ? op_text : "";
    std::string where = "operation " + std::to_string(index);
    if (op_text != nullptr) where += " (" + op + ")";

    // A move may replace a member too, so the count may run high, never low.
    const size_t added = items_added(*document, operation, op);
    const size_t removed = items_removed(*document, op, member_text(operation, "path"));
    const size_t kept = items - (removed < items ? removed : items);
    if (added > options.max_items - (kept < options.max_items ? kept : options.max_items)) {
      report(patch_name, where + ": the result would pass " + std::to_string(options.max_items) +
                             " items (see --max-items)");
      return kFailure;
    }
    const int result = jnode_PatchApply(document, single.get(), nullptr);
    if (result != jnode_PatchOk) {
      report(patch_name, where + ": " + patch_failure(result));
      return result == jnode_PatchNoMemory ? kFailure : kInvalid;
    }
    items = kept + added;
    jnode_Delete(jnode_DetachItemFromArray(single.get(), 0));
  }
  return kOk;
}

constexpr unsigned kPairOptions = kReaderOptions | kLayoutOptions;

}  // namespace

Status run_patch(int argc, char** argv) {
  Options options;
  if (!parse_options("patch", argc, argv, 2, kPairOptions | kInPlace | kItemLimit, options)) {
    return kFailure;
  }
  Input document_input, patch_input;
  Tree document, patch;
  const Status loaded = load_pair("patch", options, "FILE and PATCHFILE", document_input, document,
                                  patch_input, patch);
  if (loaded != kOk) return loaded;

  if (!jnode_IsArray(patch.get())) {
    report(patch_input.name(), "not an array of operations");
    return kInvalid;
  }
  Status applied = kOk;
  try {
    applied = apply_bounded(document.address(), patch.get(), options, patch_input.name());
  } catch (const std::bad_alloc&) {
    report(patch_input.name(), "out of memory");
    applied = kFailure;
  }
  if (applied != kOk) return applied;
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
