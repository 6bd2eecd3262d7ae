/* Builds an order document with the C interface, prints it in both layouts
 * and releases everything: the tree with jnode_Delete, each text with
 * jnode_free. */
#include <stdio.h>

#include "jnode/jnode.h"

/* One line item; NULL when it cannot be built (nothing is then left over). */
static jnode* line_item(const char* sku, int64_t quantity) {
  jnode* item = jnode_CreateObject();
  if (jnode_AddStringToObject(item, "sku", sku) == NULL ||
      jnode_AddIntToObject(item, "quantity", quantity) == NULL) {
    jnode_Delete(item);
    return NULL;
  }
  return item;
}

int main(void) {
  jnode* order = jnode_CreateObject();
  /* Integers are kept exactly, also beyond the 53 bits of a double. */
  int ok = jnode_AddIntToObject(order, "id", INT64_C(9007199254740993)) != NULL &&
           jnode_AddStringToObject(order, "customer", "Ada") != NULL &&
           jnode_AddNumberToObject(order, "total", 25.5) != NULL &&
           jnode_AddTrueToObject(order, "paid") != NULL;
  /* The array belongs to the order as soon as it is added. */
  jnode* items = ok ? jnode_AddArrayToObject(order, "items") : NULL;
  ok = items != NULL && jnode_AddItemToArray(items, line_item("pen-01", 2)) &&
       jnode_AddItemToArray(items, line_item("ink-07", 1));
  if (!ok) {
    jnode_Delete(order); /* NULL is fine */
    fputs("out of memory\n", stderr);
    return 1;
  }

  char* formatted = jnode_Print(order);
  char* compact = jnode_PrintUnformatted(order);
  if (formatted != NULL && compact != NULL) printf("%s\n%s\n", formatted, compact);
  jnode_free(formatted);
  jnode_free(compact);
  jnode_Delete(order);
  return formatted != NULL && compact != NULL ? 0 : 1;
}
