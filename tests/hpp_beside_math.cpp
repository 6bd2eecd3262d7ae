// The C++ header beside the standard headers that declare the C library's
// Bessel functions (jn among them) and everything that pulls them in.
#include <cmath>
#include <complex>
#include <math.h>
#include <random>

#include "jnode/jnode.hpp"

int hpp_beside_math_uses() {
  jnpp::tree root = jnpp::parse("[1]");
  return root != nullptr && std::isfinite(jn(1, 0.5)) ? 0 : 1;
}
