// The rescue-layer decision: its checks in order with their exact reasons,
// the stored rescue count and cooldown, and saturation of a huge cooldown.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ledger/inventory.h"
#include "ledger/store.h"
#include "strategy/indicators.h"
#include "strategy/rescue_decision.h"
#include "strategy_fixture.h"

namespace zarner {
namespace {

using std::nullopt;
using std::optional;

const std::string kPair = "ETH-USDT";

// Sets the three figures the rescue decision is tested on and leaves the other indicators absent.
Indicators market(double price, optional<double> change_5m, optional<double> rsi) {
  return Indicators{price, change_5m, nullopt, rsi, nullopt, nullopt, nullopt};
}

// Twenty layers averaging 100.
const Inventory kFull{2.0, 200.0, 100.0, 20};

class RescueDecision : public test::StrategyStoreTest {
 protected:
  // Rescue is switched on up front because the later checks cannot be reached without it.
  void SetUp() override { s().RESCUE_LAYER_ENABLED = true; }
};

TEST_F(RescueDecision, ChecksInOrder) {
  struct Case {
    std::string name;
    Inventory inv;
    Indicators ind;
    std::vector<std::pair<std::string, std::string>> state;
    std::function<void(Settings&)> tweak;
    RescueAnswer expected;
  };
  // Most cases spoil one input and leave the rest passing, so the reason names the check that
  // refused. A price of 88 against an average of 100 is 12 % under water, beyond the trigger of 10
  // %, and 95 is only 5 %. Limits are inclusive: exactly -10 %, an RSI of 30, a 5m change of 0 and
  // 86400 s since the last rescue all pass. An absent 5m change counts as -999 %.
  const std::vector<Case> cases = {
      {"switched off", kFull, market(88, 0.35, 31.2), {}, [](Settings& s) { s.RESCUE_LAYER_ENABLED = false; },
       {false, "rescue_disabled"}},
      {"no quantity", Inventory{0, 0, 0, 20}, market(88, 0.35, 31.2), {}, nullptr, {false, "no_inventory"}},
      {"no average", Inventory{1, 0, 0, 20}, market(88, 0.35, 31.2), {}, nullptr, {false, "no_inventory"}},
      {"one layer short", Inventory{2, 200, 100, 19}, market(88, 0.35, 31.2), {}, nullptr,
       {false, "normal_layers_not_full"}},
      {"count used up", kFull, market(88, 0.35, 31.2), {{"rescue_count", "1"}}, nullptr,
       {false, "rescue_already_used"}},
      {"count beyond 64 bits is used up", kFull, market(88, 0.35, 31.2), {{"rescue_count", "99999999999999999999"}},
       nullptr, {false, "rescue_already_used"}},
      {"no rescues allowed", kFull, market(88, 0.35, 31.2), {}, [](Settings& s) { s.MAX_RESCUE_LAYERS_PER_COIN = 0; },
       {false, "rescue_already_used"}},
      {"cooldown 86399 s", kFull, market(88, 0.35, 31.2), {{"last_rescue_ts", clock_.iso_ago(86399)}}, nullptr,
       {false, "rescue_cooldown"}},
      {"not deep", kFull, market(95, 0.35, 31.2), {}, nullptr, {false, "rescue_not_deep:-5.00%"}},
      {"negative trigger counts by magnitude", kFull, market(95, 0.35, 31.2), {},
       [](Settings& s) { s.RESCUE_TRIGGER_BELOW_AVG_PCT = -10.0; }, {false, "rescue_not_deep:-5.00%"}},
      {"absent 5m change", kFull, market(88, nullopt, 31.2), {}, nullptr, {false, "rescue_wait_5m:-999.00%"}},
      {"5m change below the minimum", kFull, market(88, -0.01, 31.2), {}, nullptr, {false, "rescue_wait_5m:-0.01%"}},
      {"rsi below the minimum", kFull, market(88, 0.35, 200.0 / 7), {}, nullptr,
       {false, "rescue_wait_rsi:28.571428571428573"}},
      {"absent rsi", kFull, market(88, 0.35, nullopt), {}, nullptr, {false, "rescue_wait_rsi:n/a"}},
      {"granted", kFull, market(88, 0.35, 31.2), {}, nullptr, {true, "rescue_layer:underwater=-12.00%|rsi=31.20|5m=0.35%"}},
      {"boundaries pass", kFull, market(90, 0.0, 30.0), {{"rescue_count", "0"}, {"last_rescue_ts", clock_.iso_ago(86400)}},
       nullptr, {true, "rescue_layer:underwater=-10.00%|rsi=30.00|5m=0.00%"}},
      {"more layers than normal", Inventory{2, 200, 100, 25}, market(88, 0.35, 31.2), {}, nullptr,
       {true, "rescue_layer:underwater=-12.00%|rsi=31.20|5m=0.35%"}},
      // A huge cooldown saturates instead of overflowing: it holds for good.
      {"huge cooldown", kFull, market(88, 0.35, 31.2), {{"last_rescue_ts", "1970-01-01T00:00:00+00:00"}},
       [](Settings& s) { s.RESCUE_COOLDOWN_HOURS = std::numeric_limits<std::int64_t>::max(); },
       {false, "rescue_cooldown"}},
      {"negative cooldown", kFull, market(88, 0.35, 31.2), {{"last_rescue_ts", clock_.iso_ago(-100)}},
       [](Settings& s) { s.RESCUE_COOLDOWN_HOURS = -1; }, {true, "rescue_layer:underwater=-12.00%|rsi=31.20|5m=0.35%"}},
  };
  // Copied after SetUp, so restoring it keeps rescue switched on while undoing the tweak of the
  // case before.
  const Settings saved = s();
  for (const Case& c : cases) {
    s() = saved;
    {
      // The block closes this connection before the case writes its own state. Without the delete,
      // a stored count or cooldown would refuse the cases that follow.
      SqliteDb db = open_store();
      db.exec("DELETE FROM zarn_state");
    }
    for (const auto& [suffix, value] : c.state) set_state(kPair + ":" + suffix, value);
    // A nullptr in the table makes an empty function, which tests as false and leaves the settings
    // alone.
    if (c.tweak) c.tweak(s());
    // Both the answer and the exact reason are compared. With the negative cooldown the last
    // rescue lies 100 s in the future, so -100 s have passed; that is still more than -3600 s, and
    // the rescue is granted.
    EXPECT_EQ(should_rescue(kPair, c.ind, c.inv), c.expected) << c.name;
  }
}

// The whole text must be an integer, with blanks around it allowed: "1.0" is not cut to 1 but
// counts as unreadable and gives 0. Saturating large values matters because reading them as 0
// would make a used-up count look unused.
TEST_F(RescueDecision, StoredCount) {
  struct Case {
    optional<std::string> stored;
    std::int64_t expected;
  };
  const std::vector<Case> cases = {
      {nullopt, 0}, {"0", 0}, {"3", 3}, {" 2 ", 2}, {"-1", -1}, {"", 0}, {"abc", 0}, {"1.0", 0},
      // Whole numbers beyond 64 bits saturate; they are not unreadable.
      {" 99999999999999999999 ", std::numeric_limits<std::int64_t>::max()},
      {"-99999999999999999999", std::numeric_limits<std::int64_t>::min()},
      {"99999999999999999999.0", 0}, {"9999999999999999999x", 0},
  };
  for (const Case& c : cases) {
    // Removes the value of the case before, so that an absent count is really absent.
    delete_state(kPair + ":rescue_count");
    if (c.stored) set_state(kPair + ":rescue_count", *c.stored);
    EXPECT_EQ(rescue_count(kPair), c.expected) << (c.stored ? *c.stored : "<absent>");
  }
}

TEST_F(RescueDecision, SwitchedOffReadsNoState) {
  s().RESCUE_LAYER_ENABLED = false;
  break_store();
  // The outer parentheses around the expected answer are needed, since the macro would otherwise
  // split it at the comma inside the braces.
  EXPECT_EQ(should_rescue(kPair, market(88, 0.35, 31.2), kFull), (RescueAnswer{false, "rescue_disabled"}));
  s().RESCUE_LAYER_ENABLED = true;
  // The same call with rescue switched on does reach the broken store, which proves that the
  // answer above came without a read.
  EXPECT_THROW(should_rescue(kPair, market(88, 0.35, 31.2), kFull), StoreError);
}

}  // namespace
}  // namespace zarner
