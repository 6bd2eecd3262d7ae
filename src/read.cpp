// The reader: the cursor over one text, whitespace and byte order mark,
// values, arrays and objects under a nesting limit, strings, and the
// per-thread record of the last failure. Numbers are read by the number
// module, bytes found by the scanners of scan.h, UTF-8 checked by utf8.h.
//
// One forward pass, no backtracking: the first byte that does not fit ends
// the parse, the partial tree is released and the position is recorded.
// Every read of the text is bounded by the given length, never by a NUL.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "arena.h"
#include "internal.h"
#include "key_set.h"
#include "list.h"
#include "number.h"
#include "read_token.h"
#include "scan.h"
#include "utf8.h"

namespace jnode_detail {
namespace {

// Where the last failed parse of this thread stopped, and why. Per thread
// so that concurrent parses of different texts do not race on one record.
struct error {
  const unsigned char* json;
  size_t position;
  int code;  // jnode_ErrorNone with json null
};
JNODE_ERROR_STORAGE error global_error = {nullptr, 0, jnode_ErrorNone};

struct parse_buffer {
  const unsigned char* content;
  size_t length;
  size_t offset;
  size_t depth;
  allocation memory;  // where the tree's items and texts come from
  int error;          // why the parse failed (a jnode_Error code), set where it fails
  // Reader options; only the readers instantiated for options look at them.
  unsigned flags;
  size_t string_length;  // decoded length of the last string read
  key_set* keys;         // the keys of the innermost open object
};

constexpr size_t nesting_limit = JNODE_NESTING_LIMIT;
static_assert(JNODE_NESTING_LIMIT > 0, "JNODE_NESTING_LIMIT must be positive");

// "nesting deeper than N levels" with the limit's digits, written at compile
// time so that the message stays a constant text like every other.
struct depth_message_text {
  char text[48];
};
constexpr depth_message_text make_depth_message() {
  depth_message_text m{};
  const char head[] = "nesting deeper than ";
  const char tail[] = " levels";
  size_t n = 0;
  for (size_t i = 0; head[i] != '\0'; ++i) m.text[n++] = head[i];
  char digits[24] = {};
  size_t count = 0;
  for (uint64_t v = nesting_limit; v != 0; v /= 10) {
    digits[count++] = static_cast<char>('0' + v % 10);
  }
  while (count > 0) m.text[n++] = digits[--count];
  for (size_t i = 0; tail[i] != '\0'; ++i) m.text[n++] = tail[i];
  return m;
}
constexpr depth_message_text depth_message = make_depth_message();

// The text of every code, in the order of the header's list.
constexpr const char* error_texts[] = {
    nullptr,
    "unexpected character",
    "unexpected end of text",
    "unterminated string",
    "invalid escape",
    "invalid number",
    "invalid literal",
    "invalid UTF-8 sequence",
    "control character in string",
    depth_message.text,
    "duplicate key",
    "text after the value",
    "unterminated comment",
    "unknown parse flags",
    "out of memory",
    "expected a value",
    "expected a string key",
    "expected ':' after a key",
    "expected ',' or '}' after a member",
    "expected ',' or ']' after an element",
    "number out of range",
    "escaped NUL in string",
    "unterminated brackets",
    "lone surrogate escape",
    "leading zeros are not allowed",
    "expected an expression",
    "expected a selector",
    "'!' applies to a query, a function or parentheses",
    "wrong number of arguments",
    "unknown function",
    "regular expression too large",
    "query nesting deeper than 32 levels",
    "only literals, singular queries and functions compare",
    "non-singular query where a value is expected",
    "non-singular query in a comparison",
    "integer out of range",
    "expected an integer",
    "expected a member name or '*'",
    "expected a literal, a query or a function",
    "expected ',' or ')'",
    "expected ')'",
    "blank space after the query",
    "argument is not a value",
    "argument is not a query",
    "a query starts with '$', '@' only in a filter",
    "a literal is not a test; compare it",
    "a function of ValueType is not a test; compare it",
    "a function of LogicalType cannot be compared",
    "-0 is not an integer here",
    "a query starts with '$'",
    "evaluation budget exhausted",
    "expected ',' or ']'",
};
constexpr int error_count = static_cast<int>(sizeof error_texts / sizeof error_texts[0]);
static_assert(error_count == jnode_ErrorQueryExpectedBracket + 1, "one text per code");

#if JNODE_SIZE_FIRST
// Size-first builds keep the texts back to back, without a pointer per code,
// and count their way to the one asked for.
constexpr size_t packed_error_length() {
  size_t n = 0;
  for (int code = 1; code < error_count; ++code) {
    for (const char* c = error_texts[code]; *c != '\0'; ++c) ++n;
    ++n;
  }
  return n;
}
struct packed_error_text {
  char text[packed_error_length()];
};
constexpr packed_error_text make_packed_errors() {
  packed_error_text packed{};
  size_t n = 0;
  for (int code = 1; code < error_count; ++code) {
    for (const char* c = error_texts[code]; *c != '\0'; ++c) packed.text[n++] = *c;
    packed.text[n++] = '\0';
  }
  return packed;
}
constexpr packed_error_text packed_errors = make_packed_errors();
#endif

inline bool can_read(const parse_buffer* buffer, size_t size) {
  return buffer->offset + size <= buffer->length;
}
inline bool can_access_at_index(const parse_buffer* buffer, size_t index) {
  return buffer->offset + index < buffer->length;
}
inline const unsigned char* buffer_at_offset(const parse_buffer* buffer) {
  return buffer->content + buffer->offset;
}
// True when the byte under the cursor is inside the text and equals `c`.
inline bool at_byte(const parse_buffer* buffer, unsigned char c) {
  return can_access_at_index(buffer, 0) && *buffer_at_offset(buffer) == c;
}

// Most skips find no blank or a single one, so those are settled inline.
inline void buffer_skip_whitespace(parse_buffer* buffer) {
  const unsigned char* const content = buffer->content;
  const size_t length = buffer->length;
  size_t offset = buffer->offset;
  if (offset >= length || content[offset] > 0x20) return;
  if (++offset < length && content[offset] > 0x20) {
    buffer->offset = offset;
    return;
  }
  offset = static_cast<size_t>(skip_blank_run(content + offset, content + length) - content);
  // A skip that runs off the end leaves the cursor on the last byte.
  if (offset == length) --offset;
  buffer->offset = offset;
}

// The reader is instantiated three times: the default reader, which looks
// at no flag; strict reading alone, the validator's case, with its rules
// fixed at compile time; and any other set of flags, tested as it goes.
constexpr int default_mode = 0;
constexpr int strict_mode = 1;
constexpr int any_flags = 2;
// Size-first builds compile it once, the any-flags reader, which tests each
// flag as it goes and so reads every text as the other two do, if slower.
#if JNODE_SIZE_FIRST
constexpr int default_reader = any_flags;
constexpr int strict_reader = any_flags;
#else
constexpr int default_reader = default_mode;
constexpr int strict_reader = strict_mode;
#endif

template <int Mode>
inline bool flag_on(const parse_buffer* buffer, unsigned flag) {
  if constexpr (Mode == default_mode) {
    return false;
  } else if constexpr (Mode == strict_mode) {
    return flag == JNODE_PARSE_STRICT;
  } else {
    return (buffer->flags & flag) != 0;
  }
}

// Blanks as the options define them, and comments with JNODE_PARSE_COMMENTS.
// Unlike buffer_skip_whitespace the cursor may end on the length itself.
// False for an unterminated block comment, or in strict mode for a comment
// that is not valid UTF-8.
bool skip_blanks_with_options(parse_buffer* buffer) {
  const unsigned char* const content = buffer->content;
  const unsigned char* const end = content + buffer->length;
  const unsigned char* p = content + buffer->offset;
  const bool strict = (buffer->flags & JNODE_PARSE_STRICT) != 0;
  const bool comments = (buffer->flags & JNODE_PARSE_COMMENTS) != 0;
  for (;;) {
    if (p < end && (*p > 0x20 && *p != '/')) break;
    p = strict ? skip_strict_blank_run(p, end) : skip_blank_run(p, end);
    if (!comments || end - p < 2 || p[0] != '/' || (p[1] != '/' && p[1] != '*')) break;
    const unsigned char* const body = p + 2;
    const unsigned char* body_end;
    if (p[1] == '/') {
      const void* line_feed = std::memchr(body, '\n', static_cast<size_t>(end - body));
      body_end = line_feed != nullptr ? static_cast<const unsigned char*>(line_feed) : end;
      p = body_end;
    } else {
      body_end = body;
      for (;;) {
        const void* star = std::memchr(body_end, '*', static_cast<size_t>(end - body_end));
        if (star == nullptr) {
          buffer->offset = static_cast<size_t>(p - content);
          buffer->error = jnode_ErrorUnterminatedComment;
          return false;
        }
        body_end = static_cast<const unsigned char*>(star);
        if (end - body_end >= 2 && body_end[1] == '/') break;
        ++body_end;
      }
      p = body_end + 2;
    }
    if (strict) {
      const unsigned char* const fault = find_invalid_utf8(body, body_end);
      if (fault != nullptr) {
        buffer->offset = static_cast<size_t>(fault - content);
        buffer->error = jnode_ErrorInvalidUtf8;
        return false;
      }
    }
  }
  buffer->offset = static_cast<size_t>(p - content);
  return true;
}

template <int Mode>
inline bool skip_blanks(parse_buffer* buffer) {
  if constexpr (Mode == strict_mode) {
    // Strict blanks only; most skips find none or a single one.
    const unsigned char* const content = buffer->content;
    size_t offset = buffer->offset;
    if (offset >= buffer->length || !is_strict_blank(content[offset])) return true;
    if (++offset < buffer->length && content[offset] > 0x20) {
      buffer->offset = offset;
      return true;
    }
    const unsigned char* const end = content + buffer->length;
    buffer->offset = static_cast<size_t>(skip_strict_blank_run(content + offset, end) - content);
    return true;
  } else if constexpr (Mode == any_flags) {
    // As in buffer_skip_whitespace, most skips find no blank or one.
    const unsigned char* const content = buffer->content;
    size_t offset = buffer->offset;
    if (offset >= buffer->length) return true;
    if (content[offset] > 0x20 && content[offset] != '/') return true;
    if (content[offset] == ' ' && ++offset < buffer->length && content[offset] > 0x20 &&
        content[offset] != '/') {
      buffer->offset = offset;
      return true;
    }
    if ((buffer->flags & JNODE_PARSE_COMMENTS) != 0) return skip_blanks_with_options(buffer);
    const unsigned char* const end = content + buffer->length;
    const unsigned char* const p = (buffer->flags & JNODE_PARSE_STRICT) != 0
                                       ? skip_strict_blank_run(content + offset, end)
                                       : skip_blank_run(content + offset, end);
    buffer->offset = static_cast<size_t>(p - content);
    return true;
  } else {
    buffer_skip_whitespace(buffer);
    return true;
  }
}

// The code for the byte under the cursor, which cannot stand there: what
// was expected, or the end of the text when only blanks are left.
int expected(const parse_buffer* buffer, int what) {
  const bool strict = (buffer->flags & JNODE_PARSE_STRICT) != 0;
  for (size_t i = buffer->offset; i < buffer->length; ++i) {
    const unsigned char c = buffer->content[i];
    if (strict ? !is_strict_blank(c) : c > 0x20) return what;
  }
  return jnode_ErrorEndOfText;
}

// Skipped in a text of any length: "\xEF\xBB\xBF1" is the number 1.
parse_buffer* skip_utf8_bom(parse_buffer* buffer) {
  if (buffer == nullptr || buffer->content == nullptr || buffer->offset != 0) return nullptr;
  if (can_read(buffer, 3) && std::memcmp(buffer->content, "\xEF\xBB\xBF", 3) == 0) {
    buffer->offset += 3;
  }
  return buffer;
}

// ---------------------------------------------------------------- strings

// True when the "\u" escape at `p` (with four bytes before `limit`) is
// "\u0000", which strict reading refuses: the decoded text would end there.
inline bool escaped_nul(const unsigned char* p, const unsigned char* limit) {
  unsigned int code = 0;
  return limit - p >= 6 && parse_hex4(p + 2, &code) && code == 0;
}

// The backslash of the first escape in [p, end) that strict reading
// refuses, malformed or "\u0000", or null; `*why` receives its code.
// `limit` is the end of the text. Only for the failure path of strict
// reading.
const unsigned char* first_bad_escape(const unsigned char* p, const unsigned char* end,
                                      const unsigned char* limit, int* why) {
  for (;;) {
    p = find_quote_or_backslash(p, end);  // no quote lies before `end`
    if (p >= end) return nullptr;
    if (p + 1 == limit) return nullptr;  // the text ends: unterminated, not malformed
    size_t consumed = 2;
    if (p[1] == 'u') {
      if (escaped_nul(p, limit)) {
        *why = jnode_ErrorEscapedNul;
        return p;
      }
      unsigned char scratch[4];
      unsigned char* scratch_pointer = scratch;
      consumed = utf16_literal_to_utf8(p, limit, &scratch_pointer);
    } else if (std::memchr("\"\\/bfnrt", p[1], 8) == nullptr) {
      consumed = 0;
    }
    if (consumed == 0) {
      *why = jnode_ErrorInvalidEscape;
      return p;
    }
    p += consumed;
  }
}

// Two passes: the first finds the closing quote and counts the escapes, so
// the one allocation has its final size; the second decodes into it and
// refuses malformed escapes. In strict mode the first pass also refuses
// control bytes and malformed UTF-8, and the second "\u0000". The cursor
// stands on the opening quote.
template <int Mode>
jnode_bool parse_string(jnode* item, parse_buffer* input_buffer) {
  const unsigned char* const content = input_buffer->content;
  const unsigned char* const limit = content + input_buffer->length;
  const size_t q = input_buffer->offset;
  const unsigned char* input_pointer = content + q + 1;
  const unsigned char* input_end = content + q + 1;
  unsigned char* output = nullptr;

  auto fail = [&](int why) -> jnode_bool {
    if (output != nullptr) input_buffer->memory.release(output);
    input_buffer->offset = static_cast<size_t>(input_pointer - content);
    input_buffer->error = why;
    return 0;
  };

  size_t skipped_bytes = 0;
  if (flag_on<Mode>(input_buffer, JNODE_PARSE_STRICT)) {
    // Escapes are checked by the decoding pass; a fault found here is
    // reported only after the escapes before it have been checked, so that
    // the first fault in the text is the one reported.
    auto fault_at = [&](const unsigned char* at, int why) -> jnode_bool {
      int escape_fault = jnode_ErrorInvalidEscape;
      const unsigned char* const escape = first_bad_escape(content + q + 1, at, limit, &escape_fault);
      if (escape != nullptr) {
        input_pointer = escape;
        return fail(escape_fault);
      }
      if (at != limit) input_pointer = at;  // an unterminated string fails past its quote
      return fail(why);
    };
    bool standing_on_special = false;  // the byte loop below stopped on one
    for (;;) {
      if (!standing_on_special) input_end = find_string_special(input_end, limit);
      standing_on_special = false;
      if (input_end == limit) return fault_at(limit, jnode_ErrorUnterminatedString);
      const unsigned char c = *input_end;
      if (c == '"') break;
      if (c == '\\') {
        if (input_end + 1 == limit) return fault_at(limit, jnode_ErrorUnterminatedString);
        ++skipped_bytes;
        input_end += 2;
        continue;
      }
      if (c < 0x20) return fault_at(input_end, jnode_ErrorControlCharacter);
      // Multi-byte text comes in runs with short ASCII gaps (spaces, digits,
      // punctuation); stay here while it lasts rather than restart the wide
      // search at every gap. While four bytes remain, the common two- and
      // three-byte forms are settled inline without further bounds checks.
      int gap = 0;
      while (input_end < limit) {
        const unsigned char b = *input_end;
        if (b < 0x80) {
          if (b < 0x20 || b == '"' || b == '\\') {
            standing_on_special = true;
            break;
          }
          if (gap == 8) break;
          ++input_end;
          ++gap;
          continue;
        }
        gap = 0;
        if (limit - input_end >= 4) {
          const unsigned char second = input_end[1];
          if (b < 0xE0) {
            if (b >= 0xC2 && (second & 0xC0) == 0x80) {
              input_end += 2;
              continue;
            }
          } else if (b < 0xF0 && b != 0xE0 && b != 0xED) {
            if ((second & 0xC0) == 0x80 && (input_end[2] & 0xC0) == 0x80) {
              input_end += 3;
              continue;
            }
          }
        }
        const size_t length = utf8_sequence(input_end, limit);
        if (length == 0) return fault_at(input_end, jnode_ErrorInvalidUtf8);
        input_end += length;
      }
      if (input_end == limit) standing_on_special = true;
    }
  } else {
    for (;;) {
      input_end = find_quote_or_backslash(input_end, limit);
      if (input_end == limit) return fail(jnode_ErrorUnterminatedString);
      if (*input_end == '"') break;
      if (input_end + 1 == limit) return fail(jnode_ErrorUnterminatedString);  // lone final backslash
      ++skipped_bytes;
      input_end += 2;
    }
  }

  const size_t allocation_length = static_cast<size_t>(input_end - (content + q)) - skipped_bytes;
  output = reinterpret_cast<unsigned char*>(input_buffer->memory.text(allocation_length + 1));
  if (output == nullptr) return fail(jnode_ErrorOutOfMemory);

  unsigned char* output_pointer = output;
  if (skipped_bytes == 0) {
    const size_t size = static_cast<size_t>(input_end - input_pointer);
    std::memcpy(output_pointer, input_pointer, size);
    output_pointer += size;
    input_pointer = input_end;
  }
  while (input_pointer < input_end) {
    // No unescaped quote lies before input_end, so this stops at escapes only.
    const unsigned char* const run_end = find_quote_or_backslash(input_pointer, input_end);
    const size_t run = static_cast<size_t>(run_end - input_pointer);
    std::memcpy(output_pointer, input_pointer, run);
    output_pointer += run;
    input_pointer = run_end;
    if (input_pointer == input_end) break;

    // An escape; the first pass guarantees its second byte precedes input_end.
    unsigned char decoded;
    switch (input_pointer[1]) {
      case 'b':
        decoded = '\b';
        break;
      case 'f':
        decoded = '\f';
        break;
      case 'n':
        decoded = '\n';
        break;
      case 'r':
        decoded = '\r';
        break;
      case 't':
        decoded = '\t';
        break;
      case '"':
      case '\\':
      case '/':
        decoded = input_pointer[1];
        break;
      case 'u': {
        if (flag_on<Mode>(input_buffer, JNODE_PARSE_STRICT) && escaped_nul(input_pointer, input_end)) {
          return fail(jnode_ErrorEscapedNul);
        }
        const unsigned char consumed =
            utf16_literal_to_utf8(input_pointer, input_end, &output_pointer);
        if (consumed == 0) return fail(jnode_ErrorInvalidEscape);
        input_pointer += consumed;
        continue;
      }
      default:
        return fail(jnode_ErrorInvalidEscape);
    }
    *output_pointer++ = decoded;
    input_pointer += 2;
  }

  *output_pointer = '\0';
  if constexpr (Mode == any_flags)
    input_buffer->string_length = static_cast<size_t>(output_pointer - output);
  item->type |= jnode_String | input_buffer->memory.text_bits();
  item->valuestring = reinterpret_cast<char*>(output);
  input_buffer->offset = static_cast<size_t>(input_end - content) + 1;
  return 1;
}

// ---------------------------------------------------------------- unique keys

// Runs `read_members` of one object with a key set of its own; the set of
// the enclosing object waits meanwhile. Kept out of the container frame so
// that objects read without the flag do not carry the set on the stack.
template <typename Read>
[[gnu::noinline]] bool read_members_checking_keys(parse_buffer* input_buffer, Read& read_members) {
  key_slot slots[8];
  key_set keys(input_buffer->memory, slots, 8);
  key_set* const outer = input_buffer->keys;
  input_buffer->keys = &keys;
  const bool read = read_members();
  input_buffer->keys = outer;
  return read;
}

// ---------------------------------------------------------------- structure

template <int Mode>
jnode_bool parse_value(jnode* item, parse_buffer* input_buffer);

// With JNODE_PARSE_RAW_NUMBERS the number item becomes a Raw one holding
// the literal [start, end) as written. Out of line: the common reader never
// gets here.
[[gnu::noinline]] jnode_bool keep_literal(jnode* item, parse_buffer* input_buffer,
                                          const unsigned char* start, const unsigned char* end) {
  const auto length = static_cast<size_t>(end - start);
  char* text = input_buffer->memory.text(length + 1);
  if (text == nullptr) {
    input_buffer->error = jnode_ErrorOutOfMemory;
    return 0;
  }
  std::memcpy(text, start, length);
  text[length] = '\0';
  item->type = (item->type & jnode_ArenaItem) | jnode_Raw | input_buffer->memory.text_bits();
  item->valuestring = text;
  return 1;
}

// The number at the cursor into `item`; a refused literal leaves the cursor
// at its fault. Strict reading also refuses a magnitude beyond the double
// range, on the first byte: the infinity it would read as prints as null.
template <int Mode>
inline jnode_bool read_number(jnode* item, parse_buffer* input_buffer) {
  const unsigned char* const content = input_buffer->content;
  const unsigned char* const start = content + input_buffer->offset;
  const bool strict = flag_on<Mode>(input_buffer, JNODE_PARSE_STRICT);
  const scanned_number number = scan_number(start, content + input_buffer->length,
                                            strict ? number_mode::strict : number_mode::lenient);
  if (number.fault != nullptr) {
    input_buffer->offset = static_cast<size_t>(number.fault - content);
    input_buffer->error = jnode_ErrorInvalidNumber;
    return 0;
  }
  if (strict && !std::isfinite(number.number)) {
    input_buffer->error = jnode_ErrorNumberOutOfRange;
    return 0;
  }
  item->type |= number.kind;
  item->valueint = number.integer;
  item->valuedouble = number.number;
  if (flag_on<Mode>(input_buffer, JNODE_PARSE_RAW_NUMBERS) &&
      !keep_literal(item, input_buffer, start, number.end)) {
    return 0;
  }
  input_buffer->offset = static_cast<size_t>(number.end - content);
  return 1;
}

// The frame shared by arrays and objects: depth limit, brackets, the
// comma-separated members, and release of the partial list on failure.
// `read_member` reads one member with the cursor on its first byte.
template <unsigned char Open, unsigned char Close, int Kind, int Mode,
          jnode_bool (*read_member)(jnode*, parse_buffer*)>
jnode_bool parse_container(jnode* item, parse_buffer* input_buffer) {
  if (input_buffer->depth >= nesting_limit) {
    input_buffer->error = jnode_ErrorNestingTooDeep;
    return 0;
  }
  ++input_buffer->depth;
  jnode* head = nullptr;
  jnode* current_item = nullptr;

  auto read_members = [&]() -> bool {
    if (!at_byte(input_buffer, Open)) return false;
    ++input_buffer->offset;
    if (!skip_blanks<Mode>(input_buffer)) return false;
    if (at_byte(input_buffer, Close)) return true;  // empty
    // Step back so that each round steps over '[', '{' or ','.
    --input_buffer->offset;
    if (!can_access_at_index(input_buffer, 1)) {  // text ends after the bracket
      input_buffer->error = jnode_ErrorEndOfText;
      return false;
    }
    for (;;) {
      if constexpr (Mode == any_flags) {
        if (head != nullptr && (input_buffer->flags & JNODE_PARSE_TRAILING_COMMAS) != 0) {
          ++input_buffer->offset;
          if (!skip_blanks<Mode>(input_buffer)) return false;
          if (at_byte(input_buffer, Close)) return true;
          --input_buffer->offset;
        }
      }
      jnode* new_item = input_buffer->memory.item();
      if (new_item == nullptr) {
        input_buffer->error = jnode_ErrorOutOfMemory;
        return false;
      }
      if (head == nullptr) {
        head = new_item;
      } else {
        list_chain(current_item, new_item);
      }
      current_item = new_item;

      ++input_buffer->offset;
      if (!skip_blanks<Mode>(input_buffer)) return false;
      // Number arrays are common enough to skip the general dispatch.
      if constexpr (Kind == jnode_Array) {
        if (can_access_at_index(input_buffer, 0) && is_number_start(*buffer_at_offset(input_buffer))) {
          if (!read_number<Mode>(current_item, input_buffer)) return false;
        } else if (!read_member(current_item, input_buffer)) {
          return false;
        }
      } else if (!read_member(current_item, input_buffer)) {
        return false;
      }
      if (!skip_blanks<Mode>(input_buffer)) return false;
      if (!at_byte(input_buffer, ',')) {
        if (at_byte(input_buffer, Close)) return true;
        input_buffer->error = expected(input_buffer, Kind == jnode_Array
                                                         ? jnode_ErrorExpectedElementEnd
                                                         : jnode_ErrorExpectedMemberEnd);
        return false;
      }
    }
  };

  bool read;
  if constexpr (Mode == any_flags && Kind == jnode_Object) {
    if ((input_buffer->flags & JNODE_PARSE_UNIQUE_KEYS) == 0) {
      read = read_members();
    } else {
      read = read_members_checking_keys(input_buffer, read_members);
    }
  } else {
    read = read_members();
  }
  if (!read) {
    // A partial list in an arena holds nothing from the hooks, and the
    // failed parse gives back all it took: no release walk.
    if (head != nullptr && input_buffer->memory.arena == nullptr) jnode_Delete(head);
    return 0;
  }
  --input_buffer->depth;
  list_close(head, current_item);
  item->type |= Kind;
  item->child = head;
  ++input_buffer->offset;  // past the closing bracket
  return 1;
}

// Key, ':' and value into one item; the key moves from valuestring to string.
// Where no key starts, strict reading stands on that byte; the default
// reader, whose positions callers rely on, names the byte after it.
template <int Mode>
jnode_bool parse_member(jnode* item, parse_buffer* input_buffer) {
  const size_t key_offset = input_buffer->offset;
  if (!at_byte(input_buffer, '"')) {
    input_buffer->error = expected(input_buffer, jnode_ErrorExpectedKey);
    if (!flag_on<Mode>(input_buffer, JNODE_PARSE_STRICT)) ++input_buffer->offset;
    return 0;
  }
  if (!parse_string<Mode>(item, input_buffer)) return 0;
  item->string = item->valuestring;
  item->valuestring = nullptr;
  item->type = (item->type & jnode_ArenaItem) | input_buffer->memory.key_bits();
  if constexpr (Mode == any_flags) {
    if ((input_buffer->flags & JNODE_PARSE_UNIQUE_KEYS) != 0) {
      const int inserted =
          input_buffer->keys->insert(item->string, input_buffer->string_length, nullptr);
      if (inserted <= 0) {
        if (inserted == 0) input_buffer->offset = key_offset;
        input_buffer->error = inserted == 0 ? jnode_ErrorDuplicateKey : jnode_ErrorOutOfMemory;
        return 0;
      }
    }
  }
  if (!skip_blanks<Mode>(input_buffer)) return 0;
  if (!at_byte(input_buffer, ':')) {
    input_buffer->error = expected(input_buffer, jnode_ErrorExpectedColon);
    return 0;
  }
  ++input_buffer->offset;
  if (!skip_blanks<Mode>(input_buffer)) return 0;
  return parse_value<Mode>(item, input_buffer);
}

template <int Mode>
constexpr auto parse_array = parse_container<'[', ']', jnode_Array, Mode, parse_value<Mode>>;
template <int Mode>
constexpr auto parse_object = parse_container<'{', '}', jnode_Object, Mode, parse_member<Mode>>;

// One of the three literals, matched as a prefix: the byte after it is left
// to the caller.
template <size_t N>
jnode_bool parse_literal(jnode* item, parse_buffer* input_buffer, const char (&literal)[N],
                         int kind, int64_t truth) {
  if (!can_read(input_buffer, N - 1) ||
      std::memcmp(buffer_at_offset(input_buffer), literal, N - 1) != 0) {
    input_buffer->error = jnode_ErrorInvalidLiteral;
    return 0;
  }
  item->type |= kind;
  item->valueint = truth;
  input_buffer->offset += N - 1;
  return 1;
}

template <int Mode>
jnode_bool parse_value(jnode* item, parse_buffer* input_buffer) {
  if (!can_access_at_index(input_buffer, 0)) {
    input_buffer->error = jnode_ErrorEndOfText;
    return 0;
  }
  const unsigned char* const p = buffer_at_offset(input_buffer);
  // Dispatch on the first byte; each literal starts with its own letter.
  switch (*p) {
    case 'n':
      return parse_literal(item, input_buffer, "null", jnode_Null, 0);
    case 'f':
      return parse_literal(item, input_buffer, "false", jnode_Bool, 0);
    case 't':
      return parse_literal(item, input_buffer, "true", jnode_Bool, 1);
    case '"':
      return parse_string<Mode>(item, input_buffer);
    case '[':
      return parse_array<Mode>(item, input_buffer);
    case '{':
      return parse_object<Mode>(item, input_buffer);
    default:
      if (is_number_start(*p)) return read_number<Mode>(item, input_buffer);
      input_buffer->error = expected(input_buffer, jnode_ErrorExpectedValue);
      return 0;
  }
}

// Steps 3 to 6 of a parse: everything after the argument checks. In strict
// mode the value must be followed by blanks up to the end of the text.
template <int Mode>
bool parse_document(jnode* item, parse_buffer* buffer, jnode_bool require_null_terminated) {
  if (skip_utf8_bom(buffer) == nullptr) return false;
  if (!skip_blanks<Mode>(buffer)) return false;
  if (!parse_value<Mode>(item, buffer)) return false;
  if (flag_on<Mode>(buffer, JNODE_PARSE_STRICT)) {
    if (!skip_blanks<Mode>(buffer)) return false;
    if (buffer->offset < buffer->length) {
      buffer->error = jnode_ErrorTextAfterValue;
      return false;
    }
  }
  if (require_null_terminated) {
    buffer_skip_whitespace(buffer);
    if (!at_byte(buffer, '\0')) {
      buffer->error = jnode_ErrorTextAfterValue;
      return false;
    }
  }
  return true;
}

// The body of every entry point once the text is known not to be null. With
// an arena the tree is carved from it, and a failure gives back all it took.
template <int Mode>
jnode* parse_text(const char* value, size_t buffer_length, const char** return_parse_end,
                  jnode_bool require_null_terminated, unsigned flags, jnode_Arena* arena) {
  parse_buffer buffer{};
  buffer.error = jnode_ErrorEndOfText;  // an empty text
  jnode* item = nullptr;
  arena_mark mark{};
  if (arena != nullptr) {
    mark = arena_save(arena);
    arena->input_offset = &buffer.offset;
    arena->input_length = buffer_length;
    arena->used_at_start = arena_carved(arena);
    arena->refills = 0;
  }
  if (buffer_length != 0) {
    buffer.content = reinterpret_cast<const unsigned char*>(value);
    buffer.length = buffer_length;
    buffer.memory = arena != nullptr ? arena_allocation(arena) : heap_allocation();
    buffer.flags = flags;
    buffer.error = jnode_ErrorNone;
    item = buffer.memory.item();
    if (item == nullptr) buffer.error = jnode_ErrorOutOfMemory;
    if (item != nullptr && parse_document<Mode>(item, &buffer, require_null_terminated)) {
      if (return_parse_end != nullptr) *return_parse_end = value + buffer.offset;
      if (arena != nullptr) arena->input_offset = nullptr;
      return item;
    }
  }

  if (arena != nullptr) {
    arena->input_offset = nullptr;
    arena_restore(arena, mark);
  } else if (item != nullptr) {
    jnode_Delete(item);
  }
  // Every failure sets its code; the catch-all only guards against one that
  // would not.
  const int code = buffer.error != jnode_ErrorNone ? buffer.error : jnode_ErrorUnexpectedCharacter;
  size_t position = 0;
  if (flag_on<Mode>(&buffer, JNODE_PARSE_STRICT) && code == jnode_ErrorEndOfText) {
    position = buffer_length;  // strict: exactly where the text ended
  } else if (buffer.offset < buffer.length) {
    position = buffer.offset;
  } else if (buffer.length > 0) {
    position = buffer.length - 1;
  }
  if (return_parse_end != nullptr) *return_parse_end = value + position;
  global_error = {reinterpret_cast<const unsigned char*>(value), position, code};
  return nullptr;
}

// jnode_ParseWithFlags and jnode_ParseInArena.
jnode* parse_with_flags(const char* value, size_t buffer_length, const char** return_parse_end,
                        unsigned flags, jnode_Arena* arena) {
  constexpr unsigned known = JNODE_PARSE_STRICT | JNODE_PARSE_UNIQUE_KEYS | JNODE_PARSE_COMMENTS |
                             JNODE_PARSE_TRAILING_COMMAS | JNODE_PARSE_RAW_NUMBERS;
  if ((flags & ~known) != 0) {
    if (return_parse_end != nullptr) *return_parse_end = value;
    global_error = {reinterpret_cast<const unsigned char*>(value), 0, jnode_ErrorUnknownFlags};
    return nullptr;
  }
  global_error = {nullptr, 0, jnode_ErrorNone};
  if (value == nullptr) return nullptr;
  if (flags == 0) {
    return parse_text<default_reader>(value, buffer_length, return_parse_end, 0, 0, arena);
  }
  if (flags == JNODE_PARSE_STRICT) {
    return parse_text<strict_reader>(value, buffer_length, return_parse_end, 0, flags, arena);
  }
  return parse_text<any_flags>(value, buffer_length, return_parse_end, 0, flags, arena);
}

}  // namespace

// ---------------------------------------------------------------- the stream's tokens

token_read read_scalar_token(const unsigned char* text, size_t length, unsigned flags, jnode* item,
                             size_t* string_length, const internal_hooks& hooks) {
  parse_buffer buffer{};
  buffer.content = text;
  buffer.length = length;
  buffer.memory = {nullptr, &hooks};
  buffer.flags = flags;
  if (!parse_value<any_flags>(item, &buffer)) {
    return {false, buffer.offset,
            buffer.error != jnode_ErrorNone ? buffer.error : jnode_ErrorUnexpectedCharacter};
  }
  *string_length = buffer.string_length;
  return {true, buffer.offset, jnode_ErrorNone};
}

token_read skip_comment_token(const unsigned char* text, size_t length, unsigned flags) {
  parse_buffer buffer{};
  buffer.content = text;
  buffer.length = length;
  buffer.flags = flags;
  if (!skip_blanks_with_options(&buffer)) return {false, buffer.offset, buffer.error};
  return {true, buffer.offset, jnode_ErrorNone};
}

}  // namespace jnode_detail

using namespace jnode_detail;

extern "C" {

jnode* jnode_ParseWithLengthOpts(const char* value, size_t buffer_length,
                                 const char** return_parse_end,
                                 jnode_bool require_null_terminated) {
  global_error = {nullptr, 0, jnode_ErrorNone};
  if (value == nullptr) return nullptr;
  return parse_text<default_reader>(value, buffer_length, return_parse_end, require_null_terminated,
                                    0, nullptr);
}

jnode* jnode_ParseWithFlags(const char* value, size_t buffer_length, const char** return_parse_end,
                            unsigned flags) {
  if (flags == 0) return jnode_ParseWithLengthOpts(value, buffer_length, return_parse_end, 0);
  return parse_with_flags(value, buffer_length, return_parse_end, flags, nullptr);
}

jnode* jnode_ParseInArena(jnode_Arena* arena, const char* value, size_t buffer_length,
                          const char** return_parse_end, unsigned flags) {
  if (arena == nullptr) return nullptr;
  return parse_with_flags(value, buffer_length, return_parse_end, flags, arena);
}

jnode* jnode_ParseWithOpts(const char* value, const char** return_parse_end,
                           jnode_bool require_null_terminated) {
  if (value == nullptr) return nullptr;
  return jnode_ParseWithLengthOpts(value, std::strlen(value) + 1, return_parse_end,
                                   require_null_terminated);
}

jnode* jnode_Parse(const char* value) { return jnode_ParseWithOpts(value, nullptr, 0); }

jnode* jnode_ParseWithLength(const char* value, size_t buffer_length) {
  return jnode_ParseWithLengthOpts(value, buffer_length, nullptr, 0);
}

const char* jnode_GetErrorPtr(void) {
  if (global_error.json == nullptr) return nullptr;
  return reinterpret_cast<const char*>(global_error.json + global_error.position);
}

int jnode_GetErrorCode(void) { return global_error.code; }

const char* jnode_ErrorMessage(int code) {
  if (code <= 0 || code >= error_count) return nullptr;
#if JNODE_SIZE_FIRST
  const char* text = packed_errors.text;
  while (--code > 0) text += std::strlen(text) + 1;
  return text;
#else
  return error_texts[code];
#endif
}

const char* jnode_GetErrorMessage(void) { return jnode_ErrorMessage(global_error.code); }

jnode_bool jnode_GetErrorLocation(size_t* line, size_t* column) {
  const unsigned char* const json = global_error.json;
  if (json == nullptr) return 0;
  const size_t position = global_error.position;
  size_t line_number = 1;
  size_t line_start = 0;
  for (;;) {
    const void* found = std::memchr(json + line_start, '\n', position - line_start);
    if (found == nullptr) break;
    line_start = static_cast<size_t>(static_cast<const unsigned char*>(found) - json) + 1;
    ++line_number;
  }
  if (line != nullptr) *line = line_number;
  if (column != nullptr) *column = position - line_start + 1;
  return 1;
}

}  // extern "C"

// Other readers of text (the query compiler) report through the same record.
void jnode_detail::record_failure(const char* text, size_t position, const char* message) {
  // The record keeps codes: a message is one of the table's texts, found by
  // its spelling (a failing query is not on a hot path).
  int code = jnode_ErrorNone;
  if (message != nullptr) {
    code = jnode_ErrorUnexpectedCharacter;
    for (int i = 1; i < error_count; ++i) {
      if (std::strcmp(error_texts[i], message) == 0) {
        code = i;
        break;
      }
    }
  }
  global_error = {message != nullptr ? reinterpret_cast<const unsigned char*>(text) : nullptr,
                  position, code};
}
