// fork/exec with two pipes and poll; the child's environment is exactly the
// given map, so tests never depend on the developer's own settings.
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace zarner::test {
namespace {

// Forks and execs a program with its output on two pipes, gathers both streams through poll, and
// reaps it for its exit status and resource use. The constructor starts the child; later reads go
// through pump, which appends to result_ and sets a descriptor to -1 at end of stream, and the
// wait methods loop on pump in steps of up to 100 ms. Output is drained only while a caller waits
// or polls, so a child that fills a pipe blocks until the next read. After wait() has reaped the
// child, finished_ keeps send_signal and the destructor from signalling its pid.
double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

ChildProcess::ChildProcess(const ProcessSpec& spec) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : spec.env) env_strings.push_back(k + "=" + v);
  // These pointers, like those in argv, point into the strings built just above, so those vectors
  // must not change before execve. Building them before fork leaves only system calls for the
  // child's branch.
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_strings{spec.program};
  arg_strings.insert(arg_strings.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  for (auto& s : arg_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::string cwd = spec.cwd.string();

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    // _exit skips the parent's exit handlers and stdio buffers, which the fork copied; a failed
    // start thus shows up as exit code 127.
    _exit(127);
  }
  // With a write end still open in the parent, read would never report end of stream and wait()
  // would run to its deadline.
  close(out_pipe[1]);
  close(err_pipe[1]);
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
}

ChildProcess::~ChildProcess() {
  if (!finished_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
}

bool ChildProcess::pump(int timeout_ms) {
  // poll ignores an entry whose descriptor is negative, so a stream that has already ended needs
  // no special case.
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  int n = poll(fds, 2, timeout_ms);
  if (n <= 0) return false;
  bool any = false;
  char buf[65536];
  for (int i = 0; i < 2; ++i) {
    // A hang-up can arrive without POLLIN; reading on it first drains what is left and then gets
    // 0, which closes the stream.
    if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        (i == 0 ? result_.out : result_.err).append(buf, static_cast<size_t>(got));
        any = true;
      } else {
        close(fds[i].fd);
        (i == 0 ? out_fd_ : err_fd_) = -1;
      }
    }
  }
  return any;
}

bool ChildProcess::wait_for_output(const std::string& needle, double timeout_seconds) {
  double deadline = now_seconds() + timeout_seconds;
  while (result_.out.find(needle) == std::string::npos) {
    if (out_fd_ < 0 && err_fd_ < 0) return false;
    if (now_seconds() > deadline) return false;
    pump(100);
  }
  return true;
}

size_t OutputCounter::count(const std::string& text) {
  // pos_ stays just past the last match, so a needle split between two reads is still found, and
  // matches don't overlap: "aa" in "aaaa" counts 2.
  for (size_t at; (at = text.find(needle_, pos_)) != std::string::npos; pos_ = at + needle_.size()) ++seen_;
  return seen_;
}

bool ChildProcess::wait_for_count(const std::string& needle, size_t times, double timeout_seconds) {
  double deadline = now_seconds() + timeout_seconds;
  OutputCounter counter(needle);
  for (;;) {
    // Counting comes before the closed-stream check, so matches in the child's last output still
    // count.
    if (counter.count(result_.out) >= times) return true;
    if (out_fd_ < 0 && err_fd_ < 0) return false;
    if (now_seconds() > deadline) return false;
    pump(100);
  }
}

void ChildProcess::send_signal(int signal) {
  if (!finished_ && pid_ > 0) kill(pid_, signal);
}

ProcessResult ChildProcess::wait(double timeout_seconds) {
  double deadline = now_seconds() + timeout_seconds;
  while (out_fd_ >= 0 || err_fd_ >= 0) {
    if (now_seconds() > deadline) {
      result_.timed_out = true;
      kill(pid_, SIGKILL);
      break;
    }
    pump(100);
  }
  int status = 0;
  rusage usage{};
  wait4(pid_, &status, 0, &usage);
  finished_ = true;
  result_.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  result_.max_rss_kib = usage.ru_maxrss;
  // A timed-out child reports -1 even if it managed to exit normally just before the kill.
  result_.exit_code = WIFEXITED(status) && !result_.timed_out ? WEXITSTATUS(status) : -1;
  return result_;
}

ProcessResult run_process(const ProcessSpec& spec) {
  ChildProcess child(spec);
  return child.wait(spec.timeout_seconds);
}

std::map<std::string, std::string> base_env(const std::filesystem::path& home,
                                            std::map<std::string, std::string> extra) {
  std::map<std::string, std::string> env{{"PATH", "/usr/bin:/bin"}, {"HOME", home.string()}, {"LANG", "C.UTF-8"}};
  // Entries in extra replace the defaults, so a caller can set its own PATH or HOME.
  for (auto& [k, v] : extra) env[k] = v;
  return env;
}

}  // namespace zarner::test
