// The interrupt wakes a sleep at once and is not a std::exception.
#include "common/interrupt.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zarner
