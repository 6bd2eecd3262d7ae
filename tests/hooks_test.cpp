// The allocator triple that jnode_InitHooks installs. It is not observable
// through the public header, so this test reads the library's internal
// record (linked from the internal static library).
#include <gtest/gtest.h>

#include <cstdlib>

#include "internal.h"
#include "jnode/jnode.h"

namespace {

using jnode_detail::global_hooks;

// The tally runs on across tests, so a test that checks it sets it to zero first.
size_t counted = 0;
void* counting_malloc(size_t size) {
  ++counted;
  return std::malloc(size);
}
// Does what std::free does but at another address. The cases below that install it expect a null
// reallocate, so the runtime's pair is told by its pointers and not by what they do.
void plain_free(void* pointer) { std::free(pointer); }

struct Expected {
  void* (*allocate)(size_t);
  void (*deallocate)(void*);
  void* (*reallocate)(void*, size_t);
};

void ExpectHooks(const Expected& e) {
  EXPECT_EQ(global_hooks.allocate, e.allocate);
  EXPECT_EQ(global_hooks.deallocate, e.deallocate);
  EXPECT_EQ(global_hooks.reallocate, e.reallocate);
}

TEST(Hooks, ResizeOnlyForTheRuntimePair) {
  ExpectHooks({std::malloc, std::free, std::realloc});  // the state at start

  // A null member falls back to the runtime's function, and realloc stays only when both resulting
  // functions are the runtime's: {counting_malloc, nullptr} becomes counting_malloc, std::free and
  // no reallocate.
  const struct {
    const char* name;
    jnode_Hooks hooks;
    Expected expected;
  } cases[] = {
      {"both null", {nullptr, nullptr}, {std::malloc, std::free, std::realloc}},
      {"runtime's own pair", {std::malloc, std::free}, {std::malloc, std::free, std::realloc}},
      {"allocator only", {counting_malloc, nullptr}, {counting_malloc, std::free, nullptr}},
      {"deallocator only", {nullptr, plain_free}, {std::malloc, plain_free, nullptr}},
      {"both", {counting_malloc, plain_free}, {counting_malloc, plain_free, nullptr}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    jnode_Hooks hooks = c.hooks;
    jnode_InitHooks(&hooks);
    ExpectHooks(c.expected);
    // Null restores the defaults, so no case inherits hooks from the one before.
    jnode_InitHooks(nullptr);
    ExpectHooks({std::malloc, std::free, std::realloc});
  }
}

TEST(Hooks, ItemsAndTextsGoThroughTheInstalledAllocator) {
  jnode_Hooks hooks{counting_malloc, nullptr};
  jnode_InitHooks(&hooks);
  counted = 0;
  jnode* item = jnode_CreateString("text");
  void* block = jnode_malloc(8);
  jnode_InitHooks(nullptr);
  // One allocation for the item, one for its copy of "text" and one for the block of 8 bytes.
  EXPECT_EQ(counted, 3u);
  jnode_free(block);
  jnode_free(nullptr);
  jnode_Delete(item);
}

}  // namespace
