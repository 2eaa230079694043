// The local exchange: a stand-in for the OKX v5 REST API on 127.0.0.1 that
// tests start in-process and the demo runs as a program. Market data comes from
// a scenario; private endpoints check signatures like OKX and trade on balances.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zarner::local_okx {

// The API key the exchange accepts. The secret keys the request signatures.
struct Credentials {
  std::string key;
  std::string secret;
  std::string passphrase;
  bool demo = false;  // a demo key: requests must carry "x-simulated-trading: 1"
};

// How the market moves along the scenario's price path.
enum class ClockMode {
  step,      // one step each time the driver instrument's ticker is asked for
  realtime,  // one step every step_ms milliseconds of wall time
};

struct ClockConfig {
  ClockMode mode = ClockMode::step;
  // Step mode: the instrument whose ticker moves the market; "" picks the first
  // instrument whose base coin is not BTC (else the first one); "*" moves the
  // market on every ticker request.
  std::string driver;
  int step_ms = 1000;  // realtime mode
};

// A scripted misbehaviour of one endpoint for its next `count` requests.
enum class FaultKind {
  http_429,          // HTTP 429 with {"code":"50011","msg":"Too Many Requests"}
  rate_limit_200,    // HTTP 200 with code "50011"
  unavailable_503,   // HTTP 503 with code "50001"
  html_500,          // HTTP 500 with an HTML page
  not_json,          // HTTP 200 with a body that is not JSON
  empty_body,        // HTTP 200 with an empty body
  slow,              // the normal answer after delay_ms
  close_connection,  // the connection is closed without any answer
  cut_body,          // the normal answer's headers and only half of its body
  drop_answer,       // the request is carried out, then the connection closes without an answer
  delay_answer,      // the request is carried out at once, its answer sent after delay_ms
  huge_body,         // the normal answer padded with blanks to `bytes`, streamed without a length
  trickle,           // the request is carried out, its answer's headers sent at once, its body a byte every delay_ms
};

struct Fault {
  FaultKind kind = FaultKind::http_429;
  int count = 1;
  int delay_ms = 0;                  // for slow, delay_answer and trickle
  std::int64_t bytes = 64ll << 20;  // for huge_body: the whole body's length
};

// How a placed order develops as it is queried.
enum class OrderEnd { filled, canceled, mmp_canceled, never };

struct OrderScript {
  OrderEnd end = OrderEnd::filled;
  // Number of order queries that still see the order working before the query
  // that sees it final.
  int working_queries = 0;
  // For canceled and never: the part of the size filled at placement (0 to 1).
  // A filled order fills whole when it becomes final.
  double fill_fraction = 1.0;

  static OrderScript filled_at_once() { return {}; }
  static OrderScript live_then_filled(int queries) { return {OrderEnd::filled, queries, 1.0}; }
  static OrderScript partly_filled_then_canceled(double fraction, int queries = 0) {
    return {OrderEnd::canceled, queries, fraction};
  }
  static OrderScript canceled_unfilled(int queries = 0) { return {OrderEnd::canceled, queries, 0.0}; }
  static OrderScript never_final() { return {OrderEnd::never, 0, 0.0}; }
};

// One request as the exchange received it (requests under /api/ only).
struct LoggedRequest {
  std::string method;
  std::string target;  // path with the query exactly as sent
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::uint64_t connection_id = 0;  // equal for requests on the same connection
  int status = 0;                   // HTTP status answered; 0 when none was sent
  std::string fault;                // name of the fault applied, "" for none

  // The value of a header (names compare without case), "" when absent.
  std::string header(const std::string& name) const;
  bool has_header(const std::string& name) const;
};

// Raw pieces of the balance answer, sent exactly as given, so that tests can
// show the client every form a field may take ("", "0", a text that is no
// number, null, a missing field, several account rows).
struct BalanceOverrides {
  // Per currency code: the whole detail map sent in place of the account's own
  // (also for a currency the account does not hold).
  nlohmann::ordered_json details = nlohmann::ordered_json::object();
  // Fields of the account row replaced or added, such as "totalEq".
  nlohmann::ordered_json row_fields = nlohmann::ordered_json::object();
  // Account rows sent after the account's own row.
  nlohmann::ordered_json extra_rows = nlohmann::ordered_json::array();
};

// Faults drawn at random for the soak tests: each /api/ request that no scripted
// fault or canned answer takes gets a fault with probability `rate`, its kind
// drawn by weight. The draws follow `seed`, so a run can be repeated.
struct RandomFaultKind {
  FaultKind kind = FaultKind::http_429;
  double weight = 1.0;
  int delay_ms = 0;  // for slow, delay_answer and trickle
  int limit = -1;    // at most this many of the kind; -1 for no limit
};

struct RandomFaults {
  double rate = 0.0;  // 0 turns random faults off
  std::uint64_t seed = 1;
  std::vector<RandomFaultKind> kinds;
};

// A raw answer served in place of an endpoint's own for its next `count`
// requests, exactly as given: any status, any bytes (malformed on purpose).
// The request reaches neither the signature check nor the market.
struct CannedAnswer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  int count = 1;
};

// Changes to the real record of a queried order (GET /api/v5/trade/order),
// for tests of how a client reads an odd record of an order whose ids it made
// itself: the next `count` answers that find a record carry it changed.
struct RecordOverride {
  // Fields replaced or added exactly as given (any JSON value, also null).
  nlohmann::ordered_json fields = nlohmann::ordered_json::object();
  // Fields taken out of the record, after `fields` are set.
  std::vector<std::string> remove;
  int count = 1;
};

struct ServerOptions {
  int port = 0;           // 0 picks a free port
  std::string cert_file;  // HTTPS when both files are given
  std::string key_file;
};

class Exchange {
 public:
  Exchange();
  ~Exchange();
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // Binds 127.0.0.1 and serves on a background thread pool; returns the port.
  // Throws std::runtime_error when the port cannot be bound or TLS files fail.
  int start(const ServerOptions& options = {});
  void stop();
  int port() const;
  bool tls() const;
  // "http://127.0.0.1:<port>" (or https).
  std::string base_url() const;

  // Replaces the market, and whatever else the scenario names (clock, fee,
  // balances, credentials). Throws std::runtime_error on a malformed scenario.
  void load_scenario_text(const std::string& json_text);
  void load_scenario_file(const std::string& path);

  void set_clock(const ClockConfig& clock);
  // Moves the market by n steps at once (any clock mode).
  void advance(int steps = 1);
  // The current price of an instrument (throws for an unknown one).
  double current_price(const std::string& inst_id) const;
  // Changes a pair's lot rules while the exchange runs, as OKX now and then
  // does: the instrument row shows the texts exactly, and orders placed from
  // now on keep them. Throws std::runtime_error for an unknown instrument or
  // a text that is not a decimal above 0 (at most 18 digits).
  void set_lot_rules(const std::string& inst_id, const std::string& lot_sz, const std::string& min_sz);

  void set_credentials(const Credentials& credentials);
  // Taker fee rate, such as 0.001 for 0.1 %.
  void set_fee_rate(double rate);
  // Cash balance of a currency; 0 removes it from the balance answer.
  void set_balance(const std::string& ccy, double amount);
  double balance(const std::string& ccy) const;
  // Replaces the raw pieces of the balance answer (an empty BalanceOverrides
  // removes them); loading a scenario removes them too.
  void set_balance_overrides(const BalanceOverrides& overrides);
  // Shifts the exchange's clock for the signature time window (tests).
  void set_time_offset_ms(std::int64_t offset_ms);

  // endpoint: a path such as "/api/v5/market/ticker" (any method), a method and
  // path such as "POST /api/v5/trade/order", or "*" for every /api/ endpoint.
  void script_fault(const std::string& endpoint, const Fault& fault);
  // Removes the scripted faults, the canned answers and the record overrides.
  void clear_faults();

  // Scripts for the next placed orders, in order; later orders use the default.
  void script_orders(const std::vector<OrderScript>& scripts);
  void set_default_order_script(const OrderScript& script);

  std::vector<LoggedRequest> request_log() const;
  void clear_request_log();

  // Random faults over every /api/ endpoint (rate 0 turns them off).
  void set_random_faults(const RandomFaults& faults);
  // endpoint as for script_fault; a scripted fault of the same request wins.
  void script_answer(const std::string& endpoint, const CannedAnswer& answer);
  // Queues an override after those already queued (one with a count below 1
  // is ignored). Each answer of an order query that finds a record, and that no
  // fault or canned answer takes, uses the front one. Clearing the faults and
  // loading a scenario remove them.
  void override_order_records(const RecordOverride& record_override);
  // Every order placed since the scenario was loaded, as its order record
  // (the form GET /api/v5/trade/order answers), without counting as a query
  // and without record overrides.
  nlohmann::ordered_json orders() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zarner::local_okx
