// Console lines on real file descriptors: a full disk and a closed pipe are
// errors on standard output, never on standard error; a failed line leaves
// nothing behind; a stop request frees a write held up by a stalled reader.
#include "common/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "common/errors.h"
#include "common/interrupt.h"
#include "support/temp_dir.h"

namespace zarner {
namespace {

static_assert(noexcept(error_line("")));

// Points file descriptor `fd` at `target` until destroyed. Assertions wait
// until it is gone, since the test's own report goes to standard output.
class Redirect {
 public:
  Redirect(int fd, int target) : fd_(fd), saved_(dup(fd)) {
    std::fflush(nullptr);
    dup2(target, fd);
  }
  ~Redirect() {
    dup2(saved_, fd_);
    close(saved_);
  }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

 private:
  int fd_;
  int saved_;
};

// A pipe whose reading end is already closed.
int closed_pipe() {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  close(fds[0]);
  return fds[1];
}

// The message of the ConsoleError that writing a line to `target` throws.
std::optional<std::string> console_failure(int target) {
  Redirect to(STDOUT_FILENO, target);
  try {
    console_line("[CONFIG LOADED] /home/user/.zarner/.env");
  } catch (const ConsoleError& e) {
    return e.what();
  }
  return std::nullopt;
}

TEST(ConsoleLine, FullDiskAndClosedPipeAreErrors) {
  install_interrupt_handler();  // as the program does: SIGPIPE ignored
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  const int pipe_end = closed_pipe();
  ASSERT_GE(pipe_end, 0);
  EXPECT_EQ(console_failure(full), "cannot write to standard output: No space left on device");
  EXPECT_EQ(console_failure(pipe_end), "cannot write to standard output: Broken pipe");
  close(full);
  close(pipe_end);
}

TEST(ConsoleLine, AFailedLineLeavesNothingForTheNext) {
  install_interrupt_handler();
  test::TempDir dir;
  const int full = open("/dev/full", O_WRONLY);
  const int file = open(dir.file("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(full, 0);
  ASSERT_GE(file, 0);
  bool failed = false;
  {
    Redirect to(STDOUT_FILENO, full);
    try {
      console_line("lost line");
    } catch (const ConsoleError&) {
      failed = true;
    }
  }
  {
    Redirect to(STDOUT_FILENO, file);
    console_line("next line");
  }
  close(full);
  close(file);
  EXPECT_TRUE(failed);
  EXPECT_EQ(test::read_file(dir.path() / "out.txt"), "next line\n");
}

TEST(ErrorLine, AFailedReportNeverThrows) {
  install_interrupt_handler();
  const int full = open("/dev/full", O_WRONLY);
  const int pipe_end = closed_pipe();
  ASSERT_GE(full, 0);
  ASSERT_GE(pipe_end, 0);
  for (int target : {full, pipe_end}) {
    Redirect to(STDERR_FILENO, target);
    error_line("cannot write to standard output: Broken pipe");
  }
  close(full);
  close(pipe_end);
}

TEST(ConsoleLine, AStopRequestFreesAWriteHeldUpByAStalledReader) {
  install_interrupt_handler();
  clear_interrupt_for_testing();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Fill the pipe, so the next write blocks until someone reads.
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  const std::string block(4096, 'x');
  while (write(fds[1], block.data(), block.size()) > 0) {
  }
  while (write(fds[1], "x", 1) > 0) {
  }
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) & ~O_NONBLOCK);

  const pthread_t writer = pthread_self();
  std::thread stopper([writer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pthread_kill(writer, SIGTERM);
  });
  bool interrupted = false;
  {
    Redirect to(STDOUT_FILENO, fds[1]);
    try {
      console_line("a line nobody reads");
    } catch (const Interrupted&) {
      interrupted = true;
    }
  }
  stopper.join();
  close(fds[0]);
  close(fds[1]);
  clear_interrupt_for_testing();
  EXPECT_TRUE(interrupted);
}

}  // namespace
}  // namespace zarner
