// One INSERT OR REPLACE per order id: a fill stored again (a booking that is
// retried after a crash) replaces its row, so there is never more than one.
#include "accountant/verified_executions.h"

#include <cmath>

#include "accountant/accountant_store.h"
#include "common/errors.h"
#include "common/sqlite_db.h"

namespace zarner {
namespace {

constexpr const char* kUpsertExecution =
    "INSERT OR REPLACE INTO accountant_executions(order_id, timestamp_utc, symbol, side, state, "
    "gross_qty, net_qty, avg_price, gross_quote_usdt, net_quote_usdt, fee, fee_ccy, "
    "fee_usdt_equivalent, strategy_reason, verification_status) "
    "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";

struct PairCoins {
  std::string base, quote;
};

// The base and quote coin: the first two parts of the symbol split at "-" (A-B-C gives A and B).
PairCoins split_symbol(const std::string& symbol) {
  const auto first = symbol.find('-');
  if (first == std::string::npos) throw ParseError("pair symbol has no quote coin: " + symbol);
  const auto second = symbol.find('-', first + 1);
  return {symbol.substr(0, first),
          symbol.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1)};
}

std::string upper_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

double fee_usdt_equivalent(const std::string& base, const std::string& quote, double fee,
                           const std::string& fee_ccy, double avg_price) {
  if (fee_ccy == quote) return std::fabs(fee);
  if (fee_ccy == base) return std::fabs(fee) * avg_price;
  return 0.0;
}

void record_verified_execution(const std::string& db_path, const VerifiedExecution& e) {
  init_accountant_db(db_path);
  const PairCoins pair = split_symbol(e.symbol);
  const double fee_usdt = fee_usdt_equivalent(pair.base, pair.quote, e.fee, e.fee_ccy, e.avg_price);
  SqliteDb db(db_path);
  Transaction tx(db);
  db.run(kUpsertExecution, e.order_id, _utc_now_iso(), e.symbol, upper_ascii(e.side), e.state, e.gross_qty,
         e.net_qty, e.avg_price, e.gross_quote, e.net_quote, e.fee, e.fee_ccy, fee_usdt, e.strategy_reason,
         "VERIFIED");
  tx.commit();
}

}  // namespace zarner
