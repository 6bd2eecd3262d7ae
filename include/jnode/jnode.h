/*
 * jnode: a JSON document library with a C interface.
 *
 * A document is a tree of `jnode` items. Every value is one item; the
 * elements of an array and the members of an object are its children, held
 * in a doubly linked sibling list whose first child's `prev` names the last
 * child. Exact 64-bit integers (jnode_Int) are kept apart from floating-point
 * numbers (jnode_Number).
 *
 * Conventions that hold for every function below unless its comment says
 * otherwise:
 *  - A function returning a pointer returns NULL on failure.
 *  - A yes-or-no function returns exactly 1 or 0.
 *  - A NULL item, container or text where one is needed gives the failure
 *    value and changes nothing.
 *  - Whoever receives a tree owns it and releases it with jnode_Delete();
 *    printed text is released with jnode_free().
 *  - The library prints nothing and never aborts.
 *
 * Thread safety: the allocation hooks are process-wide; install them before
 * any tree exists. The parse failure record is per thread. Distinct trees
 * may be used from distinct threads; one tree is not edited from two threads.
 * On a bare-metal target (M-profile ARM, or newlib without an operating
 * system) there is no thread-local storage, so the failure record is a single
 * static one and the library is single-threaded there; build the library
 * with JNODE_THREAD_LOCAL_ERRORS=1 for an RTOS that provides thread-local
 * storage (0 forces the single record on any target).
 */
#ifndef JNODE_JNODE_H
#define JNODE_JNODE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) || defined(__CYGWIN__)
#define JNODE_PUBLIC
#else
#define JNODE_PUBLIC __attribute__((visibility("default")))
#endif

/* ======================================================================== */
/* Version                                                                  */
/* ======================================================================== */

#define JNODE_VERSION_MAJOR 1
#define JNODE_VERSION_MINOR 7
#define JNODE_VERSION_PATCH 15

/* Returns the version as text, "1.7.15": static storage, never freed, safe
 * to call from any thread. */
JNODE_PUBLIC const char* jnode_Version(void);

/* ======================================================================== */
/* Item record and type codes                                               */
/* ======================================================================== */

/* A truth value: 0 is false, anything else true. */
typedef int jnode_bool;

/* Kind codes (the low 8 bits of `type` hold exactly one of them) and the
 * ownership flags or-ed in above them. One enumeration, so that C++ callers
 * may combine a code with a flag without a conversion warning. */
enum {
  jnode_Invalid = 0,
  jnode_Bool = 1,
  jnode_Int = 2,
  jnode_Null = 4,
  jnode_Number = 8,
  jnode_String = 16,
  jnode_Array = 32,
  jnode_Object = 64,
  jnode_Raw = 128,
  /* The item does not own its `child` list nor its `valuestring`. */
  jnode_Reference = 256,
  /* The item does not own its `string` (key). */
  jnode_ConstKey = 512,
  /* Arena ownership (see "Arena documents"): the record itself lies in an
   * arena; its `valuestring` lies in an arena; its key lies in an arena (set
   * together with jnode_ConstKey, so that no key edit releases it). Never
   * passed to the hooks; an edit that gives the item a heap text clears the
   * matching bit. */
  jnode_ArenaItem = 1024,
  jnode_ArenaText = 2048,
  jnode_ArenaKey = 4096
};

/* One node of a document tree. */
typedef struct jnode {
  struct jnode* next;  /* following sibling; NULL for the last child */
  struct jnode* prev;  /* preceding sibling; the first child's names the last */
  struct jnode* child; /* first child of an array or object */
  int type;            /* kind code | ownership flags */
  char* valuestring;   /* text of a String or Raw item */
  int64_t valueint;    /* Int value; Bool truth; saturated integer part of a Number */
  double valuedouble;  /* Number value; an Int's value as a double */
  char* string;        /* key, when the item is an object member */
} jnode;

/* ======================================================================== */
/* Allocation hooks                                                         */
/* ======================================================================== */

typedef struct jnode_Hooks {
  void* (*malloc_fn)(size_t size); /* NULL selects malloc */
  void (*free_fn)(void* ptr);      /* NULL selects free */
} jnode_Hooks;

/* Installs the allocator for every item and text the library makes. NULL
 * restores malloc/free/realloc. A resize function (realloc) is used only when
 * the resulting pair is exactly malloc and free. Install before any tree
 * exists: items are released through the deallocator current at release. */
JNODE_PUBLIC void jnode_InitHooks(jnode_Hooks* hooks);

/* Allocates through the current hooks; NULL on failure. */
JNODE_PUBLIC void* jnode_malloc(size_t size);

/* Releases through the current hooks (NULL is passed on to the deallocator).
 * Use it for text returned by the print functions. */
JNODE_PUBLIC void jnode_free(void* object);

/* ======================================================================== */
/* Create                                                                   */
/* ======================================================================== */

/* Each returns a new root item owned by the caller (release with
 * jnode_Delete), or NULL when it cannot be allocated. */
JNODE_PUBLIC jnode* jnode_CreateNull(void);
JNODE_PUBLIC jnode* jnode_CreateTrue(void);
JNODE_PUBLIC jnode* jnode_CreateFalse(void);
/* `boolean` is stored unchanged in `valueint` (2 stays 2). */
JNODE_PUBLIC jnode* jnode_CreateBool(jnode_bool boolean);
/* Exact in `valueint`; `valuedouble` holds the nearest double. */
JNODE_PUBLIC jnode* jnode_CreateInt(int64_t integer);
/* `valueint` holds the value truncated toward zero, saturated at the 64-bit
 * limits (NaN gives INT64_MIN). */
JNODE_PUBLIC jnode* jnode_CreateNumber(double num);
/* Copies the text; NULL text gives NULL. */
JNODE_PUBLIC jnode* jnode_CreateString(const char* string);
/* Copies the text, which the printers emit unchanged; NULL text gives NULL. */
JNODE_PUBLIC jnode* jnode_CreateRaw(const char* raw);
JNODE_PUBLIC jnode* jnode_CreateArray(void);
JNODE_PUBLIC jnode* jnode_CreateObject(void);

/* References share what they point at without owning it: the shared text or
 * list must outlive the reference. A NULL argument is accepted and stored. */
JNODE_PUBLIC jnode* jnode_CreateStringReference(const char* string);
JNODE_PUBLIC jnode* jnode_CreateObjectReference(const jnode* child);
JNODE_PUBLIC jnode* jnode_CreateArrayReference(const jnode* child);

/* Arrays of `count` new elements made from the values. NULL when `count` is
 * negative, the values pointer is NULL, or any allocation fails (nothing is
 * left allocated). Int elements are jnode_Int; float and double elements
 * jnode_Number; strings are copied (one NULL text fails the whole call). */
JNODE_PUBLIC jnode* jnode_CreateIntArray(const int* numbers, int count);
JNODE_PUBLIC jnode* jnode_CreateFloatArray(const float* numbers, int count);
JNODE_PUBLIC jnode* jnode_CreateDoubleArray(const double* numbers, int count);
JNODE_PUBLIC jnode* jnode_CreateStringArray(const char* const* strings, int count);

/* ======================================================================== */
/* Add                                                                      */
/* ======================================================================== */

/* Appends `item` (which must be in no list) as the last child of `array`; the
 * container then owns it. 0 when either is NULL, both are the same item, or
 * `array` cannot take a child: a reference container (its list belongs to
 * another item) or a list whose first child's `prev` is NULL. On 0 nothing
 * changes and the item stays with the caller. The container's kind is not
 * examined. */
JNODE_PUBLIC jnode_bool jnode_AddItemToArray(jnode* array, jnode* item);

/* Appends `item` under a copy of `string`; an owned old key is released.
 * 0 (item unchanged, still the caller's) on NULL arguments, when the key
 * cannot be copied, or when `object` cannot take a child (as for
 * jnode_AddItemToArray). */
JNODE_PUBLIC jnode_bool jnode_AddItemToObject(jnode* object, const char* string, jnode* item);

/* As jnode_AddItemToObject, but the key is used in place (jnode_ConstKey):
 * it must stay valid and unchanged while the item carries it. */
JNODE_PUBLIC jnode_bool jnode_AddItemToObjectCS(jnode* object, const char* string, jnode* item);

/* Appends a new reference to `item` (which stays with its owner). 0 on NULL
 * arguments or allocation failure, leaving nothing allocated. */
JNODE_PUBLIC jnode_bool jnode_AddItemReferenceToArray(jnode* array, jnode* item);
JNODE_PUBLIC jnode_bool jnode_AddItemReferenceToObject(jnode* object, const char* string,
                                                       jnode* item);

/* Create-and-add: each makes a new item, adds it under a copy of `name` and
 * returns it (owned by `object`). NULL on any failure, `object` unchanged. */
JNODE_PUBLIC jnode* jnode_AddNullToObject(jnode* object, const char* name);
JNODE_PUBLIC jnode* jnode_AddTrueToObject(jnode* object, const char* name);
JNODE_PUBLIC jnode* jnode_AddFalseToObject(jnode* object, const char* name);
JNODE_PUBLIC jnode* jnode_AddBoolToObject(jnode* object, const char* name, jnode_bool boolean);
JNODE_PUBLIC jnode* jnode_AddIntToObject(jnode* object, const char* name, int64_t integer);
JNODE_PUBLIC jnode* jnode_AddNumberToObject(jnode* object, const char* name, double number);
JNODE_PUBLIC jnode* jnode_AddStringToObject(jnode* object, const char* name, const char* string);
JNODE_PUBLIC jnode* jnode_AddRawToObject(jnode* object, const char* name, const char* raw);
JNODE_PUBLIC jnode* jnode_AddObjectToObject(jnode* object, const char* name);
JNODE_PUBLIC jnode* jnode_AddArrayToObject(jnode* object, const char* name);

/* ======================================================================== */
/* Lookup                                                                   */
/* ======================================================================== */

/* Number of children; 0 for NULL. Linear in the number of children. */
JNODE_PUBLIC int jnode_GetArraySize(const jnode* array);

/* Child at zero-based `index`; NULL when negative, past the end, or NULL. */
JNODE_PUBLIC jnode* jnode_GetArrayItem(const jnode* array, int index);

/* First member whose key equals `string` ignoring ASCII letter case; keyless
 * children are passed over. NULL when not found. */
JNODE_PUBLIC jnode* jnode_GetObjectItem(const jnode* object, const char* string);

/* First member whose key equals `string` byte for byte. The walk stops at the
 * first keyless child, which hides every later member. NULL when not found. */
JNODE_PUBLIC jnode* jnode_GetObjectItemCaseSensitive(const jnode* object, const char* string);

/* 1 when jnode_GetObjectItem finds a member, else 0. */
JNODE_PUBLIC jnode_bool jnode_HasObjectItem(const jnode* object, const char* string);

/* ======================================================================== */
/* Kind predicates and values                                               */
/* ======================================================================== */

/* Each compares the kind bits with one code; NULL gives 0 for all. */
JNODE_PUBLIC jnode_bool jnode_IsInvalid(const jnode* item);
JNODE_PUBLIC jnode_bool jnode_IsFalse(const jnode* item);
JNODE_PUBLIC jnode_bool jnode_IsTrue(const jnode* item);
JNODE_PUBLIC jnode_bool jnode_IsBool(const jnode* item);
JNODE_PUBLIC jnode_bool jnode_IsNull(const jnode* item);
JNODE_PUBLIC jnode_bool jnode_IsInt(const jnode* item);
/* 1 for jnode_Number only: an Int item is not a Number item. */
JNODE_PUBLIC jnode_bool jnode_IsNumber(const jnode* item);
JNODE_PUBLIC jnode_bool jnode_IsString(const jnode* item);
JNODE_PUBLIC jnode_bool jnode_IsArray(const jnode* item);
JNODE_PUBLIC jnode_bool jnode_IsObject(const jnode* item);
JNODE_PUBLIC jnode_bool jnode_IsRaw(const jnode* item);

/* `valuestring` of a String item (not of a Raw item), else NULL. Owned by the
 * item. */
JNODE_PUBLIC char* jnode_GetStringValue(const jnode* item);

/* `valuedouble` of a Number item, else a quiet NaN (also for Int items). */
JNODE_PUBLIC double jnode_GetNumberValue(const jnode* item);

/* Stores `number` in `valuedouble` and its saturated integer part in
 * `valueint`; the kind does not change. Returns the stored value; NULL item
 * gives NaN and stores nothing. */
JNODE_PUBLIC double jnode_SetNumberHelper(jnode* object, double number);

/* Replaces the text of a String item that is not a reference. A text no
 * longer than the present one is copied in place (same pointer returned);
 * otherwise a copy replaces it. `valuestring` may point into the present
 * text. NULL on NULL arguments, wrong kind, or allocation failure (the old
 * text then stays). */
JNODE_PUBLIC char* jnode_SetValuestring(jnode* object, const char* valuestring);

/* ======================================================================== */
/* References and surgery                                                   */
/* ======================================================================== */

/* Releases `item`, everything it owns, and every sibling after it. Give it
 * roots and detached items only. NULL does nothing. Iterative: any depth. */
JNODE_PUBLIC void jnode_Delete(jnode* item);

/* Takes `item` (a child of `parent`) out of the list; the caller owns it
 * from then on. NULL when either argument is NULL. */
JNODE_PUBLIC jnode* jnode_DetachItemViaPointer(jnode* parent, jnode* item);
/* Detaches the child at `which`; NULL when negative or past the end. */
JNODE_PUBLIC jnode* jnode_DetachItemFromArray(jnode* array, int which);
/* Detach the member found by the matching lookup; NULL when none is found. */
JNODE_PUBLIC jnode* jnode_DetachItemFromObject(jnode* object, const char* string);
JNODE_PUBLIC jnode* jnode_DetachItemFromObjectCaseSensitive(jnode* object, const char* string);

/* Detach as above and release the detached item; nothing when not found. */
JNODE_PUBLIC void jnode_DeleteItemFromArray(jnode* array, int which);
JNODE_PUBLIC void jnode_DeleteItemFromObject(jnode* object, const char* string);
JNODE_PUBLIC void jnode_DeleteItemFromObjectCaseSensitive(jnode* object, const char* string);

/* Inserts `newitem` (in no list) before the child at `which`; a position at
 * or past the end appends. 0 for a negative position, NULL arguments, or an
 * `array` that cannot take a child (as for jnode_AddItemToArray); on failure
 * nothing changes and the item stays with the caller. */
JNODE_PUBLIC jnode_bool jnode_InsertItemInArray(jnode* array, int which, jnode* newitem);

/* Puts `replacement` where `item` (a child of `parent`) was and releases
 * `item`. The replacement's key is not touched. 1 without effect when both
 * are the same item; 0 on NULL arguments. */
JNODE_PUBLIC jnode_bool jnode_ReplaceItemViaPointer(jnode* parent, jnode* item,
                                                    jnode* replacement);
/* Replaces the child at `which`; 0 when there is none (never appends). */
JNODE_PUBLIC jnode_bool jnode_ReplaceItemInArray(jnode* array, int which, jnode* newitem);
/* Gives `newitem` a copy of `string` as its key and replaces the member found
 * under it. 0 when not found: `newitem` then carries the new key and stays
 * with the caller. */
JNODE_PUBLIC jnode_bool jnode_ReplaceItemInObject(jnode* object, const char* string,
                                                  jnode* newitem);
JNODE_PUBLIC jnode_bool jnode_ReplaceItemInObjectCaseSensitive(jnode* object, const char* string,
                                                               jnode* newitem);

/* ======================================================================== */
/* Copy and compare                                                         */
/* ======================================================================== */

/* A new root copy of `item` (with all descendants when `recurse` is set),
 * owned by the caller. References become owning copies; constant keys are
 * shared. NULL on NULL or allocation failure (nothing left allocated).
 * Iterative: any depth, in linear time; beyond 64 levels the walk's path
 * grows through the hooks, and that allocation failing also gives NULL. */
JNODE_PUBLIC jnode* jnode_Duplicate(const jnode* item, jnode_bool recurse);

/* 1 when both trees hold the same value. An Int and a Number compare by
 * value; doubles are equal within one relative epsilon of the larger
 * magnitude; an infinity equals only the infinity of the same sign; NaN
 * equals nothing. Object member order does not matter; `case_sensitive`
 * selects how member keys are matched. 0 for NULL or an Invalid left side.
 *
 * Cost: linear in the items of arrays. Each object member is found by a
 * walk of the other object's members, so an object costs time quadratic in
 * its size; each pair of members is compared once, so equal nested objects
 * cost time linear in their depth. Iterative: any depth. Beyond 64 levels
 * the walk's path grows through the hooks; when that allocation fails the
 * answer is the same, found by re-reading parts of the trees from a few
 * records on the C stack: a deep chain then costs about depth * depth / 4096
 * steps more, and many items beside a deep path up to quadratic time. */
JNODE_PUBLIC jnode_bool jnode_Compare(const jnode* a, const jnode* b, jnode_bool case_sensitive);

/* ======================================================================== */
/* Parse and errors                                                         */
/* ======================================================================== */

/* The deepest nesting of arrays and objects every reader accepts; one level
 * more fails with the message "nesting deeper than N levels", N this value.
 * It bounds the reader's recursion and so its stack use. 1000 unless the
 * library is built with another positive value (JNODE_NESTING_LIMIT in the
 * compiler's definitions, or the CMake cache variable of that name, which
 * also hands it to the programs built against the library); code that reads
 * it must see the value the library was built with. */
#ifndef JNODE_NESTING_LIMIT
#define JNODE_NESTING_LIMIT 1000
#endif

/* Parses NUL-terminated JSON text. Returns a new tree owned by the caller, or
 * NULL (the failure position is then available from jnode_GetErrorPtr and
 * jnode_GetErrorLocation, the reason from jnode_GetErrorCode and
 * jnode_GetErrorMessage). Bytes after the first complete value are not
 * examined: "[1] x" parses as [1]; jnode_ParseWithOpts with
 * `require_null_terminated` rejects them. A NULL text gives NULL and leaves
 * the failure record of the previous parse in place.
 *
 * Deliberately lenient: literals match as prefixes ("nullx" reads as null,
 * leaving "x" unexamined), every byte from 0x00 to 0x20 counts as whitespace,
 * numbers may have a leading '+' and leading zeros ("+012" is 12), and string
 * contents are neither checked for control bytes nor for valid UTF-8. A
 * leading UTF-8 byte order mark is skipped, whatever the length of the
 * text. Nesting deeper than JNODE_NESTING_LIMIT arrays and objects fails.
 * jnode_ParseWithFlags with JNODE_PARSE_STRICT refuses all of these.
 *
 * Numbers: a literal without '.', 'e' or 'E' whose value fits in a signed
 * 64-bit integer becomes a jnode_Int holding it exactly; every other literal,
 * also an integer beyond that range such as 18446744073709551615, becomes a
 * jnode_Number. `valuedouble` is the literal correctly rounded to the
 * nearest double (ties to even, infinite beyond the double range), however
 * many digits it has; a Number's `valueint` is that double saturated to the
 * 64-bit range. Reading a number allocates nothing beyond its item. A
 * "\u0000" escape ends the decoded text there ("a\u0000b" reads as "a"):
 * the model's texts are NUL-terminated. */
JNODE_PUBLIC jnode* jnode_Parse(const char* value);

/* Parses at most `buffer_length` bytes; no terminator is needed. A length of
 * 0 fails with the failure position at `value`. Unlike jnode_Parse, a NULL
 * text clears the failure record (jnode_GetErrorPtr then gives NULL). */
JNODE_PUBLIC jnode* jnode_ParseWithLength(const char* value, size_t buffer_length);

/* As jnode_Parse. When `return_parse_end` is not NULL it receives the end of
 * the parsed value (or the failure position). With `require_null_terminated`
 * only whitespace may follow the value up to the terminating NUL. */
JNODE_PUBLIC jnode* jnode_ParseWithOpts(const char* value, const char** return_parse_end,
                                        jnode_bool require_null_terminated);

/* The general form of the three above; a NULL text clears the failure
 * record as in jnode_ParseWithLength. */
JNODE_PUBLIC jnode* jnode_ParseWithLengthOpts(const char* value, size_t buffer_length,
                                              const char** return_parse_end,
                                              jnode_bool require_null_terminated);

/* Reader options for jnode_ParseWithFlags, to be or-ed together. */

/* The whole `buffer_length` bytes must be exactly one JSON text of RFC 8259:
 * only space, tab, line feed and carriage return as whitespace; nothing but
 * whitespace after the value (a NUL byte is not whitespace, so pass the
 * text's length without its terminator); numbers exactly
 * -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?; the literals exactly true,
 * false and null; strings without raw bytes below 0x20, with the RFC's
 * escapes only, "\u" surrogates only in valid pairs, and valid UTF-8 as
 * RFC 3629 defines it (no overlong forms, no encoded surrogates, nothing
 * above U+10FFFF, no truncated sequence or stray continuation byte). A
 * leading byte order mark is skipped as by jnode_Parse and the nesting limit
 * stays JNODE_NESTING_LIMIT. Two things the default reader takes and
 * cannot keep faithfully are refused: a number whose magnitude overflows a
 * double ("number out of range", on its first byte: 1e400 would be an
 * infinity, which prints as null; 1e-400 reads as 0) and a "\u0000" escape
 * in a string or key ("escaped NUL in string", on its backslash). An
 * accepted text gives the tree the default reader builds. A refusal is
 * positioned on the first byte that breaks a rule: the first byte of a
 * malformed UTF-8 sequence, the backslash of a bad escape, the byte where a
 * number leaves the grammar, the byte where a key should start, the first
 * byte after the value; where the text ends too early ("unexpected end of
 * text"), the end of the text itself (`value + buffer_length`: a position
 * to count from, not a byte to read). With
 * JNODE_PARSE_COMMENTS the comments must be valid UTF-8 too. */
#define JNODE_PARSE_STRICT 0x1u
/* The second occurrence of a key within one object fails, positioned on that
 * key's opening quote. Keys compare byte for byte after unescaping. Time is
 * linear in the size of the object, whatever its keys: they are hashed with
 * a secret made once per process, so keys cannot be chosen to collide. */
#define JNODE_PARSE_UNIQUE_KEYS 0x2u
/* "//" line comments (up to a line feed or the end of the text) and block
 * comments may stand wherever whitespace may; an unterminated block comment
 * fails. The caller's text is not modified. */
#define JNODE_PARSE_COMMENTS 0x4u
/* One comma may follow the last element of an array or the last member of an
 * object: [1,] and {"a":1,} are read; [,] and [1,,] still fail. */
#define JNODE_PARSE_TRAILING_COMMAS 0x8u
/* Every number becomes a jnode_Raw item whose `valuestring` (owned by the
 * item) is the literal exactly as written, so that a formatter prints 1.0,
 * -0, 1E+2, 18446744073709551615 or 43.420273000000009 as they stand. The
 * literal is still checked by the grammar of the mode: with
 * JNODE_PARSE_STRICT it is a JSON number (and in range); without, it is the
 * part the default reader converts ("+012" stays "+012", which only that
 * reader reads back). `valueint` and `valuedouble` hold what the number item
 * would have held; jnode_IsNumber and jnode_GetNumberValue see a Raw item,
 * not a number. Each number costs one allocation more. */
#define JNODE_PARSE_RAW_NUMBERS 0x10u

/* Parses at most `buffer_length` bytes with the reader options in `flags`.
 * Flags 0 is exactly jnode_ParseWithLengthOpts(value, buffer_length,
 * return_parse_end, 0). Returns a new tree owned by the caller (release with
 * jnode_Delete), or NULL with the failure position and a message recorded as
 * for every parse. `return_parse_end`, when not NULL, receives the failure
 * position, or on success the end of the value (with JNODE_PARSE_STRICT, the
 * end of the buffer). Bits outside the five flags fail the call with the
 * message "unknown parse flags" and the position `value`. A NULL text clears
 * the failure record and gives NULL. */
JNODE_PUBLIC jnode* jnode_ParseWithFlags(const char* value, size_t buffer_length,
                                         const char** return_parse_end, unsigned flags);

/* Why a parse failed: one code per message, the same in every mode. The
 * values are stable: a code keeps its number and its text from release to
 * release, and new ones are added at the end. A byte that cannot stand
 * where it is gets the message of what was expected there; where only
 * blanks are left instead, the text ended too early. */
enum {
  jnode_ErrorNone = 0,                  /* the last parse succeeded */
  jnode_ErrorUnexpectedCharacter = 1,   /* "unexpected character": kept for
                                           its number; the reader names what
                                           it expected instead */
  jnode_ErrorEndOfText = 2,             /* "unexpected end of text" */
  jnode_ErrorUnterminatedString = 3,    /* "unterminated string" */
  jnode_ErrorInvalidEscape = 4,         /* "invalid escape" */
  jnode_ErrorInvalidNumber = 5,         /* "invalid number" */
  jnode_ErrorInvalidLiteral = 6,        /* "invalid literal" */
  jnode_ErrorInvalidUtf8 = 7,           /* "invalid UTF-8 sequence" (strict) */
  jnode_ErrorControlCharacter = 8,      /* "control character in string" (strict) */
  jnode_ErrorNestingTooDeep = 9,        /* "nesting deeper than N levels",
                                           N being JNODE_NESTING_LIMIT */
  jnode_ErrorDuplicateKey = 10,         /* "duplicate key" (JNODE_PARSE_UNIQUE_KEYS) */
  jnode_ErrorTextAfterValue = 11,       /* "text after the value" */
  jnode_ErrorUnterminatedComment = 12,  /* "unterminated comment" (JNODE_PARSE_COMMENTS) */
  jnode_ErrorUnknownFlags = 13,         /* "unknown parse flags" */
  jnode_ErrorOutOfMemory = 14,          /* "out of memory" */
  jnode_ErrorExpectedValue = 15,        /* "expected a value" */
  jnode_ErrorExpectedKey = 16,          /* "expected a string key" */
  jnode_ErrorExpectedColon = 17,        /* "expected ':' after a key" */
  jnode_ErrorExpectedMemberEnd = 18,    /* "expected ',' or '}' after a member" */
  jnode_ErrorExpectedElementEnd = 19,   /* "expected ',' or ']' after an element" */
  jnode_ErrorNumberOutOfRange = 20,     /* "number out of range" (strict) */
  jnode_ErrorEscapedNul = 21,           /* "escaped NUL in string" (strict) */
  /* Invalid queries (jnode/query.h); a query also reports codes 3-5, 7, 8
   * and 14 above for its strings, numbers and memory. */
  jnode_ErrorQueryUnterminatedBrackets = 22, /* "unterminated brackets" */
  jnode_ErrorQueryLoneSurrogate = 23, /* "lone surrogate escape" */
  jnode_ErrorQueryLeadingZeros = 24, /* "leading zeros are not allowed" */
  jnode_ErrorQueryExpectedExpression = 25, /* "expected an expression" */
  jnode_ErrorQueryExpectedSelector = 26, /* "expected a selector" */
  jnode_ErrorQueryNotOperand = 27, /* "'!' applies to a query, a function or parentheses" */
  jnode_ErrorQueryArgumentCount = 28, /* "wrong number of arguments" */
  jnode_ErrorQueryUnknownFunction = 29, /* "unknown function" */
  jnode_ErrorQueryPatternTooLarge = 30, /* "regular expression too large" */
  jnode_ErrorQueryNestingTooDeep = 31, /* "query nesting deeper than 32 levels" */
  jnode_ErrorQueryNotComparable = 32, /* "only literals, singular queries and functions compare" */
  jnode_ErrorQueryNonSingularValue = 33, /* "non-singular query where a value is expected" */
  jnode_ErrorQueryNonSingularComparison = 34, /* "non-singular query in a comparison" */
  jnode_ErrorQueryIntegerOutOfRange = 35, /* "integer out of range" */
  jnode_ErrorQueryExpectedInteger = 36, /* "expected an integer" */
  jnode_ErrorQueryExpectedName = 37, /* "expected a member name or '*'" */
  jnode_ErrorQueryExpectedOperand = 38, /* "expected a literal, a query or a function" */
  jnode_ErrorQueryExpectedCommaOrParen = 39, /* "expected ',' or ')'" */
  jnode_ErrorQueryExpectedParen = 40, /* "expected ')'" */
  jnode_ErrorQueryTrailingBlank = 41, /* "blank space after the query" */
  jnode_ErrorQueryArgumentNotValue = 42, /* "argument is not a value" */
  jnode_ErrorQueryArgumentNotQuery = 43, /* "argument is not a query" */
  jnode_ErrorQueryMisplacedCurrent = 44, /* "a query starts with '$', '@' only in a filter" */
  jnode_ErrorQueryLiteralAsTest = 45, /* "a literal is not a test; compare it" */
  jnode_ErrorQueryValueAsTest = 46, /* "a function of ValueType is not a test; compare it" */
  jnode_ErrorQueryLogicalCompared = 47, /* "a function of LogicalType cannot be compared" */
  jnode_ErrorQueryNegativeZero = 48, /* "-0 is not an integer here" */
  jnode_ErrorQueryNoRoot = 49, /* "a query starts with '$'" */
  jnode_ErrorQueryBudget = 50, /* "evaluation budget exhausted" (a limit set by tests) */
  jnode_ErrorQueryExpectedBracket = 51 /* "expected ',' or ']'" */
};

/* The code of the last parse on this thread, from any parse entry point: 0
 * after a success (or when nothing failed yet), else one of the codes
 * above. Kept and cleared together with the record behind
 * jnode_GetErrorPtr. */
JNODE_PUBLIC int jnode_GetErrorCode(void);

/* The constant text of an error code, as listed above: static storage,
 * never freed. NULL for 0 and for a number that is no code. */
JNODE_PUBLIC const char* jnode_ErrorMessage(int code);

/* Why the last parse on this thread failed: always
 * jnode_ErrorMessage(jnode_GetErrorCode()), the very same pointer. NULL
 * after a successful parse. The queries of jnode/query.h report an invalid
 * query through the same record, with texts of their own. */
JNODE_PUBLIC const char* jnode_GetErrorMessage(void);

/* Points at the byte of the last failed parse on this thread, inside the
 * caller's text (which must still be alive), or for a strict reading that
 * found the text ended too early just past its last byte; NULL after a
 * successful parse. */
JNODE_PUBLIC const char* jnode_GetErrorPtr(void);

/* The 1-based line and column of the last failed parse on this thread,
 * found by scanning the failed text (which must still be alive) up to the
 * failure position. A line feed starts a new line; columns count bytes, not
 * characters. Returns 1, or 0 when no failure is recorded (nothing is then
 * written). A NULL out-pointer is simply not written. */
JNODE_PUBLIC jnode_bool jnode_GetErrorLocation(size_t* line, size_t* column);

/* ======================================================================== */
/* Streams                                                                  */
/* ======================================================================== */

/* A reader fed in pieces: bytes go in as they arrive, in any chunking down to
 * one byte at a time, and values (trees) or events come out as soon as they
 * are complete. Whatever the chunking, the values are those
 * jnode_ParseWithFlags gives for the whole text with the same reader flags,
 * and a failure has its offset, message and code. One difference on
 * purpose: without JNODE_STREAM_MULTIPLE anything but whitespace (and
 * comments, with JNODE_PARSE_COMMENTS) after the first value fails with "text
 * after the value" in every mode. With JNODE_PARSE_RAW_NUMBERS tree streams
 * give Raw number items; event streams still pass numbers as values. An event stream holds memory for the nesting depth and
 * the longest string, number or comment, never the document. */
typedef struct jnode_Stream jnode_Stream;

/* The handlers of an event stream; each returns nonzero to go on, 0 to stop
 * the stream (jnode_StreamStopped). Texts are unescaped, passed with their
 * length (they may hold NUL bytes) and valid only during the call. Integers
 * in the 64-bit range come as int_value, every other number as number_value.
 * A member's key comes just before its value. */
typedef struct jnode_Events {
  jnode_bool (*null_value)(void* user);
  jnode_bool (*bool_value)(void* user, jnode_bool value);
  jnode_bool (*int_value)(void* user, int64_t value);
  jnode_bool (*number_value)(void* user, double value);
  jnode_bool (*string_value)(void* user, const char* text, size_t length);
  jnode_bool (*key)(void* user, const char* text, size_t length);
  jnode_bool (*start_object)(void* user);
  jnode_bool (*end_object)(void* user);
  jnode_bool (*start_array)(void* user);
  jnode_bool (*end_array)(void* user);
} jnode_Events;

/* Any number of top-level values, back to back or whitespace-separated
 * (NDJSON, JSON Lines, concatenated JSON); none at all is then no failure. */
#define JNODE_STREAM_MULTIPLE 0x100u
/* Tree streams only: each element of a top-level array is delivered as its
 * own tree; the array itself is not built. A top-level value that is not an
 * array is delivered whole. */
#define JNODE_STREAM_ARRAY_ITEMS 0x200u

/* What jnode_StreamFeed and jnode_StreamFinish return. */
enum { jnode_StreamOk = 0, jnode_StreamStopped = 1, jnode_StreamFailed = -1 };

/* A tree stream. `flags`: the reader flags of jnode_ParseWithFlags plus the
 * two above. Returns a new stream owned by the caller (release with
 * jnode_DeleteStream), or NULL for unknown bits or out of memory. */
JNODE_PUBLIC jnode_Stream* jnode_CreateStream(unsigned flags);

/* An event stream: events instead of trees. The handlers are copied; a NULL
 * member skips that event, a NULL `events` skips them all (a validator).
 * `user` is passed to every handler. NULL for unknown bits, for
 * JNODE_STREAM_ARRAY_ITEMS, or out of memory. */
JNODE_PUBLIC jnode_Stream* jnode_CreateEventStream(unsigned flags, const jnode_Events* events,
                                                   void* user);

/* Takes the next `length` bytes (NULL bytes with length 0 is an empty
 * piece). jnode_StreamOk: all taken; jnode_StreamStopped: a handler returned
 * 0; jnode_StreamFailed: invalid input or out of memory (see
 * jnode_StreamError). After Stopped or Failed every later call returns the
 * same; a finished stream takes no more bytes and fails with "text after the
 * value". A NULL stream gives jnode_StreamFailed. */
JNODE_PUBLIC int jnode_StreamFeed(jnode_Stream* stream, const char* bytes, size_t length);

/* End of input: a value still open, or (without JNODE_STREAM_MULTIPLE) no
 * value at all, fails. Returns as jnode_StreamFeed; calling it again returns
 * the same. A NULL stream gives jnode_StreamFailed. */
JNODE_PUBLIC int jnode_StreamFinish(jnode_Stream* stream);

/* Tree streams: the next finished top-level value (or array element), owned
 * by the caller (release with jnode_Delete); NULL when none is ready, for an
 * event stream, or for NULL. Values stay available after a failure. */
JNODE_PUBLIC jnode* jnode_StreamNext(jnode_Stream* stream);

/* NULL when the stream has not failed (also for NULL); else the message (the
 * texts of jnode_GetErrorMessage, static storage) and, where the
 * out-pointers are not NULL, the byte offset from the first byte ever fed and
 * the 1-based line and column (columns count bytes) of the failure. */
JNODE_PUBLIC const char* jnode_StreamError(const jnode_Stream* stream, size_t* offset,
                                           size_t* line, size_t* column);

/* Releases the stream and every value not taken. NULL does nothing. */
JNODE_PUBLIC void jnode_DeleteStream(jnode_Stream* stream);

/* ======================================================================== */
/* Arena documents                                                          */
/* ======================================================================== */

/* An arena carves items and texts from a few large blocks and ends every
 * tree made in it at once, instead of one allocation and one release per
 * item. An arena tree is an ordinary tree: every read function, printer,
 * jnode_Compare, jnode_Duplicate (which gives an ordinary heap copy) and
 * every editing function works on it. Heap items may be added to it; an
 * edit that needs a new text (a longer jnode_SetValuestring, a new key)
 * takes it from the hooks. jnode_Delete releases exactly the heap memory in
 * a tree and never hands arena memory to the hooks, so after such edits
 * call jnode_Delete(root) before the arena is reset; an unedited arena tree
 * needs no jnode_Delete (calling it is harmless). No tree made in an arena
 * may be used after jnode_ResetArena or jnode_DeleteArena.
 *
 * One arena is used by one thread at a time; distinct arenas may be used on
 * distinct threads.
 *
 * Sizing a buffer for jnode_CreateArenaInBuffer: parse representative
 * documents into a heap arena and read jnode_ArenaUsed; a buffer of that
 * many bytes (at any alignment) holds the same parses. As a rule of thumb a
 * parse takes one item per value (sizeof(jnode) bytes, rounded up to a
 * multiple of 8), the decoded bytes of every string and key plus one, and a
 * few hundred bytes for the arena record and alignment. */
typedef struct jnode_Arena jnode_Arena;

/* An arena whose blocks come from the hooks; `block_size` 0 lets the library
 * size them (from the input length for a parse). Blocks are taken when
 * first needed. NULL when out of memory. Release with jnode_DeleteArena. */
JNODE_PUBLIC jnode_Arena* jnode_CreateArena(size_t block_size);

/* An arena that lives entirely inside the caller's `buffer` of `size` bytes,
 * record included, at any alignment; it never calls the hooks and fails a
 * request that does not fit. NULL when `buffer` is NULL or `size` is too
 * small for the record. The buffer must outlive the arena's trees. */
JNODE_PUBLIC jnode_Arena* jnode_CreateArenaInBuffer(void* buffer, size_t size);

/* Parses as jnode_ParseWithFlags (same reader, flags, failure record,
 * positions and messages), carving the tree's items and texts, and the
 * reader's own scratch, from `arena`. On failure: NULL, and jnode_ArenaUsed
 * is what it was before the call; a full in-buffer arena (or a block the
 * hooks refuse) fails with jnode_ErrorOutOfMemory ("out of memory"). NULL
 * arena or text: NULL (a NULL text clears the failure record, as
 * jnode_ParseWithFlags does). */
JNODE_PUBLIC jnode* jnode_ParseInArena(jnode_Arena* arena, const char* value, size_t buffer_length,
                                       const char** return_parse_end, unsigned flags);

/* A copy of `item` (and its descendants when `recurse` is set) carved from
 * `arena`: texts and keys are copied into it, constant keys are shared as by
 * jnode_Duplicate. NULL on NULL arguments or when the arena is full; the
 * arena's use is then unchanged. */
JNODE_PUBLIC jnode* jnode_DuplicateInArena(jnode_Arena* arena, const jnode* item,
                                           jnode_bool recurse);

/* Bytes in use, the record included: an in-buffer arena of this many bytes
 * can hold the same parses and copies again. 0 for NULL. */
JNODE_PUBLIC size_t jnode_ArenaUsed(const jnode_Arena* arena);

/* Ends every tree made in the arena at once; the arena can be used again and
 * keeps its blocks for the next trees. NULL does nothing. */
JNODE_PUBLIC void jnode_ResetArena(jnode_Arena* arena);

/* Resets the arena, then releases its blocks and record through the hooks
 * (an in-buffer arena releases nothing). NULL does nothing. */
JNODE_PUBLIC void jnode_DeleteArena(jnode_Arena* arena);

/* ======================================================================== */
/* Print                                                                    */
/* ======================================================================== */

/* Formatted text (tabs and newlines inside objects) in a block of exactly
 * text length + 1 bytes, owned by the caller (release with jnode_free). NULL
 * when `item` is NULL, the tree holds an item of no kind or a Raw item
 * without text, or allocation fails.
 *
 * Every printer is iterative: any depth, in time linear in the text. Beyond
 * 64 levels the walk's path grows through the hooks (a failure gives NULL),
 * except in jnode_PrintPreallocated, which never allocates. */
JNODE_PUBLIC char* jnode_Print(const jnode* item);

/* As jnode_Print, compact layout (no whitespace outside strings). */
JNODE_PUBLIC char* jnode_PrintUnformatted(const jnode* item);

/* The widest indentation jnode_PrintIndented accepts, in spaces per level. */
#define JNODE_MAX_INDENT 16

/* Text in the layout of common pretty-printers: every array element and every
 * `"key": value` member on a line of its own, indented by `spaces` spaces per
 * nesting level (0 gives line breaks without indentation), the closing
 * bracket on a line at its container's indentation, and "[]" and "{}" for
 * empty containers; no final newline. Scalars print as in jnode_Print. In a
 * block of exactly text length + 1 bytes, owned by the caller (release with
 * jnode_free). NULL when `spaces` is negative or above JNODE_MAX_INDENT, and
 * on the failures of jnode_Print. */
JNODE_PUBLIC char* jnode_PrintIndented(const jnode* item, int spaces);

/* Prints into a work block that starts at `prebuffer` bytes and grows as
 * needed; returns the block unshrunk (release with jnode_free). NULL when
 * `prebuffer` is negative or on the failures of jnode_Print. */
JNODE_PUBLIC char* jnode_PrintBuffered(const jnode* item, int prebuffer, jnode_bool fmt);

/* Prints into the caller's `buffer` of `length` bytes, never growing it.
 * Returns 1 when the whole text and its NUL fit (the writer wants one spare
 * byte beyond every request, so allow text length + 2, and + 3 when the whole
 * tree is a single true). On 0 the buffer's contents are unspecified.
 * Never allocates: beyond 256 levels it finds its way back up by re-reading
 * parts of the tree from a few records on the C stack, at the same result.
 * A deep chain then costs about depth * depth / 32768 steps more than its
 * text, and many items beside a deep path up to quadratic time. */
JNODE_PUBLIC jnode_bool jnode_PrintPreallocated(const jnode* item, char* buffer, int length,
                                                jnode_bool format);

/* ======================================================================== */
/* Minify                                                                   */
/* ======================================================================== */

/* Removes whitespace and comments outside string literals in place. The
 * result is NUL-terminated and never longer than the input. NULL does
 * nothing. */
JNODE_PUBLIC void jnode_Minify(char* json);

#ifdef __cplusplus
}
#endif

#endif /* JNODE_JNODE_H */
