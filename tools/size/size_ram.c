/* Heap needed to parse a few small documents of the kinds a device reads
 * (a sensor record, a configuration, a list of numbers, a nested message):
 * the peak of bytes requested through the hooks while the tree is built and
 * read, and the number of blocks; beside it the static buffer the same parse
 * needs in an in-buffer arena (jnode_ArenaUsed). One line per document,
 * "name bytes peak blocks arena", for tools/size_report.py. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "jnode/jnode.h"

/* Each block carries its size in front, so that a release can be counted. */
static unsigned long live_bytes = 0;
static unsigned long peak_bytes = 0;
static unsigned long blocks = 0;

static void* counting_malloc(size_t size) {
  size_t* block = (size_t*)malloc(sizeof(size_t) * 2 + size);
  if (block == NULL) return NULL;
  block[0] = size;
  live_bytes += (unsigned long)size;
  if (live_bytes > peak_bytes) peak_bytes = live_bytes;
  ++blocks;
  return block + 2;
}

static void counting_free(void* pointer) {
  size_t* block;
  if (pointer == NULL) return;
  block = (size_t*)pointer - 2;
  live_bytes -= (unsigned long)block[0];
  free(block);
}

int main(void) {
  static const struct {
    const char* name;
    const char* text;
  } documents[] = {
      {"sensor", "{\"id\":\"t-17\",\"t\":21.5,\"rh\":48,\"ok\":true}"},
      {"config",
       "{\"wifi\":{\"ssid\":\"plant-3\",\"retry\":5},\"mqtt\":{\"host\":\"10.0.0.2\","
       "\"port\":1883,\"topics\":[\"a/b\",\"c/d\"]},\"sample_ms\":250,\"debug\":false}"},
      {"numbers", "[0.5,1.25,-3,1e-3,6.02e23,42,7,8,9,10,11,12,13,14,15,16]"},
      {"nested", "{\"a\":{\"b\":{\"c\":{\"d\":[1,[2,[3,[4]]]]}}},\"e\":null}"},
  };
  static unsigned char buffer[8192];
  jnode_Hooks hooks = {counting_malloc, counting_free};
  unsigned i;
  jnode_InitHooks(&hooks);
  for (i = 0; i < sizeof documents / sizeof documents[0]; ++i) {
    jnode* tree;
    live_bytes = peak_bytes = blocks = 0;
    tree = jnode_Parse(documents[i].text);
    if (tree == NULL) return 1;
    jnode_Delete(tree);
    {
      jnode_Arena* arena = jnode_CreateArenaInBuffer(buffer, sizeof buffer);
      if (jnode_ParseInArena(arena, documents[i].text, strlen(documents[i].text), NULL, 0) == NULL)
        return 1;
      printf("%s %lu %lu %lu %lu\n", documents[i].name, (unsigned long)strlen(documents[i].text),
             peak_bytes, blocks, (unsigned long)jnode_ArenaUsed(arena));
      jnode_DeleteArena(arena);
    }
  }
  return 0;
}
