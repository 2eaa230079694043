// Balances and spot market orders of the local exchange.
#include "accounts.h"

#include <algorithm>
#include <cmath>
#include <regex>

#include "wire_number.h"

namespace zarner::local_okx {
namespace {

// Keeps the cash of one account and runs spot market orders against it at looked-up prices.
// place() checks an order, freezes what it will spend and gives it a script that says how it ends
// and after how many queries. fill() moves the cash, and finish() brings the order to its final
// state and frees the rest of the reservation; either may run inside place(), and query() calls
// finish() once the script's queries are used up. Balance rows and order records are built from
// this shared state on request, with the configured overrides laid over the balances.
constexpr double kTiny = 1e-12;

// Sums of doubles leave residues: 0.1 + 0.2 - 0.3 gives about 5.6e-17, which would otherwise show
// as a balance.
double clean(double value) { return std::fabs(value) < kTiny ? 0.0 : value; }

std::string upper(std::string text) {
  // toupper is undefined for negative values, which a plain char can hold, hence the cast.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

Placement refusal(const std::string& code, const std::string& msg, const std::string& cl_ord_id) {
  return Placement{code, msg, "", cl_ord_id};
}

// A text field of the order body; "" when absent, nothing when not a text.
std::optional<std::string> text_field(const nlohmann::json& body, const char* key) {
  const auto it = body.find(key);
  // A null counts as absent, so callers can tell "not given" from "wrong type".
  if (it == body.end() || it->is_null()) return std::string();
  if (!it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

void Accounts::set_fee_rate(double rate) { fee_rate_ = rate; }

void Accounts::set_balance(const std::string& ccy, double amount) {
  const std::string key = upper(ccy);
  // Zero is stored as no entry, which balance() reads back as 0.
  if (amount == 0.0)
    cash_.erase(key);
  else
    cash_[key] = amount;
}

void Accounts::clear_balances() {
  cash_.clear();
  frozen_.clear();
}

double Accounts::balance(const std::string& ccy) const {
  const auto it = cash_.find(upper(ccy));
  return it == cash_.end() ? 0.0 : clean(it->second);
}

// Placing an order leaves cash_ alone until a fill, so the reservation has to be subtracted here.
double Accounts::available(const std::string& ccy) const {
  const auto frozen = frozen_.find(ccy);
  return balance(ccy) - (frozen == frozen_.end() ? 0.0 : frozen->second);
}

void Accounts::script_orders(const std::vector<OrderScript>& scripts) {
  // Scripts queue up behind those still waiting; each accepted order takes one from the front, and
  // a refused order takes none.
  scripts_.insert(scripts_.end(), scripts.begin(), scripts.end());
}

void Accounts::set_default_order_script(const OrderScript& script) { default_script_ = script; }

// The reservations go with the orders that held them. Cash stays as the fills left it, and order
// ids go on counting.
void Accounts::clear_orders() {
  orders_.clear();
  scripts_.clear();
  frozen_.clear();
}

// For "ETH-USDT" the dash is at 3, so the base is "ETH" and the quote, from 4 on, "USDT".
std::string Accounts::base_of(const Order& order) { return order.inst_id.substr(0, order.inst_id.find('-')); }

std::string Accounts::quote_of(const Order& order) { return order.inst_id.substr(order.inst_id.find('-') + 1); }

bool Accounts::is_open(const Order& order) { return order.state == "live" || order.state == "partially_filled"; }

nlohmann::ordered_json Accounts::balance_row(const std::vector<std::string>& ccys, const PriceLookup& prices,
                                             std::int64_t now_ms) const {
  nlohmann::ordered_json details = nlohmann::ordered_json::array();
  double total = 0.0;
  for (const auto& [ccy, raw_cash] : cash_) {
    const double cash = clean(raw_cash);
    const auto frozen_it = frozen_.find(ccy);
    const double frozen = clean(frozen_it == frozen_.end() ? 0.0 : frozen_it->second);
    const bool dollar = ccy == "USDT" || ccy == "USDC" || ccy == "USD";
    // Dollar coins count at 1; a currency without a USDT price adds 0. 2 ETH at 3000 add 6000.
    const double usd = cash * (dollar ? 1.0 : prices(ccy + "-USDT").value_or(0.0));
    // Added before the filters below, so totalEq covers the whole account even when the request
    // names a few currencies.
    total += usd;
    if (cash == 0.0 || overrides_.details.contains(ccy)) continue;  // OKX leaves out a currency with no cash
    if (!ccys.empty() && std::find(ccys.begin(), ccys.end(), ccy) == ccys.end()) continue;
    nlohmann::ordered_json d;
    // Frozen cash is still part of cashBal: 100 USDT with 10 frozen shows 90 available.
    d["availBal"] = wire_number(clean(cash - frozen));
    d["availEq"] = wire_number(clean(cash - frozen));
    d["cashBal"] = wire_number(cash);
    d["ccy"] = ccy;
    d["collateralEnabled"] = false;
    d["collateralRestrict"] = false;
    d["disEq"] = wire_number(usd);
    d["eq"] = wire_number(cash);
    d["eqUsd"] = wire_number(usd);
    d["frozenBal"] = wire_number(frozen);
    d["liab"] = "0";
    d["ordFrozen"] = wire_number(frozen);
    d["uTime"] = wire_number(now_ms);
    d["upl"] = "0";
    details.push_back(std::move(d));
  }
  // An override replaces the computed entry, skipped above, and appears even for a currency the
  // account does not hold.
  for (const auto& [ccy, detail] : overrides_.details.items()) {
    if (ccys.empty() || std::find(ccys.begin(), ccys.end(), upper(ccy)) != ccys.end()) details.push_back(detail);
  }
  nlohmann::ordered_json row;
  row["adjEq"] = "";
  row["availEq"] = "";
  row["borrowFroz"] = "";
  row["details"] = std::move(details);
  row["imr"] = "";
  row["isoEq"] = "0";
  row["mgnRatio"] = "";
  row["mmr"] = "";
  row["notionalUsd"] = "";
  row["ordFroz"] = "";
  row["totalEq"] = wire_number(total);
  row["uTime"] = wire_number(now_ms);
  row["upl"] = "0";
  // Applied last, so an override can replace any field, the total and the details included; a new
  // name goes to the end.
  for (const auto& [field, value] : overrides_.row_fields.items()) row[field] = value;
  return row;
}

void Accounts::set_balance_overrides(const BalanceOverrides& overrides) {
  overrides_ = overrides;
  overrides_.details = nlohmann::ordered_json::object();
  // Keys are stored in upper case because balance_row() looks them up by the keys of cash_, which
  // set_balance() writes that way.
  for (const auto& [ccy, detail] : overrides.details.items()) overrides_.details[upper(ccy)] = detail;
}

nlohmann::ordered_json Accounts::balance_rows(const std::vector<std::string>& ccys, const PriceLookup& prices,
                                              std::int64_t now_ms) const {
  // The computed row comes first; extra rows follow as given, without the currency filter.
  nlohmann::ordered_json rows = nlohmann::ordered_json::array({balance_row(ccys, prices, now_ms)});
  for (const auto& row : overrides_.extra_rows) rows.push_back(row);
  return rows;
}

// Checks run in a fixed order and the first failure decides the code. Nothing in the account
// changes until the last check has passed, so a refusal costs no order id, script or balance.
Placement Accounts::place(const nlohmann::json& body, const PriceLookup& prices, const LotLookup& lots,
                          std::int64_t now_ms) {
  static const std::regex client_id(R"(^[A-Za-z0-9]{1,32}$)");
  const auto cl_ord_id = text_field(body, "clOrdId");
  // A clOrdId of the wrong type is echoed as "" and refused only further down, so an earlier error
  // takes precedence.
  const std::string echo = cl_ord_id.value_or("");
  const auto inst_id = text_field(body, "instId");
  if (!inst_id || inst_id->empty()) return refusal("51000", "Parameter instId error", echo);
  const auto price = prices(*inst_id);
  if (!price) return refusal("51001", "Instrument ID, Instrument ID code or Spread ID doesn't exist.", echo);
  const auto td_mode = text_field(body, "tdMode");
  if (!td_mode || *td_mode != "cash") return refusal("51000", "Parameter tdMode error", echo);
  const auto side = text_field(body, "side");
  if (!side || (*side != "buy" && *side != "sell")) return refusal("51000", "Parameter side error", echo);
  const auto ord_type = text_field(body, "ordType");
  if (!ord_type || *ord_type != "market") return refusal("51000", "Parameter ordType error", echo);
  const auto sz_text = text_field(body, "sz");
  const auto sz = sz_text ? read_wire_number(*sz_text) : std::nullopt;
  if (!sz || *sz <= 0.0) return refusal("51000", "Parameter sz error", echo);
  auto tgt_ccy = text_field(body, "tgtCcy");
  if (!tgt_ccy) return refusal("51000", "Parameter tgtCcy error", echo);
  // By default a buy's size is the amount to spend and a sale's the coins to sell: sz "10" buys
  // for 10 USDT but sells 10 ETH.
  if (tgt_ccy->empty()) *tgt_ccy = *side == "buy" ? "quote_ccy" : "base_ccy";
  if (*tgt_ccy != "quote_ccy" && *tgt_ccy != "base_ccy") return refusal("51000", "Parameter tgtCcy error", echo);
  // The lot rules, checked on the texts exactly: a size in the base coin is a
  // whole number of lots, and a sale is at least minSz (the texts were checked
  // when the rules were set).
  const LotRules rules = lots(*inst_id).value_or(default_lot_rules(*inst_id));
  const Decimal lot = read_lot_text(rules.lot_sz).value(), min = read_lot_text(rules.min_sz).value();
  const std::string below_min = "Your order should meet or exceed the minimum order amount.";
  if (*tgt_ccy == "base_ccy") {
    const auto size = read_decimal(*sz_text);
    if (!size) return refusal("51000", "Parameter sz error", echo);
    // Doubles would not do here: 0.3 / 0.1 gives 2.9999999999999996, which is no whole number of
    // lots.
    if (!is_multiple(*size, lot)) return refusal("51121", "Order quantity must be a multiple of the lot size.", echo);
    if (*side == "sell" && compare(*size, min) < 0) return refusal("51020", below_min, echo);
  } else if (*side == "sell") {
    // A sale sized in the quote currency is converted at the current price: with minSz 0.001 and
    // price 3000, 3 USDT just pass and 2.7 are refused. The small slack keeps rounding from
    // refusing an exact minimum.
    if (*sz / *price < std::stod(rules.min_sz) * (1.0 - 1e-12)) return refusal("51020", below_min, echo);
  } else if (floor_to_lot(*sz / *price, lot) == "0") {
    return refusal("51020", below_min, echo);  // the amount buys less than one lot
  }
  if (!cl_ord_id) return refusal("51000", "Parameter clOrdId error", echo);
  if (!cl_ord_id->empty()) {
    if (!std::regex_match(*cl_ord_id, client_id)) return refusal("51000", "Parameter clOrdId error", echo);
    // Only open orders block an id, so it can be used again once its order has ended; an empty id
    // is not compared.
    for (const auto& order : orders_)
      if (is_open(order) && order.cl_ord_id == *cl_ord_id)
        return refusal("51016", "Client order ID already exists.", echo);
  }

  Order order;
  order.inst_id = *inst_id;
  order.side = *side;
  order.tgt_ccy = *tgt_ccy;
  order.sz_text = *sz_text;
  order.sz = *sz;
  order.lot = lot;
  order.cl_ord_id = *cl_ord_id;
  const bool buy = order.side == "buy";
  const std::string spent_ccy = buy ? quote_of(order) : base_of(order);
  const bool size_in_spent = (buy && order.tgt_ccy == "quote_ccy") || (!buy && order.tgt_ccy == "base_ccy");
  // Converts the size into the currency being spent. At 3000, buying 0.5 ETH needs 1500 USDT, and
  // selling for 1500 USDT needs 0.5 ETH.
  const double needed = size_in_spent ? order.sz : (buy ? order.sz * *price : order.sz / *price);
  if (needed > available(spent_ccy) * (1.0 + 1e-12) + kTiny)
    return refusal("51008", "Order failed. Insufficient " + spent_ccy + " balance in account", echo);

  order.ord_id = std::to_string(next_ord_id_++);
  order.c_time = order.u_time = now_ms;
  order.fee_ccy = buy ? base_of(order) : quote_of(order);
  // reserved shrinks with each fill; reserved_total stays, as the base for each fill's share.
  order.reserved = order.reserved_total = needed;
  frozen_[spent_ccy] += needed;
  if (!scripts_.empty()) {
    order.script = scripts_.front();
    scripts_.pop_front();
  } else {
    order.script = default_script_;
  }
  const double fraction = std::clamp(order.script.fill_fraction, 0.0, 1.0);
  // The fraction applies to orders that will be canceled or stay open. One that ends filled takes
  // its whole size in finish().
  if (order.script.end != OrderEnd::filled && fraction > 0.0) fill(order, fraction, *price, now_ms);
  if (order.script.end != OrderEnd::never && order.script.working_queries <= 0) finish(order, prices, now_ms);
  // The list gets a copy, so this must follow the fill and finish above, which change the local
  // order.
  orders_.push_back(order);
  return Placement{"0", "Order placed", order.ord_id, order.cl_ord_id};
}

void Accounts::fill(Order& order, double fraction, double price, std::int64_t now_ms) {
  if (fraction <= 0.0) return;
  const bool buy = order.side == "buy";
  const std::string base = base_of(order), quote = quote_of(order);
  const double part = fraction * order.sz;
  double qty = 0.0, fee = 0.0;
  if (buy) {
    // A buy fills whole lots, read from their exact text so that the record
    // shows the clean step; what an amount leaves over stays with the account.
    // The rounding counts a quotient a hair below a whole number of lots as
    // that number, so the cost is capped at the amount.
    const bool by_amount = order.tgt_ccy == "quote_ccy";
    // With 10 USDT at 3000 and a lot of 0.001, 0.00333 rounds down to 0.003 and costs 9. A buy
    // pays its fee in the coin received.
    qty = read_wire_number(floor_to_lot(by_amount ? part / price : part, order.lot)).value_or(0.0);
    // Less than a lot changes nothing here; the reservation stays until finish() frees it.
    if (qty <= 0.0) return;
    const double spent = by_amount ? std::min(qty * price, part) : qty * price;
    fee = qty * fee_rate_;
    cash_[quote] -= spent;
    cash_[base] += qty - fee;
  } else {
    // A sale pays its fee from the proceeds: 0.5 ETH at 3000 brings 1500 USDT, less 1.5 at a rate
    // of 0.001.
    const double proceeds = order.tgt_ccy == "base_ccy" ? part * price : part;
    qty = order.tgt_ccy == "base_ccy" ? part : part / price;
    fee = proceeds * fee_rate_;
    cash_[base] -= qty;
    cash_[quote] += proceeds - fee;
  }
  const std::string spent_ccy = buy ? quote : base;
  // Releases the share of the reservation, not the cash spent: where 10 USDT were frozen and 9
  // spent, the tenth becomes available again. The min keeps rounding from releasing more than is
  // held.
  const double release = std::min(order.reserved, fraction * order.reserved_total);
  frozen_[spent_ccy] -= release;
  order.reserved -= release;
  // Average weighted by quantity: 1 at 100 and then 3 at 200 give 175. It needs qty above zero,
  // which the early returns ensure for a buy.
  order.avg_px = (order.avg_px * order.acc_fill_sz + price * qty) / (order.acc_fill_sz + qty);
  order.acc_fill_sz += qty;
  order.fill_px = price;
  order.fill_sz = qty;
  // Charges are recorded as negative amounts and add up over the fills.
  order.fee -= fee;
  order.filled_fraction += fraction;
  order.fill_time = order.u_time = now_ms;
  order.trade_id = next_trade_id_++;
  order.state = "partially_filled";
}

void Accounts::finish(Order& order, const PriceLookup& prices, std::int64_t now_ms) {
  if (order.script.end == OrderEnd::never) return;
  if (order.script.end == OrderEnd::filled) {
    // The price is looked up again, so an order that worked for some queries fills at the price of
    // this moment; if there is none, the last fill price serves.
    fill(order, 1.0 - order.filled_fraction, prices(order.inst_id).value_or(order.fill_px), now_ms);
    order.state = "filled";
  } else {
    order.state = order.script.end == OrderEnd::canceled ? "canceled" : "mmp_canceled";
  }
  // For a canceled order this frees the unfilled part. Zeroing reserved afterwards keeps the same
  // amount from being released twice.
  frozen_[order.side == "buy" ? quote_of(order) : base_of(order)] -= order.reserved;
  order.reserved = 0.0;
  order.u_time = now_ms;
}

std::optional<nlohmann::ordered_json> Accounts::query(const std::string& inst_id, const std::string& ord_id,
                                                      const std::string& cl_ord_id, const PriceLookup& prices,
                                                      std::int64_t now_ms) {
  Order* found = nullptr;
  for (auto& order : orders_) {
    if (order.inst_id != inst_id) continue;
    // A given ordId decides alone; clOrdId counts only when ordId is empty.
    if (!ord_id.empty() ? order.ord_id == ord_id : order.cl_ord_id == cl_ord_id) found = &order;  // the latest wins
  }
  if (!found) return std::nullopt;
  ++found->queries;
  // The count already includes this query: with working_queries at 2, the first two answers show
  // the open order and the third its final state.
  if (is_open(*found) && found->script.end != OrderEnd::never && found->queries > found->script.working_queries)
    finish(*found, prices, now_ms);
  return record(*found);
}

// Unlike query(), this neither counts as a query nor finishes an order, so listing leaves the
// scripts where they are.
nlohmann::ordered_json Accounts::order_records() const {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& order : orders_) list.push_back(record(order));
  return list;
}

nlohmann::ordered_json Accounts::record(const Order& order) const {
  // Until the first fill, the average price, fill price, fill time and trade id go out as "",
  // while the filled sizes are written as numbers.
  const bool filled_any = order.acc_fill_sz > 0.0;
  nlohmann::ordered_json r;
  r["accFillSz"] = wire_number(order.acc_fill_sz);
  r["algoClOrdId"] = "";
  r["algoId"] = "";
  r["attachAlgoOrds"] = nlohmann::ordered_json::array();
  r["avgPx"] = filled_any ? wire_number(order.avg_px) : "";
  r["cTime"] = wire_number(order.c_time);
  r["cancelSource"] = "";
  r["category"] = "normal";
  r["ccy"] = "";
  r["clOrdId"] = order.cl_ord_id;
  r["fee"] = wire_number(order.fee);
  r["feeCcy"] = order.fee_ccy;
  r["fillPx"] = filled_any ? wire_number(order.fill_px) : "";
  r["fillSz"] = wire_number(order.fill_sz);
  r["fillTime"] = filled_any ? wire_number(order.fill_time) : "";
  r["instId"] = order.inst_id;
  r["instType"] = "SPOT";
  r["isTpLimit"] = "false";
  r["lever"] = "";
  r["ordId"] = order.ord_id;
  r["ordType"] = "market";
  r["pnl"] = "0";
  r["posSide"] = "net";
  r["px"] = "";
  r["rebate"] = "0";
  // The opposite side of feeCcy: a buy pays its fee in the base coin and names the quote currency
  // here.
  r["rebateCcy"] = order.side == "buy" ? quote_of(order) : base_of(order);
  r["reduceOnly"] = "false";
  r["side"] = order.side;
  r["slOrdPx"] = "";
  r["slTriggerPx"] = "";
  r["source"] = "";
  r["state"] = order.state;
  r["stpMode"] = "";
  // The text as the client sent it, so that "10.0" does not come back as "10".
  r["sz"] = order.sz_text;
  r["tag"] = "";
  r["tdMode"] = "cash";
  r["tgtCcy"] = order.tgt_ccy;
  r["tpOrdPx"] = "";
  r["tpTriggerPx"] = "";
  r["tradeId"] = filled_any ? std::to_string(order.trade_id) : "";
  r["tradeQuoteCcy"] = quote_of(order);
  r["uTime"] = wire_number(order.u_time);
  return r;
}

}  // namespace zarner::local_okx
