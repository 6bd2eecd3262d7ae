// JSONPath queries: the examples of RFC 9535 (every selector, segment,
// operator and function, with the values and normalized paths they give),
// the well-formedness and validity rules with the message and position of
// each refusal, numbers and strings compared by value, duplicate and
// missing keys, the failure record, documents too deep for recursion, and
// allocation failures.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "jnode/query.h"
#include "stack_thread.h"
#include "test_alloc.h"

namespace {

// Prints a tree without blanks so that results can be compared as one string. A print that yields
// null becomes "<unprintable>", because building a std::string from a null pointer is undefined;
// the text is copied into out before it is released.
std::string Compact(const jnode* tree) {
  char* text = jnode_PrintUnformatted(tree);
  std::string out = text != nullptr ? text : "<unprintable>";
  jnode_free(text);
  return out;
}

// Adds one to the long behind user, so user must point to a long that the caller set to a start
// value. Returning 1 asks for the next node, which makes the count equal to the number of nodes
// handed over.
jnode_bool CountCall(const jnode*, void* user) {
  ++*static_cast<long*>(user);
  return 1;
}

// What the three functions give for one query: the values and the paths as
// compact JSON arrays, and the number of calls of jnode_QueryEach; "error"
// for a refusal.
struct Outcome {
  std::string values;
  std::string paths;
};

// Runs the same query through jnode_Query, jnode_QueryPaths and jnode_QueryEach and checks that
// they agree before returning the printed results. For "$.a[*]" on {"a": [5, 3]} both arrays hold
// two items, each is 2 and the callback ran twice; for a refused query both arrays are null, each
// is -1 and the callback did not run.
Outcome RunQuery(const jnode* doc, const std::string& query) {
  jnode* values = jnode_Query(doc, query.c_str());
  jnode* paths = jnode_QueryPaths(doc, query.c_str());
  long calls = 0;
  const long each = jnode_QueryEach(doc, query.c_str(), CountCall, &calls);
  Outcome out{values != nullptr ? Compact(values) : "error",
              paths != nullptr ? Compact(paths) : "error"};
  // Values and paths must be refused together: one null and the other not would mean that the two
  // calls judge the same query differently.
  EXPECT_EQ(values == nullptr, paths == nullptr) << query;
  // A query that selects nothing gives an empty array and a count of 0, so -1 stays reserved for a
  // refusal.
  EXPECT_EQ(each, values != nullptr ? jnode_GetArraySize(values) : -1) << query;
  // The -1 of a refusal is mapped to 0 here, since a refused query must not have reached the
  // callback.
  EXPECT_EQ(each < 0 ? 0 : each, calls) << query;
  jnode_Delete(values);
  jnode_Delete(paths);
  return out;
}

// A parsed document released with the object.
class Doc {
 public:
  // The parse result is kept as it is, null included, so a test that needs a document has to check
  // get() first, as ExpectCases does.
  explicit Doc(const char* text) : tree_(jnode_Parse(text)) {}
  // Takes over a tree built by hand. The caller must not delete it, nor hang it into another tree,
  // because the destructor deletes it.
  explicit Doc(jnode* tree) : tree_(tree) {}
  ~Doc() { jnode_Delete(tree_); }
  // Copies are forbidden because two objects holding the same pointer would delete the tree twice.
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;
  const jnode* get() const { return tree_; }

 private:
  jnode* tree_;
};

struct Case {
  // The expected values and paths are compared as exact text, so member order, number form and
  // escapes in them count.
  const char* query;
  const char* values;  // nullptr: not checked
  const char* paths;
};

// Parses the document once and runs the cases against that one tree. The ASSERT leaves this helper
// but not the test that called it, so later ExpectCases calls of the same test still run; it also
// requires the void return type.
void ExpectCases(const char* document, const std::vector<Case>& cases) {
  Doc doc(document);
  ASSERT_NE(doc.get(), nullptr) << document;
  for (const Case& c : cases) {
    const Outcome out = RunQuery(doc.get(), c.query);
    // Cases whose values would be long or add nothing leave them null; the paths then say which
    // nodes were selected, and RunQuery still checks the number of values against the number of
    // calls.
    if (c.values != nullptr) {
      EXPECT_EQ(out.values, c.values) << c.query;
    }
    EXPECT_EQ(out.paths, c.paths) << c.query;
  }
}

// Two properties of this data carry the expected results: books 2 and 3 have an isbn and so five
// members instead of four, and books 0 and 2 cost less than 10. The bicycle follows the books and
// has a price too, so a descendant search for price must end with 399.
const char kBookstore[] = R"({ "store": {
    "book": [
      { "category": "reference", "author": "Nigel Rees", "title": "Sayings of the Century",
        "price": 8.95 },
      { "category": "fiction", "author": "Evelyn Waugh", "title": "Sword of Honour",
        "price": 12.99 },
      { "category": "fiction", "author": "Herman Melville", "title": "Moby Dick",
        "isbn": "0-553-21311-3", "price": 8.99 },
      { "category": "fiction", "author": "J. R. R. Tolkien", "title": "The Lord of the Rings",
        "isbn": "0-395-19395-8", "price": 22.99 }
    ],
    "bicycle": { "color": "red", "price": 399 }
  }
})";

// The results come in document order, and the paths of "$..*" fix what that means: a visited node
// gives all its children first, then the children are visited one after the other. So book and
// bicycle come before book[0], the members of book[0] before those of book[1], and the bicycle's
// color and price come last.
TEST(QueryExamples, Bookstore) {
  // A filter tests the children of the node it is applied to. "$[?length(@.book) >= 4]" therefore
  // tests the store member, whose book array has length 4, and selects the store, not the books.
  // "?count(@.*) == 5" keeps books 2 and 3, which have the isbn as fifth member. A missing
  // publisher gives an empty array, not a refusal.
  ExpectCases(kBookstore, {
      {"$.store.book[*].author",
       R"(["Nigel Rees","Evelyn Waugh","Herman Melville","J. R. R. Tolkien"])",
       R"(["$['store']['book'][0]['author']","$['store']['book'][1]['author']",)"
       R"("$['store']['book'][2]['author']","$['store']['book'][3]['author']"])"},
      {"$..author", nullptr,
       R"(["$['store']['book'][0]['author']","$['store']['book'][1]['author']",)"
       R"("$['store']['book'][2]['author']","$['store']['book'][3]['author']"])"},
      {"$.store.*", nullptr, R"(["$['store']['book']","$['store']['bicycle']"])"},
      {"$.store..price", "[8.95,12.99,8.99,22.99,399]",
       R"(["$['store']['book'][0]['price']","$['store']['book'][1]['price']",)"
       R"("$['store']['book'][2]['price']","$['store']['book'][3]['price']",)"
       R"("$['store']['bicycle']['price']"])"},
      {"$..book[2]", nullptr, R"(["$['store']['book'][2]"])"},
      {"$..book[2].author", R"(["Herman Melville"])", R"(["$['store']['book'][2]['author']"])"},
      {"$..book[2].publisher", "[]", "[]"},
      {"$..book[-1]", nullptr, R"(["$['store']['book'][3]"])"},
      {"$..book[0,1]", nullptr, R"(["$['store']['book'][0]","$['store']['book'][1]"])"},
      {"$..book[:2]", nullptr, R"(["$['store']['book'][0]","$['store']['book'][1]"])"},
      {"$..book[?@.isbn]", nullptr, R"(["$['store']['book'][2]","$['store']['book'][3]"])"},
      {"$..book[?@.price<10]", nullptr, R"(["$['store']['book'][0]","$['store']['book'][2]"])"},
      {"$.store.book[?@.price < 10].title", R"(["Sayings of the Century","Moby Dick"])",
       R"(["$['store']['book'][0]['title']","$['store']['book'][2]['title']"])"},
      {"$..*", nullptr,
       R"(["$['store']","$['store']['book']","$['store']['bicycle']",)"
       R"("$['store']['book'][0]","$['store']['book'][1]","$['store']['book'][2]",)"
       R"("$['store']['book'][3]","$['store']['book'][0]['category']",)"
       R"("$['store']['book'][0]['author']","$['store']['book'][0]['title']",)"
       R"("$['store']['book'][0]['price']","$['store']['book'][1]['category']",)"
       R"("$['store']['book'][1]['author']","$['store']['book'][1]['title']",)"
       R"("$['store']['book'][1]['price']","$['store']['book'][2]['category']",)"
       R"("$['store']['book'][2]['author']","$['store']['book'][2]['title']",)"
       R"("$['store']['book'][2]['isbn']","$['store']['book'][2]['price']",)"
       R"("$['store']['book'][3]['category']","$['store']['book'][3]['author']",)"
       R"("$['store']['book'][3]['title']","$['store']['book'][3]['isbn']",)"
       R"("$['store']['book'][3]['price']","$['store']['bicycle']['color']",)"
       R"("$['store']['bicycle']['price']"])"},
      {"$[?length(@.book) >= 4]", nullptr, R"(["$['store']"])"},
      {"$.store.book[?count(@.*) == 5].title", R"(["Moby Dick","The Lord of the Rings"])",
       R"(["$['store']['book'][2]['title']","$['store']['book'][3]['title']"])"},
      {"$[?value(@..color) == \"red\"]", nullptr, R"(["$['store']"])"},
      {"$..book[?search(@.author, \"[BR]ob|Rees\")].title", R"(["Sayings of the Century"])",
       R"(["$['store']['book'][0]['title']"])"},
  });
}

// Names are compared whole: "$.o.j" finds nothing although a key "j j" exists, and "$.k.o" finds
// nothing because k is no member of the root. Both are valid queries with an empty result.
TEST(QueryExamples, RootAndNames) {
  ExpectCases(R"({"k": "v"})", {{"$", R"([{"k":"v"}])", R"(["$"])"}});
  // Whatever quotes the query used, the path uses single quotes and escapes a single quote inside
  // the name. The key ' gives $['\''], and since the paths are printed as JSON strings the
  // backslash is doubled once more in the expected text.
  ExpectCases(R"({"o": {"j j": {"k.k": 3}}, "'": {"@": 2}})", {
      {"$.o['j j']", R"([{"k.k":3}])", R"(["$['o']['j j']"])"},
      {"$.o['j j']['k.k']", "[3]", R"(["$['o']['j j']['k.k']"])"},
      {"$.o[\"j j\"][\"k.k\"]", "[3]", R"(["$['o']['j j']['k.k']"])"},
      {"$[\"'\"][\"@\"]", "[2]", R"(["$['\\'']['@']"])"},
      {"$['\\'']['\\u0040']", "[2]", R"(["$['\\'']['@']"])"},
      {"$.o.j", "[]", "[]"},
      {"$.k.o", "[]", "[]"},
  });
}

// Selectors in one bracket are applied in turn and their results joined without removing
// duplicates, so "[*, *]" gives 1, 2, 1, 2. A wildcard on a number selects nothing.
TEST(QueryExamples, WildcardAndIndex) {
  ExpectCases(R"({"o": {"j": 1, "k": 2}, "a": [5, 3]})", {
      {"$[*]", R"([{"j":1,"k":2},[5,3]])", R"(["$['o']","$['a']"])"},
      {"$.o[*]", "[1,2]", R"(["$['o']['j']","$['o']['k']"])"},
      {"$.o.*", "[1,2]", R"(["$['o']['j']","$['o']['k']"])"},
      {"$.o[*, *]", "[1,2,1,2]", R"(["$['o']['j']","$['o']['k']","$['o']['j']","$['o']['k']"])"},
      {"$.a[*]", "[5,3]", R"(["$['a'][0]","$['a'][1]"])"},
      {"$.a[*].x", "[]", "[]"},
  });
  // A negative index counts from the end: with two elements, -2 is 2 - 2 = 0 and selects "a",
  // while -3 would be -1 and selects nothing. An index into a string and a name such as '0' on an
  // array select nothing either.
  ExpectCases(R"(["a","b"])", {
      {"$[1]", R"(["b"])", R"(["$[1]"])"},
      {"$[-2]", R"(["a"])", R"(["$[0]"])"},
      {"$[2]", "[]", "[]"},
      {"$[-3]", "[]", "[]"},
      {"$[0][0]", "[]", "[]"},
      {"$['0']", "[]", "[]"},
  });
}

// Bounds are resolved against the length 7 and the end is excluded: "[2:-2]" ends at 7 - 2 = 5 and
// gives indexes 2, 3, 4; "[5:1:-2]" gives 5 and 3 and stops before 1. A step of 0 selects nothing,
// and so does a step that points away from the end, as in "[0:3:-1]".
TEST(QueryExamples, Slices) {
  // With a negative step the end may lie before the first element: in "[-1:-8:-1]" it resolves to
  // 7 - 8 = -1, so index 0 is still included. The steps of 9007199254740991 are the largest that
  // the validity tests accept; the first element is taken and the next index lies far outside the
  // array, so adding the step must not overflow.
  ExpectCases(R"(["a", "b", "c", "d", "e", "f", "g"])", {
      {"$[1:3]", R"(["b","c"])", R"(["$[1]","$[2]"])"},
      {"$[5:]", R"(["f","g"])", R"(["$[5]","$[6]"])"},
      {"$[1:5:2]", R"(["b","d"])", R"(["$[1]","$[3]"])"},
      {"$[5:1:-2]", R"(["f","d"])", R"(["$[5]","$[3]"])"},
      {"$[::-1]", R"(["g","f","e","d","c","b","a"])",
       R"(["$[6]","$[5]","$[4]","$[3]","$[2]","$[1]","$[0]"])"},
      {"$[:]", R"(["a","b","c","d","e","f","g"])",
       R"(["$[0]","$[1]","$[2]","$[3]","$[4]","$[5]","$[6]"])"},
      {"$[0:0]", "[]", "[]"},
      {"$[::0]", "[]", "[]"},
      {"$[-1:]", R"(["g"])", R"(["$[6]"])"},
      {"$[-100:2]", R"(["a","b"])", R"(["$[0]","$[1]"])"},
      {"$[100:]", "[]", "[]"},
      {"$[2:-2]", R"(["c","d","e"])", R"(["$[2]","$[3]","$[4]"])"},
      {"$[-1:-8:-1]", R"(["g","f","e","d","c","b","a"])",
       R"(["$[6]","$[5]","$[4]","$[3]","$[2]","$[1]","$[0]"])"},
      {"$[::-3]", R"(["g","d","a"])", R"(["$[6]","$[3]","$[0]"])"},
      {"$[3:0:-1]", R"(["d","c","b"])", R"(["$[3]","$[2]","$[1]"])"},
      {"$[0:3:-1]", "[]", "[]"},
      {"$[ 1 : 3 : 1 ]", R"(["b","c"])", R"(["$[1]","$[2]"])"},
      {"$[1:3:]", R"(["b","c"])", R"(["$[1]","$[2]"])"},
      {"$[::9007199254740991]", R"(["a"])", R"(["$[0]"])"},
      {"$[::-9007199254740991]", R"(["g"])", R"(["$[6]"])"},
      {"$[-9007199254740991:9007199254740991:3]", R"(["a","d","g"])",
       R"(["$[0]","$[3]","$[6]"])"},
      {"$[0, 3]", R"(["a","d"])", R"(["$[0]","$[3]"])"},
      {"$[0:2, 5]", R"(["a","b","f"])", R"(["$[0]","$[1]","$[5]"])"},
      {"$[0, 0]", R"(["a","a"])", R"(["$[0]","$[0]"])"},
  });
  // A slice applies to arrays alone; an object with one member does not count as an array of one.
  ExpectCases(R"({"a": 1})", {{"$[0:1]", "[]", "[]"}});
}

// The array a mixes numbers with objects whose b is a string in three cases and an object in one.
// Comparisons and functions thus meet operands of the wrong kind, which must make the test false
// rather than refuse the query. The validity tests use the same document.
const char kFilterDocument[] = R"({
  "a": [3, 5, 1, 2, 4, 6, {"b": "j"}, {"b": "k"}, {"b": {}}, {"b": "kilo"}],
  "o": {"p": 1, "q": 2, "r": 3, "s": 5, "t": {"u": 6}},
  "e": "f"
})";

// An existence test asks whether a query selects a node, whatever its value: "$[?@.*]" keeps a and
// o, which have children, and drops the string e. In "$.a[?@.b == $.x]" the numbers have no b and
// the root has no x, so two missing values compare equal and the six numbers are selected.
TEST(QueryExamples, Filters) {
  // && binds tighter than ||: "@ == 1 || @ == 2 && @ == 3" can be true for 1 alone, since no value
  // is both 2 and 3, while the parentheses of the next case move the choice to 2. Negation turns a
  // false comparison into true even when the kinds do not fit: an object is not less than 5, so
  // "!(@ < 5)" selects the four objects along with 5 and 6.
  ExpectCases(kFilterDocument, {
      {"$.a[?@.b == 'kilo']", R"([{"b":"kilo"}])", R"(["$['a'][9]"])"},
      {"$.a[?(@.b == 'kilo')]", R"([{"b":"kilo"}])", R"(["$['a'][9]"])"},
      {"$.a[?@>3.5]", "[5,4,6]", R"(["$['a'][1]","$['a'][4]","$['a'][5]"])"},
      {"$.a[?@.b]", nullptr, R"(["$['a'][6]","$['a'][7]","$['a'][8]","$['a'][9]"])"},
      {"$[?@.*]", nullptr, R"(["$['a']","$['o']"])"},
      {"$[?@[?@.b]]", nullptr, R"(["$['a']"])"},
      {"$.o[?@<3, ?@<3]", "[1,2,1,2]",
       R"(["$['o']['p']","$['o']['q']","$['o']['p']","$['o']['q']"])"},
      {"$.a[?@<2 || @.b == \"k\"]", R"([1,{"b":"k"}])", R"(["$['a'][2]","$['a'][7]"])"},
      {"$.a[?match(@.b, \"[jk]\")]", R"([{"b":"j"},{"b":"k"}])", R"(["$['a'][6]","$['a'][7]"])"},
      {"$.a[?search(@.b, \"[jk]\")]", R"([{"b":"j"},{"b":"k"},{"b":"kilo"}])",
       R"(["$['a'][6]","$['a'][7]","$['a'][9]"])"},
      {"$.o[?@>1 && @<4]", "[2,3]", R"(["$['o']['q']","$['o']['r']"])"},
      {"$.o[?@.u || @.x]", R"([{"u":6}])", R"(["$['o']['t']"])"},
      {"$.a[?@.b == $.x]", "[3,5,1,2,4,6]",
       R"(["$['a'][0]","$['a'][1]","$['a'][2]","$['a'][3]","$['a'][4]","$['a'][5]"])"},
      {"$.a[?@ == @]", nullptr,
       R"(["$['a'][0]","$['a'][1]","$['a'][2]","$['a'][3]","$['a'][4]","$['a'][5]",)"
       R"("$['a'][6]","$['a'][7]","$['a'][8]","$['a'][9]"])"},
      // logical operators: precedence, negation, grouping
      {"$.a[?@ == 1 || @ == 2 && @ == 3]", "[1]", R"(["$['a'][2]"])"},
      {"$.a[?(@ == 1 || @ == 2) && @ == 2]", "[2]", R"(["$['a'][3]"])"},
      {"$.a[?!@.b]", "[3,5,1,2,4,6]",
       R"(["$['a'][0]","$['a'][1]","$['a'][2]","$['a'][3]","$['a'][4]","$['a'][5]"])"},
      {"$.a[?!(@ < 5)]", R"([5,6,{"b":"j"},{"b":"k"},{"b":{}},{"b":"kilo"}])",
       R"(["$['a'][1]","$['a'][5]","$['a'][6]","$['a'][7]","$['a'][8]","$['a'][9]"])"},
      {"$.a[?@.b && !match(@.b, 'k.*')]", R"([{"b":"j"},{"b":{}}])",
       R"(["$['a'][6]","$['a'][8]"])"},
      {"$.a[?@ > 1 && @ < 6 && @ != 4]", "[3,5,2]", R"(["$['a'][0]","$['a'][1]","$['a'][3]"])"},
      {"$[?@ == 'f']", R"(["f"])", R"(["$['e']"])"},
      {"$.e[?@]", "[]", "[]"},
      {"$[? @.u ]", "[]", "[]"},
      {"$..[?@.u == 6]", R"([{"u":6}])", R"(["$['o']['t']"])"},
      // absolute queries inside a filter
      {"$.a[?$.e == 'f' && @ == 1]", "[1]", R"(["$['a'][2]"])"},
      {"$.a[?@ == $.o.s]", "[5]", R"(["$['a'][1]"])"},
  });
}

// The expressions do not mention @, so the outcome is the same for both members of the document:
// true selects obj and arr, false selects neither. A result with one path would match neither
// expectation.
TEST(QueryExamples, Comparisons) {
  struct Comparison {
    const char* expression;
    bool result;
  };
  // Order is defined between two numbers or two strings. For other pairs < and > are false, but <=
  // and >= still hold when the operands are equal, hence "$.obj <= $.obj" is true while "$.obj <=
  // $.arr" is false. Missing values follow the same rule: equal to each other, so "$.absent >=
  // $.absent" is true, and neither equal to nor less than a real value. Kinds are not converted:
  // 13 is not '13'.
  const Comparison comparisons[] = {
      {"$.absent1 == $.absent2", true}, {"$.absent1 <= $.absent2", true},
      {"$.absent == 'g'", false},       {"$.absent1 != $.absent2", false},
      {"$.absent != 'g'", true},        {"1 <= 2", true},
      {"1 > 2", false},                 {"13 == '13'", false},
      {"'a' <= 'b'", true},             {"'a' > 'b'", false},
      {"$.obj == $.arr", false},        {"$.obj != $.arr", true},
      {"$.obj == $.obj", true},         {"$.obj != $.obj", false},
      {"$.arr == $.arr", true},         {"$.arr != $.arr", false},
      {"$.obj == 17", false},           {"$.obj != 17", true},
      {"$.obj <= $.arr", false},        {"$.obj < $.arr", false},
      {"$.obj <= $.obj", true},         {"$.arr <= $.arr", true},
      {"1 <= $.arr", false},            {"1 >= $.arr", false},
      {"1 > $.arr", false},             {"1 < $.arr", false},
      {"true <= true", true},           {"true > true", false},
      {"null == null", true},           {"null != false", true},
      {"$.arr[0] == 2.0", true},        {"$.arr[1] >= 3", true},
      {"$.obj.x == 'y'", true},         {"$.absent < 1", false},
      {"$.absent >= $.absent", true},   {"1 != 1", false},
  };
  Doc doc(R"({"obj": {"x": "y"}, "arr": [2, 3]})");
  for (const Comparison& c : comparisons) {
    // Builds a filter over the root's children, for example "$[?1 <= 2]".
    const std::string query = std::string("$[?") + c.expression + "]";
    EXPECT_EQ(RunQuery(doc.get(), query).paths, c.result ? R"(["$['obj']","$['arr']"])" : "[]")
        << c.expression;
  }
}

// The selectors after ".." are all applied to one node before the walk goes on to its children.
// "$.a..[0, 1]" thus gives 5 and 3 from a itself and then the two objects of a[2]. The starting
// node is visited too, which is how "$..o" finds a member of the root; "$.o.j..*" starts at a
// number and has nothing to select.
TEST(QueryExamples, Descendants) {
  ExpectCases(R"({"o": {"j": 1, "k": 2}, "a": [5, 3, [{"j": 4}, {"k": 6}]]})", {
      {"$..j", "[1,4]", R"(["$['o']['j']","$['a'][2][0]['j']"])"},
      {"$..[0]", R"([5,{"j":4}])", R"(["$['a'][0]","$['a'][2][0]"])"},
      {"$..[*]",
       R"([{"j":1,"k":2},[5,3,[{"j":4},{"k":6}]],1,2,5,3,[{"j":4},{"k":6}],{"j":4},{"k":6},4,6])",
       R"(["$['o']","$['a']","$['o']['j']","$['o']['k']","$['a'][0]","$['a'][1]","$['a'][2]",)"
       R"("$['a'][2][0]","$['a'][2][1]","$['a'][2][0]['j']","$['a'][2][1]['k']"])"},
      {"$..*", nullptr,
       R"(["$['o']","$['a']","$['o']['j']","$['o']['k']","$['a'][0]","$['a'][1]","$['a'][2]",)"
       R"("$['a'][2][0]","$['a'][2][1]","$['a'][2][0]['j']","$['a'][2][1]['k']"])"},
      {"$..o", R"([{"j":1,"k":2}])", R"(["$['o']"])"},
      {"$.o..[*, *]", "[1,2,1,2]", R"(["$['o']['j']","$['o']['k']","$['o']['j']","$['o']['k']"])"},
      {"$.a..[0, 1]", R"([5,3,{"j":4},{"k":6}])",
       R"(["$['a'][0]","$['a'][1]","$['a'][2][0]","$['a'][2][1]"])"},
      {"$..['j','k']", "[1,2,4,6]",
       R"(["$['o']['j']","$['o']['k']","$['a'][2][0]['j']","$['a'][2][1]['k']"])"},
      {"$..[?@ > 3]", "[5,4,6]", R"(["$['a'][0]","$['a'][2][0]['j']","$['a'][2][1]['k']"])"},
      {"$.o.j..*", "[]", "[]"},
      {"$..a..j", "[4]", R"(["$['a'][2][0]['j']"])"},
  });
}

// A null in the document is a value like another: "$.b[?@]" selects it because the node exists,
// and it equals the literal null. A missing member is something else, so "@.d==null" is false for
// the empty object. After a dot, null is an ordinary name.
TEST(QueryExamples, Null) {
  ExpectCases(R"({"a": null, "b": [null], "c": [{}], "null": 1})", {
      {"$.a", "[null]", R"(["$['a']"])"},
      {"$.a[0]", "[]", "[]"},
      {"$.a.d", "[]", "[]"},
      {"$.b[0]", "[null]", R"(["$['b'][0]"])"},
      {"$.b[*]", "[null]", R"(["$['b'][0]"])"},
      {"$.b[?@]", "[null]", R"(["$['b'][0]"])"},
      {"$.b[?@==null]", "[null]", R"(["$['b'][0]"])"},
      {"$.c[?@.d==null]", "[]", "[]"},
      {"$.null", "[1]", R"(["$['null']"])"},
  });
}

// Every member of the document of the function examples.
const char kAllMembers[] =
    R"(["$['s']","$['e']","$['a']","$['o']","$['n']","$['t']","$['z']","$['emoji']",)"
    R"("$['date']","$['tz']","$['pat']","$['bad']","$['digits']"])";

// The length of a string counts Unicode scalar values, not bytes: the value of s has 5 although it
// takes 7 bytes in UTF-8, and the emoji has 1. Arrays count elements and objects count members;
// other kinds give no value. So "length(@.x) == length(@.y)" holds for all members, o included,
// because the length of the number 1 is missing just like that of an absent y.
TEST(QueryExamples, Functions) {
  // match must cover the whole string and search any part of it, so 'Europe' is found in tz by
  // search and not by match. value() gives a result for exactly one node: "value(@.*)" works for o
  // with its single member and gives nothing for the three elements of a. The pattern with \p
  // passes two levels of escapes, one of C++ and one of the query string, before it reaches the
  // regular expression.
  ExpectCases(R"({"s": "Gr\u00fc\u00dfe", "e": "", "a": [1, 2, 3], "o": {"x": 1},
                  "n": 5, "t": true, "z": null, "emoji": "\ud83e\udd14",
                  "date": "1974-05-12", "tz": "Europe/Berlin", "pat": "[0-9]+",
                  "bad": "(", "digits": "123"})", {
      {"$[?length(@) == 5]", nullptr, R"(["$['s']"])"},
      {"$[?length(@) == 0]", nullptr, R"(["$['e']"])"},
      {"$[?length(@) == 3]", nullptr, R"(["$['a']","$['digits']"])"},
      {"$[?length(@) == 1]", nullptr, R"(["$['o']","$['emoji']","$['bad']"])"},
      {"$[?length(@) == 2]", "[]", "[]"},
      {"$[?length(@.x) == length(@.y)]", nullptr, kAllMembers},
      {"$[?length('abc') == 3 && @ == 5]", "[5]", R"(["$['n']"])"},
      {"$[?length(1) == 1]", "[]", "[]"},
      {"$[?length(length(@)) == 1]", "[]", "[]"},
      {"$[?count(@.*) == 3]", nullptr, R"(["$['a']"])"},
      {"$[?count(@) == 1]", nullptr, kAllMembers},
      {"$[?count(@..*) == 1]", nullptr, R"(["$['o']"])"},
      {"$[?count($.a[*]) == 3 && @ == true]", "[true]", R"(["$['t']"])"},
      {"$[?value(@.x) == 1]", nullptr, R"(["$['o']"])"},
      {"$[?value(@.*) == 1]", nullptr, R"(["$['o']"])"},
      {"$[?match(@, '1974-05-..')]", nullptr, R"(["$['date']"])"},
      {"$[?match(@, 'Europe/.*')]", nullptr, R"(["$['tz']"])"},
      {"$[?match(@, 'Europe')]", "[]", "[]"},
      {"$[?search(@, 'Europe')]", nullptr, R"(["$['tz']"])"},
      {"$[?match(@, '.')]", nullptr, R"(["$['emoji']","$['bad']"])"},
      {"$[?match(@, '\\\\p{Lu}\\\\p{Ll}+')]", nullptr, R"(["$['s']"])"},
      // patterns taken from the tree; a pattern that is no I-Regexp is false
      {"$[?match($.digits, $.pat) && @ == 5]", "[5]", R"(["$['n']"])"},
      {"$[?search(@, $.pat)]", nullptr, R"(["$['date']","$['pat']","$['digits']"])"},
      {"$[?match(@, $.bad)]", "[]", "[]"},
      {"$[?search(@, '(')]", "[]", "[]"},
      {"$[?match(@, 1)]", "[]", "[]"},
      {"$[?match(1, '1')]", "[]", "[]"},
      {"$[?!match(@, '(')]", nullptr, kAllMembers},
  });
}

// Patterns taken from the tree change from one element to the next.
TEST(QueryExamples, PatternsFromTheTree) {
  // A pattern kept from the previous element would show here: element 1 would match with the "a.c"
  // of element 0. Elements 2, 5 and 6 have a malformed pattern, none, and a number; these make
  // match false and so its negation true. In element 7 the pattern a{2} means "aa" and does not
  // match its own text. Element 4 repeats the pattern of element 0 after others were in use.
  ExpectCases(R"([{"k": "abc", "p": "a.c"}, {"k": "abc", "p": "b"}, {"k": "x", "p": "("},
                  {"k": "\u00e9", "p": "\\p{L}"}, {"k": "abc", "p": "a.c"}, {"k": "abc"},
                  {"k": "abc", "p": 1}, {"k": "a{2}", "p": "a{2}"}])", {
      {"$[?match(@.k, @.p)]", nullptr, R"(["$[0]","$[3]","$[4]"])"},
      {"$[?search(@.k, @.p)]", nullptr, R"(["$[0]","$[1]","$[3]","$[4]"])"},
      {"$[?!match(@.k, @.p)]", nullptr, R"(["$[1]","$[2]","$[5]","$[6]","$[7]"])"},
  });
}

TEST(QueryExamples, NormalizedPaths) {
  ExpectCases(R"({"\u000b": 1, "a": {"b": [0, 1, 2]}, "c": [0, 1, 2, 3, 4]})", {
      {"$.a", nullptr, R"(["$['a']"])"},
      {"$.c[1]", nullptr, R"(["$['c'][1]"])"},
      {"$.c[-3]", nullptr, R"(["$['c'][2]"])"},
      {"$.a.b[1:2]", nullptr, R"(["$['a']['b'][1]"])"},
      {"$[\"\\u000B\"]", nullptr, R"(["$['\\u000b']"])"},
      {"$[\"\\u0061\"]", nullptr, R"(["$['a']"])"},
  });
  // Escaped exactly where the RFC escapes, in its one form.
  ExpectCases(R"({"\b\f\n\r\t'\\\"/\u0001\u001f\u007f\u00e9\ud83e\udd14 ": 1})", {
      {"$.*", "[1]", R"(["$['\\b\\f\\n\\r\\t\\'\\\\\"/\\u0001\\u001f)" "\x7f" R"(é🤔 ']"])"},
  });
}

TEST(QueryExamples, StringLiteralsAndShorthands) {
  // Inside single quotes a double quote needs no escape and the other way round, so two spellings
  // find the key that holds both kinds of quote and give the same path. Blank space is allowed
  // before a bracket.
  ExpectCases(R"({"a b": 1, "é": 2, "🤔": 3, "_x9": 4, "'\"": 5, "\n": 6, "/\\": 7, "": 9})", {
      {"$['a b']", "[1]", R"(["$['a b']"])"},
      {"$[\"a b\"]", "[1]", R"(["$['a b']"])"},
      {"$.é", "[2]", R"(["$['é']"])"},
      {"$['\\u00e9']", "[2]", R"(["$['é']"])"},
      {"$.🤔", "[3]", R"(["$['🤔']"])"},
      {"$['\\uD83E\\uDD14']", "[3]", R"(["$['🤔']"])"},
      {"$._x9", "[4]", R"(["$['_x9']"])"},
      {"$['\\'\"']", "[5]", R"(["$['\\'\"']"])"},
      {"$[\"'\\\"\"]", "[5]", R"(["$['\\'\"']"])"},
      {"$['\\n']", "[6]", R"(["$['\\n']"])"},
      {"$['\\/\\\\']", "[7]", R"(["$['/\\\\']"])"},
      {"$['\\u0000']", "[]", "[]"},  // no key can hold U+0000
      {"$['']", "[9]", R"(["$['']"])"},
      {"$ ['a b']", "[1]", R"(["$['a b']"])"},
  });
}

// Ints and Numbers compare by their exact values.
TEST(QueryValues, NumbersCompareByValue) {
  // Elements 5 and 6 differ by 1, but as doubles both would be 9007199254740992. Element 5 must
  // therefore be greater than that literal, and not equal to it. The same holds for element 11,
  // which is less than -9223372036854775807 by 1. Element 12 is 2^64, which no 64-bit integer
  // holds, and must still compare in its place. Minus zero equals zero.
  ExpectCases(R"([1, 1.0, 2, -0.0, 1e300, 9007199254740993, 9007199254740992.0, "1", true,
                  null, 0.1, -9223372036854775808, 18446744073709551616])", {
      {"$[?@ == 1]", "[1,1]", R"(["$[0]","$[1]"])"},
      {"$[?@ == 1.0]", "[1,1]", R"(["$[0]","$[1]"])"},
      {"$[?@ == 10e-1]", "[1,1]", R"(["$[0]","$[1]"])"},
      {"$[?@ > 9007199254740992]", nullptr, R"(["$[4]","$[5]","$[12]"])"},
      {"$[?@ == 9007199254740992.0]", nullptr, R"(["$[6]"])"},
      {"$[?@ == 9007199254740992]", nullptr, R"(["$[6]"])"},
      {"$[?@ == 0]", nullptr, R"(["$[3]"])"},
      {"$[?@ == -0]", nullptr, R"(["$[3]"])"},
      {"$[?@ < 1]", nullptr, R"(["$[3]","$[10]","$[11]"])"},
      {"$[?@ == '1']", nullptr, R"(["$[7]"])"},
      {"$[?@ == true]", nullptr, R"(["$[8]"])"},
      {"$[?@ == null]", nullptr, R"(["$[9]"])"},
      {"$[?@ >= 1e300]", nullptr, R"(["$[4]"])"},
      {"$[?@ == 1e-1]", nullptr, R"(["$[10]"])"},
      {"$[?@ == -9223372036854775808]", nullptr, R"(["$[11]"])"},
      {"$[?@ < -9223372036854775807]", nullptr, R"(["$[11]"])"},
      {"$[?@ == 18446744073709551616]", nullptr, R"(["$[12]"])"},
      {"$[?@ > 1e400]", "[]", "[]"},
  });
}

// Strings are ordered by Unicode scalar value. The emoji, U+1F914, is greater than U+FFFF,
// although its first UTF-16 unit, D83E, is smaller; an order by UTF-16 units would fail the third
// case. Comparing bytes as signed chars would fail the second, since é would then sort below 'z'.
TEST(QueryValues, StringsCompareByScalarValue) {
  // The empty string comes before the others, so "<= ''" selects it alone, and "ab" lies between
  // "a" and "b".
  ExpectCases(R"(["", "a", "ab", "b", "\u00e9", "\u20ac", "\ud83e\udd14", "\uffff"])", {
      {"$[?@ < 'b']", nullptr, R"(["$[0]","$[1]","$[2]"])"},
      {"$[?@ > 'z']", nullptr, R"(["$[4]","$[5]","$[6]","$[7]"])"},
      {"$[?@ > '\\uffff']", nullptr, R"(["$[6]"])"},
      {"$[?@ <= '']", nullptr, R"(["$[0]"])"},
      {"$[?@ >= 'ab' && @ < 'b']", nullptr, R"(["$[2]"])"},
  });
}

// A key held twice: a name selects every member under it.
TEST(QueryValues, DuplicateKeys) {
  // Both members share one path, so a path does not tell duplicates apart. In a comparison "$.a"
  // meets two nodes and yields no value, which makes it equal to an absent one. "$.b.d" passes
  // through both members named b but ends at one node, so it does have the value 3. A plain
  // existence test needs one node or more and is true in either case. In the second document,
  // elements 4 and 5 show that the order of different keys does not matter for equality.
  ExpectCases(R"({"a": 1, "a": 2, "b": {"c": 1}, "b": {"c": 2, "d": 3}})", {
      {"$.a", "[1,2]", R"(["$['a']","$['a']"])"},
      {"$['a','a']", "[1,2,1,2]", R"(["$['a']","$['a']","$['a']","$['a']"])"},
      {"$..c", "[1,2]", R"(["$['b']['c']","$['b']['c']"])"},
      {"$[?@.c == 1]", R"([{"c":1}])", R"(["$['b']"])"},
      {"$[?@.d]", R"([{"c":2,"d":3}])", R"(["$['b']"])"},
      // a singular query meeting two members gives no value, as value() does
      {"$[?$.a == 1]", "[]", "[]"},
      {"$[?$.a == $.absent]", "[1,2,{\"c\":1},{\"c\":2,\"d\":3}]",
       R"(["$['a']","$['a']","$['b']","$['b']"])"},
      {"$[?$.b.d == 3]", nullptr, R"(["$['a']","$['a']","$['b']","$['b']"])"},
      {"$[?$.b.c == 1]", "[]", "[]"},
      {"$[?$.a]", nullptr, R"(["$['a']","$['a']","$['b']","$['b']"])"},
      {"$[?$.b.d]", nullptr, R"(["$['a']","$['a']","$['b']","$['b']"])"},
      {"$[?$.b.e]", "[]", "[]"},
      {"$[?count($.a) == 2]", nullptr, R"(["$['a']","$['a']","$['b']","$['b']"])"},
      {"$[?value($.a) == 1]", "[]", "[]"},
  });
  // Objects: a key held twice must be held as often, values in the same order.
  ExpectCases(R"([{"a": 1, "a": 2}, {"a": 2, "a": 1}, {"a": 1, "a": 2}, {"a": 1},
                  {"x": 1, "y": [1, {"z": 2}]}, {"y": [1, {"z": 2}], "x": 1},
                  {"y": [1, {"z": 3}], "x": 1}, {"x": 1, "y": [1, {"z": 2}], "w": 0}])", {
      {"$[?@ == $[0]]", nullptr, R"(["$[0]","$[2]"])"},
      {"$[?@ == $[3]]", nullptr, R"(["$[3]"])"},
      {"$[?@ == $[4]]", nullptr, R"(["$[4]","$[5]"])"},
      {"$[?@ != $[4]]", nullptr, R"(["$[0]","$[1]","$[2]","$[3]","$[6]","$[7]"])"},
  });
}

// Members without a key, items of no kind, Raw items and strings without
// text, as code can build them.
TEST(QueryValues, UnusualItems) {
  jnode* root = jnode_CreateObject();
  // The array call appends the item without giving it a key. No name or path can address such a
  // member, so "$.*" must skip it: the root has six children and five paths are expected.
  jnode_AddItemToArray(root, jnode_CreateInt(1));  // a member without a key
  jnode_AddNumberToObject(root, "n", 2);
  jnode_AddRawToObject(root, "raw", "[1, 2]");
  jnode_AddRawToObject(root, "raw2", "[1, 2]");
  // An item of string kind whose text pointer is null. Comparison, length and match must treat it
  // as having no value instead of reading through the pointer.
  jnode_AddItemToObject(root, "none", jnode_CreateStringReference(nullptr));
  jnode* invalid = jnode_CreateNull();
  // The type is overwritten in place to get an item of no kind inside an otherwise ordinary tree.
  invalid->type = jnode_Invalid;
  jnode_AddItemToObject(root, "invalid", invalid);
  // From here on the tree belongs to doc, and root must not be deleted separately.
  Doc doc(root);
  EXPECT_EQ(RunQuery(doc.get(), "$.*").paths,
            R"(["$['n']","$['raw']","$['raw2']","$['none']","$['invalid']"])");
  // length counts the members that a query can select, so the member without a key is left out
  // here too and the result is 5, not 6.
  EXPECT_EQ(RunQuery(doc.get(), "$[?length($) == 5 && @ == 2]").paths, R"(["$['n']"])");
  // Two Raw items with the same text are equal, although the text is not parsed into an array.
  EXPECT_EQ(RunQuery(doc.get(), "$[?@ == $.raw]").paths, R"(["$['raw']","$['raw2']"])");
  // An item of no kind is not equal even to itself, and the next line expects the same of the
  // string without text.
  EXPECT_EQ(RunQuery(doc.get(), "$[?@ == $.invalid]").paths, "[]");
  EXPECT_EQ(RunQuery(doc.get(), "$[?@ == $.none]").paths, "[]");
  EXPECT_EQ(RunQuery(doc.get(), "$[?length(@) == 0]").paths, "[]");
  EXPECT_EQ(RunQuery(doc.get(), "$[?match(@, '.*')]").paths, "[]");
  long calls = 0;
  // The count equals the one for "$.*": the Raw text looks like an array but has no children to
  // descend into.
  EXPECT_EQ(jnode_QueryEach(doc.get(), "$..*", CountCall, &calls), 5);
  jnode* copies = jnode_Query(doc.get(), "$.raw");
  ASSERT_NE(copies, nullptr);
  // The outer brackets are those of the result array. The blank after the comma shows that the Raw
  // text is copied and printed as it stands.
  EXPECT_EQ(Compact(copies), "[[1, 2]]");
  EXPECT_EQ(copies->child->string, nullptr);  // copies carry no key
  jnode_Delete(copies);
}

struct Refusal {
  const char* query;
  // Offset in bytes from the start of the query at which jnode_GetErrorPtr must point.
  size_t position;
  const char* message;
};

// Runs each malformed or invalid query through the three functions and checks the return value,
// the message and the exact position, so a change of wording or of the order of checks in the
// parser shows up here.
TEST(QueryValidity, InvalidQueriesAreRefusedWhole) {
  // The position depends on the kind of error. An unterminated string points at its opening quote,
  // unterminated brackets at the end of the text, and a bad escape at its backslash. An operand of
  // the wrong type is reported where it starts: in "$[?1 == @.*]" the query @.* begins at offset
  // 8. Sequences such as \xED\xA0\x80, a surrogate encoded in UTF-8, are refused as invalid UTF-8.
  // A literal pattern that is too large is refused, while the malformed pattern '(' is accepted by
  // the next test and yields false when run.
  const Refusal refusals[] = {
      {"", 0, "a query starts with '$'"},
      {"@", 0, "a query starts with '$', '@' only in a filter"},
      {"a", 0, "a query starts with '$'"},
      {" $", 0, "a query starts with '$'"},
      {"$ ", 1, "blank space after the query"},
      {"$.a ", 3, "blank space after the query"},
      {"$.a b", 4, "unexpected character"},
      {"$a", 1, "unexpected character"},
      {"$.", 2, "expected a member name or '*'"},
      {"$..", 3, "expected a member name or '*'"},
      {"$...a", 3, "expected a member name or '*'"},
      {"$.1", 2, "expected a member name or '*'"},
      {"$. a", 2, "expected a member name or '*'"},
      {"$.. a", 3, "expected a member name or '*'"},
      {"$.'a'", 2, "expected a member name or '*'"},
      {"$.\xC3", 2, "invalid UTF-8 sequence"},
      {"$[", 2, "unterminated brackets"},
      {"$[]", 2, "expected a selector"},
      {"$[,]", 2, "expected a selector"},
      {"$[1,]", 4, "expected a selector"},
      {"$['a'", 5, "unterminated brackets"},
      {"$['a' 'b']", 6, "expected ',' or ']'"},
      {"$[a]", 2, "expected a selector"},
      {"$['a]", 2, "unterminated string"},
      {"$[01]", 2, "leading zeros are not allowed"},
      {"$[-0]", 2, "-0 is not an integer here"},
      {"$[+1]", 2, "expected a selector"},
      {"$[1.0]", 3, "expected ',' or ']'"},
      {"$[9007199254740992]", 2, "integer out of range"},
      {"$[-9007199254740992]", 2, "integer out of range"},
      {"$[::9007199254740992]", 4, "integer out of range"},
      {"$[1:2:3:4]", 7, "expected ',' or ']'"},
      {"$[-]", 3, "expected an integer"},
      {"$['\\x']", 3, "invalid escape"},
      {"$[\"\\'\"]", 3, "invalid escape"},
      {"$['\\\"']", 3, "invalid escape"},
      {"$['\\U0041']", 3, "invalid escape"},
      {"$['\\u00G0']", 3, "invalid escape"},
      {"$['\\u00']", 3, "invalid escape"},
      {"$['\\uD800']", 3, "lone surrogate escape"},
      {"$['\\uD800\\u0041']", 3, "lone surrogate escape"},
      {"$['\\uDC00']", 3, "lone surrogate escape"},
      {"$['\t']", 3, "control character in string"},
      {"$['\xFF']", 3, "invalid UTF-8 sequence"},
      {"$['\xED\xA0\x80']", 3, "invalid UTF-8 sequence"},
      {"$[?@.a == 1", 11, "unterminated brackets"},
      {"$[?]", 3, "expected an expression"},
      {"$[?1]", 3, "a literal is not a test; compare it"},
      {"$[?'a']", 3, "a literal is not a test; compare it"},
      {"$[?@.a && 1]", 10, "a literal is not a test; compare it"},
      {"$[?(1)]", 4, "a literal is not a test; compare it"},
      {"$[?@.* == 1]", 3, "non-singular query in a comparison"},
      {"$[?1 == @.*]", 8, "non-singular query in a comparison"},
      {"$[?@[ 'a' ] == 1]", 3, "non-singular query in a comparison"},
      {"$[?@..a == 1]", 3, "non-singular query in a comparison"},
      {"$[?@['a','b'] == 1]", 3, "non-singular query in a comparison"},
      {"$[?@[0:1] == 1]", 3, "non-singular query in a comparison"},
      {"$[?match(@.a, 'x') == true]", 3, "a function of LogicalType cannot be compared"},
      {"$[?length(@.a)]", 3, "a function of ValueType is not a test; compare it"},
      {"$[?value(@..a)]", 3, "a function of ValueType is not a test; compare it"},
      {"$[?!count(@.*)]", 4, "a function of ValueType is not a test; compare it"},
      {"$[?count(1) == 1]", 9, "argument is not a query"},
      {"$[?count(@.a == 1) == 1]", 9, "argument is not a query"},
      {"$[?count(@.a, @.b) == 1]", 3, "wrong number of arguments"},
      {"$[?length() == 1]", 3, "wrong number of arguments"},
      {"$[?match(@.a)]", 3, "wrong number of arguments"},
      {"$[?foo(@.a)]", 3, "unknown function"},
      {"$[?Length(@.a) == 1]", 3, "expected an expression"},
      {"$[?length (@.a) == 1]", 3, "expected a literal, a query or a function"},
      {"$[?length(@.*) < 3]", 10, "non-singular query where a value is expected"},
      {"$[?length(@.a == 1) == 1]", 10, "argument is not a value"},
      {"$[?match(@.a, match(@.b, 'x'))]", 14, "argument is not a value"},
      {"$[?!1]", 4, "'!' applies to a query, a function or parentheses"},
      {"$[?!!@.a]", 4, "'!' applies to a query, a function or parentheses"},
      {"$[?!true]", 4, "'!' applies to a query, a function or parentheses"},
      {"$[?!@.a == 1]", 8, "expected ',' or ']'"},
      {"$[?@.a = 1]", 7, "expected ',' or ']'"},
      {"$[?@.a == 1 == 1]", 12, "expected ',' or ']'"},
      {"$[?(@.a]", 7, "expected ')'"},
      {"$[?(@.a == 1) == 1]", 14, "expected ',' or ']'"},
      {"$[?@.a &&]", 9, "expected an expression"},
      {"$[?@.a & @.b]", 7, "expected ',' or ']'"},
      {"$[?truex]", 3, "expected a literal, a query or a function"},
      {"$[?@.a == True]", 10, "expected an expression"},
      {"$[?@.a == 1.]", 12, "invalid number"},
      {"$[?@.a == .5]", 10, "expected an expression"},
      {"$[?@.a == 01]", 10, "leading zeros are not allowed"},
      {"$[?@.a == 1e]", 12, "invalid number"},
      {"$[?@.a == -]", 10, "invalid number"},
      {"$[?@ == 'x]", 8, "unterminated string"},
      {"$[?@ == @.a.]", 12, "expected a member name or '*'"},
      {"$[?match(@.a, 'a{10000}')]", 14, "regular expression too large"},
      {"$.a[?@.b]x", 9, "unexpected character"},
      {"$[?@.a]]", 7, "unexpected character"},
  };
  Doc doc(kFilterDocument);
  for (const Refusal& r : refusals) {
    long calls = 0;
    // One function is called per round, 0 for values, 1 for paths and 2 for the callback, so that
    // the failure record is read right after the call that wrote it. In round 2 result stays null
    // and each carries the outcome.
    for (int call = 0; call < 3; ++call) {
      jnode* result = nullptr;
      long each = 0;
      if (call == 0) result = jnode_Query(doc.get(), r.query);
      if (call == 1) result = jnode_QueryPaths(doc.get(), r.query);
      if (call == 2) each = jnode_QueryEach(doc.get(), r.query, CountCall, &calls);
      EXPECT_EQ(result, nullptr) << r.query;
      if (call == 2) {
        EXPECT_EQ(each, -1) << r.query;
      }
      EXPECT_STREQ(jnode_GetErrorMessage(), r.message) << r.query;
      // Pointers are compared, not texts: the record must point into the caller's own query
      // string. It can be followed only while that string lives, which holds for the literals of
      // the table.
      EXPECT_EQ(jnode_GetErrorPtr(), r.query + r.position) << r.query;
      jnode_Delete(result);
    }
    // The whole query has to be checked before the first node is handed over. "$.a[?@.b]x" would
    // otherwise call back for the four elements with a b before the x is reached.
    EXPECT_EQ(calls, 0) << r.query << ": an invalid query ran";
  }
}

// These queries need only be accepted. Many select nothing in this document, and a count of 0
// passes.
TEST(QueryValidity, WellFormedAndValid) {
  // Some entries are the valid neighbours of refused ones. -0 is allowed as a literal in a
  // comparison but not as an index; blank space may stand between segments and inside brackets but
  // not at the end of the query; and "match(@.a, 1)" is accepted because a number is a value,
  // although the test is then false.
  const char* const valid[] = {
      "$", "$.a", "$['a']", "$[\"a\"]", "$.*", "$[*]", "$..a", "$..*", "$..[*]", "$..['a']",
      "$[0]", "$[-1]", "$[:]", "$[::]", "$[1:]", "$[:1]", "$[::1]", "$[1::1]",
      "$[9007199254740991]",
      "$[-9007199254740991]", "$ [0] .a ..b", "$\t[\n0\r]", "$[ 0 , 'a' , * , 1:2 , ?@ ]",
      "$[?@]", "$[?$]", "$[?@.a]", "$[?!@.a]", "$[?(@.a)]", "$[?!(@.a)]", "$[?@.a==1]",
      "$[?@.a == 1]", "$[?1==1]", "$[?'a'=='a']", "$[?true==true]", "$[?null==null]",
      "$[?@==-0]", "$[?@==-0.0]", "$[?@==1.5e10]", "$[?@==1E+5]", "$[?@==1e-5]",
      "$[?@['a'] == @[0]]", "$[?@.a[0]['b'] == $.c]", "$[?@.a || @.b && @.c]",
      "$[?(@.a || @.b) && @.c]", "$[?length(@) < 3]", "$[?count(@.*) == 1]",
      "$[?count(@..a) == 1]", "$[?match(@.timezone, 'Europe/.*')]", "$[?search(@.a, @.b)]",
      "$[?value(@..color) == \"red\"]", "$[?length(value(@.*)) == 1]", "$[?match(@.a, '(')]",
      "$[?match(@.a, 1)]", "$[? length( @ ) == length( 'x' ) ]", "$[?@[?@[?@.a]]]",
  };
  Doc doc(kFilterDocument);
  for (const char* query : valid) {
    long calls = 0;
    EXPECT_GE(jnode_QueryEach(doc.get(), query, CountCall, &calls), 0)
        << query << ": " << (jnode_GetErrorMessage() ? jnode_GetErrorMessage() : "");
  }
}

TEST(QueryValidity, NestingIsBounded) {
  Doc doc("[[[1]]]");
  // Puts filters inside one another: depth 2 gives "$[?@[?@]]".
  auto nested_filters = [](int depth) {
    std::string q = "$";
    for (int i = 0; i < depth; ++i) q += "[?@";
    for (int i = 0; i < depth; ++i) q += "]";
    return q;
  };
  // Puts parentheses around one test: depth 2 gives "$[?((@))]".
  auto nested_parentheses = [](int depth) {
    return "$[?" + std::string(static_cast<size_t>(depth), '(') + "@" +
           std::string(static_cast<size_t>(depth), ')') + "]";
  };
  long calls = 0;
  EXPECT_GE(jnode_QueryEach(doc.get(), nested_filters(32).c_str(), CountCall, &calls), 0);
  // The filter itself takes one level, so 31 pairs of parentheses reach the limit of 32 and one
  // more pair, tried below, exceeds it. The filters above may use all 32.
  EXPECT_GE(jnode_QueryEach(doc.get(), nested_parentheses(31).c_str(), CountCall, &calls), 0);
  // The depth of 5000 checks that the limit also stops a query far beyond it, with the same
  // message as at the first level too many.
  for (const std::string& q : {nested_filters(33), nested_parentheses(32), nested_filters(5000)}) {
    EXPECT_EQ(jnode_QueryEach(doc.get(), q.c_str(), CountCall, &calls), -1);
    EXPECT_STREQ(jnode_GetErrorMessage(), "query nesting deeper than 32 levels");
  }
  // Long, flat queries are not nesting.
  std::string chain = "$";
  // The first three steps lead to the number 1 and the fourth finds nothing; the remaining ones
  // work on an empty set. The expected result is 0 and not -1.
  for (int i = 0; i < 20000; ++i) chain += "[0]";
  EXPECT_EQ(jnode_QueryEach(doc.get(), chain.c_str(), CountCall, &calls), 0);
  std::string wide = "$[?@";
  for (int i = 0; i < 20000; ++i) wide += " || @";
  wide += "]";
  // The root has a single child and the first operand is already true for it, so 20001 joined
  // operands select one node once.
  EXPECT_EQ(jnode_QueryEach(doc.get(), wide.c_str(), CountCall, &calls), 1);
}

TEST(QueryCalls, FailureRecord) {
  Doc doc(R"({"a": [1, 2]})");
  // The parser expects a right-hand side after "> " and meets the bracket at offset 9. The
  // reported column is counted from 1 and is therefore 10.
  const char* path = "$.a[?@ > ]";
  EXPECT_EQ(jnode_Query(doc.get(), path), nullptr);
  EXPECT_STREQ(jnode_GetErrorMessage(), "expected an expression");
  EXPECT_EQ(jnode_GetErrorPtr(), path + 9);
  size_t line = 0, column = 0;
  EXPECT_TRUE(jnode_GetErrorLocation(&line, &column));
  EXPECT_EQ(line, 1u);
  EXPECT_EQ(column, 10u);

  // NULL arguments change nothing, a good query clears the record.
  EXPECT_EQ(jnode_Query(nullptr, "$"), nullptr);
  EXPECT_EQ(jnode_QueryPaths(doc.get(), nullptr), nullptr);
  // A missing callback is answered with -1, but like the other null arguments it leaves the
  // failure record alone.
  EXPECT_EQ(jnode_QueryEach(doc.get(), "$", nullptr, nullptr), -1);
  // The record still belongs to the refused query from the start of the test, so the three calls
  // above have neither cleared nor replaced it.
  EXPECT_EQ(jnode_GetErrorPtr(), path + 9);
  jnode* result = jnode_Query(doc.get(), "$.a[1]");
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(Compact(result), "[2]");
  jnode_Delete(result);
  // After a successful query both the position and the message are null, so a caller cannot
  // mistake an old failure for a new one.
  EXPECT_EQ(jnode_GetErrorPtr(), nullptr);
  EXPECT_EQ(jnode_GetErrorMessage(), nullptr);
}

TEST(QueryCalls, EachStopsWhenAsked) {
  Doc doc("[1, 2, 3, 4]");
  struct Seen {
    std::vector<int64_t> values;
  } seen;
  // Stores the value and asks to go on as long as fewer than two are stored: after 1 the size is 1
  // and the answer is true, after 2 it is false.
  auto take_two = [](const jnode* node, void* user) -> jnode_bool {
    auto* s = static_cast<Seen*>(user);
    s->values.push_back(node->valueint);
    return s->values.size() < 2;
  };
  // The node at which the callback stops is counted, so the result is 2 for an array of four.
  // Stopping early is not a failure.
  EXPECT_EQ(jnode_QueryEach(doc.get(), "$[*]", take_two, &seen), 2);
  EXPECT_EQ(seen.values, (std::vector<int64_t>{1, 2}));
  // The nodes handed over are the tree's own.
  const jnode* first = nullptr;
  auto keep = [](const jnode* node, void* user) -> jnode_bool {
    *static_cast<const jnode**>(user) = node;
    return 0;
  };
  EXPECT_EQ(jnode_QueryEach(doc.get(), "$[0]", keep, &first), 1);
  // The same address is expected, not an equal copy, so the pointer must not be deleted and is
  // usable only as long as the document.
  EXPECT_EQ(first, doc.get()->child);
}

// One tree read by several threads at once, each with its own queries.
TEST(QueryCalls, SharedTreeAcrossThreads) {
  Doc doc(kBookstore);
  const char* const queries[] = {
      "$..*", "$..book[?@.price < 10 && match(@.author, '[A-Z].*')].title",
      "$..[?search(@.title, $.store.book[1].category) || @.color == 'red']", "$..price",
  };
  // The expected paths are computed before a thread starts, so the threads are compared with
  // results obtained without concurrency.
  std::vector<std::string> expected;
  for (const char* q : queries) expected.push_back(RunQuery(doc.get(), q).paths);
  std::vector<std::thread> threads;
  // Each thread writes to its own slot, so the counters need no lock, and the main thread reads
  // them after the join.
  std::vector<int> mismatches(8, 0);
  for (size_t t = 0; t < mismatches.size(); ++t) {
    // t is captured by value because the loop changes it while the thread runs. The rest is
    // captured by reference and outlives the threads, since they are joined before the test ends.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        // The thread number shifts the starting point, so neighbouring threads begin with
        // different queries: thread 1 runs 1, 2, 3, 0 and so on. The 4 is the number of entries in
        // queries and must change with it.
        const size_t i = (t + static_cast<size_t>(round)) % 4;
        jnode* paths = jnode_QueryPaths(doc.get(), queries[i]);
        if (paths == nullptr || Compact(paths) != expected[i]) ++mismatches[t];
        jnode_Delete(paths);
      }
    });
  }
  // Joining must come before the counters are read and before doc goes out of scope and deletes
  // the shared tree.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

// Nested arrays (and objects) `depth` levels deep around the Int 7.
jnode* Deep(int depth, bool objects) {
  // Builds from the inside out with a loop, so the depth costs no stack here. With objects, a
  // depth of 2 gives {"a":{"a":7}}.
  jnode* node = jnode_CreateInt(7);
  for (int i = 0; i < depth; ++i) {
    jnode* container = objects ? jnode_CreateObject() : jnode_CreateArray();
    if (objects) {
      jnode_AddItemToObject(container, "a", node);
    } else {
      jnode_AddItemToArray(container, node);
    }
    // The new container has taken over the old node and becomes the one to wrap next; the
    // outermost one is returned and belongs to the caller.
    node = container;
  }
  return node;
}

TEST(QueryLimits, DeepDocumentsOnASmallStack) {
  // 256 * 1024 bytes shared by 100000 levels leave less than 3 bytes for each, so code that
  // recursed once per level could not get through the calls below.
  constexpr int kDepth = 100000;
  Doc arrays(Deep(kDepth, false));
  Doc objects(Deep(kDepth, true));
  // Two separately built trees are needed so that the comparison has to walk both to the bottom
  // and cannot stop at equal pointers.
  jnode* pair = jnode_CreateArray();
  jnode_AddItemToArray(pair, Deep(kDepth, true));
  jnode_AddItemToArray(pair, Deep(kDepth, true));
  Doc twins(pair);
  OnStack(256 * 1024, [&] {
    long calls = 0;
    // The root array is not among its own descendants, but the Int is: 99999 inner arrays and one
    // Int make 100000.
    EXPECT_EQ(jnode_QueryEach(arrays.get(), "$..*", CountCall, &calls), kDepth);
    EXPECT_EQ(jnode_QueryEach(arrays.get(), "$..[?@ == 7]", CountCall, &calls), 1);
    EXPECT_EQ(jnode_QueryEach(objects.get(), "$..a", CountCall, &calls), kDepth);
    // Only the innermost object has the 7 directly under a, and the filter meets it as the child
    // of the object around it.
    EXPECT_EQ(jnode_QueryEach(objects.get(), "$..[?@.a == 7]", CountCall, &calls), 1);
    // Equality of two deep trees, and copies of one.
    EXPECT_EQ(jnode_QueryEach(twins.get(), "$[?$[0] == $[1]]", CountCall, &calls), 2);
    // The result is an array that holds the copied tree, so the queries on copy start with $[0].
    // Comparing that element with itself and counting its a members shows that the copy is
    // complete to the bottom.
    jnode* copy = jnode_Query(twins.get(), "$[1]");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(jnode_QueryEach(copy, "$[?@ == $[0]]", CountCall, &calls), 1);
    EXPECT_EQ(jnode_QueryEach(copy, "$[0]..a", CountCall, &calls), kDepth);
    jnode_Delete(copy);
    jnode* paths = jnode_QueryPaths(arrays.get(), "$..[?@ == 7]");
    ASSERT_NE(paths, nullptr);
    // One "[0]" per level makes a path of 300001 characters, which also tests that long paths are
    // built without a fixed limit.
    std::string expected = "$";
    for (int i = 0; i < kDepth; ++i) expected += "[0]";
    // An ASSERT, because the next line reads the first child and needs it to exist.
    ASSERT_EQ(jnode_GetArraySize(paths), 1);
    EXPECT_EQ(jnode_GetStringValue(paths->child), expected);
    jnode_Delete(paths);
  });
}

// The two equal branches of (a|a)* let a backtracking matcher split n letters in 2^n ways before
// it gives up on the string without a b. With 100000 letters the test ends only if the matcher's
// work does not grow like that.
TEST(QueryLimits, PathologicalPatternInAFilter) {
  jnode* doc = jnode_CreateArray();
  // The text comes from a temporary that is gone after this statement, so the item must hold a
  // copy of its own.
  jnode_AddItemToArray(doc, jnode_CreateString(std::string(100000, 'a').c_str()));
  jnode_AddItemToArray(doc, jnode_CreateString((std::string(100000, 'a') + "b").c_str()));
  Doc owner(doc);
  EXPECT_EQ(RunQuery(owner.get(), "$[?match(@, '(a|a)*b')]").paths, R"(["$[1]"])");
  EXPECT_EQ(RunQuery(owner.get(), "$[?search(@, '(a|a)*b')]").paths, R"(["$[1]"])");
}

// Every allocation of each call fails in turn, once and from there on: the
// call then returns its failure value and leaves nothing allocated.
TEST(QueryLimits, AllocationFailures) {
  // The document is made before the counting scope opens and stays alive throughout. The blocks
  // checked below are therefore those of the query calls.
  Doc doc(kBookstore);
  // The queries are chosen to allocate in different places: long paths, compiled patterns,
  // patterns taken from the tree, functions over node lists, and the comparison of whole subtrees.
  // The last one is malformed and has "error" as its reference, so the cleanup after a refusal is
  // swept too.
  const char* const queries[] = {
      "$..*",
      "$.store.book[?@.price < 10 && match(@.author, '[A-Z][a-z]+ [\\\\p{Lu}].*')].title",
      "$..book[?search(@.title, $.store.book[0].category) || @ == $.store.book[3]]",
      "$..[?count(@.*) > 1 && value(@..color) == 'red']",
      "$[?@ == $.store]..price",
      "$.x[?",
  };
  for (const char* query : queries) {
    // The reference results are taken while allocations still succeed and are released before the
    // scope opens.
    jnode* reference_values = jnode_Query(doc.get(), query);
    jnode* reference_paths = jnode_QueryPaths(doc.get(), query);
    const std::string values = reference_values ? Compact(reference_values) : "error";
    const std::string paths = reference_paths ? Compact(reference_paths) : "error";
    jnode_Delete(reference_values);
    jnode_Delete(reference_paths);
    test_alloc::Scope scope;
    for (bool from_on : {false, true}) {
      for (int call = 0; call < 3; ++call) {
        test_alloc::sweep(
            [&] {
              if (call == 2) {
                long calls = 0;
                const long each = jnode_QueryEach(doc.get(), query, CountCall, &calls);
                // For a valid query, running out of memory is the one acceptable reason for -1.
                // The malformed query may fail with its own message or for lack of memory, so its
                // message is not checked.
                if (each < 0 && values != "error") {
                  EXPECT_STREQ(jnode_GetErrorMessage(), "out of memory");
                }
                return;
              }
              jnode* result = call == 0 ? jnode_Query(doc.get(), query)
                                        : jnode_QueryPaths(doc.get(), query);
              test_alloc::fail_at(0);  // printing the result for the check must not fail
              // When the call succeeds, the result must be complete. An array cut short by a
              // failed allocation must not be returned as if it were the answer.
              if (result != nullptr) {
                EXPECT_EQ(Compact(result), call == 0 ? values : paths) << query;
              } else if (values != "error") {
                EXPECT_STREQ(jnode_GetErrorMessage(), "out of memory") << query;
                // Lack of memory has no place of its own in the query, so the record points at its
                // start.
                EXPECT_EQ(jnode_GetErrorPtr(), query);
              }
              jnode_Delete(result);
            },
            [&](size_t k, bool) {
              // Checked after each run with the number k of the failing allocation, so a leak can
              // be traced to the allocation whose error path lost a block.
              EXPECT_EQ(test_alloc::live_blocks(), 0u) << query << " failing allocation " << k;
              EXPECT_EQ(test_alloc::bad_frees(), 0u) << query;
            },
            from_on);
      }
    }
  }
}

}  // namespace
