// The commands that take files one at a time: check, fmt, min and get. Each
// file is read, checked and printed on its own, so one invalid file among
// several is reported and the others are still done. check reads through an
// event stream, 64 KiB at a time, so that its memory stays flat; with
// --lines, check, fmt and min take a sequence of values.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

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

constexpr size_t kPiece = 64 * 1024;

// One input read a piece at a time: a file or standard input ("-").
class PieceReader {
 public:
  explicit PieceReader(const std::string& path)
      : name_(path == "-" ? "<stdin>" : path),
        standard_input_(path == "-"),
        fd_(standard_input_ ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) report(name_, std::strerror(errno));
  }
  PieceReader(const PieceReader&) = delete;
  PieceReader& operator=(const PieceReader&) = delete;
  ~PieceReader() {
    if (fd_ >= 0 && !standard_input_) close(fd_);
  }
  bool opened() const { return fd_ >= 0; }
  const std::string& name() const { return name_; }
  // The next piece's length (0 at the end), or -1 after reporting a failure.
  ssize_t next(char* buffer) {
    for (;;) {
      const ssize_t got = read(fd_, buffer, kPiece);
      if (got >= 0) return got;
      if (errno != EINTR) {
        report(name_, std::strerror(errno));
        return -1;
      }
    }
  }

 private:
  std::string name_;
  bool standard_input_;
  int fd_;
};

// Reports a stream's failure as FILE:LINE:COLUMN (lines after `line_base`
// earlier ones); out of memory as the program's failure.
Status report_stream_failure(const jnode_Stream* stream, const std::string& name,
                             size_t line_base) {
  size_t line = 1;
  size_t column = 1;
  const char* message = jnode_StreamError(stream, nullptr, &line, &column);
  if (message == nullptr || std::strcmp(message, "out of memory") == 0) {
    report(name, "out of memory");
    return kFailure;
  }
  std::fprintf(stderr, "%s:%zu:%zu: error: %s\n", name.c_str(), line_base + line, column, message);
  return kInvalid;
}

size_t count_line_feeds(const char* p, const char* end) {
  size_t n = 0;
  while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p))))) {
    ++n;
    ++p;
  }
  return n;
}

// check of one input through an event stream that builds nothing. With
// --lines a failed value is reported and a new stream starts after the
// line feed that follows the failure.
Status check_streamed(const std::string& path, const Options& options) {
  PieceReader input(path);
  if (!input.opened()) return kFailure;
  const unsigned flags = options.parse_flags | (options.lines ? JNODE_STREAM_MULTIPLE : 0u);
  std::unique_ptr<char[]> buffer(new char[kPiece]);
  Status status = kOk;
  jnode_Stream* stream = jnode_CreateEventStream(flags, nullptr, nullptr);
  size_t read_before = 0;   // bytes before the current piece
  size_t lines_before = 0;  // line feeds before the current piece
  size_t stream_start = 0;  // offset of the stream's first byte
  size_t stream_lines = 0;  // line feeds before it
  bool skipping = false;    // dropping the rest of a failed value's line
  for (;;) {
    if (stream == nullptr) {
      report(input.name(), "out of memory");
      status = kFailure;
      break;
    }
    const ssize_t got = input.next(buffer.get());
    if (got < 0) {
      status = kFailure;
      break;
    }
    if (got == 0) {
      if (!skipping && jnode_StreamFinish(stream) != jnode_StreamOk) {
        status = worse(status, report_stream_failure(stream, input.name(), stream_lines));
      }
      break;
    }
    const char* p = buffer.get();
    const char* const end = p + got;
    while (p < end) {
      if (skipping) {
        const void* line_feed = std::memchr(p, '\n', static_cast<size_t>(end - p));
        if (line_feed == nullptr) break;
        p = static_cast<const char*>(line_feed) + 1;
        skipping = false;
        jnode_DeleteStream(stream);
        stream = jnode_CreateEventStream(flags, nullptr, nullptr);
        if (stream == nullptr) break;
        stream_start = read_before + static_cast<size_t>(p - buffer.get());
        stream_lines = lines_before + count_line_feeds(buffer.get(), p);
      }
      if (jnode_StreamFeed(stream, p, static_cast<size_t>(end - p)) == jnode_StreamOk) break;
      status = worse(status, report_stream_failure(stream, input.name(), stream_lines));
      if (!options.lines || status == kFailure) break;
      // Go on after the failure's line; a failure in an earlier piece
      // drops the rest of this piece's first line.
      size_t offset = 0;
      jnode_StreamError(stream, &offset, nullptr, nullptr);
      const size_t at = stream_start + offset;
      p = at > read_before ? buffer.get() + (at - read_before) : buffer.get();
      if (p > end) p = end;
      skipping = true;
    }
    if (stream == nullptr) {
      report(input.name(), "out of memory");
      status = kFailure;
      break;
    }
    if ((status != kOk && !options.lines) || status == kFailure) break;
    read_before += static_cast<size_t>(got);
    lines_before += count_line_feeds(buffer.get(), end);
  }
  jnode_DeleteStream(stream);
  return status;
}

// fmt and min with --lines: every value of the input through a tree stream,
// printed as it completes.
Status print_lines(const std::string& path, const Options& options) {
  PieceReader input(path);
  if (!input.opened()) return kFailure;
  jnode_Stream* stream = jnode_CreateStream(options.parse_flags | JNODE_STREAM_MULTIPLE);
  if (stream == nullptr) {
    report(input.name(), "out of memory");
    return kFailure;
  }
  std::unique_ptr<char[]> buffer(new char[kPiece]);
  Status status = kOk;
  for (bool done = false; !done && status == kOk;) {
    const ssize_t got = input.next(buffer.get());
    int fed = jnode_StreamOk;
    if (got < 0) {
      status = kFailure;
      break;
    }
    if (got == 0) {
      fed = jnode_StreamFinish(stream);
      done = true;
    } else {
      fed = jnode_StreamFeed(stream, buffer.get(), static_cast<size_t>(got));
    }
    for (jnode* value; status == kOk && (value = jnode_StreamNext(stream)) != nullptr;) {
      jnpp::tree tree(value);
      status = worse(status, print_and_emit(tree.get(), options, input.name(), std::string()));
    }
    if (fed != jnode_StreamOk && status == kOk) {
      status = report_stream_failure(stream, input.name(), 0);
    }
  }
  jnode_DeleteStream(stream);
  return status;
}

}  // namespace

Status run_check(int argc, char** argv) {
  Options options;
  if (!parse_options("check", argc, argv, 2, kReaderOptions | kLines, options)) return kFailure;
  const std::vector<std::string> files = files_or_stdin(options);
  if (!reads_stdin_once("check", files)) return kFailure;
  Status status = kOk;
  for (const std::string& file : files) {
    // An explicit --max-input keeps the bounded whole read it names.
    if (options.max_input_given && !options.lines) {
      Input input;
      jnpp::tree tree;
      status = worse(status, load_tree(file, options, input, tree));
    } else {
      status = worse(status, check_streamed(file, options));
    }
  }
  return status;
}

Status run_fmt(int argc, char** argv) {
  Options options;
  if (!parse_options("fmt", argc, argv, 2, kReaderOptions | kLayoutOptions | kInPlace | kLines,
                     options)) {
    return kFailure;
  }
  options.parse_flags = keeping_literals(options.parse_flags);
  const std::vector<std::string> files = files_or_stdin(options);
  if (!reads_stdin_once("fmt", files) || !in_place_needs_files("fmt", options, files)) {
    return kFailure;
  }
  Status status = kOk;
  for (const std::string& file : files) {
    if (options.lines) {
      status = worse(status, print_lines(file, options));
      continue;
    }
    Input input;
    jnpp::tree tree;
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
  if (!parse_options("min", argc, argv, 2, kReaderOptions | kInPlace | kLines, options)) {
    return kFailure;
  }
  const std::vector<std::string> files = files_or_stdin(options);
  if (!reads_stdin_once("min", files) || !in_place_needs_files("min", options, files)) {
    return kFailure;
  }
  Status status = kOk;
  for (const std::string& file : files) {
    if (options.lines) {
      // Each value rewritten compact: a value's tokens are not kept apart
      // from the stream's pieces.
      Options compact = options;
      compact.layout = Layout::kCompact;
      compact.parse_flags |= JNODE_PARSE_COMMENTS;
      status = worse(status, print_lines(file, compact));
      continue;
    }
    Input input;
    if (!input.load(file, options.max_input, options.in_place)) {
      status = kFailure;
      continue;
    }
    // The text is checked first; then its tokens are copied as written.
    Status parsed = kOk;
    jnpp::tree tree(
        parse_input(input, options.parse_flags | JNODE_PARSE_COMMENTS, nullptr, &parsed));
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
      jnpp::tree strict(jnode_ParseWithFlags(minified, length, nullptr, JNODE_PARSE_STRICT));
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
  jnpp::tree tree;
  options.parse_flags = keeping_literals(options.parse_flags);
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
