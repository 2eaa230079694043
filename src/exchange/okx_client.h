// The bot's one connection to the OKX REST API v5: unsigned public requests
// for market data (ticker, candles); signed private requests with retries for
// balances (served by a per-scan snapshot), market orders and their fills.
// One client lives for the whole process and is handed to every subsystem.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/answer_document.h"
#include "exchange/candle_row.h"
#include "exchange/fill.h"
#include "exchange/fill_agreement.h"
#include "exchange/http_session.h"
#include "exchange/lot_rules.h"

namespace zarner {

// How long the fill wait polls an order, and how often.
inline constexpr double kFillWaitSeconds = 15.0;
inline constexpr double kFillPollSeconds = 0.5;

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

  // The pair's lot size and minimum size, from OKX's public instruments: asked
  // the first time a sale of the pair is sized, then kept for the run, and
  // asked again once OKX has refused an order of the pair for its size
  // (51121, 51020), since OKX changes these rules now and then. An answer
  // without usable rules throws and is not kept.
  virtual LotRules lot_rules(const std::string& inst_id);

  // Signing of private requests: the 24-character request time stamp
  // (2020-12-08T09:08:57.715Z), the Base64 HMAC-SHA256 signature of
  // timestamp + METHOD + request_path + body, and the header map in order.
  std::string _timestamp();
  std::string _sign(const std::string& timestamp, const std::string& method, const std::string& request_path,
                    const std::string& body = "");
  HeaderList _headers(const std::string& method, const std::string& request_path, const std::string& body = "");

  // Called before a re-send that follows a transport failure, when the first
  // request may have been taken all the same: an answer to return instead of
  // re-sending, or nothing to re-send. It is given how many seconds the failed
  // attempt lasted. An error it throws counts as a failed attempt (retry line,
  // back-off), and it is called again before the next one.
  using ResendCheck = std::function<std::optional<AnswerDocument>(double failed_attempt_seconds)>;

  // One signed request with retries on rate limits and transport failures;
  // returns the whole answer of the first successful attempt. Credentials that
  // are empty or hold a control character are refused before any I/O.
  AnswerDocument private_request(const std::string& method, const std::string& path,
                                 const std::optional<QueryMap>& params = std::nullopt,
                                 const std::optional<AnswerDocument>& payload = std::nullopt,
                                 const ResendCheck& before_resend = {});

  // The balance snapshot's document, fetched when none is held, when it is
  // OKX_BALANCE_CACHE_SECONDS old, or when forced.
  const AnswerDocument& _account_balance_data(bool force_refresh = false);
  // Free and total balance of a currency (0.0 when the account does not hold
  // it) and the account's equity (the largest totalEq, never below 0.0).
  virtual double available_balance(const std::string& ccy, bool force_refresh = false);
  virtual double total_balance(const std::string& ccy, bool force_refresh = false);
  virtual double total_equity_usdt(bool force_refresh = false);

  // A fresh client order id: "zarnbuy" and 24 hex digits, or "zarnsell" and
  // 23, from a new version-4 UUID. `side` is "buy" or "sell".
  static std::string new_client_order_id(const std::string& side);
  // Market orders: spend `quote_usdt` of USDT, or sell `base_size` of the base
  // coin, a size text in whole lot steps (size_sale), sent as it is; one that
  // is not a plain decimal number above 0 is refused unsent. `cl_ord_id` is the client order id to send ("" makes a new one), so
  // a caller can record it before the order goes out; one of its own must look
  // like new_client_order_id's. Returns the exchange's order id (the client
  // order id when the answer carries no usable one). Before any re-send after
  // a transport failure the order is looked up by its client order id, so a
  // lost answer never places a second order.
  virtual std::string market_buy_quote(const std::string& inst_id, double quote_usdt,
                                       const std::string& cl_ord_id = "");
  virtual std::string market_sell_base(const std::string& inst_id, const std::string& base_size,
                                       const std::string& cl_ord_id = "");
  // The order record of `ord_id` (queried by clOrdId when it is one of ours).
  // A field that names the order, its state or fee currency (ordId, clOrdId,
  // instId, side, state, feeCcy) and holds a credential is left out of it.
  virtual AnswerDocument order_details(const std::string& inst_id, const std::string& ord_id);
  // True when the text holds one of this client's credentials or recent
  // signatures, in any letter case or encoded form: such a text is no order
  // id, state or currency.
  bool holds_credential(const std::string& text) const;
  // Polls the order until it is final; its Fill, or OrderUnfilled (canceled
  // with nothing filled), FillInDoubt (still final without usable figures at
  // the deadline), OrderTimeout (still working) or the lookup's error. Given
  // the order sent (`ours`), a record that is not about it is a doubt as
  // well: looked at again, and RecordDisagrees when it is still so at the
  // deadline; it never ends the wait as unfilled.
  virtual Fill wait_for_order_fill(const std::string& inst_id, const std::string& ord_id,
                                   double timeout_seconds = kFillWaitSeconds,
                                   double poll_seconds = kFillPollSeconds, const SentOrder* ours = nullptr);
  // Reads an order record as the fill wait does: nothing while the order is
  // working, its Fill when final with a usable fill, else OrderUnfilled or
  // FillInDoubt. The record's texts in an error never show this client's
  // credentials.
  std::optional<Fill> order_fill(const std::string& ord_id, const AnswerDocument& record) const;

  // Tests: trust only this CA file, or shorten the connect and stall limits
  // and the request's deadline.
  void set_ca_file_for_testing(const std::filesystem::path& file);
  void set_timeouts_for_testing(long connect_seconds, long stall_seconds,
                                long deadline_seconds = kRequestDeadlineSeconds);
  // Tests: replace the sleep of the back-off and of the fill wait (by default
  // the interruptible sleep, which refuses a negative length), and the
  // monotonic clock of the balance snapshot and of the fill wait.
  void set_sleep_for_testing(std::function<void(double seconds)> sleep);
  void set_monotonic_clock_for_testing(std::function<double()> clock);

 protected:
  std::unique_ptr<HttpSession> session;
  std::string api_key;
  std::string api_secret;  // keys the request signatures only: never sent, shown or stored
  std::string api_passphrase;
  std::optional<AnswerDocument> _balance_cache_data;
  double _balance_cache_time = 0.0;

 private:
  void check_credentials() const;
  // The credentials and the recent signatures: what a text taken from an
  // answer must never show.
  Secrets answer_secrets() const;
  // One attempt of a signed request: fresh headers (their signature added to
  // `signatures`), one send. Throws TransportError when the transfer fails.
  HttpResponse send_signed(const std::string& method, const std::string& request_path, const std::string& body,
                           std::vector<std::string>& signatures);
  // The retry line and the back-off sleep after a failed attempt.
  void back_off(const std::string& path, std::int64_t attempt, std::int64_t retries);
  // One signed GET with a single attempt: the answer, or the error of that attempt.
  AnswerDocument signed_get_once(const std::string& path, const QueryMap& params);
  // order_fill for one poll of the wait, after the record is checked to be
  // about `ours` (when given): a FillInDoubt is kept in `doubt` (and the poll
  // counts as not final); any other reading clears it.
  std::optional<Fill> poll_fill(const std::string& ord_id, const AnswerDocument& record, const SentOrder* ours,
                                std::exception_ptr& doubt) const;
  std::string place_market_order(const std::string& inst_id, const std::string& side, const std::string& size,
                                 const std::string& target_ccy, const std::string& cl_ord_id);

  std::function<void(double)> sleep_;
  std::function<double()> monotonic_;
  // The lot rules read so far, by pair.
  std::map<std::string, LotRules> lot_rules_;
  // The signatures of the latest signed attempts: an answer that echoes one
  // back (in an order record or a balance) never shows it either.
  std::deque<std::string> recent_signatures_;
};

}  // namespace zarner
