// Parses a settings text with the C++ helpers of jnode.hpp, looks members up,
// walks an array, and reports where a broken text fails as line and column.
#include <cstdio>
#include <string_view>

#include "jnode/jnode.hpp"

namespace {

constexpr std::string_view kSettings = R"({
  "name": "sensor-7",
  "interval": 30,
  "thresholds": [1.5, 2.25, 4],
  "enabled": true
})";

// The value after "interval" lacks its colon.
constexpr std::string_view kBroken = R"({
  "name": "sensor-7",
  "interval" 30
})";

bool show(const jnode* settings) {
  // Lookup ignores letter case unless asked otherwise.
  const char* name = jnode_GetStringValue(jnode_GetObjectItem(settings, "NAME"));
  const jnode* interval = jnode_GetObjectItemCaseSensitive(settings, "interval");
  if (name == nullptr || !jnode_IsInt(interval)) return false;
  std::printf("name %s, every %lld s, enabled: %s\n", name,
              static_cast<long long>(interval->valueint),
              jnode_IsTrue(jnode_GetObjectItem(settings, "enabled")) ? "yes" : "no");

  // 4 has no fraction, so it is an Int item; valuedouble is set for both kinds.
  std::printf("thresholds:");
  for (const jnode* threshold : jnpp::children(jnode_GetObjectItem(settings, "thresholds"))) {
    std::printf(" %g%s", threshold->valuedouble, jnode_IsInt(threshold) ? " (int)" : "");
  }
  std::printf("\n");
  return true;
}

}  // namespace

int main() {
  const jnpp::tree settings = jnpp::parse(kSettings);
  if (!settings || !show(settings.get())) return 1;

  const jnpp::tree broken = jnpp::parse(kBroken);
  size_t line = 0;
  size_t column = 0;
  // The location is computed from the failed text, which is still alive here.
  if (broken || !jnode_GetErrorLocation(&line, &column)) return 1;
  std::printf("broken text: error at line %zu, column %zu ('%c')\n", line, column,
              *jnode_GetErrorPtr());
  return 0;
}
