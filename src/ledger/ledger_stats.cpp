// The statistics trust the file alone (not the store): they show what the
// ledger holds. Dates are taken as written in each row's own offset.
#include "ledger/ledger_stats.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "common/errors.h"
#include "common/parse_rules.h"
#include "common/settings.h"
#include "ledger/csv_reader.h"

namespace zarner {
namespace {

// Summed rent per pair, in the order of each pair's first sale in the file.
class RentByPair {
 public:
  void add(const std::string& symbol, double rent) {
    auto [it, added] = index_.try_emplace(symbol, sums_.size());
    if (added) sums_.emplace_back(symbol, 0.0);
    sums_[it->second].second += rent;
  }
  // The largest sum; the earlier pair wins a tie.
  std::optional<std::pair<std::string, double>> best() const {
    std::optional<std::pair<std::string, double>> top;
    for (const auto& entry : sums_) {
      if (!top || entry.second > top->second) top = entry;
    }
    return top;
  }

 private:
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<std::pair<std::string, double>> sums_;
};

// The calendar date written in an ISO time text that reads ("2026-01-02").
std::optional<std::string> written_date(const std::string& text) {
  if (!parse_iso_micros(text)) return std::nullopt;
  return text.substr(0, 10);
}

// ASCII upper case, without trimming: " sell" stays no sale.
std::string upper_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

double row_profit(const std::optional<std::string>& text) {
  double value = 0.0;
  if (!text || text->empty() || !try_parse_decimal(*text, value)) return 0.0;
  return value;
}

void count_row(const CsvTable& table, const std::string& today, LedgerStats& stats,
               RentByPair& by_pair) {
  const std::string action = upper_ascii(table.field("action").value_or(""));
  const std::string symbol = table.field("symbol").value_or("");
  const bool dated_today = written_date(table.field("timestamp_utc").value_or("")) == today;
  const double profit = row_profit(table.field("pnl_usdt"));
  if (action == "BUY") {
    if (dated_today) ++stats.buys_today;
  } else if (action == "SELL") {
    stats.rent_total += profit;
    by_pair.add(symbol, profit);
    if (dated_today) {
      ++stats.sells_today;
      stats.rent_today += profit;
    }
  }
}

}  // namespace

LedgerStats read_ledger_stats() {
  LedgerStats stats;
  const std::string& path = settings().TRADES_CSV;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return stats;
  const std::string today = iso_from_micros(utc_now_micros()).substr(0, 10);
  RentByPair by_pair;
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FileError("cannot open the trade ledger " + path);
    CsvTable table(in);
    while (table.next()) count_row(table, today, stats, by_pair);
  } catch (const std::exception&) {
    return stats;  // what was gathered so far; the best pair stays unset
  }
  if (const auto best = by_pair.best()) {
    stats.best_symbol = best->first;
    stats.best_rent = best->second;
  }
  return stats;
}

}  // namespace zarner
