// The jnode program: command dispatch, help and version, and the options
// every command shares. The commands that read files one by one (check, fmt,
// min, get) are in file_commands.cpp, the patch commands in
// patch_commands.cpp.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cli.h"
#include "jnode/patch.h"

namespace jnode_cli {
namespace {

// One row of the command table, which drives dispatch, the usage text and the help of each
// command. Adding a command means adding a row, plus a look at print_details, which picks the
// extra help sections by comparing names.
struct Command {
  const char* name;
  // Receives main's own argc and argv unchanged, so the command's arguments start at index 2.
  Status (*run)(int argc, char** argv);
  // Printed without its "usage: " prefix in the command list, and with it by print_details and
  // usage_error.
  const char* synopsis;
  const char* summary;
  // Ends with its own newline, so the "\n" that print_details puts after it leaves a blank line
  // before the option sections.
  const char* details;
};

// Each of these help sections ends with a newline, so print_usage and print_details can print them
// back to back with no separator.
constexpr const char kReaderHelp[] =
    "Reader options (the default is strict RFC 8259 with valid UTF-8):\n"
    "  --lenient          the library's default, lenient reader (one value per file\n"
    "                     still)\n"
    "  --comments         allow // and /* */ comments\n"
    "  --trailing-commas  allow one comma before ] or }\n"
    "  --unique-keys      refuse a key repeated within one object\n"
    "  --max-input N      read at most N bytes from a pipe or device (default 1G;\n"
    "                     suffixes K, M, G); regular files are read whole\n";

constexpr const char kLayoutHelp[] =
    "Output options (the default is the library's layout: tabs inside objects):\n"
    "  --compact          no whitespace at all\n"
    "  --indent N         N spaces per level (0 to 16), one element per line\n"
    "  --tab              one element per line, one tab per level\n"
    "  -S, --sort-keys    members sorted by key (UTF-8 byte order), at every level\n"
    "  -a, --ascii        every non-ASCII character as \\uXXXX\n"
    "  --color[=WHEN]     ANSI colours: auto (the default: on a terminal, unless\n"
    "                     NO_COLOR is set), always (also a bare --color) or never\n";

constexpr const char kRawHelp[] =
    "  -r, --raw          get: a string unquoted and unescaped, other values compact\n";

constexpr const char kItemsHelp[] =
    "  --max-items N      patch: refuse a patch whose result would pass N items\n"
    "                     (default 100000000) before it is built\n";

// The order here is the order of the list in print_usage. Names must be unique, because
// find_command returns the first match, and must differ from "help", "-h", "--help" and
// "--version", which main tests before it looks here.
const Command kCommands[] = {
    {"check", run_check, "jnode check [READER OPTIONS] [FILE...]",
     "validate; report every invalid file",
     "Validates each FILE and reports every invalid one as FILE:LINE:COLUMN: error: MESSAGE;\n"
     "prints nothing for valid files.\n"},
    {"fmt", run_fmt, "jnode fmt [OUTPUT OPTIONS] [READER OPTIONS] [-i] [FILE...]",
     "pretty-print, indent or compact",
     "Prints each FILE in the chosen layout; with -i rewrites each FILE in place.\n"},
    {"min", run_min, "jnode min [READER OPTIONS] [-i] [FILE...]",
     "minify: strip blanks and comments",
     "Strips blanks and comments from each valid FILE, keeping every token as written\n"
     "(comments are always accepted) and dropping a trailing comma the reader allowed, so\n"
     "the result is strict JSON; with -i rewrites each FILE in place.\n"},
    {"get", run_get, "jnode get [-r] [OUTPUT OPTIONS] [READER OPTIONS] [FILE] POINTER",
     "print the value at a JSON Pointer",
     "Prints the value at the JSON Pointer (RFC 6901) POINTER, such as /users/3/name;\n"
     "exit status 1 when there is none. Without FILE, or with -, reads standard input.\n"},
    {"patch", run_patch,
     "jnode patch [--max-items N] [OUTPUT OPTIONS] [READER OPTIONS] FILE PATCHFILE [-i]",
     "apply an RFC 6902 patch",
     "Applies the JSON Patch (RFC 6902) in PATCHFILE to FILE, all or nothing, and prints\n"
     "the result (with -i rewrites FILE). A failed operation is reported with its index.\n"},
    {"diff", run_diff, "jnode diff [OUTPUT OPTIONS] [READER OPTIONS] FROM TO",
     "print the RFC 6902 patch from FROM to TO",
     "Prints a JSON Patch (RFC 6902) that turns FROM into TO; [] when they are equal.\n"},
    {"merge", run_merge, "jnode merge [OUTPUT OPTIONS] [READER OPTIONS] FILE MERGEFILE [-i]",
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

// Returns a pointer into the static table, valid for the whole run, or null for an unknown name.
// The match is exact: no prefixes and no change of case.
const Command* find_command(const std::string& name) {
  for (const Command& command : kCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

// The caller picks the stream: stdout when the help was asked for, stderr when it follows wrong
// usage, so that an error never mixes help into piped output.
void print_usage(std::FILE* out) {
  std::fputs("usage: jnode COMMAND [OPTIONS] [ARGUMENTS]\n\nCommands:\n", out);
  for (const Command& command : kCommands) {
    std::fprintf(out, "  %s\n      %s\n", command.synopsis, command.summary);
  }
  std::fputs(
      "  jnode help COMMAND | -h | --help | --version\n"
      "      the options of one command, this text, the version\n\n"
      "A FILE of \"-\", or no FILE, reads standard input; results go to standard output.\n"
      "Several FILEs are handled in turn; an invalid one is reported, the rest done.\n"
      "  -i, --in-place     rewrite each FILE through a temporary file beside it; on\n"
      "                     any failure the original stays as it was\n\n",
      out);
  std::fputs(kReaderHelp, out);
  std::fputs(kLayoutHelp, out);
  std::fputs("Command options:\n", out);
  std::fputs(kRawHelp, out);
  std::fputs(kItemsHelp, out);
  std::fputs(
      "\nExit status: 0 success; 1 invalid JSON, a failed patch or a missing value;\n"
      "2 wrong usage, an input/output failure or a limit passed.\n",
      out);
}

// Returns false before printing anything when the name is unknown, which leaves the error message
// to the caller.
bool print_details(const std::string& name) {
  const Command* command = find_command(name);
  if (command == nullptr) return false;
  // These three commands list no output options in their synopsis, so the layout section is left
  // out for them. A new command gets that section unless it is named here.
  const bool prints_json = std::strcmp(command->name, "check") != 0 &&
                           std::strcmp(command->name, "min") != 0 &&
                           std::strcmp(command->name, "query") != 0;
  std::printf("usage: %s\n\n%s\n%s%s", command->synopsis, command->details, kReaderHelp,
              prints_json ? kLayoutHelp : "");
  if (std::strcmp(command->name, "get") == 0) std::fputs(kRawHelp, stdout);
  if (std::strcmp(command->name, "patch") == 0) std::fputs(kItemsHelp, stdout);
  return true;
}

// Writes `indent` only on success, so a refused value leaves the caller's setting as it was.
bool parse_indent(const char* text, int& indent) {
  // At most two characters keeps the value at 99 or less, so the sum below cannot overflow however
  // long the argument is.
  if (*text == '\0' || std::strlen(text) > 2) return false;
  int value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    // "12" gives 1, then 1 * 10 + 2 = 12; "08" gives 8. A sign or a blank has already been refused
    // as a non-digit.
    value = value * 10 + (*p - '0');
  }
  if (value > JNODE_MAX_INDENT) return false;
  indent = value;
  return true;
}

// Decimal digits, with a binary suffix (K, M or G) when `suffixes` is set.
bool parse_count(const char* text, bool suffixes, size_t& count) {
  // Requires a leading digit, which refuses an empty text, a sign, a blank and a suffix on its
  // own.
  if (*text < '0' || *text > '9') return false;
  unsigned long long value = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Up to this bound, value * 10 + 9 still fits, so the next step cannot wrap whichever digit
    // follows. With a 64-bit type the bound is 1844674407370955160, which makes
    // 18446744073709551609 the largest number read.
    if (value > (ULLONG_MAX - 9) / 10) return false;
    value = value * 10 + static_cast<unsigned>(*p - '0');
  }
  unsigned shift = 0;
  // The suffix must be the last character: for "64MB" this block is skipped and the leftover "M"
  // is refused below. The test for the terminator has to come first, since p[1] would otherwise
  // lie past the end and strchr would match the terminator too.
  if (suffixes && *p != '\0' && p[1] == '\0') {
    const char units[] = "KMG";
    const char* unit = std::strchr(units, *p);
    if (unit == nullptr) return false;
    // The position in "KMG" gives the power: K is 10 bits, M 20 and G 30, so "64M" becomes 64 <<
    // 20 = 67108864.
    shift = 10 * static_cast<unsigned>(unit - units + 1);
    ++p;
  }
  // Comparing with the limit shifted down, before shifting the value up, shows whether any bit
  // would be lost. With a 64-bit size_t, 17179869183G passes and 17179869184G is refused.
  if (*p != '\0' || value > (SIZE_MAX >> shift)) return false;
  count = static_cast<size_t>(value << shift);
  return true;
}

// An option that takes a value, as "--name VALUE" or "--name=VALUE".
bool is_option(const std::string& arg, const char* name) {
  const size_t length = std::strlen(name);
  // The name must be followed by the end or by '=', so "--indentation" does not pass for
  // "--indent". An argument shorter than the name already fails the comparison.
  return arg.compare(0, length, name) == 0 && (arg.size() == length || arg[length] == '=');
}

// The value of such an option; null (after the usage error) when missing.
const char* option_value(const char* command, const char* name, int argc, char** argv, int& i) {
  // Relies on is_option having accepted argv[i] for the same name: the character at `length` is
  // then either '=' or the terminator.
  const size_t length = std::strlen(name);
  // "--indent=" yields an empty string rather than null; the number parsers refuse it.
  if (argv[i][length] == '=') return argv[i] + length + 1;
  if (i + 1 == argc) {
    usage_error(command, std::string(name) + " needs a value");
    return nullptr;
  }
  // Moves the caller's index onto the value, so its loop does not read it again as an operand. The
  // next argument is taken even when it starts with '-': in "--indent --tab" the value is "--tab",
  // which parse_indent refuses.
  return argv[++i];
}

}  // namespace

// Null for a name outside the table, which usage_error takes as a sign to leave out the usage
// line.
const char* synopsis(const std::string& name) {
  const Command* command = find_command(name);
  return command != nullptr ? command->synopsis : nullptr;
}

// Returns kFailure in every case, so a command can report and return in one statement.
Status usage_error(const char* command, const std::string& message) {
  std::fprintf(stderr, "jnode %s: %s\n", command, message.c_str());
  if (const char* line = synopsis(command)) std::fprintf(stderr, "usage: %s\n", line);
  return kFailure;
}

// Reads argv from `first` on, with options and operands in any order, and appends operands in the
// order given. `accepts` says which groups of options the command knows. False means the error is
// already reported and `options` may be half filled, so the caller should just return kFailure.
bool parse_options(const char* command, int argc, char** argv, int first, unsigned accepts,
                   Options& options) {
  const bool reader = (accepts & kReaderOptions) != 0;
  const bool output = (accepts & kLayoutOptions) != 0;
  // Counted during the loop and judged after it, so the order of the layout options makes no
  // difference.
  int layouts = 0;
  bool only_operands = false;
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-" is an operand, standing for standard input. The empty test comes before arg[0],
    // so an empty argument becomes an operand too.
    if (only_operands || arg == "-" || arg.empty() || arg[0] != '-') {
      options.operands.push_back(arg);
    } else if (arg == "--") {
      only_operands = true;
    } else if (reader && arg == "--lenient") {
      // Clears just the strict bits, so flags outside that mask survive.
      options.parse_flags &= ~JNODE_PARSE_STRICT;
    } else if (reader && arg == "--comments") {
      options.parse_flags |= JNODE_PARSE_COMMENTS;
    } else if (reader && arg == "--trailing-commas") {
      options.parse_flags |= JNODE_PARSE_TRAILING_COMMAS;
    } else if (reader && arg == "--unique-keys") {
      options.parse_flags |= JNODE_PARSE_UNIQUE_KEYS;
    } else if (reader && is_option(arg, "--max-input")) {
      const char* value = option_value(command, "--max-input", argc, argv, i);
      if (value == nullptr) return false;
      if (!parse_count(value, true, options.max_input)) {
        usage_error(command, std::string("--max-input takes a number of bytes (such as 4096 "
                                         "or 64M), not '") + value + "'");
        return false;
      }
    } else if ((accepts & kItemLimit) != 0 && is_option(arg, "--max-items")) {
      const char* value = option_value(command, "--max-items", argc, argv, i);
      if (value == nullptr) return false;
      // No suffixes here: "5000" is accepted, "5K" is not.
      if (!parse_count(value, false, options.max_items)) {
        usage_error(command, std::string("--max-items takes a number, not '") + value + "'");
        return false;
      }
    } else if (output && arg == "--compact") {
      ++layouts;
      options.layout = Layout::kCompact;
    } else if (output && is_option(arg, "--indent")) {
      const char* value = option_value(command, "--indent", argc, argv, i);
      if (value == nullptr) return false;
      if (!parse_indent(value, options.indent)) {
        usage_error(command, std::string("--indent takes a number from 0 to ") +
                                 std::to_string(JNODE_MAX_INDENT) + ", not '" + value + "'");
        return false;
      }
      ++layouts;
      options.layout = Layout::kIndented;
    } else if (output && arg == "--tab") {
      ++layouts;
      // Shares kIndented with --indent; the `tab` flag tells the two apart, and the --raw check
      // below covers both.
      options.layout = Layout::kIndented;
      options.tab = true;
    } else if (output && (arg == "-S" || arg == "--sort-keys")) {
      options.sort_keys = true;
    } else if (output && (arg == "-a" || arg == "--ascii")) {
      options.ascii = true;
    } else if (output && arg == "--color") {
      options.color = ColorWhen::kAlways;
    } else if (output && arg.rfind("--color=", 0) == 0) {
      // The rfind call above, starting at position 0, can match only at the front, so it is a
      // prefix test. An empty WHEN falls through to the error.
      const std::string when = arg.substr(std::strlen("--color="));
      if (when == "auto") {
        options.color = ColorWhen::kAuto;
      } else if (when == "always") {
        options.color = ColorWhen::kAlways;
      } else if (when == "never") {
        options.color = ColorWhen::kNever;
      } else {
        usage_error(command, "--color takes auto, always or never, not '" + when + "'");
        return false;
      }
    } else if ((accepts & kRawOutput) != 0 && (arg == "-r" || arg == "--raw")) {
      options.raw = true;
    } else if ((accepts & kInPlace) != 0 && (arg == "-i" || arg == "--in-place")) {
      options.in_place = true;
    } else {
      // Also reached by an option that exists but that this command does not accept, such as -i
      // given to diff.
      usage_error(command, "unknown option '" + arg + "'");
      return false;
    }
  }
  if (layouts > 1) {
    usage_error(command, "--compact, --indent and --tab exclude each other");
    return false;
  }
  // --raw together with --compact passes, since both ask for compact values.
  if (options.raw && options.layout == Layout::kIndented) {
    usage_error(command, "--raw prints other values compact; it excludes --indent and --tab");
    return false;
  }
  return true;
}

}  // namespace jnode_cli

using namespace jnode_cli;

int main(int argc, char** argv) {
  if (argc < 2) {
    print_usage(stderr);
    return kFailure;
  }
  const std::string first = argv[1];
  // Help and version leave this at kOk; the other branches set it, and the flush at the end can
  // still turn it into a failure.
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
    // Looks for a help option before the command runs, so "jnode fmt -i FILE --help" rewrites
    // nothing. The scan stops at "--", after which "--help" is an operand.
    for (int i = 2; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
      help = help || std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0;
    }
    // The result of print_details can be dropped, because `first` was just found in the table.
    status = help ? (print_details(first), kOk) : command->run(argc, argv);
  } else {
    std::fprintf(stderr, "jnode: unknown command '%s'\n", first.c_str());
    print_usage(stderr);
    status = kFailure;
  }
  // Output is buffered, so a full disk may show up only at this flush, while ferror catches a
  // write that failed earlier. Either one overrides the command's own status, so lost output never
  // ends in exit status 0.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    report("<stdout>", std::strerror(errno));
    status = kFailure;
  }
  return status;
}
