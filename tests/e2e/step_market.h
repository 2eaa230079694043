// A small market on the step clock for the process-level tests: SOL-USDT
// follows the test's one-minute prices and drives the clock, so each scan
// moves the market one minute; BTC-USDT stays calm, so the storm lock stays off.
#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zarner::test {

using Prices = std::vector<double>;

// 80 minutes of history that slide into an oversold RSI, then `after`; the
// market stands at the last history minute, so the first scan sees after[0].
inline Prices with_oversold_history(const Prices& after) {
  Prices p;
  for (int k = 0; k < 64; ++k) p.push_back(101.0 + (k % 2) * 0.1);
  for (int k = 0; k < 16; ++k) p.push_back(101.0 - 0.2 * (k + 1));  // 16 falling closes: RSI 0
  p.insert(p.end(), after.begin(), after.end());
  return p;
}

inline Prices repeat(double price, int n) { return Prices(static_cast<size_t>(n), price); }

inline Prices concat(std::initializer_list<Prices> parts) {
  Prices out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline Prices calm_btc(size_t n) {
  Prices p;
  for (size_t k = 0; k < n; ++k) p.push_back(50000.0 + (k % 3) * 5.0);
  return p;
}

// The scenario document: SOL-USDT and BTC-USDT on the step clock driven by
// SOL-USDT, a taker fee of 0.1 %, and the account's cash balances.
inline std::string step_scenario(const Prices& sol, const Prices& btc,
                                 const nlohmann::ordered_json& balances = {{"USDT", "1000"}}) {
  nlohmann::ordered_json doc;
  doc["start"] = 79;
  doc["start_ts"] = 1798000020000;
  doc["clock"] = {{"mode", "step"}, {"driver", "SOL-USDT"}};
  doc["fee_rate"] = 0.001;
  doc["balances"] = balances;
  doc["instruments"] = nlohmann::ordered_json::array(
      {{{"instId", "BTC-USDT"}, {"prices", btc}}, {{"instId", "SOL-USDT"}, {"prices", sol}}});
  return doc.dump();
}

// How often `needle` occurs in `text`.
inline size_t count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++n;
  return n;
}

}  // namespace zarner::test
