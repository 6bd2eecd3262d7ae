// A counting, failing allocator for tests. Installed through jnode_InitHooks
// (and, for the binding, vsk_init), it counts every allocation and release,
// remembers live blocks with their sizes, notices unknown and double frees,
// and can fail the Nth allocation once or from N on.
#ifndef JNODE_TESTS_TEST_ALLOC_H
#define JNODE_TESTS_TEST_ALLOC_H

#include <cstddef>
#include <functional>

namespace test_alloc {

void* allocate(size_t size);
void deallocate(void* pointer);

// Installs the counting hooks into the library and clears the counters.
void install();
// Restores the library's default hooks. Counters stay readable.
void remove();
// Clears counters and any planned failure; live blocks stay known.
void reset();

// Fails allocation number `n` (1-based, counted from the last reset); with
// `from_on`, every allocation from n on fails too. n = 0 disables failures.
void fail_at(size_t n, bool from_on = false);

size_t allocations();      // successful and failed requests since reset
size_t failures();         // requests refused on purpose
size_t frees();            // releases of known blocks
size_t live_blocks();      // blocks allocated and not yet released
size_t live_bytes();
size_t bad_frees();        // releases of unknown pointers (double or foreign)
size_t size_of(const void* pointer);  // 0 when not a live block
size_t last_size();        // size of the most recent request

// RAII: installs on construction, restores the defaults on destruction.
class Scope {
 public:
  Scope() { install(); }
  ~Scope() { remove(); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
};

// Runs `call` once without failures to count its allocations M, then for
// k = 1..M with allocation k failing (once, or from k on), calling
// `check(k, failed)` after each run, where `failed` tells whether an
// injected failure was hit. `call` must release whatever it built before
// returning so that live_blocks() can be checked in `check`. Returns M.
size_t sweep(const std::function<void()>& call,
             const std::function<void(size_t k, bool failed)>& check, bool from_on);

}  // namespace test_alloc

#endif
