// The local exchange's server: routes of the OKX endpoints, the fault and log
// wrapper around every /api/ request, and the shared state behind one mutex.
#include "local_okx.h"

#include <httplib.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "accounts.h"
#include "bodyless_requests.h"
#include "endpoint_book.h"
#include "connection_drop.h"
#include "control_routes.h"
#include "lot_size.h"
#include "market.h"
#include "padded_body.h"
#include "random_faults.h"
#include "record_overrides.h"
#include "refusal_bodies.h"
#include "request_auth.h"
#include "script_names.h"
#include "soak_routes.h"
#include "trickled_body.h"
#include "wire_number.h"

namespace zarner::local_okx {

using ojson = nlohmann::ordered_json;

std::string LoggedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  return "";
}

bool LoggedRequest::has_header(const std::string& name) const {
  for (const auto& entry : headers)
    if (strcasecmp(entry.first.c_str(), name.c_str()) == 0) return true;
  return false;
}

namespace {

std::int64_t wall_ms() {
  using namespace std::chrono;
  // Milliseconds since the Unix epoch, from the adjustable system clock; it is not meant for
  // measuring durations.
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// What an endpoint answers: an HTTP status and a JSON document.
struct Answer {
  int status = 200;
  ojson body;
};

Answer error_answer(int status, const std::string& code, const std::string& msg) {
  ojson body;
  body["code"] = code;
  body["data"] = ojson::array();
  body["msg"] = msg;
  // The envelope is the same for errors and successes: code, data, msg, in that order. An error
  // carries an empty list as its data, so a client can read the field either way.
  return {status, body};
}

Answer error_answer(const ApiError& error) { return error_answer(error.http_status, error.code, error.msg); }

Answer success(ojson data) {
  ojson body;
  body["code"] = "0";
  body["data"] = std::move(data);
  body["msg"] = "";
  return {200, body};
}

std::string param(const httplib::Request& req, const char* key) {
  // A missing parameter and an empty one both give "". Where the difference matters, as for the
  // limit of candles(), the caller asks has_param first.
  return req.has_param(key) ? req.get_param_value(key) : std::string();
}

// A whole number text such as "80"; nothing otherwise.
std::optional<std::int64_t> whole(const std::string& text) {
  // At most 18 digits, because any such number fits in 64 bits and std::stoll cannot overflow.
  // Signs and spaces are refused by the loop: "-5" gives nothing, "080" gives 80.
  if (text.empty() || text.size() > 18) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  return std::stoll(text);
}

std::string upper(std::string text) {
  // The cast to unsigned char is required: toupper is undefined for negative values, which a char
  // above 127 can be.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// The mutex guards the exchange's data, from the market to the time offset, and the stopping flag.
// It is not recursive: endpoint methods, log_entry, check_auth and now_ms run with it held, while
// serve, is_stopping and pause lock it themselves and must be called without it. The server,
// thread, port and tls fields are set by start() and belong to whoever starts and stops the
// exchange.
struct Exchange::Impl {
  mutable std::mutex mutex;
  Market market;
  Accounts accounts;
  FaultBook faults;
  CannedAnswers canned_answers;
  RecordOverrides record_overrides;
  RandomFaultDraw random_faults;
  std::vector<LoggedRequest> log;
  std::map<std::string, std::uint64_t> connections;
  std::optional<Credentials> credentials;
  std::int64_t time_offset_ms = 0;

  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;
  bool tls = false;
  bool stopping = false;
  std::condition_variable stop_signal;

  // The offset shifts the timestamps in answers and the time that signatures are checked against,
  // so a test can make the exchange's clock differ from the client's.
  std::int64_t now_ms() const { return wall_ms() + time_offset_ms; }

  PriceLookup prices() {
    // Reads the market without locking, so the lookup may be used only while the caller holds the
    // mutex. The same holds for lots().
    return [this](const std::string& inst_id) { return market.price(inst_id); };
  }

  LotLookup lots() {
    return [this](const std::string& inst_id) { return market.lot_rules(inst_id); };
  }

  std::uint64_t connection_id(const httplib::Request& req) {
    const std::string key = req.remote_addr + ":" + std::to_string(req.remote_port);
    // The size is read before the insertion, so the first connection gets 1 and the next new one
    // 2. For a known address and port emplace changes nothing and the old number is returned:
    // requests on one keep-alive connection share it.
    auto [it, added] = connections.emplace(key, connections.size() + 1);
    return it->second;
  }

  LoggedRequest log_entry(const httplib::Request& req) {
    LoggedRequest entry;
    entry.method = req.method;
    entry.target = req.target;
    entry.path = req.path;
    for (const auto& [name, value] : req.headers) {
      // Leaves out what the client did not send, so the log shows the request as it was on the
      // wire.
      if (added_by_server(req, name)) continue;
      // The passphrase is a credential: the log keeps only that it was sent.
      const bool secret = strcasecmp(name.c_str(), "OK-ACCESS-PASSPHRASE") == 0 && !value.empty();
      entry.headers.emplace_back(name, secret ? "<redacted>" : value);
    }
    entry.body = req.body;
    entry.connection_id = connection_id(req);
    return entry;
  }

  bool is_stopping() {
    std::lock_guard lock(mutex);
    return stopping;
  }

  // Waits for `ms` or until the server stops.
  void pause(int ms) {
    std::unique_lock lock(mutex);
    // The wait releases the mutex, so other requests go on meanwhile. The predicate guards against
    // spurious wake-ups and returns at once when the server is already stopping.
    stop_signal.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
  }

  std::optional<ApiError> check_auth(const httplib::Request& req) {
    // The check gets the target as sent, query string included, and not just the path. The header
    // lookup returns nothing for a missing header, which keeps it apart from an empty one; it
    // refers to `req` and is used only during this call.
    SignedRequest signed_request{req.method, req.target, req.body, [&req](const std::string& name) {
                                   return req.has_header(name) ? std::optional(req.get_header_value(name))
                                                               : std::nullopt;
                                 }};
    return check_request_auth(signed_request, credentials, now_ms());
  }

  Answer ticker(const httplib::Request& req) {
    const std::string inst_id = param(req, "instId");
    if (inst_id.empty()) return error_answer(400, "51000", "Parameter instId error");
    if (!market.has(inst_id))
      return error_answer(200, "51001", "Instrument ID, Instrument ID code or Spread ID doesn't exist.");
    // The market hears of the request before the row is built, so whatever this changes already
    // shows in the same answer.
    market.on_ticker_request(inst_id);
    return success(ojson::array({market.ticker(inst_id, now_ms())}));
  }

  // The spot pairs' rows; the exchange has no other kind of instrument.
  Answer instruments(const httplib::Request& req) {
    static const std::vector<std::string> types = {"SPOT", "MARGIN", "SWAP", "FUTURES", "OPTION"};
    const std::string type = param(req, "instType");
    if (type.empty()) return error_answer(400, "50014", "Parameter instType can not be empty.");
    if (std::find(types.begin(), types.end(), type) == types.end())
      return error_answer(400, "51000", "Parameter instType error");
    // The other types are valid names without instruments here, so they get an empty success and
    // no error.
    if (type != "SPOT") return success(ojson::array());
    const std::string inst_id = param(req, "instId");
    if (!inst_id.empty() && !market.has(inst_id))
      return error_answer(200, "51001", "Instrument ID, Instrument ID code or Spread ID doesn't exist.");
    return success(market.instrument_rows(inst_id));
  }

  Answer candles(const httplib::Request& req) {
    const std::string inst_id = param(req, "instId");
    if (inst_id.empty()) return error_answer(400, "51000", "Parameter instId error");
    if (!market.has(inst_id))
      return error_answer(200, "51001", "Instrument ID, Instrument ID code or Spread ID doesn't exist.");
    const std::string bar = req.has_param("bar") ? param(req, "bar") : "1m";
    const auto minutes = bar_minutes(bar);
    if (!minutes) return error_answer(400, "51000", "Parameter bar error");
    std::int64_t limit = 100;
    if (req.has_param("limit")) {
      const auto asked = whole(param(req, "limit"));
      if (!asked || *asked <= 0) return error_answer(400, "51000", "Parameter limit error");
      // A larger limit is cut, not refused: 500 gives at most 300 rows. Zero and non-numbers were
      // refused above.
      limit = std::min<std::int64_t>(*asked, 300);
    }
    std::optional<std::int64_t> after, before;
    // The assignment inside the condition is intended: it stores the parsed value and tests it at
    // once. An empty or malformed "after" is an error, while a missing one leaves the bound unset.
    if (req.has_param("after") && !(after = whole(param(req, "after"))))
      return error_answer(400, "51000", "Parameter after error");
    if (req.has_param("before") && !(before = whole(param(req, "before"))))
      return error_answer(400, "51000", "Parameter before error");
    ojson rows = ojson::array();
    for (const Bar& b : market.bars(inst_id, *minutes)) {
      // Both bounds are exclusive: after=2000 and before=1000 keep bars with 1000 < ts < 2000.
      // Skipped bars do not count towards the limit, which is tested only after the two filters.
      if (after && b.ts >= *after) continue;
      if (before && b.ts <= *before) continue;
      if (static_cast<std::int64_t>(rows.size()) >= limit) break;
      // A row has nine texts. The quote volume goes out twice, in the seventh and eighth place,
      // and the last text is "1" for a confirmed bar.
      rows.push_back(ojson::array({wire_number(b.ts), wire_number(b.open), wire_number(b.high), wire_number(b.low),
                                   wire_number(b.close), wire_number(b.volume), wire_number(b.quote_volume),
                                   wire_number(b.quote_volume), b.confirmed ? "1" : "0"}));
    }
    return success(rows);
  }

  Answer balance(const httplib::Request& req) {
    std::vector<std::string> ccys;
    std::stringstream list(param(req, "ccy"));
    // Empty parts are skipped and the rest is put in upper case: "btc,,usdt" becomes BTC and USDT.
    // Without the parameter the list stays empty, which means no filter.
    for (std::string ccy; std::getline(list, ccy, ',');)
      if (!ccy.empty()) ccys.push_back(upper(ccy));
    return success(accounts.balance_rows(ccys, prices(), now_ms()));
  }

  Answer place_order(const httplib::Request& req) {
    // Taken before the order is handled, so that inTime is not later than outTime while the clock
    // runs forward.
    const std::int64_t in_time = now_ms();
    const auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return error_answer(400, "50002", "JSON syntax error");
    // A refusal comes back as a Placement and not as an exception, so accepted and refused orders
    // share the answer built below.
    const Placement placed = accounts.place(body, prices(), lots(), now_ms());
    ojson item;
    item["clOrdId"] = placed.cl_ord_id;
    item["ordId"] = placed.ord_id;
    item["tag"] = "";
    item["ts"] = wire_number(now_ms());
    item["sCode"] = placed.s_code;
    item["sMsg"] = placed.s_msg;
    item["subCode"] = "";
    ojson answer;
    const bool ok = placed.s_code == "0";
    // A refused order is still HTTP 200: the outer code is "1", and the reason stands in sCode and
    // sMsg of the single data item.
    answer["code"] = ok ? "0" : "1";
    answer["msg"] = ok ? "" : "All operations failed";
    answer["data"] = ojson::array({item});
    // The times in the envelope are in microseconds, the item's ts in milliseconds. The clock
    // gives milliseconds, so the last three digits are zero.
    answer["inTime"] = wire_number(in_time * 1000);
    answer["outTime"] = wire_number(now_ms() * 1000);
    return {200, answer};
  }

  Answer order_details(const httplib::Request& req) {
    const std::string inst_id = param(req, "instId");
    if (inst_id.empty()) return error_answer(400, "51000", "Parameter instId error");
    const std::string ord_id = param(req, "ordId"), cl_ord_id = param(req, "clOrdId");
    if (ord_id.empty() && cl_ord_id.empty()) return error_answer(400, "51000", "Parameter ordId error");
    // A query is not a plain read: it counts towards the order's script and can move the order on,
    // so asking twice may give two different states.
    const auto record = accounts.query(inst_id, ord_id, cl_ord_id, prices(), now_ms());
    if (!record) return error_answer(200, "51603", "Order does not exist.");
    return success(ojson::array({*record}));
  }

  using Endpoint = Answer (Impl::*)(const httplib::Request&);

  // An order query's answer that found a record carries the next override;
  // refusals (51000, 51603, signature checks) leave the overrides queued.
  void override_record(Answer& answer) {
    // A success from order_details holds exactly one record, so data[0] exists whenever the code
    // is "0".
    if (answer.body["code"] == "0") record_overrides.apply_next(answer.body["data"][0]);
  }

  // Logs the request, applies a scripted fault, checks a private request's
  // signature and answers it; an unfaulted order query's record takes the
  // next record override.
  void serve(const httplib::Request& req, httplib::Response& res, Endpoint endpoint, bool signed_endpoint) {
    std::optional<Fault> fault;
    std::optional<CannedAnswer> canned;
    std::size_t index = 0;
    {
      // The block holds the lock just long enough to log the request and choose its behaviour. It
      // must end before pause(), which locks the same mutex.
      std::lock_guard lock(mutex);
      market.catch_up(now_ms());
      LoggedRequest entry = log_entry(req);
      // The order sets the priority: a scripted fault, then a canned answer, then a random fault.
      // A canned answer is not used up by a request that a scripted fault takes, and random faults
      // are drawn only when neither applies.
      fault = faults.take(req.method, req.path);
      if (!fault) canned = canned_answers.take(req.method, req.path);
      if (!fault && !canned) fault = random_faults.draw();
      if (fault) entry.fault = fault_kind_name(fault->kind);
      if (canned) entry.fault = "canned_answer";
      // The position is kept, not a reference, because other requests may append entries and move
      // the vector's storage before the status is filled in.
      index = log.size();
      log.push_back(std::move(entry));
    }
    if (canned) {
      // A canned answer goes out without a signature check, and the endpoint method is not called,
      // so it changes neither orders nor market.
      res.status = canned->status;
      res.set_content(canned->body, canned->content_type);
      std::lock_guard lock(mutex);
      log[index].status = res.status;
      return;
    }
    // This delay comes before the endpoint runs, so the answer shows the state after the wait. For
    // delay_answer the wait comes after, and the answer is already fixed.
    if (fault && fault->kind == FaultKind::slow) pause(fault->delay_ms);
    if (fault && fault->kind == FaultKind::close_connection) {
      drop_connection(req.local_port, req.remote_port);
      // The socket is already shut down, so the client does not see this status; it only completes
      // the response for httplib.
      res.status = 500;
      return;
    }
    Answer answer;
    if (fault && replaces_answer(fault->kind)) {
      answer = faulted(*fault, res);
    } else {
      std::lock_guard lock(mutex);
      std::optional<ApiError> refused;
      // The signature is checked after the replacing faults: a scripted 429 is served even to an
      // unsigned request, as from a server that refuses early.
      if (signed_endpoint) refused = check_auth(req);
      answer = refused ? error_answer(*refused) : (this->*endpoint)(req);
      // Requires that no fault was chosen, so even a merely slow query leaves the next override
      // queued for a later one.
      if (!fault && endpoint == &Impl::order_details) override_record(answer);
    }
    // The request took effect (an order is placed), but its answer is lost.
    if (fault && fault->kind == FaultKind::drop_answer) {
      drop_connection(req.local_port, req.remote_port);
      res.status = 500;
      return;
    }
    if (fault && fault->kind == FaultKind::delay_answer) pause(fault->delay_ms);
    // A null body means that faulted() has written its text into `res` already, or that the answer
    // has none; setting content here would overwrite it.
    if (!answer.body.is_null()) res.set_content(answer.body.dump(), "application/json");
    res.status = answer.status;
    // The body faults come last because they rework the finished response: cut_short, for one,
    // takes its text from res.body.
    if (fault && fault->kind == FaultKind::cut_body) cut_short(res);
    if (fault && fault->kind == FaultKind::huge_body) pad_body(res, fault->bytes, [this] { return is_stopping(); });
    if (fault && fault->kind == FaultKind::trickle) {
      // The callback waits between pieces and returns false once the server is stopping, so a long
      // trickle does not hold up stop(). It locks the mutex itself and must not run with it held.
      trickle_body(res, fault->delay_ms, [this](int ms) {
        pause(ms);
        return !is_stopping();
      });
    }
    std::lock_guard lock(mutex);
    log[index].status = res.status;
  }

  // The faults whose answer stands in for the endpoint's own: the request
  // reaches neither the signature check nor the market.
  static bool replaces_answer(FaultKind kind) {
    // Lists the kinds that keep the endpoint's own answer. A new fault kind counts as replacing
    // unless it is added here, and then needs a case in faulted() too.
    return kind != FaultKind::slow && kind != FaultKind::cut_body && kind != FaultKind::drop_answer &&
           kind != FaultKind::delay_answer && kind != FaultKind::huge_body && kind != FaultKind::trickle;
  }

  // The answer of a fault that replaces the endpoint's own; writes non-JSON
  // bodies into `res` itself and returns a null body for them.
  static Answer faulted(const Fault& fault, httplib::Response& res) {
    switch (fault.kind) {
      // This body has no data field and puts msg first, so it is written out here instead of using
      // error_answer.
      case FaultKind::http_429: {
        ojson body;
        body["msg"] = "Too Many Requests";
        body["code"] = "50011";
        return {429, body};
      }
      case FaultKind::rate_limit_200:
        return error_answer(200, "50011",
                            "Rate limit reached. Please refer to API documentation and throttle requests accordingly.");
      case FaultKind::unavailable_503:
        return error_answer(503, "50001", "Service temporarily unavailable. Please try again later.");
      case FaultKind::html_500:
        res.set_content("<html><head><title>500 Internal Server Error</title></head><body>"
                        "<h1>500 Internal Server Error</h1></body></html>",
                        "text/html");
        // The null body tells serve() to keep the content set above; only the status is taken from
        // the answer.
        return {500, nullptr};
      case FaultKind::not_json:
        res.set_content("upstream busy, not a JSON answer", "text/plain");
        return {200, nullptr};
      case FaultKind::empty_body:
        res.set_content("", "application/json");
        return {200, nullptr};
      // Reached by a replacing kind without its own case: an empty 500.
      default:
        return {500, nullptr};
    }
  }

  // Sends the headers of the full answer but only half of its body, then
  // closes the connection.
  static void cut_short(httplib::Response& res) {
    // Shared pointers, because httplib calls the provider after this function has returned and may
    // copy it. The text and the call counter must outlive both.
    auto body = std::make_shared<std::string>(res.body);
    auto calls = std::make_shared<int>(0);
    const std::string type = res.get_header_value("Content-Type");
    res.body.clear();
    // Announces the full length although only half will follow. For a body of 101 bytes the client
    // is promised 101 and receives 50.
    res.set_content_provider(body->size(), type.empty() ? "application/json" : type,
                             [body, calls](std::size_t, std::size_t, httplib::DataSink& sink) {
                               // The first call writes the half. httplib asks again because bytes
                               // are still due, and returning false then makes it give up and
                               // close the connection.
                               if ((*calls)++ > 0) return false;
                               sink.write(body->data(), body->size() / 2);
                               return true;
                             });
  }

  void add_api_routes(httplib::Server& server) {
    auto route = [this](Endpoint endpoint, bool signed_endpoint) {
      // Captures by value, since `route` and its parameters are gone by the time a request
      // arrives.
      return [this, endpoint, signed_endpoint](const httplib::Request& req, httplib::Response& res) {
        serve(req, res, endpoint, signed_endpoint);
      };
    };
    server.Get("/api/v5/market/ticker", route(&Impl::ticker, false));
    server.Get("/api/v5/market/candles", route(&Impl::candles, false));
    server.Get("/api/v5/public/instruments", route(&Impl::instruments, false));
    server.Get("/api/v5/account/balance", route(&Impl::balance, true));
    server.Post("/api/v5/trade/order", route(&Impl::place_order, true));
    server.Get("/api/v5/trade/order", route(&Impl::order_details, true));
    // httplib takes the first matching pattern in order of registration, so these catch-alls must
    // stay behind the exact paths. Through serve(), unknown paths are logged and can be given
    // faults as well.
    server.Get("/api/.*", route(&Impl::not_found, false));
    server.Post("/api/.*", route(&Impl::not_found, false));
  }

  Answer not_found(const httplib::Request&) {
    ojson body;
    body["msg"] = "Not Found";
    body["code"] = "404";
    return {404, body};
  }
};

Exchange::Exchange() : impl_(std::make_unique<Impl>()) {}

// Stops first, because the listener thread and its handlers use impl_ and must have ended before
// it is destroyed.
Exchange::~Exchange() { stop(); }

int Exchange::start(const ServerOptions& options) {
  if (impl_->server) throw std::runtime_error("the local exchange is already running");
  ignore_broken_pipes();
  // One of the two files is enough to choose TLS, so a forgotten certificate or key is reported as
  // an error and does not lead to plain HTTP.
  const bool tls = !options.cert_file.empty() || !options.key_file.empty();
  // The server stays in a local until its port is bound. If anything below throws, impl_ still has
  // no server, and start() can be called again.
  std::unique_ptr<httplib::Server> server;
  if (tls) {
    auto secure = std::make_unique<httplib::SSLServer>(options.cert_file.c_str(), options.key_file.c_str());
    if (!secure->is_valid())
      throw std::runtime_error("cannot use the certificate " + options.cert_file + " and key " + options.key_file);
    server = std::move(secure);
  } else {
    server = std::make_unique<httplib::Server>();
  }
  // Lets one connection carry a very long run of requests, and stay idle for up to 60 seconds,
  // without the server closing it in the middle of a test.
  server->set_keep_alive_max_count(100000);
  server->set_keep_alive_timeout(60);
  // Answers are small: without TCP_NODELAY, Nagle and delayed ACKs add ~40 ms to each.
  server->set_tcp_nodelay(true);
  read_bodyless_requests_as_empty(*server);
  answer_refusals_in_json(*server);
  impl_->add_api_routes(*server);
  add_control_routes(*server, *this);
  add_soak_routes(*server, *this);
  int port = options.port;
  // Port 0 asks for any free port; the one chosen is returned and also appears in base_url().
  if (port == 0) {
    port = server->bind_to_any_port("127.0.0.1");
    if (port <= 0) throw std::runtime_error("cannot bind a free port on 127.0.0.1");
  } else if (!server->bind_to_port("127.0.0.1", port)) {
    throw std::runtime_error("cannot bind 127.0.0.1:" + std::to_string(port));
  }
  {
    std::lock_guard lock(impl_->mutex);
    // Clears the flag left by an earlier stop(). Otherwise the scripted delays of a restarted
    // server would end at once.
    impl_->stopping = false;
  }
  impl_->port = port;
  impl_->tls = tls;
  impl_->server = std::move(server);
  httplib::Server* running = impl_->server.get();
  // The thread uses a plain pointer to the server owned by impl_, so stop() must join the thread
  // before it releases the server.
  impl_->thread = std::thread([running] { running->listen_after_bind(); });
  // Waits up to about 5 seconds, in steps of 1 ms, for the listener to report that it runs. The
  // port is returned even if it has not done so by then.
  for (int i = 0; i < 5000 && !running->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return port;
}

void Exchange::stop() {
  // Makes a second stop(), or one without a start(), do nothing; the destructor relies on this.
  if (!impl_->server) return;
  {
    std::lock_guard lock(impl_->mutex);
    // Set under the mutex, so that a pause() about to wait cannot miss the change. The lock is
    // released before the join below, because handlers still running need it to finish.
    impl_->stopping = true;
  }
  impl_->stop_signal.notify_all();
  impl_->server->stop();
  // Comes after the listener is told to stop and before the join: a handler blocked in a read on
  // an open connection would otherwise keep the thread from ending.
  drop_all_connections(impl_->port);
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->server.reset();
}

int Exchange::port() const { return impl_->port; }

bool Exchange::tls() const { return impl_->tls; }

std::string Exchange::base_url() const {
  // Meaningful only after start() has returned; before the first start the port is 0.
  return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port);
}

void Exchange::load_scenario_text(const std::string& json_text) {
  const auto doc = nlohmann::json::parse(json_text, nullptr, false);
  if (doc.is_discarded()) throw std::runtime_error("scenario: not a JSON document");
  std::lock_guard lock(impl_->mutex);
  const std::int64_t now = impl_->now_ms();
  // The scenario is read into locals first, and the running state is replaced only after the last
  // check. A scenario that throws on the way leaves the exchange as it was.
  Market market;
  market.load(doc, now);
  std::optional<ClockConfig> clock;
  if (doc.contains("clock")) clock = clock_from_json(doc["clock"]);
  std::optional<Credentials> credentials;
  if (doc.contains("credentials")) credentials = credentials_from_json(doc["credentials"]);
  std::optional<double> fee_rate;
  if (doc.contains("fee_rate")) {
    // Unlike the balances below, the fee rate must be a JSON number here: the text "0.001" is
    // refused.
    if (!doc["fee_rate"].is_number() || doc["fee_rate"].get<double>() < 0.0)
      throw std::runtime_error("scenario: \"fee_rate\" must be a number, 0 or more");
    fee_rate = doc["fee_rate"].get<double>();
  }
  std::vector<std::pair<std::string, double>> balances;
  if (doc.contains("balances")) {
    if (!doc["balances"].is_object()) throw std::runtime_error("scenario: \"balances\" must be an object");
    for (const auto& [ccy, amount] : doc["balances"].items()) {
      // A balance may be a number or a numeric text, so 12.5 and "12.5" are equal; other types end
      // up as nothing and are refused.
      const auto value = amount.is_number() ? std::optional(amount.get<double>())
                         : amount.is_string() ? read_wire_number(amount.get<std::string>())
                                              : std::nullopt;
      if (!value) throw std::runtime_error("scenario: balance of " + ccy + " is not a number");
      balances.emplace_back(ccy, *value);
    }
  }
  // Set on the new market with the same `now` it was loaded with, so both start from one moment.
  if (clock) market.set_clock(*clock, now);
  impl_->market = std::move(market);
  // Orders and overrides are dropped because they belong to the previous scenario. The log,
  // scripted faults, canned answers and time offset are left alone.
  impl_->accounts.clear_orders();
  impl_->accounts.set_balance_overrides({});
  impl_->record_overrides.clear();
  // Credentials, fee rate and balances change only if the scenario names them; otherwise the
  // earlier values stay.
  if (credentials) impl_->credentials = credentials;
  if (fee_rate) impl_->accounts.set_fee_rate(*fee_rate);
  // Tests the document and not the list, so "balances": {} clears the old balances, while leaving
  // the key out keeps them.
  if (doc.contains("balances")) {
    impl_->accounts.clear_balances();
    for (const auto& [ccy, amount] : balances) impl_->accounts.set_balance(ccy, amount);
  }
}

void Exchange::load_scenario_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("scenario: cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  load_scenario_text(text.str());
}

void Exchange::set_clock(const ClockConfig& clock) {
  std::lock_guard lock(impl_->mutex);
  impl_->market.set_clock(clock, impl_->now_ms());
}

void Exchange::advance(int steps) {
  std::lock_guard lock(impl_->mutex);
  impl_->market.advance(steps);
}

double Exchange::current_price(const std::string& inst_id) const {
  std::lock_guard lock(impl_->mutex);
  // Brings the market up to the present first, as serve() does, so the price matches what a
  // request at this moment would be based on.
  impl_->market.catch_up(impl_->now_ms());
  const auto price = impl_->market.price(inst_id);
  if (!price) throw std::runtime_error("unknown instrument " + inst_id);
  return *price;
}

void Exchange::set_lot_rules(const std::string& inst_id, const std::string& lot_sz, const std::string& min_sz) {
  const LotRules rules{lot_sz, min_sz};
  // The rules are checked before the lock is taken and before the market is touched.
  check_lot_rules(rules, inst_id);
  std::lock_guard lock(impl_->mutex);
  if (!impl_->market.set_lot_rules(inst_id, rules)) throw std::runtime_error("unknown instrument " + inst_id);
}

void Exchange::set_credentials(const Credentials& credentials) {
  std::lock_guard lock(impl_->mutex);
  impl_->credentials = credentials;
}

void Exchange::set_fee_rate(double rate) {
  std::lock_guard lock(impl_->mutex);
  impl_->accounts.set_fee_rate(rate);
}

void Exchange::set_balance(const std::string& ccy, double amount) {
  std::lock_guard lock(impl_->mutex);
  impl_->accounts.set_balance(ccy, amount);
}

double Exchange::balance(const std::string& ccy) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->accounts.balance(ccy);
}

void Exchange::set_balance_overrides(const BalanceOverrides& overrides) {
  std::lock_guard lock(impl_->mutex);
  impl_->accounts.set_balance_overrides(overrides);
}

void Exchange::set_time_offset_ms(std::int64_t offset_ms) {
  std::lock_guard lock(impl_->mutex);
  impl_->time_offset_ms = offset_ms;
}

void Exchange::script_fault(const std::string& endpoint, const Fault& fault) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.add(endpoint, fault);
}

void Exchange::clear_faults() {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.clear();
  impl_->canned_answers.clear();
  // Clears scripted behaviour of all three kinds. The random fault settings are kept and have to
  // be changed through set_random_faults.
  impl_->record_overrides.clear();
}

void Exchange::set_random_faults(const RandomFaults& faults) {
  std::lock_guard lock(impl_->mutex);
  // Random faults apply only to requests that have neither a scripted fault nor a canned answer.
  impl_->random_faults.configure(faults);
}

void Exchange::script_answer(const std::string& endpoint, const CannedAnswer& answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->canned_answers.add(endpoint, answer);
}

void Exchange::override_order_records(const RecordOverride& record_override) {
  std::lock_guard lock(impl_->mutex);
  impl_->record_overrides.add(record_override);
}

nlohmann::ordered_json Exchange::orders() const {
  std::lock_guard lock(impl_->mutex);
  // Reads the records without counting as a query, so looking at the orders does not move their
  // scripts on.
  return impl_->accounts.order_records();
}

void Exchange::script_orders(const std::vector<OrderScript>& scripts) {
  std::lock_guard lock(impl_->mutex);
  impl_->accounts.script_orders(scripts);
}

void Exchange::set_default_order_script(const OrderScript& script) {
  std::lock_guard lock(impl_->mutex);
  impl_->accounts.set_default_order_script(script);
}

std::vector<LoggedRequest> Exchange::request_log() const {
  std::lock_guard lock(impl_->mutex);
  // Returns a copy, made while the lock is held, so the caller can walk through it while new
  // requests are being logged.
  return impl_->log;
}

void Exchange::clear_request_log() {
  std::lock_guard lock(impl_->mutex);
  impl_->log.clear();
}

}  // namespace zarner::local_okx
