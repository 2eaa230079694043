// The trade ledger file's exact bytes: header, field forms, quoting, CR LF.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/errors.h"
#include "ledger/trade_ledger.h"
#include "store_fixture.h"

namespace zarner::test {
namespace {

// Calls log_trade_csv directly and compares the whole file byte by byte, which also covers line
// ends and quoting that a CSV reader would hide. The path comes from the settings and the time
// from the fixture's fixed clock, so a row depends on the arguments alone. Each call appends one
// row, and the state of the file beforehand decides whether a header goes first.
const std::string kHeader =
    "timestamp_utc,symbol,action,price,qty,usdt,layer_count,avg_cost,pnl_pct,pnl_usdt,reason\r\n";

using TradeLedger = StoreTest;

struct RowCase {
  const char* name;
  std::string action;
  double price, qty, usdt;
  std::int64_t layers;
  // 0.0 means no average and gives an empty field, as nullopt does for the two profits; a profit
  // of 0.0 is printed as 0.0000.
  double avg;
  std::optional<double> pnl_pct, pnl_usdt;
  std::string reason;
  std::string expected_after_time;  // the row after "<time>,"
};

// Price, quantity and average have ten decimals, the usdt amount and both profits four:
// 7.1721311475 becomes 7.1721. A comma, quote or line break puts the reason in quotes, with inner
// quotes doubled. A line break inside it stays a bare LF, while the row still ends in CR LF.
TEST_F(TradeLedger, WritesEachFieldInItsForm) {
  const std::vector<RowCase> cases = {
      {"first buy of a pair", "BUY", 0.5, 3.0, 1.5, 1, 0.5, 0.0, 0.0, "first_layer_rsi=25.00",
       "BTC-USDT,BUY,0.5000000000,3.0000000000,1.5000,1,0.5000000000,0.0000,0.0000,"
       "first_layer_rsi=25.00\r\n"},
      {"sale closing the last lot", "SELL", 64250.5, 0.002, 130.75, 0, 61000.0, 7.1721311475,
       4.75, "sell_exact_layer:id=7", 
       "BTC-USDT,SELL,64250.5000000000,0.0020000000,130.7500,0,61000.0000000000,7.1721,4.7500,"
       "sell_exact_layer:id=7\r\n"},
      {"no average and absent profits", "SELL", 1.0, 1.0, 1.0, 0, 0.0, std::nullopt, std::nullopt,
       "r", "BTC-USDT,SELL,1.0000000000,1.0000000000,1.0000,0,,,,r\r\n"},
      {"tiny loss keeps its sign", "SELL", 1.0, 1.0, 1.0, 0, 2.0, -0.00001, -0.00004, "r",
       "BTC-USDT,SELL,1.0000000000,1.0000000000,1.0000,0,2.0000000000,-0.0000,-0.0000,r\r\n"},
      {"reason with comma and quote", "BUY", 2.0, 1.0, 2.0, 1, 2.0, 0.0, 0.0,
       "a,b \"c\"", "BTC-USDT,BUY,2.0000000000,1.0000000000,2.0000,1,2.0000000000,0.0000,0.0000,"
       "\"a,b \"\"c\"\"\"\r\n"},
      {"reason with a line break", "BUY", 2.0, 1.0, 2.0, 1, 2.0, 0.0, 0.0, "x\ny",
       "BTC-USDT,BUY,2.0000000000,1.0000000000,2.0000,1,2.0000000000,0.0000,0.0000,\"x\ny\"\r\n"},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the second case would append to the first one's file. Removing a file that does
    // not exist is no error.
    std::filesystem::remove(settings().TRADES_CSV);
    log_trade_csv("BTC-USDT", c.action, c.price, c.qty, c.usdt, c.layers, c.avg, c.pnl_pct,
                  c.pnl_usdt, c.reason);
    EXPECT_EQ(ledger_bytes(), kHeader + kFixedNow + "," + c.expected_after_time);
  }
}

// The choice rests on the file being empty, not on its content: "earlier" is no header, yet none
// is added. The second call finds a row and must not repeat the header.
TEST_F(TradeLedger, HeaderOnlyForAMissingOrEmptyFile) {
  struct Case {
    const char* name;
    std::optional<std::string> existing;  // nullopt: no file
    std::string expected_prefix;
  };
  const std::vector<Case> cases = {
      {"missing file", std::nullopt, kHeader},
      {"empty file", "", kHeader},
      {"file with rows", "earlier\r\n", "earlier\r\n"},
  };
  const std::string row = std::string(kFixedNow) +
                          ",ETH-USDT,BUY,1.0000000000,1.0000000000,1.0000,1,1.0000000000,0.0000,"
                          "0.0000,r\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(settings().TRADES_CSV);
    // An empty string is still a present value, so that case creates a file of zero bytes.
    if (c.existing) write_file(settings().TRADES_CSV, *c.existing);
    log_trade_csv("ETH-USDT", "BUY", 1.0, 1.0, 1.0, 1, 1.0, 0.0, 0.0, "r");
    log_trade_csv("ETH-USDT", "BUY", 1.0, 1.0, 1.0, 1, 1.0, 0.0, 0.0, "r");
    EXPECT_EQ(ledger_bytes(), c.expected_prefix + row + row);
  }
}

TEST_F(TradeLedger, UnwritablePathIsAFileError) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"missing folder", dir_.file("no-such-folder/trades.csv")},
      {"empty path", ""},
      {"a folder", dir_.path().string()},
  };
  for (const auto& [name, path] : cases) {
    SCOPED_TRACE(name);
    settings_->TRADES_CSV = path;
    EXPECT_THROW(log_trade_csv("BTC-USDT", "BUY", 1.0, 1.0, 1.0, 1, 1.0, 0.0, 0.0, "r"),
                 FileError);
  }
  // The logger must not create the folder on its way to the error.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "no-such-folder"));
}

}  // namespace
}  // namespace zarner::test
