// Fuzz target: arena documents. The first byte chooses the reader flags, the
// second the length of an edit program that follows; the rest is a text read
// three times: on the heap, into a heap arena with small blocks, and into an
// arena inside a buffer (a large text: a heap arena sized by the library). The three outcomes must
// agree (tree, parse end, failure position and message; a failure leaves each arena's use as it
// was). The program then edits the three trees in step (texts set, members
// renamed, heap items added, items detached, deleted, replaced, moved and
// copied, copies into the arenas included), and after every edit the trees
// must be identical with sound lists. At the end every tree and arena is
// released under the counting allocator of the tests: no block is left and
// nothing foreign is freed.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "test_alloc.h"

namespace {

const char* const kKeys[] = {"a", "k", "", "\xc3\xa9", "a much longer key than the others"};
const char* const kTexts[] = {"", "x", "text", "a text longer than most texts the reader makes"};

struct Trees {
  jnode* heap = nullptr;
  jnode* in_arena = nullptr;
  jnode* in_buffer = nullptr;
};

// Item `index` of the tree's walk order, or null; its parent through `parent`.
jnode* nth(jnode* root, size_t index, jnode** parent) {
  const std::vector<fuzz::Visit> items = fuzz::walk(root);
  if (items.empty()) return nullptr;
  const fuzz::Visit& v = items[index % items.size()];
  *parent = v.parent;
  return v.item;
}

bool is_container(const jnode* item) {
  return fuzz::kind(item) == jnode_Array || fuzz::kind(item) == jnode_Object;
}

bool contains(jnode* subtree, const jnode* item) {
  for (const fuzz::Visit& v : fuzz::walk(subtree))
    if (v.item == item) return true;
  return false;
}

jnode* make(uint8_t choice) {
  switch (choice % 4) {
    case 0:
      return jnode_CreateString(kTexts[choice / 4 % 4]);
    case 1:
      return jnode_CreateInt(choice);
    case 2: {
      jnode* object = jnode_CreateObject();
      jnode_AddStringToObject(object, "made", kTexts[choice / 4 % 4]);
      return object;
    }
    default:
      return jnode_CreateArray();
  }
}

// Puts `item` (in no list) into `container`, under `key` for an object.
void put(jnode* container, jnode* item, const char* key) {
  const bool added = fuzz::kind(container) == jnode_Object
                         ? jnode_AddItemToObject(container, key, item)
                         : jnode_AddItemToArray(container, item);
  fuzz::require(added, "add failed");
}

// One edit, the same on each tree; `which` says which tree it is (0 heap,
// 1 heap arena, 2 buffer arena) for the copies made into an arena.
void apply(jnode* root, int which, jnode_Arena* arena, uint8_t op, uint8_t a, uint8_t b) {
  jnode* parent = nullptr;
  jnode* item = nth(root, a, &parent);
  const char* key = kKeys[b % 5];
  switch (op % 7) {
    case 0:  // a new text, in place or from the heap
      if (fuzz::kind(item) == jnode_String)
        fuzz::require(jnode_SetValuestring(item, kTexts[b % 4]) != nullptr, "set text failed");
      break;
    case 1:  // a member renamed: taken out and added back under a new key
      if (parent != nullptr && fuzz::kind(parent) == jnode_Object)
        put(parent, jnode_DetachItemViaPointer(parent, item), key);
      break;
    case 2:  // a heap item added
      if (is_container(item)) put(item, make(b), key);
      break;
    case 3:  // detached and released
      if (parent != nullptr) jnode_Delete(jnode_DetachItemViaPointer(parent, item));
      break;
    case 4:  // replaced by a heap item (a member's under its key)
      if (parent != nullptr) {
        const bool replaced =
            fuzz::kind(parent) == jnode_Object && item->string != nullptr
                ? jnode_ReplaceItemInObjectCaseSensitive(parent, item->string, make(b))
                : jnode_ReplaceItemViaPointer(parent, item, make(b));
        fuzz::require(replaced, "replace failed");
      }
      break;
    case 5: {  // moved into another container that is not inside it
      jnode* target_parent = nullptr;
      jnode* target = nth(root, b, &target_parent);
      if (parent != nullptr && is_container(target) && !contains(item, target)) {
        put(target, jnode_DetachItemViaPointer(parent, item), key);
      }
      break;
    }
    case 6: {  // a copy added: into the arena for arena trees when it fits
      jnode* target_parent = nullptr;
      jnode* target = nth(root, b, &target_parent);
      if (!is_container(target)) break;
      jnode* copy = which != 0 && (b & 1) != 0 ? jnode_DuplicateInArena(arena, item, 1) : nullptr;
      if (copy == nullptr) copy = jnode_Duplicate(item, 1);
      fuzz::require(copy != nullptr, "copy failed");
      put(target, copy, key);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const unsigned flags = data[0] & 0xF;
  const size_t program_size = data[1] < size - 2 ? data[1] : size - 2;
  fuzz::Bytes program(data + 2, program_size);
  const size_t length = size - 2 - program_size;
  const auto text = fuzz::exact_copy(data + 2 + program_size, length);

  test_alloc::install();
  {
    jnode_Arena* arena = jnode_CreateArena(256);
    // A buffer with room for an item per byte of text; a large text (a
    // replayed corpus) goes into a second heap arena, sized by the library.
    const bool small = length <= (size_t{1} << 16);
    std::vector<unsigned char> storage(small ? length * 80 + 4096 + 7 : 0);
    jnode_Arena* buffer_arena =
        small ? jnode_CreateArenaInBuffer(storage.data() + (data[0] >> 5), storage.size() - 7)
              : jnode_CreateArena(0);
    fuzz::require(arena != nullptr && buffer_arena != nullptr, "no arena");
    const size_t empty = jnode_ArenaUsed(arena);

    Trees trees;
    const char* heap_end = nullptr;
    const char* arena_end = nullptr;
    const char* buffer_end = nullptr;
    trees.heap = jnode_ParseWithFlags(text.get(), length, &heap_end, flags);
    const std::string heap_message = jnode_GetErrorMessage() ? jnode_GetErrorMessage() : "";
    const char* const heap_error = jnode_GetErrorPtr();
    trees.in_arena = jnode_ParseInArena(arena, text.get(), length, &arena_end, flags);
    const std::string arena_message = jnode_GetErrorMessage() ? jnode_GetErrorMessage() : "";
    const char* const arena_error = jnode_GetErrorPtr();
    trees.in_buffer = jnode_ParseInArena(buffer_arena, text.get(), length, &buffer_end, flags);
    const std::string buffer_message = jnode_GetErrorMessage() ? jnode_GetErrorMessage() : "";
    const char* const buffer_error = jnode_GetErrorPtr();

    fuzz::require((trees.heap == nullptr) == (trees.in_arena == nullptr) &&
                      (trees.heap == nullptr) == (trees.in_buffer == nullptr),
                  "the parses disagree on success");
    fuzz::require(heap_end == arena_end && heap_end == buffer_end, "parse ends differ");
    fuzz::require(heap_error == arena_error && heap_error == buffer_error,
                  "failure positions differ");
    fuzz::require(heap_message == arena_message && heap_message == buffer_message,
                  "failure messages differ");
    if (trees.heap == nullptr) {
      fuzz::require(jnode_ArenaUsed(arena) == empty && jnode_ArenaUsed(buffer_arena) == empty,
                    "a failed parse changed an arena's use");
    } else {
      fuzz::require(fuzz::same_tree(trees.heap, trees.in_arena) &&
                        fuzz::same_tree(trees.heap, trees.in_buffer),
                    "arena trees differ from the heap tree");
      while (program.more()) {
        const uint8_t op = program.next();
        const uint8_t a = program.next();
        const uint8_t b = program.next();
        apply(trees.heap, 0, nullptr, op, a, b);
        apply(trees.in_arena, 1, arena, op, a, b);
        apply(trees.in_buffer, 2, buffer_arena, op, a, b);
        fuzz::require(fuzz::lists_are_sound(trees.heap) && fuzz::lists_are_sound(trees.in_arena) &&
                          fuzz::lists_are_sound(trees.in_buffer),
                      "broken sibling lists after an edit");
        fuzz::require(fuzz::same_tree(trees.heap, trees.in_arena) &&
                          fuzz::same_tree(trees.heap, trees.in_buffer),
                      "trees differ after an edit");
      }
      bool ok_heap, ok_arena;
      const std::string printed_heap = fuzz::take_text(jnode_Print(trees.heap), &ok_heap);
      const std::string printed_arena = fuzz::take_text(jnode_Print(trees.in_arena), &ok_arena);
      fuzz::require(ok_heap == ok_arena && printed_heap == printed_arena, "printed texts differ");
      fuzz::require(test_alloc::bad_frees() == 0, "arena memory handed to the hooks");
    }
    jnode_Delete(trees.heap);
    jnode_Delete(trees.in_arena);
    jnode_Delete(trees.in_buffer);
    jnode_DeleteArena(arena);
    jnode_DeleteArena(buffer_arena);
  }
  fuzz::require(test_alloc::live_blocks() == 0, "blocks left after every release");
  fuzz::require(test_alloc::bad_frees() == 0, "a release of memory never allocated");
  test_alloc::remove();
  return 0;
}
