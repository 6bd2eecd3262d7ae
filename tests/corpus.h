// Loads the JSON corpora of the bench-data folder (path fixed at configure
// time). Tests and benchmarks skip with a clear message when it is absent.
#ifndef JNODE_TESTS_CORPUS_H
#define JNODE_TESTS_CORPUS_H

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace corpus {

struct File {
  std::string name;  // file name without folder, e.g. "twitter.json"
  std::string text;  // the whole file, byte for byte
};

inline std::string folder() {
#ifdef JNODE_BENCH_DATA
  return JNODE_BENCH_DATA;
#else
  return "../shared/bench-data";
#endif
}

inline bool available() { return std::filesystem::is_directory(folder()); }

inline std::string skip_message() {
  return "bench-data folder not found at " + folder() +
         " (set JNODE_BENCH_DATA to the corpora folder)";
}

// Every *.json file of the folder, sorted by name; empty when absent.
inline std::vector<File> load_all() {
  std::vector<File> files;
  if (!available()) return files;
  for (const auto& entry : std::filesystem::directory_iterator(folder())) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    files.push_back({entry.path().filename().string(), text.str()});
  }
  std::sort(files.begin(), files.end(),
            [](const File& a, const File& b) { return a.name < b.name; });
  return files;
}

}  // namespace corpus

#endif
