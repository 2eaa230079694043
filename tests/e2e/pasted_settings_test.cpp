// Settings pasted into the settings file with a no-break space after them (as
// copied from a web page or a chat) read as the user meant them.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "bot_fixture.h"

namespace zarner {
namespace {

using PastedSettings = test::BotFixture;

TEST_F(PastedSettings, ANoBreakSpaceAfterANumberAndAPairReadsAsMeant) {
  const std::string nbsp = "\u00A0", narrow_nbsp = "\u202F";
  test::ChildProcess child(bot({{"ZARN_COINS", "eth-usdt" + nbsp},
                                {"ZARN_BUY_USDT", "5" + nbsp},
                                {"ZARN_MAX_LAYERS_PER_COIN", nbsp + "12" + narrow_nbsp},
                                {"ZARNING_MODE", "Limited" + nbsp},
                                {"ZARN_RUN_TARGET", "3" + nbsp}}));
  ASSERT_TRUE(child.wait_for_output("] Storm lock=", 30)) << child.out();
  child.send_signal(SIGTERM);
  const test::ProcessResult r = child.wait(10);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[CONFIG PAIR] ETH-USDT\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Coins: ETH-USDT\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Dry run: True | Buy $5.00 | Rescue threshold 12 layers |"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Zarning mode: LIMITED | completed rents target=3\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace zarner
