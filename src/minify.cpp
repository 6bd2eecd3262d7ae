// The in-place minifier: drops whitespace and comments outside strings and
// keeps every string literal byte for byte. It accepts any text, valid JSON
// or not, and never allocates: the write cursor trails the read cursor.
#include "internal.h"

namespace jnode_detail {
namespace {

// Past "//", the rest of the line and its newline; stops on the NUL.
void skip_oneline_comment(char** input) {
  char* p = *input + 2;
  while (*p != '\0' && *p != '\n') ++p;
  if (*p == '\n') ++p;
  *input = p;
}

// Past "/*" and up to and including the next "*/"; an open comment runs to
// the NUL. The search starts after the opener, so "/*/" stays open.
void skip_multiline_comment(char** input) {
  char* p = *input + 2;
  while (*p != '\0' && !(p[0] == '*' && p[1] == '/')) ++p;
  if (*p != '\0') p += 2;
  *input = p;
}

// Copies a string literal through its closing quote. A backslash takes the
// byte after it along, so an escaped quote or backslash never ends the text.
void minify_string(char** input, char** output) {
  char* in = *input;
  char* out = *output;
  *out++ = *in++;
  while (*in != '\0') {
    const char c = *in;
    *out = c;
    if (c == '"') {
      ++in;
      ++out;
      break;
    }
    if (c == '\\' && in[1] != '\0') {
      *++out = *++in;
    }
    ++in;
    ++out;
  }
  *input = in;
  *output = out;
}

}  // namespace
}  // namespace jnode_detail

extern "C" void jnode_Minify(char* json) {
  using namespace jnode_detail;
  if (json == nullptr) return;
  char* into = json;
  while (*json != '\0') {
    switch (*json) {
      case ' ':
      case '\t':
      case '\r':
      case '\n':
        ++json;
        break;
      case '/':
        if (json[1] == '/') {
          skip_oneline_comment(&json);
        } else if (json[1] == '*') {
          skip_multiline_comment(&json);
        } else {
          ++json;
        }
        break;
      case '"':
        minify_string(&json, &into);
        break;
      default:
        *into++ = *json++;
    }
  }
  *into = '\0';
}
