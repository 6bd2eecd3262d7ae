// Fuzz target: read, print, read again. For every text that parses, in both
// layouts: the printed text parses, the two trees compare equal (when the
// tree's numbers are finite and its keys unique, the cases the value
// comparison can judge), printing the second tree reproduces the text (a
// Number -0 is the one value that needs a second round to settle, as it reads
// back as the Int 0), a deep copy still compares equal once the original is
// gone, and printing into a caller's buffer of a fuzzed size either fails or
// yields the very same text. The indented layout, at a fuzzed width, reads
// back as the same tree and differs from the compact text by blanks alone.
// Every finite number reads back as the very same double from each layout
// (an Int as the same integer), whatever the tolerance of jnode_Compare.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"

namespace {

std::string print(const jnode* tree, bool format) {
  bool ok = false;
  std::string text =
      fuzz::take_text(format ? jnode_Print(tree) : jnode_PrintUnformatted(tree), &ok);
  fuzz::require(ok, "printing a parsed tree failed");
  return text;
}

jnode* reparse(const std::string& text) {
  jnode* tree = jnode_ParseWithOpts(text.c_str(), nullptr, 1);
  fuzz::require(tree != nullptr, "printed text does not parse");
  return tree;
}

// Walks both trees side by side: the same shape, every Int read back as the
// same Int, every finite Number as a number of the very same bits (it may
// come back as an Int: 100.0 prints as 100), and every non-finite one as the
// null it prints as.
void require_same_numbers(const jnode* original, const jnode* reread) {
  std::vector<std::pair<const jnode*, const jnode*>> pending{{original, reread}};
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    fuzz::require(y != nullptr, "reparsed tree lost an item");
    const int kind = fuzz::kind(x);
    if (kind == jnode_Int) {
      fuzz::require(fuzz::kind(y) == jnode_Int && y->valueint == x->valueint,
                    "an integer changed in the round trip");
    } else if (kind == jnode_Number && !std::isfinite(x->valuedouble)) {
      fuzz::require(fuzz::kind(y) == jnode_Null, "a non-finite number did not print as null");
    } else if (kind == jnode_Number) {
      fuzz::require(fuzz::kind(y) == jnode_Number || fuzz::kind(y) == jnode_Int,
                    "a number came back as another kind");
      fuzz::require(std::memcmp(&x->valuedouble, &y->valuedouble, sizeof(double)) == 0,
                    "a double changed in the round trip");
    }
    const jnode* cx = x->child;
    const jnode* cy = y->child;
    for (; cx != nullptr && cy != nullptr; cx = cx->next, cy = cy->next) pending.push_back({cx, cy});
    fuzz::require(cx == nullptr && cy == nullptr, "reparsed tree has another shape");
  }
}

// The buffer size is taken from the input's last byte: mostly close to the
// text length, where the fit is decided, sometimes anywhere below it.
int preallocated_size(size_t text_length, uint8_t pick) {
  const int length = static_cast<int>(text_length);
  if (pick & 0x80) return (pick & 0x7F) % (length + 4);
  return length + (pick & 0x07) - 2;
}

void check_layout(const jnode* tree, bool format, bool comparable, uint8_t pick) {
  const std::string first = print(tree, format);

  jnode* second_tree = reparse(first);
  require_same_numbers(tree, second_tree);
  if (comparable) {
    fuzz::require(jnode_Compare(tree, second_tree, 1) == 1, "reparsed tree compares unequal");
  }
  const std::string second = print(second_tree, format);
  if (!fuzz::has_negative_zero(tree)) {
    fuzz::require(first == second, "second print differs from the first");
  } else {
    jnode* third_tree = reparse(second);
    fuzz::require(print(third_tree, format) == second, "third print differs from the second");
    jnode_Delete(third_tree);
  }
  jnode_Delete(second_tree);

  const int size = preallocated_size(first.size(), pick);
  if (size > 0) {
    std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(size)]);
    if (jnode_PrintPreallocated(tree, buffer.get(), size, format)) {
      fuzz::require(std::memchr(buffer.get(), '\0', static_cast<size_t>(size)) != nullptr,
                    "preallocated print left no terminator");
      fuzz::require(first == buffer.get(), "preallocated print differs");
    }
  }
  bool ok = false;
  const std::string buffered =
      fuzz::take_text(jnode_PrintBuffered(tree, static_cast<int>(pick), format), &ok);
  fuzz::require(ok && buffered == first, "buffered print differs");
}

void check_indented(const jnode* tree, bool comparable, uint8_t pick) {
  const int spaces = pick % (JNODE_MAX_INDENT + 1);
  bool ok = false;
  std::string text = fuzz::take_text(jnode_PrintIndented(tree, spaces), &ok);
  fuzz::require(ok, "indented print of a parsed tree failed");
  jnode* back = reparse(text);
  require_same_numbers(tree, back);
  if (comparable) {
    fuzz::require(jnode_Compare(tree, back, 1) == 1, "indented text reads back unequal");
  }
  jnode_Delete(back);
  jnode_Minify(text.data());
  fuzz::require(std::strcmp(text.c_str(), print(tree, false).c_str()) == 0,
                "indented text is not the compact text with blanks");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto text = fuzz::exact_copy(data, size);
  jnode* tree = jnode_ParseWithLength(text.get(), size);
  if (tree == nullptr) return 0;
  const uint8_t pick = size != 0 ? data[size - 1] : 0;
  const bool comparable = fuzz::comparable(tree, true);

  check_layout(tree, true, comparable, pick);
  check_layout(tree, false, comparable, pick);
  check_indented(tree, comparable, pick);

  // The copy must stand on its own: delete the original, then compare the copy
  // with a fresh parse of the same text.
  jnode* copy = jnode_Duplicate(tree, 1);
  fuzz::require(copy != nullptr && fuzz::lists_are_sound(copy), "duplicate failed");
  jnode* shallow = jnode_Duplicate(tree, 0);
  fuzz::require(shallow != nullptr && shallow->child == nullptr, "shallow duplicate has children");
  jnode_Delete(shallow);
  jnode_Delete(tree);
  jnode* again = jnode_ParseWithLength(text.get(), size);
  fuzz::require(again != nullptr, "second parse of the same text failed");
  fuzz::require(fuzz::same_tree(copy, again), "duplicate differs from the original");
  if (comparable) fuzz::require(jnode_Compare(copy, again, 1) == 1, "duplicate compares unequal");
  jnode_Delete(again);
  jnode_Delete(copy);
  return 0;
}
