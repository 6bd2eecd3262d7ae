// Stands in for libFuzzer in the normal build: feeds every file named on the
// command line, or found below a named folder, to the target once, so that
// the committed seeds (and the benchmark corpora, when present) run as an
// ordinary test under whatever sanitizers the build uses. A missing path is
// reported and skipped, which lets the optional corpora folder be absent.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::filesystem::path> inputs_below(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> files;
  if (std::filesystem::is_regular_file(root)) {
    files.push_back(root);
  } else {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path root = argv[i];
    std::error_code error;
    if (!std::filesystem::exists(root, error)) {
      std::fprintf(stderr, "skipping %s: not found\n", argv[i]);
      continue;
    }
    for (const auto& file : inputs_below(root)) {
      std::ifstream in(file, std::ios::binary);
      const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
      // An empty input still needs a valid pointer.
      const uint8_t none = 0;
      const auto* data = bytes.empty() ? &none : reinterpret_cast<const uint8_t*>(bytes.data());
      LLVMFuzzerTestOneInput(data, bytes.size());
      ++replayed;
    }
  }
  std::fprintf(stderr, "replayed %zu inputs\n", replayed);
  return replayed == 0 ? 1 : 0;
}
