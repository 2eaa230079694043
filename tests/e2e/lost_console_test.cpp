// The built bot with a standard output that cannot be written: a closed pipe
// or a full disk at the start ends it with status 1 and a report on standard
// error, nothing booked; a console lost in the main loop is reported on
// standard error at each pass, without a crash or a busy loop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bot_fixture.h"

namespace zarner {
namespace {

namespace fs = std::filesystem;

// The bot as a child whose standard output is the given descriptor and whose
// standard error the test reads. Signal dispositions start at their defaults,
// whatever this test process ignores, so the bot's own handling is what counts.
class BotWithStdout {
 public:
  BotWithStdout(const test::ProcessSpec& spec, int stdout_fd) {
    int err_pipe[2];
    if (pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, spec.cwd.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigfillset(&defaults);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<std::string> env_strings;
    for (const auto& [key, value] : spec.env) env_strings.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : env_strings) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = spec.program;
    char* argv[] = {program.data(), nullptr};
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(err_pipe[1]);
    err_fd_ = err_pipe[0];
    if (rc != 0) throw std::runtime_error("posix_spawn failed");
  }
  ~BotWithStdout() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(err_fd_);
  }
  BotWithStdout(const BotWithStdout&) = delete;
  BotWithStdout& operator=(const BotWithStdout&) = delete;

  // Reads standard error until it holds `needle` or the time runs out.
  bool wait_for_err(const std::string& needle, double timeout_seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    while (err_.find(needle) == std::string::npos) {
      if (eof_ || std::chrono::steady_clock::now() > deadline) return false;
      read_err(100);
    }
    return true;
  }

  void send_signal(int signal) { kill(pid_, signal); }

  // Waits for the end and returns the exit status (-1 when killed or too slow).
  int wait(double timeout_seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    while (!eof_ && std::chrono::steady_clock::now() < deadline) read_err(100);
    if (!eof_) kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return eof_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& err() const { return err_; }

 private:
  // Reads what standard error has within `timeout_ms`; false when nothing came.
  bool read_err(int timeout_ms) {
    pollfd pfd{err_fd_, POLLIN, 0};
    if (poll(&pfd, 1, timeout_ms) <= 0) return false;
    char buf[4096];
    const ssize_t got = read(err_fd_, buf, sizeof buf);
    if (got <= 0) {
      eof_ = true;
      return false;
    }
    err_.append(buf, static_cast<size_t>(got));
    return true;
  }

  pid_t pid_ = -1;
  int err_fd_ = -1;
  bool eof_ = false;
  std::string err_;
};

using LostConsole = test::BotFixture;

TEST_F(LostConsole, AClosedPipeOrAFullDiskEndsTheStartWithStatusOne) {
  struct Case {
    const char* name;
    bool closed_pipe;  // else /dev/full
    std::string report;
  };
  for (const Case& c : {Case{"closed pipe", true, "cannot write to standard output: Broken pipe\n"},
                        Case{"full disk", false, "cannot write to standard output: No space left on device\n"}}) {
    int out_fd = -1;
    if (c.closed_pipe) {
      int fds[2];
      ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
      close(fds[0]);
      out_fd = fds[1];
    } else {
      out_fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    }
    ASSERT_GE(out_fd, 0);
    BotWithStdout child(bot(), out_fd);
    close(out_fd);
    EXPECT_EQ(child.wait(30), 1) << c.name << ": " << child.err();
    EXPECT_EQ(child.err(), c.report) << c.name;
    EXPECT_FALSE(fs::exists(db())) << c.name << ": nothing may be booked";
    EXPECT_FALSE(fs::exists(work() / "logs" / "zarner_trades.csv")) << c.name;
    EXPECT_TRUE(exchange_.requests().empty()) << c.name;
  }
}

TEST_F(LostConsole, AConsoleLostInTheLoopIsReportedOnStandardErrorEachPass) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  BotWithStdout child(bot({{"ZARN_SCAN_SECONDS", "1"}}), fds[1]);
  close(fds[1]);
  // Read the console until the first scan has ended, then close it while the
  // bot sleeps.
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (out.find("[ACCOUNTANT] DRY RUN") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd pfd{fds[0], POLLIN, 0};
    if (poll(&pfd, 1, 100) <= 0) continue;
    char buf[4096];
    const ssize_t got = read(fds[0], buf, sizeof buf);
    if (got <= 0) break;
    out.append(buf, static_cast<size_t>(got));
  }
  ASSERT_NE(out.find("[ACCOUNTANT] DRY RUN"), std::string::npos) << out << child.err();
  close(fds[0]);

  // The next pass fails at its first line; its error line goes to standard
  // error, and the bot waits out its pause instead of spinning or dying.
  const std::string report = "[MAIN ERROR] cannot write to standard output: Broken pipe\n";
  ASSERT_TRUE(child.wait_for_err(report, 30)) << child.err();
  child.send_signal(SIGTERM);
  // "Stopped by user." cannot be written either: the end is a failure.
  EXPECT_EQ(child.wait(10), 1) << child.err();
  EXPECT_EQ(child.err(), report + "cannot write to standard output: Broken pipe\n");
}

}  // namespace
}  // namespace zarner
