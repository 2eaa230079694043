// Stop signals with a self-pipe, so a sleep wakes at once and without races.
#include "common/interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <mutex>

#include "common/errors.h"

namespace zarner {
namespace {

std::atomic<bool> g_interrupted{false};
int g_wake_pipe[2] = {-1, -1};
std::once_flag g_pipe_once;

void make_pipe() {
  if (pipe(g_wake_pipe) == 0) {
    for (int fd : g_wake_pipe) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
}

void wake() {
  if (g_wake_pipe[1] >= 0) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(g_wake_pipe[1], &byte, 1);
  }
}

// A handler runs between any two instructions of the interrupted code, so it
// must leave errno as it found it (the wake-up write may fail with EAGAIN).
extern "C" void on_stop_signal(int) {
  const int saved_errno = errno;
  g_interrupted.store(true);
  wake();
  errno = saved_errno;
}

}  // namespace

void install_interrupt_handler() {
  std::call_once(g_pipe_once, make_pipe);
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a write blocked on a stalled console returns EINTR, so a
  // stop request is noticed there too.
  sa.sa_flags = 0;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

bool interrupt_requested() { return g_interrupted.load(); }

void throw_if_interrupted() {
  if (interrupt_requested()) throw Interrupted{};
}

void interruptible_sleep(double seconds) {
  std::call_once(g_pipe_once, make_pipe);
  throw_if_interrupted();
  if (!(seconds > 0)) return;
  using clock = std::chrono::steady_clock;
  const auto limit = std::chrono::duration<double>(std::min(seconds, 1e9));
  const auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(limit);
  for (;;) {
    throw_if_interrupted();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (left <= 0) return;
    pollfd pfd{g_wake_pipe[0], POLLIN, 0};
    int wait_ms = static_cast<int>(std::min<long long>(left, 1000 * 60));
    int rc = poll(&pfd, g_wake_pipe[0] >= 0 ? 1 : 0, wait_ms);
    if (rc > 0) {
      char buf[16];
      while (read(g_wake_pipe[0], buf, sizeof buf) > 0) {
      }
    }
  }
}

void checked_sleep(double seconds) {
  if (seconds < 0) throw ConfigError("sleep length must be non-negative");
  interruptible_sleep(seconds);
}

void request_interrupt_for_testing() {
  std::call_once(g_pipe_once, make_pipe);
  g_interrupted.store(true);
  wake();
}

void clear_interrupt_for_testing() { g_interrupted.store(false); }

}  // namespace zarner
