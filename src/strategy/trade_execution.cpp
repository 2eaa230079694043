// The booking reason is the decision's reason, ":order=", the order id and
// ":dry_run" or ":verified_fill", so every booked trade can be traced to its
// order. Live, the pending order is committed before the order is sent and
// cleared by the booking's own transaction: an error or a crash anywhere in
// between leaves it for the next scan or start to settle, never a second order.
#include "strategy/trade_execution.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "accountant/verified_executions.h"
#include "common/console.h"
#include "common/crash_point.h"
#include "common/errors.h"
#include "common/number_text.h"
#include "common/parse_rules.h"
#include "common/settings.h"
#include "common/uuid.h"
#include "exchange/answer_fields.h"
#include "exchange/fill.h"
#include "exchange/fill_agreement.h"
#include "exchange/okx_client.h"
#include "exchange/order_body.h"
#include "exchange/sale_size.h"
#include "ledger/booking_checks.h"
#include "ledger/inventory.h"
#include "ledger/order_bookings.h"
#include "ledger/pending_order.h"
#include "ledger/record_buy.h"
#include "ledger/record_sell.h"
#include "strategy/indicators.h"
#include "strategy/order_text.h"
#include "strategy/pending_lines.h"

namespace zarner {
namespace {

struct PairCoins {
  std::string base, quote;
};

// The pair symbol must hold exactly one "-".
PairCoins split_pair(const std::string& symbol) {
  const auto dash = symbol.find('-');
  if (dash == std::string::npos || symbol.find('-', dash + 1) != std::string::npos) {
    throw ParseError("pair symbol must be BASE-QUOTE: " + symbol);
  }
  return {symbol.substr(0, dash), symbol.substr(dash + 1)};
}

std::function<std::string(const std::string&)>& client_order_id_maker() {
  static std::function<std::string(const std::string&)> maker;
  return maker;
}

std::string new_client_order_id(const std::string& side) {
  const auto& maker = client_order_id_maker();
  return maker ? maker(side) : OKXClient::new_client_order_id(side);
}

std::string booking_reason(const std::string& reason, const std::string& oid, const char* mode) {
  return reason + ":order=" + oid + ":" + mode;
}

// Base quantity and quote amount after the fee: for a buy what was received
// and given up, for a sell what left the inventory and what was received.
struct NetFigures {
  double qty;
  double quote;
};

// The fee is netted with its sign (negative when charged). The buy looks for
// the base coin first, the sell for the quote coin first; a fee in any other
// currency, or an unknown one, changes nothing.
NetFigures net_figures(bool buy, const PairCoins& coins, const Fill& fill, const std::string& fee_ccy) {
  NetFigures net{fill.gross_qty, fill.gross_quote};
  if (buy) {
    if (fee_ccy == coins.base) {
      net.qty = fill.gross_qty + fill.fee;
    } else if (fee_ccy == coins.quote) {
      net.quote = fill.gross_quote - fill.fee;
    }
  } else {
    if (fee_ccy == coins.quote) {
      net.quote = fill.gross_quote + fill.fee;
    } else if (fee_ccy == coins.base) {
      net.qty = fill.gross_qty - fill.fee;
    }
  }
  return net;
}

bool above_zero(double value) { return std::isfinite(value) && value > 0.0; }

// The price the pending order was decided at; 0.0 (unknown) in a record of
// an earlier version.
double decision_price(const PendingOrder& order) {
  double price = 0.0;
  return try_parse_decimal(order.decision_price, price) && above_zero(price) ? price : 0.0;
}

// Why netted figures cannot be booked; "" when they can. Such a fill is held
// like any other doubt: a lot of no coin or a sale for nothing would mean the
// record is wrong, not that the order is over.
std::string unbookable(bool buy, const std::string& oid, const Fill& fill, const NetFigures& net) {
  const std::string what = buy ? "Verified buy " : "Verified sell ";
  if (above_zero(net.qty) && above_zero(net.quote) && above_zero(fill.avg_price)) return "";
  if (!above_zero(fill.avg_price)) {
    return what + oid + " produced an invalid average price: avg=" + plain_number(fill.avg_price);
  }
  return what + oid + " produced invalid net values: qty=" + plain_number(net.qty) +
         (buy ? ", cost=" : ", proceeds=") + plain_number(net.quote);
}

// The id a fill is booked under: the record's own ordId, else the one the
// placement answered, else our client order id. An ordId that is not of
// OKX's form counts as absent.
std::string fill_order_id(const PendingOrder& order, const Fill& fill) {
  const AnswerDocument* record_id = field_of(fill.raw, "ordId");
  const std::string id = record_id != nullptr ? field_text(record_id) : "";
  return booked_order_id(is_okx_order_id(id) ? id : order.ord_id, order.cl_ord_id);
}

// Raises what went wrong after the booking was made: the accountant's error,
// the trade ledger's, or both in one line.
void raise_after_booking(const std::exception_ptr& accountant, const std::exception_ptr& ledger) {
  if (!accountant || !ledger) {
    if (accountant) std::rethrow_exception(accountant);
    if (ledger) std::rethrow_exception(ledger);
    return;
  }
  const auto text = [](const std::exception_ptr& failure) -> std::string {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      return e.what();
    }
  };
  throw BookingError(text(accountant) + "; and " + text(ledger));
}

void print_verified_line(bool buy, const std::string& symbol, const std::string& oid, const Fill& fill,
                         const NetFigures& net, const std::string& fee_ccy) {
  console_line(std::string(buy ? "[VERIFIED BUY] " : "[VERIFIED SELL] ") + symbol + " order=" + oid +
               (buy ? " net_qty=" : " inventory_qty=") + fixed(net.qty, 10) + " avg=" + fixed(fill.avg_price, 10) +
               (buy ? " net_cost=$" : " net_proceeds=$") + fixed(net.quote, 6) + " fee=" + fixed(fill.fee, 10) + " " +
               (fee_ccy.empty() ? std::string("unknown") : fee_ccy));
}

// Records the pending order, sends the order through `place` and waits for its
// fill, then books it. The exchange's order id is kept with the record once the
// placement answered, so a later settlement books under the same id; the price
// the order was decided at is kept so that a fill no market gave is never
// booked. Only records of this very order are read as its fill. False when the
// fill is held instead of booked.
bool place_and_book(OKXClient& client, const std::string& symbol, const std::string& side,
                    const std::string& reason, const std::string& size, double decision_price,
                    const std::function<std::string(const std::string&)>& place,
                    const std::function<std::string(const std::string&)>& submitted_line) {
  PendingOrder order{new_client_order_id(side), side, reason, "", size, "", plain_number(decision_price)};
  write_pending_order(symbol, order);
  crash_point(crash_points::kOrderRecorded);
  order.ord_id = booked_order_id(place(order.cl_ord_id), order.cl_ord_id);
  crash_point(crash_points::kOrderPlaced);
  note_pending_order_id(symbol, order.cl_ord_id, order.ord_id);
  console_line(submitted_line(order.ord_id));
  const SentOrder sent = sent_order(symbol, order);
  Fill fill;
  try {
    fill = client.wait_for_order_fill(symbol, order.ord_id, kFillWaitSeconds, kFillPollSeconds, &sent);
  } catch (const RecordDisagrees& e) {
    print_pending_held(symbol, order.cl_ord_id, std::string("disagrees with the order sent: ") + e.what());
    return false;
  } catch (const FillInDoubt& e) {
    print_pending_held(symbol, order.cl_ord_id, std::string("could not be booked: ") + e.what());
    return false;
  }
  return book_verified_fill(client, symbol, order, fill);
}

bool live_buy(OKXClient& client, const std::string& symbol, const PairCoins& coins, double price,
              const std::string& reason, double amount_usdt) {
  const double free = client.available_balance(coins.quote);
  if (!(free >= amount_usdt)) {
    console_line("[BUY SKIP] " + symbol + " insufficient " + coins.quote);
    return false;
  }
  return place_and_book(
      client, symbol, "buy", reason, buy_size_text(amount_usdt), price,
      [&](const std::string& cl_ord_id) { return client.market_buy_quote(symbol, amount_usdt, cl_ord_id); },
      [&](const std::string& oid) {
        return "[LIVE BUY SUBMITTED] " + symbol + " requested=$" + fixed(amount_usdt, 2) + " order=" + oid +
               " reason=" + reason;
      });
}

// The skip line of a sale that its size cannot carry.
std::string sale_skip_line(const std::string& symbol, const std::string& base, const SaleSize& size,
                           const LotRules& rules) {
  if (size.skip == SaleSize::Skip::below_minimum) {
    return "[SELL SKIP] " + symbol + " " + size.text + " " + base + " is below the pair's minimum size of " +
           decimal_text(rules.min) + " " + base;
  }
  return "[SELL SKIP] " + symbol + " no available " + base + ": no whole lot step of " + decimal_text(rules.lot) +
         " " + base + " is free";
}

void live_sell(OKXClient& client, const std::string& symbol, const PairCoins& coins, double price, double qty,
               const std::string& reason) {
  require_booking_amount("sell", "qty", qty);
  const double free = client.available_balance(coins.base);
  if (!(free > 0.0)) {
    console_line("[SELL SKIP] " + symbol + " no available " + coins.base);
    return;
  }
  // OKX takes a sale only in whole steps of the pair's lot size: a lot
  // whose quantity has more decimals (the buy's fee was taken in the coin) is
  // sold whole, rounded up to the step, when the free balance and the pair's
  // other lots hold that much; cut down, it would leave a remnant open as a
  // lot of its own, counted as a layer and taken as the next buy's anchor.
  LotRules rules;
  try {
    rules = client.lot_rules(symbol);
  } catch (const ExchangeError& e) {
    // No sale without the rules; the pair's other steps (its summary row,
    // which the accountant audits) go on, and the next sale asks again.
    console_line("[ERROR] " + symbol + ": " + e.what());
    return;
  }
  const SaleSize size = size_sale(qty, free, open_inventory(symbol).qty, rules);
  if (size.skip != SaleSize::Skip::none) {
    console_line(sale_skip_line(symbol, coins.base, size, rules));
    return;
  }
  place_and_book(
      client, symbol, "sell", reason, size.text, price,
      [&](const std::string& cl_ord_id) { return client.market_sell_base(symbol, size.text, cl_ord_id); },
      [&](const std::string& oid) {
        return "[LIVE SELL SUBMITTED] " + symbol + " requested_qty=" + fixed(size.qty, 10) + " order=" + oid +
               " reason=" + reason;
      });
}

}  // namespace

SentOrder sent_order(const std::string& symbol, const PendingOrder& order) {
  return SentOrder{symbol, order.side, order.cl_ord_id, order.ord_id, order.size, decision_price(order)};
}

std::string dry_run_order_id() {
  std::string hex;
  for (char c : uuid4()) {
    if (c != '-') hex.push_back(c);
  }
  return "dryrun-" + hex.substr(0, 10);
}

void set_client_order_id_maker_for_testing(std::function<std::string(const std::string& side)> maker) {
  client_order_id_maker() = std::move(maker);
}

bool book_verified_fill(OKXClient& client, const std::string& symbol, const PendingOrder& order, const Fill& fill) {
  const PairCoins coins = split_pair(symbol);
  const bool buy = order.side == "buy";
  const std::string oid = fill_order_id(order, fill);
  const std::string fee_ccy = checked_fee_ccy(fill.fee_ccy);
  const std::string disagreement = fill_disagreement(sent_order(symbol, order), fill);
  if (!disagreement.empty()) {
    print_pending_held(symbol, order.cl_ord_id, "disagrees with the order sent: " + disagreement);
    return false;
  }
  const NetFigures net = net_figures(buy, coins, fill, fee_ccy);
  if (const std::string why = unbookable(buy, oid, fill, net); !why.empty()) {
    print_pending_held(symbol, order.cl_ord_id, "could not be booked: " + why);
    return false;
  }
  // Looked at first so that a fill booked already leaves no accountant row;
  // the booking's own transaction looks again, for a second writer.
  require_order_not_booked(symbol, oid);
  if (!fill.unreadable_fee.empty()) {
    console_line("[WARN] " + symbol + " order=" + oid + " has an unreadable fee " + fill.unreadable_fee +
                 "; booked with the fee taken as 0");
  }
  // A real fill is booked even when the accountant cannot store it: otherwise
  // a bought lot would be missing, or a sold one stay open to be sold again.
  std::exception_ptr accountant_failure;
  try {
    record_verified_execution(settings().DB_PATH, {.order_id = oid,
                                                   .symbol = symbol,
                                                   .side = buy ? "BUY" : "SELL",
                                                   .state = fill.state,
                                                   .gross_qty = fill.gross_qty,
                                                   .net_qty = net.qty,
                                                   .avg_price = fill.avg_price,
                                                   .gross_quote = fill.gross_quote,
                                                   .net_quote = net.quote,
                                                   .fee = fill.fee,
                                                   .fee_ccy = fee_ccy,
                                                   .strategy_reason = order.reason});
  } catch (const std::exception&) {
    accountant_failure = std::current_exception();
  }
  crash_point(crash_points::kExecutionRecorded);
  const std::string booked = booking_reason(order.reason, oid, "verified_fill");
  // The trade ledger's line follows the booking's commit: when it fails, the
  // fill is booked all the same and is shown before the error is raised.
  std::exception_ptr ledger_failure;
  try {
    if (buy) {
      record_buy(symbol, fill.avg_price, net.qty, net.quote, booked, oid);
    } else {
      record_sell(symbol, fill.avg_price, net.qty, net.quote, booked, oid);
    }
  } catch (const FileError&) {
    ledger_failure = std::current_exception();
  }
  client.invalidate_balance_cache();
  print_verified_line(buy, symbol, oid, fill, net, fee_ccy);
  raise_after_booking(accountant_failure, ledger_failure);
  return true;
}

bool execute_buy(OKXClient& client, const std::string& symbol, const Indicators& ind, const std::string& reason,
                 double amount_usdt) {
  const PairCoins coins = split_pair(symbol);
  require_booking_amount("buy", "amount_usdt", amount_usdt);
  if (!settings().ZARN_DRY_RUN) return live_buy(client, symbol, coins, ind.price, reason, amount_usdt);
  // Dividing by a zero, negative or non-finite price would book a lot with an
  // infinite or meaningless quantity; refuse before anything is shown or booked.
  const double price = ind.price;
  require_booking_amount("dry-run buy", "price", price);
  const double qty = amount_usdt / price;
  const std::string oid = dry_run_order_id();
  console_line("[DRY BUY] " + symbol + " requested=$" + fixed(amount_usdt, 2) + " price=" + fixed(price, 8) +
               " qty=" + fixed(qty, 8) + " reason=" + reason);
  record_buy(symbol, price, qty, amount_usdt, booking_reason(reason, oid, "dry_run"));
  return true;
}

void execute_sell(OKXClient& client, const std::string& symbol, const Indicators& ind, double qty,
                  const std::string& reason) {
  const PairCoins coins = split_pair(symbol);
  if (!settings().ZARN_DRY_RUN) {
    live_sell(client, symbol, coins, ind.price, qty, reason);
    return;
  }
  const double price = ind.price;
  const double value = qty * price;
  const std::string oid = dry_run_order_id();
  console_line("[DRY SELL] " + symbol + " value=$" + fixed(value, 2) + " price=" + fixed(price, 8) +
               " qty=" + fixed(qty, 8) + " reason=" + reason);
  record_sell(symbol, price, qty, value, booking_reason(reason, oid, "dry_run"));
}

}  // namespace zarner
