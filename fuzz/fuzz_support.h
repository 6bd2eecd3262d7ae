// What the fuzz targets share: a failure that stops the run (libFuzzer and the
// replay driver both treat abort as a finding), the sibling-list checker,
// exact and value-level tree predicates, and owned copies of the input with
// the exact size the target wants, so that the sanitizers see every byte read
// beyond it. No test framework here: targets must run inside libFuzzer.
#ifndef JNODE_FUZZ_FUZZ_SUPPORT_H
#define JNODE_FUZZ_FUZZ_SUPPORT_H

#include <strings.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "jnode/jnode.h"
#include "list_check.h"

namespace fuzz {

// Reports a broken property and aborts, so that the input is kept as a crash.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz property violated: %s\n", what);
  std::abort();
}

// Reads the input a byte at a time; exhausted input reads as zero (for the
// targets whose bytes are a program of edits).
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool more() const { return pos_ < size_; }
  uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

inline void require(bool ok, const char* what) {
  if (!ok) fail(what);
}

// The input in a heap block of exactly `size` bytes (no terminator).
inline std::unique_ptr<char[]> exact_copy(const uint8_t* data, size_t size) {
  std::unique_ptr<char[]> block(new char[size == 0 ? 1 : size]);
  if (size != 0) std::memcpy(block.get(), data, size);
  return block;
}

// The input followed by one NUL, in a block of exactly `size` + 1 bytes.
inline std::unique_ptr<char[]> terminated_copy(const uint8_t* data, size_t size) {
  std::unique_ptr<char[]> block(new char[size + 1]);
  if (size != 0) std::memcpy(block.get(), data, size);
  block[size] = '\0';
  return block;
}

// Every item of a tree (not descending into references, whose lists belong to
// someone else), in depth-first order, with its parent (null for the root).
struct Visit {
  jnode* item;
  jnode* parent;
};

inline std::vector<Visit> walk(jnode* root) {
  std::vector<Visit> out;
  if (root == nullptr) return out;
  std::vector<Visit> pending{{root, nullptr}};
  while (!pending.empty()) {
    Visit v = pending.back();
    pending.pop_back();
    out.push_back(v);
    if (v.item->type & jnode_Reference) continue;
    std::vector<Visit> children;
    for (jnode* c = v.item->child; c != nullptr; c = c->next) children.push_back({c, v.item});
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(*it);
  }
  return out;
}

// Nesting depth: 1 for a scalar, containers add one (references included).
inline size_t depth(const jnode* root) {
  size_t deepest = 0;
  std::vector<std::pair<const jnode*, size_t>> pending{{root, 1}};
  while (!pending.empty()) {
    auto [item, level] = pending.back();
    pending.pop_back();
    if (item == nullptr) continue;
    if (level > deepest) deepest = level;
    for (const jnode* c = item->child; c != nullptr; c = c->next) pending.push_back({c, level + 1});
  }
  return deepest;
}

// The sibling-list invariant over a whole tree (a root in no list).
inline bool lists_are_sound(const jnode* root) { return ListFault(root) == nullptr; }

inline int kind(const jnode* item) { return item->type & 0xFF; }

// True when jnode_Compare can be expected to find a tree equal to a faithful
// copy of itself: every number finite (infinities print as null), and every
// object's members keyed and unique under the chosen key matching (a lookup
// finds only the first of two equal keys).
inline bool comparable(const jnode* root, bool case_sensitive) {
  if (root == nullptr) return false;
  std::vector<const jnode*> pending{root};
  while (!pending.empty()) {
    const jnode* item = pending.back();
    pending.pop_back();
    const int k = kind(item);
    if (k == jnode_Invalid) return false;
    if (k == jnode_Number && !std::isfinite(item->valuedouble)) return false;
    if ((k == jnode_String || k == jnode_Raw) && item->valuestring == nullptr) return false;
    if (k == jnode_Object) {
      std::vector<const char*> keys;
      for (const jnode* c = item->child; c != nullptr; c = c->next) {
        if (c->string == nullptr) return false;
        for (const char* other : keys) {
          const bool same = case_sensitive ? std::strcmp(other, c->string) == 0
                                           : strcasecmp(other, c->string) == 0;
          if (same) return false;
        }
        keys.push_back(c->string);
      }
    }
    for (const jnode* c = item->child; c != nullptr; c = c->next) pending.push_back(c);
  }
  return true;
}

// True when the tree holds a Number negative zero: it prints as "-0", which
// reads back as the Int 0, so such a tree is one reprint away from its fixed
// point.
inline bool has_negative_zero(const jnode* root) {
  std::vector<const jnode*> pending{root};
  while (!pending.empty()) {
    const jnode* item = pending.back();
    pending.pop_back();
    if (item == nullptr) continue;
    if (kind(item) == jnode_Number && item->valuedouble == 0.0 && std::signbit(item->valuedouble))
      return true;
    for (const jnode* c = item->child; c != nullptr; c = c->next) pending.push_back(c);
  }
  return false;
}

// Byte-exact structural identity: same kinds, values, texts and keys in the
// same order. Stronger than jnode_Compare, for transformations that must not
// change the tree at all.
inline bool same_tree(const jnode* a, const jnode* b) {
  std::vector<std::pair<const jnode*, const jnode*>> pending{{a, b}};
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    if (x == nullptr || y == nullptr) {
      if (x != y) return false;
      continue;
    }
    if (kind(x) != kind(y) || x->valueint != y->valueint) return false;
    if (std::memcmp(&x->valuedouble, &y->valuedouble, sizeof(double)) != 0) return false;
    auto same_text = [](const char* p, const char* q) {
      return (p == nullptr || q == nullptr) ? p == q : std::strcmp(p, q) == 0;
    };
    if (!same_text(x->valuestring, y->valuestring) || !same_text(x->string, y->string))
      return false;
    const jnode* cx = x->child;
    const jnode* cy = y->child;
    for (; cx != nullptr && cy != nullptr; cx = cx->next, cy = cy->next)
      pending.push_back({cx, cy});
    if (cx != nullptr || cy != nullptr) return false;
  }
  return true;
}

// Printed text as a string; empty optional-like flag through `ok`.
inline std::string take_text(char* text, bool* ok) {
  *ok = text != nullptr;
  std::string out = text != nullptr ? std::string(text) : std::string();
  jnode_free(text);
  return out;
}

}  // namespace fuzz

#endif
