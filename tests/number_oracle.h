// The number reader's oracle, shared by the number tests and the number fuzz
// target: what the reader must make of one literal, decided by the C
// library's strtod and strtoll on a NUL-terminated copy, and what it does
// make of it from a block of exactly the literal's length.
#ifndef JNODE_TESTS_NUMBER_ORACLE_H
#define JNODE_TESTS_NUMBER_ORACLE_H

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "jnode/jnode.h"

namespace number_oracle {

struct Outcome {
  bool ok = false;
  int kind = 0;
  int64_t valueint = 0;
  uint64_t double_bits = 0;
  size_t advance = 0;  // cursor advance on success, failure position otherwise

  bool operator==(const Outcome&) const = default;
};

inline uint64_t bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

inline std::string describe(const Outcome& o) {
  char text[160];
  std::snprintf(text, sizeof text, "ok=%d kind=%d valueint=%lld bits=%016llx advance=%zu", o.ok,
                o.kind, static_cast<long long>(o.valueint),
                static_cast<unsigned long long>(o.double_bits), o.advance);
  return text;
}

inline int64_t saturate(double d) {
  if (d >= 9223372036854775808.0) return INT64_MAX;
  if (d <= -9223372036854775808.0) return INT64_MIN;
  if (std::isnan(d)) return INT64_MIN;
  return static_cast<int64_t>(d);
}

// What the reader must do with `literal` as a whole text: a number starts
// only at a sign or digit; strtod decides the advance; the kind follows the
// characters of the literal (all of them belong to the scanner's run) and,
// for an integer, whether strtoll finds it inside the signed 64-bit range.
inline Outcome expected(const std::string& literal) {
  Outcome o;
  const char first = literal.empty() ? '\0' : literal[0];
  if (!(first == '+' || first == '-' || (first >= '0' && first <= '9'))) return o;
  const char* const text = literal.c_str();
  char* end = nullptr;
  const double number = std::strtod(text, &end);
  if (end == text) return o;
  o.ok = true;
  o.double_bits = bits(number);
  o.advance = static_cast<size_t>(end - text);
  if (literal.find_first_of(".eE") == std::string::npos) {
    errno = 0;
    const long long integer = std::strtoll(text, nullptr, 10);
    if (errno != ERANGE) {
      o.kind = jnode_Int;
      o.valueint = integer;
      return o;
    }
  }
  // Also an integer literal beyond the signed 64-bit range: clamping it
  // would change its value.
  o.kind = jnode_Number;
  o.valueint = saturate(number);
  return o;
}

// The reader's result, from a heap block of exactly the literal's length.
inline Outcome actual(const std::string& literal) {
  std::unique_ptr<char[]> block(new char[literal.size() + 1]);
  std::memcpy(block.get(), literal.data(), literal.size());
  const char* end = nullptr;
  jnode* root = jnode_ParseWithLengthOpts(block.get(), literal.size(), &end, 0);
  Outcome o;
  o.advance = static_cast<size_t>(end - block.get());
  if (root != nullptr) {
    o.ok = true;
    o.kind = root->type;
    o.valueint = root->valueint;
    o.double_bits = bits(root->valuedouble);
    jnode_Delete(root);
  }
  return o;
}

}  // namespace number_oracle

#endif  // JNODE_TESTS_NUMBER_ORACLE_H
