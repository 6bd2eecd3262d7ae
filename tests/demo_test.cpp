// The whole program: vsk_demo run in a fresh working directory prints the
// expected report and writes the expected definition file, byte for byte,
// and a second run leaves the same file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(Demo, PrintsTheReportAndWritesTheDefinitionFile) {
  std::string pattern = (fs::temp_directory_path() / "vsk_demo_XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path directory = pattern;
  const std::string expected_report = Slurp(fs::path(JNODE_TEST_DATA) / "vsk_demo.stdout");
  const std::string expected_file =
      Slurp(fs::path(JNODE_TEST_DATA) / "vsk_demo.struct_defination.json");
  ASSERT_EQ(expected_file.size(), 1160u);

  const std::string command =
      "cd '" + directory.string() + "' && " VSK_DEMO_LAUNCHER "'" VSK_DEMO "' > report.txt";
  for (int run = 1; run <= 2; ++run) {
    ASSERT_EQ(std::system(command.c_str()), 0) << "run " << run;
    EXPECT_EQ(Slurp(directory / "report.txt"), expected_report) << "run " << run;
    EXPECT_EQ(Slurp(directory / "struct_defination.json"), expected_file) << "run " << run;
  }
  fs::remove_all(directory);
}

}  // namespace
