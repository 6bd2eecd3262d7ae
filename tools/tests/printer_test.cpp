// The program's printer on its own: byte for byte the library's printers
// when no variation is asked for (over the benchmark corpora, when present,
// and the test data), then each variation (tab, sorted keys, ASCII, colour),
// failures, and trees a million levels deep on a small stack.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "jnode/jnode.hpp"
#include "printer.h"
#include "stack_thread.h"

namespace {

using jnode_cli::Layout;
using jnode_cli::print_json;
using jnode_cli::PrintResult;
using jnode_cli::PrintStyle;
using jnode_cli::Text;

using Tree = jnpp::tree;

std::string take(char* text) {
  std::string copy = text != nullptr ? text : "<null>";
  jnode_free(text);
  return copy;
}

// The printer's text, or "<failed N>" with the result code.
std::string print(const jnode* tree, const PrintStyle& style) {
  Text out;
  const PrintResult result = print_json(tree, style, out);
  if (result != PrintResult::kOk) return "<failed " + std::to_string(static_cast<int>(result)) + ">";
  return take(out.release());
}

PrintStyle style_of(Layout layout, int indent = 0) {
  PrintStyle style;
  style.layout = layout;
  style.indent = indent;
  return style;
}

// The lenient reader with comments and trailing commas, so that the
// fixtures written for those options are samples too.
Tree parse(const std::string& text) {
  return Tree(jnode_ParseWithFlags(text.data(), text.size(), nullptr,
                                   JNODE_PARSE_COMMENTS | JNODE_PARSE_TRAILING_COMMAS));
}

// Removes every "ESC [ ... m" sequence.
std::string strip_colors(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      i = text.find('m', i);
      if (i == std::string::npos) break;
      continue;
    }
    plain += text[i];
  }
  return plain;
}

struct NamedText {
  std::string name;
  std::string text;
};

// Every *.json file of the corpora folder and of the test data folders.
std::vector<NamedText> sample_files() {
  std::vector<NamedText> files;
  for (const char* folder : {JNODE_BENCH_DATA, JNODE_CLI_DATA, JNODE_LIBRARY_TEST_DATA}) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      if (entry.path().extension() != ".json") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      files.push_back({entry.path().string(), text.str()});
    }
  }
  return files;
}

bool corpora_present() { return std::filesystem::is_directory(JNODE_BENCH_DATA); }

// The samples that are JSON (some fixtures are invalid on purpose).
std::vector<std::string> sample_names() {
  std::vector<std::string> names;
  for (const NamedText& file : sample_files()) {
    if (parse(file.text) != nullptr) names.push_back(file.name);
  }
  return names;
}

// The library's printers and the program's agree in every layout, and the
// coloured text less its escapes is the plain text. One test per file, so
// that ctest runs them side by side.
class PrinterMatchesLibraryOn : public ::testing::TestWithParam<std::string> {};

TEST_P(PrinterMatchesLibraryOn, EveryLayout) {
  std::string source;
  for (const NamedText& file : sample_files()) {
    if (file.name == GetParam()) source = file.text;
  }
  const Tree tree = parse(source);
  ASSERT_NE(tree, nullptr);
  struct Row {
    PrintStyle style;
    std::string library;
  };
  const Row rows[] = {
      {style_of(Layout::kFormatted), take(jnode_Print(tree.get()))},
      {style_of(Layout::kCompact), take(jnode_PrintUnformatted(tree.get()))},
      {style_of(Layout::kIndented, 0), take(jnode_PrintIndented(tree.get(), 0))},
      {style_of(Layout::kIndented, 2), take(jnode_PrintIndented(tree.get(), 2))},
      {style_of(Layout::kIndented, 16), take(jnode_PrintIndented(tree.get(), 16))},
  };
  for (const Row& row : rows) {
    const std::string mine = print(tree.get(), row.style);
    EXPECT_TRUE(mine == row.library) << "layout " << static_cast<int>(row.style.layout) << "/"
                                     << row.style.indent << " differs from the library's";
    PrintStyle colored = row.style;
    colored.color = true;
    EXPECT_TRUE(strip_colors(print(tree.get(), colored)) == mine) << "colour changes the text";
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, PrinterMatchesLibraryOn, ::testing::ValuesIn(sample_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           const size_t slash = name.rfind('/');
                           const size_t folder = name.rfind('/', slash - 1);
                           name = name.substr(folder + 1);
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST(PrinterMatchesLibrary, CorporaPresent) {
  if (!corpora_present()) {
    GTEST_SKIP() << "no corpora at " << JNODE_BENCH_DATA
                 << " (set JNODE_BENCH_DATA); the test data alone was compared";
  }
  EXPECT_GT(sample_names().size(), 10u);
}

// Every byte that needs an escape, at every place in and across the
// eight-byte words the scanner reads, escaped as the library escapes it.
TEST(PrinterMatchesLibrary, EscapesAtEveryOffset) {
  for (int c = 1; c < 256; ++c) {
    for (size_t offset = 0; offset < 20; ++offset) {
      std::string text(20, 'x');
      text[offset] = static_cast<char>(c);
      Tree string(jnode_CreateString(text.c_str()));
      const std::string library = take(jnode_PrintUnformatted(string.get()));
      ASSERT_EQ(print(string.get(), style_of(Layout::kCompact)), library)
          << "byte " << c << " at " << offset;
    }
  }
  PrintStyle ascii = style_of(Layout::kCompact);
  ascii.ascii = true;
  for (size_t offset = 0; offset < 20; ++offset) {
    std::string text(20, 'x');
    text.insert(offset, "\xC3\xA9");
    Tree string(jnode_CreateString(text.c_str()));
    std::string expected = "\"" + std::string(20, 'x') + "\"";
    expected.insert(offset + 1, "\\u00e9");
    EXPECT_EQ(print(string.get(), ascii), expected) << offset;
  }
}

// Variations on small trees: the exact text each gives.
TEST(PrinterVariations, Table) {
  PrintStyle tab = style_of(Layout::kIndented);
  tab.tab = true;
  PrintStyle sorted = style_of(Layout::kCompact);
  sorted.sort_keys = true;
  PrintStyle sorted_formatted = style_of(Layout::kFormatted);
  sorted_formatted.sort_keys = true;
  PrintStyle ascii = style_of(Layout::kCompact);
  ascii.ascii = true;
  PrintStyle colored = style_of(Layout::kCompact);
  colored.color = true;
  struct Case {
    const char* name;
    const char* input;
    PrintStyle style;
    std::string expected;
  };
  const Case cases[] = {
      {"tab per level", R"({"a":[1,{"b":[]}],"c":{}})", tab,
       "{\n\t\"a\": [\n\t\t1,\n\t\t{\n\t\t\t\"b\": []\n\t\t}\n\t],\n\t\"c\": {}\n}"},
      {"tab on a scalar", "\"x\"", tab, "\"x\""},
      {"sorted at every level", R"({"b":{"z":1,"a":[{"y":0,"x":0}]},"a":null})", sorted,
       R"({"a":null,"b":{"a":[{"x":0,"y":0}],"z":1}})"},
      {"sorted is stable for repeated keys", R"({"k":1,"a":0,"k":2,"k":3})", sorted,
       R"({"a":0,"k":1,"k":2,"k":3})"},
      {"sorted by UTF-8 bytes", R"({"é":1,"z":2,"Z":3,"":4,"😀":5,"ÿ":6})", sorted,
       R"({"":4,"Z":3,"z":2,"é":1,"ÿ":6,"😀":5})"},
      {"a key that is a prefix sorts first", R"({"ab":1,"a":2,"a\u0001":3})", sorted,
       R"({"a":2,"a\u0001":3,"ab":1})"},
      {"sorted in the library layout", R"({"b":1,"a":{}})", sorted_formatted,
       "{\n\t\"a\":\t{\n\t},\n\t\"b\":\t1\n}"},
      {"arrays keep their order when sorting", R"([3,1,{"b":0,"a":0}])", sorted,
       R"([3,1,{"a":0,"b":0}])"},
      {"ASCII: two and three bytes", R"(["é€", "plain"])", ascii,
       R"(["\u00e9\u20ac","plain"])"},
      {"ASCII: a surrogate pair above U+FFFF", R"({"😀":"𝄞"})", ascii,
       R"({"\ud83d\ude00":"\ud834\udd1e"})"},
      {"ASCII: the last code point", "\"\xF4\x8F\xBF\xBF\"", ascii, R"("\udbff\udfff")"},
      {"ASCII keeps the usual escapes", R"("\u0001\n\"\\\u007f")", ascii,
       "\"\\u0001\\n\\\"\\\\\x7f\""},
      {"colours", R"({"k":["s",1,2.5,true,false,null]})", colored,
       "{\x1b[1;34m\"k\"\x1b[0m:[\x1b[32m\"s\"\x1b[0m,\x1b[36m1\x1b[0m,\x1b[36m2.5\x1b[0m,"
       "\x1b[35mtrue\x1b[0m,\x1b[35mfalse\x1b[0m,\x1b[35mnull\x1b[0m]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Tree tree = parse(c.input);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(print(tree.get(), c.style), c.expected);
  }
}

// Trees the printer must refuse, and text --ascii cannot write.
TEST(PrinterVariations, Failures) {
  PrintStyle ascii = style_of(Layout::kCompact);
  ascii.ascii = true;
  const char* invalid_utf8[] = {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                "a\x80", "\xE2\x82"};
  for (const char* text : invalid_utf8) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    Tree string(jnode_CreateString(text));
    EXPECT_EQ(print(string.get(), ascii), "<failed 2>");
    EXPECT_EQ(print(string.get(), style_of(Layout::kCompact)), "\"" + std::string(text) + "\"");
    Tree object(jnode_CreateObject());
    jnode_AddNullToObject(object.get(), text);
    EXPECT_EQ(print(object.get(), ascii), "<failed 2>") << "a key is checked as well";
  }
  Tree no_kind(jnode_CreateNull());
  no_kind->type = jnode_Invalid;
  EXPECT_EQ(print(no_kind.get(), style_of(Layout::kFormatted)), "<failed 3>");
  Tree raw(jnode_CreateRaw("[1]"));
  EXPECT_EQ(print(raw.get(), style_of(Layout::kCompact)), "[1]");
  jnode_free(raw->valuestring);
  raw->valuestring = nullptr;
  EXPECT_EQ(print(raw.get(), style_of(Layout::kCompact)), "<failed 3>");
  EXPECT_EQ(print(nullptr, style_of(Layout::kCompact)), "<failed 3>");
}

// An allocator that fails every request after the first `budget`.
size_t allocations_left = 0;
void* limited_malloc(size_t size) {
  if (allocations_left == 0) return nullptr;
  --allocations_left;
  return std::malloc(size);
}

TEST(PrinterVariations, AllocationFailureIsReported) {
  const Tree tree = parse(R"({"a":[1,2,3],"b":"a longer text that needs room of its own"})");
  ASSERT_NE(tree, nullptr);
  jnode_Hooks hooks{limited_malloc, nullptr};
  jnode_InitHooks(&hooks);
  for (size_t budget = 0; budget < 2; ++budget) {
    allocations_left = budget;
    Text out;
    out.repeat(' ', 300);  // past the first block
    EXPECT_EQ(print_json(tree.get(), style_of(Layout::kFormatted), out),
              budget == 0 ? PrintResult::kNoMemory : PrintResult::kOk)
        << budget;
  }
  jnode_InitHooks(nullptr);
}

// A million levels built without recursion, printed on a 256 KiB stack:
// arrays and objects in turn in the layouts whose text stays linear in the
// depth, and arrays alone in the library's layout.
TEST(PrinterDepth, AMillionLevelsOnASmallStack) {
  constexpr size_t kLevels = 1000000;
  Tree mixed(jnode_CreateArray());
  jnode* inner = mixed.get();
  for (size_t level = 1; level < kLevels; ++level) {
    // An object in an array, an array under the key "k" of an object.
    jnode* next = level % 2 == 1 ? jnode_CreateObject() : jnode_AddArrayToObject(inner, "k");
    ASSERT_NE(next, nullptr);
    if (level % 2 == 1) {
      ASSERT_NE(jnode_AddItemToArray(inner, next), 0);
    }
    inner = next;
  }
  ASSERT_NE(jnode_AddIntToObject(inner, "k", 7), nullptr);
  Tree arrays(jnode_CreateArray());
  inner = arrays.get();
  for (size_t level = 1; level < kLevels; ++level) {
    jnode* next = jnode_CreateArray();
    ASSERT_NE(jnode_AddItemToArray(inner, next), 0);
    inner = next;
  }

  PrintStyle sorted = style_of(Layout::kCompact);
  sorted.sort_keys = true;
  sorted.color = true;
  const std::string half_open = std::string("[{\"k\":");
  struct Row {
    const jnode* tree;
    PrintStyle style;
    size_t length;
  };
  const Row rows[] = {
      {mixed.get(), style_of(Layout::kCompact), kLevels / 2 * (half_open.size() + 2) + 1},
      {mixed.get(), sorted, kLevels / 2 * (half_open.size() + 2) + 1},
      {mixed.get(), style_of(Layout::kIndented, 0), 0},
      {arrays.get(), style_of(Layout::kFormatted), 2 * kLevels},
  };
  for (const Row& row : rows) {
    OnStack(256 * 1024, [&] {
      Text out;
      ASSERT_EQ(print_json(row.tree, row.style, out), PrintResult::kOk);
      const std::string text = row.style.color ? strip_colors(out.c_str()) : out.c_str();
      if (row.length != 0) {
        EXPECT_EQ(text.size(), row.length);
      }
      if (row.tree == mixed.get() && row.style.layout == Layout::kCompact) {
        EXPECT_EQ(text.substr(0, 2 * half_open.size()), half_open + half_open);
        EXPECT_EQ(text.substr(kLevels / 2 * half_open.size() - 6, 12), "[{\"k\":7}]}]}");
      }
      EXPECT_EQ(text.back(), ']');
    });
  }
}

}  // namespace
