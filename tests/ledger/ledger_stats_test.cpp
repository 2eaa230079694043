// Ledger statistics from small trade ledger files, with the clock fixed on
// 2026-01-02: today's and older rows, unreadable fields, letter case, quoted
// line breaks, ties and losses, and files that cannot be read to the end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ledger/ledger_stats.h"
#include "ledger/trade_ledger.h"
#include "store_fixture.h"

namespace zarner::test {
namespace {

// The reader finds its columns by these names, which is why a damaged or missing first line
// changes the figures below.
const std::string kHeader =
    "timestamp_utc,symbol,action,price,qty,usdt,layer_count,avg_cost,pnl_pct,pnl_usdt,reason\r\n";

// Builds one line in the header's column order, with an empty avg_cost. The arguments go in as
// they are, without quoting, so a case can pass broken text or must bring its own quotes.
std::string row(const std::string& ts, const std::string& symbol, const std::string& action,
                const std::string& pnl_usdt, const std::string& reason = "r") {
  return ts + "," + symbol + "," + action + ",1.0,1.0,1.0,1,,0.0," + pnl_usdt + "," + reason +
         "\r\n";
}

// The two times lie on either side of midnight UTC, and one has microseconds, so both written
// forms are read.
const std::string kToday = "2026-01-02T01:00:00.000001+00:00";
const std::string kYesterday = "2026-01-01T23:59:59+00:00";

// expected lists today's buys, today's sales, today's rent, total rent, the best pair and that
// pair's rent.
struct StatsCase {
  const char* name;
  std::string file;
  LedgerStats expected;
};

class LedgerStatsTest : public StoreTest {};

TEST_F(LedgerStatsTest, FiguresFromTheFile) {
  // The day is taken from the text without converting to UTC: 00:30+02:00 on 2026-01-02 is still
  // the day before in UTC but counts as today, and 23:30-02:00 on 2026-01-01 does not. When
  // reading breaks off, the rows before the bad one keep their effect, the bad row and those after
  // it have none, and the best pair stays n/a because it is picked only after a complete read.
  const std::vector<StatsCase> cases = {
      {"header only", kHeader, {}},
      {"buys only; yesterday's buy does not count",
       kHeader + row(kToday, "BTC-USDT", "BUY", "0.0000") + row(kToday, "BTC-USDT", "BUY", "") +
           row(kYesterday, "BTC-USDT", "BUY", "0.0000"),
       {2, 0, 0.0, 0.0, "n/a", 0.0}},
      {"yesterday's sale counts in the totals only",
       kHeader + row(kYesterday, "BTC-USDT", "SELL", "1.5000") +
           row(kToday, "BTC-USDT", "SELL", "0.2500"),
       {0, 1, 0.25, 1.75, "BTC-USDT", 1.75}},
      {"unreadable or empty profit is a sale with no rent",
       kHeader + row(kToday, "BTC-USDT", "SELL", "abc") + row(kToday, "BTC-USDT", "SELL", "") +
           row(kToday, "BTC-USDT", "SELL", " 0.5 "),
       {0, 3, 0.5, 0.5, "BTC-USDT", 0.5}},
      {"unreadable time counts in the totals, never as today",
       kHeader + row("yesterday-ish", "BTC-USDT", "SELL", "2.0") +
           row("", "BTC-USDT", "BUY", "0.0"),
       {0, 0, 0.0, 2.0, "BTC-USDT", 2.0}},
      {"mixed case counts, blanks around the word do not",
       kHeader + row(kToday, "BTC-USDT", "sElL", "1.0") + row(kToday, "BTC-USDT", "buy", "0") +
           row(kToday, "BTC-USDT", " SELL", "5.0") + row(kToday, "BTC-USDT", "SELL ", "5.0"),
       {1, 1, 1.0, 1.0, "BTC-USDT", 1.0}},
      {"a reason with a line break and a comma stays one row",
       kHeader + row(kToday, "BTC-USDT", "SELL", "1.0", "\"sell_exact_layer:id=1,\r\nnote\"") +
           row(kToday, "ETH-USDT", "SELL", "2.0"),
       {0, 2, 3.0, 3.0, "ETH-USDT", 2.0}},
      {"equal best pairs: the one sold first wins",
       kHeader + row(kToday, "ETH-USDT", "SELL", "1.0") + row(kToday, "BTC-USDT", "SELL", "2.0") +
           row(kToday, "ETH-USDT", "SELL", "1.0"),
       {0, 3, 4.0, 4.0, "ETH-USDT", 2.0}},
      {"loss-only ledger: the smallest loss is best",
       kHeader + row(kYesterday, "BTC-USDT", "SELL", "-1.0") +
           row(kYesterday, "ETH-USDT", "SELL", "-0.25"),
       {0, 0, 0.0, -1.25, "ETH-USDT", -0.25}},
      {"an empty symbol is a pair of its own",
       kHeader + row(kToday, "", "SELL", "3.0") + row(kToday, "BTC-USDT", "SELL", "1.0"),
       {0, 2, 4.0, 4.0, "", 3.0}},
      {"the date as written in its own offset; a date alone",
       kHeader + row("2026-01-02T00:30:00+02:00", "BTC-USDT", "SELL", "1.0") +
           row("2026-01-02", "BTC-USDT", "BUY", "0") +
           row("2026-01-01T23:30:00-02:00", "BTC-USDT", "BUY", "0"),
       {1, 1, 1.0, 1.0, "BTC-USDT", 1.0}},
      {"a first line that is a data row serves as the header",
       row(kToday, "BTC-USDT", "SELL", "1.0") + row(kToday, "BTC-USDT", "SELL", "1.0"),
       {}},
      {"a byte-order mark hides the time column",
       "\xEF\xBB\xBF" + kHeader + row(kToday, "BTC-USDT", "SELL", "1.0") +
           row(kToday, "BTC-USDT", "BUY", "0"),
       {0, 0, 0.0, 1.0, "BTC-USDT", 1.0}},
      {"a short row lacks its profit",
       kHeader + kToday + ",BTC-USDT,SELL\r\n" + row(kToday, "BTC-USDT", "SELL", "1.0"),
       {0, 2, 1.0, 1.0, "BTC-USDT", 1.0}},
      {"invalid UTF-8 stops the reading; the best pair stays unset",
       kHeader + row(kToday, "BTC-USDT", "SELL", "1.0") + row(kToday, "BTC-USDT", "BUY", "0") +
           row(kToday, "BTC-USDT", "SELL", "1.0", "bad\xFF") +
           row(kToday, "BTC-USDT", "SELL", "9.0"),
       {1, 1, 1.0, 1.0, "n/a", 0.0}},
      {"a quote that is never closed stops the reading",
       kHeader + row(kToday, "BTC-USDT", "SELL", "1.0") +
           row(kToday, "BTC-USDT", "SELL", "1.0", "\"open"),
       {0, 1, 1.0, 1.0, "n/a", 0.0}},
  };
  int n = 0;
  for (const StatsCase& c : cases) {
    SCOPED_TRACE(c.name);
    settings_->TRADES_CSV = dir_.file("ledger" + std::to_string(++n) + ".csv");
    write_file(settings().TRADES_CSV, c.file);
    const LedgerStats s = read_ledger_stats();
    EXPECT_EQ(s.buys_today, c.expected.buys_today);
    EXPECT_EQ(s.sells_today, c.expected.sells_today);
    // The rents are sums of doubles, so these checks allow a few units in the last place, while
    // the counts must match exactly.
    EXPECT_DOUBLE_EQ(s.rent_today, c.expected.rent_today);
    EXPECT_DOUBLE_EQ(s.rent_total, c.expected.rent_total);
    EXPECT_EQ(s.best_symbol, c.expected.best_symbol);
    EXPECT_DOUBLE_EQ(s.best_rent, c.expected.best_rent);
  }
}

// A ledger that cannot be opened looks the same to the caller as one without trades; nothing is
// thrown. The defaults are spelled out so that a change to them is noticed here.
TEST_F(LedgerStatsTest, MissingOrUnopenableFileGivesTheDefaults) {
  const LedgerStats defaults{0, 0, 0.0, 0.0, "n/a", 0.0};
  settings_->TRADES_CSV = dir_.file("never-written.csv");
  EXPECT_EQ(read_ledger_stats(), defaults);
  settings_->TRADES_CSV = "";
  EXPECT_EQ(read_ledger_stats(), defaults);
  settings_->TRADES_CSV = dir_.path().string();  // a folder
  EXPECT_EQ(read_ledger_stats(), defaults);
}

TEST_F(LedgerStatsTest, ReadsWhatTheLedgerWriterWrote) {
  log_trade_csv("BTC-USDT", "BUY", 100.0, 0.1, 10.0, 1, 100.0, 0.0, 0.0, "first_layer_rsi=30.00");
  log_trade_csv("BTC-USDT", "SELL", 102.0, 0.1, 10.2, 0, 100.0, 2.0, 0.2,
                "sell_exact_layer:id=1:entry=100.0000:profit=2.00%/$0.20");
  EXPECT_EQ(read_ledger_stats(), (LedgerStats{1, 1, 0.2, 0.2, "BTC-USDT", 0.2}));
}

}  // namespace
}  // namespace zarner::test
