/* Selects values of a document with JSONPath queries: copies of the values,
 * their normalized paths, a walk over the selected nodes without copying
 * (stopped early), and the message and position of a refused query. Every
 * tree is released with jnode_Delete, every text with jnode_free. */
#include "jnode/query.h"

#include <stdio.h>

/* Prints a tree compactly after a label. */
static void show(const char* label, const jnode* tree) {
  char* text = jnode_PrintUnformatted(tree);
  printf("%s: %s\n", label, text != NULL ? text : "(none)");
  jnode_free(text);
}

/* Prints the name of each selected user until three were seen. */
static jnode_bool print_name(const jnode* user, void* seen) {
  int* count = (int*)seen;
  printf("  %s\n", jnode_GetStringValue(jnode_GetObjectItemCaseSensitive(user, "name")));
  return ++*count < 3;
}

int main(void) {
  jnode* doc = jnode_Parse(
      "{\"users\":["
      "{\"name\":\"Ada\",\"age\":36,\"roles\":[\"admin\",\"dev\"]},"
      "{\"name\":\"Bob\",\"age\":25,\"roles\":[]},"
      "{\"name\":\"Chloé\",\"age\":41,\"roles\":[\"dev\"]},"
      "{\"name\":\"Dan\",\"age\":30.0,\"roles\":[\"ops\"]},"
      "{\"name\":\"Eve\",\"age\":52,\"roles\":[\"dev\",\"ops\"]}]}");
  if (doc == NULL) return 1;

  jnode* names = jnode_Query(doc, "$.users[?@.age > 30].name");
  show("older than 30", names);
  jnode_Delete(names);

  /* Numbers compare by value: 30.0 equals 30. */
  jnode* thirty = jnode_Query(doc, "$.users[?@.age == 30].name");
  show("exactly 30", thirty);
  jnode_Delete(thirty);

  jnode* devs = jnode_QueryPaths(doc, "$.users[?count(@.roles[?@ == 'dev']) > 0]");
  show("paths of developers", devs);
  jnode_Delete(devs);

  /* I-Regexp classes work on code points: \p{Ll} takes the é of Chloé. */
  jnode* letters =
      jnode_Query(doc, "$..[?match(@.name, '\\\\p{Lu}\\\\p{Ll}+') && length(@.roles) == 1].name");
  show("one role each", letters);
  jnode_Delete(letters);

  int seen = 0;
  long calls = jnode_QueryEach(doc, "$.users[*]", print_name, &seen);
  printf("visited %ld of the users\n", calls);

  const char* bad = "$.users[?@.age >]";
  if (jnode_Query(doc, bad) == NULL) {
    printf("refused at column %ld: %s\n", (long)(jnode_GetErrorPtr() - bad) + 1,
           jnode_GetErrorMessage());
  }
  jnode_Delete(doc);
  return 0;
}
