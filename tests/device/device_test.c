/* The core's checks that fit on a microcontroller, as one C program with no
 * test framework: model building and editing, the reader (trees, failure
 * positions and messages), the writer's layouts, numbers through parse and
 * print, minify, the failure record, allocation failures and a parse into
 * a static buffer. It prints a report that depends on nothing but the
 * library's results (no addresses, no byte counts that vary with the pointer
 * width); the same program runs on the host and on the Cortex-M target, and both outputs must equal the
 * committed expected.txt. Checks that hold on any target (no leak, round
 * trips) also set the exit status. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "jnode/jnode.h"

static int failures = 0;

static void check(int ok, const char* what) {
  if (!ok) {
    printf("FAILED: %s\n", what);
    ++failures;
  }
}

/* ---------------------------------------------------------------- output */

/* newlib-nano's printf has no 64-bit conversions, so integers and bit
 * patterns are formatted here. */
static void put_uint64(uint64_t value) {
  char digits[21];
  int n = 0;
  do {
    digits[n++] = (char)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) putchar(digits[--n]);
}

static void put_int64(int64_t value) {
  if (value < 0) {
    putchar('-');
    put_uint64(0 - (uint64_t)value);
  } else {
    put_uint64((uint64_t)value);
  }
}

static void put_hex64(uint64_t value) {
  static const char hex[] = "0123456789abcdef";
  int shift;
  fputs("0x", stdout);
  for (shift = 60; shift >= 0; shift -= 4) putchar(hex[(value >> shift) & 0xF]);
}

static uint64_t bits_of(double d) {
  uint64_t bits;
  memcpy(&bits, &d, sizeof bits);
  return bits;
}

static double from_bits(uint64_t bits) {
  double d;
  memcpy(&d, &bits, sizeof d);
  return d;
}

/* A text with its control bytes and non-ASCII bytes shown as \xNN, so that
 * the report stays one line per case. */
static void put_shown(const char* text, size_t length) {
  static const char hex[] = "0123456789abcdef";
  size_t i;
  for (i = 0; i < length; ++i) {
    const unsigned char c = (unsigned char)text[i];
    if (c < 0x20 || c >= 0x7F || c == '\\') {
      putchar('\\');
      if (c == '\\') {
        putchar('\\');
        continue;
      }
      putchar('x');
      putchar(hex[c >> 4]);
      putchar(hex[c & 0xF]);
    } else {
      putchar(c);
    }
  }
}

static void put_text(const char* text) { put_shown(text, strlen(text)); }

/* Prints `item` compact (or "(null)") and releases the text. */
static void put_item(const jnode* item) {
  char* text = jnode_PrintUnformatted(item);
  if (text == NULL) {
    fputs("(null)", stdout);
    return;
  }
  put_text(text);
  jnode_free(text);
}

static void section(const char* name) { printf("== %s\n", name); }

/* ------------------------------------------------------- counting hooks */

/* Every block the library asks for is counted, and one chosen request can
 * be refused, so each section ends with nothing live and allocation
 * failures can be walked one by one. */
static long live_blocks = 0;
static long requests = 0;
static long fail_at = -1; /* the request (from 0) to refuse; -1 refuses none */

static void* counting_malloc(size_t size) {
  void* block;
  if (requests++ == fail_at) return NULL;
  block = malloc(size);
  if (block != NULL) ++live_blocks;
  return block;
}

static void counting_free(void* block) {
  if (block != NULL) --live_blocks;
  free(block);
}

static void expect_nothing_live(const char* where) {
  if (live_blocks != 0) {
    printf("FAILED: %ld blocks live after %s\n", live_blocks, where);
    ++failures;
  }
}

/* ----------------------------------------------------------------- model */

static void model_section(void) {
  static const int ints[] = {1, -2, 2147483647};
  static const double doubles[] = {0.5, -1e-3, 6.02214076e23};
  static const char* const strings[] = {"a", "", "\xc3\xa9"};
  jnode* root;
  jnode* list;
  jnode* copy;
  jnode* detached;

  section("model");
  root = jnode_CreateObject();
  jnode_AddNullToObject(root, "null");
  jnode_AddTrueToObject(root, "true");
  jnode_AddFalseToObject(root, "false");
  jnode_AddBoolToObject(root, "bool", 7);
  jnode_AddIntToObject(root, "int", INT64_C(-9007199254740993));
  jnode_AddNumberToObject(root, "number", 2.5);
  jnode_AddStringToObject(root, "string", "tab\there \"quoted\" \\ /");
  jnode_AddRawToObject(root, "raw", "[1,2]");
  jnode_AddObjectToObject(root, "object");
  list = jnode_AddArrayToObject(root, "array");
  jnode_AddItemToArray(list, jnode_CreateIntArray(ints, 3));
  jnode_AddItemToArray(list, jnode_CreateDoubleArray(doubles, 3));
  jnode_AddItemToArray(list, jnode_CreateStringArray(strings, 3));
  jnode_AddItemToArray(list, jnode_CreateStringReference("referenced"));
  put_item(root);
  putchar('\n');

  printf("size %d, array size %d\n", jnode_GetArraySize(root), jnode_GetArraySize(list));
  printf("lookup INT: ");
  put_int64(jnode_GetObjectItem(root, "INT")->valueint);
  printf("; case-sensitive INT found: %d; has raw: %d\n",
         jnode_GetObjectItemCaseSensitive(root, "INT") != NULL, jnode_HasObjectItem(root, "raw"));
  printf("kinds: null %d true %d bool %d int %d number %d string %d raw %d object %d array %d\n",
         jnode_IsNull(jnode_GetObjectItem(root, "null")),
         jnode_IsTrue(jnode_GetObjectItem(root, "true")),
         jnode_IsBool(jnode_GetObjectItem(root, "false")),
         jnode_IsInt(jnode_GetObjectItem(root, "int")),
         jnode_IsNumber(jnode_GetObjectItem(root, "number")),
         jnode_IsString(jnode_GetObjectItem(root, "string")),
         jnode_IsRaw(jnode_GetObjectItem(root, "raw")),
         jnode_IsObject(jnode_GetObjectItem(root, "object")), jnode_IsArray(list));

  copy = jnode_Duplicate(root, 1);
  check(jnode_Compare(root, copy, 1), "a deep copy compares equal");
  jnode_SetValuestring(jnode_GetObjectItem(copy, "string"), "changed");
  jnode_SetNumberHelper(jnode_GetObjectItem(copy, "number"), -0.25);
  check(!jnode_Compare(root, copy, 1), "an edited copy compares unequal");
  jnode_ReplaceItemInObject(copy, "object", jnode_CreateString("replaced"));
  jnode_InsertItemInArray(jnode_GetObjectItem(copy, "array"), 0, jnode_CreateNull());
  jnode_DeleteItemFromArray(jnode_GetObjectItem(copy, "array"), 2);
  detached = jnode_DetachItemFromObjectCaseSensitive(copy, "raw");
  jnode_AddItemToObjectCS(copy, "raw again", detached);
  jnode_DeleteItemFromObject(copy, "TRUE");
  jnode_ReplaceItemViaPointer(copy, jnode_GetObjectItem(copy, "null"), jnode_CreateInt(42));
  put_item(copy);
  putchar('\n');
  jnode_Delete(copy);

  copy = jnode_Duplicate(list, 0);
  printf("shallow copy: ");
  put_item(copy);
  printf(", empty array compares %d\n", jnode_Compare(copy, jnode_GetObjectItem(root, "object"), 1));
  jnode_Delete(copy);
  jnode_Delete(root);
  expect_nothing_live("model");
}

/* ---------------------------------------------------------------- reader */

struct parse_case {
  const char* text;
  unsigned flags;
};

static void reader_section(void) {
  static const struct parse_case accepted[] = {
      {"{\"a\": [1, 2.5, \"x\", true, false, null], \"b\": {}}", 0},
      {"\xef\xbb\xbf [ ]", 0},
      {"\"\\u00e9\\ud83d\\ude00\\n\\t\\\"\\\\\\/\"", 0},
      {"\"\xe2\x82\xac \xf0\x9f\x98\x80\"", JNODE_PARSE_STRICT},
      {"{\"a\": 1, /* note */ \"b\": [2,], // line\n}",
       JNODE_PARSE_COMMENTS | JNODE_PARSE_TRAILING_COMMAS},
      {"{\"k\": 1, \"K\": 2}", JNODE_PARSE_UNIQUE_KEYS},
      {"  -0.0e+0 ", 0},
      {"[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]", JNODE_PARSE_STRICT},
  };
  static const struct parse_case refused[] = {
      {"", 0},
      {"[1, 2", 0},
      {"[1,\n  x]", 0},
      {"{\"a\" 1}", 0},
      {"{\"a\":\n tru}", 0},
      {"\"unterminated", 0},
      {"\"bad \\q escape\"", 0},
      {"[01]", JNODE_PARSE_STRICT},
      {"[1.]", JNODE_PARSE_STRICT},
      {"-", 0},
      {"\"\xc0\xaf\"", JNODE_PARSE_STRICT},
      {"\"\xed\xa0\x80\"", JNODE_PARSE_STRICT},
      {"\"a\tb\"", JNODE_PARSE_STRICT},
      {"\"\\ud800\"", JNODE_PARSE_STRICT},
      {"{\"k\": 1, \"k\": 2}", JNODE_PARSE_UNIQUE_KEYS},
      {"[1] [2]", JNODE_PARSE_STRICT},
      {"[1, /* open", JNODE_PARSE_COMMENTS},
      {"[1,]", 0},
      {"[,]", JNODE_PARSE_TRAILING_COMMAS},
      {"{}", 0x100u},
  };
  size_t i;
  size_t line = 0, column = 0;
  char* deep;
  jnode* tree;

  section("reader");
  for (i = 0; i < sizeof accepted / sizeof accepted[0]; ++i) {
    const char* text = accepted[i].text;
    tree = jnode_ParseWithFlags(text, strlen(text), NULL, accepted[i].flags);
    printf("ok  %u ", accepted[i].flags);
    put_text(text);
    fputs(" -> ", stdout);
    put_item(tree);
    putchar('\n');
    check(tree != NULL && jnode_GetErrorPtr() == NULL, "accepted text parses");
    jnode_Delete(tree);
  }
  for (i = 0; i < sizeof refused / sizeof refused[0]; ++i) {
    const char* text = refused[i].text;
    const char* end = NULL;
    tree = jnode_ParseWithFlags(text, strlen(text), &end, refused[i].flags);
    printf("err %u ", refused[i].flags);
    put_text(text);
    if (tree != NULL) {
      check(0, "refused text fails");
      jnode_Delete(tree);
      putchar('\n');
      continue;
    }
    jnode_GetErrorLocation(&line, &column);
    printf(" -> at %lu (%lu:%lu) %s\n", (unsigned long)(jnode_GetErrorPtr() - text),
           (unsigned long)line, (unsigned long)column, jnode_GetErrorMessage());
    check(end == jnode_GetErrorPtr(), "the parse end is the failure position");
  }

  /* The nesting limit: 1000 levels read, 1001 refused at the last bracket. */
  deep = (char*)malloc(2 * 1001 + 1);
  for (i = 0; i < 1001; ++i) {
    deep[i] = '[';
    deep[2 * 1001 - 1 - i] = ']';
  }
  deep[2 * 1001] = '\0';
  tree = jnode_Parse(deep + 1);
  printf("1000 levels: %s\n", tree != NULL ? "read" : "refused");
  jnode_Delete(tree);
  tree = jnode_Parse(deep);
  printf("1001 levels: at %lu %s\n", (unsigned long)(jnode_GetErrorPtr() - deep),
         jnode_GetErrorMessage());
  jnode_Delete(tree);
  free(deep);

  /* The record belongs to the last parse: a success clears it. */
  tree = jnode_Parse("[1]");
  printf("after a success: %s, location %d\n", jnode_GetErrorPtr() == NULL ? "clear" : "set",
         jnode_GetErrorLocation(&line, &column));
  jnode_Delete(tree);
  {
    static const char text[] = "[1, 2] tail";
    const char* end = NULL;
    tree = jnode_ParseWithOpts(text, &end, 0);
    printf("prefix parse ends at %lu: ", (unsigned long)(end - text));
    put_item(tree);
    putchar('\n');
    jnode_Delete(tree);
    tree = jnode_ParseWithOpts(text, &end, 1);
    printf("null-terminated parse: at %lu %s\n", (unsigned long)(jnode_GetErrorPtr() - text),
           jnode_GetErrorMessage());
    jnode_Delete(tree);
    tree = jnode_ParseWithLength(text, 3);
    printf("first 3 bytes: at %lu %s\n", (unsigned long)(jnode_GetErrorPtr() - text),
           jnode_GetErrorMessage());
    jnode_Delete(tree);
  }
  expect_nothing_live("reader");
}

/* --------------------------------------------------------------- numbers */

static void numbers_section(void) {
  /* Literals where a reader goes wrong: boundaries of the double range and
   * of the subnormals, exact halfway cases, long digit runs, the integers
   * around 2^53 and 2^63, and exponents that need the slow paths. */
  static const char* const literals[] = {
      "0",
      "-0",
      "1",
      "-1",
      "0.1",
      "0.2",
      "0.30000000000000004",
      "3.141592653589793",
      "2.718281828459045",
      "123e-2",
      "1E+2",
      "1e15",
      "1e16",
      "1e21",
      "1e22",
      "1e23",
      "9007199254740992",
      "9007199254740993",
      "9223372036854775807",
      "9223372036854775808",
      "-9223372036854775808",
      "-9223372036854775809",
      "18446744073709551616",
      "123456789012345678901234567890",
      "0.000001",
      "1e-7",
      "9.5e-5",
      "7.038531e-26",
      "1.5e300",
      "8.98846567431158e307",
      "1.7976931348623157e308",
      "1.7976931348623158e308",
      "1.7976931348623159e308",
      "1e309",
      "-1e400",
      "2.2250738585072011e-308",
      "2.2250738585072014e-308",
      "4.9406564584124654e-324",
      "2.4703282292062328e-324",
      "2.4703282292062327e-324",
      "5e-310",
      "1e-400",
      "1.00000000000000011102230246251565404236316680908203125",
      "1.00000000000000011102230246251565404236316680908203126",
      "1.00000000000000011102230246251565404236316680908203124",
      "9007199254740993.0000000000000000000000000000001",
      "0.0000000000000000000000000000000000000000000000000000000000000001e64",
      "144115188075855877",
      "1.2345678901234567e-300",
      "4.35679e-10",
      "6.02214076e23",
      "1234567.125",
  };
  /* Doubles given by their bits, for the writer alone. */
  static const uint64_t doubles[] = {
      UINT64_C(0x0000000000000001), UINT64_C(0x000fffffffffffff), UINT64_C(0x0010000000000000),
      UINT64_C(0x7fefffffffffffff), UINT64_C(0x3fb999999999999a), UINT64_C(0x3fd5555555555555),
      UINT64_C(0x3ff0000000000001), UINT64_C(0x4340000000000000), UINT64_C(0x4341c37937e08000),
      UINT64_C(0x44b52d02c7e14af6), UINT64_C(0x43e0000000000000), UINT64_C(0xc3e0000000000000),
      UINT64_C(0x8000000000000000), UINT64_C(0x7ff0000000000000), UINT64_C(0xfff0000000000000),
      UINT64_C(0x7ff8000000000000), UINT64_C(0x3eb0c6f7a0b5ed8d), UINT64_C(0x3e7ad7f29abcaf48),
      UINT64_C(0x4197d78400000000), UINT64_C(0x7fe1ccf385ebc8a0), UINT64_C(0x0000000000000010),
      UINT64_C(0x3fefffffffffffff), UINT64_C(0x408f400000000000), UINT64_C(0xc0b3880000000000),
  };
  static const int64_t integers[] = {
      0, 1, -1, 9, 10, 99, 100, INT64_C(4294967295), INT64_C(4294967296),
      INT64_C(9007199254740993), INT64_MAX, INT64_MIN, INT64_MIN + 1,
  };
  size_t i;
  char* long_digits;

  section("numbers");
  for (i = 0; i < sizeof literals / sizeof literals[0]; ++i) {
    jnode* item = jnode_Parse(literals[i]);
    printf("%s -> ", literals[i]);
    if (item == NULL) {
      printf("refused: %s\n", jnode_GetErrorMessage());
      continue;
    }
    printf("%s ", jnode_IsInt(item) ? "int" : jnode_IsNumber(item) ? "number" : "other");
    put_hex64(bits_of(item->valuedouble));
    fputs(" int ", stdout);
    put_int64(item->valueint);
    fputs(" prints ", stdout);
    put_item(item);
    putchar('\n');
    if (item->valuedouble - item->valuedouble == 0) {
      /* What the writer prints for a finite value reads back equal. */
      char* text = jnode_PrintUnformatted(item);
      jnode* again = jnode_Parse(text);
      check(again != NULL && jnode_Compare(item, again, 1), "a printed number reads back");
      jnode_Delete(again);
      jnode_free(text);
    }
    jnode_Delete(item);
  }
  for (i = 0; i < sizeof doubles / sizeof doubles[0]; ++i) {
    jnode* item = jnode_CreateNumber(from_bits(doubles[i]));
    put_hex64(doubles[i]);
    fputs(" prints ", stdout);
    put_item(item);
    putchar('\n');
    jnode_Delete(item);
  }
  for (i = 0; i < sizeof integers / sizeof integers[0]; ++i) {
    jnode* item = jnode_CreateInt(integers[i]);
    put_int64(integers[i]);
    fputs(" prints ", stdout);
    put_item(item);
    fputs(" as double ", stdout);
    put_hex64(bits_of(item->valuedouble));
    putchar('\n');
    jnode_Delete(item);
  }

  /* 800 significant digits: more than the reader keeps exactly, just above
   * the halfway point between 1 and its successor. */
  long_digits = (char*)malloc(900);
  strcpy(long_digits, "1.00000000000000011102230246251565404236316680908203125");
  for (i = strlen(long_digits); i < 800; ++i) long_digits[i] = '0';
  long_digits[800] = '1';
  long_digits[801] = '\0';
  {
    jnode* item = jnode_Parse(long_digits);
    fputs("800 digits just above halfway -> ", stdout);
    put_hex64(item != NULL ? bits_of(item->valuedouble) : 0);
    putchar('\n');
    jnode_Delete(item);
    long_digits[800] = '0';
    item = jnode_Parse(long_digits);
    fputs("800 digits exactly halfway -> ", stdout);
    put_hex64(item != NULL ? bits_of(item->valuedouble) : 0);
    putchar('\n');
    jnode_Delete(item);
  }
  free(long_digits);
  expect_nothing_live("numbers");
}

/* ---------------------------------------------------------------- writer */

static void writer_section(void) {
  static const char document[] =
      "{\"name\":\"caf\\u00e9 \\u0001\\u001f\\u007f\",\"list\":[1,-2.5,[],{},[true,null]],"
      "\"empty\":\"\",\"nested\":{\"a\":{\"b\":[{\"c\":false}]}}}";
  jnode* tree;
  char* text;
  int length;
  char buffer[512];

  section("writer");
  tree = jnode_Parse(document);
  check(tree != NULL, "the writer's document parses");

  text = jnode_Print(tree);
  printf("formatted: ");
  put_text(text);
  putchar('\n');
  jnode_free(text);

  text = jnode_PrintIndented(tree, 2);
  printf("indented 2: ");
  put_text(text);
  putchar('\n');
  jnode_free(text);
  text = jnode_PrintIndented(tree, 0);
  printf("indented 0: ");
  put_text(text);
  putchar('\n');
  jnode_free(text);
  printf("indented 17: %s\n", jnode_PrintIndented(tree, 17) == NULL ? "refused" : "printed");

  text = jnode_PrintUnformatted(tree);
  length = (int)strlen(text);
  printf("compact (%d bytes): ", length);
  put_text(text);
  putchar('\n');
  {
    char* buffered = jnode_PrintBuffered(tree, 1, 0);
    check(buffered != NULL && strcmp(buffered, text) == 0, "buffered print equals compact");
    jnode_free(buffered);
  }
  printf("preallocated: length+2 %d, length %d\n",
         jnode_PrintPreallocated(tree, buffer, length + 2, 0),
         jnode_PrintPreallocated(tree, buffer, length, 0));
  check(jnode_PrintPreallocated(tree, buffer, length + 2, 0) && strcmp(buffer, text) == 0,
        "preallocated print equals compact");
  jnode_free(text);
  jnode_Delete(tree);

  {
    /* Items the writer refuses. */
    jnode* raw = jnode_CreateRaw(NULL);
    printf("raw without text: %s\n", jnode_PrintUnformatted(raw) == NULL ? "refused" : "printed");
    jnode_Delete(raw);
  }
  expect_nothing_live("writer");
}

/* ---------------------------------------------------------------- minify */

static void minify_section(void) {
  static const char* const texts[] = {
      " { \"a b\" : [ 1 , 2 ] ,\n\t\"c\" : \"x  y\" } ",
      "[1, // line comment\n 2 /* block */, \"/* kept */\", \"// kept\"]",
      "\"escaped \\\" quote  and \\\\\" ",
      "[1, /* unterminated",
      "",
  };
  size_t i;
  char buffer[128];

  section("minify");
  for (i = 0; i < sizeof texts / sizeof texts[0]; ++i) {
    strcpy(buffer, texts[i]);
    jnode_Minify(buffer);
    put_text(texts[i]);
    fputs(" -> ", stdout);
    put_text(buffer);
    putchar('\n');
  }
  jnode_Minify(NULL);
}

/* ---------------------------------------------------- allocation failure */

/* Every allocation of a parse and a print refused in turn: each refusal
 * fails the call cleanly ("out of memory" for the parse) and leaves nothing
 * live; the number of allocations is the same on every target. */
static void allocation_section(void) {
  static const char document[] =
      "{\"key\": [1, 2.5, \"text\", {\"inner\": [true, null, \"\\u00e9\"]}], \"k2\": {}}";
  long step;
  long parse_steps = 0;
  long print_steps = 0;
  int clean = 1;

  section("allocation failures");
  for (step = 0;; ++step) {
    jnode* tree;
    fail_at = step;
    requests = 0;
    tree = jnode_ParseWithFlags(document, sizeof document - 1, NULL, JNODE_PARSE_UNIQUE_KEYS);
    if (tree != NULL) {
      jnode_Delete(tree);
      break;
    }
    if (strcmp(jnode_GetErrorMessage(), "out of memory") != 0 || live_blocks != 0) clean = 0;
    ++parse_steps;
  }
  fail_at = -1;
  {
    jnode* tree = jnode_Parse(document);
    for (step = 0;; ++step) {
      char* text;
      fail_at = step;
      requests = 0;
      text = jnode_Print(tree);
      fail_at = -1;
      if (text != NULL) {
        jnode_free(text);
        break;
      }
      ++print_steps;
    }
    jnode_Delete(tree);
  }
  fail_at = -1;
  printf("parse: %ld allocations refused in turn, print: %ld, clean: %s\n", parse_steps,
         print_steps, clean ? "yes" : "no");
  check(clean, "allocation failures leave nothing live");
  expect_nothing_live("allocation failures");
}

/* ------------------------------------------------------- static arena */

/* A parse into a static buffer: the tree and the reader's scratch come from
 * the buffer and never from the hooks. jnode_ArenaUsed is the exact size
 * such a buffer needs, so a buffer of that size holds the parse again and one
 * byte less fails cleanly. The byte count itself depends on the pointer
 * width, so only its properties are reported. */
static void arena_section(void) {
  static const char document[] =
      "{\"id\": 7, \"name\": \"probe\", \"limits\": [-40, 85.5, 1e3], \"on\": true,"
      " \"tags\": {\"room\": \"\\u00e9t\\u00e9\", \"floor\": null}}";
  static unsigned char buffer[4096];
  static unsigned char exact[8192];
  jnode_Arena* arena;
  jnode* tree;
  size_t used;
  long requests_before;

  section("arena in a static buffer");
  arena = jnode_CreateArenaInBuffer(buffer, sizeof buffer);
  tree = jnode_ParseInArena(arena, document, sizeof document - 1, NULL, 0);
  fputs("parse: ", stdout);
  put_item(tree);
  putchar('\n');
  used = jnode_ArenaUsed(arena);
  printf("used: %s\n", used > 0 && used <= sizeof buffer ? "within the buffer" : "wrong");
  check(tree != NULL && used > 0 && used <= sizeof buffer, "arena parse fits its buffer");
  /* Printing takes its text from the hooks; the parse itself took nothing. */
  requests_before = requests;

  /* jnode_ArenaUsed counts the worst padding before the arena record, so the
   * size must hold at every start address, and one byte less must fail at
   * the least favourable one. */
  {
    size_t offset;
    int all_equal = 1;
    int refused = 0;
    int clean = 1;
    const char* message = "(none)";
    for (offset = 0; offset < 8; ++offset) {
      jnode_Arena* same = jnode_CreateArenaInBuffer(exact + offset, used);
      jnode_Arena* small = jnode_CreateArenaInBuffer(exact + offset + used, used - 1);
      jnode* again = jnode_ParseInArena(same, document, sizeof document - 1, NULL, 0);
      const size_t before = jnode_ArenaUsed(small);
      jnode* none = jnode_ParseInArena(small, document, sizeof document - 1, NULL, 0);
      if (again == NULL || !jnode_Compare(tree, again, 1)) all_equal = 0;
      if (none == NULL) {
        ++refused;
        message = jnode_GetErrorMessage();
        if (jnode_GetErrorCode() != jnode_ErrorOutOfMemory || jnode_ArenaUsed(small) != before)
          clean = 0;
      }
      jnode_DeleteArena(same);
      jnode_DeleteArena(small);
    }
    printf("buffer of the used size at 8 start addresses: %s\n",
           all_equal ? "same tree" : "failed");
    printf("one byte less: refused at %d of 8, \"%s\", used unchanged: %s\n", refused,
           message, clean ? "yes" : "no");
    check(all_equal, "a buffer of jnode_ArenaUsed bytes holds the parse at any alignment");
    check(refused > 0 && clean, "a buffer one byte too small fails with out of memory");
  }
  printf("hooks called by arena parses: %ld\n", requests - requests_before);
  check(requests == requests_before, "arena parses never call the hooks");
  jnode_DeleteArena(arena);
  expect_nothing_live("arena in a static buffer");
}

int main(void) {
  jnode_Hooks hooks = {counting_malloc, counting_free};
  jnode_InitHooks(&hooks);
  printf("jnode %s device test\n", jnode_Version());
  model_section();
  reader_section();
  numbers_section();
  writer_section();
  minify_section();
  allocation_section();
  arena_section();
  jnode_InitHooks(NULL);
  printf("== %s\n", failures == 0 ? "all checks passed" : "checks failed");
  return failures == 0 ? 0 : 1;
}
