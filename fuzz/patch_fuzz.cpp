// Fuzz target: pointers, patches and merge patches. The input is up to three
// JSON values one after another: a document A, a document B and a patch P.
// When B is missing it is A with a small edit. Properties: the patch diff
// and the merge patch diff from A to B, applied to a copy of A, give B (the
// merge diff only when it exists); a small edit gives a small patch (two
// operations per edit at most); B and
// P applied to a copy of A as a patch never break the tree, and a failed
// apply leaves it exactly as before; merge applies keep sound lists; every
// string of B read as a pointer into A finds an item whose pointer names it
// again.
#include <string>

#include "fuzz_support.h"
#include "jnode/patch.h"

namespace {

std::string print(const jnode* tree) {
  bool ok = false;
  std::string text = fuzz::take_text(jnode_PrintUnformatted(tree), &ok);
  return ok ? text : std::string("<unprintable>");
}

// The first scalar below `root` gets another value, and the first container
// loses its last child (unless that was the changed scalar's container).
void small_edit(jnode* root) {
  bool changed = false;
  for (const fuzz::Visit& v : fuzz::walk(root)) {
    if (v.parent != nullptr && fuzz::kind(v.item) == jnode_Int) {
      v.item->valueint = v.item->valueint == INT64_MAX ? 0 : v.item->valueint + 1;
      v.item->valuedouble = static_cast<double>(v.item->valueint);
      changed = true;
      break;
    }
  }
  if (!changed) {
    for (const fuzz::Visit& v : fuzz::walk(root)) {
      if (v.parent != nullptr && fuzz::kind(v.item) == jnode_String &&
          !(v.item->type & jnode_Reference)) {
        jnode_SetValuestring(v.item, "");
        break;
      }
    }
  }
  if (root->child != nullptr && (fuzz::kind(root) == jnode_Array || fuzz::kind(root) == jnode_Object))
    jnode_Delete(jnode_DetachItemViaPointer(root, root->child->prev));
}

void check_diffs(const jnode* a, const jnode* b, bool small) {
  const std::string a_text = print(a);
  const std::string b_text = print(b);
  jnode* patch = jnode_PatchDiff(a, b);
  fuzz::require(patch != nullptr, "patch diff failed");
  // Two edits; a changed element equal to its neighbour may take a removal
  // and an addition instead of one replacement.
  if (small) fuzz::require(jnode_GetArraySize(patch) <= 4, "small edit gave a large patch");
  jnode* copy = jnode_Duplicate(a, 1);
  fuzz::require(jnode_PatchApply(&copy, patch, nullptr) == jnode_PatchOk,
                "the patch diff does not apply");
  fuzz::require(fuzz::lists_are_sound(copy), "apply broke a list");
  fuzz::require(jnode_Compare(copy, b, 1) != 0, "the patch diff does not give the target");
  jnode_Delete(copy);
  jnode_Delete(patch);

  jnode* merge = jnode_MergePatchDiff(a, b);
  if (merge != nullptr) {
    copy = jnode_Duplicate(a, 1);
    fuzz::require(jnode_MergePatchApply(&copy, merge) == jnode_PatchOk,
                  "the merge diff does not apply");
    fuzz::require(jnode_Compare(copy, b, 1) != 0, "the merge diff does not give the target");
    jnode_Delete(copy);
    jnode_Delete(merge);
  }
  fuzz::require(print(a) == a_text && print(b) == b_text, "a diff changed its input");
}

// Any tree as a patch: success, or failure with the document untouched.
void check_apply(const jnode* a, const jnode* patch) {
  jnode* copy = jnode_Duplicate(a, 1);
  if (copy == nullptr) return;
  const std::string before = print(copy);
  const std::string patch_text = print(patch);
  const jnode* root = copy;
  size_t failed = 0;
  const int code = jnode_PatchApply(&copy, patch, &failed);
  fuzz::require(code >= jnode_PatchOk && code <= jnode_PatchNoMemory, "unknown result code");
  fuzz::require(fuzz::lists_are_sound(copy), "apply broke a list");
  if (code != jnode_PatchOk) {
    fuzz::require(copy == root && print(copy) == before, "a failed apply changed the document");
    fuzz::require(failed == 0 || failed < static_cast<size_t>(jnode_GetArraySize(patch)),
                  "failed operation out of range");
  }
  jnode_Delete(copy);

  copy = jnode_Duplicate(a, 1);
  fuzz::require(jnode_MergePatchApply(&copy, patch) == jnode_PatchOk, "merge apply failed");
  fuzz::require(fuzz::lists_are_sound(copy), "merge apply broke a list");
  jnode_Delete(copy);
  fuzz::require(print(patch) == patch_text, "an apply changed the patch");
}

void check_pointers(jnode* a, const jnode* b) {
  for (const fuzz::Visit& v : fuzz::walk(const_cast<jnode*>(b))) {
    if (fuzz::kind(v.item) != jnode_String || v.item->valuestring == nullptr) continue;
    jnode* found = jnode_PointerGet(a, v.item->valuestring);
    if (found == nullptr) continue;
    char* again = jnode_PointerOf(a, found);
    fuzz::require(again != nullptr, "a found item has no pointer");
    fuzz::require(jnode_PointerGet(a, again) == found, "the pointer of an item names another");
    jnode_free(again);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto text = fuzz::terminated_copy(data, size);
  const char* end = nullptr;
  jnode* a = jnode_ParseWithOpts(text.get(), &end, 0);
  if (a == nullptr) return 0;
  jnode* b = jnode_ParseWithOpts(end, &end, 0);
  jnode* patch = b != nullptr ? jnode_ParseWithOpts(end, &end, 0) : nullptr;
  const bool derived = b == nullptr;
  if (derived) {
    b = jnode_Duplicate(a, 1);
    small_edit(b);
  }
  // Only trees that equal a faithful copy of themselves can be reached.
  if (fuzz::comparable(a, true) && fuzz::comparable(b, true)) {
    check_diffs(a, b, derived);
    check_diffs(b, a, derived);
  }
  check_apply(a, b);
  if (patch != nullptr) check_apply(a, patch);
  check_pointers(a, b);
  jnode_Delete(patch);
  jnode_Delete(b);
  jnode_Delete(a);
  return 0;
}
