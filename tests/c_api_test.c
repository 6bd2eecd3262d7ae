/* Compiled as C11 against the public header: proves that C callers can build
 * a tree, look members up, edit, copy, compare and release it, and read with
 * the reader options. */
#include <stdio.h>
#include <string.h>

#include "jnode/jnode.h"

/* Failed checks are counted instead of ending the run, so one run can report several; main turns a
   nonzero count into exit status 1. */
static int failures = 0;

static void check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

int main(void) {
  jnode* root = jnode_CreateObject();
  check(root != NULL, "create object");
  /* The value is 2^53 + 1, which no double can hold: the nearest would be 9007199254740992. The
     lookup below thus proves that the integer is kept as an integer. It also asks for "ID", so it
     passes only if letter case is ignored. */
  check(jnode_AddIntToObject(root, "id", INT64_C(9007199254740993)) != NULL, "add int");
  check(jnode_AddStringToObject(root, "name", "c caller") != NULL, "add string");
  check(jnode_GetObjectItem(root, "ID")->valueint == INT64_C(9007199254740993), "lookup");
  check(strcmp(jnode_GetStringValue(jnode_GetObjectItem(root, "name")), "c caller") == 0,
        "string value");
  check(jnode_GetArraySize(root) == 2, "size");
  check(strcmp(jnode_Version(), "1.7.15") == 0, "version");

  {
    static const int values[] = {1, 2, 3};
    jnode* copy = jnode_Duplicate(root, 1);
    check(jnode_Compare(root, copy, 1), "duplicate compares equal");
    check(jnode_AddItemToObject(copy, "list", jnode_CreateIntArray(values, 3)), "add array");
    check(!jnode_Compare(root, copy, 1), "extra member compares unequal");
    /* The list refers to root without owning it. Deleting the list below must therefore leave root
       whole, since root is compared again afterwards and released on its own. */
    check(jnode_AddItemReferenceToArray(jnode_GetObjectItem(copy, "list"), root), "reference");
    check(jnode_ReplaceItemInArray(jnode_GetObjectItem(copy, "list"), 0, jnode_CreateNull()),
          "replace");
    jnode_DeleteItemFromObject(copy, "LIST");
    check(jnode_Compare(root, copy, 0), "equal again after the delete");
    jnode_Delete(copy);
  }
  jnode_Delete(root);

  {
    static const char text[] = "{\"a\": 1, /* note */ \"b\": [2,],}";
    jnode* relaxed = jnode_ParseWithFlags(text, sizeof text - 1, NULL,
                                          JNODE_PARSE_COMMENTS | JNODE_PARSE_TRAILING_COMMAS);
    check(relaxed != NULL && jnode_GetErrorMessage() == NULL, "relaxed parse");
    jnode_Delete(relaxed);
    check(jnode_ParseWithFlags(text, sizeof text - 1, NULL, JNODE_PARSE_STRICT) == NULL,
          "strict parse refuses the comment");
    check(jnode_GetErrorMessage() != NULL, "failure message");
    /* The comment stands after the comma, where the strict reader wants the next key, hence this
       code and not a general one. */
    check(jnode_GetErrorCode() == jnode_ErrorExpectedKey &&
              jnode_GetErrorMessage() == jnode_ErrorMessage(jnode_GetErrorCode()),
          "failure code names the message");
  }
  {
    static const char text[] = "[1.0, -0]";
    jnode* raw = jnode_ParseWithFlags(text, sizeof text - 1, NULL,
                                      JNODE_PARSE_STRICT | JNODE_PARSE_RAW_NUMBERS);
    char* printed = jnode_PrintUnformatted(raw);
    /* Both spellings would be lost if only the values were kept, so a match shows that the source
       text itself was stored. */
    check(printed != NULL && strcmp(printed, "[1.0,-0]") == 0, "raw numbers print as read");
    jnode_free(printed);
    jnode_Delete(raw);
  }
  {
    /* An arena in a static buffer at an odd address, and one on the hooks. */
    static unsigned char storage[2048];
    static const char text[] = "{\"id\": 7, \"tags\": [\"a\", \"b\"]}";
    /* The size drops by one along with the shifted start, so the arena still ends where the
       storage ends. */
    jnode_Arena* fixed = jnode_CreateArenaInBuffer(storage + 1, sizeof storage - 1);
    jnode_Arena* grown = jnode_CreateArena(0);
    jnode* in_buffer = jnode_ParseInArena(fixed, text, sizeof text - 1, NULL, JNODE_PARSE_STRICT);
    jnode* copy = jnode_DuplicateInArena(grown, in_buffer, 1);
    check(in_buffer != NULL && (in_buffer->type & jnode_ArenaItem) != 0, "parse into a buffer");
    check(jnode_Compare(in_buffer, copy, 1), "copy into an arena");
    check(jnode_ArenaUsed(fixed) < sizeof storage, "use within the buffer");
    /* The items live in the arenas, so neither tree is passed to jnode_Delete. Both trees are last
       read above this line, because the reset gives up in_buffer. */
    jnode_ResetArena(fixed);
    jnode_DeleteArena(grown);
    jnode_DeleteArena(fixed);
  }
  if (failures == 0) printf("c api: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
