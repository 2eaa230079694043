// The pending-order record on a real store: its stored text, the refusal to
// overwrite an unsettled order, strict reading, and its removal inside the
// booking's own transaction (kept when the booking fails).
#include "ledger/pending_order.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "ledger/record_buy.h"
#include "ledger/record_sell.h"
#include "ledger/store.h"
#include "store_fixture.h"

namespace zarner::test {
namespace {

// A pair's record is a single state row, so the tests can look at its raw text through state_rows
// and get_state, and plant a broken one with set_state.
class PendingOrders : public StoreTest {};

TEST_F(PendingOrders, StoredAsCompactJsonUnderThePairsKey) {
  // The time the record is written is stamped into it (the fixture's clock).
  const std::string at = utc_now_iso();
  write_pending_order("BTC-USDT", {"zarnbuy1a2b", "buy", "first_layer_rsi=35.20", "", "64.80"});
  EXPECT_EQ(pending_order_key("BTC-USDT"), "BTC-USDT:pending_order");
  EXPECT_EQ(state_rows(), (std::vector<std::string>{
                              "BTC-USDT:pending_order={\"cl_ord_id\":\"zarnbuy1a2b\",\"side\":\"buy\",\"reason\":"
                              "\"first_layer_rsi=35.20\",\"sz\":\"64.80\",\"written_at\":\"" + at + "\"}"}));
  EXPECT_EQ(read_pending_order("BTC-USDT"),
            (PendingOrder{"zarnbuy1a2b", "buy", "first_layer_rsi=35.20", "", "64.80", at}));
  EXPECT_TRUE(has_pending_order("BTC-USDT"));
  EXPECT_FALSE(has_pending_order("ETH-USDT"));
  EXPECT_EQ(read_pending_order("ETH-USDT"), std::nullopt);

  note_pending_order_id("BTC-USDT", "zarnbuyother", "999");  // another order: left alone
  note_pending_order_id("ETH-USDT", "zarnbuy1a2b", "999");   // no record: nothing written
  note_pending_order_id("BTC-USDT", "zarnbuy1a2b", "1001");
  EXPECT_EQ(read_pending_order("BTC-USDT"),
            (PendingOrder{"zarnbuy1a2b", "buy", "first_layer_rsi=35.20", "1001", "64.80", at}));
  EXPECT_EQ(state_rows().size(), 1u);
  EXPECT_EQ(*get_state("BTC-USDT:pending_order"),
            "{\"cl_ord_id\":\"zarnbuy1a2b\",\"side\":\"buy\",\"reason\":\"first_layer_rsi=35.20\","
            "\"sz\":\"64.80\",\"written_at\":\"" + at + "\",\"ord_id\":\"1001\"}");

  clear_pending_order("BTC-USDT");
  clear_pending_order("BTC-USDT");
  EXPECT_TRUE(state_rows().empty());
}

// A record of an earlier version has no size and no time; it still reads, and
// a time given by the caller is kept as it is.
TEST_F(PendingOrders, RecordOfAnEarlierVersionReadsWithoutSizeOrTime) {
  set_state("BTC-USDT:pending_order", "{\"cl_ord_id\":\"zarnbuy1\",\"side\":\"buy\",\"reason\":\"r\"}");
  EXPECT_EQ(read_pending_order("BTC-USDT"), (PendingOrder{"zarnbuy1", "buy", "r", "", "", ""}));
  write_pending_order("ETH-USDT", {"zarnsell2", "sell", "r", "", "0.5", "2026-01-02T03:00:00+00:00"});
  EXPECT_EQ(read_pending_order("ETH-USDT")->written_at, "2026-01-02T03:00:00+00:00");
}

// The refusal protects the only local trace of an order whose outcome is still open. It applies
// per pair, so ETH-USDT can have its own record meanwhile.
TEST_F(PendingOrders, AnUnsettledOrderIsNeverOverwritten) {
  write_pending_order("BTC-USDT", {"zarnbuy1", "buy", "r", ""});
  EXPECT_THROW(write_pending_order("BTC-USDT", {"zarnsell2", "sell", "r", ""}), BookingError);
  EXPECT_EQ(read_pending_order("BTC-USDT")->cl_ord_id, "zarnbuy1");
  write_pending_order("ETH-USDT", {"zarnsell2", "sell", "r", ""});
  EXPECT_EQ(state_rows().size(), 2u);
}

TEST_F(PendingOrders, TextThatIsNoRecordIsAnErrorAndStays) {
  const std::vector<std::string> texts = {
      "",
      "zarnbuy1",
      "[]",
      "{\"side\":\"buy\",\"reason\":\"r\"}",
      "{\"cl_ord_id\":\"zarnbuy1\",\"side\":\"hold\",\"reason\":\"r\"}",
      "{\"cl_ord_id\":\"zarnbuy1\",\"side\":\"buy\"}",
      "{\"cl_ord_id\":7,\"side\":\"buy\",\"reason\":\"r\"}",
      "{\"cl_ord_id\":\"zarn buy\",\"side\":\"buy\",\"reason\":\"r\"}",
      "{\"cl_ord_id\":\"zarnbuy1\",\"side\":\"buy\",\"reason\":\"r\\nX\"}",
      "{\"cl_ord_id\":\"zarnbuy1\",\"side\":\"buy\",\"reason\":\"r\",\"ord_id\":5}",
      "{\"cl_ord_id\":\"zarnbuy1\",\"side\":\"buy\",\"reason\":\"r\",\"sz\":64.8}",
      "{\"cl_ord_id\":\"zarnbuy1\",\"side\":\"buy\",\"reason\":\"r\",\"sz\":\"0\"}",
      "{\"cl_ord_id\":\"zarnbuy1\",\"side\":\"buy\",\"reason\":\"r\",\"sz\":\"lots\"}",
      "{\"cl_ord_id\":\"zarnbuy1\",\"side\":\"buy\",\"reason\":\"r\",\"written_at\":\"2026\\n\"}",
  };
  for (const std::string& text : texts) {
    set_state("BTC-USDT:pending_order", text);
    EXPECT_THROW(read_pending_order("BTC-USDT"), StoreError) << text;
    EXPECT_THROW(note_pending_order_id("BTC-USDT", "zarnbuy1", "1"), StoreError) << text;
    EXPECT_TRUE(has_pending_order("BTC-USDT")) << text;
    EXPECT_THROW(write_pending_order("BTC-USDT", {"zarnbuy2", "buy", "r", ""}), BookingError) << text;
    EXPECT_EQ(get_state("BTC-USDT:pending_order"), text);
  }
}

// The writer refuses what the reader would refuse: a record the bot writes is
// always one it can read back, and an order whose record cannot be written
// is not sent. An ord_id of no order's form is taken as absent on reading.
TEST_F(PendingOrders, NoRecordIsWrittenThatItsReaderWouldRefuse) {
  const std::vector<PendingOrder> refused = {
      {"zarnsell1", "sell", "r", "", "0"},
      {"zarnbuy1", "buy", "r", "", "0.00"},
      {"zarnbuy1", "buy", "r", "", "-5"},
      {"zarnbuy1", "buy", "r", "", "5", "", "0.0"},
      {"zarnbuy1", "buy", "r", "", "5", "", "nan"},
      {"zarnbuy1", "hold", "r", "", "5"},
      {"zarn buy", "buy", "r", "", "5"},
      {"zarnbuy1", "buy", "r\nX", "", "5"},
      {"zarnbuy1", "buy", "r", "Passw0rd9", "5"},
  };
  for (const PendingOrder& order : refused) {
    EXPECT_THROW(write_pending_order("ETH-USDT", order), BookingError) << order.size << " " << order.decision_price;
    EXPECT_FALSE(has_pending_order("ETH-USDT"));
  }
  set_state("BTC-USDT:pending_order",
            "{\"cl_ord_id\":\"zarnbuy1\",\"side\":\"buy\",\"reason\":\"r\",\"ord_id\":\"Passw0rd9\"}");
  EXPECT_EQ(read_pending_order("BTC-USDT"), (PendingOrder{"zarnbuy1", "buy", "r", "", "", ""}));
  note_pending_order_id("BTC-USDT", "zarnbuy1", "Passw0rd9");
  EXPECT_EQ(read_pending_order("BTC-USDT")->ord_id, "");
  note_pending_order_id("BTC-USDT", "zarnbuy1", "zarnbuy1");
  EXPECT_EQ(read_pending_order("BTC-USDT")->ord_id, "zarnbuy1") << "the client order id when no ordId came";
  write_pending_order("ETH-USDT", {"zarnbuy2", "buy", "r", "", "5.00", "", "64800.0"});
  EXPECT_EQ(read_pending_order("ETH-USDT")->decision_price, "64800.0");
}

// Two bookings of one exchange order on one store (a second bot on it) can
// never both commit: the check runs inside the booking's transaction.
TEST_F(PendingOrders, AnOrderIdIsBookedOnlyOnce) {
  write_pending_order("BTC-USDT", {"zarnbuy1", "buy", "r", "", "100.00"});
  record_buy("BTC-USDT", 100.0, 1.0, 100.0, "r:order=77:verified_fill", "77");
  write_pending_order("BTC-USDT", {"zarnbuy2", "buy", "r", "", "100.00"});
  EXPECT_THROW(record_buy("BTC-USDT", 100.0, 1.0, 100.0, "r:order=77:verified_fill", "77"), BookingError);
  EXPECT_THROW(record_sell("BTC-USDT", 100.0, 1.0, 100.0, "r:order=77:verified_fill", "77"), BookingError);
  EXPECT_EQ(lots().size(), 1u);
  EXPECT_EQ(lots()[0].status, "OPEN");
  EXPECT_TRUE(has_pending_order("BTC-USDT")) << "a refused booking keeps the record";
  record_buy("ETH-USDT", 100.0, 1.0, 100.0, "r:order=77:verified_fill", "77");  // another pair's order 77
}

// The other writer books the same order while this booking waits for the
// store's write lock: a look taken before the wait would pass, and the
// order would be booked twice. The look inside the transaction sees it.
TEST_F(PendingOrders, ABookingWaitingForTheLockSeesWhatTheOtherWriterCommitted) {
  write_pending_order("BTC-USDT", {"zarnbuy1", "buy", "r", "", "100.00"});
  SqliteDb other(settings().DB_PATH);
  other.exec("BEGIN IMMEDIATE");
  std::thread booking([] {
    EXPECT_THROW(record_buy("BTC-USDT", 100.0, 1.0, 100.0, "r:order=77:verified_fill", "77"), BookingError);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  other.run("INSERT INTO zarn_lots(symbol, entry_price, qty, cost_usdt, status, created_at) "
            "VALUES('BTC-USDT', 100, 1, 100, 'OPEN', '2026-01-01T00:00:00+00:00')");
  other.run("INSERT INTO zarn_trades(symbol, side, price, qty, usdt_value, reason, timestamp_utc) "
            "VALUES('BTC-USDT', 'BUY', 100, 1, 100, 'r:order=77:verified_fill', '2026-01-01T00:00:00+00:00')");
  other.exec("COMMIT");
  booking.join();
  EXPECT_EQ(lots().size(), 1u) << "one lot for the one order";
}

TEST_F(PendingOrders, BookingThatSettlesClearsTheRecordInItsTransaction) {
  write_pending_order("BTC-USDT", {"zarnbuy1", "buy", "r", ""});
  write_pending_order("ETH-USDT", {"zarnbuy2", "buy", "r", ""});
  record_buy("BTC-USDT", 100.0, 1.0, 100.0, "r:order=0:verified_fill");
  EXPECT_TRUE(has_pending_order("BTC-USDT")) << "a booking that settles nothing keeps the record";
  record_buy("BTC-USDT", 100.0, 1.0, 100.0, "r:order=1:verified_fill", "1");
  EXPECT_FALSE(has_pending_order("BTC-USDT"));
  EXPECT_TRUE(has_pending_order("ETH-USDT")) << "only the booked pair's record goes";

  write_pending_order("BTC-USDT", {"zarnsell3", "sell", "r", ""});
  record_sell("BTC-USDT", 110.0, 1.0, 110.0, "r:order=3:verified_fill", "3");
  EXPECT_FALSE(has_pending_order("BTC-USDT"));
}

TEST_F(PendingOrders, FailedBookingKeepsTheRecord) {
  insert_lot("BTC-USDT", 100.0, 1.0, 100.0);
  fail_writes_to("zarn_trades");
  write_pending_order("BTC-USDT", {"zarnbuy1", "buy", "r", ""});
  EXPECT_THROW(record_buy("BTC-USDT", 100.0, 1.0, 100.0, "r:order=1:verified_fill", "1"), StoreError);
  EXPECT_TRUE(has_pending_order("BTC-USDT"));
  EXPECT_THROW(record_sell("BTC-USDT", 110.0, 1.0, 110.0, "r:order=1:verified_fill", "1"), StoreError);
  EXPECT_TRUE(has_pending_order("BTC-USDT"));
  EXPECT_EQ(lots().size(), 1u);
  EXPECT_EQ(lots()[0].status, "OPEN");
}

}  // namespace
}  // namespace zarner::test
