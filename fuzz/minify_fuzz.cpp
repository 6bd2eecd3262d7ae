// Fuzz target: the in-place minifier. Its output is never longer than its
// input, minifying again changes nothing, and a text that parses as a whole
// document minifies to one that parses to the identical tree. (Only whole
// documents: the reader ignores what follows a value, and joining "1 2" into
// "12" is exactly what the minifier is for.)
#include <cstring>
#include <string>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto original = fuzz::terminated_copy(data, size);
  auto text = fuzz::terminated_copy(data, size);
  const size_t before = std::strlen(text.get());

  jnode_Minify(text.get());
  const std::string once = text.get();
  fuzz::require(once.size() <= before, "minified text is longer than its input");

  jnode_Minify(text.get());
  fuzz::require(once == text.get(), "minifying twice changed the text");

  jnode* tree = jnode_ParseWithOpts(original.get(), nullptr, 1);
  if (tree != nullptr) {
    jnode* minified = jnode_ParseWithOpts(once.c_str(), nullptr, 1);
    fuzz::require(minified != nullptr, "minified document does not parse");
    fuzz::require(fuzz::same_tree(tree, minified), "minified document parses to another tree");
    jnode_Delete(minified);
    jnode_Delete(tree);
  }
  return 0;
}
