// Object keys that all collide under an unseeded FNV-1a hash, for the tests
// and benchmarks of hash flooding. The low 32 bits of FNV-1a depend only on
// the low 32 bits of its state, so two blocks of text that lead from one
// state to the same low bits (found by a birthday search) can be chained:
// with t such pairs, every one of the 2^t keys made of one block from each
// pair ends in the same low 32 bits, and lands in one slot of any table of
// up to 2^32 slots whose index is taken from them.
#ifndef JNODE_TESTS_COLLIDING_KEYS_H
#define JNODE_TESTS_COLLIDING_KEYS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace colliding_keys {

// An FNV-1a variant by its offset basis and prime, both cut to 32 bits:
// the 32-bit hash, or the low half of the 64-bit one.
struct Fnv {
  uint32_t basis;
  uint32_t prime;
};
constexpr Fnv kFnv32 = {0x811c9dc5u, 0x01000193u};
constexpr Fnv kFnv64Low = {0x84222325u, 0x000001b3u};  // of 0xcbf29ce484222325, 0x100000001b3

inline uint32_t Step(const Fnv& fnv, uint32_t state, const std::string& text) {
  for (unsigned char c : text) state = (state ^ c) * fnv.prime;
  return state;
}

// The n-th block of four letters and digits.
inline std::string Block(uint64_t n) {
  static const char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string block(4, 'a');
  for (char& c : block) {
    c = kAlphabet[n % 62];
    n /= 62;
  }
  return block;
}

// `count` distinct keys, all with the same low 32 bits of `fnv`.
inline std::vector<std::string> Make(size_t count, const Fnv& fnv = kFnv32) {
  std::vector<std::pair<std::string, std::string>> pairs;
  uint32_t state = fnv.basis;
  uint64_t x = 88172645463325252ULL;
  while ((size_t{1} << pairs.size()) < count) {
    // Blocks drawn at random meet sooner than counted ones, whose low
    // bits move in step.
    std::unordered_map<uint32_t, std::string> seen;
    for (;;) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      std::string block = Block(x);
      const uint32_t after = Step(fnv, state, block);
      const auto [it, added] = seen.emplace(after, block);
      if (!added && it->second != block) {
        pairs.emplace_back(it->second, std::move(block));
        state = after;
        break;
      }
    }
  }
  std::vector<std::string> keys;
  keys.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    std::string key;
    for (size_t bit = 0; bit < pairs.size(); ++bit) {
      key += (i >> bit) & 1 ? pairs[bit].second : pairs[bit].first;
    }
    keys.push_back(std::move(key));
  }
  return keys;
}

// `count` distinct keys of the same length as Make's, with nothing in
// common: the control for Make.
inline std::vector<std::string> Random(size_t count, uint64_t seed = 1) {
  std::vector<std::string> keys;
  keys.reserve(count);
  size_t blocks = 1;
  while ((size_t{1} << blocks) < count) ++blocks;
  uint64_t x = seed * 0x9e3779b97f4a7c15ULL + 1;
  for (size_t i = 0; i < count; ++i) {
    std::string key = Block(i);  // distinct by its first block
    for (size_t b = 1; b < blocks; ++b) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      key += Block(x % (62ULL * 62 * 62 * 62));
    }
    keys.push_back(std::move(key));
  }
  return keys;
}

// An object text with one member per key: "key": i.
inline std::string ObjectText(const std::vector<std::string>& keys) {
  std::string text = "{";
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i != 0) text += ',';
    text += '"' + keys[i] + "\":" + std::to_string(i);
  }
  return text + "}";
}

}  // namespace colliding_keys

#endif  // JNODE_TESTS_COLLIDING_KEYS_H
