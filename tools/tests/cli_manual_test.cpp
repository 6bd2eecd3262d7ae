// The manual page against the program: the commands and options that
// `jnode --help` lists are exactly those the page describes, and the page
// renders without a warning where man is installed.
#include <regex>

#include "cli_harness.h"

namespace {

using namespace cli_harness;

// The page's text with roff's font escapes gone and "\-" made a hyphen.
std::string page_text() {
  const std::string roff = read_file(JNODE_MANUAL);
  std::string text;
  for (size_t i = 0; i < roff.size(); ++i) {
    if (roff[i] == '\\' && i + 1 < roff.size()) {
      const char next = roff[i + 1];
      if (next == '-') {
        text += '-';
        ++i;
        continue;
      }
      if (next == 'f' && i + 2 < roff.size()) {
        i += 2;
        continue;
      }
      if (next == 'e') {
        text += '\\';
        ++i;
        continue;
      }
    }
    text += roff[i];
  }
  return text;
}

// Every "-x" or "--word" that stands on its own (not inside a word).
std::set<std::string> options_in(const std::string& text) {
  static const std::regex option(R"((^|[^A-Za-z0-9_\-])(--?[A-Za-z][A-Za-z\-]*))");
  std::set<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) {
    found.insert((*it)[2].str());
  }
  return found;
}

// The word after "jnode " at the start of lines matching `lead`.
std::set<std::string> commands_in(const std::string& text, const std::string& lead) {
  const std::regex line("^" + lead + R"(jnode ([a-z]+))");
  std::set<std::string> found;
  std::istringstream lines(text);
  for (std::string one; std::getline(lines, one);) {
    std::smatch match;
    if (std::regex_search(one, match, line)) found.insert(match[1].str());
  }
  return found;
}

TEST(CliManual, ListsWhatTheHelpLists) {
  const Result help = run({"--help"});
  ASSERT_EQ(help.status, 0);
  const std::string page = page_text();
  ASSERT_FALSE(page.empty()) << "no manual page at " << JNODE_MANUAL;

  const std::set<std::string> help_commands = commands_in(help.out, "  ");
  EXPECT_EQ(commands_in(page, R"(\.B )"), help_commands);
  EXPECT_TRUE(help_commands.count("check") == 1 && help_commands.count("help") == 1);

  const std::set<std::string> help_options = options_in(help.out);
  EXPECT_EQ(options_in(page), help_options);
  EXPECT_TRUE(help_options.count("--sort-keys") == 1 && help_options.count("--max-items") == 1);

  // Each command's own help names only options the page has too.
  for (const std::string& command : help_commands) {
    if (command == "help") continue;
    const Result details = run({"help", command});
    EXPECT_EQ(details.status, 0) << command;
    for (const std::string& option : options_in(details.out)) {
      EXPECT_EQ(help_options.count(option), 1u) << command << " " << option;
    }
  }
}

TEST(CliManual, RendersWithoutWarnings) {
  if (std::system("man --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "man is not installed";
  Scratch scratch;
  const std::string errors = scratch.file("errors");
  const std::string command = std::string("MANWIDTH=80 man --warnings -E UTF-8 -l '") +
                              JNODE_MANUAL + "' > '" + scratch.file("page") + "' 2> '" + errors +
                              "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(read_file(errors), "");
  const std::string rendered = read_file(scratch.file("page"));
  for (const char* heading : {"SYNOPSIS", "COMMANDS", "OPTIONS", "EXIT STATUS", "EXAMPLES"}) {
    EXPECT_NE(rendered.find(heading), std::string::npos) << heading;
  }
}

}  // namespace
