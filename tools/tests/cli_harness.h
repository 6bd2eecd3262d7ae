// The harness of the program's tests: starts the built jnode program (under
// the emulator in cross builds) with arguments, standard input, a working
// folder and a hook run in the child, and collects its exit status and
// output; scratch folders; tables of cases.
#ifndef JNODE_TOOLS_TESTS_CLI_HARNESS_H
#define JNODE_TOOLS_TESTS_CLI_HARNESS_H

#include <dirent.h>
#include <grp.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace cli_harness {


const std::string kProgram = JNODE_PROGRAM;
// Words put before the program: the emulator in a cross build, else none.
const std::string kLauncher = JNODE_PROGRAM_LAUNCHER;
const std::string kData = JNODE_CLI_DATA;

// Exit statuses of the child when the harness itself could not start it.
constexpr int kCannotDropPrivileges = 125;
constexpr int kCannotExec = 126;

// Replaces the child process with the program (through the launcher, if
// any) and `args`; returns only when that fails.
inline void exec_program(const std::vector<std::string>& args) {
  std::vector<std::string> words;
  std::istringstream launcher(kLauncher);
  for (std::string word; launcher >> word;) words.push_back(word);
  words.push_back(kProgram);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
}

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A fresh folder removed (with its files) when the test ends.
class Scratch {
 public:
  Scratch() {
    char name[] = "/tmp/jnode_cli_test.XXXXXX";
    const char* made = mkdtemp(name);
    path_ = made != nullptr ? made : "";
  }
  ~Scratch() {
    chmod(path_.c_str(), 0700);
    for (const std::string& entry : entries()) unlink((path_ + "/" + entry).c_str());
    rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::set<std::string> entries() const {
    std::set<std::string> names;
    if (DIR* dir = opendir(path_.c_str())) {
      while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.insert(name);
      }
      closedir(dir);
    }
    return names;
  }

 private:
  std::string path_;
};

// Runs the program with `args` in `folder`, `input` on standard input;
// `prepare` runs in the child just before the program starts.
inline Result run(const std::vector<std::string>& args, const std::string& input = "",
           const std::string& folder = kData, const std::function<void()>& prepare = {}) {
  Scratch io;
  const std::string in_path = io.file("in"), out_path = io.file("out"), err_path = io.file("err");
  write_file(in_path, input);
  const pid_t child = fork();
  if (child == 0) {
    const int in = open(in_path.c_str(), O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
        chdir(folder.c_str()) != 0) {
      _exit(kCannotExec);
    }
    if (prepare) prepare();
    exec_program(args);
    _exit(kCannotExec);
  }
  Result result;
  int wait_status = 0;
  if (child > 0 && waitpid(child, &wait_status, 0) == child && WIFEXITED(wait_status)) {
    result.status = WEXITSTATUS(wait_status);
  }
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

struct Case {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
  std::string input = "";
};

inline void check(const Case& c) {
  SCOPED_TRACE(c.name);
  const Result r = run(c.args, c.input);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
}

}  // namespace cli_harness

#endif  // JNODE_TOOLS_TESTS_CLI_HARNESS_H
