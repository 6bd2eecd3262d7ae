// Threads at once: each parses, prints, copies, compares, patches and deletes
// trees of its own and reads its own failure record between the other
// threads' parses; several threads print, compare, address and diff one
// shared tree; and each thread parses, edits and resets arenas of its own. Built in every preset; the tsan preset is where a data race
// fails it.
#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "jnode/jnode.h"
#if JNODE_TEST_PATCH
#include "jnode/patch.h"
#endif

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 200;

struct Tree {
  jnode* root;
  explicit Tree(jnode* r) : root(r) {}
  ~Tree() { jnode_Delete(root); }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
};

struct Text {
  char* bytes;
  explicit Text(char* b) : bytes(b) {}
  ~Text() { jnode_free(bytes); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
};

// A document that differs per thread and round in its numbers, strings and
// nesting, so that a tree or text crossing threads would not compare equal.
std::string Document(int thread, int round) {
  std::string text = "{\"thread\": " + std::to_string(thread) +
                     ", \"round\": " + std::to_string(round) +
                     ", \"ratio\": " + std::to_string(thread) + "." + std::to_string(round + 1) +
                     "e-3, \"name\": \"t" + std::to_string(thread) + "\\u00e9\\n\", \"list\": [";
  for (int i = 0; i <= thread + round % 5; ++i) {
    if (i != 0) text += ", ";
    text += "[" + std::to_string(i * 1000003LL * (thread + 1)) + ", true, null, \"x\"]";
  }
  return text + "], \"big\": 9007199254740993}";
}

// A text that fails on line 2, at a column that depends on the thread and,
// for odd threads, for another reason.
std::string Broken(int thread) {
  const std::string indent(static_cast<size_t>(thread), ' ');
  return thread % 2 == 0 ? "[1,\n" + indent + "x]" : "{\"a\":\n" + indent + "tru}";
}

// The failure record a parse on this thread left.
struct Failure {
  const char* at = nullptr;
  size_t line = 0;
  size_t column = 0;
  const char* message = nullptr;
  int code = 0;

  static Failure Read() {
    Failure failure;
    failure.at = jnode_GetErrorPtr();
    if (!jnode_GetErrorLocation(&failure.line, &failure.column)) failure.line = 0;
#ifdef JNODE_PARSE_STRICT  // the reader that names its failures
    failure.message = jnode_GetErrorMessage();
#endif
    failure.code = jnode_GetErrorCode();
    return failure;
  }
  bool operator==(const Failure& other) const {
    const bool same_message = message == nullptr || other.message == nullptr
                                  ? message == other.message
                                  : std::strcmp(message, other.message) == 0;
    return at == other.at && line == other.line && column == other.column && same_message &&
           code == other.code;
  }
};

// Patches every thread applies to its own trees, read by all at once.
struct SharedPatches {
  const jnode* patch;
  const jnode* merge;
};

// One thread's work; returns the first mismatch, or an empty string.
std::string Work(int thread, std::latch& start, SharedPatches shared) {
  const std::string broken = Broken(thread);
  // What a parse of the broken text records before the threads go together.
  const bool refused = Tree(jnode_Parse(broken.c_str())).root == nullptr;
  const Failure expected = Failure::Read();
  const bool cleared = Tree(jnode_Parse("[]")).root != nullptr && jnode_GetErrorPtr() == nullptr;
  start.arrive_and_wait();  // every thread arrives, or the others would wait forever
  if (!refused || expected.at == nullptr || expected.line != 2 || !cleared)
    return "no failure recorded alone";
  for (int round = 0; round < kRounds; ++round) {
    const std::string text = Document(thread, round);

    Tree tree(jnode_Parse(text.c_str()));
    if (tree.root == nullptr) return "own document failed: " + text;
    if (jnode_GetErrorPtr() != nullptr) return "a success shows another thread's failure";
    const jnode* number = jnode_GetObjectItemCaseSensitive(tree.root, "thread");
    if (number == nullptr || number->valueint != thread) return "wrong thread member";

    Text pretty(jnode_Print(tree.root));
    Text compact(jnode_PrintUnformatted(tree.root));
    if (pretty.bytes == nullptr || compact.bytes == nullptr) return "print failed";
    std::string minified = pretty.bytes;
    jnode_Minify(minified.data());
    if (std::strcmp(minified.c_str(), compact.bytes) != 0) return "minified differs from compact";

    Tree again(jnode_Parse(compact.bytes));
    Tree copy(jnode_Duplicate(tree.root, 1));
    if (!jnode_Compare(tree.root, again.root, 1) || !jnode_Compare(tree.root, copy.root, 1))
      return "round trip differs";
    Text recopied(jnode_PrintUnformatted(copy.root));
    if (recopied.bytes == nullptr || std::strcmp(recopied.bytes, compact.bytes) != 0)
      return "copy prints differently";

    char buffer[4096];
    if (!jnode_PrintPreallocated(tree.root, buffer, sizeof buffer, 0) ||
        std::strcmp(buffer, compact.bytes) != 0)
      return "preallocated print differs";

    // The edits stay on this thread's own copy.
    jnode_DeleteItemFromObject(copy.root, "list");
    if (jnode_AddIntToObject(copy.root, "extra", round) == nullptr) return "add failed";
    if (jnode_Compare(tree.root, copy.root, 1)) return "edited copy still equal";

#if JNODE_TEST_PATCH
    // A diff of the two turns another copy into the edited one; the shared
    // patches then apply to it as they do on every thread.
    Tree diff(jnode_PatchDiff(tree.root, copy.root));
    Tree patched(jnode_Duplicate(tree.root, 1));
    if (diff.root == nullptr || patched.root == nullptr) return "diff failed";
    if (jnode_PatchApply(&patched.root, diff.root, nullptr) != jnode_PatchOk ||
        !jnode_Compare(patched.root, copy.root, 1))
      return "diff does not patch into the edited copy";
    if (jnode_PatchApply(&patched.root, shared.patch, nullptr) != jnode_PatchOk ||
        jnode_MergePatchApply(&patched.root, shared.merge) != jnode_PatchOk)
      return "shared patch failed";
    const jnode* added = jnode_PointerGet(patched.root, "/added/1");
    if (added == nullptr || added->valueint != 2 ||
        jnode_GetObjectItemCaseSensitive(patched.root, "thread") != nullptr ||
        jnode_GetObjectItemCaseSensitive(patched.root, "extra") == nullptr)
      return "patched tree differs";
#else
    (void)shared;
    Tree& patched = copy;
#endif

    // Other threads fail their parses all the while; this thread sees none
    // of it, then its own failure, through work that does not parse.
    if (jnode_GetErrorPtr() != nullptr) return "another thread's failure is visible";
    if (Tree parsed(jnode_Parse(broken.c_str())); parsed.root != nullptr)
      return "broken text parsed";
    Text filler(jnode_Print(patched.root));
    if (!(Failure::Read() == expected)) return "failure record of another thread";
  }
  return {};
}

TEST(Threads, OwnTreesAndFailureRecords) {
  Tree patch(jnode_Parse(
      R"([{"op": "add", "path": "/added", "value": [1, 2, 3]},
          {"op": "test", "path": "/added/1", "value": 2},
          {"op": "remove", "path": "/big"}])"));
  Tree merge(jnode_Parse(R"({"thread": null, "merged": {"deep": true}})"));
  ASSERT_NE(patch.root, nullptr);
  ASSERT_NE(merge.root, nullptr);
  const SharedPatches shared{patch.root, merge.root};

  std::latch start(kThreads);
  std::vector<std::string> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &start, &results, shared] { results[t] = Work(t, start, shared); });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results[t], "") << "thread " << t;
}

// Printing, copying, comparing, addressing and diffing only read a tree, so
// one tree serves many threads at once.
TEST(Threads, ReadOneTreeTogether) {
  const std::string text = Document(3, 7);
  Tree shared(jnode_Parse(text.c_str()));
  ASSERT_NE(shared.root, nullptr);
  Text expected(jnode_PrintUnformatted(shared.root));
  ASSERT_NE(expected.bytes, nullptr);

  std::latch start(kThreads);
  std::vector<std::string> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        Text compact(jnode_PrintUnformatted(shared.root));
        Text pretty(jnode_Print(shared.root));
        Tree copy(jnode_Duplicate(shared.root, 1));
        jnode_DeleteItemFromArray(jnode_GetObjectItem(copy.root, "list"), 0);
#if JNODE_TEST_PATCH
        Tree diff(jnode_PatchDiff(shared.root, copy.root));
        Tree merge(jnode_MergePatchDiff(shared.root, copy.root));
        const jnode* first = jnode_PointerGet(shared.root, "/list/0/0");
        const bool patched = diff.root != nullptr && jnode_GetArraySize(diff.root) != 0 &&
                             merge.root != nullptr && first != nullptr && first->valueint == 0;
#else
        const bool patched = true;
#endif
        if (compact.bytes == nullptr || pretty.bytes == nullptr ||
            std::strcmp(compact.bytes, expected.bytes) != 0 ||
            jnode_Compare(shared.root, copy.root, 1) || !patched ||
            jnode_GetObjectItem(shared.root, "NAME") == nullptr) {
          results[t] = "round " + std::to_string(round);
          return;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results[t], "") << "thread " << t;
}

// One heap arena and one buffer arena per thread: parses, copies into the
// arena, edits that mix in heap items, release and reset, all at once.
TEST(Threads, OneArenaPerThread) {
  std::latch start(kThreads);
  std::vector<std::string> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      jnode_Arena* heap_arena = jnode_CreateArena(0);
      std::vector<unsigned char> storage(size_t{1} << 16);
      jnode_Arena* buffer_arena = jnode_CreateArenaInBuffer(storage.data() + t, storage.size() - t);
      start.arrive_and_wait();
      for (int round = 0; round < kRounds && results[t].empty(); ++round) {
        const std::string text = Document(t, round);
        Tree expected(jnode_Parse(text.c_str()));
        Text expected_text(jnode_PrintUnformatted(expected.root));
        for (jnode_Arena* arena : {heap_arena, buffer_arena}) {
          jnode* root = jnode_ParseInArena(arena, text.data(), text.size(), nullptr, 0);
          jnode* copy = jnode_DuplicateInArena(arena, root, 1);
          Text printed(jnode_PrintUnformatted(copy));
          if (root == nullptr || copy == nullptr || printed.bytes == nullptr ||
              std::strcmp(printed.bytes, expected_text.bytes) != 0 ||
              !jnode_Compare(root, expected.root, 1)) {
            results[t] = "round " + std::to_string(round) + ": arena tree differs";
            break;
          }
          if (jnode_AddIntToObject(root, "extra", round) == nullptr ||
              jnode_SetValuestring(jnode_GetObjectItem(root, "name"), text.c_str()) == nullptr) {
            results[t] = "edit failed";
            break;
          }
          jnode_Delete(root);
          jnode_ResetArena(arena);
        }
      }
      jnode_DeleteArena(buffer_arena);
      jnode_DeleteArena(heap_arena);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results[t], "") << "thread " << t;
}

}  // namespace
