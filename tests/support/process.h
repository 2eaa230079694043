// Runs a built program as a child process with a given environment and working
// folder, collecting standard output and standard error, for process-level tests.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zarner::test {

struct ProcessResult {
  int exit_code = -1;  // -1 when killed by a signal or timed out
  bool timed_out = false;
  std::string out;
  std::string err;
  double cpu_seconds = 0;       // user + system time of the child
  long max_rss_kib = 0;         // the child's peak resident memory
};

struct ProcessSpec {
  std::string program;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // the whole environment of the child
  std::filesystem::path cwd;
  double timeout_seconds = 60;
};

// Counts the appearances of `needle` in a text that only grows, such as a
// child's collected output: each call reads only what came since the last.
class OutputCounter {
 public:
  explicit OutputCounter(std::string needle) : needle_(std::move(needle)) {}
  size_t count(const std::string& text);

 private:
  std::string needle_;
  size_t pos_ = 0, seen_ = 0;
};

// A running child; output is collected while waiting.
class ChildProcess {
 public:
  explicit ChildProcess(const ProcessSpec& spec);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads output until `needle` appears on standard output or the time runs out.
  bool wait_for_output(const std::string& needle, double timeout_seconds);
  // Reads output until `needle` has appeared `times` times on standard output.
  bool wait_for_count(const std::string& needle, size_t times, double timeout_seconds);
  void send_signal(int signal);
  // Waits for the end (killing the child after the time-out) and returns the result.
  ProcessResult wait(double timeout_seconds);
  const std::string& out() const { return result_.out; }
  const std::string& err() const { return result_.err; }
  pid_t pid() const { return pid_; }
  // Reads whatever output is waiting, for up to `timeout_ms`; false when none came.
  bool poll_output(int timeout_ms) { return pump(timeout_ms); }
  // True once both output streams are closed (the child has ended).
  bool output_closed() const { return out_fd_ < 0 && err_fd_ < 0; }

 private:
  bool pump(int timeout_ms);
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  ProcessResult result_;
  bool finished_ = false;
};

ProcessResult run_process(const ProcessSpec& spec);

// A minimal environment for the bot: PATH, HOME and LANG, plus `extra`.
std::map<std::string, std::string> base_env(const std::filesystem::path& home,
                                            std::map<std::string, std::string> extra = {});

}  // namespace zarner::test
