// The program's everyday options and its limits, one table per concern: one
// value per file in every mode, -i on long names, min's strict output, get
// -r, sorted keys, ASCII, the tab layout, several files, colour, bounded
// reads and bounded patches. Expected texts of some cases are files in
// data/expected.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "cli_harness.h"

namespace {

using namespace cli_harness;

// The stored text serves as expected output just as it stands, so tabs, escape bytes and the final
// newline in such a file are part of what a case demands.
std::string expected(const std::string& name) { return read_file(kData + "/expected/" + name); }

// Removes every "ESC [ ... m" sequence.
std::string strip_colors(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape byte counts as a colour only when '[' follows it; a lone one, or one at the very
    // end of the text, is copied like any other character.
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      const size_t end = text.find('m', i);
      // A sequence without its closing 'm' ends the copying, so everything from the escape byte on
      // is missing from the result and a comparison with the plain text shows the damage.
      if (end == std::string::npos) break;
      // The index is left on the 'm' and the loop's own increment steps past it: for "\x1b[32m" at
      // index 0, end is 4 and copying resumes at 5.
      i = end;
      continue;
    }
    plain += text[i];
  }
  return plain;
}

// A copy of fixtures in a scratch folder, for the in-place cases.
class Folder {
 public:
  // A constructor cannot use the ASSERT macros, which return from the function, so a folder that
  // could not be made is recorded as a failure and the test goes on.
  Folder() { EXPECT_FALSE(scratch_.path().empty()); }
  // Returns the bare name so that a call can stand where an argument is needed. The name is
  // relative, so it works only for a program run with path() as its working directory.
  std::string put(const std::string& name, const std::string& text) {
    write_file(scratch_.file(name), text);
    return name;
  }
  std::string text(const std::string& name) const { return read_file(scratch_.file(name)); }
  // The whole listing, which the in-place cases compare with the exact set of files they made: a
  // temporary file left behind fails them even when the rewritten text is right.
  std::set<std::string> entries() const { return scratch_.entries(); }
  const std::string& path() const { return scratch_.path(); }
  std::string file(const std::string& name) const { return scratch_.file(name); }

 private:
  Scratch scratch_;
};

// ---- one value per file ---------------------------------------------------

TEST(CliOneValuePerFile, EveryModeRefusesTextAfterTheValue) {
  // A row holds a name, the arguments, the exit status, standard output, standard error and, where
  // the command reads it, standard input. Positions are line and column from 1 and point at the
  // first byte that does not belong: in "{\"a\":1} ]]]]" the value takes columns 1 to 7, the blank
  // is 8 and the error is at 9. An unterminated comment is reported where it opens, not where the
  // input ends. A refused text must leave standard output empty.
  const Case cases[] = {
      {"lenient: a second value", {"check", "--lenient", "-"}, 1, "",
       "<stdin>:2:1: error: text after the value\n", "{\"a\":1}\n{\"b\":2}\n"},
      {"lenient: closing brackets after the value", {"check", "--lenient", "-"}, 1, "",
       "<stdin>:1:9: error: text after the value\n", "{\"a\":1} ]]]]"},
      {"lenient: a literal's tail", {"check", "--lenient", "-"}, 1, "",
       "<stdin>:1:5: error: text after the value\n", "nullx"},
      {"lenient: blanks the lenient reader skips", {"check", "--lenient", "-"}, 0, "", "",
       std::string("[1]\x01\x02\n\t ", 8)},
      {"lenient with comments: comments after the value", {"check", "--lenient", "--comments", "-"},
       0, "", "", "[1] // one\n/* two */\n"},
      {"lenient with comments: a value after a comment",
       {"check", "--lenient", "--comments", "-"}, 1, "",
       "<stdin>:2:11: error: text after the value\n", "[1] // one\n/* two */ 3"},
      {"lenient with comments: an open comment after the value",
       {"check", "--lenient", "--comments", "-"}, 1, "",
       "<stdin>:1:5: error: unterminated comment\n", "[1] /* no end"},
      {"lenient without comments: a comment is text", {"check", "--lenient", "-"}, 1, "",
       "<stdin>:1:5: error: text after the value\n", "[1] // one"},
      {"strict, for comparison", {"check", "-"}, 1, "",
       "<stdin>:2:1: error: text after the value\n", "{\"a\":1}\n{\"b\":2}\n"},
      {"fmt", {"fmt", "--lenient", "-"}, 1, "", "<stdin>:1:5: error: text after the value\n",
       "[1] [2]"},
      {"min", {"min", "--lenient", "-"}, 1, "", "<stdin>:1:5: error: text after the value\n",
       "[1] [2]"},
      {"get", {"get", "--lenient", "-", "/0"}, 1, "",
       "<stdin>:1:5: error: text after the value\n", "[1] [2]"},
      {"patch reads its patch the same way", {"patch", "--lenient", "doc.json", "-"}, 1, "",
       "<stdin>:1:4: error: text after the value\n", "[] []"},
  };
  for (const Case& c : cases) check(c);
}

TEST(CliOneValuePerFile, InPlaceLeavesTheFileByteIdentical) {
  // The first line is a complete value by itself, so a reader that stopped there would replace
  // three records with one. The error has to come at 2:1, before anything is written.
  const std::string lines = "{\"a\": 1}\n{\"b\": 2}\n{\"c\": 3}\n";
  for (const char* command : {"fmt", "min"}) {
    SCOPED_TRACE(command);
    // Each command gets a new folder, so neither the text nor the listing can be affected by what
    // the command before it did.
    Folder folder;
    folder.put("lines.json", lines);
    const Result r = run({command, "--lenient", "-i", "lines.json"}, "", folder.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lines.json:2:1: error: text after the value\n");
    EXPECT_EQ(folder.text("lines.json"), lines);
    EXPECT_EQ(folder.entries(), std::set<std::string>{"lines.json"});
  }
}

// ---- -i and long names ----------------------------------------------------

// Names up to the longest the file system takes: the temporary file beside
// them gets a short name where ".NAME.XXXXXX" would not fit.
TEST(CliInPlaceNames, LongNamesAreRewrittenInTheirFolder) {
  Folder folder;
  // pathconf gives -1 when it fails or when there is no fixed limit; that is below 250 as well, so
  // such systems skip the test.
  const long longest = pathconf(folder.path().c_str(), _PC_NAME_MAX);
  if (longest < 250) GTEST_SKIP() << "names of 250 bytes do not fit here";
  struct Row {
    // Counts the whole name, with ".json" included. The temporary pattern adds 8 bytes (two dots
    // and six X), so where the limit is 255 a name of 247 bytes still fits it exactly, 248 is the
    // first that does not, and 255 is the longest name of all. These are the rows with longest -
    // 8, longest - 7 and longest.
    size_t length;
    std::vector<std::string> args;  // the file name is appended
    std::string text;
  };
  // The merge file stays among the fixtures and is named by its path there, because the program
  // runs inside the scratch folder and the listing afterwards must hold the target alone.
  const std::string merge = kData + "/merge.json";
  const Row rows[] = {
      {250, {"fmt", "--compact", "-i"}, "{\"name\":\"x\",\"nested\":{\"x\":1}}\n"},
      {250, {"min", "-i"}, "{\"name\":\"x\",\"nested\":{\"x\":1}}\n"},
      {250, {"merge", "--compact", "-i", merge}, "{\"name\":\"jn\",\"nested\":{\"x\":0}}\n"},
      {static_cast<size_t>(longest) - 8, {"fmt", "--compact", "-i"},
       "{\"name\":\"x\",\"nested\":{\"x\":1}}\n"},
      {static_cast<size_t>(longest) - 7, {"fmt", "--compact", "-i"},
       "{\"name\":\"x\",\"nested\":{\"x\":1}}\n"},
      {static_cast<size_t>(longest), {"fmt", "--compact", "-i"},
       "{\"name\":\"x\",\"nested\":{\"x\":1}}\n"},
  };
  for (const Row& row : rows) {
    // The five bytes taken off are those of ".json": a length of 250 gives 245 letters and the
    // suffix.
    const std::string name = std::string(row.length - 5, 'n') + ".json";
    SCOPED_TRACE(row.args[0] + " on a name of " + std::to_string(name.size()) + " bytes");
    // The blanks and the absent final newline make the starting text differ from every expected
    // one, so a command that exits with 0 without rewriting the file is caught.
    folder.put(name, "{\"name\": \"x\", \"nested\": {\"x\": 1}}");
    std::vector<std::string> args = row.args;
    if (args[0] == "merge") {
      // The row ends with the merge file, so the target goes in just before it: merge --compact -i
      // NAME MERGEFILE. Appended at the end, the name would become the merge file and the fixture
      // would be the one edited in place.
      args.insert(args.end() - 1, name);  // FILE before MERGEFILE
    } else {
      args.push_back(name);
    }
    const Result r = run(args, "", folder.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(folder.text(name), row.text);
    EXPECT_EQ(folder.entries(), std::set<std::string>{name});
    // The rows share one folder, and each expects its own name to be the only entry, so the file
    // has to go before the next row runs.
    unlink(folder.file(name).c_str());
  }
}

// ---- min writes strict JSON ----------------------------------------------

TEST(CliMinStrict, TrailingCommasAreNotCopied) {
  // Commas are judged by where they stand, outside strings and directly before a closing bracket
  // once blanks and comments are gone. The string rows guard the scan: in "\"," the escaped quote
  // must not end the string, or the comma inside it would be taken for a trailing one. Since
  // tokens are copied, 1.50 keeps its zero, and what only the lenient reader accepts, such as +1,
  // is refused with status 1 and no output.
  const Case cases[] = {
      {"array and object", {"min", "--trailing-commas", "-"}, 0, "{\"a\":[1,2],\"b\":{}}\n", "",
       "{\"a\": [1, 2,], \"b\": {},}"},
      {"nested, with blanks before the bracket", {"min", "--trailing-commas", "-"}, 0,
       "[[1],[{\"k\":[]}]]\n", "", "[[1 ,\n ], [{\"k\": [], } ,\t] ,]"},
      {"a comment between comma and bracket", {"min", "--trailing-commas", "-"}, 0, "[1]\n", "",
       "[1, /* last */ // more\n]"},
      {"commas inside strings stay", {"min", "--trailing-commas", "-"}, 0,
       "[\",]\",\"a,}\"]\n", "", "[\",]\", \"a,}\",]"},
      {"an escaped quote before a comma", {"min", "--trailing-commas", "-"}, 0,
       "[\"\\\",\"]\n", "", "[\"\\\",\", ]"},
      {"the fixture", {"min", "--trailing-commas", "trailing_commas.json"}, 0,
       "{\"list\":[1,2],\"k\":true}\n", ""},
      {"lenient: tokens strict JSON has not are refused", {"min", "--lenient", "-"}, 1, "",
       "jnode: <stdin>: not strict JSON once minified (invalid number); min copies tokens as "
       "written, fmt --compact rewrites them\n",
       "[+1]"},
      {"lenient: a raw control byte in a string", {"min", "--lenient", "-"}, 1, "",
       "jnode: <stdin>: not strict JSON once minified (control character in string); min copies "
       "tokens as written, fmt --compact rewrites them\n",
       "[\"a\tb\"]"},
      {"lenient: strict text passes", {"min", "--lenient", "-"}, 0, "[1.50,\"x\"]\n", "",
       "[ 1.50 , \"x\" ]"},
  };
  for (const Case& c : cases) check(c);
}

TEST(CliMinStrict, OutputPassesTheStrictCheck) {
  Folder folder;
  // One text combines a leading comment, nested trailing commas, a comma followed by a comment and
  // a string that ends in a comma, so the removals are tried together and not one at a time.
  const Result min = run({"min", "--trailing-commas", "--lenient", "-"},
                         "// head\n{\"a\": [1, {\"b\": [],},], /* x */ \"c\": \"\\u00e9,\",}\n");
  // Stops here on failure, since the strict check below says something only about output that min
  // really produced.
  ASSERT_EQ(min.status, 0) << min.err;
  const Result strict = run({"check", "-"}, min.out);
  EXPECT_EQ(strict.status, 0) << min.out << strict.err;
}

// ---- get -r and standard input --------------------------------------------

TEST(CliGetRaw, StringsUnquotedOthersCompact) {
  const std::string doc = "{\"s\": \"a\\nb \\\"q\\\" \\u00e9\", \"n\": 1.5, \"o\": {\"b\": [1, "
                          "true], \"a\": null}, \"e\": \"\", \"t\": true}";
  // With -r a string bypasses the JSON printer, which is why -a leaves its bytes alone, while any
  // other value is still printed as JSON and follows -S. A single operand is the pointer and the
  // document then comes from standard input. A pointer that finds nothing gives status 1; a wrong
  // command line gives 2 and the usage line.
  const Case cases[] = {
      {"string unescaped", {"get", "-r", "-", "/s"}, 0, "a\nb \"q\" \xC3\xA9\n", "", doc},
      {"empty string", {"get", "--raw", "-", "/e"}, 0, "\n", "", doc},
      {"number", {"get", "-r", "-", "/n"}, 0, "1.5\n", "", doc},
      {"literal", {"get", "-r", "-", "/t"}, 0, "true\n", "", doc},
      {"object compact", {"get", "-r", "-", "/o"}, 0, "{\"b\":[1,true],\"a\":null}\n", "", doc},
      {"object compact and sorted", {"get", "-r", "-S", "-", "/o"}, 0,
       "{\"a\":null,\"b\":[1,true]}\n", "", doc},
      {"string not made ASCII", {"get", "-r", "-a", "-", "/s"}, 0, "a\nb \"q\" \xC3\xA9\n", "",
       doc},
      {"without -r a string is JSON", {"get", "-", "/s"}, 0, "\"a\\nb \\\"q\\\" \xC3\xA9\"\n", "",
       doc},
      {"standard input when FILE is absent", {"get", "-r", "/o/b/0"}, 0, "1\n", "", doc},
      {"a file", {"get", "-r", "doc.json", "/name"}, 0, "jnode\n", ""},
      {"missing value", {"get", "-r", "/nope"}, 1, "", "jnode: <stdin>: no value at '/nope'\n",
       doc},
      {"-r with --indent", {"get", "-r", "--indent", "2", "doc.json", "/name"}, 2, "",
       "jnode get: --raw prints other values compact; it excludes --indent and --tab\n"
       "usage: jnode get [-r] [OUTPUT OPTIONS] [READER OPTIONS] [FILE] POINTER\n"},
      {"no pointer at all", {"get"}, 2, "",
       "jnode get: needs [FILE] POINTER\n"
       "usage: jnode get [-r] [OUTPUT OPTIONS] [READER OPTIONS] [FILE] POINTER\n"},
      {"-r where it is not taken", {"fmt", "-r", "doc.json"}, 2, "",
       "jnode fmt: unknown option '-r'\n"
       "usage: jnode fmt [OUTPUT OPTIONS] [READER OPTIONS] [-i] [FILE...]\n"},
  };
  for (const Case& c : cases) check(c);
}

// ---- sorted keys ----------------------------------------------------------

TEST(CliSortKeys, EveryCommandThatPrintsJson) {
  // Sorting reaches the objects inside arrays and nested objects, but array elements keep their
  // order, because their position is part of the value.
  const std::string sorted_doc =
      "{\"list\":[],\"name\":\"jnode\",\"nested\":{\"x\":[1,{\"y\":null}]},\"none\":{},"
      "\"size\":1.5,\"tags\":[\"a\",\"b\"]}\n";
  // The get row shows both rules at once: c moves before d, yet [3,1] stays as it is. In the diff
  // row the value comes from standard input as b, a and is printed as a, b, so the option also
  // covers values carried inside a produced patch.
  const Case cases[] = {
      {"fmt, every level, stable, UTF-8 order", {"fmt", "-S", "--indent", "2", "unsorted.json"},
       0, expected("unsorted_sorted_indent2.txt"), ""},
      {"fmt --sort-keys", {"fmt", "--sort-keys", "--compact", "doc.json"}, 0, sorted_doc, ""},
      {"get", {"get", "-S", "--compact", "unsorted.json", "/b"}, 0,
       "{\"x\":[{\"c\":[3,1],\"d\":0}],\"y\":1}\n", ""},
      {"patch", {"patch", "-S", "--compact", "doc.json", "patch.json"}, 0,
       "{\"list\":[],\"name\":\"jn\",\"nested\":{\"x\":[1,{\"y\":null}]},\"size\":1.5,"
       "\"tags\":[\"a\",\"b\",\"c\"]}\n",
       ""},
      {"merge", {"merge", "-S", "--compact", "doc.json", "merge.json"}, 0,
       "{\"list\":[],\"name\":\"jn\",\"nested\":{\"x\":0},\"size\":1.5,\"tags\":[\"a\",\"b\"]}\n",
       ""},
      {"diff", {"diff", "-S", "--compact", "not_a_patch.json", "-"}, 0,
       "[{\"op\":\"replace\",\"path\":\"/patch\",\"value\":{\"a\":1,\"b\":2}}]\n", "",
       "{\"patch\": {\"b\": 2, \"a\": 1}}"},
      {"not for check", {"check", "-S", "doc.json"}, 2, "",
       "jnode check: unknown option '-S'\nusage: jnode check [READER OPTIONS] [FILE...]\n"},
  };
  for (const Case& c : cases) check(c);
}

// ---- ASCII ----------------------------------------------------------------

TEST(CliAscii, NonAsciiAsEscapes) {
  // A character above U+FFFF needs two escapes: U+1F600 less 0x10000 is 0xF600, whose upper ten
  // bits 0x3D give d83d and lower ten bits 0x200 give de00. Text that cannot be decoded has no
  // such escape, so -a fails with status 1. Without -a the bytes pass through, and as the fixture
  // is its own expected output, it must be kept in exactly the layout fmt writes.
  const Case cases[] = {
      {"fmt: two, three and four bytes, keys too", {"fmt", "-a", "unicode.json"}, 0,
       expected("unicode_ascii.txt"), ""},
      {"get --ascii", {"get", "--ascii", "unicode.json", "/smile"}, 0, "\"\\ud83d\\ude00\"\n", ""},
      {"merge", {"merge", "-a", "--compact", "-", "unicode.json"}, 0,
       "{\"name\":\"Zo\\u00eb\",\"price\":\"5 \\u20ac\",\"smile\":\"\\ud83d\\ude00\","
       "\"clef\":\"\\ud834\\udd1e\",\"\\u00e9t\\u00e9\":[\"caf\\u00e9\",\"\\n\\u0001\"]}\n",
       "", "{}"},
      {"lenient text that is not UTF-8", {"fmt", "-a", "--lenient", "bad_utf8.json"}, 1, "",
       "jnode: bad_utf8.json: a string that is not valid UTF-8; --ascii cannot write it\n"},
      {"the same text without -a", {"fmt", "--lenient", "bad_utf8.json"}, 0,
       read_file(kData + "/bad_utf8.json"), ""},
  };
  for (const Case& c : cases) check(c);
}

// ---- tab layout -----------------------------------------------------------

TEST(CliTab, OneTabPerLevel) {
  // A container breaks the line before its closing bracket only if it printed a child, so [] and
  // {} stay whole at their level. The three layout options are alternatives, and two of them
  // together are a usage error whatever their order.
  const Case cases[] = {
      {"fmt", {"fmt", "--tab", "doc.json"}, 0, expected("doc_tab.txt"), ""},
      {"get", {"get", "--tab", "doc.json", "/tags"}, 0, "[\n\t\"a\",\n\t\"b\"\n]\n", ""},
      {"empty containers stay on their line", {"fmt", "--tab", "-"}, 0, "[\n\t[],\n\t{}\n]\n", "",
       "[[], {}]"},
      {"sorted", {"fmt", "--tab", "-S", "-"}, 0, "{\n\t\"a\": 2,\n\t\"b\": 1\n}\n", "",
       "{\"b\": 1, \"a\": 2}"},
      {"--tab and --indent", {"fmt", "--tab", "--indent", "2", "doc.json"}, 2, "",
       "jnode fmt: --compact, --indent and --tab exclude each other\n"
       "usage: jnode fmt [OUTPUT OPTIONS] [READER OPTIONS] [-i] [FILE...]\n"},
      {"--tab and --compact", {"fmt", "--compact", "--tab", "doc.json"}, 2, "",
       "jnode fmt: --compact, --indent and --tab exclude each other\n"
       "usage: jnode fmt [OUTPUT OPTIONS] [READER OPTIONS] [-i] [FILE...]\n"},
  };
  for (const Case& c : cases) check(c);
}

// ---- several files --------------------------------------------------------

TEST(CliSeveralFiles, EachInTurn) {
  // A bad file does not stop the run: the files after it are still printed, and the exit status
  // tells of the failure, 1 for invalid JSON and 2 for a file that cannot be opened. Results
  // follow one another on standard output, each on a line of its own.
  const Case cases[] = {
      {"fmt A B", {"fmt", "--compact", "merge.json", "not_a_patch.json"}, 0,
       "{\"name\":\"jn\",\"none\":null,\"nested\":{\"x\":0}}\n{\"patch\":true}\n", ""},
      {"min A B", {"min", "not_a_patch.json", "comments.json"}, 0,
       "{\"patch\":true}\n{\"port\":8080,\"host\":\"h\"}\n", ""},
      {"min: the invalid one reported, the others done",
       {"min", "not_a_patch.json", "trailing_text.json", "merge.json"}, 1,
       "{\"patch\":true}\n{\"name\":\"jn\",\"none\":null,\"nested\":{\"x\":0}}\n",
       "trailing_text.json:1:8: error: text after the value\n"},
      {"fmt: a missing one", {"fmt", "--compact", "absent.json", "not_a_patch.json"}, 2,
       "{\"patch\":true}\n", "jnode: absent.json: No such file or directory\n"},
  };
  for (const Case& c : cases) check(c);
}

TEST(CliSeveralFiles, InPlaceEachInTurn) {
  // The trailing comma is refused because no row passes --trailing-commas, so this text must come
  // through untouched wherever it is used.
  const std::string invalid = "{\"a\": [1, 2,]}\n";
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string a, b, c;  // the three files afterwards
  };
  // In the first two rows the middle file fails and the one after it must still be rewritten. The
  // third row does not name b.json, so its status is 0 and the file stays as it was simply because
  // nobody asked for it.
  const Row rows[] = {
      {{"fmt", "--compact", "-i", "a.json", "b.json", "c.json"}, 1, "{\"a\":1}\n", invalid,
       "[true]\n"},
      {{"min", "-i", "a.json", "b.json", "c.json"}, 1, "{\"a\":1}\n", invalid, "[true]\n"},
      {{"fmt", "-i", "--indent", "1", "a.json", "c.json"}, 0, "{\n \"a\": 1\n}\n", invalid,
       "[\n true\n]\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args[0]);
    Folder folder;
    folder.put("a.json", "{ \"a\" : 1 }");
    folder.put("b.json", invalid);
    folder.put("c.json", "[ true ]");
    const Result r = run(row.args, "", folder.path());
    EXPECT_EQ(r.status, row.status) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(folder.text("a.json"), row.a);
    EXPECT_EQ(folder.text("b.json"), row.b);
    EXPECT_EQ(folder.text("c.json"), row.c);
    EXPECT_EQ(folder.entries(), (std::set<std::string>{"a.json", "b.json", "c.json"}));
  }
}

// ---- colour ---------------------------------------------------------------

// Runs the program with standard output on a pseudo-terminal; its output.
Result run_on_terminal(const std::vector<std::string>& args, bool no_color) {
  // The early returns below hand this back with its initial status, which the caller compares with
  // -1 to learn that no terminal could be had.
  Result result;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  // The slave can be opened only after grantpt and unlockpt have succeeded on the master.
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return result;
  const char* name = ptsname(master);
  if (name == nullptr) return result;
  // The slave stays open here too until the child is done, so that no read
  // of the master can find it closed before the child has opened it.
  const int slave = open(name, O_RDWR | O_NOCTTY);
  if (slave < 0) return result;
  struct termios mode;
  if (tcgetattr(slave, &mode) == 0) {
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // no "\r\n" for "\n"
    tcsetattr(slave, TCSANOW, &mode);
  }
  const pid_t child = fork();
  if (child == 0) {
    // Only standard output moves to the terminal. The change of folder lets the arguments name
    // fixtures directly, and _exit leaves the test process's buffered output and exit handlers
    // alone in this copy of it.
    if (dup2(slave, 1) < 0 || chdir(kData.c_str()) != 0) _exit(kCannotExec);
    if (no_color) {
      // Set in the child, so the test process keeps its own environment. The other branch matters
      // as well: a NO_COLOR inherited from whoever runs the tests would otherwise turn the
      // automatic colours off.
      setenv("NO_COLOR", "1", 1);
    } else {
      unsetenv("NO_COLOR");
    }
    exec_program(args);
    _exit(kCannotExec);
  }
  int wait_status = 0;
  // The child is awaited before anything is read, so its whole output has to fit in the terminal's
  // buffer; with a longer one the child would wait for a reader and this call for the child. A
  // child ended by a signal leaves the status at its initial value.
  if (waitpid(child, &wait_status, 0) == child && WIFEXITED(wait_status)) {
    result.status = WEXITSTATUS(wait_status);
  }
  // Must come before the loop: while a slave descriptor is open here, the read of an emptied
  // master would wait for more and never report the end.
  close(slave);
  std::string out;
  char block[4096];
  for (;;) {
    const ssize_t got = read(master, block, sizeof block);
    if (got <= 0) break;  // EIO once every slave is closed and the data is read
    out.append(block, static_cast<size_t>(got));
  }
  close(master);
  result.out = out;
  return result;
}

TEST(CliColor, ColoursAndTheStripRule) {
  // These runs do not write to a terminal, so auto gives plain text here. Bare --color takes no
  // value from the next argument: doc.json after it is still the file.
  const Case cases[] = {
      {"fmt, library layout", {"fmt", "--color=always", "doc.json"}, 0,
       expected("doc_color.txt"), ""},
      {"bare --color is always", {"fmt", "--color", "doc.json"}, 0, expected("doc_color.txt"),
       ""},
      {"indented and sorted", {"fmt", "--color=always", "-S", "--indent", "2", "unicode.json"}, 0,
       expected("unicode_color_sorted.txt"), ""},
      {"never", {"fmt", "--color=never", "--compact", "-"}, 0, "[1]\n", "", "[1]"},
      {"auto on a file is none", {"fmt", "--color=auto", "--compact", "-"}, 0, "[1]\n", "",
       "[1]"},
      {"unknown value", {"fmt", "--color=sometimes", "doc.json"}, 2, "",
       "jnode fmt: --color takes auto, always or never, not 'sometimes'\n"
       "usage: jnode fmt [OUTPUT OPTIONS] [READER OPTIONS] [-i] [FILE...]\n"},
  };
  for (const Case& c : cases) check(c);

  // Stripping the escape sequences gives exactly the uncoloured text.
  const std::vector<std::vector<std::string>> commands = {
      {"fmt", "doc.json"},
      {"fmt", "--compact", "unicode.json"},
      {"fmt", "--tab", "-S", "unsorted.json"},
      {"fmt", "--indent", "3", "-a", "unicode.json"},
      {"get", "doc.json", "/nested"},
      {"patch", "doc.json", "patch.json"},
      {"diff", "doc.json", "doc_edited.json"},
      {"merge", "--indent", "1", "doc.json", "merge.json"},
  };
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0] + " " + command[1]);
    std::vector<std::string> colored = command;
    // The option goes right behind the command name, giving for example fmt --color=always
    // --compact unicode.json, so the operands keep their order.
    colored.insert(colored.begin() + 1, "--color=always");
    const Result plain = run(command);
    const Result painted = run(colored);
    EXPECT_EQ(plain.status, 0) << plain.err;
    // Without this the comparison below would also pass if the option did nothing, since stripping
    // a text without colours returns it unchanged.
    EXPECT_NE(painted.out, plain.out);
    EXPECT_EQ(strip_colors(painted.out), plain.out);
  }
}

TEST(CliColor, AutoFollowsTheTerminalAndNoColor) {
  // Doubles as the probe for a usable terminal: if this first run could not be set up or the
  // program not started, the rest is skipped instead of failing.
  const Result colored = run_on_terminal({"fmt", "--compact", "doc.json"}, false);
  if (colored.status == -1 || colored.status == kCannotExec) {
    GTEST_SKIP() << "no pseudo-terminal here";
  }
  EXPECT_EQ(colored.status, 0);
  // The quotes lie inside the coloured span, and the reset comes before the colon, so punctuation
  // keeps the terminal's own colour.
  EXPECT_NE(colored.out.find("\x1b[1;34m\"name\"\x1b[0m"), std::string::npos) << colored.out;
  EXPECT_EQ(strip_colors(colored.out), run({"fmt", "--compact", "doc.json"}).out);
  const Result plain = run_on_terminal({"fmt", "--compact", "doc.json"}, true);
  EXPECT_EQ(plain.out, run({"fmt", "--compact", "doc.json"}).out) << "NO_COLOR turns auto off";
  const Result forced = run_on_terminal({"fmt", "--color=always", "--compact", "doc.json"}, true);
  EXPECT_NE(forced.out.find('\x1b'), std::string::npos) << "NO_COLOR leaves always alone";
  const Result never = run_on_terminal({"fmt", "--color=never", "--compact", "doc.json"}, false);
  EXPECT_EQ(never.out.find('\x1b'), std::string::npos);
}

TEST(CliColor, InPlaceIsNeverColoured) {
  Folder folder;
  folder.put("doc.json", read_file(kData + "/doc.json"));
  const Result r = run({"fmt", "--color=always", "--compact", "-i", "doc.json"}, "",
                       folder.path());
  EXPECT_EQ(r.status, 0) << r.err;
  // The expected text is what the same command prints without colour and without -i, so the file
  // must match it to the final newline.
  EXPECT_EQ(folder.text("doc.json"), run({"fmt", "--compact", "doc.json"}).out);
}

// ---- bounded reads --------------------------------------------------------

// Runs the program with `bytes` of `fill` arriving through a pipe on
// standard input.
Result run_with_pipe(const std::vector<std::string>& args, const std::string& head, size_t bytes) {
  // The function passed last sets up standard input in the process that is about to become the
  // program. It forks a separate writer because a pipe holds far less than the largest row's 1
  // MiB: one process filling it before the program starts would block for good.
  return run(args, "", kData, [head, bytes] {
    int ends[2];
    if (pipe(ends) != 0) _exit(kCannotExec);
    if (fork() == 0) {
      close(ends[0]);
      // The program stops reading once the limit is passed. The default action then ends the
      // writer at its next write, even if the test process had been ignoring the signal.
      signal(SIGPIPE, SIG_DFL);
      std::string text = head;
      // Blanks after "[1]" keep the text valid JSON at any length, so only the size can decide a
      // row.
      text.resize(bytes, ' ');
      const char* p = text.data();
      size_t left = text.size();
      while (left > 0) {
        const ssize_t done = write(ends[1], p, left);
        // A write may take only part of the text, and the loop continues from there; an error ends
        // it.
        if (done <= 0) break;
        p += done;
        left -= static_cast<size_t>(done);
      }
      _exit(0);
    }
    // As long as this process held a writing end, the program would never see the end of its
    // input, and the row at exactly the limit would hang.
    close(ends[1]);
    if (dup2(ends[0], 0) < 0) _exit(kCannotExec);
    close(ends[0]);
  });
}

TEST(CliBounds, PipesAndDevicesAreReadUpToTheLimit) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    size_t bytes;
    int status;
    std::string err;
  };
  // The limit itself is allowed and one byte more is not: 4096 passes and 4097 fails, 1K is 1024
  // so 1025 fails, and 1M admits 1 << 20 bytes. In the patch row doc.json is a regular file and so
  // exempt from the limit of 8; only the patch arriving through the pipe is counted.
  const Row rows[] = {
      {"a pipe of exactly the limit", {"check", "--max-input", "4096", "-"}, 4096, 0, ""},
      {"a pipe one byte over it", {"check", "--max-input", "4096"}, 4097, 2,
       "jnode: <stdin>: more than 4096 bytes to read (see --max-input)\n"},
      {"a suffix", {"fmt", "--compact", "--max-input=1K", "-"}, 1025, 2,
       "jnode: <stdin>: more than 1024 bytes to read (see --max-input)\n"},
      {"M is 1024 K", {"check", "--max-input", "1M"}, 1 << 20, 0, ""},
      {"every reading command", {"get", "--max-input", "8", "/0"}, 9, 2,
       "jnode: <stdin>: more than 8 bytes to read (see --max-input)\n"},
      {"patch's patch", {"patch", "--max-input", "8", "doc.json", "-"}, 100, 2,
       "jnode: <stdin>: more than 8 bytes to read (see --max-input)\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Result r = run_with_pipe(row.args, "[1]", row.bytes);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.err, row.err);
  }
  if (access("/dev/zero", R_OK) == 0) {
    // The device never ends, so this run finishes only because reading stops at the limit, 64K or
    // 65536 bytes.
    const Result zero = run({"check", "--max-input", "64K", "/dev/zero"});
    EXPECT_EQ(zero.status, 2);
    EXPECT_EQ(zero.err, "jnode: /dev/zero: more than 65536 bytes to read (see --max-input)\n");
  }
  // A regular file is read whole, whatever the limit.
  const Result regular = run({"fmt", "--compact", "--max-input", "1", "doc.json"});
  EXPECT_EQ(regular.status, 0) << regular.err;
  const Case usage[] = {
      {"not a number", {"check", "--max-input", "lots", "doc.json"}, 2, "",
       "jnode check: --max-input takes a number of bytes (such as 4096 or 64M), not 'lots'\n"
       "usage: jnode check [READER OPTIONS] [FILE...]\n"},
      {"unknown suffix", {"check", "--max-input=3T", "doc.json"}, 2, "",
       "jnode check: --max-input takes a number of bytes (such as 4096 or 64M), not '3T'\n"
       "usage: jnode check [READER OPTIONS] [FILE...]\n"},
      {"missing value", {"check", "--max-input"}, 2, "",
       "jnode check: --max-input needs a value\nusage: jnode check [READER OPTIONS] [FILE...]\n"},
  };
  for (const Case& c : usage) check(c);
}

// -i refuses what is not a regular file before reading a byte of it: the
// data waiting in a FIFO is still there afterwards.
TEST(CliBounds, InPlaceRefusesNonRegularFilesBeforeReading) {
  Folder folder;
  ASSERT_EQ(mkfifo(folder.file("pipe.json").c_str(), 0600), 0);
  // One descriptor open for both reading and writing neither waits for a partner nor lets the FIFO
  // lose its bytes between runs, as it would once its last descriptor closed. Non-blocking mode
  // makes the read at the end fail, not hang, if the data is gone.
  const int fifo = open(folder.file("pipe.json").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fifo, 0);
  ASSERT_EQ(write(fifo, "[1]", 3), 3);
  ASSERT_EQ(mkdir(folder.file("folder").c_str(), 0700), 0);
  struct Row {
    std::vector<std::string> args;
    std::string err;
  };
  const Row rows[] = {
      {{"fmt", "-i", "pipe.json"}, "jnode: pipe.json: not a regular file\n"},
      {{"min", "-i", "pipe.json"}, "jnode: pipe.json: not a regular file\n"},
      {{"patch", "-i", "pipe.json", kData + "/patch.json"},
       "jnode: pipe.json: not a regular file\n"},
      {{"merge", "-i", "pipe.json", kData + "/merge.json"},
       "jnode: pipe.json: not a regular file\n"},
      {{"fmt", "-i", "folder"}, "jnode: folder: not a regular file\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args[0] + " " + row.args[2]);
    const Result r = run(row.args, "", folder.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, row.err);
  }
  // The zeroed bytes after the three that are read terminate the text for the comparison.
  char left[8] = {};
  EXPECT_EQ(read(fifo, left, sizeof left), 3);
  EXPECT_EQ(std::string(left), "[1]") << "the FIFO's data was consumed";
  close(fifo);
  rmdir(folder.file("folder").c_str());
}

// ---- bounded patches ------------------------------------------------------

// A patch of `copies` operations, each appending a copy of the whole array
// to itself: the result doubles with every operation.
std::string doubling_patch(size_t copies) {
  // The empty "from" names the whole document and "/-" the place after the last element. Each
  // operation therefore adds as many items as the document already has, so a short patch can ask
  // for an enormous result.
  std::string patch = "[";
  for (size_t i = 0; i < copies; ++i) {
    patch += std::string(i != 0 ? "," : "") + "{\"op\":\"copy\",\"from\":\"\",\"path\":\"/-\"}";
  }
  return patch + "]";
}

TEST(CliBounds, PatchesThatPassTheItemLimitAreRefused) {
  Folder folder;
  folder.put("small.json", "[1]");  // 2 items; after n copies 2^(n+1)
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out;
    std::string err;
  };
  const std::string copy_three = folder.put("three.json", doubling_patch(3));
  // Every container and every scalar counts as an item. Three copies take [1] from 2 items through
  // 4 and 8 to 16, so 15 is passed at the third operation, reported as 2 because they are numbered
  // from 0. Adding [2,3] brings 3 items to 2 and makes 5; replacing the 1 with it gives 2 - 1 + 3
  // = 4, just within the limit.
  const Row rows[] = {
      {"exactly at the limit", {"patch", "--compact", "--max-items", "16", "small.json",
                                copy_three},
       "", 0, "[1,[1],[1,[1]],[1,[1],[1,[1]]]]\n", ""},
      {"one item over it", {"patch", "--max-items=15", "small.json", copy_three}, "", 2, "",
       "jnode: three.json: operation 2 (copy): the result would pass 15 items (see "
       "--max-items)\n"},
      {"add counts its value", {"patch", "--max-items", "4", "small.json", "-"},
       "[{\"op\":\"add\",\"path\":\"/-\",\"value\":[2,3]}]", 2, "",
       "jnode: <stdin>: operation 0 (add): the result would pass 4 items (see --max-items)\n"},
      {"replace within the limit", {"patch", "--compact", "--max-items", "4", "small.json", "-"},
       "[{\"op\":\"replace\",\"path\":\"/0\",\"value\":[2,3]}]", 0, "[[2,3]]\n", ""},
      {"a failing operation after growth", {"patch", "--max-items", "100", "small.json", "-"},
       "[{\"op\":\"copy\",\"from\":\"\",\"path\":\"/-\"},{\"op\":\"test\",\"path\":\"/9\","
       "\"value\":1}]",
       1, "", "jnode: <stdin>: operation 1 (test): no such location\n"},
      {"not a number", {"patch", "--max-items", "many", "small.json", copy_three}, "", 2, "",
       "jnode patch: --max-items takes a number, not 'many'\n"
       "usage: jnode patch [--max-items N] [OUTPUT OPTIONS] [READER OPTIONS] FILE PATCHFILE "
       "[-i]\n"},
      {"only patch takes it", {"merge", "--max-items", "5", "small.json", "small.json"}, "", 2,
       "",
       "jnode merge: unknown option '--max-items'\n"
       "usage: jnode merge [OUTPUT OPTIONS] [READER OPTIONS] FILE MERGEFILE [-i]\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Result r = run(row.args, row.input, folder.path());
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.err, row.err);
  }
  // Replacing and adding over a member free their old items first.
  folder.put("wide.json", "{\"a\": [1, 2, 3], \"b\": 0}");  // 6 items
  // The array at /a is 4 of the 6 items, so each operation goes from 6 to 2 and back to 6.
  // Counting the new value before the old one is released would reach 10 and be refused.
  const Result replaced = run({"patch", "--compact", "--max-items", "6", "wide.json", "-"},
                              "[{\"op\":\"replace\",\"path\":\"/a\",\"value\":[7,8,9]},"
                              "{\"op\":\"add\",\"path\":\"/a\",\"value\":[4,5,6]}]",
                              folder.path());
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(replaced.out, "{\"a\":[4,5,6],\"b\":0}\n");
  // Here the value is inserted before the first element and nothing leaves, which makes 7 items
  // against a limit of 6.
  const Result grown = run({"patch", "--max-items", "6", "wide.json", "-"},
                           "[{\"op\":\"add\",\"path\":\"/a/0\",\"value\":0}]", folder.path());
  EXPECT_EQ(grown.status, 2) << "an add into an array replaces nothing";
}

TEST(CliBounds, RefusedInPlacePatchLeavesTheFile) {
  Folder folder;
  folder.put("small.json", "[1]\n");
  // Carried out in full this would reach 2^31 items, so the refusal has to come before the copy is
  // made. Eight copies give 512 items and the ninth, operation 8, would give 1024, the first count
  // above 1000.
  folder.put("amplifier.json", doubling_patch(30));
  const Result r = run({"patch", "--max-items", "1000", "-i", "small.json", "amplifier.json"},
                       "", folder.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "jnode: amplifier.json: operation 8 (copy): the result would pass 1000 items (see "
            "--max-items)\n");
  EXPECT_EQ(folder.text("small.json"), "[1]\n");
  EXPECT_EQ(folder.entries(), (std::set<std::string>{"small.json", "amplifier.json"}));
}

// Copies of the whole document into its innermost array double its depth
// each time, far past what the reader would take; the result still prints.
TEST(CliBounds, PatchedDepthBeyondTheReaderPrints) {
  constexpr size_t kDepth = 900;
  constexpr size_t kCopies = 5;
  Folder folder;
  folder.put("deep.json", std::string(kDepth, '[') + std::string(kDepth, ']'));
  std::string patch = "[";
  size_t depth = kDepth;
  for (size_t i = 0; i < kCopies; ++i) {
    std::string path;
    // From the root it takes depth - 1 steps of "/0" to reach the innermost array, 899 for the
    // first copy. That array is empty, so the appended copy becomes its only element and the
    // document remains a single chain of brackets.
    for (size_t level = 1; level < depth; ++level) path += "/0";
    patch += std::string(i != 0 ? "," : "") + "{\"op\":\"copy\",\"from\":\"\",\"path\":\"" +
             path + "/-\"}";
    // The path of the next operation must fit the document as this one leaves it: 900 levels
    // become 1800, and after five copies 28800.
    depth *= 2;
  }
  folder.put("deeper.json", patch + "]");
  const Result r = run({"patch", "--compact", "deep.json", "deeper.json"}, "", folder.path());
  EXPECT_EQ(r.status, 0) << r.err;
  // By now depth holds the final 28800, so every bracket the printer opened must also have been
  // closed, with nothing in between.
  EXPECT_EQ(r.out, std::string(depth, '[') + std::string(depth, ']') + "\n");
}

}  // namespace
