// Input made to be slow: 100 000 object keys that collide under an
// unseeded FNV-1a hash beside as many random keys (duplicate-key check,
// patch diff, merge patch diff; the random rows are also the diffs of
// 100 000-member objects), those objects in "test" and the merge apply
// beside parsing them, and the nested case of 998
// arrays over a 3 000-member object. jnode only: the rows are meant to be
// read against each other (colliding against random, each job against the
// parse of its input).
#include <string>
#include <vector>

#include "colliding_keys.h"
#include "compare.h"
#include "jnode/jnode.h"
#include "jnode/patch.h"

namespace compare {
namespace {

constexpr size_t kMembers = 100000;

jnode* parse(const std::string& text) { return jnode_ParseWithLength(text.data(), text.size()); }

// An object as text and parsed, the same members in the reverse order,
// and those with one member changed in the middle.
struct Pair {
  std::string text;
  jnode* from;
  jnode* same;
  jnode* to;
};

Pair make_pair(const std::vector<std::string>& keys) {
  Pair pair{colliding_keys::ObjectText(keys), nullptr, jnode_CreateObject(), jnode_CreateObject()};
  pair.from = parse(pair.text);
  for (size_t i = keys.size(); i-- > 0;) {
    const auto value = static_cast<int64_t>(i);
    jnode_AddIntToObject(pair.same, keys[i].c_str(), value);
    jnode_AddIntToObject(pair.to, keys[i].c_str(), i == keys.size() / 2 ? -1 : value);
  }
  return pair;
}

const Pair& pair_of(bool colliding) {
  static const Pair random = make_pair(colliding_keys::Random(kMembers));
  static const Pair flood = make_pair(colliding_keys::Make(kMembers, colliding_keys::kFnv64Low));
  return colliding ? flood : random;
}

const std::string& unique_text(bool colliding) {
  static const std::string random = colliding_keys::ObjectText(colliding_keys::Random(kMembers));
  static const std::string flood =
      colliding_keys::ObjectText(colliding_keys::Make(kMembers, colliding_keys::kFnv32));
  return colliding ? flood : random;
}

void keys_parse(benchmark::State& state, bool colliding, unsigned flags) {
  const std::string& text = unique_text(colliding);
  for (auto _ : state) {
    jnode* tree = jnode_ParseWithFlags(text.data(), text.size(), nullptr, flags);
    if (tree == nullptr) {
      state.SkipWithError("parse failed");
      return;
    }
    jnode_Delete(tree);
  }
  report(state, text.size(), 0);
}

template <jnode* (*Diff)(const jnode*, const jnode*)>
void diff_case(benchmark::State& state, bool colliding) {
  const Pair& pair = pair_of(colliding);
  for (auto _ : state) {
    jnode* patch = Diff(pair.from, pair.to);
    if (patch == nullptr) {
      state.SkipWithError("diff failed");
      return;
    }
    jnode_Delete(patch);
  }
  report(state, pair.text.size(), 0);
}

void large_parse(benchmark::State& state) {
  const Pair& pair = pair_of(false);
  for (auto _ : state) jnode_Delete(parse(pair.text));
  report(state, pair.text.size(), 0);
}

// "test" of the whole document against an equal object in another order.
void large_test(benchmark::State& state) {
  const Pair& pair = pair_of(false);
  jnode* document = parse(pair.text);
  jnode* patch = jnode_CreateArray();
  jnode* operation = jnode_CreateObject();
  jnode_AddStringToObject(operation, "op", "test");
  jnode_AddStringToObject(operation, "path", "");
  jnode* value = jnode_Duplicate(pair.same, 1);
  jnode_AddItemToObject(operation, "value", value);
  jnode_AddItemToArray(patch, operation);
  for (auto _ : state) {
    if (jnode_PatchApply(&document, patch, nullptr) != jnode_PatchOk) {
      state.SkipWithError("test failed");
      break;
    }
  }
  report(state, pair.text.size(), 0);
  jnode_Delete(patch);
  jnode_Delete(document);
}

// A merge patch setting every member again, applied over and over: each
// run replaces all 100 000 members.
void large_merge_apply(benchmark::State& state) {
  const Pair& pair = pair_of(false);
  jnode* document = parse(pair.text);
  for (auto _ : state) {
    if (jnode_MergePatchApply(&document, pair.to) != jnode_PatchOk) {
      state.SkipWithError("merge failed");
      break;
    }
  }
  report(state, pair.text.size(), 0);
  jnode_Delete(document);
}

// 998 arrays, each [inner, 0], around an object of 3 000 members; the two
// texts differ in one member of the innermost object.
std::string nested_text(int changed) {
  std::string object = "{";
  for (int i = 0; i < 3000; ++i) {
    if (i != 0) object += ',';
    object += "\"m" + std::to_string(i) + "\":" + std::to_string(i == 1500 ? changed : i);
  }
  object += '}';
  std::string text;
  for (int i = 0; i < 998; ++i) text += '[';
  text += object;
  for (int i = 0; i < 998; ++i) text += ",0]";
  return text;
}

void nested_diff(benchmark::State& state, bool merge) {
  static const std::string a = nested_text(-1);
  static const std::string b = nested_text(-2);
  jnode* from = parse(a);
  jnode* to = parse(b);
  for (auto _ : state) {
    jnode* patch = merge ? jnode_MergePatchDiff(from, to) : jnode_PatchDiff(from, to);
    if (patch == nullptr) {
      state.SkipWithError("diff failed");
      break;
    }
    jnode_Delete(patch);
  }
  report(state, a.size(), 0);
  jnode_Delete(to);
  jnode_Delete(from);
}

void nested_parse(benchmark::State& state) {
  static const std::string a = nested_text(-1);
  for (auto _ : state) jnode_Delete(parse(a));
  report(state, a.size(), 0);
}

}  // namespace

void register_hostile() {
  for (bool colliding : {false, true}) {
    const std::string keys = colliding ? "colliding" : "random";
    benchmark::RegisterBenchmark(("hostile/parse/" + keys).c_str(), keys_parse, colliding, 0u)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("hostile/parse-unique-keys/" + keys).c_str(), keys_parse,
                                 colliding, static_cast<unsigned>(JNODE_PARSE_UNIQUE_KEYS))
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("hostile/patch-diff/" + keys).c_str(),
                                 diff_case<jnode_PatchDiff>, colliding)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("hostile/merge-patch-diff/" + keys).c_str(),
                                 diff_case<jnode_MergePatchDiff>, colliding)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("large/parse", large_parse)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("large/test", large_test)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("large/merge-apply", large_merge_apply)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("nested/parse", nested_parse)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("nested/patch-diff", nested_diff, false)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("nested/merge-patch-diff", nested_diff, true)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace compare
