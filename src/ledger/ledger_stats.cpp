// The statistics trust the file alone (not the store): they show what the
// ledger holds. Dates are taken as written in each row's own offset.
#include "ledger/ledger_stats.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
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
  void add(std::string_view symbol, double rent) {
    // Consecutive sales mostly name the same pair: try the last one first.
    if (last_ >= sums_.size() || sums_[last_].first != symbol) {
      auto [it, added] = index_.try_emplace(std::string(symbol), sums_.size());
      if (added) sums_.emplace_back(std::string(symbol), 0.0);
      last_ = it->second;
    }
    sums_[last_].second += rent;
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
  std::size_t last_ = 0;
};

// The positions of the fields the statistics read, looked up once.
struct LedgerColumns {
  std::optional<std::size_t> action, symbol, timestamp, pnl_usdt;

  explicit LedgerColumns(const CsvTable& table)
      : action(table.column("action")),
        symbol(table.column("symbol")),
        timestamp(table.column("timestamp_utc")),
        pnl_usdt(table.column("pnl_usdt")) {}
};

// Whether an ISO time text that reads is written with the date `today`
// ("2026-01-02"); the text is only parsed when its date matches.
bool written_today(std::string_view text, std::string_view today) {
  return text.substr(0, today.size()) == today && parse_iso_micros(text).has_value();
}

// ASCII upper case of `text` equals `upper`, without trimming: " sell" is no sale.
bool upper_equals(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

double row_profit(std::optional<std::string_view> text) {
  double value = 0.0;
  if (!text || text->empty() || !try_parse_decimal(*text, value)) return 0.0;
  return value;
}

void count_row(const CsvTable& table, const LedgerColumns& columns, const std::string& today,
               LedgerStats& stats, RentByPair& by_pair) {
  const std::string_view action = table.field(columns.action).value_or("");
  const auto dated_today = [&] {
    return written_today(table.field(columns.timestamp).value_or(""), today);
  };
  if (upper_equals(action, "BUY")) {
    if (dated_today()) ++stats.buys_today;
  } else if (upper_equals(action, "SELL")) {
    const double profit = row_profit(table.field(columns.pnl_usdt));
    stats.rent_total += profit;
    by_pair.add(table.field(columns.symbol).value_or(""), profit);
    if (dated_today()) {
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
    const LedgerColumns columns(table);
    while (table.next()) count_row(table, columns, today, stats, by_pair);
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
