// The jnode program's printer. A tree may be far deeper than any stack
// (editing builds depth the reader would refuse), so containers are walked
// with a stack of frames on the heap; sorted objects keep their members in
// one shared pool that grows and shrinks with that stack. Numbers are
// formatted by the library itself, one item at a time, so that they match
// its printers to the byte.
#include "printer.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace jnode_cli {

const char kColorKey[] = "\x1b[1;34m";
const char kColorString[] = "\x1b[32m";
const char kColorNumber[] = "\x1b[36m";
const char kColorLiteral[] = "\x1b[35m";
const char kColorReset[] = "\x1b[0m";

bool Text::grow(size_t more) {
  if (failed_) return false;
  // Room for `more` bytes and the NUL that c_str() and release() add.
  if (more > SIZE_MAX / 2 - size_ - 1) {
    failed_ = true;
    return false;
  }
  size_t capacity = capacity_ < 256 ? 256 : capacity_;
  while (capacity - size_ < more + 1) capacity *= 2;
  char* block = static_cast<char*>(jnode_malloc(capacity));
  if (block == nullptr) {
    failed_ = true;
    return false;
  }
  if (size_ != 0) std::memcpy(block, data_, size_);
  jnode_free(data_);
  data_ = block;
  capacity_ = capacity;
  return true;
}

void Text::repeat(char c, size_t count) {
  if (count >= capacity_ - size_ && !grow(count)) return;
  std::memset(data_ + size_, c, count);
  size_ += count;
}

const char* Text::c_str() {
  if (data_ == nullptr) return nullptr;
  data_[size_] = '\0';
  return data_;
}

char* Text::release() {
  if (failed_ || (data_ == nullptr && !grow(0))) return nullptr;
  data_[size_] = '\0';
  char* text = data_;
  data_ = nullptr;
  size_ = capacity_ = 0;
  return text;
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

int kind_of(const jnode* item) { return item->type & 0xFF; }

// The code point of the UTF-8 sequence at `p` (at most `left` bytes) and its
// length, or 0 when the bytes are not a valid sequence (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF).
size_t decode_utf8(const unsigned char* p, size_t left, uint32_t& code) {
  const unsigned char lead = p[0];
  size_t length;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (left < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const unsigned char next = p[i];
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
    code = (code << 6) | (next & 0x3Fu);
  }
  return length;
}

void put_u_escape(Text& out, uint32_t unit) {
  const char escape[6] = {'\\', 'u', kHex[(unit >> 12) & 15], kHex[(unit >> 8) & 15],
                          kHex[(unit >> 4) & 15], kHex[unit & 15]};
  out.append(escape, sizeof escape);
}

struct Frame {
  const jnode* next;  // the next child, when the members are not sorted
  size_t pool_begin;  // sorted members: pool[pool_begin, pool_end)
  size_t pool_next;
  size_t pool_end;
  bool object;
  bool sorted;
  bool any;  // a child has been printed
};

class Printer {
 public:
  Printer(const PrintStyle& style, Text& out) : style_(style), out_(out) {}

  PrintResult run(const jnode* root) {
    if (root == nullptr) return PrintResult::kUnprintable;
    if (!value(root)) return result_;
    while (!stack_.empty()) {
      Frame& frame = stack_.back();
      const jnode* child = take_next(frame);
      if (frame.any) after_child(frame, child != nullptr);
      if (child == nullptr) {
        close(frame);
        if (frame.sorted) pool_.resize(frame.pool_begin);
        stack_.pop_back();
        continue;
      }
      frame.any = true;
      if (!before_child(frame, child) || !value(child)) return result_;  // value() may push
    }
    return out_.failed() ? PrintResult::kNoMemory : result_;
  }

 private:
  const jnode* take_next(Frame& frame) {
    if (frame.sorted) return frame.pool_next < frame.pool_end ? pool_[frame.pool_next++] : nullptr;
    const jnode* child = frame.next;
    if (child != nullptr) frame.next = child->next;
    return child;
  }

  // Writes a scalar, or opens a container and pushes its frame.
  bool value(const jnode* item) {
    switch (kind_of(item)) {
      case jnode_Null:
        return literal("null", 4);
      case jnode_Bool:
        return item->valueint != 0 ? literal("true", 4) : literal("false", 5);
      case jnode_Int:
      case jnode_Number:
        return number(item);
      case jnode_String:
        if (style_.color) out_.append(kColorString, sizeof kColorString - 1);
        if (!string(item->valuestring)) return false;
        if (style_.color) out_.append(kColorReset, sizeof kColorReset - 1);
        return true;
      case jnode_Raw:
        if (item->valuestring == nullptr) return fail(PrintResult::kUnprintable);
        out_.append(item->valuestring, std::strlen(item->valuestring));
        return true;
      case jnode_Array:
      case jnode_Object:
        return open(item, kind_of(item) == jnode_Object);
      default:
        return fail(PrintResult::kUnprintable);
    }
  }

  bool fail(PrintResult result) {
    result_ = result;
    return false;
  }

  bool literal(const char* text, size_t length) {
    if (style_.color) out_.append(kColorLiteral, sizeof kColorLiteral - 1);
    out_.append(text, length);
    if (style_.color) out_.append(kColorReset, sizeof kColorReset - 1);
    return true;
  }

  bool number(const jnode* item) {
    // The library's own formatting of this one item; the longest number
    // text is far below the block.
    char text[64];
    if (!jnode_PrintPreallocated(item, text, sizeof text, 0)) {
      return fail(PrintResult::kUnprintable);
    }
    if (style_.color) out_.append(kColorNumber, sizeof kColorNumber - 1);
    out_.append(text, std::strlen(text));
    if (style_.color) out_.append(kColorReset, sizeof kColorReset - 1);
    return true;
  }

  // A quoted string with the library's escapes; with --ascii every
  // character above U+007F as \uXXXX (a surrogate pair above U+FFFF).
  bool string(const char* text) {
    out_.put('"');
    if (text != nullptr) {
      const auto* p = reinterpret_cast<const unsigned char*>(text);
      const size_t length = std::strlen(text);
      const unsigned char* const end = p + length;
      out_.reserve(length + 1);
      const unsigned char* run = p;
      for (p = next_special(p, end); p < end; p = next_special(p, end)) {
        out_.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
        const unsigned char c = *p;
        if (c >= 0x80) {
          uint32_t code = 0;
          const size_t taken = decode_utf8(p, static_cast<size_t>(end - p), code);
          if (taken == 0) return fail(PrintResult::kNotUtf8);
          if (code > 0xFFFF) {
            code -= 0x10000;
            put_u_escape(out_, 0xD800 + (code >> 10));
            put_u_escape(out_, 0xDC00 + (code & 0x3FF));
          } else {
            put_u_escape(out_, code);
          }
          p += taken;
        } else {
          escape(c);
          ++p;
        }
        run = p;
      }
      out_.append(reinterpret_cast<const char*>(run), static_cast<size_t>(end - run));
    }
    out_.put('"');
    return true;
  }

  // The first byte in [p, end) that is below 0x20, a quote or a backslash
  // (with --ascii also above 0x7F), or end; eight bytes at a time, where
  // the bit tests are exact about whether such a byte is among them.
  const unsigned char* next_special(const unsigned char* p, const unsigned char* end) const {
    constexpr uint64_t ones = 0x0101010101010101ULL;
    constexpr uint64_t highs = 0x8080808080808080ULL;
    const uint64_t high_mask = style_.ascii ? highs : 0;
    while (end - p >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      const uint64_t q = w ^ (ones * '"');
      const uint64_t b = w ^ (ones * '\\');
      const uint64_t found =
          ((((w - ones * 0x20) & ~w) | ((q - ones) & ~q) | ((b - ones) & ~b)) & highs) |
          (w & high_mask);
      if (found != 0) break;
      p += 8;
    }
    for (; p < end; ++p) {
      const unsigned char c = *p;
      if (c < 0x20 || c == '"' || c == '\\' || (c >= 0x80 && style_.ascii)) break;
    }
    return p;
  }

  void escape(unsigned char c) {
    char pair = 0;
    switch (c) {
      case '"':
      case '\\':
        pair = static_cast<char>(c);
        break;
      case '\b':
        pair = 'b';
        break;
      case '\f':
        pair = 'f';
        break;
      case '\n':
        pair = 'n';
        break;
      case '\r':
        pair = 'r';
        break;
      case '\t':
        pair = 't';
        break;
      default:
        put_u_escape(out_, c);
        return;
    }
    const char text[2] = {'\\', pair};
    out_.append(text, 2);
  }

  bool open(const jnode* item, bool object) {
    Frame frame{item->child, 0, 0, 0, object, false, false};
    if (object && style_.sort_keys && item->child != nullptr) {
      frame.sorted = true;
      frame.pool_begin = frame.pool_next = pool_.size();
      for (const jnode* child = item->child; child != nullptr; child = child->next) {
        pool_.push_back(child);
      }
      frame.pool_end = pool_.size();
      std::stable_sort(pool_.begin() + static_cast<ptrdiff_t>(frame.pool_begin), pool_.end(),
                       [](const jnode* a, const jnode* b) {
                         return std::strcmp(a->string != nullptr ? a->string : "",
                                            b->string != nullptr ? b->string : "") < 0;
                       });
    }
    stack_.push_back(frame);
    if (object && style_.layout == Layout::kFormatted) {
      out_.append("{\n", 2);
    } else {
      out_.put(object ? '{' : '[');
    }
    return true;
  }

  void line_break(size_t level) {
    out_.put('\n');
    if (style_.tab) {
      out_.repeat('\t', level);
    } else {
      out_.repeat(' ', level * static_cast<size_t>(style_.indent));
    }
  }

  bool key(const jnode* member) {
    if (style_.color) out_.append(kColorKey, sizeof kColorKey - 1);
    if (!string(member->string)) return false;
    if (style_.color) out_.append(kColorReset, sizeof kColorReset - 1);
    return true;
  }

  void after_child(const Frame& frame, bool more) {
    if (style_.layout == Layout::kFormatted) {
      if (frame.object) {
        out_.append(more ? ",\n" : "\n", more ? 2 : 1);
      } else if (more) {
        out_.append(", ", 2);
      }
    } else if (more) {
      out_.put(',');
    }
  }

  bool before_child(const Frame& frame, const jnode* child) {
    const size_t depth = stack_.size();
    switch (style_.layout) {
      case Layout::kFormatted:
        if (!frame.object) return true;
        out_.repeat('\t', depth);
        if (!key(child)) return false;
        out_.append(":\t", 2);
        return true;
      case Layout::kCompact:
        if (!frame.object) return true;
        if (!key(child)) return false;
        out_.put(':');
        return true;
      case Layout::kIndented:
        line_break(depth);
        if (!frame.object) return true;
        if (!key(child)) return false;
        out_.append(": ", 2);
        return true;
    }
    return true;
  }

  void close(const Frame& frame) {
    const size_t depth = stack_.size();
    if (style_.layout == Layout::kFormatted && frame.object) {
      out_.repeat('\t', depth - 1);
    } else if (style_.layout == Layout::kIndented && frame.any) {
      line_break(depth - 1);
    }
    out_.put(frame.object ? '}' : ']');
  }

  const PrintStyle& style_;
  Text& out_;
  std::vector<Frame> stack_;
  std::vector<const jnode*> pool_;
  PrintResult result_ = PrintResult::kOk;
};

}  // namespace

PrintResult print_json(const jnode* tree, const PrintStyle& style, Text& out) {
  try {
    Printer printer(style, out);
    const PrintResult result = printer.run(tree);
    return result == PrintResult::kOk && out.failed() ? PrintResult::kNoMemory : result;
  } catch (const std::bad_alloc&) {
    return PrintResult::kNoMemory;
  }
}

}  // namespace jnode_cli
