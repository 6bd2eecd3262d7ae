// Input and output of the jnode program: whole files read once into one
// block (parsed in place, never copied; pipes and devices only up to a
// limit), the error lines, the one-value-per-file rule, printing through the
// program's printer, standard output, and the in-place rewrite through a
// temporary file renamed over the original.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli.h"

namespace jnode_cli {

void report(const std::string& what, const std::string& reason) {
  std::fprintf(stderr, "jnode: %s: %s\n", what.c_str(), reason.c_str());
}

Input::~Input() { std::free(data_); }

void Input::discard() {
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
}

bool Input::load(const std::string& path, size_t max_input, bool regular_only) {
  const bool standard_input = path == "-";
  path_ = path;
  name_ = standard_input ? "<stdin>" : path;
  // Without blocking, opening a FIFO waits for no writer; nothing is read
  // before the kind of file is known.
  const int fd = standard_input ? STDIN_FILENO
                                : open(path.c_str(), O_RDONLY | O_CLOEXEC |
                                                         (regular_only ? O_NONBLOCK : 0));
  if (fd < 0) {
    report(name_, std::strerror(errno));
    return false;
  }
  struct stat info;
  const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (regular_only && !regular) {
    if (!standard_input) close(fd);
    report(name_, "not a regular file");
    return false;
  }
  // A regular file is read into a block of its size (plus the NUL and one
  // byte to see the end); pipes, devices and growing files double the block
  // up to the limit.
  size_t limit = max_input < SIZE_MAX / 4 ? max_input : SIZE_MAX / 4;
  size_t capacity = 64 * 1024;
  if (regular && info.st_size >= 0 &&
      static_cast<unsigned long long>(info.st_size) < SIZE_MAX / 4) {
    capacity = static_cast<size_t>(info.st_size) + 2;
    if (limit < capacity - 2) limit = capacity - 2;
  }
  if (capacity > limit + 2) capacity = limit + 2;
  std::string failure;
  char* data = static_cast<char*>(std::malloc(capacity));
  size_t size = 0;
  if (data == nullptr) failure = std::strerror(ENOMEM);
  while (failure.empty()) {
    if (size > limit) {
      failure = "more than " + std::to_string(limit) + " bytes to read (see --max-input)";
      break;
    }
    if (capacity - size < 2) {
      const size_t wanted = capacity * 2 < limit + 2 ? capacity * 2 : limit + 2;
      char* grown = static_cast<char*>(std::realloc(data, wanted));
      if (grown == nullptr) {
        failure = std::strerror(ENOMEM);
        break;
      }
      data = grown;
      capacity = wanted;
    }
    const ssize_t got = read(fd, data + size, capacity - size - 1);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      failure = std::strerror(errno);
      break;
    }
    size += static_cast<size_t>(got);
  }
  if (!standard_input) close(fd);
  if (!failure.empty()) {
    std::free(data);
    report(name_, failure);
    return false;
  }
  data[size] = '\0';
  std::free(data_);
  data_ = data;
  size_ = size;
  return true;
}

namespace {

constexpr const char kOutOfMemory[] = "out of memory";

}  // namespace

namespace {

// The 1-based line and byte column of `at` in `text`, as the reader counts.
void locate(const char* text, const char* at, size_t& line, size_t& column) {
  line = 1;
  const char* line_start = text;
  for (const char* p = text; p < at; ++p) {
    if (*p == '\n') {
      ++line;
      line_start = p + 1;
    }
  }
  column = static_cast<size_t>(at - line_start) + 1;
}

void report_at(const Input& input, const char* at, const char* message) {
  size_t line = 1;
  size_t column = 1;
  locate(input.data(), at, line, column);
  std::fprintf(stderr, "%s:%zu:%zu: error: %s\n", input.name().c_str(), line, column, message);
}

// After a value the lenient reader accepted, the first byte that is neither
// blank (0x00 to 0x20, as that reader counts) nor, with `comments`, inside a
// comment; `end` when there is none. An unterminated block comment gives its
// opening slash and sets `unterminated`.
const char* after_blanks(const char* p, const char* end, bool comments, bool& unterminated) {
  unterminated = false;
  while (p < end) {
    if (static_cast<unsigned char>(*p) <= 0x20) {
      ++p;
    } else if (comments && end - p >= 2 && p[0] == '/' && p[1] == '/') {
      const void* line_feed = std::memchr(p + 2, '\n', static_cast<size_t>(end - p - 2));
      p = line_feed != nullptr ? static_cast<const char*>(line_feed) + 1 : end;
    } else if (comments && end - p >= 2 && p[0] == '/' && p[1] == '*') {
      const char* q = p + 2;
      while (q < end && !(q[0] == '*' && end - q >= 2 && q[1] == '/')) ++q;
      if (q >= end) {
        unterminated = true;
        return p;
      }
      p = q + 2;
    } else {
      return p;
    }
  }
  return end;
}

}  // namespace

jnode* parse_input(const Input& input, unsigned flags, const char** end, Status* status) {
  const char* value_end = nullptr;
  jnode* tree = jnode_ParseWithFlags(input.data(), input.size(), &value_end, flags);
  if (tree != nullptr) {
    if (end != nullptr) *end = value_end;
    if ((flags & JNODE_PARSE_STRICT) != 0) return tree;
    // The lenient reader stops after the value; one value per file holds in
    // every mode, so a second one is not silently dropped.
    bool unterminated = false;
    const char* rest = after_blanks(value_end, input.data() + input.size(),
                                    (flags & JNODE_PARSE_COMMENTS) != 0, unterminated);
    if (rest == input.data() + input.size()) return tree;
    jnode_Delete(tree);
    report_at(input, rest, unterminated ? "unterminated comment" : "text after the value");
    if (status != nullptr) *status = kInvalid;
    return nullptr;
  }
  const char* message = jnode_GetErrorMessage();
  if (message != nullptr && std::strcmp(message, kOutOfMemory) == 0) {
    report(input.name(), kOutOfMemory);
    if (status != nullptr) *status = kFailure;
    return nullptr;
  }
  size_t line = 1;
  size_t column = 1;
  jnode_GetErrorLocation(&line, &column);
  std::fprintf(stderr, "%s:%zu:%zu: error: %s\n", input.name().c_str(), line, column,
               message != nullptr ? message : "invalid JSON");
  if (status != nullptr) *status = kInvalid;
  return nullptr;
}

Status load_tree(const std::string& path, unsigned flags, Input& input, Tree& tree) {
  if (!input.load(path)) return kFailure;
  Status status = kOk;
  tree.reset(parse_input(input, flags, nullptr, &status));
  return status;
}

Status load_tree(const std::string& path, const Options& options, Input& input, Tree& tree,
                 bool rewritten) {
  if (!input.load(path, options.max_input, rewritten)) return kFailure;
  Status status = kOk;
  tree.reset(parse_input(input, options.parse_flags, nullptr, &status));
  return status;
}

PrintStyle print_style(const Options& options) {
  PrintStyle style;
  style.layout = options.layout;
  style.indent = options.indent;
  style.tab = options.tab;
  style.sort_keys = options.sort_keys;
  style.ascii = options.ascii;
  if (!options.in_place) {
    if (options.color == ColorWhen::kAlways) {
      style.color = true;
    } else if (options.color == ColorWhen::kAuto) {
      const char* no_color = std::getenv("NO_COLOR");
      style.color = isatty(STDOUT_FILENO) == 1 && (no_color == nullptr || *no_color == '\0');
    }
  }
  return style;
}

namespace {

// The text of `tree`, or null after reporting why not; `status` tells
// invalid text (--ascii and a string that is not UTF-8) from a failure.
char* print_text(const jnode* tree, const Options& options, const std::string& name,
                 Status& status) {
  Text text;
  const PrintResult result = print_json(tree, print_style(options), text);
  status = kFailure;
  switch (result) {
    case PrintResult::kOk:
      if (char* done = text.release()) {
        status = kOk;
        return done;
      }
      report(name, kOutOfMemory);
      return nullptr;
    case PrintResult::kNoMemory:
      report(name, kOutOfMemory);
      return nullptr;
    case PrintResult::kNotUtf8:
      report(name, "a string that is not valid UTF-8; --ascii cannot write it");
      status = kInvalid;
      return nullptr;
    case PrintResult::kUnprintable:
      break;
  }
  report(name, "cannot print the result");
  return nullptr;
}

}  // namespace

char* print_tree(const jnode* tree, const Options& options, const std::string& name) {
  Status status = kOk;
  return print_text(tree, options, name, status);
}

Status print_and_emit(const jnode* tree, const Options& options, const std::string& name,
                      const std::string& path) {
  Status status = kOk;
  char* text = print_text(tree, options, name, status);
  if (text == nullptr) return status;
  status = emit(text, std::strlen(text), options.in_place, path);
  jnode_free(text);
  return status;
}

Status emit(const char* text, size_t length, bool in_place, const std::string& path) {
  if (in_place) {
    const std::string failure = rewrite_file(path, text, length);
    if (failure.empty()) return kOk;
    report(path, failure);
    return kFailure;
  }
  if (std::fwrite(text, 1, length, stdout) != length || std::fputc('\n', stdout) == EOF) {
    report("<stdout>", std::strerror(errno));
    return kFailure;
  }
  return kOk;
}

namespace {

// Writes all of `text`; false with errno set on failure.
bool write_all(int fd, const char* text, size_t length) {
  while (length > 0) {
    const size_t chunk = length < (1u << 30) ? length : (1u << 30);
    const ssize_t done = write(fd, text, chunk);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text += done;
    length -= static_cast<size_t>(done);
  }
  return true;
}

std::string with_errno(const char* what) { return std::string(what) + std::strerror(errno); }

// While a temporary file exists, a signal that ends the program removes it
// first; a file size limit makes the write fail instead of ending the
// program, so the ordinary cleanup runs.
char pending_temporary[PATH_MAX + 16];
volatile sig_atomic_t temporary_pending = 0;

extern "C" void remove_temporary_and_end(int signal_number) {
  if (temporary_pending != 0) unlink(pending_temporary);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

class TemporaryGuard {
 public:
  TemporaryGuard() {
    sigemptyset(&ending_);
    struct sigaction action {};
    action.sa_handler = remove_temporary_and_end;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kEnding; ++i) {
      sigaddset(&ending_, kSignals[i]);
      sigaction(kSignals[i], &action, &saved_[i]);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &saved_[kEnding]);
  }
  ~TemporaryGuard() {
    forget();
    for (size_t i = 0; i < kEnding; ++i) sigaction(kSignals[i], &saved_[i], nullptr);
    sigaction(SIGXFSZ, &saved_[kEnding], nullptr);
  }
  TemporaryGuard(const TemporaryGuard&) = delete;
  TemporaryGuard& operator=(const TemporaryGuard&) = delete;

  // mkostemp on `name` with the ending signals held back until the handler
  // knows the file it made.
  int create(std::string& name) {
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &ending_, &previous);
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    const int saved_errno = errno;
    if (fd >= 0 && name.size() < sizeof pending_temporary) {
      std::memcpy(pending_temporary, name.c_str(), name.size() + 1);
      temporary_pending = 1;
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    errno = saved_errno;
    return fd;
  }
  void forget() { temporary_pending = 0; }

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  static constexpr size_t kEnding = sizeof kSignals / sizeof kSignals[0];
  sigset_t ending_;
  struct sigaction saved_[kEnding + 1];
};

}  // namespace

std::string rewrite_file(const std::string& given, const char* text, size_t length) {
  // Through a symbolic link the file it names is rewritten; the link stays.
  std::string path = given;
  if (char* resolved = realpath(given.c_str(), nullptr)) {
    path = resolved;
    std::free(resolved);
  }
  struct stat original;
  if (stat(path.c_str(), &original) != 0) return std::strerror(errno);
  if (!S_ISREG(original.st_mode)) return "not a regular file";

  const size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // The temporary name tells whose it is; when that would pass the longest
  // name the folder takes, a short one does.
  std::string temporary = folder + "/." + base + ".XXXXXX";
  const long longest_name = pathconf(folder.c_str(), _PC_NAME_MAX);
  const std::string short_temporary = folder + "/.jnode.XXXXXX";
  if (base.size() + 8 > static_cast<size_t>(longest_name > 0 ? longest_name : 255)) {
    temporary = short_temporary;
  }
  TemporaryGuard guard;
  int fd = guard.create(temporary);
  if (fd < 0 && errno == ENAMETOOLONG) {
    temporary = short_temporary;
    fd = guard.create(temporary);
  }
  if (fd < 0) return with_errno(("cannot create a file in " + folder + ": ").c_str());

  std::string failure;
  if (!write_all(fd, text, length) || !write_all(fd, "\n", 1)) {
    failure = with_errno("cannot write the new text: ");
  }
  // Ownership first: changing it may clear the set-id bits of the mode. It
  // only succeeds for a privileged user and is not needed otherwise.
  if (failure.empty() && fchown(fd, original.st_uid, original.st_gid) != 0 && errno != EPERM) {
    failure = with_errno("cannot keep the owner: ");
  }
  if (failure.empty() && fchmod(fd, original.st_mode & 07777) != 0) {
    failure = with_errno("cannot keep the permissions: ");
  }
  if (failure.empty() && fsync(fd) != 0) failure = with_errno("cannot flush the new text: ");
  if (close(fd) != 0 && failure.empty()) failure = with_errno("cannot write the new text: ");
  if (failure.empty() && rename(temporary.c_str(), path.c_str()) != 0) {
    failure = with_errno("cannot replace the file: ");
  }
  if (!failure.empty()) unlink(temporary.c_str());
  guard.forget();
  if (!failure.empty()) return failure;
  // The rename itself reaches the disk with the folder.
  const int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    fsync(directory);
    close(directory);
  }
  return std::string();
}

}  // namespace jnode_cli
