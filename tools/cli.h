// What the subcommands of the jnode program share: exit statuses, the
// options every JSON-reading command takes, bounded whole-file input, output
// through the program's printer, the compiler-style error lines and the
// safe in-place rewrite.
#ifndef JNODE_TOOLS_CLI_H
#define JNODE_TOOLS_CLI_H

#include <cstddef>
#include <string>
#include <vector>

#include "jnode/jnode.h"
#include "printer.h"

namespace jnode_cli {

// Exit statuses: the worst outcome of all files decides.
enum Status { kOk = 0, kInvalid = 1, kFailure = 2 };

inline Status worse(Status a, Status b) { return a > b ? a : b; }

// When the output is coloured: --color=WHEN.
enum class ColorWhen { kAuto, kAlways, kNever };

// What a command reads from a pipe, a device or another non-regular input
// at most, by default: a tree of more would not fit beside it anyway.
constexpr size_t kDefaultMaxInput = size_t{1} << 30;
// The most items `patch` lets its result hold, by default.
constexpr size_t kDefaultMaxItems = 100000000;

// Options and operands of one command line, after the command name.
struct Options {
  unsigned parse_flags = JNODE_PARSE_STRICT;
  Layout layout = Layout::kFormatted;
  int indent = 0;
  bool tab = false;
  bool sort_keys = false;
  bool ascii = false;
  ColorWhen color = ColorWhen::kAuto;
  bool raw = false;
  bool in_place = false;
  size_t max_input = kDefaultMaxInput;
  size_t max_items = kDefaultMaxItems;
  std::vector<std::string> operands;
};

// Which of the shared options a command takes.
enum Accepts : unsigned {
  kReaderOptions = 1u << 0,  // --lenient ... --unique-keys, --max-input
  kLayoutOptions = 1u << 1,  // --compact, --indent, --tab, -S, -a, --color
  kInPlace = 1u << 2,        // -i
  kRawOutput = 1u << 3,      // -r
  kItemLimit = 1u << 4,      // --max-items
};

// Parses argv[first..argc) into `options`. On a usage error prints
// "jnode COMMAND: REASON" and the command's synopsis to standard error and
// returns false.
bool parse_options(const char* command, int argc, char** argv, int first, unsigned accepts,
                   Options& options);

// Reports a usage error of `command` (message, then its synopsis).
Status usage_error(const char* command, const std::string& message);

// A whole file (or standard input for "-") in one block with a NUL after
// its last byte, released with the object.
class Input {
 public:
  Input() = default;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input();

  // Reads `path` ("-" is standard input). A regular file is read whole;
  // anything else up to `max_input` bytes. With `regular_only` a file that
  // is not regular is refused before a byte of it is read. On failure
  // prints "jnode: FILE: REASON" and returns false.
  bool load(const std::string& path, size_t max_input = kDefaultMaxInput,
            bool regular_only = false);

  const std::string& name() const { return name_; }  // "<stdin>" for "-"
  const std::string& path() const { return path_; }
  char* data() { return data_; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }
  // Releases the text once nothing needs it any more (the tree holds copies).
  void discard();

 private:
  std::string path_;
  std::string name_;
  char* data_ = nullptr;
  size_t size_ = 0;
};

// Owns a tree; releases it with jnode_Delete.
class Tree {
 public:
  explicit Tree(jnode* root = nullptr) : root_(root) {}
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  ~Tree() { jnode_Delete(root_); }
  jnode* get() const { return root_; }
  jnode** address() { return &root_; }
  jnode* release() {
    jnode* root = root_;
    root_ = nullptr;
    return root;
  }
  void reset(jnode* root) {
    jnode_Delete(root_);
    root_ = root;
  }

 private:
  jnode* root_;
};

// Parses a loaded input with `flags`; `end` (when not null) receives the end
// of the value. Only blanks (and comments, where allowed) may follow the
// value, whatever the flags. On failure prints "FILE:LINE:COLUMN: error: MESSAGE" (or
// "jnode: FILE: out of memory"), stores kInvalid (or kFailure) in `status`
// when not null, and returns null.
jnode* parse_input(const Input& input, unsigned flags, const char** end, Status* status);

// Reads and parses one operand; kOk with `tree` set, else the status. The
// second form takes the limits of `options`, and refuses a file that is not
// regular before reading it when `rewritten` (the file -i will replace).
Status load_tree(const std::string& path, unsigned flags, Input& input, Tree& tree);
Status load_tree(const std::string& path, const Options& options, Input& input, Tree& tree,
                 bool rewritten = false);

// The printer's style for `options`: colour only for standard output, and
// for --color=auto only when it is a terminal and NO_COLOR is unset.
PrintStyle print_style(const Options& options);

// The text of `tree` as `options` ask, released with jnode_free; null when
// printing failed (after printing "jnode: NAME: REASON").
char* print_tree(const jnode* tree, const Options& options, const std::string& name);

// Prints `tree` as `options` ask and emits it (in place of options.operands
// or `path` with -i). kInvalid when --ascii meets text that is not UTF-8.
Status print_and_emit(const jnode* tree, const Options& options, const std::string& name,
                      const std::string& path);

// Writes `text` and a line feed to standard output, or in place of the file
// `path` when `in_place` is set. kOk or kFailure (reported).
Status emit(const char* text, size_t length, bool in_place, const std::string& path);

// Replaces the file at `path` by `text` and a line feed: the text goes to a
// new file in the same folder, reaches the disk and takes the original's
// permissions before it is renamed over the original. On any failure the
// original is untouched, the new file removed, and the reason is returned
// (empty on success).
std::string rewrite_file(const std::string& path, const char* text, size_t length);

// Prints "jnode: WHAT: REASON" to standard error.
void report(const std::string& what, const std::string& reason);

// The subcommands; each returns its exit status.
Status run_check(int argc, char** argv);
Status run_fmt(int argc, char** argv);
Status run_min(int argc, char** argv);
Status run_get(int argc, char** argv);
Status run_patch(int argc, char** argv);
Status run_diff(int argc, char** argv);
Status run_merge(int argc, char** argv);
Status run_query(int argc, char** argv);

// The synopsis line of a command; null for an unknown command.
const char* synopsis(const std::string& command);

}  // namespace jnode_cli

#endif  // JNODE_TOOLS_CLI_H
