// The paths beyond parse and print: a validating peer beside the strict
// reader's rows (parse/jnode-strict), JSON Pointer lookups, JSON Patch diff
// and apply on twitter.json with ten edits, and the parse of one large file
// named by the environment (JNODE_BENCH_BIGFILE, set by bench/report next
// to its `jnode check` run).
#include <rapidjson/document.h>
#include <rapidjson/pointer.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "compare.h"
#include "jnode/jnode.h"
#include "jnode/patch.h"

namespace compare {
namespace {

// ---------------------------------------------------------------- strict

// RapidJSON's default reader already refuses trailing text, malformed
// numbers and raw control characters; the encoding check adds UTF-8, which
// makes it a validator like the strict reader.
void strict_rapidjson(benchmark::State& state, const Input* in) {
  // A fresh Document per call keeps allocation and teardown inside the timed work. Parse reports
  // failure through the error flag, so the flag is what the lambda returns.
  const auto run = [in] {
    rapidjson::Document document;
    document.Parse<rapidjson::kParseValidateEncodingFlag>(in->text.data(), in->text.size());
    return !document.HasParseError();
  };
  // An untimed trial comes first, since a rejected text would stop the reader early and be timed
  // as if it were a fast parse.
  if (!run()) {
    state.SkipWithError("input rejected");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(run());
  report(state, in->text.size(), 0);
}

// --------------------------------------------------------------- pointer

// Pointer text of every item below the root, in document order.
void pointers_below(const jnode* item, const std::string& at, std::vector<std::string>& out) {
  // The index advances for objects too but is used only in arrays. The recursion goes as deep as
  // the document is nested.
  int index = 0;
  for (const jnode* child = item->child; child != nullptr; child = child->next, ++index) {
    // The root is passed as an empty text, so a first-level path looks like "/statuses" and the
    // root itself is not listed. It also means that each path starts with a slash.
    std::string path = at + '/';
    if (jnode_IsObject(item)) {
      // Escapes one source character at a time, so the tilde of an escape just written is not
      // escaped again: the key "a/b~c" becomes "a~1b~0c". Members of an object must have a key
      // here, as it is read without a null check.
      for (const char* c = child->string; *c != '\0'; ++c) {
        if (*c == '~')
          path += "~0";
        else if (*c == '/')
          path += "~1";
        else
          path += *c;
      }
    } else {
      path += std::to_string(index);
    }
    // Storing the item before descending puts a parent ahead of its descendants, which gives the
    // document order.
    out.push_back(path);
    pointers_below(child, path, out);
  }
}

// Each library resolves the same pointer texts (parsing each text anew, as
// a caller holding a string does); items/s are pointers resolved.
struct PointerSet {
  // Borrowed, not owned: the input must live as long as the cases that use the set.
  const Input* in;
  std::vector<std::string> paths;
};

// Parses once outside the timing, then proves that each pointer resolves, so that the timed loop
// measures successful lookups only. The tree is released by hand on both ways out.
void pointer_jnode(benchmark::State& state, const PointerSet* set) {
  jnode* root = jnode_ParseWithLength(set->in->text.data(), set->in->text.size());
  for (const std::string& p : set->paths) {
    if (jnode_PointerGet(root, p.c_str()) == nullptr) {
      state.SkipWithError(("jnode misses " + p).c_str());
      jnode_Delete(root);
      return;
    }
  }
  for (auto _ : state)
    for (const std::string& p : set->paths)
      benchmark::DoNotOptimize(jnode_PointerGet(root, p.c_str()));
  // One iteration resolves the whole set, so 3 iterations over 1000 paths count as 3000 items.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * set->paths.size()));
  jnode_Delete(root);
}

void pointer_nlohmann(benchmark::State& state, const PointerSet* set) {
  const nlohmann::json root = nlohmann::json::parse(set->in->text);
  // The check uses contains() because it answers false for a missing target, where at() in the
  // timed loop would throw.
  for (const std::string& p : set->paths) {
    if (!root.contains(nlohmann::json::json_pointer(p))) {
      state.SkipWithError(("nlohmann misses " + p).c_str());
      return;
    }
  }
  // Passing the address hands over a pointer, as the other two libraries' lookups do.
  for (auto _ : state)
    for (const std::string& p : set->paths)
      benchmark::DoNotOptimize(&root.at(nlohmann::json::json_pointer(p)));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * set->paths.size()));
}

void pointer_rapidjson(benchmark::State& state, const PointerSet* set) {
  rapidjson::Document root;
  root.Parse(set->in->text.data(), set->in->text.size());
  // Get returns null for a target that does not exist. The Document frees its own tree, so the
  // early return needs no cleanup.
  for (const std::string& p : set->paths) {
    if (rapidjson::Pointer(p.data(), p.size()).Get(root) == nullptr) {
      state.SkipWithError(("rapidjson misses " + p).c_str());
      return;
    }
  }
  for (auto _ : state)
    for (const std::string& p : set->paths)
      benchmark::DoNotOptimize(rapidjson::Pointer(p.data(), p.size()).Get(root));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * set->paths.size()));
}

// ----------------------------------------------------------------- patch

// twitter.json with ten edits of the usual kinds: values replaced (string,
// integers, a flag), a member removed and one added, a tweet removed from
// the middle of the array and one inserted there. Empty when the corpus
// does not have the expected shape.
std::string ten_edits(const std::string& text) {
  jnode* root = jnode_ParseWithLength(text.data(), text.size());
  jnode* statuses = jnode_GetObjectItemCaseSensitive(root, "statuses");
  jnode* meta = jnode_GetObjectItemCaseSensitive(root, "search_metadata");
  // Tweets are looked up by their current position at each call, so an index means whatever stands
  // there after the edits made so far.
  const auto tweet = [statuses](int i) { return jnode_GetArrayItem(statuses, i); };
  const auto user = [&tweet](int i) { return jnode_GetObjectItemCaseSensitive(tweet(i), "user"); };
  // Built before the edits and attached to nothing yet; it belongs to this function until the
  // insertion succeeds.
  jnode* inserted = jnode_CreateObject();
  jnode_AddIntToObject(inserted, "id", 1);
  jnode_AddStringToObject(inserted, "text", "inserted in the middle");
  // The chain stops at the first edit that fails. The size test leads because the indices below
  // reach 80. The deletes are joined with a comma and true so that they cannot end the chain,
  // which is why "source" is looked for first. Order matters at the end: removing tweet 70 shifts
  // the later ones down, so position 80 then holds what was tweet 81. With the minimum of 81
  // tweets, 80 are left after the removal.
  const bool ok =
      jnode_GetArraySize(statuses) > 80 && meta != nullptr &&
      jnode_ReplaceItemInObjectCaseSensitive(tweet(3), "text", jnode_CreateString("edited")) &&
      jnode_ReplaceItemInObjectCaseSensitive(user(10), "followers_count", jnode_CreateInt(12345)) &&
      jnode_ReplaceItemInObjectCaseSensitive(tweet(20), "retweet_count", jnode_CreateInt(99)) &&
      jnode_ReplaceItemInObjectCaseSensitive(tweet(30), "favorited", jnode_CreateTrue()) &&
      jnode_ReplaceItemInObjectCaseSensitive(user(40), "description",
                                             jnode_CreateString("a new description")) &&
      jnode_HasObjectItem(tweet(50), "source") &&
      (jnode_DeleteItemFromObjectCaseSensitive(tweet(50), "source"), true) &&
      jnode_AddTrueToObject(tweet(60), "edited") != nullptr &&
      (jnode_DeleteItemFromArray(statuses, 70), true) &&
      jnode_InsertItemInArray(statuses, 80, inserted) &&
      jnode_ReplaceItemInObjectCaseSensitive(meta, "count", jnode_CreateInt(7));
  // The prev link tells whether the new tweet joined the array. If only the last edit fails, the
  // tweet is already part of the tree, and deleting it separately would release it twice.
  if (!ok) {
    // A failed insertion leaves the object with us.
    if (inserted->prev == nullptr) jnode_Delete(inserted);
    jnode_Delete(root);
    return std::string();
  }
  // The text is copied into a std::string so that the printed block can be released here. A failed
  // print gives the same empty result as a failed edit.
  char* printed = jnode_PrintUnformatted(root);
  std::string result = printed != nullptr ? printed : "";
  jnode_free(printed);
  jnode_Delete(root);
  return result;
}

// An empty "to" means that the edits could not be made; a case has to cope with that before it
// relies on the pair.
struct PatchPair {
  std::string from;
  std::string to;
};

// Operations and printed bytes of a patch, as counters of the case.
void patch_size(benchmark::State& state, size_t operations, size_t bytes) {
  state.counters["patch_ops"] = static_cast<double>(operations);
  state.counters["patch_bytes"] = static_cast<double>(bytes);
}

// Both trees are parsed once and reused by each iteration. A null patch skips the timing but still
// reaches the deletes at the end, so there is a single cleanup path.
void diff_jnode(benchmark::State& state, const PatchPair* pair) {
  jnode* from = jnode_Parse(pair->from.c_str());
  jnode* to = jnode_Parse(pair->to.c_str());
  jnode* patch = jnode_PatchDiff(from, to);
  if (patch == nullptr) {
    state.SkipWithError("diff failed");
  } else {
    // The patch is printed once, untimed, only to learn its size for the counters.
    char* text = jnode_PrintUnformatted(patch);
    const size_t bytes = text != nullptr ? std::strlen(text) : 0;
    jnode_free(text);
    patch_size(state, static_cast<size_t>(jnode_GetArraySize(patch)), bytes);
    // Each iteration owns the patch it makes, so the timing covers building and deleting it.
    for (auto _ : state) {
      jnode* made = jnode_PatchDiff(from, to);
      benchmark::DoNotOptimize(made);
      jnode_Delete(made);
    }
    // Throughput counts the bytes of the original document only, although the diff reads both; the
    // nlohmann row does the same, which keeps the two comparable.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pair->from.size()));
  }
  jnode_Delete(patch);
  jnode_Delete(to);
  jnode_Delete(from);
}

void diff_nlohmann(benchmark::State& state, const PatchPair* pair) {
  // Has to come before the parse, which throws on an empty text.
  if (pair->to.empty()) {
    state.SkipWithError("twitter.json lacks the edited members");
    return;
  }
  const nlohmann::json from = nlohmann::json::parse(pair->from);
  const nlohmann::json to = nlohmann::json::parse(pair->to);
  // An extra diff outside the loop feeds the counters. A patch is a JSON array, so its size is the
  // number of operations.
  const nlohmann::json patch = nlohmann::json::diff(from, to);
  patch_size(state, patch.size(), patch.dump().size());
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::diff(from, to));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pair->from.size()));
}

// Apply keeps no copy to start over from, so each iteration applies the
// patch and then the inverse patch (both made by jnode's diff, the same
// texts for both libraries): one iteration is two applies, and items/s
// count operations applied.
struct ApplyTexts {
  // The count covers both directions: 10 operations forward and 10 back make 20, the number
  // applied in one iteration. Zero tells the callers that there is nothing to apply.
  std::string forward;
  std::string back;
  size_t operations = 0;
};

ApplyTexts patches_of(const PatchPair& pair) {
  ApplyTexts texts;
  jnode* from = jnode_Parse(pair.from.c_str());
  jnode* to = jnode_Parse(pair.to.c_str());
  jnode* forward = jnode_PatchDiff(from, to);
  jnode* back = jnode_PatchDiff(to, from);
  // The fields are filled together or not at all, so a caller never gets one direction without the
  // other and can test the count alone.
  if (forward != nullptr && back != nullptr) {
    char* a = jnode_PrintUnformatted(forward);
    char* b = jnode_PrintUnformatted(back);
    if (a != nullptr && b != nullptr) {
      texts.forward = a;
      texts.back = b;
      texts.operations =
          static_cast<size_t>(jnode_GetArraySize(forward) + jnode_GetArraySize(back));
    }
    jnode_free(a);
    jnode_free(b);
  }
  jnode_Delete(back);
  jnode_Delete(forward);
  jnode_Delete(to);
  jnode_Delete(from);
  return texts;
}

void apply_jnode(benchmark::State& state, const PatchPair* pair) {
  const ApplyTexts texts = patches_of(*pair);
  // "document" is the tree being patched, while "from" and "to" stay untouched as references for
  // the comparisons below.
  jnode* document = jnode_Parse(pair->from.c_str());
  jnode* from = jnode_Parse(pair->from.c_str());
  jnode* to = jnode_Parse(pair->to.c_str());
  jnode* forward = jnode_Parse(texts.forward.c_str());
  jnode* back = jnode_Parse(texts.back.c_str());
  // A full round trip is checked before timing. It also leaves the document equal to "from", the
  // state in which the forward patch must find it at the start of each iteration.
  const bool there = jnode_PatchApply(&document, forward, nullptr) == jnode_PatchOk &&
                     jnode_Compare(document, to, 1);
  const bool again = jnode_PatchApply(&document, back, nullptr) == jnode_PatchOk &&
                     jnode_Compare(document, from, 1);
  if (texts.operations == 0 || !there || !again) {
    state.SkipWithError("patch does not lead to the edited document and back");
  } else {
    for (auto _ : state) {
      // The two calls have to alternate, since each patch was made for the document that the other
      // one leaves behind.
      benchmark::DoNotOptimize(jnode_PatchApply(&document, forward, nullptr));
      benchmark::DoNotOptimize(jnode_PatchApply(&document, back, nullptr));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * texts.operations));
  }
  // The list is built after the loop, so it takes the current value of "document", whose address
  // was handed to the apply calls. Both the skipped and the timed path end here.
  for (jnode* tree : {back, forward, to, from, document}) jnode_Delete(tree);
}

void apply_nlohmann(benchmark::State& state, const PatchPair* pair) {
  const ApplyTexts texts = patches_of(*pair);
  // Tested before the patch texts are parsed, because they are empty in this case and the parse
  // would throw.
  if (texts.operations == 0) {
    state.SkipWithError("no patch to apply");
    return;
  }
  nlohmann::json document = nlohmann::json::parse(pair->from);
  // A deep copy taken before the first patch, so it keeps the original state to compare with.
  const nlohmann::json from = document;
  const nlohmann::json to = nlohmann::json::parse(pair->to);
  const nlohmann::json forward = nlohmann::json::parse(texts.forward);
  const nlohmann::json back = nlohmann::json::parse(texts.back);
  document.patch_inplace(forward);
  const bool there = document == to;
  document.patch_inplace(back);
  if (!there || document != from) {
    state.SkipWithError("patch does not lead to the edited document and back");
    return;
  }
  for (auto _ : state) {
    document.patch_inplace(forward);
    document.patch_inplace(back);
    // patch_inplace returns nothing that could be given to DoNotOptimize, so this makes the
    // compiler treat the document's memory as used.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * texts.operations));
}

// -------------------------------------------------------------- big file

std::string read_file(const char* path) {
  // Binary mode keeps the bytes as they are on disk. A file that cannot be opened yields an empty
  // string, the same as an empty file; bigfile_case reports both.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void bigfile_case(benchmark::State& state, const Input* in, unsigned flags) {
  const auto run = [in, flags] {
    jnode* tree = jnode_ParseWithFlags(in->text.data(), in->text.size(), nullptr, flags);
    jnode_Delete(tree);
    return tree != nullptr;
  };
  // An empty text is refused without a parse; otherwise one full untimed parse decides whether the
  // case runs.
  if (in->text.empty() || !run()) {
    state.SkipWithError("big file missing or rejected");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(run());
  report(state, in->text.size(), 0);
}

}  // namespace

// The cases run after this returns and keep addresses of elements of "inputs", so the vector must
// stay alive and must not be resized until they are done.
void register_paths(const std::vector<Input>& inputs) {
  for (const Input& in : inputs) {
    benchmark::RegisterBenchmark(("strict/rapidjson/" + in.name).c_str(), strict_rapidjson, &in);
  }
  const char* big = std::getenv("JNODE_BENCH_BIGFILE");
  // An unset and an empty variable are treated alike: no big file rows are registered.
  if (big != nullptr && *big != '\0') {
    // Static because the cases run later. The padded string stays empty, as these two rows read
    // only the plain text.
    static Input file{"bigfile", read_file(big), simdjson::padded_string()};
    benchmark::RegisterBenchmark("bigfile/jnode", bigfile_case, &file, 0u);
    benchmark::RegisterBenchmark("bigfile/jnode-strict", bigfile_case, &file, JNODE_PARSE_STRICT);
  }
  const Input* twitter = nullptr;
  for (const Input& in : inputs)
    if (in.name == "twitter") twitter = &in;
  if (twitter == nullptr) return;

  // Built once here: the cases keep pointers to them until the program ends.
  static PointerSet pointers{twitter, {}};
  // This tree serves only to collect the paths, which are copies and outlive it.
  jnode* root = jnode_ParseWithLength(twitter->text.data(), twitter->text.size());
  if (root != nullptr) pointers_below(root, "", pointers.paths);
  jnode_Delete(root);
  benchmark::RegisterBenchmark("pointer/jnode/twitter", pointer_jnode, &pointers);
  benchmark::RegisterBenchmark("pointer/nlohmann/twitter", pointer_nlohmann, &pointers);
  benchmark::RegisterBenchmark("pointer/rapidjson/twitter", pointer_rapidjson, &pointers);

  static const PatchPair pair{twitter->text, ten_edits(twitter->text)};
  benchmark::RegisterBenchmark("patch_diff/jnode/twitter", diff_jnode, &pair);
  benchmark::RegisterBenchmark("patch_diff/nlohmann/twitter", diff_nlohmann, &pair);
  benchmark::RegisterBenchmark("patch_apply/jnode/twitter", apply_jnode, &pair);
  benchmark::RegisterBenchmark("patch_apply/nlohmann/twitter", apply_nlohmann, &pair);
}

}  // namespace compare
