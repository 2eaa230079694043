// The bot's one connection to the OKX REST API v5: unsigned public requests
// for market data (ticker, candles) and the per-scan balance snapshot's state.
// One client lives for the whole process and is handed to every subsystem.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/answer_document.h"
#include "exchange/candle_row.h"
#include "exchange/http_session.h"

namespace zarner {

class OKXClient {
 public:
  // Reads OKX_API_KEY, OKX_API_SECRET and OKX_API_PASSPHRASE (empty when
  // unset); sends nothing and checks nothing.
  OKXClient();
  virtual ~OKXClient();
  OKXClient(const OKXClient&) = delete;
  OKXClient& operator=(const OKXClient&) = delete;

  // Drops the balance snapshot; the scan calls it first.
  virtual void begin_scan();
  // Drops the balance snapshot after an order.
  void invalidate_balance_cache();

  // One unsigned GET of BASE_URL + path (+ "?" and the form-encoded params);
  // returns the whole answer when its "code" is "0", else throws.
  AnswerDocument public_get(const std::string& path, const std::optional<QueryMap>& params = std::nullopt);

  // The last traded price of the pair: a finite number above 0, or an error.
  virtual double last_price(const std::string& inst_id);

  // Recent candles of the pair, oldest first (stable for equal time stamps).
  virtual std::vector<CandleRow> candles(const std::string& inst_id, const std::string& bar = "1m",
                                         std::int64_t limit = 80);

  // Tests: trust only this CA file, or shorten the connect and stall limits.
  void set_ca_file_for_testing(const std::filesystem::path& file);
  void set_timeouts_for_testing(long connect_seconds, long stall_seconds);

 protected:
  std::unique_ptr<HttpSession> session;
  std::string api_key;
  std::string api_secret;  // keys the request signatures only: never sent, shown or stored
  std::string api_passphrase;
  std::optional<AnswerDocument> _balance_cache_data;
  double _balance_cache_time = 0.0;
};

}  // namespace zarner
