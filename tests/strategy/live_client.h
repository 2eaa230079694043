// A scripted client for live trading: balances, equity, order placements,
// order records and fills come from the test, every private call is logged in
// order, and `on_call` lets a test make any call fail (or be interrupted). At
// each placement it notes the pair's pending-order record as the store held it
// then, so a test can see that the record was committed before the order left.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "accountant/accountant_store.h"
#include "common/number_text.h"
#include "common/sqlite_db.h"
#include "exchange/fill.h"
#include "exchange/fill_agreement.h"
#include "exchange/lot_rules.h"
#include "exchange/order_body.h"
#include "ledger/pending_order.h"
#include "ledger/store.h"
#include "strategy/trade_execution.h"
#include "strategy_fixture.h"

namespace zarner::test {

// A final fill of `qty` at `avg` with its fee; gross_quote = qty * avg.
inline Fill make_fill(const std::string& order_id, double qty, double avg, double fee, const std::string& fee_ccy,
                      const std::string& state = "filled") {
  Fill fill;
  fill.order_id = order_id;
  fill.state = state;
  fill.gross_qty = qty;
  fill.avg_price = avg;
  fill.gross_quote = qty * avg;
  fill.fee = fee;
  fill.fee_ccy = fee_ccy;
  return fill;
}

// The order record OKX would send for `fill` (its figures as texts).
inline AnswerDocument order_record(const Fill& fill, const AnswerDocument& ord_id) {
  return AnswerDocument{{"ordId", ord_id},
                        {"state", fill.state},
                        {"accFillSz", plain_number(fill.gross_qty)},
                        {"avgPx", plain_number(fill.avg_price)},
                        {"fee", plain_number(fill.fee)},
                        {"feeCcy", fill.fee_ccy}};
}

class LiveClient : public ScriptedClient {
 public:
  std::map<std::string, double> free;   // available_balance by currency (0.0 when absent)
  std::map<std::string, double> total;  // total_balance by currency (0.0 when absent)
  double equity = 0.0;                  // total_equity_usdt
  std::string answer_ord_id = "1001";   // what a placement answers
  // The order record that order_details answers (by default: the record of
  // fill_for's fill, with answer_ord_id).
  std::function<AnswerDocument(const std::string& ord_id)> record_for = [this](const std::string& ord_id) {
    return order_record(fill_for(ord_id), answer_ord_id);
  };
  // The fill that wait_for_order_fill answers.
  std::function<Fill(const std::string& ord_id)> fill_for = [](const std::string& ord_id) {
    return make_fill(ord_id, 0.001, 64800.0, -0.000001, "ETH");
  };
  // The pair's lot rules that lot_rules answers (by default a step and a
  // minimum of 0.00000001); may throw. Each ask is counted.
  std::function<LotRules(const std::string& inst_id)> rules_for = [](const std::string&) {
    return LotRules{ExactDecimal{1, 8}, ExactDecimal{1, 8}};
  };
  int rules_asked = 0;
  // Called first by every private call with its log entry; may throw.
  std::function<void(const std::string& call)> on_call;

  std::vector<std::string> private_calls;  // "available USDT", "buy ETH-USDT 3.00 <clid>", "wait ETH-USDT 1001", ...
  std::vector<std::optional<std::string>> pending_at_post;  // the record stored when each order left

  double available_balance(const std::string& ccy, bool) override { return balance("available " + ccy, free, ccy); }
  double total_balance(const std::string& ccy, bool) override { return balance("total " + ccy, total, ccy); }
  double total_equity_usdt(bool) override {
    log("equity");
    return equity;
  }
  std::string market_buy_quote(const std::string& inst_id, double quote_usdt, const std::string& cl_ord_id) override {
    return place("buy " + inst_id + " " + fixed(quote_usdt, 2) + " " + cl_ord_id, inst_id);
  }
  LotRules lot_rules(const std::string& inst_id) override {
    ++rules_asked;
    return rules_for(inst_id);
  }
  std::string market_sell_base(const std::string& inst_id, const std::string& base_size,
                               const std::string& cl_ord_id) override {
    return place("sell " + inst_id + " " + base_size + " " + cl_ord_id, inst_id);
  }
  AnswerDocument order_details(const std::string& inst_id, const std::string& ord_id) override {
    log("details " + inst_id + " " + ord_id);
    return as_okx_sends(record_for(ord_id), inst_id, ord_id);
  }
  Fill wait_for_order_fill(const std::string& inst_id, const std::string& ord_id, double, double,
                           const SentOrder*) override {
    log("wait " + inst_id + " " + ord_id);
    Fill fill = fill_for(ord_id);
    if (!fill.raw.is_object()) fill.raw = AnswerDocument::object();
    if (is_okx_order_id(ord_id) && !fill.raw.contains("ordId")) fill.raw["ordId"] = ord_id;
    fill.raw = as_okx_sends(std::move(fill.raw), inst_id, ord_id);
    return fill;
  }

  // The balance snapshot: held after prime_snapshot(), dropped by the client's
  // invalidate_balance_cache().
  void prime_snapshot() { _balance_cache_data = AnswerDocument::object(); }
  bool has_snapshot() const { return _balance_cache_data.has_value(); }

  int orders_placed() const { return static_cast<int>(pending_at_post.size()); }

 private:
  void log(const std::string& call) {
    private_calls.push_back(call);
    if (on_call) on_call(call);
  }
  double balance(const std::string& call, const std::map<std::string, double>& figures, const std::string& ccy) {
    log(call);
    const auto it = figures.find(ccy);
    return it == figures.end() ? 0.0 : it->second;
  }
  std::string place(const std::string& call, const std::string& inst_id) {
    pending_at_post.push_back(get_state(pending_order_key(inst_id)));
    log(call);
    placed_cl_ord_id_ = call.substr(call.rfind(' ') + 1);
    return answer_ord_id;
  }
  // OKX's record of an order names its pair, side and client order id: a
  // scripted record that leaves them out gets those of the order asked after
  // (by its client order id, else the one placed last). A field the test set,
  // null included, stays as it is.
  AnswerDocument as_okx_sends(AnswerDocument record, const std::string& inst_id, const std::string& id) const {
    const std::string cl_ord_id = is_client_order_id(id) ? id : placed_cl_ord_id_;
    if (!record.is_object() || cl_ord_id.empty()) return record;
    if (!record.contains("instId")) record["instId"] = inst_id;
    if (!record.contains("side")) record["side"] = cl_ord_id.rfind("zarnbuy", 0) == 0 ? "buy" : "sell";
    if (!record.contains("clOrdId")) record["clOrdId"] = cl_ord_id;
    return record;
  }
  std::string placed_cl_ord_id_;
};

// Client order ids "zarnbuy1", "zarnsell2", ... for the tests' own reading;
// the real maker is restored at the end.
class CountingOrderIds {
 public:
  CountingOrderIds() {
    set_client_order_id_maker_for_testing(
        [this](const std::string& side) { return "zarn" + side + std::to_string(next_++); });
  }
  ~CountingOrderIds() { set_client_order_id_maker_for_testing(nullptr); }
  CountingOrderIds(const CountingOrderIds&) = delete;
  CountingOrderIds& operator=(const CountingOrderIds&) = delete;
  void restart() { next_ = 1; }

 private:
  int next_ = 1;
};

struct BookedTrade {
  std::string side;
  double price, qty, usdt_value;
  std::string reason;
};

// The trade rows of the store, in booking order.
inline std::vector<BookedTrade> booked_trades() {
  SqliteDb db = open_store();
  Statement q = db.prepare("SELECT side, price, qty, usdt_value, reason FROM zarn_trades ORDER BY id");
  std::vector<BookedTrade> rows;
  while (q.step()) {
    rows.push_back({q.column_text(0), q.column_double(1), q.column_double(2), q.column_double(3), q.column_text(4)});
  }
  return rows;
}

// A live-mode store of its own per test, the scripted live client and counted
// client order ids, with plain reads of what the execution leaves behind.
class LiveTradeTest : public StrategyStoreTest {
 protected:
  LiveTradeTest() { s().ZARN_DRY_RUN = false; }

  // A new empty store (and trade ledger), fresh order ids and a fresh client,
  // for the next case of a table.
  void fresh_case() {
    ++stores_;
    s().DB_PATH = dir_.file("zarner-" + std::to_string(stores_) + ".db");
    s().TRADES_CSV = dir_.file("trades-" + std::to_string(stores_) + ".csv");
    init_db();
    ids_.restart();
  }

  std::vector<BookedTrade> trades() { return booked_trades(); }

  struct Execution {
    std::string order_id, symbol, side, state;
    double gross_qty, net_qty, avg_price, gross_quote, net_quote, fee;
    std::string fee_ccy;
    double fee_usdt;
    std::string reason, status;
  };
  std::vector<Execution> executions() {
    SqliteDb db = open_store();
    Statement exists = db.prepare("SELECT COUNT(*) FROM sqlite_master WHERE name='accountant_executions'");
    exists.step();
    if (exists.column_int64(0) == 0) return {};
    Statement q = db.prepare(
        "SELECT order_id, symbol, side, state, gross_qty, net_qty, avg_price, gross_quote_usdt, net_quote_usdt, fee, "
        "fee_ccy, fee_usdt_equivalent, strategy_reason, verification_status FROM accountant_executions ORDER BY "
        "order_id");
    std::vector<Execution> rows;
    while (q.step()) {
      rows.push_back({q.column_text(0), q.column_text(1), q.column_text(2), q.column_text(3), q.column_double(4),
                      q.column_double(5), q.column_double(6), q.column_double(7), q.column_double(8),
                      q.column_double(9), q.column_text(10), q.column_double(11), q.column_text(12),
                      q.column_text(13)});
    }
    return rows;
  }

  std::optional<std::string> pending_text(const std::string& symbol = "ETH-USDT") {
    return get_state(pending_order_key(symbol));
  }

  // The accountant's execution table replaced by a view: every insert fails.
  void break_accountant_table() {
    init_accountant_db(s().DB_PATH);
    SqliteDb db = open_store();
    db.exec("DROP TABLE accountant_executions");
    db.exec("CREATE VIEW accountant_executions AS SELECT 1 AS order_id");
  }

  LiveClient client_;
  CountingOrderIds ids_;

 private:
  int stores_ = 0;
};

}  // namespace zarner::test
