// The trade ledger file: a human-readable CSV copy of every booked buy and
// sale (TRADES_CSV), one row per trade, CR LF row ends, a header first.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zarner {

// The header names, in column order; the ledger statistics look fields up by them.
inline constexpr std::array<std::string_view, 11> kTradeLedgerColumns = {
    "timestamp_utc", "symbol", "action", "price",   "qty",   "usdt",
    "layer_count",   "avg_cost", "pnl_pct", "pnl_usdt", "reason"};

// Appends one row (and the header first when the file is missing or empty;
// a row end first when a crash left the last row cut off).
// An `avg_cost` of 0 gives an empty field; absent profits give empty fields.
// A file that cannot be opened or written throws FileError.
void log_trade_csv(const std::string& symbol, const std::string& action, double price, double qty,
                   double usdt, std::int64_t layer_count, double avg_cost,
                   std::optional<double> pnl_pct, std::optional<double> pnl_usdt,
                   const std::string& reason);

}  // namespace zarner
