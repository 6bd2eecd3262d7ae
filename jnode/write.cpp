// The writer: print buffer and its growth rule, formatted and compact
// layouts, numbers, strings, and the four print entry points.
//
// Every step writes its text at buffer + offset and, except for opening
// brackets, tabs and the colon after a key, a NUL behind it. Numbers advance
// the offset themselves; the other leaf printers leave that to their caller
// (update_offset). The sizes requested from ensure are part of the contract:
// they decide how small a caller's preallocated buffer may be.
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "internal.h"

namespace jnode_detail {
namespace {

struct printbuffer {
  unsigned char* buffer;
  size_t length;
  size_t offset;
  size_t depth;
  jnode_bool noalloc;
  jnode_bool format;
  internal_hooks hooks;
};

constexpr size_t default_buffer_size = 256;

// Gives up the storage after a failed growth so that the entry point, which
// frees only what is still held, releases it exactly once.
unsigned char* drop_storage(printbuffer* p) {
  p->hooks.deallocate(p->buffer);
  p->buffer = nullptr;
  p->length = 0;
  return nullptr;
}

// The slow half of ensure, kept out of line so the common case inlines.
[[gnu::noinline]] unsigned char* grow(printbuffer* p, size_t required) {
  if (p->noalloc) return nullptr;
  size_t new_size;
  if (required > static_cast<size_t>(INT_MAX / 2)) {
    if (required > static_cast<size_t>(INT_MAX)) return nullptr;
    new_size = INT_MAX;
  } else {
    new_size = required * 2;
  }
  unsigned char* block;
  if (p->hooks.reallocate != nullptr) {
    block = static_cast<unsigned char*>(p->hooks.reallocate(p->buffer, new_size));
    if (block == nullptr) return drop_storage(p);
  } else {
    block = static_cast<unsigned char*>(p->hooks.allocate(new_size));
    if (block == nullptr) return drop_storage(p);
    const size_t keep = p->offset + 1 < p->length ? p->offset + 1 : p->length;
    std::memcpy(block, p->buffer, keep);
    p->hooks.deallocate(p->buffer);
  }
  p->length = new_size;
  p->buffer = block;
  return block + p->offset;
}

// Room for `needed` bytes plus one spare at the offset, or null.
inline unsigned char* ensure(printbuffer* p, size_t needed) {
  if (p == nullptr || p->buffer == nullptr) return nullptr;
  if (p->length > 0 && p->offset >= p->length) return nullptr;
  if (needed > static_cast<size_t>(INT_MAX)) return nullptr;
  const size_t required = needed + p->offset + 1;
  if (required <= p->length) return p->buffer + p->offset;
  return grow(p, required);
}

inline void update_offset(printbuffer* buffer) {
  if (buffer == nullptr || buffer->buffer == nullptr) return;
  buffer->offset += std::strlen(reinterpret_cast<const char*>(buffer->buffer + buffer->offset));
}

// Writes `size` bytes of `text` and a NUL after asking for `request` bytes;
// the offset stays where it is.
inline jnode_bool print_literal(printbuffer* p, const char* text, size_t size, size_t request) {
  unsigned char* out = ensure(p, request);
  if (out == nullptr) return 0;
  std::memcpy(out, text, size);
  out[size] = '\0';
  return 1;
}

// Writes `size` bytes without a NUL (more output always follows) and
// advances past them.
inline jnode_bool print_open(printbuffer* p, const char* text, size_t size, size_t request) {
  unsigned char* out = ensure(p, request);
  if (out == nullptr) return 0;
  std::memcpy(out, text, size);
  p->offset += size;
  return 1;
}

// ---- numbers ---------------------------------------------------------------

// The double printed with 15 significant digits when that text reads back
// equal under compare_double, else with 17 ("%1.15g" / "%1.17g" bytes).
std::to_chars_result format_double(char* first, char* last, double d) {
  std::to_chars_result r = std::to_chars(first, last, d, std::chars_format::general, 15);
  if (r.ec != std::errc()) return r;
  double test = 0.0;
  const std::from_chars_result back = std::from_chars(first, r.ptr, test);
  if (back.ec != std::errc() || !compare_double(test, d)) {
    r = std::to_chars(first, last, d, std::chars_format::general, 17);
  }
  return r;
}

jnode_bool print_number(const jnode* item, printbuffer* output_buffer) {
  if (output_buffer == nullptr) return 0;
  char number_buffer[26] = {};
  size_t length;
  if (kind_of(item) == jnode_Int) {
    const std::to_chars_result r =
        std::to_chars(number_buffer, number_buffer + 25, static_cast<long long>(item->valueint));
    if (r.ec != std::errc()) return 0;
    length = static_cast<size_t>(r.ptr - number_buffer);
  } else if (!std::isfinite(item->valuedouble)) {
    std::memcpy(number_buffer, "null", 4);
    length = 4;
  } else {
    const std::to_chars_result r =
        format_double(number_buffer, number_buffer + 25, item->valuedouble);
    if (r.ec != std::errc()) return 0;
    length = static_cast<size_t>(r.ptr - number_buffer);
  }
  unsigned char* out = ensure(output_buffer, length + 1);
  if (out == nullptr) return 0;
  // to_chars ignores the locale and always writes '.', the library's decimal
  // point, so the text is copied as it stands.
  std::memcpy(out, number_buffer, length);
  out[length] = '\0';
  output_buffer->offset += length;
  return 1;
}

// ---- strings ---------------------------------------------------------------

// Bytes an input byte adds to the output: 1 for a two-byte escape, 5 for a
// \u00XX escape, 0 for a byte copied as it is.
struct escape_table {
  unsigned char extra[256];
};

constexpr escape_table make_escape_table() {
  escape_table t{};
  for (int c = 1; c < 32; ++c) t.extra[c] = 5;
  t.extra[static_cast<unsigned char>('"')] = 1;
  t.extra[static_cast<unsigned char>('\\')] = 1;
  t.extra[static_cast<unsigned char>('\b')] = 1;
  t.extra[static_cast<unsigned char>('\t')] = 1;
  t.extra[static_cast<unsigned char>('\n')] = 1;
  t.extra[static_cast<unsigned char>('\f')] = 1;
  t.extra[static_cast<unsigned char>('\r')] = 1;
  return t;
}

constexpr escape_table escape_extra = make_escape_table();

// True when one of the eight bytes is below 32, a quote or a backslash.
// These bit tests are exact about whether such a byte exists.
inline bool word_needs_escape(uint64_t w) {
  constexpr uint64_t ones = 0x0101010101010101ULL;
  constexpr uint64_t highs = 0x8080808080808080ULL;
  const uint64_t below_32 = (w - ones * 32) & ~w;
  const uint64_t q = w ^ (ones * '"');
  const uint64_t b = w ^ (ones * '\\');
  return ((below_32 | ((q - ones) & ~q) | ((b - ones) & ~b)) & highs) != 0;
}

// The first byte in [p, end) that needs an escape, or end.
inline const unsigned char* next_special(const unsigned char* p, const unsigned char* end) {
  while (end - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if (word_needs_escape(w)) break;
    p += 8;
  }
  while (p < end && escape_extra.extra[*p] == 0) ++p;
  return p;
}

inline unsigned char* write_escape(unsigned char* out, unsigned char c) {
  *out++ = '\\';
  switch (c) {
    case '\\':
    case '"':
      *out++ = c;
      break;
    case '\b':
      *out++ = 'b';
      break;
    case '\f':
      *out++ = 'f';
      break;
    case '\n':
      *out++ = 'n';
      break;
    case '\r':
      *out++ = 'r';
      break;
    case '\t':
      *out++ = 't';
      break;
    default: {
      static constexpr char hex[] = "0123456789abcdef";
      out[0] = 'u';
      out[1] = '0';
      out[2] = '0';
      out[3] = static_cast<unsigned char>(hex[c >> 4]);
      out[4] = static_cast<unsigned char>(hex[c & 15]);
      out += 5;
    }
  }
  return out;
}

jnode_bool print_string_ptr(const unsigned char* input, printbuffer* output_buffer) {
  if (output_buffer == nullptr) return 0;
  if (input == nullptr) return print_literal(output_buffer, "\"\"", 2, 3);

  const size_t input_length = std::strlen(reinterpret_cast<const char*>(input));
  const unsigned char* const end = input + input_length;
  size_t escape_characters = 0;
  for (const unsigned char* p = next_special(input, end); p < end; p = next_special(p + 1, end)) {
    escape_characters += escape_extra.extra[*p];
  }
  const size_t output_length = input_length + escape_characters;

  unsigned char* out = ensure(output_buffer, output_length + 3);
  if (out == nullptr) return 0;
  *out++ = '"';
  if (escape_characters == 0) {
    std::memcpy(out, input, input_length);
    out += input_length;
  } else {
    const unsigned char* run = input;
    for (const unsigned char* p = next_special(input, end); p < end;
         run = ++p, p = next_special(p, end)) {
      std::memcpy(out, run, static_cast<size_t>(p - run));
      out = write_escape(out + (p - run), *p);
    }
    std::memcpy(out, run, static_cast<size_t>(end - run));
    out += end - run;
  }
  out[0] = '"';
  out[1] = '\0';
  return 1;
}

inline jnode_bool print_string(const jnode* item, printbuffer* p) {
  return print_string_ptr(reinterpret_cast<const unsigned char*>(item->valuestring), p);
}

// ---- containers ------------------------------------------------------------

jnode_bool print_value(const jnode* item, printbuffer* output_buffer);

jnode_bool print_array(const jnode* item, printbuffer* output_buffer) {
  if (output_buffer == nullptr) return 0;
  if (!print_open(output_buffer, "[", 1, 1)) return 0;
  ++output_buffer->depth;
  const size_t separator = output_buffer->format ? 2 : 1;
  for (const jnode* element = item->child; element != nullptr; element = element->next) {
    if (!print_value(element, output_buffer)) return 0;
    update_offset(output_buffer);
    if (element->next != nullptr) {
      if (!print_literal(output_buffer, ", ", separator, separator + 1)) return 0;
      output_buffer->offset += separator;
    }
  }
  if (!print_literal(output_buffer, "]", 1, 2)) return 0;
  --output_buffer->depth;
  return 1;
}

jnode_bool print_object(const jnode* item, printbuffer* output_buffer) {
  if (output_buffer == nullptr) return 0;
  const bool format = output_buffer->format != 0;
  if (format ? !print_open(output_buffer, "{\n", 2, 3) : !print_open(output_buffer, "{", 1, 2)) {
    return 0;
  }
  const size_t depth = ++output_buffer->depth;
  for (const jnode* member = item->child; member != nullptr; member = member->next) {
    if (format) {
      unsigned char* out = ensure(output_buffer, depth);
      if (out == nullptr) return 0;
      std::memset(out, '\t', depth);
      output_buffer->offset += depth;
    }
    if (!print_string_ptr(reinterpret_cast<const unsigned char*>(member->string), output_buffer)) {
      return 0;
    }
    update_offset(output_buffer);
    if (format ? !print_open(output_buffer, ":\t", 2, 2) : !print_open(output_buffer, ":", 1, 1)) {
      return 0;
    }
    if (!print_value(member, output_buffer)) return 0;
    update_offset(output_buffer);

    char trailer[2] = {};
    size_t trailer_length = 0;
    if (member->next != nullptr) trailer[trailer_length++] = ',';
    if (format) trailer[trailer_length++] = '\n';
    if (!print_literal(output_buffer, trailer, trailer_length, trailer_length + 1)) return 0;
    output_buffer->offset += trailer_length;
  }
  if (format) {
    unsigned char* out = ensure(output_buffer, depth + 1);
    if (out == nullptr) return 0;
    std::memset(out, '\t', depth - 1);
    out[depth - 1] = '}';
    out[depth] = '\0';
  } else if (!print_literal(output_buffer, "}", 1, 2)) {
    return 0;
  }
  --output_buffer->depth;
  return 1;
}

jnode_bool print_value(const jnode* item, printbuffer* output_buffer) {
  if (item == nullptr || output_buffer == nullptr) return 0;
  switch (kind_of(item)) {
    case jnode_Null:
      return print_literal(output_buffer, "null", 4, 5);
    case jnode_Bool:
      return item->valueint != 0 ? print_literal(output_buffer, "true", 4, 6)
                                 : print_literal(output_buffer, "false", 5, 6);
    case jnode_Int:
    case jnode_Number:
      return print_number(item, output_buffer);
    case jnode_String:
      return print_string(item, output_buffer);
    case jnode_Array:
      return print_array(item, output_buffer);
    case jnode_Object:
      return print_object(item, output_buffer);
    case jnode_Raw: {
      if (item->valuestring == nullptr) return 0;
      const size_t length = std::strlen(item->valuestring);
      return print_literal(output_buffer, item->valuestring, length, length + 1);
    }
    default:
      return 0;
  }
}

unsigned char* print(const jnode* item, jnode_bool format, const internal_hooks* hooks) {
  printbuffer buffer{};
  buffer.buffer = static_cast<unsigned char*>(hooks->allocate(default_buffer_size));
  buffer.length = default_buffer_size;
  buffer.format = format;
  buffer.hooks = *hooks;

  if (buffer.buffer != nullptr && print_value(item, &buffer)) {
    update_offset(&buffer);
    const size_t size = buffer.offset + 1;
    if (buffer.hooks.reallocate != nullptr) {
      auto* printed = static_cast<unsigned char*>(buffer.hooks.reallocate(buffer.buffer, size));
      if (printed != nullptr) return printed;
    } else {
      auto* printed = static_cast<unsigned char*>(buffer.hooks.allocate(size));
      if (printed != nullptr) {
        std::memcpy(printed, buffer.buffer, size < buffer.length ? size : buffer.length);
        printed[buffer.offset] = '\0';
        buffer.hooks.deallocate(buffer.buffer);
        return printed;
      }
    }
  }
  if (buffer.buffer != nullptr) buffer.hooks.deallocate(buffer.buffer);
  return nullptr;
}

}  // namespace
}  // namespace jnode_detail

using namespace jnode_detail;

extern "C" {

char* jnode_Print(const jnode* item) {
  return reinterpret_cast<char*>(print(item, 1, &global_hooks));
}

char* jnode_PrintUnformatted(const jnode* item) {
  return reinterpret_cast<char*>(print(item, 0, &global_hooks));
}

char* jnode_PrintBuffered(const jnode* item, int prebuffer, jnode_bool fmt) {
  if (prebuffer < 0) return nullptr;
  printbuffer p{};
  p.buffer = static_cast<unsigned char*>(global_hooks.allocate(static_cast<size_t>(prebuffer)));
  if (p.buffer == nullptr) return nullptr;
  p.length = static_cast<size_t>(prebuffer);
  p.format = fmt;
  p.hooks = global_hooks;
  if (!print_value(item, &p)) {
    if (p.buffer != nullptr) p.hooks.deallocate(p.buffer);
    return nullptr;
  }
  return reinterpret_cast<char*>(p.buffer);
}

jnode_bool jnode_PrintPreallocated(const jnode* item, char* buffer, int length, jnode_bool format) {
  if (length < 0 || buffer == nullptr) return 0;
  printbuffer p{};
  p.buffer = reinterpret_cast<unsigned char*>(buffer);
  p.length = static_cast<size_t>(length);
  p.noalloc = 1;
  p.format = format;
  p.hooks = global_hooks;
  return print_value(item, &p);
}

}  // extern "C"
