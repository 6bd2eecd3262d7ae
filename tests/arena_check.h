// One text read through jnode_ParseInArena against jnode_ParseWithFlags: on
// a heap arena and inside caller buffers of exactly jnode_ArenaUsed bytes at
// several alignments (with hooks that refuse and record any call), the same
// tree or the same failure (position, parse end and message), the arena's
// use unchanged by a failure, and a buffer a little too small refused with
// "out of memory". The reader tests run their tables through it and the
// arena tests their corpora.
#ifndef JNODE_TESTS_ARENA_CHECK_H
#define JNODE_TESTS_ARENA_CHECK_H

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "jnode/jnode.h"
#include "list_check.h"

namespace arena_check {

// Hooks for code that must not reach them: they note the call and refuse.
inline bool& hooks_called() {
  static bool called = false;
  return called;
}
inline void* refusing_malloc(size_t) {
  hooks_called() = true;
  return nullptr;
}
inline void refusing_free(void*) { hooks_called() = true; }

// While alive, every call to the hooks is noted and refused.
class RefusingHooks {
 public:
  RefusingHooks() {
    hooks_called() = false;
    jnode_Hooks hooks = {refusing_malloc, refusing_free};
    jnode_InitHooks(&hooks);
  }
  ~RefusingHooks() { jnode_InitHooks(nullptr); }
  RefusingHooks(const RefusingHooks&) = delete;
  RefusingHooks& operator=(const RefusingHooks&) = delete;
  bool called() const { return hooks_called(); }
};

// Byte-exact identity: kinds, values (double bits), texts and keys, in the
// same order. Ownership bits do not take part.
inline ::testing::AssertionResult SameTree(const jnode* a, const jnode* b) {
  std::vector<std::pair<const jnode*, const jnode*>> pending{{a, b}};
  auto same_text = [](const char* p, const char* q) {
    return (p == nullptr || q == nullptr) ? p == q : std::strcmp(p, q) == 0;
  };
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    if (x == nullptr || y == nullptr) {
      if (x != y) return ::testing::AssertionFailure() << "one tree ends early";
      continue;
    }
    if ((x->type & 0xFF) != (y->type & 0xFF) || x->valueint != y->valueint ||
        std::memcmp(&x->valuedouble, &y->valuedouble, sizeof(double)) != 0) {
      return ::testing::AssertionFailure() << "values differ";
    }
    if (!same_text(x->valuestring, y->valuestring) || !same_text(x->string, y->string)) {
      return ::testing::AssertionFailure() << "texts or keys differ";
    }
    const jnode* cx = x->child;
    const jnode* cy = y->child;
    for (; cx != nullptr && cy != nullptr; cx = cx->next, cy = cy->next)
      pending.push_back({cx, cy});
    if (cx != nullptr || cy != nullptr) return ::testing::AssertionFailure() << "lengths differ";
  }
  return ::testing::AssertionSuccess();
}

// Every item of a tree read into an arena carries the arena bits of what it
// holds: the record, its text, its key (with jnode_ConstKey).
inline ::testing::AssertionResult MarkedAsArena(const jnode* root) {
  std::vector<const jnode*> pending{root};
  while (!pending.empty()) {
    const jnode* item = pending.back();
    pending.pop_back();
    const bool text_ok = item->valuestring == nullptr || (item->type & jnode_ArenaText) != 0;
    const bool key_ok =
        item->string == nullptr ||
        (item->type & (jnode_ArenaKey | jnode_ConstKey)) == (jnode_ArenaKey | jnode_ConstKey);
    if ((item->type & jnode_ArenaItem) == 0 || !text_ok || !key_ok) {
      return ::testing::AssertionFailure() << "an item lacks its arena bits";
    }
    for (const jnode* c = item->child; c != nullptr; c = c->next) pending.push_back(c);
  }
  return ::testing::AssertionSuccess();
}

inline std::string printed(const jnode* item, bool formatted) {
  char* text = formatted ? jnode_Print(item) : jnode_PrintUnformatted(item);
  std::string out = text != nullptr ? text : "(no text)";
  jnode_free(text);
  return out;
}

// What one parse reported, positions as offsets into its text.
struct Outcome {
  jnode* root = nullptr;
  ptrdiff_t end = -1;
  ptrdiff_t error = -1;  // -1: no failure recorded
  std::string message;   // empty when none
};

inline Outcome observe(jnode* root, const char* text, const char* end) {
  Outcome o;
  o.root = root;
  o.end = end != nullptr ? end - text : -1;
  if (jnode_GetErrorPtr() != nullptr) o.error = jnode_GetErrorPtr() - text;
  if (jnode_GetErrorMessage() != nullptr) o.message = jnode_GetErrorMessage();
  return o;
}

inline ::testing::AssertionResult SameOutcome(const Outcome& heap, const Outcome& arena,
                                              const char* where) {
  auto failure = [where]() { return ::testing::AssertionFailure() << where << ": "; };
  if ((heap.root == nullptr) != (arena.root == nullptr)) {
    return failure() << "one parse failed (" << heap.message << arena.message << ")";
  }
  if (heap.end != arena.end) return failure() << "parse end " << heap.end << " vs " << arena.end;
  if (heap.error != arena.error) {
    return failure() << "failure position " << heap.error << " vs " << arena.error;
  }
  if (heap.message != arena.message) {
    return failure() << "message \"" << heap.message << "\" vs \"" << arena.message << "\"";
  }
  if (heap.root == nullptr) return ::testing::AssertionSuccess();
  if (auto same = SameTree(heap.root, arena.root); !same) return failure() << same.message();
  if (auto marked = MarkedAsArena(arena.root); !marked) return failure() << marked.message();
  if (const char* fault = ListFault(arena.root)) return failure() << fault;
  if (printed(heap.root, true) != printed(arena.root, true) ||
      printed(heap.root, false) != printed(arena.root, false)) {
    return failure() << "printed texts differ";
  }
  return ::testing::AssertionSuccess();
}

// The comparison described at the top, for `text` read with `flags`, with
// caller buffers at each alignment offset in `offsets` (0 to 7).
inline ::testing::AssertionResult ArenaAgrees(const std::string& text, unsigned flags,
                                              const std::vector<size_t>& offsets = {0, 3}) {
  // Exact copies, so that AddressSanitizer sees any read past the length.
  const size_t length = text.size();
  std::unique_ptr<char[]> block(new char[length + 1]);
  std::memcpy(block.get(), text.data(), length);
  const char* end = nullptr;

  Outcome heap = observe(jnode_ParseWithFlags(block.get(), length, &end, flags), block.get(), end);
  struct Release {
    jnode* root;
    ~Release() { jnode_Delete(root); }
  } release_heap{heap.root};

  jnode_Arena* arena = jnode_CreateArena(0);
  if (arena == nullptr) return ::testing::AssertionFailure() << "no arena";
  struct Drop {
    jnode_Arena* arena;
    ~Drop() { jnode_DeleteArena(arena); }
  } drop{arena};
  const size_t empty = jnode_ArenaUsed(arena);
  end = nullptr;
  const Outcome in_heap_arena =
      observe(jnode_ParseInArena(arena, block.get(), length, &end, flags), block.get(), end);
  if (auto same = SameOutcome(heap, in_heap_arena, "heap arena"); !same) return same;
  const size_t used = jnode_ArenaUsed(arena);
  if (heap.root == nullptr && used != empty) {
    return ::testing::AssertionFailure() << "a failed parse left " << used - empty << " bytes used";
  }

  // A failed parse gives back what it took, but needed room while it ran:
  // its buffer is ample (an item per byte of text, and the texts).
  const size_t room = heap.root != nullptr ? used : empty + 80 * length + 4096;
  for (const size_t offset : offsets) {
    std::unique_ptr<unsigned char[]> storage(new unsigned char[room + 8]);
    for (const size_t size : {room, used - 8}) {
      const bool too_small = size < used;
      if (too_small && (heap.root == nullptr || used - 8 < empty)) continue;
      unsigned char* const buffer = storage.get() + offset;
      auto failure = [&]() {
        return ::testing::AssertionFailure()
               << "buffer of " << size << " bytes at offset " << offset << ": ";
      };
      Outcome in_buffer;
      jnode_Arena* fixed;
      size_t before = 0;
      size_t after = 0;
      {
        const RefusingHooks refusing;
        fixed = jnode_CreateArenaInBuffer(buffer, size);
        if (fixed == nullptr) return failure() << "arena refused";
        before = jnode_ArenaUsed(fixed);
        end = nullptr;
        in_buffer =
            observe(jnode_ParseInArena(fixed, block.get(), length, &end, flags), block.get(), end);
        after = jnode_ArenaUsed(fixed);
        if (refusing.called()) return failure() << "the parse called the hooks";
      }
      if (too_small) {
        if (in_buffer.root != nullptr || in_buffer.message != "out of memory") {
          return failure() << "not refused for want of memory (" << in_buffer.message << ")";
        }
        if (after != before) return failure() << "the refusal changed the use";
        continue;
      }
      if (before != empty) return failure() << "an empty arena reports " << before;
      if (after != used) return failure() << "used " << after << " bytes, not " << used;
      if (auto same = SameOutcome(heap, in_buffer, "buffer arena"); !same) return same;
      {
        const RefusingHooks refusing;
        jnode_Delete(in_buffer.root);  // harmless on an unedited arena tree
        jnode_DeleteArena(fixed);
        if (refusing.called()) return failure() << "the release called the hooks";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace arena_check

#endif
