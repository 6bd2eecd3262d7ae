/* Reads a firmware configuration the way a device without a heap would: the
 * tree lives in a static buffer through an in-buffer arena, and the hooks
 * refuse every allocation, so a parse that needed the heap would fail here
 * instead of passing quietly. The same program runs on the host and on the
 * Cortex-M target; it prints nothing that depends on the pointer width. */
#include <stdio.h>

#include "jnode/jnode.h"

static const char configuration[] =
    "{\"device\": \"sensor-7\", \"interval_ms\": 250, \"log\": false,\n"
    " \"channels\": [{\"pin\": 3, \"name\": \"temp\"}, {\"pin\": 5, \"name\": \"hum\\u00e9\"}],\n"
    " \"server\": {\"host\": \"10.0.0.2\", \"port\": 8883}}";

/* Enough for this configuration on a 64-bit host with room to spare; size it
 * from jnode_ArenaUsed after parsing representative documents. */
static unsigned char buffer[2048];

static void* refuse(size_t size) {
  (void)size;
  return NULL;
}

static void release(void* block) { (void)block; }

/* An Int member as a long: newlib-nano's printf has no 64-bit conversion. */
static long int_member(const jnode* object, const char* key) {
  const jnode* item = jnode_GetObjectItemCaseSensitive(object, key);
  return jnode_IsInt(item) ? (long)item->valueint : -1;
}

int main(void) {
  jnode_Hooks no_heap = {refuse, release};
  jnode_Arena* arena;
  jnode* root;
  const jnode* channels;
  const jnode* server;
  int i;

  jnode_InitHooks(&no_heap);
  arena = jnode_CreateArenaInBuffer(buffer, sizeof buffer);
  root = jnode_ParseInArena(arena, configuration, sizeof configuration - 1, NULL, 0);
  if (root == NULL) {
    printf("configuration rejected: %s\n", jnode_GetErrorMessage());
    return 1;
  }

  printf("device: %s\n",
         jnode_GetStringValue(jnode_GetObjectItemCaseSensitive(root, "device")));
  printf("interval: %ld ms\n", int_member(root, "interval_ms"));
  printf("log: %s\n", jnode_IsTrue(jnode_GetObjectItemCaseSensitive(root, "log")) ? "on" : "off");
  channels = jnode_GetObjectItemCaseSensitive(root, "channels");
  for (i = 0; i < jnode_GetArraySize(channels); ++i) {
    const jnode* channel = jnode_GetArrayItem(channels, i);
    printf("channel %d: pin %ld, %s\n", i, int_member(channel, "pin"),
           jnode_GetStringValue(jnode_GetObjectItemCaseSensitive(channel, "name")));
  }
  server = jnode_GetObjectItemCaseSensitive(root, "server");
  printf("server: %s:%ld\n",
         jnode_GetStringValue(jnode_GetObjectItemCaseSensitive(server, "host")),
         int_member(server, "port"));
  printf("static buffer: %s\n", jnode_ArenaUsed(arena) <= sizeof buffer ? "fits" : "overrun");

  /* An unedited arena tree needs no jnode_Delete; the buffer is simply
   * reused by the next configuration. */
  jnode_DeleteArena(arena);
  jnode_InitHooks(NULL);
  return 0;
}
