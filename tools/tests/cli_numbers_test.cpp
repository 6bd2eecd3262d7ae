// Numbers and refusals as the program shows them: fmt, get and query print
// every number byte for byte as the file wrote it, in every layout, while
// query filters and patch, diff and merge still compare values; and error
// lines carry the reader's own account of what it expected.
#include "cli_harness.h"

namespace {

using namespace cli_harness;

// Spellings that a trip through a number would lose: 1.0 would come back as 1, 1E+2 as 100 and
// 2.50e-3 without its last zero; 1e-400 lies below the smallest double, and 18446744073709551615
// is beyond a signed 64-bit integer.
const char* const kLiterals[] = {
    "1.0", "-0", "1E+2", "18446744073709551615", "43.420273000000009", "0.30000000000000004",
    "1e-400", "-9223372036854775808", "2.50e-3",
};

// ANSI escapes set around coloured tokens: cyan for a number, bold blue for a key, then a reset,
// so that the colon and the braces stay uncoloured.
const char kNumber[] = "\x1b[36m";
const char kKey[] = "\x1b[1;34m";
const char kReset[] = "\x1b[0m";

TEST(CliNumbers, FmtGetAndQueryKeepTheLiteral) {
  for (const std::string literal : kLiterals) {
    SCOPED_TRACE(literal);
    const std::string array = "[" + literal + "]";
    const std::string object = "{\"n\": " + literal + "}";
    // A row holds a name, the arguments, the exit status, standard output, standard error and the
    // text for standard input. Plain fmt keeps an array on one line and puts a tab after a key's
    // colon; --indent 2 gives the element its own line and --tab puts a space after the colon. The
    // filter row reads the literal twice, in the document and in the expression, so it matches
    // even for 1e-400, which underflows on both sides.
    const Case cases[] = {
        {"fmt", {"fmt"}, 0, array + "\n", "", array},
        {"fmt, object", {"fmt"}, 0, "{\n\t\"n\":\t" + literal + "\n}\n", "", object},
        {"fmt --compact", {"fmt", "--compact"}, 0, "{\"n\":" + literal + "}\n", "", object},
        {"fmt --indent 2", {"fmt", "--indent", "2"}, 0, "[\n  " + literal + "\n]\n", "", array},
        {"fmt --tab", {"fmt", "--tab"}, 0, "{\n\t\"n\": " + literal + "\n}\n", "", object},
        {"fmt -S -a", {"fmt", "-S", "-a", "--compact"}, 0,
         "{\"m\":\"\\u00e9\",\"n\":" + literal + "}\n", "",
         "{\"n\": " + literal + ", \"m\": \"\xC3\xA9\"}"},
        {"fmt --color=always", {"fmt", "--color=always", "--compact"}, 0,
         std::string("{") + kKey + "\"n\"" + kReset + ":" + kNumber + literal + kReset + "}\n",
         "", object},
        {"fmt --lenient keeps a JSON literal", {"fmt", "--lenient", "--compact"}, 0, array + "\n",
         "", array},
        {"get", {"get", "-", "/n"}, 0, literal + "\n", "", object},
        {"get -r", {"get", "-r", "-", "/n"}, 0, literal + "\n", "", object},
        {"get, the container", {"get", "--compact", "-", ""}, 0, array + "\n", "", array},
        {"query", {"query", "-", "$.n"}, 0, literal + "\n", "", object},
        {"query --array", {"query", "--array", "-", "$.*"}, 0, array + "\n", "", object},
        {"query, a filter by value", {"query", "-", "$[?@ == " + literal + "]"}, 0,
         literal + "\n", "", array},
        {"min, unchanged", {"min"}, 0, array + "\n", "", "[ " + literal + " ]"},
    };
    for (const Case& c : cases) check(c);
  }
}

TEST(CliNumbers, InPlaceKeepsTheLiterals) {
  Scratch scratch;
  const std::string file = scratch.file("numbers.json");
  write_file(file, "[1.0,-0,1E+2,18446744073709551615,43.420273000000009]");
  const Result r = run({"fmt", "-i", "--indent", "1", file});
  EXPECT_EQ(r.status, 0) << r.err;
  // The file went in without a final newline and comes back with one, and --indent 1 shows as a
  // single space before each element.
  EXPECT_EQ(read_file(file),
            "[\n 1.0,\n -0,\n 1E+2,\n 18446744073709551615,\n 43.420273000000009\n]\n");
}

// The lenient reader takes literals JSON has not; printing them as written
// would give text no strict reader takes, so those are printed as numbers.
TEST(CliNumbers, LenientLiteralsJsonLacksArePrintedAsNumbers) {
  // In the first row +012 gives 12, -0012.50 gives -12.5 and 5. gives 5, while 1.0 and 1E+2 in the
  // second keep their spelling beside a rewritten +12. Past 64 bits the value is the nearest
  // double, hence 1.8446744073709552e+19; +009223372036854775807 still fits an Int and must print
  // exactly, where a double would have rounded it up by one.
  const Case cases[] = {
      {"sign and leading zeros", {"fmt", "--lenient", "--compact", "-"}, 0, "[12,-12.5,5]\n", "",
       "[+012, -0012.50, 5.]"},
      {"mixed with literals JSON has", {"fmt", "--lenient", "--compact", "-"}, 0,
       "[1.0,12,1E+2]\n", "", "[1.0, +12, 1E+2]"},
      {"get", {"get", "--lenient", "-", "/0"}, 0, "7\n", "", "[+7]"},
      {"query", {"query", "--lenient", "-", "$[?@ > 6]"}, 0, "7\n8.0\n", "", "[+7, 8.0, 5]"},
      {"an integer beyond 64 bits", {"fmt", "--lenient", "--compact", "-"}, 0,
       "[1.8446744073709552e+19]\n", "", "[+18446744073709551615]"},
      {"the largest Int", {"fmt", "--lenient", "--compact", "-"}, 0,
       "[9223372036854775807]\n", "", "[+009223372036854775807]"},
  };
  for (const Case& c : cases) check(c);
}

// Filters see numbers as values, Ints and Numbers alike, exactly at the
// 64-bit limits.
TEST(CliNumbers, QueryFiltersCompareValues) {
  const std::string numbers =
      "[1.0, 1E0, 1, 10, 2.5e1, 9223372036854775807, 9223372036854775808, -0]";
  // The two large elements round to the same double, so a filter that compared doubles would match
  // both; the row for the largest Int expects one. The -0 is the eighth element, hence the path
  // $[7]. A query that matches nothing exits with 1, yet --array still prints an empty array.
  const Case cases[] = {
      {"equal to one", {"query", "-", "$[?@ == 1]"}, 0, "1.0\n1E0\n1\n", "", numbers},
      {"greater than nine", {"query", "-", "$[?@ > 9]"}, 0,
       "10\n2.5e1\n9223372036854775807\n9223372036854775808\n", "", numbers},
      {"the largest Int exactly", {"query", "-", "$[?@ == 9223372036854775807]"}, 0,
       "9223372036854775807\n", "", numbers},
      {"minus zero is zero", {"query", "--paths", "-", "$[?@ == 0]"}, 0, "$[7]\n", "", numbers},
      {"a member compared", {"query", "-", "$[?@.p < 2].p"}, 0, "1.50\n", "",
       "[{\"p\": 1.50}, {\"p\": 2.0}]"},
      {"nothing matched", {"query", "--array", "-", "$[?@ > 1e300]"}, 1, "[]\n", "", numbers},
      {"the tree is printed whole afterwards", {"query", "-", "$[?@.p == 1]"}, 0,
       "{\"p\":1.0,\"q\":[2E0]}\n", "", "[{\"p\": 1.0, \"q\": [2E0]}, {\"p\": 3}]"},
  };
  for (const Case& c : cases) check(c);
}

// The patch commands work on values: equal values written apart are equal,
// one ulp is a change, and their output is printed from the values.
TEST(CliNumbers, PatchDiffAndMergeReadValues) {
  Scratch scratch;
  const std::string doc = scratch.file("doc.json");
  write_file(doc, "{\"a\": 1.0, \"b\": 1E+2, \"c\": 0.30000000000000004}");
  // 0.30000000000000004 and 0.3 are neighbouring doubles, so diff replaces /c but leaves /a and /b
  // alone, where 1.0 meets 1 and 1E+2 meets 100. Output built from values drops the spelling: 1.0
  // prints as 1, and the merged 2.0 as 2. A failed test is reported against the source of the
  // patch, here standard input.
  const Case cases[] = {
      {"diff: the same values written apart", {"diff", doc, "-"}, 0, "[]\n", "",
       "{\"a\": 1, \"b\": 100, \"c\": 0.30000000000000004}"},
      {"diff: one ulp apart", {"diff", "--compact", doc, "-"}, 0,
       "[{\"op\":\"replace\",\"path\":\"/c\",\"value\":0.3}]\n", "",
       "{\"a\": 1, \"b\": 100, \"c\": 0.3}"},
      {"patch: a test by value", {"patch", "--compact", doc, "-"}, 0,
       "{\"a\":1,\"b\":100,\"c\":0.30000000000000004}\n", "",
       "[{\"op\": \"test\", \"path\": \"/b\", \"value\": 100}]"},
      {"patch: a test one ulp off", {"patch", doc, "-"}, 1, "",
       "jnode: <stdin>: operation 0 (test): test failed\n",
       "[{\"op\": \"test\", \"path\": \"/c\", \"value\": 0.3}]"},
      {"merge", {"merge", "--compact", doc, "-"}, 0,
       "{\"a\":1,\"b\":100,\"c\":0.30000000000000004,\"d\":2}\n", "", "{\"d\": 2.0}"},
  };
  for (const Case& c : cases) check(c);
}

// Every command reading a file reports a refusal in the reader's words, at
// the reader's position.
TEST(CliErrorLines, TheReaderSaysWhatItExpected) {
  struct Refusal {
    const char* text;
    const char* where_and_why;
  };
  // Lines and columns count from 1 and point at the offending token, past any blanks: in {"a" 1}
  // the 1 is the sixth character. Text that ends early is reported one past its last character, so
  // "[1," gives 1:4; a number out of range is reported at its first digit, but in [01] the
  // position is that of the digit after the zero.
  const Refusal refusals[] = {
      {"{\"a\" 1}", "1:6: error: expected ':' after a key"},
      {"[1 2]", "1:4: error: expected ',' or ']' after an element"},
      {"{\"a\":1 \"b\":2}", "1:8: error: expected ',' or '}' after a member"},
      {"{1:2}", "1:2: error: expected a string key"},
      {"{\"a\":1,x}", "1:8: error: expected a string key"},
      {"[,]", "1:2: error: expected a value"},
      {"[1,\n  ]", "2:3: error: expected a value"},
      {"[1,", "1:4: error: unexpected end of text"},
      {"[1e400]", "1:2: error: number out of range"},
      {"[\"a\\u0000b\"]", "1:4: error: escaped NUL in string"},
      {"[01]", "1:3: error: invalid number"},
      {"{\"a\":tru}", "1:6: error: invalid literal"},
  };
  // Each command reads the refused text through its "-". The patch row names a file that is no
  // patch, so the single line expected on standard error also shows that the document is refused
  // before the patch is complained of.
  const std::vector<std::vector<std::string>> commands = {
      {"check", "-"}, {"fmt", "-"}, {"get", "-", "/0"}, {"query", "-", "$[0]"}, {"min", "-"},
      {"patch", "-", "not_a_patch.json"}, {"diff", "doc.json", "-"}, {"merge", "doc.json", "-"},
  };
  for (const Refusal& refusal : refusals) {
    for (const std::vector<std::string>& command : commands) {
      SCOPED_TRACE(command[0] + " on " + refusal.text);
      const Result r = run(command, refusal.text);
      // query uses 1 for "nothing matched", so a document it cannot read has to give 2.
      EXPECT_EQ(r.status, command[0] == "query" ? 2 : 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, std::string("<stdin>:") + refusal.where_and_why + "\n");
    }
  }
}

}  // namespace
