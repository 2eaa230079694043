// One scan: the storm lock once, then for the pair its indicators, dust reset,
// inventory, market and status lines, a sale or else a buy, and its summary
// row; then the scan summary, the accountant's step and the heartbeat file.
#pragma once

#include <optional>
#include <string>

#include "ledger/inventory.h"
#include "strategy/indicators.h"

namespace zarner {

class OKXClient;

inline constexpr const char* kHeartbeatFile = "zarner_heartbeat.txt";

// One scan with the process's exchange client.
void run_once(OKXClient& client);

// The pair's market line: symbol padded to 12, price, changes, RSI, layers,
// open cost, average and pnl.
std::string market_line(const std::string& symbol, const Indicators& ind, const Inventory& inv, double pnl);

// Gain of the price over the average cost in percent; 0.0 without an average.
double pnl_pct(double price, const Inventory& inv);

// Replaces the heartbeat file with the current UTC time and a line end.
void write_heartbeat();

}  // namespace zarner
