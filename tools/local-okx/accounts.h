// The account behind the private endpoints: cash balances per currency with
// the amounts frozen by working orders, and spot market orders in cash mode
// that keep the pair's lot rules and fill at the market price under their scripts.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "local_okx.h"
#include "lot_size.h"

namespace zarner::local_okx {

// Current price of an instrument, nothing when it is unknown.
using PriceLookup = std::function<std::optional<double>(const std::string& inst_id)>;
// Lot rules of an instrument, nothing when it is unknown.
using LotLookup = std::function<std::optional<LotRules>(const std::string& inst_id)>;

// Result of a placement: sCode "0" with the ids, or the refusal.
struct Placement {
  std::string s_code = "0";
  std::string s_msg = "Order placed";
  std::string ord_id;
  std::string cl_ord_id;
};

class Accounts {
 public:
  void set_fee_rate(double rate);
  void set_balance(const std::string& ccy, double amount);
  void clear_balances();
  double balance(const std::string& ccy) const;

  void script_orders(const std::vector<OrderScript>& scripts);
  void set_default_order_script(const OrderScript& script);
  void clear_orders();

  void set_balance_overrides(const BalanceOverrides& overrides);

  // The account rows of the balance answer: the account's own row, with the
  // overrides applied, and the extra rows; `ccys` filters the details when not empty.
  nlohmann::ordered_json balance_rows(const std::vector<std::string>& ccys, const PriceLookup& prices,
                                      std::int64_t now_ms) const;
  // Places an order under the instrument's current lot rules; its fills keep
  // the lot it was placed with.
  Placement place(const nlohmann::json& body, const PriceLookup& prices, const LotLookup& lots, std::int64_t now_ms);
  // The order record after counting this query; nothing for an unknown order.
  std::optional<nlohmann::ordered_json> query(const std::string& inst_id, const std::string& ord_id,
                                              const std::string& cl_ord_id, const PriceLookup& prices,
                                              std::int64_t now_ms);
  // The records of every order, oldest first; counts as no query.
  nlohmann::ordered_json order_records() const;

 private:
  struct Order {
    std::string ord_id, cl_ord_id, inst_id, side, tgt_ccy, sz_text;
    double sz = 0;
    Decimal lot;  // lotSz when placed: a buy fills whole multiples of it
    OrderScript script;
    int queries = 0;
    std::string state = "live";
    double acc_fill_sz = 0, avg_px = 0, fill_px = 0, fill_sz = 0, fee = 0;
    double filled_fraction = 0;
    double reserved_total = 0;  // frozen at placement in the spent currency
    double reserved = 0;        // still frozen
    std::string fee_ccy;
    std::int64_t c_time = 0, u_time = 0, fill_time = 0;
    std::uint64_t trade_id = 0;
  };
  static std::string base_of(const Order& order);
  static std::string quote_of(const Order& order);
  static bool is_open(const Order& order);
  void fill(Order& order, double fraction, double price, std::int64_t now_ms);
  void finish(Order& order, const PriceLookup& prices, std::int64_t now_ms);
  double available(const std::string& ccy) const;
  nlohmann::ordered_json balance_row(const std::vector<std::string>& ccys, const PriceLookup& prices,
                                     std::int64_t now_ms) const;
  nlohmann::ordered_json record(const Order& order) const;

  double fee_rate_ = 0.001;
  std::map<std::string, double> cash_;
  std::map<std::string, double> frozen_;
  std::vector<Order> orders_;
  std::deque<OrderScript> scripts_;
  OrderScript default_script_;
  BalanceOverrides overrides_;
  std::uint64_t next_ord_id_ = 700000000000000001ULL;
  std::uint64_t next_trade_id_ = 900000001ULL;
};

}  // namespace zarner::local_okx
