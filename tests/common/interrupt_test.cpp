// The interrupt wakes a sleep at once and is not a std::exception; SIGINT and
// SIGTERM both request it, SIGPIPE is ignored, and the handler keeps errno.
#include "common/interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <type_traits>

#include "common/clock.h"

namespace zarner {
namespace {

static_assert(!std::is_base_of_v<std::exception, Interrupted>);

TEST(Interrupt, WakesASleepAtOnce) {
  clear_interrupt_for_testing();
  std::thread t([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    request_interrupt_for_testing();
  });
  double start = monotonic_seconds();
  EXPECT_THROW(interruptible_sleep(30.0), Interrupted);
  EXPECT_LT(monotonic_seconds() - start, 5.0);
  t.join();
  clear_interrupt_for_testing();
}

TEST(Interrupt, SleepsTheTimeWhenNotInterrupted) {
  clear_interrupt_for_testing();
  double start = monotonic_seconds();
  interruptible_sleep(0.05);
  EXPECT_GE(monotonic_seconds() - start, 0.045);
  interruptible_sleep(0);
  interruptible_sleep(-1);
}

TEST(Interrupt, SigtermAndSigintWakeASleepAtOnce) {
  install_interrupt_handler();
  for (int signal : {SIGTERM, SIGINT}) {
    clear_interrupt_for_testing();
    std::thread t([signal] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      kill(getpid(), signal);
    });
    double start = monotonic_seconds();
    EXPECT_THROW(interruptible_sleep(30.0), Interrupted) << signal;
    EXPECT_LT(monotonic_seconds() - start, 5.0) << signal;
    t.join();
  }
  clear_interrupt_for_testing();
}

TEST(Interrupt, BrokenPipeIsIgnoredAndTheHandlerKeepsErrno) {
  install_interrupt_handler();
  clear_interrupt_for_testing();
  // A SIGPIPE would end this test process if it were not ignored.
  ASSERT_EQ(raise(SIGPIPE), 0);
  // Enough signals to fill the wake-up pipe, so the handler's own write fails
  // with EAGAIN: the interrupted code must still see its errno unchanged.
  for (int i = 0; i < 70000; ++i) {
    errno = EDOM;
    ASSERT_EQ(raise(SIGTERM), 0);
    ASSERT_EQ(errno, EDOM) << "after signal " << i;
  }
  EXPECT_TRUE(interrupt_requested());
  EXPECT_THROW(interruptible_sleep(0), Interrupted);
  clear_interrupt_for_testing();
}

}  // namespace
}  // namespace zarner
