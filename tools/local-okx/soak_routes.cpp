// POST /control/random_faults, POST /control/answers and GET /control/orders/list.
#include "soak_routes.h"

#include <stdexcept>

#include "json_text.h"
#include "script_names.h"

namespace zarner::local_okx {
namespace {

using json = nlohmann::json;

// Shared by the default list and by named entries without "delay_ms", so both get the same delay.
constexpr int kDefaultDelayMs = 200;

// The kinds drawn when none are named; huge_body and trickle are drawn only
// when named, so that a soak does not stream 64 MiB answers, or answers that
// take minutes, unasked.
constexpr FaultKind kEveryKind[] = {
    FaultKind::http_429,         FaultKind::rate_limit_200, FaultKind::unavailable_503, FaultKind::html_500,
    FaultKind::not_json,         FaultKind::empty_body,     FaultKind::slow,            FaultKind::close_connection,
    FaultKind::cut_body,         FaultKind::drop_answer,    FaultKind::delay_answer,
};

// Hands back the reference it was given, so the argument must outlive the result. `what` opens the
// error text, as in "a canned answer must be an object".
const json& object_of(const json& value, const char* what) {
  if (!value.is_object()) throw std::runtime_error(std::string(what) + " must be an object");
  return value;
}

// Only an absent key takes the fallback; a key that is present with null or another type is
// refused. T picks the test: a double takes any number, so "weight": 2 passes, while an int takes
// only whole numbers, so "count": 1.5 throws.
template <typename T>
T field(const json& value, const char* key, T fallback, const char* type) {
  if (!value.contains(key)) return fallback;
  const json& item = value[key];
  const bool fits = std::is_same_v<T, std::string> ? item.is_string()
                    : std::is_same_v<T, double>    ? item.is_number()
                                                   : item.is_number_integer();
  if (!fits) throw std::runtime_error(std::string("\"") + key + "\" must be " + type);
  return item.get<T>();
}

RandomFaultKind random_kind_from_json(const json& value) {
  object_of(value, "a random fault kind");
  // A missing "kind" becomes the empty text, which is in no row of the name table, so the entry is
  // refused as unknown below.
  const std::string name = field<std::string>(value, "kind", "", "a text");
  const auto kind = fault_kind_from_name(name);
  if (!kind) throw std::runtime_error("unknown fault kind \"" + name + "\"");
  RandomFaultKind entry{*kind, field<double>(value, "weight", 1.0, "a number"),
                        field<int>(value, "delay_ms", kDefaultDelayMs, "a whole number"),
                        field<int>(value, "limit", -1, "a whole number")};
  // Weight 0 is accepted; only negative weights are refused.
  if (entry.weight < 0.0) throw std::runtime_error("\"weight\" must be 0 or more");
  return entry;
}

json request_body(const httplib::Request& req) {
  // An empty body counts as {}, so each field takes its default. With exceptions turned off, bad
  // JSON comes back as a discarded value, which must be tested before the document is used.
  const json doc = json::parse(req.body.empty() ? "{}" : req.body, nullptr, false);
  if (doc.is_discarded()) throw std::runtime_error("the body must be a JSON object");
  return object_of(doc, "the body");
}

// Wraps an action into a handler that turns its result, or its exception, into a JSON answer. The
// action is copied into the handler, which the server keeps long after this call returns.
template <typename Action>
httplib::Server::Handler control(Action action) {
  return [action](const httplib::Request& req, httplib::Response& res) {
    try {
      nlohmann::ordered_json answer = action(req);
      // An action with nothing to report returns a null value, which is sent as {"ok": true}. An
      // empty list is not null and goes out as it is.
      if (answer.is_null()) answer = nlohmann::ordered_json{{"ok", true}};
      res.set_content(json_text(answer), "application/json");
    } catch (const std::exception& e) {
      // Any standard exception, from reading the body or from the exchange, ends as 400 with its
      // text. Since a body is set, the handler of answer_refusals_in_json leaves this answer
      // alone.
      res.status = 400;
      res.set_content(json_text(nlohmann::ordered_json{{"error", e.what()}}), "application/json");
    }
  };
}

}  // namespace

RandomFaults random_faults_from_json(const json& value) {
  object_of(value, "the random faults");
  RandomFaults faults;
  faults.rate = field<double>(value, "rate", 0.0, "a number");
  if (faults.rate < 0.0 || faults.rate > 1.0) throw std::runtime_error("\"rate\" must be from 0 to 1");
  faults.seed = field<std::uint64_t>(value, "seed", 1, "a whole number");
  // An explicit empty list stays empty; only a missing "kinds" brings in the default list. One bad
  // entry throws and so refuses the whole request.
  if (value.contains("kinds")) {
    if (!value["kinds"].is_array()) throw std::runtime_error("\"kinds\" must be a list");
    for (const auto& item : value["kinds"]) faults.kinds.push_back(random_kind_from_json(item));
  } else {
    for (FaultKind kind : kEveryKind) faults.kinds.push_back({kind, 1.0, kDefaultDelayMs, -1});
  }
  return faults;
}

// {"status": 503} gives status 503, an empty body, type application/json and count 1. Other keys
// are ignored, which lets the route read "endpoint" from the same object.
CannedAnswer canned_answer_from_json(const json& value) {
  object_of(value, "a canned answer");
  CannedAnswer answer;
  answer.status = field<int>(value, "status", 200, "a whole number");
  answer.body = field<std::string>(value, "body", "", "a text");
  answer.content_type = field<std::string>(value, "content_type", "application/json", "a text");
  answer.count = field<int>(value, "count", 1, "a whole number");
  if (answer.status < 100 || answer.status > 599) throw std::runtime_error("\"status\" must be from 100 to 599");
  return answer;
}

// The handlers keep a plain pointer to the exchange, so it must outlive the server's use of these
// routes.
void add_soak_routes(httplib::Server& server, Exchange& exchange) {
  Exchange* ex = &exchange;
  server.Post("/control/random_faults", control([ex](const httplib::Request& req) {
                // The body is read and checked in full before the exchange is called, so a refused
                // request leaves the faults in force unchanged.
                ex->set_random_faults(random_faults_from_json(request_body(req)));
                return nlohmann::ordered_json();
              }));
  server.Post("/control/answers", control([ex](const httplib::Request& req) {
                const json body = request_body(req);
                ex->script_answer(field<std::string>(body, "endpoint", "*", "a text"), canned_answer_from_json(body));
                return nlohmann::ordered_json();
              }));
  server.Get("/control/orders/list", control([ex](const httplib::Request&) { return ex->orders(); }));
}

}  // namespace zarner::local_okx
