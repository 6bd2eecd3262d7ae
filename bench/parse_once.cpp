// One parse or one compact print of one file by one library, for
// instruction counts under callgrind: the parse alone is in `parse_once`
// and the print alone in `print_once`, so
//
//   valgrind --tool=callgrind --toggle-collect=parse_once
//            build/release/bench/parse_once arena ../shared/bench-data/canada.json
//
// counts only it. Also prints how many numbers the text holds, for counts
// per number. Libraries: jnode (default hooks), arena (a heap arena, its
// blocks taken before the counted parse), and yyjson when compiled in; with
// "-print" after the name, the tree parsed first is printed compact.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "jnode/jnode.h"
#ifdef JNODE_HAVE_YYJSON
#include <yyjson.h>
#endif

namespace {

size_t count_numbers(const jnode* item) {
  size_t count = 0;
  for (; item != nullptr; item = item->next) {
    const int kind = item->type & 0xFF;
    if (kind == jnode_Int || kind == jnode_Number) ++count;
    count += count_numbers(item->child);
  }
  return count;
}

}  // namespace

// Not inlined and with C linkage, so that callgrind finds it by name.
extern "C" [[gnu::noinline]] bool parse_once(const char* library, const std::string& text,
                                             jnode_Arena* arena) {
  if (std::strcmp(library, "jnode") == 0) {
    jnode* root = jnode_ParseWithLength(text.data(), text.size());
    jnode_Delete(root);
    return root != nullptr;
  }
  if (std::strcmp(library, "arena") == 0) {
    jnode_ResetArena(arena);
    return jnode_ParseInArena(arena, text.data(), text.size(), nullptr, 0) != nullptr;
  }
#ifdef JNODE_HAVE_YYJSON
  if (std::strcmp(library, "yyjson") == 0) {
    yyjson_doc* doc = yyjson_read(text.data(), text.size(), 0);
    yyjson_doc_free(doc);
    return doc != nullptr;
  }
#endif
  return false;
}

extern "C" [[gnu::noinline]] size_t print_once(const char* library, const jnode* root,
                                                const void* document) {
  size_t length = 0;
  if (std::strcmp(library, "jnode-print") == 0) {
    char* text = jnode_PrintUnformatted(root);
    length = text != nullptr ? std::strlen(text) : 0;
    jnode_free(text);
  }
#ifdef JNODE_HAVE_YYJSON
  if (std::strcmp(library, "yyjson-print") == 0) {
    char* text = yyjson_write(static_cast<const yyjson_doc*>(document), 0, &length);
    std::free(text);
  }
#else
  (void)document;
#endif
  return length;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s jnode|arena|yyjson|jnode-print|yyjson-print FILE\n",
                 argv[0]);
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  std::ostringstream read;
  read << in.rdbuf();
  const std::string text = read.str();
  jnode_Arena* arena = jnode_CreateArena(0);
  // The arena's blocks are taken here, outside the counted call.
  jnode* root = jnode_ParseInArena(arena, text.data(), text.size(), nullptr, 0);
  const size_t numbers = count_numbers(root);
  bool ok;
  if (std::strstr(argv[1], "-print") != nullptr) {
    const void* document = nullptr;
#ifdef JNODE_HAVE_YYJSON
    yyjson_doc* doc = yyjson_read(text.data(), text.size(), 0);
    document = doc;
#endif
    ok = print_once(argv[1], root, document) != 0;
#ifdef JNODE_HAVE_YYJSON
    yyjson_doc_free(doc);
#endif
  } else {
    ok = parse_once(argv[1], text, arena);
  }
  std::printf("%s: %s, %zu numbers\n", argv[2], ok ? "parsed" : "FAILED", numbers);
  jnode_DeleteArena(arena);
  return ok ? 0 : 1;
}
