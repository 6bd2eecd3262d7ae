// The definition file self-tests: vsk_test2 against crafted definition files
// (its failure table, entries it skips, keys in capitals, duplicates,
// reordered members, null values) and vsk_test's own failure, each in a
// fresh working directory.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "demo_warnings.h"
#include "mc_usr_def.h"

namespace {

namespace fs = std::filesystem;
using demo_warnings::InvalidElement;
using demo_warnings::NullPointer;

// Relative on purpose: it resolves against the working directory, so once SetUp has moved into the
// temporary directory, the tests and the functions they call all meet on a file there.
constexpr const char* kFile = "struct_defination.json";

// Expected texts are compared byte for byte, tabs and newlines included. Arrays of numbers stay on
// one line, while arrays of objects break across lines.
const std::string kZeroBaseOrdr =
    "{\n\t\"taskSqno\":\t0,\n\t\"taskSqnoArray\":\t[0, "
    "0],\n\t\"price\":\t0,\n\t\"priceArray\":\t[0, "
    "0]\n}";
// The members stand in the order the conversion back writes them, so input with another key case
// or member order is still expected to come out as this text.
const std::string kBaseOrdr =
    "{\n\t\"taskSqno\":\t3,\n\t\"taskSqnoArray\":\t[1, "
    "2],\n\t\"price\":\t1.5,\n\t\"priceArray\":\t["
    "0.5, 2]\n}";
const std::string kZeroBaseOrdrArray =
    "{\n\t\"mcBaseOrdrArray\":\t[{\n\t\t\t\"taskSqno\":\t0,\n\t\t\t\"taskSqnoArray\":\t[0, "
    "0],\n\t\t\t\"price\":\t0,\n\t\t\t\"priceArray\":\t[0, 0]\n\t\t}, {\n\t\t\t\"taskSqno\":\t0,"
    "\n\t\t\t\"taskSqnoArray\":\t[0, 0],\n\t\t\t\"price\":\t0,\n\t\t\t\"priceArray\":\t[0, "
    "0]\n\t\t}]\n}";

struct Result {
  int status;
  std::string output;
};

// Runs every test in a fresh temporary working directory.
class SelfTest : public testing::Test {
 protected:
  // The old directory is saved before anything can fail, because TearDown returns to it. A failed
  // mkdtemp leaves SetUp before the directory change, and the test body is then not run.
  void SetUp() override {
    previous_ = fs::current_path();
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a mutable string;
    // afterwards it holds the real directory name.
    std::string pattern = (fs::temp_directory_path() / "vsk_selftest_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    fs::current_path(directory_);
  }
  void TearDown() override {
    // Step out first, so that the directory being removed is no longer the working directory of
    // the process.
    fs::current_path(previous_);
    fs::remove_all(directory_);
  }

  static void WriteDefinitions(const std::string& text) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the reader opens it. Opening also truncates, so a shorter text leaves no tail of
    // an earlier one.
    std::ofstream(kFile, std::ios::binary) << text;
  }

  static Result ReadDefinitions() {
    testing::internal::CaptureStdout();
    // The call needs its own statement between starting and ending the capture; the captured text
    // is fetched only after the reader has returned.
    const int status = vsk_test2();
    return {status, testing::internal::GetCapturedStdout()};
  }

  // What vsk_test2 prints for `file` before the entries are searched.
  static std::string Head(const std::string& file, int size) {
    // The size is the length of the struct array, counted whether or not an entry matches: the
    // skipped table entry expects 5 with no report at all.
    return "\nstruct_defination.json:\n" + file + "\n\nsize:\n" + std::to_string(size) + "\n";
  }

  // What vsk_test2 prints for one converted entry. `between` is what the
  // reader prints while converting the value.
  static std::string Report(const char* type, const std::string& text1, const std::string& between,
                            const std::string& text2, int json_cmp) {
    // The raw strcmp result is printed, and its magnitude is up to the C library, so it is
    // computed here rather than written out. For "null" against an object text it is negative,
    // since 'n' sorts before '{'.
    const std::string name(type);
    return "\ntype:" + name + ":\n\nj2str:\n" + name + ": " + text1 + "\n" + between +
           "\nj2vsk:\n" + name + ": " + text2 + "\n\n" + name +
           ":strcmp:" + std::to_string(std::strcmp(text1.c_str(), text2.c_str())) + "\n" + name +
           ":json_cmp:" + std::to_string(json_cmp) + "\n\n\n";
  }

 private:
  fs::path previous_;
  fs::path directory_;
};

TEST_F(SelfTest, ReaderFailuresAndSkippedEntries) {
  struct Case {
    const char* name;
    // No value means the file does not exist, which is different from an empty string, a file of
    // zero length: the first expects status 1, the second -1.
    std::optional<std::string> file;
    int status;
    std::string output;
  };
  // Five entries that each miss: an unknown type, a type name in the wrong case, a numeric type,
  // no type, and a null type. Keys match in any case, but type names do not.
  const std::string skipped =
      R"({"struct": [{"type": "void*", "value": null}, {"type": "mcbaseordrt", "value": {}},)"
      R"( {"type": 5, "value": {}}, {"value": {}}, {"type": null}]})";
  const std::string no_value = R"({"struct": [{"type": "McBaseOrdrT"}]})";
  const Case cases[] = {
      {"no file", std::nullopt, 1, ""},
      {"empty file", "", -1, "\nstruct_defination.json:\n\n" + NullPointer("json_obj")},
      {"not JSON", "[1,", -1, "\nstruct_defination.json:\n[1,\n" + NullPointer("json_obj")},
      {"no struct", "{}", -1, "\nstruct_defination.json:\n{}\n" + NullPointer("json_struct")},
      {"struct in capitals", R"({"STRUCT": []})", 0, Head(R"({"STRUCT": []})", 0)},
      {"no entry matches", skipped, 0, Head(skipped, 5)},
      {"entry without value", no_value, 0, Head(no_value, 1) + "\ntype:McBaseOrdrT:\n"},
  };
  for (const Case& c : cases) {
    // Clears what the previous case wrote, so the missing-file case holds wherever it stands in
    // the table. Removing a file that is not there is no error.
    fs::remove(kFile);
    if (c.file) WriteDefinitions(*c.file);
    const Result result = ReadDefinitions();
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(result.output, c.output) << c.name;
  }
}

TEST_F(SelfTest, ReaderConvertsWhatItFinds) {
  struct Case {
    const char* name;
    std::string file;
    // Entries in the struct array, not reports expected: the duplicates case has 2 entries and one
    // report.
    int entries;
    std::string reports;  // everything after the size line
  };
  const std::string capitals =
      R"({"STRUCT": [{"TYPE": "McBaseOrdrT", "VALUE": {"TASKSQNO": 3, "TASKSQNOARRAY": [1, 2],)"
      R"( "PRICE": 1.5, "PRICEARRAY": [0.5, 2]}}]})";
  // The first text prints the tree as it was read, so it keeps the capitals of the file, while the
  // text converted back uses the usual key names.
  const std::string capitals_text =
      "{\n\t\"TASKSQNO\":\t3,\n\t\"TASKSQNOARRAY\":\t[1, 2],\n\t\"PRICE\":\t1.5,\n\t\"PRICEARRAY\":"
      "\t[0.5, 2]\n}";
  // The second entry has the same type and an empty value. It adds to the size but gets no report,
  // which shows that the first match is the one converted.
  const std::string duplicates =
      R"({"struct": [{"type": "McBaseOrdrT", "value": {"taskSqno": 3, "taskSqnoArray": [1, 2],)"
      R"( "price": 1.5, "priceArray": [0.5, 2]}}, {"type": "McBaseOrdrT", "value": {}}]})";
  // Member order changes the text but not the tree comparison: strcmp is nonzero, as "price" comes
  // before "taskSqno", while json_cmp is still 1.
  const std::string reordered =
      R"({"struct": [{"type": "McBaseOrdrT", "value": {"price": 1.5, "taskSqno": 3,)"
      R"( "priceArray": [0.5, 2], "taskSqnoArray": [1, 2]}}]})";
  const std::string reordered_text =
      "{\n\t\"price\":\t1.5,\n\t\"taskSqno\":\t3,\n\t\"priceArray\":\t[0.5, "
      "2],\n\t\"taskSqnoArray\":"
      "\t[1, 2]\n}";
  // A null value still yields a zeroed struct and a report. The two types with a nested element
  // also print a message naming that element, and json_cmp is 0 because null is not an object.
  const std::string nulls =
      R"({"struct": [{"type": "McBaseOrdrT", "value": null},)"
      R"( {"type": "McBaseOrdrArrayT", "value": null}, {"type": "McOcoBaseOrdrT", "value": null}]})";
  // The outer member is the one reported as invalid; the array inside it comes out zeroed without
  // a message of its own.
  const std::string zero_oco =
      "{\n\t\"mcBaseOrdrAry\":\t{\n\t\t\"mcBaseOrdrArray\":\t[{\n\t\t\t\t"
      "\"taskSqno\":\t0,\n\t\t\t\t\"taskSqnoArray\":\t[0, 0],\n\t\t\t\t"
      "\"price\":\t0,\n\t\t\t\t\"priceArray\":\t[0, 0]\n\t\t\t}, {\n\t\t\t\t"
      "\"taskSqno\":\t0,\n\t\t\t\t\"taskSqnoArray\":\t[0, 0],\n\t\t\t\t"
      "\"price\":\t0,\n\t\t\t\t\"priceArray\":\t[0, 0]\n\t\t\t}]\n\t},\n\t"
      "\"pUsrDef\":\t0\n}";
  const Case cases[] = {
      // Keys match in any case, so the value converts; the trees then differ
      // in key case, which the comparison minds.
      {"keys in capitals", capitals, 1, Report("McBaseOrdrT", capitals_text, "", kBaseOrdr, 0)},
      {"duplicate entries", duplicates, 2, Report("McBaseOrdrT", kBaseOrdr, "", kBaseOrdr, 1)},
      {"reordered members", reordered, 1, Report("McBaseOrdrT", reordered_text, "", kBaseOrdr, 1)},
      {"null values", nulls, 3,
       Report("McBaseOrdrT", "null", "", kZeroBaseOrdr, 0) +
           Report("McBaseOrdrArrayT", "null",
                  InvalidElement("mcBaseOrdrArray", "json_to_struct_McBaseOrdrArrayT"),
                  kZeroBaseOrdrArray, 0) +
           Report("McOcoBaseOrdrT", "null",
                  InvalidElement("mcBaseOrdrAry", "json_to_struct_McOcoBaseOrdrT"), zero_oco, 0)},
  };
  for (const Case& c : cases) {
    WriteDefinitions(c.file);
    const Result result = ReadDefinitions();
    EXPECT_EQ(result.status, 0) << c.name;
    EXPECT_EQ(result.output, Head(c.file, c.entries) + c.reports) << c.name;
  }
}

// A file whose length does not fit an int is not read at all.
TEST_F(SelfTest, ReaderRefusesAFileTooLongForAnInt) {
  WriteDefinitions("{}");
  // 3 << 30 is 3221225472, above the int maximum of 2147483647; the ull suffix keeps the shift
  // itself from overflowing. The valid "{}" at the start would otherwise parse.
  fs::resize_file(kFile, 3ull << 30);  // sparse: nothing is written
  const Result result = ReadDefinitions();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "");
}

TEST_F(SelfTest, WriterFailsWithoutAFile) {
  // A directory holding the file's name makes opening it for writing fail, even for a user whom
  // file permissions would not stop.
  fs::create_directory(kFile);
  testing::internal::CaptureStdout();
  EXPECT_EQ(vsk_test(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(SelfTest, WriterAndReaderAgree) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(vsk_test(), 0);
  // The text is dropped, but the call is required: it ends this capture before ReadDefinitions
  // starts its own, and two cannot be active at once.
  testing::internal::GetCapturedStdout();
  // Pins the exact length of the written file, so a change to the definitions or to the print
  // format shows up here.
  EXPECT_EQ(fs::file_size(kFile), 1160u);
  const Result result = ReadDefinitions();
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.output.find("\nsize:\n5\n"), std::string::npos);
  for (const char* type : {"McUsrInfoT", "McBaseOrdrT", "McBaseOrdrArrayT", "McOcoBaseOrdrT"}) {
    const std::string name(type);
    // The leading newline ties the match to the start of a line. Zero and 1 together mean that the
    // round trip gave identical text and an equal tree.
    EXPECT_NE(result.output.find("\n" + name + ":strcmp:0\n" + name + ":json_cmp:1\n"),
              std::string::npos)
        << name;
  }
}

}  // namespace
