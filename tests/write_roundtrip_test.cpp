// Real data through the writer: every corpus file parses, prints in both
// layouts, parses back to an equal tree and prints to the same text again;
// minifying the formatted text gives the compact one. Every number of every
// file reads back as the very same double from each printer.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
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

// The numbers of a tree in document order: an Int's exact value, a
// Number's bits.
struct Number {
  int kind;
  int64_t integer;
  uint64_t bits;
};

void collect_numbers(const jnode* item, std::vector<Number>& out) {
  for (; item != nullptr; item = item->next) {
    const int kind = item->type & 0xFF;
    if (kind == jnode_Int || kind == jnode_Number) {
      uint64_t bits;
      std::memcpy(&bits, &item->valuedouble, sizeof bits);
      out.push_back({kind == jnode_Int ? jnode_Int : 0, kind == jnode_Int ? item->valueint : 0, bits});
    }
    collect_numbers(item->child, out);
  }
}

TEST_P(WriteRoundTrip, EveryNumberReadsBackBitExact) {
  if (GetParam().empty()) GTEST_SKIP() << corpus::skip_message();
  std::string source;
  for (corpus::File& file : corpus::load_all()) {
    if (file.name == GetParam()) source = std::move(file.text);
  }
  Tree first(jnode_Parse(source.c_str()));
  ASSERT_NE(first, nullptr);
  std::vector<Number> numbers;
  collect_numbers(first.get(), numbers);

  const std::string compact = take(jnode_PrintUnformatted(first.get()));
  std::vector<char> preallocated(compact.size() + 3);
  ASSERT_TRUE(jnode_PrintPreallocated(first.get(), preallocated.data(),
                                      static_cast<int>(preallocated.size()), 0));
  const std::pair<const char*, std::string> texts[] = {
      {"compact", compact},
      {"formatted", take(jnode_Print(first.get()))},
      {"indented", take(jnode_PrintIndented(first.get(), 2))},
      {"buffered", take(jnode_PrintBuffered(first.get(), 16, 1))},
      {"preallocated", preallocated.data()},
  };
  for (const auto& [printer, text] : texts) {
    SCOPED_TRACE(printer);
    Tree back(jnode_Parse(text.c_str()));
    ASSERT_NE(back, nullptr);
    std::vector<Number> again;
    collect_numbers(back.get(), again);
    ASSERT_EQ(again.size(), numbers.size());
    size_t changed = 0;
    for (size_t i = 0; i < numbers.size(); ++i) {
      // A Number that prints as an integer text may come back as an Int of
      // the same value; its double must be the same all the same. An Int
      // prints its integer ("-0" reads as the Int 0 and prints as "0").
      const bool same = numbers[i].kind == jnode_Int
                            ? again[i].kind == jnode_Int && again[i].integer == numbers[i].integer
                            : again[i].bits == numbers[i].bits;
      if (!same && ++changed <= 5) {
        ADD_FAILURE() << "number " << i << " changed: bits " << std::hex << numbers[i].bits
                      << " to " << again[i].bits << std::dec;
      }
    }
    EXPECT_EQ(changed, 0u);
  }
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
