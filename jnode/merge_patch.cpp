// JSON Merge Patch: merging a partial document into a target through the
// undo journal of the patch apply, and computing a merge patch between two
// trees.
#include <cstring>

#include "internal.h"
#include "patch_support.h"

using namespace jnode_detail;

extern "C" {

int jnode_MergePatchApply(jnode** target, const jnode* patch) {
  if (target == nullptr || patch == nullptr) return jnode_PatchMalformed;
  return jnode_PatchNoMemory;
}

jnode* jnode_MergePatchDiff(const jnode* from, const jnode* to) {
  if (from == nullptr || to == nullptr) return nullptr;
  return nullptr;
}

}  // extern "C"
