// The jnode program's printer: one walk over a tree, with an explicit stack
// instead of recursion, that writes the library's three layouts and the
// program's own variations of them (a tab per level, members sorted by key,
// ASCII-only text, ANSI colours). Without a variation it gives the very
// bytes the library's printers give.
#ifndef JNODE_TOOLS_PRINTER_H
#define JNODE_TOOLS_PRINTER_H

#include <cstddef>
#include <cstring>

#include "jnode/jnode.h"

namespace jnode_cli {

// A growing block of text from the library's allocator, so that a finished
// text can be handed on as the library's printers hand theirs (released with
// jnode_free). A failed growth is remembered: later appends do nothing.
class Text {
 public:
  Text() = default;
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  ~Text() { jnode_free(data_); }

  void append(const char* text, size_t length) {
    if (length >= capacity_ - size_ && !grow(length)) return;
    if (length != 0) std::memcpy(data_ + size_, text, length);
    size_ += length;
  }
  void put(char c) {
    if (capacity_ - size_ < 2 && !grow(1)) return;
    data_[size_++] = c;
  }
  void repeat(char c, size_t count);
  // Room for `more` bytes beyond the text, so that appends need not grow.
  void reserve(size_t more) {
    if (more >= capacity_ - size_) grow(more);
  }

  bool failed() const { return failed_; }
  size_t size() const { return size_; }
  // The text so far, NUL-terminated; null before anything was written.
  const char* c_str();
  // The text, NUL-terminated, for the caller to release with jnode_free;
  // null after a failed growth. The object is empty afterwards.
  char* release();

 private:
  bool grow(size_t more);

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool failed_ = false;
};

// How a command prints the JSON it produces.
enum class Layout {
  kFormatted,  // the library's default: tabs and newlines inside objects
  kCompact,    // no whitespace at all
  kIndented,   // one element per line, `indent` spaces (or a tab) per level
};

struct PrintStyle {
  Layout layout = Layout::kFormatted;
  int indent = 0;          // spaces per level in the indented layout
  bool tab = false;        // the indented layout with one tab per level
  bool sort_keys = false;  // members in byte order of their keys, stable
  bool ascii = false;      // every character above U+007F as \uXXXX
  bool color = false;      // ANSI colours for keys, strings, numbers, literals
};

enum class PrintResult {
  kOk,
  kNoMemory,
  kNotUtf8,      // --ascii met a string that is not valid UTF-8
  kUnprintable,  // an item of no kind, or a raw item without text
};

// Appends the text of `tree` (no final newline) to `out`.
PrintResult print_json(const jnode* tree, const PrintStyle& style, Text& out);

// The escape sequences of the colours, for tests and the manual.
extern const char kColorKey[];
extern const char kColorString[];
extern const char kColorNumber[];
extern const char kColorLiteral[];
extern const char kColorReset[];

}  // namespace jnode_cli

#endif  // JNODE_TOOLS_PRINTER_H
