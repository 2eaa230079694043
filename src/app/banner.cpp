// The banner shows the settings as they are held after parsing (2 prints as
// 2.00, "yes" as True), so it tells what the bot will really do.
#include "app/banner.h"

#include <string>

#include "common/console.h"
#include "common/number_text.h"
#include "common/settings.h"

namespace zarner {
namespace {

// Prints the loaded settings as a framed block on the console. print_header takes the process-wide
// settings once and passes them to small builders, which return the text of one line or part of it
// and print nothing. Where a builder tests a mode string, any value other than the tested one gets
// the second wording.
std::string joined_pairs(const Settings& s) {
  std::string text;
  for (const std::string& pair : s.ZARN_COINS) {
    if (!text.empty()) text += ", ";
    text += pair;
  }
  return text;
}

std::string sizing_line(const Settings& s) {
  const std::string dry = std::string("Dry run: ") + (s.ZARN_DRY_RUN ? "True" : "False");
  // MAX_LAYERS_PER_COIN is labelled a maximum here but a rescue threshold in the dollar wording
  // below, where a separate emergency maximum follows it. A BUY_WALLET_PCT of 2 shows as
  // "Layer=2.00% equity".
  if (s.BUY_MODE == "percent") {
    return dry + " | Layer=" + fixed(s.BUY_WALLET_PCT, 2) + "% equity | Max layers=" +
           plain_number(s.MAX_LAYERS_PER_COIN) + " | Max pair allocation=" +
           fixed(s.MAX_COIN_WALLET_PCT, 1) + "%";
  }
  return dry + " | Buy $" + fixed(s.BUY_USDT, 2) + " | Rescue threshold " +
         plain_number(s.MAX_LAYERS_PER_COIN) + " layers | Emergency hard max " +
         plain_number(s.EMERGENCY_MAX_LAYERS_PER_COIN) + " | Max/coin $" +
         fixed(s.MAX_USDT_PER_COIN, 2);
}

std::string run_mode_line(const Settings& s) {
  // The target appears only in limited mode because the run-mode functions return before reading
  // it in any other mode.
  if (s.ZARNING_MODE == "limited") {
    return "Zarning mode: LIMITED | completed rents target=" + plain_number(s.ZARN_RUN_TARGET);
  }
  return "Zarning mode: CONTINUOUS";
}

std::string mode_note(const Settings& s) {
  if (s.ZARN_DRY_RUN) {
    return "Mode note: DRY RUN uses public market data only for trading simulation; no orders "
           "are sent.";
  }
  return "Mode note: LIVE mode requires valid private OKX authentication and can place real "
         "orders.";
}

}  // namespace

void print_header() {
  const Settings& s = settings();
  // The parentheses matter: braces would build a two-character string from the codes 120 and "=",
  // not 120 copies.
  const std::string frame(120, '=');
  console_line(frame);
  console_line("Zarner Pellan 1.0 | OKX Spot Inventory / Rent Collector");
  console_line(frame);
  console_line("Coins: " + joined_pairs(s));
  console_line(sizing_line(s));
  console_line("Buy drops: last=" + fixed(s.BUY_DROP_FROM_LAST_BUY_PCT, 2) + "% avg=" +
               fixed(s.BUY_DROP_FROM_AVG_PCT, 2) + "% | RSI <= " + plain_number(s.ENTRY_RSI_MAX));
  console_line("Sell trigger (pre-fill estimate): >= " + fixed(s.RENT_PROFIT_PCT, 2) +
               "% | final profit uses verified fills and fees");
  console_line("CSV ledger: " + s.TRADES_CSV);
  console_line(run_mode_line(s));
  console_line(mode_note(s));
  console_line(frame);
}

}  // namespace zarner
