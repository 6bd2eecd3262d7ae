// Fuzz target: number conversion against the C library. The leading run of
// number characters ('+', '-', digits, '.', 'e', 'E') of the input is read
// as one literal: kind, valueint, the bits of valuedouble and the end of the
// value must match strtod and strtoll on a NUL-terminated copy (an integer
// beyond the signed 64-bit range is a Number), through the reader and from
// the number module's scanner called directly, in both grammars (strict
// reading either refuses the literal or agrees). The first eight bytes, taken
// as the bits of a double, must print exactly as the first of "%1.15g",
// "%1.16g" and "%1.17g" whose text strtod reads back to the same double.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "fuzz_support.h"
#include "number.h"

namespace {

bool in_number_run(char c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

uint64_t bits_of(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

int64_t saturate(double d) {
  if (d >= 9223372036854775808.0) return INT64_MAX;
  if (d <= -9223372036854775808.0) return INT64_MIN;
  if (std::isnan(d)) return INT64_MIN;
  return static_cast<int64_t>(d);
}

void check_literal(const uint8_t* data, size_t size) {
  size_t length = 0;
  while (length < size && in_number_run(static_cast<char>(data[length]))) ++length;
  const char first = length == 0 ? '\0' : static_cast<char>(data[0]);
  if (!(first == '+' || first == '-' || (first >= '0' && first <= '9'))) return;

  const std::string literal(reinterpret_cast<const char*>(data), length);
  char* strtod_end = nullptr;
  const double want = std::strtod(literal.c_str(), &strtod_end);
  const size_t want_end = static_cast<size_t>(strtod_end - literal.c_str());

  const auto text = fuzz::exact_copy(data, length);
  const char* end = nullptr;
  jnode* item = jnode_ParseWithLengthOpts(text.get(), length, &end, 0);
  if (want_end == 0) {
    fuzz::require(item == nullptr, "a literal strtod refuses was read");
    const auto* const literal_start = reinterpret_cast<const unsigned char*>(text.get());
    const jnode_detail::scanned_number n = jnode_detail::scan_number(
        literal_start, literal_start + length, jnode_detail::number_mode::lenient);
    fuzz::require(n.fault == literal_start && n.kind == jnode_Invalid,
                  "the scanner read what strtod refuses");
    return;
  }
  fuzz::require(item != nullptr, "a literal strtod reads failed");
  fuzz::require(static_cast<size_t>(end - text.get()) == want_end, "end differs from strtod");
  fuzz::require(bits_of(item->valuedouble) == bits_of(want), "value differs from strtod");
  bool int_kind = literal.find_first_of(".eE") == std::string::npos;
  long long integer = 0;
  if (int_kind) {
    errno = 0;
    integer = std::strtoll(literal.c_str(), nullptr, 10);
    int_kind = errno != ERANGE;
  }
  if (int_kind) {
    fuzz::require(item->type == jnode_Int && item->valueint == integer,
                  "integer differs from strtoll");
  } else {
    fuzz::require(item->type == jnode_Number && item->valueint == saturate(want),
                  "Number kind or its saturated integer is wrong");
  }
  jnode_Delete(item);

  // The scanner itself, with no reader around it.
  const auto* const literal_start = reinterpret_cast<const unsigned char*>(text.get());
  using jnode_detail::number_mode;
  const jnode_detail::scanned_number lenient =
      jnode_detail::scan_number(literal_start, literal_start + length, number_mode::lenient);
  fuzz::require(lenient.fault == nullptr, "the scanner refused a literal strtod reads");
  fuzz::require(static_cast<size_t>(lenient.end - literal_start) == want_end,
                "scanner end differs");
  fuzz::require(bits_of(lenient.number) == bits_of(want), "scanner value differs from strtod");
  fuzz::require(lenient.kind == (int_kind ? jnode_Int : jnode_Number), "scanner kind differs");
  fuzz::require(lenient.integer == (int_kind ? integer : saturate(want)),
                "scanner integer differs");
  const jnode_detail::scanned_number strict =
      jnode_detail::scan_number(literal_start, literal_start + length, number_mode::strict);
  if (strict.fault != nullptr) {
    fuzz::require(strict.fault >= literal_start && strict.fault <= literal_start + length,
                  "strict fault outside the literal");
  } else {
    fuzz::require(strict.end == literal_start + length,
                  "a strict literal that leaves part of its run");
    fuzz::require(strict.kind == lenient.kind && strict.integer == lenient.integer &&
                      bits_of(strict.number) == bits_of(lenient.number) &&
                      strict.end == lenient.end,
                  "strict and lenient scans disagree");
  }
}

void check_printed(const uint8_t* data, size_t size) {
  if (size < 8) return;
  double d;
  std::memcpy(&d, data, sizeof d);
  if (!std::isfinite(d)) return;
  char want[32];
  for (const char* format : {"%1.15g", "%1.16g", "%1.17g"}) {
    std::snprintf(want, sizeof want, format, d);
    if (std::strtod(want, nullptr) == d) break;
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
