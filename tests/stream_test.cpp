// Tests of the streaming reader against the one-shot reader: for every
// chunking of a text (one piece, one byte at a time, random pieces, a split
// at every byte of a prefix), trees and events equal what the one-shot parse
// gives, and failures sit at its offset, line, column and message. Then the
// stream's own rules: several values, array elements as trees, handlers that
// stop, the byte order mark, allocation failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "corpus.h"
#include "jnode/jnode.h"
#include "test_alloc.h"

namespace {

using Chunks = std::vector<size_t>;  // piece sizes; the last piece takes the rest

// ------------------------------------------------------------ recording

struct Recorder {
  // One text per event in the order of arrival, so a whole run can be compared with a plain vector
  // equality.
  std::vector<std::string> events;
  // The default is an index that no run reaches, so a recorder left alone lets the stream go to
  // its end.
  size_t stop_after = SIZE_MAX;  // stop at the event with this index
  bool add(std::string e) {
    events.push_back(std::move(e));
    // The event is stored before the test, so the one that stops the stream is itself recorded.
    // With stop_after = 2 the third call makes the size 3, 3 - 1 equals 2, and the handler returns
    // false with three events held.
    return events.size() - 1 != stop_after;
  }
};

// Hexadecimal floating point writes a finite double exactly, so two finite numbers have the same
// text only if they are the same value. A rounded decimal form could hide a difference in the last
// bit.
std::string number_text(double d) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", d);
  return text;
}

// The user pointer of a stream that uses recording_events has to be a Recorder that outlives the
// stream, since the cast is unchecked.
Recorder* rec(void* user) { return static_cast<Recorder*>(user); }

// The initialisers are positional and must keep the field order of jnode_Events. The string and
// key handlers have the same signature, so swapping them would still compile and only the recorded
// words would tell. Both build their text from pointer and length, which keeps NUL bytes inside
// it.
const jnode_Events recording_events = {
    [](void* u) -> jnode_bool { return rec(u)->add("null"); },
    [](void* u, jnode_bool v) -> jnode_bool { return rec(u)->add(v ? "true" : "false"); },
    [](void* u, int64_t v) -> jnode_bool { return rec(u)->add("int " + std::to_string(v)); },
    [](void* u, double v) -> jnode_bool { return rec(u)->add("number " + number_text(v)); },
    [](void* u, const char* t, size_t n) -> jnode_bool {
      return rec(u)->add("string " + std::string(t, n));
    },
    [](void* u, const char* t, size_t n) -> jnode_bool {
      return rec(u)->add("key " + std::string(t, n));
    },
    [](void* u) -> jnode_bool { return rec(u)->add("{"); },
    [](void* u) -> jnode_bool { return rec(u)->add("}"); },
    [](void* u) -> jnode_bool { return rec(u)->add("["); },
    [](void* u) -> jnode_bool { return rec(u)->add("]"); },
};

// The events a depth-first walk of a one-shot tree gives.
void walk(const jnode* item, std::vector<std::string>& out) {
  // The key goes out before the value it names, as a stream can only report it in that order.
  // Array elements and the root have no key and skip this.
  if (item->string != nullptr) out.push_back("key " + std::string(item->string));
  // Only the low byte picks the kind, so higher bits of the type do not disturb the switch.
  switch (item->type & 0xFF) {
    case jnode_Null:
      out.push_back("null");
      break;
    case jnode_Bool:
      out.push_back(item->valueint ? "true" : "false");
      break;
    case jnode_Int:
      out.push_back("int " + std::to_string(item->valueint));
      break;
    case jnode_Number:
      out.push_back("number " + number_text(item->valuedouble));
      break;
    case jnode_String:
      out.push_back("string " + std::string(item->valuestring));
      break;
    case jnode_Array:
    case jnode_Object: {
      const bool object = (item->type & 0xFF) == jnode_Object;
      out.push_back(object ? "{" : "[");
      // One call per nesting level, with the children between the opening and closing marks.
      // {"a":[1]} gives "{", "key a", "[", "int 1", "]", "}".
      for (const jnode* c = item->child; c != nullptr; c = c->next) walk(c, out);
      out.push_back(object ? "}" : "]");
      break;
    }
    default:
      // No handler records this text, so a kind the walk does not know makes the comparison with
      // the events fail instead of passing unseen.
      out.push_back("?");
      break;
  }
}

std::string printed(const jnode* tree) {
  char* text = jnode_PrintUnformatted(tree);
  // The text is copied before it is freed. A print that fails becomes a visible marker, because
  // building a std::string from a null pointer is undefined.
  std::string s = text != nullptr ? text : "<unprintable>";
  jnode_free(text);
  return s;
}

// ------------------------------------------------------------ running

struct Failure {
  std::string message;
  size_t offset = 0, line = 0, column = 0;
};

// Owns the trees taken from a stream and deletes them at the end. It is handed around by
// reference: a copy would hold the same pointers and delete them a second time.
struct TreeRun {
  int status = 0;
  std::vector<jnode*> values;
  Failure failure;
  ~TreeRun() {
    for (jnode* v : values) jnode_Delete(v);
  }
};

// Feeds `text` in the given pieces, then finishes; the status of the
// first call that did not return Ok.
int feed_all(jnode_Stream* s, const std::string& text, const Chunks& chunks,
             const std::function<void()>& after_each = {}) {
  size_t at = 0;
  size_t i = 0;
  while (at < text.size()) {
    // Once the list is used up, all that is left goes in one piece. For five bytes, {} gives 5 and
    // {2} gives 2 then 3. An entry of 0 feeds an empty piece, and the loop still ends because i
    // moves on even when at does not.
    size_t n = i < chunks.size() ? chunks[i] : text.size() - at;
    // The list may add up to more than the text, as random sizes do, so the last piece is cut to
    // what remains and surplus entries are never used.
    if (n > text.size() - at) n = text.size() - at;
    ++i;
    // Each piece in a block of its own size, so that a read past it is seen.
    std::unique_ptr<char[]> piece(new char[n == 0 ? 1 : n]);
    std::memcpy(piece.get(), text.data() + at, n);
    // The block is freed at the end of this turn, so the stream has to copy whatever it needs from
    // an unfinished token; the next piece lies in another block.
    const int status = jnode_StreamFeed(s, piece.get(), n);
    // Called before the status is looked at, so that values completed in the same piece as a
    // failure can still be taken.
    if (after_each) after_each();
    at += n;
    if (status != jnode_StreamOk) return status;
  }
  // Reached only if every feed returned Ok. An empty text makes no feed call at all and is judged
  // here alone.
  return jnode_StreamFinish(s);
}

// Takes the message into a string while the stream is still alive, so the result can be used after
// the stream is deleted. A stream that has not failed gives a null message, which becomes the
// empty string.
Failure failure_of(const jnode_Stream* s) {
  Failure f;
  const char* m = jnode_StreamError(s, &f.offset, &f.line, &f.column);
  f.message = m != nullptr ? m : "";
  return f;
}

// The ASSERT macros return from the function without a value, so it must be void and hands its
// results back through `out`.
void run_tree(const std::string& text, unsigned flags, const Chunks& chunks, TreeRun& out) {
  jnode_Stream* s = jnode_CreateStream(flags);
  ASSERT_NE(s, nullptr);
  out.status = feed_all(s, text, chunks, [&] {
    // Values are taken after each piece, so the stream is also drained while a later value is only
    // half read.
    for (jnode* v; (v = jnode_StreamNext(s)) != nullptr;) out.values.push_back(v);
  });
  // Finishing can complete one more value. After the bytes "12" the stream cannot know whether
  // another digit follows, so such a number is given only once the text is known to end.
  for (jnode* v; (v = jnode_StreamNext(s)) != nullptr;) out.values.push_back(v);
  out.failure = failure_of(s);
  jnode_DeleteStream(s);
}

struct EventRun {
  int status = 0;
  Recorder recorder;
  Failure failure;
};

void run_events(const std::string& text, unsigned flags, const Chunks& chunks, EventRun& out) {
  // The recorder is the handlers' user pointer and lives in the caller's EventRun, so the events
  // remain after the stream is deleted.
  jnode_Stream* s = jnode_CreateEventStream(flags, &recording_events, &out.recorder);
  ASSERT_NE(s, nullptr);
  out.status = feed_all(s, text, chunks);
  out.failure = failure_of(s);
  jnode_DeleteStream(s);
}

// ------------------------------------------------------------ the oracle

bool blank(unsigned char c, unsigned flags) {
  // Strict parsing takes only the four blanks of JSON. The lenient rule takes every byte up to
  // 0x20, NUL included, so "1" followed by a NUL passes leniently and fails strictly. The
  // parameter is unsigned so that bytes from 0x80 up are not negative and mistaken for blanks.
  if ((flags & JNODE_PARSE_STRICT) != 0) return c == ' ' || c == '\t' || c == '\n' || c == '\r';
  return c <= 0x20;
}

// What the stream must give for `text`: the one-shot tree, or its failure;
// with the stream's rule that text after the value fails.
struct Expected {
  // When this is false neither tree nor failure is filled in, and the caller has to leave the text
  // out.
  bool comparable = true;  // false where the stream differs on purpose
  // Owned here. A null tree in a comparable result means that a failure is expected, and
  // check_chunking chooses its branch by that.
  jnode* tree = nullptr;
  Failure failure;
  ~Expected() { jnode_Delete(tree); }
};

void expect_of(const std::string& text, unsigned flags, Expected& e) {
  const char* end = nullptr;
  // Passing `end` lets the one-shot parse stop after the first value. What follows the value is
  // then judged below by the stream's rule.
  jnode* tree = jnode_ParseWithFlags(text.data(), text.size(), &end, flags);
  if (tree == nullptr) {
    // The error calls take no handle and speak of the latest parse, so they are read at once,
    // before another parse can replace the answer.
    e.failure.message = jnode_GetErrorMessage();
    e.failure.offset = static_cast<size_t>(jnode_GetErrorPtr() - text.data());
    jnode_GetErrorLocation(&e.failure.line, &e.failure.column);
    return;
  }
  size_t at = static_cast<size_t>(end - text.data());
  while (at < text.size() && blank(static_cast<unsigned char>(text[at]), flags)) ++at;
  if (at == text.size()) {
    e.tree = tree;
    return;
  }
  // The value itself was good, but the text as a whole must fail, so the tree is dropped and
  // e.tree stays null.
  jnode_Delete(tree);
  if (text[at] == '/' && (flags & JNODE_PARSE_COMMENTS) != 0) {
    e.comparable = false;  // comments after the value: the stream reads them, the reader does not
    return;
  }
  e.failure.message = "text after the value";
  e.failure.offset = at;
  e.failure.line = 1;
  // Start of the line that holds the failure. In "[1]\n\n  ," the comma is at 7 and the newlines
  // at 3 and 4, so the line is 3, start is 5 and the column is 7 - 5 + 1 = 3. Columns count bytes
  // from 1.
  size_t start = 0;
  for (size_t i = 0; i < at; ++i) {
    if (text[i] == '\n') {
      ++e.failure.line;
      start = i + 1;
    }
  }
  e.failure.column = at - start + 1;
}

// All four are EXPECT checks, so one mismatch does not hide the others.
void expect_same_failure(const Failure& got, const Failure& want) {
  EXPECT_EQ(got.message, want.message);
  EXPECT_EQ(got.offset, want.offset);
  EXPECT_EQ(got.line, want.line);
  EXPECT_EQ(got.column, want.column);
}

std::string describe(const Chunks& chunks) {
  std::string s = "pieces";
  // Twelve sizes are enough to tell chunkings apart in a trace; a byte-by-byte run would otherwise
  // print thousands of ones. An empty list prints just "pieces" and stands for the text in one
  // piece.
  for (size_t i = 0; i < chunks.size() && i < 12; ++i) s += " " + std::to_string(chunks[i]);
  if (chunks.size() > 12) s += " ...";
  return s;
}

// Both kinds of stream over one chunking against the expectation.
void check_chunking(const std::string& text, unsigned flags, const Chunks& chunks,
                    const Expected& e) {
  SCOPED_TRACE(describe(chunks));
  TreeRun tree;
  run_tree(text, flags, chunks, tree);
  // Event streams pass numbers as values whatever the flags; their events
  // are checked under the other flag sets.
  const bool events_too = (flags & JNODE_PARSE_RAW_NUMBERS) == 0;
  EventRun events;
  if (events_too) run_events(text, flags, chunks, events);
  if (e.tree != nullptr) {
    // These two are ASSERT checks because values[0] is read below.
    ASSERT_EQ(tree.status, jnode_StreamOk) << tree.failure.message << " at " << tree.failure.offset;
    ASSERT_EQ(tree.values.size(), 1u);
    // jnode_Compare holds no two trees with a key twice in an object equal,
    // not even a tree and its copy; the printed text still compares them.
    jnode* copy = jnode_Duplicate(e.tree, 1);
    EXPECT_TRUE(jnode_Compare(tree.values[0], e.tree, 1) || !jnode_Compare(copy, e.tree, 1));
    jnode_Delete(copy);
    // This check holds for every comparable tree, also for {"a":1,"a":2}, where the one above
    // passes without having compared anything.
    EXPECT_EQ(printed(tree.values[0]), printed(e.tree));
    if (!events_too) return;
    ASSERT_EQ(events.status, jnode_StreamOk) << events.failure.message;
    std::vector<std::string> walked;
    walk(e.tree, walked);
    // A tree's texts end at their first NUL; the events' have their length.
    std::vector<std::string> got = events.recorder.events;
    for (std::string& event : got) event = event.substr(0, std::strlen(event.c_str()));
    EXPECT_EQ(got, walked);
  } else {
    // The values given before the failure are not looked at here: for "1 2" the stream has already
    // handed out the 1. The outcomes in several_cases cover that part.
    EXPECT_EQ(tree.status, jnode_StreamFailed);
    expect_same_failure(tree.failure, e.failure);
    if (!events_too) return;
    EXPECT_EQ(events.status, jnode_StreamFailed);
    expect_same_failure(events.failure, e.failure);
  }
}

Chunks random_chunks(size_t length, size_t largest, unsigned seed) {
  // The seed is fixed by the caller, so a failing chunking comes back on the next run with the
  // same library.
  std::mt19937 random(seed);
  std::uniform_int_distribution<size_t> size(1, largest);
  Chunks chunks;
  // Sizes are at least 1, so the loop ends. Their sum may pass the length, which feed_all cuts
  // off, and a length of 0 gives an empty list.
  for (size_t at = 0; at < length;) {
    const size_t n = size(random);
    chunks.push_back(n);
    at += n;
  }
  return chunks;
}

// Every chunking the invariance asks for, sized to the text.
void check_all_chunkings(const std::string& text, unsigned flags) {
  Expected e;
  expect_of(text, flags, e);
  if (!e.comparable) return;
  check_chunking(text, flags, {}, e);
  // Left out for long texts, where one feed call per byte and one allocation for each would be
  // slow.
  if (text.size() <= 4096) check_chunking(text, flags, Chunks(text.size(), 1), e);
  for (unsigned seed = 1; seed <= 3; ++seed) {
    // Short texts get pieces of at most 7 bytes, so that escapes, literals and numbers are split
    // often. Long ones get up to 9000 to keep the number of calls low.
    check_chunking(text, flags, random_chunks(text.size(), text.size() <= 4096 ? 7 : 9000, seed),
                   e);
  }
  const size_t prefix = text.size() < 200 ? text.size() : 200;
  // Both ends count: a split at 0 feeds an empty piece first, and a split at the full length
  // leaves nothing for a second piece. A text of three bytes is split at 0, 1, 2 and 3.
  for (size_t i = 0; i <= prefix; ++i) check_chunking(text, flags, {i}, e);
}

const unsigned flag_sets[] = {
    0,
    JNODE_PARSE_STRICT,
    JNODE_PARSE_COMMENTS,
    JNODE_PARSE_TRAILING_COMMAS,
    JNODE_PARSE_UNIQUE_KEYS,
    JNODE_PARSE_STRICT | JNODE_PARSE_COMMENTS | JNODE_PARSE_TRAILING_COMMAS |
        JNODE_PARSE_UNIQUE_KEYS,
    JNODE_PARSE_COMMENTS | JNODE_PARSE_UNIQUE_KEYS,
    JNODE_PARSE_RAW_NUMBERS,
    JNODE_PARSE_STRICT | JNODE_PARSE_RAW_NUMBERS,
};

// Texts that reach every rule of the reader: scalars, escapes, numbers,
// structure, the failures of each, blanks, comments, trailing commas and
// duplicate keys.
const char* const reader_texts[] = {
    // values
    "null",
    "true",
    "false",
    "0",
    "-0",
    "12",
    "-12",
    "+12",
    "012",
    "1.5",
    "-1.5e10",
    "1E+2",
    "9223372036854775807",
    "-9223372036854775808",
    "9223372036854775808",
    "18446744073709551615",
    "1e400",
    "-1e-400",
    "0.1e1",
    "123456789012345678901234567890",
    "\"\"",
    "\"abc\"",
    "\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"",
    "\"\\u0041\\u00e9\\u4e2d\"",
    "\"\\ud83d\\ude00\"",
    "\"\\u0000x\"",
    "\"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80\"",
    "[]",
    "{}",
    "[1,2,3]",
    "[[],[[]],{}]",
    "{\"a\":1,\"b\":[true,false,null],\"c\":{\"d\":\"e\"}}",
    " \t\r\n [ 1 , 2 ] \n",
    "{ \"a\" : 1 , \"b\" : 2 }",
    "[\"x\",{\"y\":[1,{\"z\":null}]}]",
    "\xEF\xBB\xBF{\"bom\":1}", ("\xEF\xBB\xBF" "1"), "\xEF\xBB\xBF", "\xEF\xBB", "\xEF",
    "\x01\x02 1 \x0c",
    "[1,\x0c 2]",
    // literals as prefixes, and their failures
    "nullx",
    "[nullx]",
    "nul",
    "[nul]",
    "TRUE",
    "tru",
    "fals",
    "falsey",
    "[true false]",
    // numbers failing and numbers the lenient reader cuts short
    "-",
    "+",
    "+-1",
    "--1",
    ".5",
    "[1,-]",
    "1.",
    "1.e5",
    "01",
    "1e",
    "1e+",
    "[1.2.3]",
    "1-2",
    "[1e5e5]",
    "[0x10]",
    "[-]",
    "[1 2]",
    // strings failing
    "\"abc",
    "\"\\",
    "\"a\\",
    "\"\\x\"",
    "\"\\u12\"",
    "\"\\u12g4\"",
    "\"\\ud800\"",
    "\"\\ud800\\u0041\"",
    "\"\\udc00\"",
    "\"a\x01b\"",
    "\"\xC3\"",
    "\"\xC0\xAF\"",
    "\"\xED\xA0\x80\"",
    "\"\xF4\x90\x80\x80\"",
    "\"\xE4\xB8\"",
    "\"\x80\"",
    "[\"a\x01\\x\"]",
    "\"\\u0041",
    "\"a\nb\"",
    // structure failing
    "",
    "   ",
    "\n\n  ",
    "[",
    "[1",
    "[1,",
    "[  ",
    "{",
    "{\"a\"",
    "{\"a\":",
    "{\"a\":1",
    "{\"a\":1,",
    "[1,]",
    "[,1]",
    "[,]",
    "[1,,]",
    "{\"a\":}",
    "{,}",
    "{\"a\":1,}",
    "{a:1}",
    "{1:2}",
    "{\"a\" 1}",
    "{\"a\":1 \"b\":2}",
    "[1}",
    "{\"a\":1]",
    "]",
    "}",
    ",",
    ":",
    "[1]]",
    "x",
    "[1] x",
    "1 2",
    "{} {}",
    "\"a\" \"b\"",
    "[1]\n\n  ,",
    "[\n1,\n2\n,\n",
    "{\n\"a\"\n:\n1\n,\n}\n",
    // duplicate keys
    "{\"a\":1,\"a\":2}",
    "{\"a\":1,\"b\":{\"a\":2},\"c\":3}",
    "{\"a\\u0000\":1,\"a\":2}",
    "{\"a\":1,\"b\":2,\"\\u0061\":3}",
    "[{\"k\":1},{\"k\":2}]",
    "{\"x\":{\"y\":1,\"y\":2}}",
    // comments
    "/* c */ 1",
    "// line\n[1]",
    "[1 /* in */, 2]",
    "[1, // end\n 2]",
    "/* open",
    "[1 /* open",
    "// to the end",
    "[1, // to the end",
    "/",
    "[1 /]",
    "[1,/",
    "/x",
    "/*/ 1",
    "/**/1",
    "/***/1",
    "[1 /* a */ /* b */ // c\n]",
    "{\"a\" /*x*/ : /*y*/ 1}",
    "/* \xC3 */ 1",
    "// \xFF\n1",
    "[1] // after",
    "[1] /* after */",
    // blanks the strict reader refuses
    "\x0c[1]",
    "[1\x0c]",
    "\x00",
    "1\x00",
};

std::string text_of(const char* t) {
  // The NUL cases are spelt with an explicit length.
  if (std::strcmp(t, "") == 0) return "";
  // The length comes from the first NUL, so a table entry can never deliver a NUL byte to the
  // stream.
  return std::string(t);
}

TEST(StreamChunking, ReaderTexts) {
  std::vector<std::string> texts;
  for (const char* t : reader_texts) texts.push_back(text_of(t));
  // The lengths are counted by hand and must follow any change to the literals. "[1,\0 2]" is
  // seven bytes: bracket, 1, comma, NUL, blank, 2, bracket.
  texts.push_back(std::string("\0", 1));
  texts.push_back(std::string("1\0", 2));
  texts.push_back(std::string("[1,\0 2]", 7));
  texts.push_back(std::string("\"a\0b\"", 5));
  for (const std::string& text : texts) {
    for (unsigned flags : flag_sets) {
      SCOPED_TRACE("flags " + std::to_string(flags) + " text \"" + text + "\"");
      check_all_chunkings(text, flags);
    }
  }
}

TEST(StreamChunking, NestingLimit) {
  // Three texts around the limit: exactly at it, one level over and closed, and two over and never
  // closed. The last one also shows that both readers agree on which failure comes first, the
  // depth or the missing end.
  const std::string deep_enough(JNODE_NESTING_LIMIT, '[');
  const std::string ok = deep_enough + std::string(JNODE_NESTING_LIMIT, ']');
  const std::string too_deep = "[" + ok + "]";
  const std::string open_too_deep = deep_enough + "[[";
  for (const std::string* text : {&ok, &too_deep, &open_too_deep}) {
    Expected e;
    expect_of(*text, 0, e);
    check_chunking(*text, 0, {}, e);
    check_chunking(*text, 0, random_chunks(text->size(), 5, 11), e);
  }
}

TEST(StreamChunking, Corpora) {
  if (!corpus::available()) GTEST_SKIP() << corpus::skip_message();
  for (const corpus::File& file : corpus::load_all()) {
    SCOPED_TRACE(file.name);
    for (unsigned flags : {0u, JNODE_PARSE_STRICT}) {
      Expected e;
      expect_of(file.text, flags, e);
      // Neither flag set allows comments, and only a comment after the value makes a text
      // incomparable.
      ASSERT_TRUE(e.comparable);
      check_chunking(file.text, flags, {}, e);
      check_chunking(file.text, flags, random_chunks(file.text.size(), 9000, 5), e);
      // The added 1 covers the remainder. 10000 bytes give 10000 / 4096 + 1 = 3 pieces of 4096,
      // 4096 and 1808; for an exact multiple the last entry goes unused.
      check_chunking(file.text, flags, Chunks(file.text.size() / 4096 + 1, 4096), e);
    }
    // A cut at the file's middle and one byte later: a failure at the end.
    const std::string half = file.text.substr(0, file.text.size() / 2);
    Expected e;
    expect_of(half, 0, e);
    check_chunking(half, 0, random_chunks(half.size(), 3000, 9), e);
  }
}

// ------------------------------------------------------------ several values

// Prints of the trees a tree stream gives, or the failure.
std::string tree_outcome(const std::string& text, unsigned flags, const Chunks& chunks) {
  // One string holds the whole outcome: each value followed by a semicolon, then the failure, if
  // there is one, with its offset. "1 2" without MULTIPLE reads "1;fail text after the value @2",
  // so values given before the failure are checked as well.
  TreeRun run;
  run_tree(text, flags, chunks, run);
  std::string out;
  for (jnode* v : run.values) out += printed(v) + ";";
  if (run.status == jnode_StreamFailed) {
    out += "fail " + run.failure.message + " @" + std::to_string(run.failure.offset);
  }
  return out;
}

struct SeveralCase {
  const char* text;
  unsigned flags;
  const char* outcome;
};

// A missing end is reported at the last byte, not one past it: "1 [2" has four bytes and fails at
// 3, and an empty text fails at 0. Two bytes of a byte order mark are no mark, so that failure
// goes back to offset 0. Literals such as "\xBF" "1" are in two parts because a hex escape would
// take the following digit as its own.
const SeveralCase several_cases[] = {
    // NDJSON, JSON Lines, concatenated, none at all
    {"{\"a\":1}\n{\"a\":2}\n", JNODE_STREAM_MULTIPLE, "{\"a\":1};{\"a\":2};"},
    {"1 2 3", JNODE_STREAM_MULTIPLE, "1;2;3;"},
    {"[1][2]{}\"x\"", JNODE_STREAM_MULTIPLE, "[1];[2];{};\"x\";"},
    {"truefalsenull", JNODE_STREAM_MULTIPLE, "true;false;null;"},
    {"", JNODE_STREAM_MULTIPLE, ""},
    {" \n \r\n", JNODE_STREAM_MULTIPLE, ""},
    {"\xEF\xBB\xBF"
     "1\n2",
     JNODE_STREAM_MULTIPLE, "1;2;"},
    // the lenient reader ends "1-2" after the 1; the rest is the next value
    {"1-2", JNODE_STREAM_MULTIPLE, "1;-2;"},
    {"1 [2", JNODE_STREAM_MULTIPLE, "1;fail unexpected end of text @3"},
    {"1\n]\n", JNODE_STREAM_MULTIPLE, "1;fail expected a value @2"},
    {"1 /* c */ 2 // d", JNODE_STREAM_MULTIPLE | JNODE_PARSE_COMMENTS, "1;2;"},
    {"01 02", JNODE_STREAM_MULTIPLE | JNODE_PARSE_STRICT, "fail invalid number @1"},
    {"{\"a\":1}{\"a\":1}", JNODE_STREAM_MULTIPLE | JNODE_PARSE_UNIQUE_KEYS, "{\"a\":1};{\"a\":1};"},
    // without MULTIPLE: one value, and nothing after it, in every mode
    {"1 2", 0, "1;fail text after the value @2"},
    {"[1]x", 0, "[1];fail text after the value @3"},
    {"nullx", 0, "null;fail text after the value @4"},
    {"[1] // c", JNODE_PARSE_COMMENTS, "[1];"},
    {"[1] /* c", JNODE_PARSE_COMMENTS, "[1];fail unterminated comment @4"},
    {"", 0, "fail unexpected end of text @0"},
    {"  ", 0, "fail unexpected end of text @1"},
    {"\xEF\xBB\xBF", 0, "fail unexpected end of text @2"},
    {"\xEF\xBB", 0, "fail expected a value @0"},
    {"\xEF\xBB"
     "1",
     0, "fail expected a value @0"},
    // array elements as their own trees
    {"[1,{\"a\":[2]},[3,[4]],\"s\"]", JNODE_STREAM_ARRAY_ITEMS, "1;{\"a\":[2]};[3,[4]];\"s\";"},
    {"[]", JNODE_STREAM_ARRAY_ITEMS, ""},
    {"{\"a\":[1,2]}", JNODE_STREAM_ARRAY_ITEMS, "{\"a\":[1,2]};"},
    {"7", JNODE_STREAM_ARRAY_ITEMS, "7;"},
    {"[1,2] [3]", JNODE_STREAM_ARRAY_ITEMS | JNODE_STREAM_MULTIPLE, "1;2;3;"},
    {"[1,2,]", JNODE_STREAM_ARRAY_ITEMS | JNODE_PARSE_TRAILING_COMMAS, "1;2;"},
    {"[1,[2,", JNODE_STREAM_ARRAY_ITEMS, "1;fail unexpected end of text @5"},
    {"[1,2 3]", JNODE_STREAM_ARRAY_ITEMS, "1;2;fail expected ',' or ']' after an element @5"},
};

TEST(StreamSeveral, Table) {
  for (const SeveralCase& c : several_cases) {
    const std::string text = c.text;
    SCOPED_TRACE("flags " + std::to_string(c.flags) + " text \"" + text + "\"");
    EXPECT_EQ(tree_outcome(text, c.flags, {}), c.outcome);
    EXPECT_EQ(tree_outcome(text, c.flags, Chunks(text.size(), 1)), c.outcome);
    // Each split must give the same outcome string, the failure's offset included, so offsets
    // count from the start of the text and not of the piece.
    for (size_t i = 0; i <= text.size(); ++i) {
      EXPECT_EQ(tree_outcome(text, c.flags, {i}), c.outcome) << "split at " << i;
    }
  }
}

// NDJSON of a whole corpus file: one line per member of a top-level array
// or object gives the one-shot tree of each line.
TEST(StreamSeveral, NdjsonOfCorpora) {
  if (!corpus::available()) GTEST_SKIP() << corpus::skip_message();
  for (const corpus::File& file : corpus::load_all()) {
    SCOPED_TRACE(file.name);
    jnode* tree = jnode_ParseWithLength(file.text.data(), file.text.size());
    ASSERT_NE(tree, nullptr);
    std::string lines;
    std::vector<std::string> expected;
    for (const jnode* c = tree->child; c != nullptr; c = c->next) {
      jnode* copy = jnode_Duplicate(c, 1);
      // The expected text is a print, and the stream's value is printed again after being read
      // back from it. The test therefore also needs printing to be stable over one round trip.
      expected.push_back(printed(copy));
      jnode_Delete(copy);
      lines += expected.back() + "\n";
    }
    jnode_Delete(tree);
    TreeRun run;
    // Pieces of up to 70000 bytes can hold many lines at once, and a cut can fall anywhere inside
    // a line.
    run_tree(lines, JNODE_STREAM_MULTIPLE, random_chunks(lines.size(), 70000, 3), run);
    ASSERT_EQ(run.status, jnode_StreamOk) << run.failure.message;
    // The sizes must agree before the loop, which indexes run.values by the length of the expected
    // list.
    ASSERT_EQ(run.values.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(printed(run.values[i]), expected[i]);
  }
}

// ------------------------------------------------------------ the calls

TEST(StreamCalls, ArgumentsAndStates) {
  EXPECT_EQ(jnode_CreateStream(0x1000u), nullptr);
  EXPECT_EQ(jnode_CreateEventStream(0x400u, nullptr, nullptr), nullptr);
  // Array items are handed out as trees, which an event stream does not build, so the combination
  // is refused at creation.
  EXPECT_EQ(jnode_CreateEventStream(JNODE_STREAM_ARRAY_ITEMS, &recording_events, nullptr), nullptr);
  // A null stream counts as a failed one, with no value and no error text to give.
  EXPECT_EQ(jnode_StreamFeed(nullptr, "1", 1), jnode_StreamFailed);
  EXPECT_EQ(jnode_StreamFinish(nullptr), jnode_StreamFailed);
  EXPECT_EQ(jnode_StreamNext(nullptr), nullptr);
  EXPECT_EQ(jnode_StreamError(nullptr, nullptr, nullptr, nullptr), nullptr);
  jnode_DeleteStream(nullptr);

  // A validator: no handlers at all.
  jnode_Stream* s = jnode_CreateEventStream(JNODE_PARSE_STRICT, nullptr, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(jnode_StreamFeed(s, "[1, \"a\"", 7), jnode_StreamOk);
  EXPECT_EQ(jnode_StreamFeed(s, nullptr, 0), jnode_StreamOk);
  EXPECT_EQ(jnode_StreamError(s, nullptr, nullptr, nullptr), nullptr);
  // An event stream never has a tree to hand out, and asking for one does it no harm.
  EXPECT_EQ(jnode_StreamNext(s), nullptr);
  EXPECT_EQ(jnode_StreamFeed(s, "]", 1), jnode_StreamOk);
  EXPECT_EQ(jnode_StreamFinish(s), jnode_StreamOk);
  // Finishing twice is allowed and gives the same answer.
  EXPECT_EQ(jnode_StreamFinish(s), jnode_StreamOk);
  // A finished stream takes no more (an empty piece is nothing).
  EXPECT_EQ(jnode_StreamFeed(s, "", 0), jnode_StreamOk);
  // Even a blank, which would be skipped after a value before the finish, is refused once the
  // stream is finished.
  EXPECT_EQ(jnode_StreamFeed(s, " ", 1), jnode_StreamFailed);
  EXPECT_STREQ(jnode_StreamError(s, nullptr, nullptr, nullptr), "text after the value");
  jnode_DeleteStream(s);

  // After a failure every call answers the same; values before it stay.
  s = jnode_CreateStream(JNODE_STREAM_MULTIPLE);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(jnode_StreamFeed(s, "[1]\n{\"a\" 2}", 11), jnode_StreamFailed);
  size_t offset = 0, line = 0, column = 0;
  EXPECT_STREQ(jnode_StreamError(s, &offset, &line, &column), "expected ':' after a key");
  // The second line starts at offset 4, after "[1]\n", and the 2 stands where the colon was due,
  // at offset 9. Its column is 9 - 4 + 1 = 6.
  EXPECT_EQ(offset, 9u);
  EXPECT_EQ(line, 2u);
  EXPECT_EQ(column, 6u);
  EXPECT_EQ(jnode_StreamFeed(s, "1", 1), jnode_StreamFailed);
  EXPECT_EQ(jnode_StreamFinish(s), jnode_StreamFailed);
  jnode* first = jnode_StreamNext(s);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(printed(first), "[1]");
  jnode_Delete(first);
  EXPECT_EQ(jnode_StreamNext(s), nullptr);
  jnode_DeleteStream(s);

  // Values not taken are released with the stream.
  test_alloc::Scope scope;
  s = jnode_CreateStream(JNODE_STREAM_MULTIPLE);
  ASSERT_NE(s, nullptr);
  // Nothing is taken here: two complete values are waiting and an object with an open array is
  // unfinished when the stream is deleted. All of it has to be released.
  EXPECT_EQ(jnode_StreamFeed(s, "[1,{\"a\":\"b\"}] \"c\" {\"d\":[", 25), jnode_StreamOk);
  jnode_DeleteStream(s);
  EXPECT_EQ(test_alloc::live_blocks(), 0u);
}

TEST(StreamCalls, EventsCarryLengthsAndKinds) {
  EventRun run;
  // One byte at a time cuts through each escape and number. The list is longer than the text and
  // the surplus is ignored.
  run_events("{\"a\\u0000b\":[\"x\\u0000\",-0,1.0,9223372036854775808,-9223372036854775808]}", 0,
             Chunks(80, 1), run);
  ASSERT_EQ(run.status, jnode_StreamOk);
  // Texts with a NUL need an explicit length, or they would end there. -0 arrives as the integer
  // 0, while 1.0 stays a number. 9223372036854775808 is one more than int64_t holds and becomes a
  // number; its negative is the smallest int64_t and stays an integer.
  const std::vector<std::string> want = {"{",
                                         std::string("key a\0b", 7),
                                         "[",
                                         std::string("string x\0", 9),
                                         "int 0",
                                         "number " + number_text(1.0),
                                         "number " + number_text(9223372036854775808.0),
                                         "int -9223372036854775808",
                                         "]",
                                         "}"};
  EXPECT_EQ(run.recorder.events, want);
}

TEST(StreamCalls, HandlersThatStop) {
  const std::string text = "{\"a\":[null,true,1,2.5,\"s\",{}],\"b\":{\"c\":[]}} ";
  EventRun all;
  // A run without a stop gives the number of events, so that the loop below can stop at each of
  // them once, the last included.
  run_events(text, 0, {}, all);
  ASSERT_EQ(all.status, jnode_StreamOk);
  for (size_t k = 0; k < all.recorder.events.size(); ++k) {
    for (const Chunks& chunks : {Chunks{}, Chunks(text.size(), 1)}) {
      SCOPED_TRACE("stop at event " + std::to_string(k) + " " + describe(chunks));
      test_alloc::Scope scope;
      EventRun run;
      run.recorder.stop_after = k;
      jnode_Stream* s =
          jnode_CreateEventStream(JNODE_PARSE_UNIQUE_KEYS, &recording_events, &run.recorder);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(feed_all(s, text, chunks), jnode_StreamStopped);
      // The refused event is the last one: no handler may run after one has returned false.
      EXPECT_EQ(run.recorder.events.size(), k + 1);
      EXPECT_EQ(jnode_StreamFeed(s, "1", 1), jnode_StreamStopped);
      EXPECT_EQ(jnode_StreamFinish(s), jnode_StreamStopped);
      // A stop is not an error. The status stays Stopped for later calls, but there is no message
      // to read.
      EXPECT_EQ(jnode_StreamError(s, nullptr, nullptr, nullptr), nullptr);
      jnode_DeleteStream(s);
      EXPECT_EQ(test_alloc::live_blocks(), 0u);
    }
  }
}

// ------------------------------------------------------------ allocation failures

TEST(StreamAlloc, EveryAllocationFailing) {
  // Two values, so that allocations are also made to fail after the first one is complete. They
  // mix nesting, an escape, a string of 300 bytes and a number of 30 digits.
  const std::string text =
      "{\"a\":[1,2,{\"b\":\"long string with \\u00e9scapes\"}],\"c\":\"d\",\"e\":{\"f\":[[[]]]}}\n"
      "[\"" +
      std::string(300, 'x') + "\", 123456789012345678901234567890]";
  struct Setup {
    bool tree;
    unsigned flags;
    Chunks chunks;
  };
  const Setup setups[] = {
      {true, JNODE_STREAM_MULTIPLE, {}},
      {true, JNODE_STREAM_MULTIPLE | JNODE_PARSE_UNIQUE_KEYS, Chunks(text.size(), 1)},
      {true, JNODE_STREAM_MULTIPLE | JNODE_STREAM_ARRAY_ITEMS, random_chunks(text.size(), 9, 2)},
      {false, JNODE_STREAM_MULTIPLE, random_chunks(text.size(), 9, 4)},
      {false, JNODE_STREAM_MULTIPLE | JNODE_PARSE_UNIQUE_KEYS, Chunks(text.size(), 1)},
  };
  for (const Setup& setup : setups) {
    SCOPED_TRACE(std::string(setup.tree ? "tree" : "events") + " flags " +
                 std::to_string(setup.flags));
    test_alloc::Scope scope;
    // Written by the run and read by the check after it. Each path through the run sets both, so
    // nothing from an earlier run is left in them.
    int status = 0;
    std::string message;
    const size_t count = test_alloc::sweep(
        [&] {
          Recorder recorder;
          jnode_Stream* s =
              setup.tree ? jnode_CreateStream(setup.flags)
                         : jnode_CreateEventStream(setup.flags, &recording_events, &recorder);
          if (s == nullptr) {
            status = jnode_StreamFailed;
            // Without a stream there is nobody to ask for the message, so a failed creation is put
            // in the same form as a failure during feeding.
            message = "out of memory";
            return;
          }
          status = feed_all(s, text, setup.chunks, [&] {
            // Trees are deleted as soon as they are given. Values completed only by the finish are
            // left in the stream and go with it.
            for (jnode* v; (v = jnode_StreamNext(s)) != nullptr;) jnode_Delete(v);
          });
          const char* m = jnode_StreamError(s, nullptr, nullptr, nullptr);
          message = m != nullptr ? m : "";
          jnode_DeleteStream(s);
        },
        [&](size_t k, bool failed) {
          SCOPED_TRACE("allocation " + std::to_string(k));
          // Holds whether or not an allocation failed, so a half-built tree has to be released
          // too.
          EXPECT_EQ(test_alloc::live_blocks(), 0u);
          EXPECT_EQ(test_alloc::bad_frees(), 0u);
          // A run in which an allocation failed must report just that, and not a parse error
          // caused by the missing memory.
          if (failed) {
            EXPECT_EQ(status, jnode_StreamFailed);
            EXPECT_EQ(message, "out of memory");
          } else {
            EXPECT_EQ(status, jnode_StreamOk);
          }
        },
        false);
    // A sweep that saw no allocation would have tested nothing.
    EXPECT_GT(count, 0u);
  }
}

}  // namespace
