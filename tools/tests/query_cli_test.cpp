// Runs `jnode query` on the fixtures in data/: the values, paths and arrays
// it prints, raw strings, the grep-like exit statuses, the column of a
// refused query, and its usage errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_harness.h"

namespace {

using cli_harness::Case;

// Each row reads as a label, the arguments after the program name, the expected exit status,
// standard output and standard error, then optionally the text fed to standard input. The harness
// check of the same name must be called qualified here, since inside this function the plain name
// means this one.
void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) cli_harness::check(c);
}

TEST(CliQuery, PrintsSelectedValues) {
  // Expected output ends each result with a newline, so "$.store..price" gives five lines. Options
  // are accepted before or after the operands, as the --raw row shows, and "--" ends them. With -r
  // only strings change: red loses its quotes while 399 prints as before. Under --lenient a key
  // held twice yields both values, 1 then 2.
  check({
      {"one value per line",
       {"query", "store.json", "$..book[?@.price < 10].title"},
       0,
       "\"Sayings of the Century\"\n\"Moby Dick\"\n",
       ""},
      {"structured values compact",
       {"query", "store.json", "$.store.book[?@.isbn && @.price > 20]"},
       0,
       "{\"category\":\"fiction\",\"author\":\"J. R. R. Tolkien\",\"title\":\"The Lord of the "
       "Rings\",\"isbn\":\"0-395-19395-8\",\"price\":22.99}\n",
       ""},
      {"numbers",
       {"query", "store.json", "$.store..price"},
       0,
       "8.95\n12.99\n8.99\n22.99\n399\n",
       ""},
      {"raw strings",
       {"query", "-r", "store.json", "$.store.bicycle[*]"},
       0,
       "red\n399\nO'Neil \"fast\"\n\n",
       ""},
      {"raw strings, long option",
       {"query", "store.json", "--raw", "$..author"},
       0,
       "Nigel Rees\nEvelyn Waugh\nHerman Melville\nJ. R. R. Tolkien\n",
       ""},
      {"normalized paths",
       {"query", "--paths", "store.json", "$..[?@ == 'red' || @ == 8.95]"},
       0,
       "$['store']['book'][0]['price']\n$['store']['bicycle']['color']\n",
       ""},
      {"one array",
       {"query", "--array", "store.json", "$..book[:2].author"},
       0,
       "[\"Nigel Rees\",\"Evelyn Waugh\"]\n",
       ""},
      {"an array of paths",
       {"query", "--array", "--paths", "doc.json", "$.tags[*]"},
       0,
       "[\"$['tags'][0]\",\"$['tags'][1]\"]\n",
       ""},
      {"standard input", {"query", "-", "$[1]"}, 0, "true\n", "", "[null, true]"},
      {"a key held twice", {"query", "--lenient", "duplicate_keys.json", "$.k"}, 0, "1\n2\n", ""},
      {"the root", {"query", "doc.json", "$.nested"}, 0, "{\"x\":[1,{\"y\":null}]}\n", ""},
      {"operands after --", {"query", "--", "doc.json", "$.size"}, 0, "1.5\n", ""},
  });
}

TEST(CliQuery, ExitStatuses) {
  // Status 0 means something matched, 1 that nothing did, and 2 that the query, the JSON or the
  // file failed. An empty --array result still prints "[]" but keeps status 1. Query columns count
  // from 1: in "$.store[?@.price > ]" the closing bracket, where an expression should begin, is
  // character 20.
  check({
      {"nothing matched", {"query", "store.json", "$.store.car"}, 1, "", ""},
      {"nothing matched, as an array", {"query", "--array", "store.json", "$.x"}, 1, "[]\n", ""},
      {"nothing matched, as paths", {"query", "--paths", "store.json", "$.x"}, 1, "", ""},
      {"invalid query",
       {"query", "store.json", "$.store[?@.price > ]"},
       2,
       "",
       "jnode: query:20: error: expected an expression\n"},
      {"invalid query with paths",
       {"query", "--paths", "store.json", "$[?length(@.*) == 1]"},
       2,
       "",
       "jnode: query:11: error: non-singular query where a value is expected\n"},
      {"a query without $",
       {"query", "store.json", "store"},
       2,
       "",
       "jnode: query:1: error: a query starts with '$'\n"},
      {"invalid JSON",
       {"query", "trailing_text.json", "$"},
       2,
       "",
       "trailing_text.json:1:8: error: text after the value\n"},
      {"missing file",
       {"query", "no_such_file.json", "$"},
       2,
       "",
       "jnode: no_such_file.json: No such file or directory\n"},
  });
}

TEST(CliQuery, UsageErrors) {
  // Every usage error below ends with this exact line, so a change to the synopsis in the program
  // must be repeated here.
  const std::string usage =
      "usage: jnode query [READER OPTIONS] [--paths] [--array] [-r] FILE PATH\n";
  check({
      {"no path", {"query", "store.json"}, 2, "", "jnode query: needs FILE and PATH\n" + usage},
      {"three operands",
       {"query", "store.json", "$", "$"},
       2,
       "",
       "jnode query: needs FILE and PATH\n" + usage},
      {"raw array",
       {"query", "-r", "--array", "store.json", "$"},
       2,
       "",
       "jnode query: -r and --array exclude each other\n" + usage},
      {"unknown option",
       {"query", "--compact", "store.json", "$"},
       2,
       "",
       "jnode query: unknown option '--compact'\n" + usage},
  });
  // Requested help goes to standard output with status 0, whereas the errors above leave it empty
  // and return 2.
  const cli_harness::Result help = cli_harness::run({"help", "query"});
  EXPECT_EQ(help.status, 0);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix;
  // more help text may follow.
  EXPECT_EQ(help.out.rfind(usage, 0), 0u);
  // Skips the 7 characters of "usage: " and drops the final newline, 8 in all, because the general
  // help need only contain the bare synopsis somewhere.
  EXPECT_NE(cli_harness::run({"--help"}).out.find(usage.substr(7, usage.size() - 8)), std::string::npos);
}

}  // namespace
