// Fuzz target: number conversion against the C library. The leading run of
// number characters ('+', '-', digits, '.', 'e', 'E') of the input is read
// as one literal: kind, valueint, the bits of valuedouble and the end of the
// value must match strtod and strtoll on a NUL-terminated copy (an integer
// beyond the signed 64-bit range is a Number). The first eight bytes, taken
// as the bits of a double, must print exactly as "%1.15g" does when that
// text reads back equal under the double equality rule, else as "%1.17g".
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "number_oracle.h"

namespace {

bool in_number_run(char c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

void check_literal(const uint8_t* data, size_t size) {
  size_t length = 0;
  while (length < size && in_number_run(static_cast<char>(data[length]))) ++length;
  const std::string literal(reinterpret_cast<const char*>(data), length);
  const number_oracle::Outcome want = number_oracle::expected(literal);
  const number_oracle::Outcome got = number_oracle::actual(literal);
  if (!want.ok) {
    fuzz::require(!got.ok, "a literal strtod refuses was read");
    return;
  }
  fuzz::require(got == want, "kind, value or end differs from strtod/strtoll");
}

bool equal_doubles(double a, double b) {
  if (std::isinf(a) || std::isinf(b)) return a == b;
  const double larger = std::fabs(a) > std::fabs(b) ? std::fabs(a) : std::fabs(b);
  return std::fabs(a - b) <= larger * 0x1p-52;
}

void check_printed(const uint8_t* data, size_t size) {
  if (size < 8) return;
  double d;
  std::memcpy(&d, data, sizeof d);
  if (!std::isfinite(d)) return;
  char want[32];
  std::snprintf(want, sizeof want, "%1.15g", d);
  double back = 0.0;
  if (std::sscanf(want, "%lg", &back) != 1 || !equal_doubles(back, d)) {
    std::snprintf(want, sizeof want, "%1.17g", d);
  }
  jnode* item = jnode_CreateNumber(d);
  fuzz::require(item != nullptr, "creating a number failed");
  char got[64];
  fuzz::require(jnode_PrintPreallocated(item, got, sizeof got, 0) == 1, "printing a number failed");
  fuzz::require(std::strcmp(got, want) == 0, "printed number differs from the printf route");
  jnode_Delete(item);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check_literal(data, size);
  check_printed(data, size);
  return 0;
}
