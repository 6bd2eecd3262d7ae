// The commands that take files one at a time: check, fmt, min and get. Each
// file is read, checked and printed on its own, so one invalid file among
// several is reported and the others are still done.
#include <cstring>

#include "cli.h"
#include "jnode/patch.h"

namespace jnode_cli {
namespace {

// The operands to read: standard input when there are none.
std::vector<std::string> files_or_stdin(const Options& options) {
  if (options.operands.empty()) return {"-"};
  return options.operands;
}

bool reads_stdin_once(const char* command, const std::vector<std::string>& files) {
  size_t readers = 0;
  for (const std::string& file : files) readers += file == "-" ? 1 : 0;
  if (readers > 1) {
    usage_error(command, "standard input (-) can be read only once");
    return false;
  }
  return true;
}

bool in_place_needs_files(const char* command, const Options& options,
                          const std::vector<std::string>& files) {
  if (!options.in_place) return true;
  for (const std::string& file : files) {
    if (file == "-") {
      usage_error(command, "-i needs files, not standard input");
      return false;
    }
  }
  return true;
}

// A pointer is "" or "/"-separated tokens whose "~" is always "~0" or "~1".
bool is_pointer_text(const std::string& pointer) {
  if (!pointer.empty() && pointer[0] != '/') return false;
  for (size_t i = 0; i < pointer.size(); ++i) {
    if (pointer[i] == '~' && (i + 1 == pointer.size() || (pointer[i + 1] != '0' &&
                                                          pointer[i + 1] != '1'))) {
      return false;
    }
  }
  return true;
}

// Past the blanks and comments at `p`; the reader has already accepted the
// text, so every comment found here is closed.
const char* skip_blanks(const char* p, const char* end) {
  while (p < end) {
    if (static_cast<unsigned char>(*p) <= 0x20) {
      ++p;
    } else if (end - p >= 2 && p[0] == '/' && p[1] == '/') {
      const void* line_feed = std::memchr(p + 2, '\n', static_cast<size_t>(end - p - 2));
      p = line_feed != nullptr ? static_cast<const char*>(line_feed) + 1 : end;
    } else if (end - p >= 2 && p[0] == '/' && p[1] == '*') {
      p += 2;
      while (p < end && !(p[0] == '*' && end - p >= 2 && p[1] == '/')) ++p;
      p = p < end ? p + 2 : end;
    } else {
      break;
    }
  }
  return p;
}

// Minifies text the reader accepted: blanks and comments outside strings
// go, and so does a comma before ] or } (a trailing comma the reader was
// allowed to take); every other token stays byte for byte.
void minify(const char* text, size_t length, Text& out) {
  const char* p = text;
  const char* const end = text + length;
  if (length >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
  while (p < end) {
    const char* const token = skip_blanks(p, end);
    if (token == end) break;
    p = token;
    if (*p == '"') {
      const char* q = p + 1;
      while (q < end && *q != '"') q += *q == '\\' && q + 1 < end ? 2 : 1;
      if (q < end) ++q;
      out.append(p, static_cast<size_t>(q - p));
      p = q;
    } else if (*p == ',') {
      const char* const next = skip_blanks(p + 1, end);
      if (next == end || (*next != ']' && *next != '}')) out.put(',');
      p = next;
    } else {
      const char* q = p + 1;
      while (q < end && static_cast<unsigned char>(*q) > 0x20 && *q != '"' && *q != ',' &&
             *q != '/') {
        ++q;
      }
      out.append(p, static_cast<size_t>(q - p));
      p = q;
    }
  }
}

}  // namespace

Status run_check(int argc, char** argv) {
  Options options;
  if (!parse_options("check", argc, argv, 2, kReaderOptions, options)) return kFailure;
  const std::vector<std::string> files = files_or_stdin(options);
  if (!reads_stdin_once("check", files)) return kFailure;
  Status status = kOk;
  for (const std::string& file : files) {
    Input input;
    Tree tree;
    status = worse(status, load_tree(file, options, input, tree));
  }
  return status;
}

Status run_fmt(int argc, char** argv) {
  Options options;
  if (!parse_options("fmt", argc, argv, 2, kReaderOptions | kLayoutOptions | kInPlace, options)) {
    return kFailure;
  }
  const std::vector<std::string> files = files_or_stdin(options);
  if (!reads_stdin_once("fmt", files) || !in_place_needs_files("fmt", options, files)) {
    return kFailure;
  }
  Status status = kOk;
  for (const std::string& file : files) {
    Input input;
    Tree tree;
    const Status loaded = load_tree(file, options, input, tree, options.in_place);
    if (loaded != kOk) {
      status = worse(status, loaded);
      continue;
    }
    input.discard();  // a large file's text and its printed form need not coexist
    status = worse(status, print_and_emit(tree.get(), options, input.name(), file));
  }
  return status;
}

Status run_min(int argc, char** argv) {
  Options options;
  if (!parse_options("min", argc, argv, 2, kReaderOptions | kInPlace, options)) return kFailure;
  const std::vector<std::string> files = files_or_stdin(options);
  if (!reads_stdin_once("min", files) || !in_place_needs_files("min", options, files)) {
    return kFailure;
  }
  Status status = kOk;
  for (const std::string& file : files) {
    Input input;
    if (!input.load(file, options.max_input, options.in_place)) {
      status = kFailure;
      continue;
    }
    // The text is checked first; then its tokens are copied as written.
    Status parsed = kOk;
    Tree tree(parse_input(input, options.parse_flags | JNODE_PARSE_COMMENTS, nullptr, &parsed));
    if (tree.get() == nullptr) {
      status = worse(status, parsed);
      continue;
    }
    tree.reset(nullptr);
    // A NUL the lenient reader let through inside a string cannot be
    // written back as strict JSON.
    if (std::memchr(input.data(), '\0', input.size()) != nullptr) {
      report(input.name(), "a NUL byte in the text; min cannot keep it");
      status = worse(status, kInvalid);
      continue;
    }
    Text text;
    minify(input.data(), input.size(), text);
    if (text.failed()) {
      report(input.name(), "out of memory");
      status = kFailure;
      continue;
    }
    input.discard();
    const char* minified = text.c_str();
    const size_t length = text.size();
    // The lenient reader takes tokens strict JSON has not (such as +1 or raw
    // control bytes in strings); min keeps tokens, so it refuses those.
    if ((options.parse_flags & JNODE_PARSE_STRICT) == 0) {
      Tree strict(jnode_ParseWithFlags(minified, length, nullptr, JNODE_PARSE_STRICT));
      if (strict.get() == nullptr) {
        const char* reason = jnode_GetErrorMessage();
        report(input.name(), std::string("not strict JSON once minified (") +
                                 (reason != nullptr ? reason : "invalid JSON") +
                                 "); min copies tokens as written, fmt --compact rewrites them");
        status = worse(status, kInvalid);
        continue;
      }
    }
    status = worse(status, emit(minified, length, options.in_place, file));
  }
  return status;
}

Status run_get(int argc, char** argv) {
  Options options;
  if (!parse_options("get", argc, argv, 2, kReaderOptions | kLayoutOptions | kRawOutput,
                     options)) {
    return kFailure;
  }
  if (options.operands.empty() || options.operands.size() > 2) {
    return usage_error("get", "needs [FILE] POINTER");
  }
  const std::string file = options.operands.size() == 2 ? options.operands[0] : "-";
  const std::string& pointer = options.operands.back();
  if (!is_pointer_text(pointer)) {
    return usage_error("get", "'" + pointer + "' is not a JSON Pointer (\"\" or /token/...)");
  }
  Input input;
  Tree tree;
  const Status loaded = load_tree(file, options, input, tree);
  if (loaded != kOk) return loaded;
  const jnode* value = jnode_PointerGet(tree.get(), pointer.c_str());
  if (value == nullptr) {
    report(input.name(), "no value at '" + pointer + "'");
    return kInvalid;
  }
  if (options.raw) {
    if (const char* text = jnode_GetStringValue(value)) return emit(text, std::strlen(text), false, "");
    options.layout = Layout::kCompact;
  }
  return print_and_emit(value, options, input.name(), std::string());
}

}  // namespace jnode_cli
