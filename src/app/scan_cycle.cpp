// The order of the scan's steps and which failures each guard catches: a
// failure in the pair's work ends only that pair; the accountant's step has a
// guard of its own; everything else reaches the main loop.
#include "app/scan_cycle.h"

#include <exception>
#include <vector>

#include "accountant/snapshot_schedule.h"
#include "common/clock.h"
#include "common/console.h"
#include "common/crash_point.h"
#include "common/file_replacement.h"
#include "common/number_text.h"
#include "common/platform.h"
#include "common/settings.h"
#include "common/summary_row.h"
#include "exchange/okx_client.h"
#include "ledger/dust_reset.h"
#include "ledger/scan_summary.h"
#include "strategy/status_line.h"
#include "app/run_modes.h"
#include "strategy/buy_decision.h"
#include "strategy/indicators.h"
#include "strategy/pending_settlement.h"
#include "strategy/sell_decision.h"
#include "strategy/storm_lock.h"
#include "strategy/trade_execution.h"

namespace zarner {
namespace {

std::string optional_text(const std::optional<double>& value) {
  return value ? plain_number(*value) : std::string("n/a");
}

void trade_step(OKXClient& client, const std::string& symbol, const Indicators& ind, const Inventory& inv,
                bool storm) {
  // An order of an earlier scan or run that was never booked is settled first;
  // while it is unsettled, or once it was booked now, the pair sends no order.
  if (!pending_order_allows_trade(client, symbol)) return;
  Decision sell = should_sell(symbol, ind, inv);
  if (sell.allowed) {
    execute_sell(client, symbol, ind, sell.amount, sell.reason);
    return;
  }
  if (storm) {
    console_line("  SKIP BUY " + symbol + ": storm_lock");
    return;
  }
  Decision buy = new_buys_allowed() ? should_buy(client, symbol, ind, inv)
                                    : Decision{false, "run_target_reached_finishing_open_rooms", 0.0};
  if (buy.allowed) {
    execute_buy(client, symbol, ind, buy.reason, buy.amount);
  } else {
    console_line("  SKIP BUY " + symbol + ": " + buy.reason);
  }
}

SummaryRow pair_work(OKXClient& client, const std::string& symbol, bool storm) {
  Indicators ind = indicators(client, symbol);
  // Lots are written off as dust only when they are dust at both quotes.
  if (const std::optional<double> dust_price = higher_quote(ind)) cleanup_dust_position(symbol, *dust_price);
  Inventory inv = open_inventory(symbol);
  maybe_silence_coin(symbol, inv, ind.price);
  double pnl = pnl_pct(ind.price, inv);
  console_line(market_line(symbol, ind, inv, pnl));
  print_status_line(symbol, ind, inv, pnl);
  trade_step(client, symbol, ind, inv, storm);
  Inventory after = open_inventory(symbol);
  return SummaryRow{symbol, after.qty, after.cost, after.layers, after.qty * ind.price};
}

// Live: a snapshot when one is due, under a guard of its own, so a failed
// snapshot is shown and the scan goes on to its heartbeat.
void accountant_step(OKXClient& client, const std::vector<SummaryRow>& summary_rows) {
  const Settings& s = settings();
  if (s.ZARN_DRY_RUN) {
    console_line("[ACCOUNTANT] DRY RUN: private account snapshot skipped (no private OKX access required).");
    return;
  }
  try {
    maybe_snapshot(client, s.DB_PATH, s.ZARN_COINS, summary_rows);
  } catch (const std::exception& e) {
    console_line(std::string("[ACCOUNTANT ERROR] ") + e.what());
  }
}

}  // namespace

double pnl_pct(double price, const Inventory& inv) {
  return inv.avg > 0 ? (price - inv.avg) / inv.avg * 100.0 : 0.0;
}

std::string market_line(const std::string& symbol, const Indicators& ind, const Inventory& inv, double pnl) {
  std::string padded = symbol;
  if (padded.size() < 12) padded.resize(12, ' ');
  return padded + " price=" + fixed(ind.price, 8) + " 5m=" + optional_text(ind.change_5m) +
         " 15m=" + optional_text(ind.change_15m) + " rsi=" + optional_text(ind.rsi) +
         " layers=" + std::to_string(inv.layers) + " inv=$" + fixed(inv.cost, 2) + " avg=" + fixed(inv.avg, 8) +
         " pnl=" + fixed(pnl, 2) + "%";
}

void write_heartbeat() {
  // Written beside the file and renamed over it, so a reader never sees half a line.
  replace_file(kHeartbeatFile, utc_now_iso() + platform_line_end(), kHeartbeatFile, crash_points::kHeartbeatWrite);
}

void run_once(OKXClient& client) {
  client.begin_scan();
  const bool storm = storm_locked(client);
  std::vector<SummaryRow> summary_rows;
  console_line("\n[" + utc_now_iso() + "] Storm lock=" + (storm ? "ON" : "OFF"));
  for (const std::string& symbol : settings().ZARN_COINS) {
    try {
      summary_rows.push_back(pair_work(client, symbol, storm));
    } catch (const std::exception& e) {
      console_line("[ERROR] " + symbol + ": " + e.what());
    }
  }
  print_zarn_summary(summary_rows);
  accountant_step(client, summary_rows);
  write_heartbeat();
}

}  // namespace zarner
