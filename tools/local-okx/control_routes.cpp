// The control interface's routes and the JSON forms of the scriptable settings.
#include "control_routes.h"

#include <algorithm>
#include <stdexcept>

#include "json_text.h"
#include "script_names.h"
#include "wire_number.h"

namespace zarner::local_okx {
namespace {

using ojson = nlohmann::ordered_json;

// Turns HTTP calls on the control paths into calls on one Exchange. A handler parses its body with
// object_body or ordered_body, gives it to a reader such as clock_from_json, and passes the typed
// result to the exchange, which does its own locking. Readers and helpers reject bad input by
// throwing std::runtime_error, which control() turns into a 400 answer, so the handlers need no
// error path of their own. A missing optional key takes its default, while a key of the wrong type
// is refused. Scenario loading uses the same clock and credentials readers, so a change to them
// alters both inputs.
int int_field(const nlohmann::json& value, const char* key, int fallback) {
  if (!value.contains(key)) return fallback;
  if (!value[key].is_number_integer()) throw std::runtime_error(std::string("\"") + key + "\" must be a whole number");
  return value[key].get<int>();
}

std::string text_field(const nlohmann::json& value, const char* key, const std::string& fallback) {
  // Only a missing key gets the fallback: a key given as "" is returned empty, and a JSON null is
  // refused as not being a text.
  if (!value.contains(key)) return fallback;
  if (!value[key].is_string()) throw std::runtime_error(std::string("\"") + key + "\" must be a text");
  return value[key].get<std::string>();
}

double number_of(const nlohmann::json& value, const std::string& what) {
  // Accepts both 0.5 and "0.5", since the exchange's own interface writes its numbers as texts and
  // a value may be copied from there.
  if (value.is_number()) return value.get<double>();
  if (value.is_string())
    if (auto parsed = read_wire_number(value.get<std::string>())) return *parsed;
  throw std::runtime_error(what + " must be a number");
}

nlohmann::json object_body(const httplib::Request& req) {
  // An empty body counts as {}, so a POST without data runs with the defaults: /control/advance
  // then moves one step. The last argument turns exceptions off, which makes a syntax error come
  // back as a discarded value to test for.
  auto doc = nlohmann::json::parse(req.body.empty() ? "{}" : req.body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) throw std::runtime_error("the body must be a JSON object");
  return doc;
}

// The body parsed keeping the key order, so that raw fields go out as written.
ojson ordered_body(const httplib::Request& req) {
  auto doc = ojson::parse(req.body.empty() ? "{}" : req.body, nullptr, false);
  // Only syntax is checked here. A valid document that is not an object, such as [1], passes and
  // is refused by the reader it is given to.
  if (doc.is_discarded()) throw std::runtime_error("the body must be a JSON object");
  return doc;
}

// Runs a control action and answers {"ok":true} or 400 {"error": ...}.
template <typename Action>
httplib::Server::Handler control(Action action) {
  // The action is copied into the handler because httplib keeps the handler long after this call
  // has returned.
  return [action](const httplib::Request& req, httplib::Response& res) {
    try {
      ojson answer = action(req);
      // An action with nothing to report returns a null ojson, which becomes {"ok":true}. An
      // action that reports data must therefore never return null, not even for an empty result.
      if (answer.is_null()) answer = ojson{{"ok", true}};
      res.set_content(json_text(answer), "application/json");
    } catch (const std::exception& e) {
      res.status = 400;
      res.set_content(json_text(ojson{{"error", e.what()}}), "application/json");
    }
  };
}

}  // namespace

Fault fault_from_json(const nlohmann::json& value) {
  if (!value.is_object()) throw std::runtime_error("a fault must be an object");
  const std::string kind = text_field(value, "kind", "");
  const auto parsed = fault_kind_from_name(kind);
  if (!parsed) throw std::runtime_error("unknown fault kind \"" + kind + "\"");
  // The count is not checked here: EndpointBook::add drops an entry whose count is 0 or less, so
  // such a fault is accepted but applies to no request.
  Fault fault{*parsed, int_field(value, "count", 1), int_field(value, "delay_ms", 0)};
  if (value.contains("bytes")) {
    // Read as 64 bits instead of through int_field, so a size such as 3000000000, too large for an
    // int, arrives whole.
    if (!value["bytes"].is_number_integer() || value["bytes"].get<std::int64_t>() < 0)
      throw std::runtime_error("\"bytes\" must be a whole number, 0 or more");
    fault.bytes = value["bytes"].get<std::int64_t>();
  }
  return fault;
}

OrderScript order_script_from_json(const nlohmann::json& value) {
  if (!value.is_object()) throw std::runtime_error("an order script must be an object");
  const std::string end = text_field(value, "end", "filled");
  const auto parsed = order_end_from_name(end);
  if (!parsed) throw std::runtime_error("unknown order end \"" + end + "\"");
  OrderScript script;
  script.end = *parsed;
  script.working_queries = int_field(value, "working_queries", 0);
  // The default follows the end: an order that ends filled fills completely (1.0), and one with
  // another end fills nothing (0.0) unless a fraction is given. With "fill_fraction": "0.25" a
  // quarter is used, whatever the end.
  script.fill_fraction = value.contains("fill_fraction") ? number_of(value["fill_fraction"], "\"fill_fraction\"")
                                                         : (*parsed == OrderEnd::filled ? 1.0 : 0.0);
  // Both bounds are allowed: 0 is no fill and 1 is the whole order.
  if (script.fill_fraction < 0.0 || script.fill_fraction > 1.0)
    throw std::runtime_error("\"fill_fraction\" must be from 0 to 1");
  return script;
}

ClockConfig clock_from_json(const nlohmann::json& value) {
  if (!value.is_object()) throw std::runtime_error("the clock must be an object");
  const std::string mode = text_field(value, "mode", "step");
  const auto parsed = clock_mode_from_name(mode);
  if (!parsed) throw std::runtime_error("unknown clock mode \"" + mode + "\"");
  ClockConfig clock;
  clock.mode = *parsed;
  clock.driver = text_field(value, "driver", "");
  clock.step_ms = int_field(value, "step_ms", 1000);
  // A step must move the clock forward, so 0 is refused along with negative values.
  if (clock.step_ms <= 0) throw std::runtime_error("\"step_ms\" must be above 0");
  return clock;
}

Credentials credentials_from_json(const nlohmann::json& value) {
  if (!value.is_object()) throw std::runtime_error("the credentials must be an object");
  // Missing fields start as empty texts, which lets the one check below refuse both a missing and
  // an empty field.
  Credentials credentials{text_field(value, "key", ""), text_field(value, "secret", ""),
                          text_field(value, "passphrase", ""), false};
  if (value.contains("demo")) {
    if (!value["demo"].is_boolean()) throw std::runtime_error("\"demo\" must be true or false");
    credentials.demo = value["demo"].get<bool>();
  }
  if (credentials.key.empty() || credentials.secret.empty() || credentials.passphrase.empty())
    throw std::runtime_error("the credentials need a key, a secret and a passphrase");
  return credentials;
}

BalanceOverrides balance_overrides_from_json(const nlohmann::ordered_json& value) {
  if (!value.is_object()) throw std::runtime_error("the balance overrides must be an object");
  // An empty object is valid and gives overrides without content, the same value that a scenario
  // load sets.
  BalanceOverrides overrides;
  if (value.contains("details")) {
    if (!value["details"].is_object()) throw std::runtime_error("\"details\" must be an object");
    // Only the outer shape is checked. Each detail is taken over as it stands, whatever its JSON
    // type, so that a test can serve rows the exchange would not normally write.
    for (const auto& [ccy, detail] : value["details"].items()) overrides.details[ccy] = detail;
  }
  if (value.contains("row_fields")) {
    if (!value["row_fields"].is_object()) throw std::runtime_error("\"row_fields\" must be an object");
    for (const auto& [field, item] : value["row_fields"].items()) overrides.row_fields[field] = item;
  }
  if (value.contains("extra_rows")) {
    if (!value["extra_rows"].is_array()) throw std::runtime_error("\"extra_rows\" must be a list");
    for (const auto& row : value["extra_rows"]) overrides.extra_rows.push_back(row);
  }
  return overrides;
}

RecordOverride record_override_from_json(const nlohmann::ordered_json& value) {
  if (!value.is_object()) throw std::runtime_error("the record override must be an object");
  RecordOverride item;
  if (value.contains("fields")) {
    if (!value["fields"].is_object()) throw std::runtime_error("\"fields\" must be an object");
    item.fields = value["fields"];
  }
  if (value.contains("remove")) {
    const auto& remove = value["remove"];
    // An empty list passes, because all_of holds when there is nothing to test. The array test
    // comes first, so a lone text is refused instead of being read as a list with one element.
    const auto is_text = [](const ojson& field) { return field.is_string(); };
    if (!remove.is_array() || !std::all_of(remove.begin(), remove.end(), is_text))
      throw std::runtime_error("\"remove\" must be a list of texts");
    for (const auto& field : remove) item.remove.push_back(field.get<std::string>());
  }
  item.count = int_field(value, "count", 1);
  // Unlike a fault's count, a count of 0 is an error here and is not silently ignored.
  if (item.count < 1) throw std::runtime_error("\"count\" must be 1 or more");
  return item;
}

ojson log_to_json(const std::vector<LoggedRequest>& log) {
  // Starts as an array because an empty log must go out as []: a null value would be turned into
  // {"ok":true} by control().
  ojson list = ojson::array();
  for (const auto& entry : log) {
    ojson headers = ojson::array();
    // Headers are written as [name, value] pairs and not as an object, because a request may
    // repeat a name and an object would keep only one of the values.
    for (const auto& [name, value] : entry.headers) headers.push_back(ojson::array({name, value}));
    ojson item;
    item["method"] = entry.method;
    item["target"] = entry.target;
    item["path"] = entry.path;
    item["headers"] = std::move(headers);
    item["body"] = entry.body;
    item["connection"] = entry.connection_id;
    item["status"] = entry.status;
    item["fault"] = entry.fault;
    list.push_back(std::move(item));
  }
  return list;
}

void add_control_routes(httplib::Server& server, Exchange& exchange) {
  // The handlers keep this pointer after the function returns, so the exchange must live as long
  // as the server does.
  Exchange* ex = &exchange;
  server.Post("/control/scenario", control([ex](const httplib::Request& req) {
                // The body goes on as raw text because load_scenario_text does its own parsing. An
                // empty body is thus an error here, not the {} that object_body would make of it.
                ex->load_scenario_text(req.body);
                return ojson();
              }));
  server.Post("/control/clock", control([ex](const httplib::Request& req) {
                ex->set_clock(clock_from_json(object_body(req)));
                return ojson();
              }));
  server.Post("/control/advance", control([ex](const httplib::Request& req) {
                ex->advance(int_field(object_body(req), "steps", 1));
                return ojson();
              }));
  server.Get("/control/price", control([ex](const httplib::Request& req) {
               const std::string inst_id = req.get_param_value("instId");
               // An unknown instrument makes current_price throw, so the caller gets a 400 with
               // the reason and no price.
               return ojson{{"instId", inst_id}, {"price", wire_number(ex->current_price(inst_id))}};
             }));
  server.Post("/control/lot_rules", control([ex](const httplib::Request& req) {
                const auto body = object_body(req);
                // The three keys are required, so they are tested before text_field could replace
                // a missing one with an empty text. Sizes must be texts such as "0.001": a JSON
                // number is refused, which keeps the digits exactly as written.
                for (const char* key : {"instId", "lotSz", "minSz"})
                  if (!body.contains(key)) throw std::runtime_error(std::string("\"") + key + "\" is missing");
                ex->set_lot_rules(text_field(body, "instId", ""), text_field(body, "lotSz", ""),
                                  text_field(body, "minSz", ""));
                return ojson();
              }));
  server.Post("/control/credentials", control([ex](const httplib::Request& req) {
                ex->set_credentials(credentials_from_json(object_body(req)));
                return ojson();
              }));
  server.Post("/control/fee", control([ex](const httplib::Request& req) {
                const auto body = object_body(req);
                if (!body.contains("rate")) throw std::runtime_error("\"rate\" is missing");
                ex->set_fee_rate(number_of(body["rate"], "\"rate\""));
                return ojson();
              }));
  server.Post("/control/balances", control([ex](const httplib::Request& req) {
                const auto body = object_body(req);
                // Each key is a currency. Balances not named stay as they are, whereas a scenario
                // with balances clears the old ones first.
                for (const auto& [ccy, amount] : body.items())
                  ex->set_balance(ccy, number_of(amount, "the balance of " + ccy));
                return ojson();
              }));
  server.Get("/control/balance", control([ex](const httplib::Request& req) {
               const std::string ccy = req.get_param_value("ccy");
               return ojson{{"ccy", ccy}, {"balance", wire_number(ex->balance(ccy))}};
             }));
  server.Post("/control/balance_overrides", control([ex](const httplib::Request& req) {
                ex->set_balance_overrides(balance_overrides_from_json(ordered_body(req)));
                return ojson();
              }));
  server.Post("/control/record_overrides", control([ex](const httplib::Request& req) {
                ex->override_order_records(record_override_from_json(ordered_body(req)));
                return ojson();
              }));
  server.Post("/control/time_offset", control([ex](const httplib::Request& req) {
                // The default of 0 means that an empty body puts the exchange's clock back on the
                // real time.
                ex->set_time_offset_ms(int_field(object_body(req), "ms", 0));
                return ojson();
              }));
  server.Post("/control/faults", control([ex](const httplib::Request& req) {
                const auto body = object_body(req);
                // The endpoint sits in the same object as the fault's own fields; without one the
                // fault applies to requests of any endpoint.
                ex->script_fault(text_field(body, "endpoint", "*"), fault_from_json(body));
                return ojson();
              }));
  server.Post("/control/faults/clear", control([ex](const httplib::Request&) {
                // Also drops the canned answers and record overrides still queued, as clear_faults
                // empties all three.
                ex->clear_faults();
                return ojson();
              }));
  server.Post("/control/orders", control([ex](const httplib::Request& req) {
                const auto body = object_body(req);
                if (!body.contains("scripts") || !body["scripts"].is_array())
                  throw std::runtime_error("\"scripts\" must be a list");
                std::vector<OrderScript> scripts;
                // The whole list is read before the exchange sees it, so one bad script refuses
                // the request and leaves the queued scripts unchanged.
                for (const auto& item : body["scripts"]) scripts.push_back(order_script_from_json(item));
                ex->script_orders(scripts);
                return ojson();
              }));
  server.Post("/control/orders/default", control([ex](const httplib::Request& req) {
                ex->set_default_order_script(order_script_from_json(object_body(req)));
                return ojson();
              }));
  // request_log() returns a copy made under the exchange's lock, so the conversion to JSON runs
  // without holding up other requests.
  server.Get("/control/log", control([ex](const httplib::Request&) { return log_to_json(ex->request_log()); }));
  server.Post("/control/log/clear", control([ex](const httplib::Request&) {
                ex->clear_request_log();
                return ojson();
              }));
}

}  // namespace zarner::local_okx
