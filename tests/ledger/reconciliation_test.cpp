// The start-up reconciliation on a real store with a scripted balance: its
// four cases with their lines, lots and RECONCILE rows, the tolerance edges,
// the refused tolerance, a pair with an unsettled order, failures that leave
// the pair unchanged, and no line ever in the trade ledger.
#include "ledger/reconciliation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "exchange/okx_client.h"
#include "ledger/pending_order.h"
#include "ledger/store.h"
#include "store_fixture.h"

namespace zarner::test {
namespace {

// The exchange's total balances come from the test; nothing goes to a network.
class BalanceClient : public OKXClient {
 public:
  std::map<std::string, double> balances;
  // When set, each balance request throws an ExchangeError with this text.
  std::optional<std::string> failure;
  std::vector<std::string> asked;

  // The request is noted before a failure is thrown, so asked also lists the failed ones. A coin
  // that is not in balances gives 0.0, the same as a zero balance.
  double total_balance(const std::string& ccy, bool) override {
    asked.push_back(ccy);
    if (failure) throw ExchangeError(*failure);
    const auto it = balances.find(ccy);
    return it == balances.end() ? 0.0 : it->second;
  }
};

// The keys that go when a pair's ghost inventory is removed. When lots are merely scaled down,
// they all stay.
const std::vector<std::string> kTradingKeys = {"last_buy_ts",    "last_buy_price", "last_sell_ts",
                                               "last_rescue_ts", "rescue_count",   "silence_until"};

class Reconciliation : public StoreTest {
 protected:
  // Dry run has to be off, because with it on the reconciliation prints nothing and asks for no
  // balance.
  void SetUp() override {
    StoreTest::SetUp();
    settings_->ZARN_DRY_RUN = false;
    settings_->ZARN_COINS = {"BTC-USDT"};
  }

  // Returns what one run printed. Trouble with a pair is expected as a line in this text and not
  // as an exception, so there is no catch here.
  std::string reconcile() {
    ::testing::internal::CaptureStdout();
    reconcile_all_inventory(client_);
    return ::testing::internal::GetCapturedStdout();
  }

  // A new empty store for the next case of a table.
  void fresh_store() {
    // The counter gives each case its own file. The scripted balances are not reset, so a case has
    // to set its own.
    settings_->DB_PATH = dir_.file("zarner-" + std::to_string(++stores_) + ".db");
    init_db();
    client_.asked.clear();
  }

  // The value does not matter; the tests look at whether the keys are still there.
  void set_trading_keys(const std::string& symbol) {
    for (const std::string& key : kTradingKeys) set_state(symbol + ":" + key, "x");
  }

  BalanceClient client_;
  int stores_ = 0;
};

// Printed once for each run that is not switched off, even if no pair has anything to report.
const std::string kHeader = "\nReconciling local inventory with OKX...\n";

// These are three of the four combinations. The fourth, dry run off and the switch on, is what the
// other tests use.
TEST_F(Reconciliation, NothingHappensInDryRunOrWithTheSwitchOff) {
  insert_lot("BTC-USDT", 100.0, 0.3, 30.0);
  for (auto [dry_run, on] : {std::pair{true, true}, {true, false}, {false, false}}) {
    settings_->ZARN_DRY_RUN = dry_run;
    settings_->RECONCILE_ON_START = on;
    EXPECT_EQ(reconcile(), "");
  }
  EXPECT_TRUE(client_.asked.empty());
  EXPECT_EQ(lots()[0].qty, 0.3);
}

// An extra balance is reported but never turned into lots, since the exchange's total does not
// tell what the coins cost.
TEST_F(Reconciliation, ReportOnlyCasesChangeNothing) {
  struct Case {
    std::string name;
    std::vector<double> lots;
    double balance;
    std::string line;
    double tolerance = 0.00000001;
  };
  // The tolerance belongs to the equal range: 1.0 against 0.75 or 1.25 differs by exactly 0.25 and
  // gives no line. These numbers are exact in binary, so the edge is really hit. The same limit
  // decides what counts as nothing, so a local 0.00000001 is treated like an empty pair.
  const std::vector<Case> cases = {
      {"nothing anywhere", {}, 0.0, ""},
      {"nothing local, coins on the exchange", {}, 0.5,
       "[RECONCILE WARN] BTC-USDT: OKX has 0.5000000000 BTC, local DB has none; left unchanged\n"},
      {"local exactly the tolerance counts as none", {0.00000001}, 0.5,
       "[RECONCILE WARN] BTC-USDT: OKX has 0.5000000000 BTC, local DB has none; left unchanged\n"},
      {"the exchange holds more", {0.4}, 0.9,
       "[RECONCILE WARN] BTC-USDT: OKX has 0.9000000000, local DB has 0.4000000000; extra balance left unmanaged\n"},
      {"equal", {0.1, 0.2, 0.3}, 0.6, ""},
      {"less by exactly the tolerance", {1.0}, 0.75, "", 0.25},
      {"more by exactly the tolerance", {1.0}, 1.25, "", 0.25},
  };
  for (const Case& c : cases) {
    fresh_store();
    settings_->RECONCILE_QTY_TOLERANCE = c.tolerance;
    for (double qty : c.lots) insert_lot("BTC-USDT", 100.0, qty, qty * 100.0);
    set_trading_keys("BTC-USDT");
    const std::vector<LotRow> before = lots();
    const std::vector<std::string> keys = state_rows();
    client_.balances = {{"BTC", c.balance}};
    EXPECT_EQ(reconcile(), kHeader + c.line) << c.name;
    EXPECT_EQ(lots().size(), before.size()) << c.name;
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(lots()[i].qty, before[i].qty) << c.name;
    EXPECT_TRUE(trades().empty()) << c.name;
    EXPECT_EQ(state_rows(), keys) << c.name;
  }
}

// The four balances must have the same effect, because anything up to the tolerance, negative
// amounts included, counts as no coins. The two open lots of 0.2 and 0.1 make the 0.3 that is
// removed.
TEST_F(Reconciliation, ZeroBalanceRemovesTheGhostInventory) {
  struct Case {
    std::string name;
    std::optional<double> balance;  // nothing: the balance document does not list the coin
  };
  const std::vector<Case> cases = {
      {"coin not listed", std::nullopt},
      {"zero", 0.0},
      {"negative", -0.2},
      {"exactly the tolerance", 0.00000001},
  };
  for (const Case& c : cases) {
    fresh_store();
    insert_lot("BTC-USDT", 100.0, 0.2, 20.0);
    insert_lot("BTC-USDT", 90.0, 0.1, 9.0);
    insert_lot("BTC-USDT", 80.0, 0.0, 0.0, "CLOSED");
    insert_lot("ETH-USDT", 10.0, 1.0, 10.0);
    set_trading_keys("BTC-USDT");
    // This key belongs to the pair but is not among kTradingKeys, so it has to survive the
    // clean-up.
    set_state("BTC-USDT:buy_guard_low", "95.0");
    set_state("ETH-USDT:last_buy_ts", "x");
    // Emptied first, so that the case without a balance really leaves the coin unlisted.
    client_.balances.clear();
    if (c.balance) client_.balances["BTC"] = *c.balance;
    EXPECT_EQ(reconcile(), kHeader + "[RECONCILE] BTC-USDT: OKX balance is zero; removed 0.3000000000 ghost BTC "
                                     "from local DB\n")
        << c.name;
    const std::vector<LotRow> rows = lots();
    for (int i : {0, 1, 2}) {
      EXPECT_EQ(rows[i].status, "CLOSED") << c.name;
      EXPECT_EQ(rows[i].qty, 0.0);
      EXPECT_EQ(rows[i].cost_usdt, 0.0);
    }
    EXPECT_EQ(rows[3].status, "OPEN") << "another pair's lot";
    const std::vector<TradeRow> booked = trades();
    ASSERT_EQ(booked.size(), 1u) << c.name;
    EXPECT_EQ(booked[0].side, "RECONCILE");
    // Nothing was sold, so the row carries the quantity that vanished with a price and a value of
    // zero.
    EXPECT_EQ(booked[0].price, 0.0);
    EXPECT_DOUBLE_EQ(booked[0].qty, 0.3);
    EXPECT_EQ(booked[0].usdt_value, 0.0);
    EXPECT_EQ(booked[0].reason, "exchange_balance_zero:ghost_inventory_removed");
    EXPECT_EQ(booked[0].timestamp_utc, kFixedNow);
    EXPECT_EQ(state_rows(), (std::vector<std::string>{"BTC-USDT:buy_guard_low=95.0", "ETH-USDT:last_buy_ts=x"}))
        << c.name;
  }
  EXPECT_EQ(ledger_bytes(), "") << "the reconciliation never writes the trade ledger";
}

// The ratio is 0.2 / 0.40000001, just under one half, and applies to all three lots. The last one
// shrinks to about 0.000000005, which is below the tolerance, so it is closed with zeros instead
// of staying open as a tiny remainder.
TEST_F(Reconciliation, LessOnTheExchangeScalesEveryLotDown) {
  insert_lot("BTC-USDT", 100.0, 0.3, 30.0);
  insert_lot("BTC-USDT", 90.0, 0.1, 10.0);
  insert_lot("BTC-USDT", 95.0, 0.00000001, 0.001);  // scaled to at most the tolerance: closed
  set_trading_keys("BTC-USDT");
  const std::vector<std::string> keys = state_rows();
  client_.balances = {{"BTC", 0.2}};
  EXPECT_EQ(reconcile(), kHeader + "[RECONCILE] BTC-USDT: local 0.4000000100 -> OKX 0.2000000000 BTC\n");
  const double ratio = 0.2 / (0.3 + 0.1 + 0.00000001);
  const std::vector<LotRow> rows = lots();
  EXPECT_EQ(rows[0].status, "OPEN");
  EXPECT_DOUBLE_EQ(rows[0].qty, 0.3 * ratio);
  EXPECT_DOUBLE_EQ(rows[0].cost_usdt, 30.0 * ratio);
  // Quantity and cost shrink by the same ratio, so the average cost stays as it was and the entry
  // price needs no change.
  EXPECT_EQ(rows[0].entry_price, 100.0);
  EXPECT_DOUBLE_EQ(rows[1].qty, 0.1 * ratio);
  EXPECT_DOUBLE_EQ(rows[1].cost_usdt, 10.0 * ratio);
  EXPECT_EQ(rows[2].status, "CLOSED");
  EXPECT_EQ(rows[2].qty, 0.0);
  EXPECT_EQ(rows[2].cost_usdt, 0.0);
  const std::vector<TradeRow> booked = trades();
  ASSERT_EQ(booked.size(), 1u);
  EXPECT_EQ(booked[0].side, "RECONCILE");
  // The row books the whole difference, including what was left in the closed third lot.
  EXPECT_DOUBLE_EQ(booked[0].qty, 0.4 + 0.00000001 - 0.2);
  EXPECT_EQ(booked[0].usdt_value, 0.0);
  EXPECT_EQ(booked[0].reason, "local_qty_reduced_to_exchange:0.2000000000");
  EXPECT_EQ(state_rows(), keys) << "no state key changes";
  EXPECT_EQ(ledger_bytes(), "");
}

TEST_F(Reconciliation, TwoLotsAreHalvedWhenTheExchangeHoldsHalf) {
  insert_lot("BTC-USDT", 100.0, 0.3, 30.0);
  insert_lot("BTC-USDT", 90.0, 0.1, 10.0);
  client_.balances = {{"BTC", 0.2}};
  EXPECT_EQ(reconcile(), kHeader + "[RECONCILE] BTC-USDT: local 0.4000000000 -> OKX 0.2000000000 BTC\n");
  EXPECT_DOUBLE_EQ(lots()[0].qty, 0.15);
  EXPECT_DOUBLE_EQ(lots()[0].cost_usdt, 15.0);
  EXPECT_DOUBLE_EQ(lots()[1].qty, 0.05);
  EXPECT_DOUBLE_EQ(lots()[1].cost_usdt, 5.0);
  EXPECT_DOUBLE_EQ(trades()[0].qty, 0.2);
}

// The setting is refused with a line for the pair, before a lot is touched. With an infinite
// tolerance the 0.5 held locally would count as nothing.
TEST_F(Reconciliation, ToleranceThatIsNoNumberOfZeroOrMoreIsAnError) {
  struct Case {
    double tolerance;
    std::vector<double> lots;
    double balance;
    std::string shown;
  };
  // A negative tolerance would scale equal quantities and divide an empty pair
  // by zero; nan would make every comparison false.
  const std::vector<Case> cases = {
      {-0.00000001, {0.5}, 0.5, "-1e-08"},
      {-1.0, {}, 0.0, "-1.0"},
      {std::nan(""), {0.5}, 0.0, "nan"},
      {INFINITY, {0.5}, 0.0, "inf"},
  };
  for (const Case& c : cases) {
    fresh_store();
    settings_->RECONCILE_QTY_TOLERANCE = c.tolerance;
    for (double qty : c.lots) insert_lot("BTC-USDT", 100.0, qty, qty * 100.0);
    client_.balances = {{"BTC", c.balance}};
    EXPECT_EQ(reconcile(), kHeader + "[RECONCILE ERROR] BTC-USDT: ZARN_RECONCILE_QTY_TOLERANCE must be a finite "
                                     "number of 0 or more, got " +
                               c.shown + "\n")
        << c.shown;
    EXPECT_TRUE(trades().empty());
    for (const LotRow& lot : lots()) EXPECT_EQ(lot.status, "OPEN");
  }
}

// While an order is unsettled, the balance may already include a fill that the lots do not show
// yet. Here a balance of 0.0 would otherwise close the lot. The record is checked before the
// exchange is asked, hence the empty list.
TEST_F(Reconciliation, PairWithAnUnsettledOrderIsNotReconciled) {
  insert_lot("BTC-USDT", 100.0, 0.3, 30.0);
  write_pending_order("BTC-USDT", {"zarnsell1", "sell", "r", "1001"});
  client_.balances = {{"BTC", 0.0}};
  EXPECT_EQ(reconcile(), kHeader + "[RECONCILE SKIP] BTC-USDT: a pending order is not settled yet; not reconciled "
                                   "at this start\n");
  EXPECT_TRUE(client_.asked.empty());
  EXPECT_EQ(lots()[0].status, "OPEN");
  EXPECT_TRUE(trades().empty());
}

TEST_F(Reconciliation, FailuresLeaveThePairAsItWasAndTheNextPairGoesOn) {
  settings_->ZARN_COINS = {"BTC-USDT", "ETH-USDT"};
  insert_lot("BTC-USDT", 100.0, 0.3, 30.0);
  insert_lot("ETH-USDT", 10.0, 2.0, 20.0);
  client_.failure = "Missing OKX API credentials";
  EXPECT_EQ(reconcile(), kHeader +
                             "[RECONCILE ERROR] BTC-USDT: Missing OKX API credentials\n"
                             "[RECONCILE ERROR] ETH-USDT: Missing OKX API credentials\n");
  // The coin asked for is the part of the pair before the dash, and the first failure does not
  // keep the second pair from being asked.
  EXPECT_EQ(client_.asked, (std::vector<std::string>{"BTC", "ETH"}));
  client_.failure.reset();

  // A balance that is no number never closes or resizes a lot.
  client_.balances = {{"BTC", std::nan("")}, {"ETH", 1.0}};
  set_trading_keys("ETH-USDT");
  // ETH-USDT has 2.0 locally and 1.0 on the exchange, so its lot is due to be halved. The
  // RECONCILE row cannot be written, and the lot must therefore keep its 2.0.
  fail_writes_to("zarn_trades");
  const std::string out = reconcile();
  // BTC-USDT fails on its balance and ETH-USDT on its write, in one run. The store's own wording
  // follows the second prefix, so it is searched for separately.
  EXPECT_TRUE(out.starts_with(kHeader + "[RECONCILE ERROR] BTC-USDT: OKX balance of BTC is not a finite number: nan\n"
                                        "[RECONCILE ERROR] ETH-USDT: "))
      << out;
  EXPECT_NE(out.find("disk gone"), std::string::npos) << out;
  for (const LotRow& lot : lots()) EXPECT_EQ(lot.status, "OPEN");
  EXPECT_EQ(lots()[1].qty, 2.0);
  EXPECT_EQ(state_rows().size(), kTradingKeys.size());
  EXPECT_TRUE(trades().empty());
}

// No balance is scripted, so the coin counts as zero and the lot would be closed. Lots, row and
// keys change together or not at all: a key that cannot be deleted also takes back the closing and
// the booked row.
TEST_F(Reconciliation, ZeroBalanceThatCannotDeleteAKeyKeepsEverything) {
  insert_lot("BTC-USDT", 100.0, 0.3, 30.0);
  set_trading_keys("BTC-USDT");
  fail_writes_to("zarn_state");
  EXPECT_NE(reconcile().find("[RECONCILE ERROR] BTC-USDT: "), std::string::npos);
  EXPECT_EQ(lots()[0].status, "OPEN");
  EXPECT_TRUE(trades().empty());
}

}  // namespace
}  // namespace zarner::test
