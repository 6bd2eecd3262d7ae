// The warnings the demonstration converters and self-tests print, with the
// line taken from the converter source itself so that expectations follow
// the source as it is edited. Needs JNODE_SOURCE_DIR.
#ifndef JNODE_TESTS_DEMO_WARNINGS_H
#define JNODE_TESTS_DEMO_WARNINGS_H

#include <fstream>
#include <string>

namespace demo_warnings {

constexpr const char* kSource = "demo/mc_usr_def.cpp";

// The number of the first line of `kSource` holding `needle`; 0 when none.
inline int LineOf(const std::string& needle) {
  std::ifstream in(std::string(JNODE_SOURCE_DIR) + "/" + kSource);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.find(needle) != std::string::npos) return number;
  }
  return 0;
}

inline std::string Place(const char* function, int line) {
  return std::string("[FUNCTION:") + function + ", FILE:" + kSource +
         ", LINE:" + std::to_string(line) + "]\n";
}

// The warning of the reader step that looks `key` up.
inline std::string InvalidElement(const char* key, const char* function) {
  const int line = LineOf(std::string("in.get(VSK_MEMBER(*rec, ") + key + "));");
  return std::string("\nWARNING: Invalid json element(") + key + "). " + Place(function, line);
}

// The warning vsk_test2 prints naming `name`.
inline std::string NullPointer(const char* name) {
  const int line = LineOf(std::string("vsk::warn_null_pointer(\"") + name + "\"");
  return std::string("\nWARNING: Null pointer accured(") + name + "). " + Place("vsk_test2", line);
}

}  // namespace demo_warnings

#endif
