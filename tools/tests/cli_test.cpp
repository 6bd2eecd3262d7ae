// Runs the built jnode program on the fixtures in data/ and compares its
// standard output, standard error and exit status with what each command
// must give; the in-place rewrite is checked on copies in a scratch folder,
// including the failures that must leave the original as it was.
#include "cli_harness.h"

namespace {

using namespace cli_harness;

// The default fmt layout of doc.json: a tab after each colon, arrays on one line, and an empty
// object spread over two lines while an empty array stays []. An array counts as a level for the
// objects inside it, which is why "y" stands behind four tabs: nested, x, the array, its object.
const char kDocFormatted[] =
    "{\n\t\"name\":\t\"jnode\",\n\t\"tags\":\t[\"a\", \"b\"],\n\t\"size\":\t1.5,\n"
    "\t\"none\":\t{\n\t},\n\t\"list\":\t[],\n\t\"nested\":\t{\n\t\t\"x\":\t[1, {\n"
    "\t\t\t\t\"y\":\tnull\n\t\t\t}]\n\t}\n}\n";
// The same document without blanks, ending in a newline. The fmt, get and in-place tests share it,
// so a change to doc.json has to be carried into both texts.
const char kDocCompact[] =
    "{\"name\":\"jnode\",\"tags\":[\"a\",\"b\"],\"size\":1.5,\"none\":{},\"list\":[],"
    "\"nested\":{\"x\":[1,{\"y\":null}]}}\n";

TEST(CliCheck, ValidAndInvalidFiles) {
  // check prints nothing for a valid file. Status 1 means some text was refused and 2 that a file
  // could not be read; when both happen in one run the status is 2, and the files after the
  // unreadable one are still checked. Empty input is an error at 1:1, and in "[1,\n  ]" the
  // bracket after two spaces is at 2:3. --lenient lets invalid UTF-8 through but not text after
  // the value.
  const Case cases[] = {
      {"valid file", {"check", "doc.json"}, 0, "", ""},
      {"several valid files", {"check", "doc.json", "patch.json", "merge.json"}, 0, "", ""},
      {"text after the value", {"check", "trailing_text.json"}, 1, "",
       "trailing_text.json:1:8: error: text after the value\n"},
      {"error on a later line", {"check", "multi_line.json"}, 1, "",
       "multi_line.json:4:9: error: expected a value\n"},
      {"invalid UTF-8", {"check", "bad_utf8.json"}, 1, "",
       "bad_utf8.json:1:6: error: invalid UTF-8 sequence\n"},
      {"two invalid files of three",
       {"check", "trailing_text.json", "doc.json", "multi_line.json"}, 1, "",
       "trailing_text.json:1:8: error: text after the value\n"
       "multi_line.json:4:9: error: expected a value\n"},
      {"standard input by default", {"check"}, 1, "",
       "<stdin>:2:3: error: expected a value\n", "[1,\n  ]"},
      {"standard input as -", {"check", "-"}, 0, "", "", "[true]"},
      {"empty input", {"check"}, 1, "", "<stdin>:1:1: error: unexpected end of text\n", ""},
      {"comments refused by default", {"check", "comments.json"}, 1, "",
       "comments.json:1:1: error: expected a value\n"},
      {"comments allowed", {"check", "--comments", "comments.json"}, 0, "", ""},
      {"trailing commas refused by default", {"check", "trailing_commas.json"}, 1, "",
       "trailing_commas.json:1:16: error: expected a value\n"},
      {"trailing commas allowed", {"check", "--trailing-commas", "trailing_commas.json"}, 0, "",
       ""},
      {"duplicate keys allowed by default", {"check", "duplicate_keys.json"}, 0, "", ""},
      {"duplicate keys refused", {"check", "--unique-keys", "duplicate_keys.json"}, 1, "",
       "duplicate_keys.json:1:10: error: duplicate key\n"},
      {"lenient reads what strict refuses", {"check", "--lenient", "bad_utf8.json"}, 0, "", ""},
      {"lenient still refuses text after the value",
       {"check", "--lenient", "trailing_text.json", "bad_utf8.json"}, 1, "",
       "trailing_text.json:1:8: error: text after the value\n"},
      {"missing file, and the next one still checked",
       {"check", "no_such_file.json", "trailing_text.json"}, 2, "",
       "jnode: no_such_file.json: No such file or directory\n"
       "trailing_text.json:1:8: error: text after the value\n"},
      {"a folder", {"check", "."}, 2, "", "jnode: .: Is a directory\n"},
  };
  for (const Case& c : cases) check(c);
}

TEST(CliFmt, Layouts) {
  // With --indent an empty container stays closed, as {} or [], unlike the default layout.
  // --indent=0 still breaks the lines and only leaves out the leading spaces. Each file's output
  // ends in its own newline, and a valid file is printed even when a later one is refused and
  // turns the status to 1.
  const Case cases[] = {
      {"library layout", {"fmt", "doc.json"}, 0, kDocFormatted, ""},
      {"compact", {"fmt", "--compact", "doc.json"}, 0, kDocCompact, ""},
      {"two spaces", {"fmt", "--indent", "2", "-"}, 0,
       "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": []\n}\n", "", "{\"a\":[1,{}],\"b\":[]}"},
      {"--indent=0", {"fmt", "--indent=0", "-"}, 0, "[\n1,\n[\n2\n]\n]\n", "", "[1,[2]]"},
      {"comments dropped with the tree", {"fmt", "--compact", "--comments", "comments.json"}, 0,
       "{\"port\":8080,\"host\":\"h\"}\n", ""},
      {"several files in order", {"fmt", "--compact", "merge.json", "not_a_patch.json"}, 0,
       "{\"name\":\"jn\",\"none\":null,\"nested\":{\"x\":0}}\n{\"patch\":true}\n", ""},
      {"invalid file among valid ones",
       {"fmt", "--compact", "not_a_patch.json", "trailing_text.json"}, 1, "{\"patch\":true}\n",
       "trailing_text.json:1:8: error: text after the value\n"},
      {"scalar", {"fmt", "-"}, 0, "\"\\u0001\\n\"\n", "", "\"\\u0001\\n\""},
  };
  for (const Case& c : cases) check(c);
}

TEST(CliMin, KeepsTokensDropsBlanksAndComments) {
  const Case cases[] = {
      {"blanks", {"min", "-"}, 0, "{\"a\":[1.50,\"x y\",1E2]}\n", "",
       "{ \"a\" : [ 1.50 ,\n \"x y\", 1E2 ] }\n"},
      {"comments", {"min", "comments.json"}, 0, "{\"port\":8080,\"host\":\"h\"}\n", ""},
      {"escapes kept as written", {"min", "-"}, 0, "[\"\\u0041\\/\"]\n", "", " [ \"\\u0041\\/\" ]"},
      {"invalid input", {"min", "trailing_text.json"}, 1, "",
       "trailing_text.json:1:8: error: text after the value\n"},
      {"lenient still refuses text after the value", {"min", "--lenient", "trailing_text.json"},
       1, "", "trailing_text.json:1:8: error: text after the value\n"},
      {"byte order mark dropped", {"min", "-"}, 0, "[1]\n", "", "\xEF\xBB\xBF [ 1 ]"},
      {"NUL inside a string, read leniently", {"min", "--lenient", "-"}, 1, "",
       "jnode: <stdin>: a NUL byte in the text; min cannot keep it\n",
       std::string("[\"a\0b\"]", 7)},
      {"unterminated comment", {"min", "-"}, 1, "",
       "<stdin>:1:5: error: unterminated comment\n", "[1] /* no end"},
  };
  for (const Case& c : cases) check(c);
}

TEST(CliGet, Pointers) {
  // In a pointer ~1 stands for a slash and ~0 for a tilde, so /a~1b/m~0n finds the key "a/b" and
  // then "m~n". The tags array has two elements, which makes index 2 the first one past the end. A
  // well-formed pointer that finds nothing gives 1; one without its leading slash is wrong usage
  // and gives 2 with the usage line.
  const Case cases[] = {
      {"member", {"get", "doc.json", "/name"}, 0, "\"jnode\"\n", ""},
      {"array element", {"get", "doc.json", "/tags/1"}, 0, "\"b\"\n", ""},
      {"deep", {"get", "doc.json", "/nested/x/1/y"}, 0, "null\n", ""},
      {"whole document", {"get", "--compact", "doc.json", ""}, 0, kDocCompact, ""},
      {"container, indented", {"get", "--indent", "2", "doc.json", "/nested"}, 0,
       "{\n  \"x\": [\n    1,\n    {\n      \"y\": null\n    }\n  ]\n}\n", ""},
      {"escaped token", {"get", "-", "/a~1b/m~0n"}, 0, "1\n", "", "{\"a/b\": {\"m~n\": 1}}"},
      {"missing member", {"get", "doc.json", "/nope"}, 1, "",
       "jnode: doc.json: no value at '/nope'\n"},
      {"index past the end", {"get", "doc.json", "/tags/2"}, 1, "",
       "jnode: doc.json: no value at '/tags/2'\n"},
      {"not a pointer", {"get", "doc.json", "name"}, 2, "",
       "jnode get: 'name' is not a JSON Pointer (\"\" or /token/...)\n"
       "usage: jnode get [-r] [OUTPUT OPTIONS] [READER OPTIONS] [FILE] POINTER\n"},
      {"invalid document", {"get", "trailing_text.json", "/0"}, 1, "",
       "trailing_text.json:1:8: error: text after the value\n"},
  };
  for (const Case& c : cases) check(c);
}

TEST(CliPatch, ApplyDiffMerge) {
  // Operations are counted from 0, so an unknown operation after a test that passed is operation
  // 1. A failing patch prints no document, not even the part already changed, and the message
  // names the patch's source rather than the document's. An add at /tags/1 inserts before the
  // element there. In the merge, a null in merge.json removes "none", and the array under "x" is
  // replaced whole by 0.
  const Case cases[] = {
      {"patch", {"patch", "--compact", "doc.json", "patch.json"}, 0,
       "{\"name\":\"jn\",\"tags\":[\"a\",\"b\",\"c\"],\"size\":1.5,\"list\":[],"
       "\"nested\":{\"x\":[1,{\"y\":null}]}}\n",
       ""},
      {"patch from standard input", {"patch", "--compact", "-", "patch.json"}, 0,
       "{\"name\":\"jn\",\"tags\":[\"c\"]}\n", "", "{\"name\": 1, \"tags\": [], \"none\": 0}"},
      {"failed test names its operation", {"patch", "doc.json", "patch_test_fails.json"}, 1, "",
       "jnode: patch_test_fails.json: operation 2 (test): test failed\n"},
      {"missing location", {"patch", "doc.json", "-"}, 1, "",
       "jnode: <stdin>: operation 0 (remove): no such location\n",
       "[{\"op\": \"remove\", \"path\": \"/absent\"}]"},
      {"unknown operation", {"patch", "doc.json", "-"}, 1, "",
       "jnode: <stdin>: operation 1 (frobnicate): malformed operation\n",
       "[{\"op\": \"test\", \"path\": \"/size\", \"value\": 1.5}, {\"op\": \"frobnicate\"}]"},
      {"not an array", {"patch", "doc.json", "not_a_patch.json"}, 1, "",
       "jnode: not_a_patch.json: not an array of operations\n"},
      {"diff", {"diff", "--compact", "doc.json", "doc_edited.json"}, 0,
       "[{\"op\":\"add\",\"path\":\"/tags/1\",\"value\":\"c\"}]\n", ""},
      {"diff of equal documents", {"diff", "doc.json", "doc.json"}, 0, "[]\n", ""},
      {"merge", {"merge", "--compact", "doc.json", "merge.json"}, 0,
       "{\"name\":\"jn\",\"tags\":[\"a\",\"b\"],\"size\":1.5,\"list\":[],\"nested\":{\"x\":0}}\n",
       ""},
      {"merge with an invalid patch", {"merge", "doc.json", "trailing_text.json"}, 1, "",
       "trailing_text.json:1:8: error: text after the value\n"},
  };
  for (const Case& c : cases) check(c);
}

// The diff printed by the program, applied by the program, gives the target.
TEST(CliPatch, DiffThenPatchRoundTrip) {
  Scratch scratch;
  const Result diff = run({"diff", "doc.json", "doc_edited.json"});
  // Without a usable diff the steps below would compare nothing of meaning, so the test stops
  // here.
  ASSERT_EQ(diff.status, 0) << diff.err;
  write_file(scratch.file("diff.json"), diff.out);
  const Result patched = run({"patch", "--compact", "doc.json", scratch.file("diff.json")});
  // fmt keeps number spellings while patch prints from values, so the two texts can match only as
  // long as doc_edited.json spells its numbers the way the printer does.
  const Result target = run({"fmt", "--compact", "doc_edited.json"});
  EXPECT_EQ(patched.status, 0) << patched.err;
  EXPECT_EQ(patched.out, target.out);
}

// Numbers one ulp apart are a change for diff; the same value written
// another way is none.
TEST(CliPatch, DiffComparesNumbersExactly) {
  // A comparison with a tolerance would take both changed numbers for equal and print an empty
  // diff. The members /b and /c/1 are equal in value and must not appear among the operations.
  const Case cases[] = {
      {"one ulp apart", {"diff", "--compact", "near_numbers.json", "-"}, 0,
       "[{\"op\":\"replace\",\"path\":\"/a\",\"value\":0.30000000000000004},"
       "{\"op\":\"replace\",\"path\":\"/c/0\",\"value\":0.10000000000000002}]\n",
       "", "{\"a\": 0.30000000000000004, \"b\": 1, \"c\": [0.10000000000000002, 2]}"},
      {"the same values", {"diff", "near_numbers.json", "-"}, 0, "[]\n", "",
       "{\"a\": 3e-1, \"b\": 1.0, \"c\": [0.1, 2e0]}"},
  };
  for (const Case& c : cases) check(c);
}

TEST(CliUsage, HelpVersionAndWrongUsage) {
  const Result help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* command : {"check", "fmt", "min", "get", "patch", "diff", "merge", "help"}) {
    EXPECT_NE(help.out.find(std::string("jnode ") + command), std::string::npos) << command;
  }
  const Result version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  // The version macro has to expand to a string literal, since it is joined to its neighbours at
  // compile time.
  EXPECT_EQ(version.out, "jnode " JNODE_PROJECT_VERSION "\n");
  const Result details = run({"help", "patch"});
  EXPECT_EQ(details.status, 0);
  // rfind with position 0 looks for a match at the very start only, which makes this a "starts
  // with" test.
  EXPECT_EQ(details.out.rfind("usage: jnode patch", 0), 0u) << details.out;
  EXPECT_EQ(run({"fmt", "--help"}).out.rfind("usage: jnode fmt", 0), 0u);

  // The last two fields stay empty because the loop below compares neither wording nor position;
  // it asks just for some message. Two "-" operands are refused since one stream cannot supply
  // both documents, and -i needs a file to rewrite, which standard input, named or by default, is
  // not.
  const Case cases[] = {
      {"no command", {}, 2, "", ""},
      {"unknown command", {"frob"}, 2, "", ""},
      {"help for an unknown command", {"help", "frob"}, 2, "", ""},
      {"unknown option", {"check", "--fast"}, 2, "", ""},
      {"layout option where none is taken", {"check", "--compact"}, 2, "", ""},
      {"-i where it is not taken", {"diff", "-i", "doc.json", "doc.json"}, 2, "", ""},
      {"indent out of range", {"fmt", "--indent", "17", "doc.json"}, 2, "", ""},
      {"indent not a number", {"fmt", "--indent", "two", "doc.json"}, 2, "", ""},
      {"indent without its number", {"fmt", "--indent"}, 2, "", ""},
      {"compact and indent", {"fmt", "--compact", "--indent", "2"}, 2, "", ""},
      {"get without a pointer", {"get", "doc.json"}, 2, "", ""},
      {"patch with one file", {"patch", "doc.json"}, 2, "", ""},
      {"diff with three files", {"diff", "doc.json", "doc.json", "doc.json"}, 2, "", ""},
      {"standard input twice", {"diff", "-", "-"}, 2, "", ""},
      {"-i on standard input", {"fmt", "-i"}, 2, "", ""},
      {"-i on -", {"min", "-i", "-"}, 2, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "") << "a usage error says why";
  }
  // "--" ends the options: a file named like one is an operand.
  const Result dashed = run({"check", "--", "--compact"});
  // Status 2 alone would prove little, as check refuses --compact as an option with 2 as well; the
  // message about a missing file shows that it was taken as an operand.
  EXPECT_EQ(dashed.status, 2);
  EXPECT_EQ(dashed.err, "jnode: --compact: No such file or directory\n");
}

TEST(CliOutput, WriteFailureIsReported) {
  // Writes to /dev/full fail as on a full disk; not every system has the device.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full on this system";
  // The child is set up by hand so that its standard output can be the device itself.
  const pid_t child = fork();
  if (child == 0) {
    const int full = open("/dev/full", O_WRONLY);
    const int null = open("/dev/null", O_WRONLY);
    // Both descriptors are replaced before the program starts, and the folder is changed so that
    // the relative name doc.json is found.
    if (full < 0 || null < 0 || dup2(full, 1) < 0 || dup2(null, 2) < 0 || chdir(kData.c_str())) {
      // _exit leaves without running exit handlers or flushing output buffers copied from the test
      // process, which would otherwise print the parent's pending text twice.
      _exit(kCannotExec);
    }
    exec_program({"fmt", "doc.json"});
    // If exec_program comes back, the child has to end here; otherwise a second copy of the test
    // program would go on with the remaining tests.
    _exit(kCannotExec);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2) << "a full disk must not be reported as success";
}

// ---- in place ---------------------------------------------------------------

class CliInPlace : public ::testing::Test {
 protected:
  // googletest builds a new fixture for each test, so each one starts with its own folder and
  // copy. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    original_ = read_file(kData + "/doc.json");
    write_file(scratch_.file("doc.json"), original_);
    // chmod ignores the umask, so the mode is exactly 0640. It differs from the common default of
    // 0644, so a replacement file made with default permissions would be noticed.
    ASSERT_EQ(chmod(scratch_.file("doc.json").c_str(), 0640), 0);
  }
  // Nothing but the given files in the folder: no temporary left behind.
  void expect_only(const std::set<std::string>& names) { EXPECT_EQ(scratch_.entries(), names); }
  Scratch scratch_;
  // The bytes of doc.json as shipped, used both to restore the copy and to check that a failure
  // left it alone.
  std::string original_;
};

TEST_F(CliInPlace, RewritesAndKeepsPermissions) {
  struct Row {
    std::vector<std::string> args;
    std::string text;
  };
  // The program runs in the scratch folder, where doc.json is the only file, so the patches are
  // named by their place in kData. The -i may follow the operands, and it rewrites the document,
  // not the patch. min gives the same text as fmt --compact here because the tokens of doc.json
  // are already spelled as the printer writes them.
  const Row rows[] = {
      {{"fmt", "--compact", "-i", "doc.json"}, kDocCompact},
      {{"fmt", "-i", "doc.json"}, kDocFormatted},
      {{"min", "-i", "doc.json"}, kDocCompact},
      {{"merge", "--compact", "doc.json", kData + "/merge.json", "-i"},
       "{\"name\":\"jn\",\"tags\":[\"a\",\"b\"],\"size\":1.5,\"list\":[],\"nested\":{\"x\":0}}\n"},
      {{"patch", "--compact", "doc.json", kData + "/patch.json", "-i"},
       "{\"name\":\"jn\",\"tags\":[\"a\",\"b\",\"c\"],\"size\":1.5,\"list\":[],"
       "\"nested\":{\"x\":[1,{\"y\":null}]}}\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args[0]);
    // The row before has rewritten the file, so each row starts again from the original text.
    write_file(scratch_.file("doc.json"), original_);
    const Result r = run(row.args, "", scratch_.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(scratch_.file("doc.json")), row.text);
    struct stat info;
    ASSERT_EQ(stat(scratch_.file("doc.json").c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions together with the set-id and
    // sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    expect_only({"doc.json"});
  }
}

TEST_F(CliInPlace, ThroughASymbolicLinkTheLinkStays) {
  // The relative target is resolved from the link's own folder. Renaming a new file over link.json
  // would replace the link and leave doc.json with its old text; the checks below catch both.
  ASSERT_EQ(symlink("doc.json", scratch_.file("link.json").c_str()), 0);
  const Result r = run({"fmt", "--compact", "-i", "link.json"}, "", scratch_.path());
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat info;
  // lstat describes the link itself; stat would follow it and report a regular file.
  ASSERT_EQ(lstat(scratch_.file("link.json").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(read_file(scratch_.file("doc.json")), kDocCompact);
  expect_only({"doc.json", "link.json"});
}

TEST_F(CliInPlace, InvalidInputLeavesTheOriginal) {
  // The bracket after the trailing comma is the thirteenth character, the position expected below.
  const std::string invalid = "{\"a\": [1, 2,]}\n";
  write_file(scratch_.file("doc.json"), invalid);
  for (const char* command : {"fmt", "min"}) {
    SCOPED_TRACE(command);
    const Result r = run({command, "-i", "doc.json"}, "", scratch_.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "doc.json:1:13: error: expected a value\n");
    EXPECT_EQ(read_file(scratch_.file("doc.json")), invalid);
    expect_only({"doc.json"});
  }
  write_file(scratch_.file("doc.json"), original_);
  // The failure comes at operation 2, after two operations have gone through, so this shows that
  // nothing reaches the file until the whole patch has succeeded.
  const Result patched =
      run({"patch", "doc.json", kData + "/patch_test_fails.json", "-i"}, "", scratch_.path());
  EXPECT_EQ(patched.status, 1);
  EXPECT_EQ(read_file(scratch_.file("doc.json")), original_);
  expect_only({"doc.json"});
}

// A write that fails part way (here a file size limit, as a full disk would)
// removes the temporary file and keeps the original. The limit's signal
// keeps its default action, which would end the program at the write.
TEST_F(CliInPlace, FailedWriteLeavesTheOriginal) {
  // The function given to run acts in the child, so the limit does not touch the test process, and
  // it carries over into the program. Even the compact text is longer than 64 bytes, so the write
  // must hit the limit.
  const Result r = run({"fmt", "--indent", "4", "-i", "doc.json"}, "", scratch_.path(), [] {
    // An ignored signal stays ignored across exec, so a setting inherited from whoever started the
    // tests could otherwise hide a program that does not deal with SIGXFSZ.
    signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{64, 64};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  // An ordinary exit status shows that the signal did not end the program; the write failed with
  // EFBIG instead, whose text is "File too large".
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("jnode: doc.json: cannot write the new text: File too large"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read_file(scratch_.file("doc.json")), original_);
  expect_only({"doc.json"});
}

// A folder the program may not write to. A privileged user writes anyway,
// so as root the program runs as an unprivileged user on a folder handed to
// that user; where that is impossible the case is skipped.
TEST_F(CliInPlace, ReadOnlyFolderLeavesTheOriginal) {
  constexpr uid_t kUnprivileged = 65534;
  const bool root = geteuid() == 0;
  // The copy has mode 0640, so another user could not even read it; without the change of owner
  // the program would fail at reading and never get to creating a file.
  if (root) {
    ASSERT_EQ(chown(scratch_.path().c_str(), kUnprivileged, kUnprivileged), 0);
    ASSERT_EQ(chown(scratch_.file("doc.json").c_str(), kUnprivileged, kUnprivileged), 0);
  }
  // Reading and entering stay allowed, but no file can be created. The document is still writable
  // by its owner, so a program that fell back to overwriting it directly would succeed and be
  // caught below.
  ASSERT_EQ(chmod(scratch_.path().c_str(), 0555), 0);
  const Result r = run({"fmt", "--compact", "-i", "doc.json"}, "", scratch_.path(), [root] {
    // The order matters: after setuid the process no longer has the right to change its groups.
    if (root && (setgroups(0, nullptr) != 0 || setgid(kUnprivileged) != 0 ||
                 setuid(kUnprivileged) != 0)) {
      _exit(kCannotDropPrivileges);
    }
  });
  // The first status comes from the function above. The second covers a program that cannot be
  // started, for instance because the unprivileged user cannot reach it.
  if (r.status == kCannotDropPrivileges || r.status == kCannotExec) {
    GTEST_SKIP() << "cannot run the program as an unprivileged user (uid " << kUnprivileged
                 << ") here, so a read-only folder would still be writable";
  }
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("jnode: doc.json: cannot create a file in "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(scratch_.file("doc.json")), original_);
  expect_only({"doc.json"});
}

}  // namespace
