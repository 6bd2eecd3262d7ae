/* Addresses values by pointer, applies a patch all or nothing, computes the
 * patch and the merge patch between two versions of a document and applies
 * them again. Every tree is released with jnode_Delete, every text with
 * jnode_free. */
#include <stdio.h>

#include "jnode/patch.h"

/* Prints a tree compactly after a label. */
static void show(const char* label, const jnode* tree) {
  char* text = jnode_PrintUnformatted(tree);
  printf("%s: %s\n", label, text != NULL ? text : "(none)");
  jnode_free(text);
}

int main(void) {
  jnode* doc = jnode_Parse("{\"users\":[{\"name\":\"Ada\",\"roles\":[\"admin\"]},"
                           "{\"name\":\"Bob\",\"roles\":[]}],\"a/b\":1}");
  if (doc == NULL) return 1;

  /* Address: a pointer names one item; an item has one pointer. */
  jnode* bob = jnode_PointerGet(doc, "/users/1/name");
  printf("/users/1/name: %s\n", jnode_GetStringValue(bob));
  char* where = jnode_PointerOf(doc, jnode_GetObjectItemCaseSensitive(doc, "a/b"));
  printf("pointer of \"a/b\": %s\n", where != NULL ? where : "(none)");
  jnode_free(where);

  /* Patch: the third operation fails, so nothing of the first two stays. */
  jnode* failing = jnode_Parse(
      "[{\"op\":\"add\",\"path\":\"/users/1/roles/-\",\"value\":\"ops\"},"
      "{\"op\":\"remove\",\"path\":\"/a~1b\"},"
      "{\"op\":\"test\",\"path\":\"/users/0/name\",\"value\":\"Eve\"}]");
  size_t failed = 0;
  int code = jnode_PatchApply(&doc, failing, &failed);
  printf("patch result %d at operation %zu; bob still at %s\n", code, failed,
         jnode_PointerGet(doc, "/users/1/name") == bob ? "the same item" : "another item");
  show("unchanged", doc);

  jnode* working = jnode_Parse(
      "[{\"op\":\"add\",\"path\":\"/users/1/roles/-\",\"value\":\"ops\"},"
      "{\"op\":\"move\",\"from\":\"/a~1b\",\"path\":\"/version\"},"
      "{\"op\":\"replace\",\"path\":\"/users/0/name\",\"value\":\"Ada L.\"}]");
  code = jnode_PatchApply(&doc, working, NULL);
  printf("patch result %d\n", code);
  show("patched", doc);

  /* Compare: the patch and the merge patch from one version to another. */
  jnode* before = jnode_Parse("{\"title\":\"Notes\",\"tags\":[\"a\",\"b\",\"c\",\"d\"],"
                              "\"draft\":true}");
  jnode* after = jnode_Parse("{\"title\":\"Notes\",\"tags\":[\"a\",\"x\",\"b\",\"c\",\"d\"],"
                             "\"author\":\"Ada\"}");
  jnode* diff = jnode_PatchDiff(before, after);
  show("diff", diff);
  jnode* merge = jnode_MergePatchDiff(before, after);
  show("merge diff", merge);

  jnode* copy = jnode_Duplicate(before, 1);
  jnode_PatchApply(&copy, diff, NULL);
  printf("diff gives the new version: %d\n", jnode_Compare(copy, after, 1));
  jnode_Delete(copy);
  copy = jnode_Duplicate(before, 1);
  jnode_MergePatchApply(&copy, merge);
  printf("merge diff gives the new version: %d\n", jnode_Compare(copy, after, 1));

  jnode_Delete(copy);
  jnode_Delete(merge);
  jnode_Delete(diff);
  jnode_Delete(after);
  jnode_Delete(before);
  jnode_Delete(working);
  jnode_Delete(failing);
  jnode_Delete(doc);
  return 0;
}
