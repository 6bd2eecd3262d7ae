// The jnode program: command dispatch, help and version, the options every
// command shares, and the commands that read files one by one (check, fmt,
// min, get). The patch commands are in patch_commands.cpp.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli.h"
#include "jnode/patch.h"

namespace jnode_cli {
namespace {

struct Command {
  const char* name;
  Status (*run)(int argc, char** argv);
  const char* synopsis;
  const char* summary;
  const char* details;
};

constexpr const char kReaderHelp[] =
    "Reader options (the default is strict RFC 8259 with valid UTF-8):\n"
    "  --lenient          the library's default, lenient reader\n"
    "  --comments         allow // and /* */ comments\n"
    "  --trailing-commas  allow one comma before ] or }\n"
    "  --unique-keys      refuse a key repeated within one object\n";

constexpr const char kLayoutHelp[] =
    "Layout options (the default is the library's layout: tabs inside objects):\n"
    "  --compact          no whitespace at all\n"
    "  --indent N         N spaces per level (0 to 16), one element per line\n";

const Command kCommands[] = {
    {"check", run_check, "jnode check [READER OPTIONS] [FILE...]",
     "validate; report every invalid file",
     "Validates each FILE and reports every invalid one as FILE:LINE:COLUMN: error: MESSAGE;\n"
     "prints nothing for valid files.\n"},
    {"fmt", run_fmt, "jnode fmt [--compact | --indent N] [READER OPTIONS] [-i] [FILE...]",
     "pretty-print, indent or compact",
     "Prints each FILE in the chosen layout; with -i rewrites each FILE in place.\n"},
    {"min", run_min, "jnode min [READER OPTIONS] [-i] [FILE...]",
     "minify: strip blanks and comments",
     "Strips blanks and comments from each valid FILE, keeping every token as written\n"
     "(comments are always accepted); with -i rewrites each FILE in place.\n"},
    {"get", run_get, "jnode get [READER OPTIONS] [LAYOUT OPTIONS] FILE POINTER",
     "print the value at a JSON Pointer",
     "Prints the value at the JSON Pointer (RFC 6901) POINTER, such as /users/3/name;\n"
     "exit status 1 when there is none.\n"},
    {"patch", run_patch, "jnode patch [READER OPTIONS] [LAYOUT OPTIONS] FILE PATCHFILE [-i]",
     "apply an RFC 6902 patch",
     "Applies the JSON Patch (RFC 6902) in PATCHFILE to FILE, all or nothing, and prints\n"
     "the result (with -i rewrites FILE). A failed operation is reported with its index.\n"},
    {"diff", run_diff, "jnode diff [READER OPTIONS] [LAYOUT OPTIONS] FROM TO",
     "print the RFC 6902 patch from FROM to TO",
     "Prints a JSON Patch (RFC 6902) that turns FROM into TO; [] when they are equal.\n"},
    {"merge", run_merge, "jnode merge [READER OPTIONS] [LAYOUT OPTIONS] FILE MERGEFILE [-i]",
     "apply an RFC 7396 merge patch",
     "Applies the JSON Merge Patch (RFC 7396) in MERGEFILE to FILE and prints the result\n"
     "(with -i rewrites FILE).\n"},
    {"query", run_query, "jnode query [READER OPTIONS] [--paths] [--array] [-r] FILE PATH",
     "select values with a JSONPath query",
     "Prints each value the JSONPath (RFC 9535) query PATH selects, such as\n"
     "'$.users[?@.age > 30].name', as compact JSON on a line of its own:\n"
     "  --paths     the normalized path of each value instead, such as $['users'][0]\n"
     "  --array     all of them as one JSON array\n"
     "  -r, --raw   strings without quotes\n"
     "Exit status 0 when something matched, 1 when nothing did, 2 for an invalid query\n"
     "(reported as jnode: query:COLUMN: error: MESSAGE) or invalid JSON.\n"},
};

const Command* find_command(const std::string& name) {
  for (const Command& command : kCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

void print_usage(std::FILE* out) {
  std::fputs("usage: jnode COMMAND [OPTIONS] [ARGUMENTS]\n\nCommands:\n", out);
  for (const Command& command : kCommands) {
    std::fprintf(out, "  %s\n      %s\n", command.synopsis, command.summary);
  }
  std::fputs(
      "  jnode help COMMAND | --help | --version\n"
      "      the options of one command, this text, the version\n\n"
      "A FILE of \"-\", or no FILE, reads standard input; results go to standard output.\n"
      "-i rewrites the file in place through a temporary file; on any failure the\n"
      "original stays as it was.\n\n",
      out);
  std::fputs(kReaderHelp, out);
  std::fputs(kLayoutHelp, out);
  std::fputs(
      "\nExit status: 0 success; 1 invalid JSON, a failed patch or a missing value;\n"
      "2 wrong usage or an input/output failure.\n",
      out);
}

bool print_details(const std::string& name) {
  const Command* command = find_command(name);
  if (command == nullptr) return false;
  std::printf("usage: %s\n\n%s\n%s%s", command->synopsis, command->details, kReaderHelp,
              std::strcmp(command->name, "check") == 0 || std::strcmp(command->name, "min") == 0 ||
                      std::strcmp(command->name, "query") == 0
                  ? ""
                  : kLayoutHelp);
  return true;
}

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

bool parse_indent(const char* text, int& indent) {
  if (*text == '\0' || std::strlen(text) > 2) return false;
  int value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
  }
  if (value > JNODE_MAX_INDENT) return false;
  indent = value;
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

}  // namespace

const char* synopsis(const std::string& name) {
  const Command* command = find_command(name);
  return command != nullptr ? command->synopsis : nullptr;
}

Status usage_error(const char* command, const std::string& message) {
  std::fprintf(stderr, "jnode %s: %s\n", command, message.c_str());
  if (const char* line = synopsis(command)) std::fprintf(stderr, "usage: %s\n", line);
  return kFailure;
}

bool parse_options(const char* command, int argc, char** argv, int first, unsigned accepts,
                   Options& options) {
  bool compact = false;
  bool indent = false;
  bool only_operands = false;
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    if (only_operands || arg == "-" || arg.empty() || arg[0] != '-') {
      options.operands.push_back(arg);
    } else if (arg == "--") {
      only_operands = true;
    } else if ((accepts & kReaderOptions) != 0 && arg == "--lenient") {
      options.parse_flags &= ~JNODE_PARSE_STRICT;
    } else if ((accepts & kReaderOptions) != 0 && arg == "--comments") {
      options.parse_flags |= JNODE_PARSE_COMMENTS;
    } else if ((accepts & kReaderOptions) != 0 && arg == "--trailing-commas") {
      options.parse_flags |= JNODE_PARSE_TRAILING_COMMAS;
    } else if ((accepts & kReaderOptions) != 0 && arg == "--unique-keys") {
      options.parse_flags |= JNODE_PARSE_UNIQUE_KEYS;
    } else if ((accepts & kLayoutOptions) != 0 && arg == "--compact") {
      compact = true;
      options.layout = Layout::kCompact;
    } else if ((accepts & kLayoutOptions) != 0 &&
               (arg == "--indent" || arg.rfind("--indent=", 0) == 0)) {
      const char* value = nullptr;
      if (arg == "--indent") {
        if (i + 1 == argc) {
          usage_error(command, "--indent needs a number");
          return false;
        }
        value = argv[++i];
      } else {
        value = argv[i] + std::strlen("--indent=");
      }
      if (!parse_indent(value, options.indent)) {
        usage_error(command, std::string("--indent takes a number from 0 to ") +
                                 std::to_string(JNODE_MAX_INDENT) + ", not '" + value + "'");
        return false;
      }
      indent = true;
      options.layout = Layout::kIndented;
    } else if ((accepts & kInPlace) != 0 && (arg == "-i" || arg == "--in-place")) {
      options.in_place = true;
    } else {
      usage_error(command, "unknown option '" + arg + "'");
      return false;
    }
  }
  if (compact && indent) {
    usage_error(command, "--compact and --indent exclude each other");
    return false;
  }
  return true;
}

Status run_check(int argc, char** argv) {
  Options options;
  if (!parse_options("check", argc, argv, 2, kReaderOptions, options)) return kFailure;
  const std::vector<std::string> files = files_or_stdin(options);
  if (!reads_stdin_once("check", files)) return kFailure;
  Status status = kOk;
  for (const std::string& file : files) {
    Input input;
    Tree tree;
    status = worse(status, load_tree(file, options.parse_flags, input, tree));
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
    const Status loaded = load_tree(file, options.parse_flags, input, tree);
    if (loaded != kOk) {
      status = worse(status, loaded);
      continue;
    }
    input.discard();  // a large file's text and its printed form need not coexist
    char* text = print_tree(tree.get(), options, input.name());
    if (text == nullptr) {
      status = kFailure;
      continue;
    }
    status = worse(status, emit(text, std::strlen(text), options.in_place, file));
    jnode_free(text);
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
    if (!input.load(file)) {
      status = kFailure;
      continue;
    }
    // The text is checked first; then the bytes the reader took for the
    // value are minified in place, so lenient reading drops what it ignored.
    const char* end = nullptr;
    Status parsed = kOk;
    Tree tree(parse_input(input, options.parse_flags | JNODE_PARSE_COMMENTS, &end, &parsed));
    if (tree.get() == nullptr) {
      status = worse(status, parsed);
      continue;
    }
    tree.reset(nullptr);
    // The minifier works on NUL-terminated text: a NUL the lenient reader
    // let through inside a string would cut the output short.
    const size_t length = static_cast<size_t>(end - input.data());
    if (std::memchr(input.data(), '\0', length) != nullptr) {
      report(input.name(), "a NUL byte in the text; min cannot keep it");
      status = worse(status, kInvalid);
      continue;
    }
    input.data()[length] = '\0';
    // A byte order mark the reader skipped is not kept either.
    char* text = input.data();
    if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) text += 3;
    jnode_Minify(text);
    status = worse(status, emit(text, std::strlen(text), options.in_place, file));
  }
  return status;
}

Status run_get(int argc, char** argv) {
  Options options;
  if (!parse_options("get", argc, argv, 2, kReaderOptions | kLayoutOptions, options)) {
    return kFailure;
  }
  if (options.operands.size() != 2) return usage_error("get", "needs FILE and POINTER");
  const std::string& pointer = options.operands[1];
  if (!is_pointer_text(pointer)) {
    return usage_error("get", "'" + pointer + "' is not a JSON Pointer (\"\" or /token/...)");
  }
  Input input;
  Tree tree;
  const Status loaded = load_tree(options.operands[0], options.parse_flags, input, tree);
  if (loaded != kOk) return loaded;
  const jnode* value = jnode_PointerGet(tree.get(), pointer.c_str());
  if (value == nullptr) {
    report(input.name(), "no value at '" + pointer + "'");
    return kInvalid;
  }
  char* text = print_tree(value, options, input.name());
  if (text == nullptr) return kFailure;
  const Status status = emit(text, std::strlen(text), false, std::string());
  jnode_free(text);
  return status;
}

}  // namespace jnode_cli

using namespace jnode_cli;

int main(int argc, char** argv) {
  if (argc < 2) {
    print_usage(stderr);
    return kFailure;
  }
  const std::string first = argv[1];
  Status status = kOk;
  if (first == "--help" || first == "-h") {
    print_usage(stdout);
  } else if (first == "--version") {
    std::printf("jnode %s\n", jnode_Version());
  } else if (first == "help") {
    if (argc == 2) {
      print_usage(stdout);
    } else if (argc > 3 || !print_details(argv[2])) {
      std::fprintf(stderr, "jnode help: unknown command '%s'\n", argv[2]);
      print_usage(stderr);
      status = kFailure;
    }
  } else if (const Command* command = find_command(first)) {
    bool help = false;
    for (int i = 2; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
      help = help || std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0;
    }
    status = help ? (print_details(first), kOk) : command->run(argc, argv);
  } else {
    std::fprintf(stderr, "jnode: unknown command '%s'\n", first.c_str());
    print_usage(stderr);
    status = kFailure;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    report("<stdout>", std::strerror(errno));
    status = kFailure;
  }
  return status;
}
