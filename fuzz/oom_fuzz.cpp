// Fuzz target: exhausted memory. The first two bytes choose which allocation
// fails (the top bit of the second: that one and every later one), the rest is
// a text that is parsed, printed in both layouts, duplicated and printed again
// under the counting allocator of the tests. Every step either returns its
// failure value or the same result as an unhindered run; afterwards no block
// is live and nothing was released twice or without being allocated.
#include <string>

#include "fuzz_support.h"
#include "test_alloc.h"

namespace {

struct Results {
  bool parsed = false;
  std::string formatted, compact, buffered, copy;
  bool formatted_ok = false, compact_ok = false, buffered_ok = false, copy_ok = false;
};

Results run(const char* text, size_t size) {
  Results r;
  jnode* tree = jnode_ParseWithLength(text, size);
  r.parsed = tree != nullptr;
  if (tree == nullptr) {
    const char* error = jnode_GetErrorPtr();
    fuzz::require(size == 0 ? error == text : (error >= text && error < text + size),
                  "error pointer outside the text");
    return r;
  }
  fuzz::require(fuzz::lists_are_sound(tree), "parsed tree has broken sibling lists");
  r.formatted = fuzz::take_text(jnode_Print(tree), &r.formatted_ok);
  r.compact = fuzz::take_text(jnode_PrintUnformatted(tree), &r.compact_ok);
  r.buffered = fuzz::take_text(jnode_PrintBuffered(tree, 8, 1), &r.buffered_ok);
  jnode* copy = jnode_Duplicate(tree, 1);
  jnode_Delete(tree);
  if (copy != nullptr) {
    fuzz::require(fuzz::lists_are_sound(copy), "duplicate has broken sibling lists");
    r.copy = fuzz::take_text(jnode_PrintUnformatted(copy), &r.copy_ok);
    jnode_Delete(copy);
  }
  return r;
}

void agree(bool ok, const std::string& got, bool reference_ok, const std::string& reference,
           const char* what) {
  if (ok) fuzz::require(reference_ok && got == reference, what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t fail_at = data[0] | (static_cast<size_t>(data[1] & 0x7F) << 8);
  const bool from_on = (data[1] & 0x80) != 0;
  auto text = fuzz::exact_copy(data + 2, size - 2);

  test_alloc::Scope scope;
  const Results reference = run(text.get(), size - 2);
  fuzz::require(test_alloc::live_blocks() == 0, "blocks left live by an unhindered run");

  test_alloc::reset();
  test_alloc::fail_at(fail_at + 1, from_on);
  const Results hindered = run(text.get(), size - 2);
  test_alloc::fail_at(0);

  fuzz::require(test_alloc::live_blocks() == 0, "blocks left live after a failed allocation");
  fuzz::require(test_alloc::bad_frees() == 0, "unknown or double free");
  if (hindered.parsed) fuzz::require(reference.parsed, "parse succeeded only under failures");
  if (test_alloc::failures() == 0) {
    fuzz::require(hindered.parsed == reference.parsed, "parse result changed without a failure");
  }
  if (test_alloc::failures() == 0) {
    fuzz::require(hindered.formatted_ok == reference.formatted_ok &&
                      hindered.compact_ok == reference.compact_ok &&
                      hindered.buffered_ok == reference.buffered_ok &&
                      hindered.copy_ok == reference.copy_ok,
                  "a step failed although no allocation was refused");
  }
  agree(hindered.formatted_ok, hindered.formatted, reference.formatted_ok, reference.formatted,
        "formatted print differs under failures");
  agree(hindered.compact_ok, hindered.compact, reference.compact_ok, reference.compact,
        "compact print differs under failures");
  agree(hindered.buffered_ok, hindered.buffered, reference.buffered_ok, reference.buffered,
        "buffered print differs under failures");
  agree(hindered.copy_ok, hindered.copy, reference.copy_ok, reference.copy,
        "duplicate prints differently under failures");
  return 0;
}
