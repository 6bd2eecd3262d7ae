// Real data through the writer: every corpus file parses, prints in both
// layouts, parses back to an equal tree and prints to the same text again;
// minifying the formatted text gives the compact one.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "corpus.h"
#include "jnode/jnode.hpp"

namespace {

using Tree = jnpp::tree;

std::string take(char* text) {
  std::string copy = text != nullptr ? text : "";
  jnode_free(text);
  return copy;
}

// One test per file so that ctest runs them side by side.
std::vector<std::string> file_names() {
  std::vector<std::string> names;
  for (const corpus::File& file : corpus::load_all()) names.push_back(file.name);
  if (names.empty()) names.push_back("");  // a lone case that reports the skip
  return names;
}

class WriteRoundTrip : public ::testing::TestWithParam<std::string> {};

TEST_P(WriteRoundTrip, PrintParseCompare) {
  if (GetParam().empty()) GTEST_SKIP() << corpus::skip_message();
  std::string source;
  for (corpus::File& file : corpus::load_all()) {
    if (file.name == GetParam()) source = std::move(file.text);
  }
  Tree first(jnode_Parse(source.c_str()));
  ASSERT_NE(first, nullptr) << "parse failed near "
                            << std::string(jnode_GetErrorPtr()).substr(0, 40);

  std::string texts[2];
  for (jnode_bool format : {0, 1}) {
    SCOPED_TRACE(format ? "formatted" : "compact");
    const std::string text =
        take(format ? jnode_Print(first.get()) : jnode_PrintUnformatted(first.get()));
    ASSERT_FALSE(text.empty());
    Tree second(jnode_Parse(text.c_str()));
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(jnode_Compare(first.get(), second.get(), 1));
    const std::string again =
        take(format ? jnode_Print(second.get()) : jnode_PrintUnformatted(second.get()));
    EXPECT_TRUE(again == text) << "second print differs";
    texts[format] = text;
  }
  std::string minified = texts[1];
  jnode_Minify(minified.data());
  minified.resize(std::strlen(minified.c_str()));
  EXPECT_TRUE(minified == texts[0]) << "minified formatted text differs from the compact print";
}

INSTANTIATE_TEST_SUITE_P(Corpus, WriteRoundTrip, ::testing::ValuesIn(file_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param.empty() ? "absent" : info.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
