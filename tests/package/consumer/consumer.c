/* A C11 user of the installed header and library: builds a tree, prints it,
 * parses the text back and checks that header and library agree on the version. */
#include <stdio.h>
#include <string.h>

#include "jnode/jnode.h"

int main(void) {
  char expected[32];
  snprintf(expected, sizeof expected, "%d.%d.%d", JNODE_VERSION_MAJOR, JNODE_VERSION_MINOR,
           JNODE_VERSION_PATCH);
  if (strcmp(expected, jnode_Version()) != 0) {
    fprintf(stderr, "header %s, library %s\n", expected, jnode_Version());
    return 1;
  }
  jnode* root = jnode_CreateObject();
  int ok = jnode_AddIntToObject(root, "id", 42) != NULL;
  char* text = jnode_PrintUnformatted(root);
  jnode* parsed = jnode_Parse(text);
  ok = ok && text != NULL && strcmp(text, "{\"id\":42}") == 0 &&
       jnode_GetObjectItem(parsed, "ID") != NULL && jnode_Compare(root, parsed, 1);
  jnode_free(text);
  jnode_Delete(parsed);
  jnode_Delete(root);
  if (!ok) {
    fprintf(stderr, "tree check failed\n");
    return 1;
  }
  puts("c consumer: ok");
  return 0;
}
