// The counting, failing test allocator. The block table lives in plain
// malloc'd memory of its own so that it never recurses into the hooks.
#include "test_alloc.h"

#include <cstdlib>
#include <unordered_map>

#include "jnode/jnode.h"

namespace test_alloc {
namespace {

struct State {
  std::unordered_map<const void*, size_t> live;
  size_t allocations = 0;
  size_t failures = 0;
  size_t frees = 0;
  size_t bad_frees = 0;
  size_t live_bytes = 0;
  size_t last_size = 0;
  size_t fail_n = 0;
  bool fail_from_on = false;
};

State& state() {
  static State s;
  return s;
}

}  // namespace

void* allocate(size_t size) {
  State& s = state();
  ++s.allocations;
  s.last_size = size;
  if (s.fail_n != 0 &&
      (s.allocations == s.fail_n || (s.fail_from_on && s.allocations > s.fail_n))) {
    ++s.failures;
    return nullptr;
  }
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) return nullptr;
  s.live[block] = size;
  s.live_bytes += size;
  return block;
}

void deallocate(void* pointer) {
  if (pointer == nullptr) return;
  State& s = state();
  auto it = s.live.find(pointer);
  if (it == s.live.end()) {
    ++s.bad_frees;
    return;  // never hand an unknown pointer to free
  }
  s.live_bytes -= it->second;
  s.live.erase(it);
  ++s.frees;
  std::free(pointer);
}

void install() {
  reset();
  jnode_Hooks hooks{allocate, deallocate};
  jnode_InitHooks(&hooks);
}

void remove() { jnode_InitHooks(nullptr); }

// Live blocks survive a reset: they may still belong to a tree, and a block
// forgotten here would later look like an unknown free.
void reset() {
  State& s = state();
  auto live = std::move(s.live);
  const size_t bytes = s.live_bytes;
  s = State{};
  s.live = std::move(live);
  s.live_bytes = bytes;
}

void fail_at(size_t n, bool from_on) {
  state().fail_n = n;
  state().fail_from_on = from_on;
}

size_t allocations() { return state().allocations; }
size_t failures() { return state().failures; }
size_t frees() { return state().frees; }
size_t live_blocks() { return state().live.size(); }
size_t live_bytes() { return state().live_bytes; }
size_t bad_frees() { return state().bad_frees; }
size_t last_size() { return state().last_size; }

size_t size_of(const void* pointer) {
  auto it = state().live.find(pointer);
  return it == state().live.end() ? 0 : it->second;
}

size_t sweep(const std::function<void()>& call,
             const std::function<void(size_t k, bool failed)>& check, bool from_on) {
  reset();
  call();
  const size_t total = allocations();
  for (size_t k = 1; k <= total; ++k) {
    reset();
    fail_at(k, from_on);
    call();
    const bool failed = failures() != 0;
    fail_at(0);
    check(k, failed);
  }
  reset();
  return total;
}

}  // namespace test_alloc
