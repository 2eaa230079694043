// Record overrides of the local exchange: order queries answer the real record
// of the order asked about with fields replaced, nulled or removed for a count,
// while refusals, faults and the order list leave them alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/local_exchange.h"

namespace zarner::test {
namespace {

using local_okx::RecordOverride;
using ojson = nlohmann::ordered_json;

const std::string kClOrdId = "zarnRec7";
const std::string kOrderBody = R"({"instId":"ETH-USDT","tdMode":"cash","side":"buy","ordType":"market","sz":"10",)"
                               R"("clOrdId":")" + kClOrdId + R"("})";

// One filled order on a fresh exchange, and its record as the exchange keeps it.
class PlacedOrder {
 public:
  PlacedOrder() : client_(exchange_.base_url()) {
    const auto placed = signed_call("POST", "/api/v5/trade/order", kOrderBody);
    EXPECT_EQ(placed.json["code"], "0") << placed.body;
    ord_id_ = placed.json["data"][0]["ordId"].get<std::string>();
    real_ = exchange_->orders().at(0);
  }

  HttpAnswer signed_call(const std::string& method, const std::string& target, const std::string& body = "") {
    return http_call(client_, method, target, body, signed_headers(method, target, body, test_credentials()));
  }
  // The answer of GET /api/v5/trade/order for ETH-USDT with this query.
  HttpAnswer query(const std::string& ids) { return signed_call("GET", "/api/v5/trade/order?instId=ETH-USDT" + ids); }
  HttpAnswer by_ord_id() { return query("&ordId=" + ord_id_); }
  HttpAnswer by_cl_ord_id() { return query("&clOrdId=" + kClOrdId); }

  LocalExchange exchange_;
  httplib::Client client_;
  std::string ord_id_;
  ojson real_;
};

// The record of a successful query answer, keeping the order of its fields.
ojson record_of(const HttpAnswer& answer) {
  const ojson body = ojson::parse(answer.body, nullptr, false);
  if (body.is_discarded() || body.value("code", "") != "0") return nullptr;
  return body["data"].at(0);
}

TEST(LocalExchangeRecordOverrides, QueriesAnswerTheRealRecordChangedForTheOverridesCount) {
  struct Step {
    // "ordId" or "clOrdId": a query of the order; "unknown": a query of an
    // unknown order (51603) and one without ids (51000); "faulted": a query a
    // slow fault takes, then one a canned answer takes; "list": the order
    // list; "clear": clear_faults().
    std::string ask;
    ojson changed = ojson::object();  // fields the answer has other than the real record
    std::vector<std::string> absent = {};  // fields the answer lacks
  };
  struct Case {
    std::string name;
    std::vector<RecordOverride> overrides;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"replaced fields",
       {{{{"state", "live"}, {"accFillSz", "0"}, {"avgPx", 12}}, {}, 1}},
       {{"clOrdId", {{"state", "live"}, {"accFillSz", "0"}, {"avgPx", 12}}}, {"clOrdId"}, {"ordId"}}},
      {"null for its count, then the real record",
       {{{{"fillPx", nullptr}, {"fee", nullptr}}, {}, 3}},
       {{"ordId", {{"fillPx", nullptr}, {"fee", nullptr}}},
        {"list"},
        {"clOrdId", {{"fillPx", nullptr}, {"fee", nullptr}}},
        {"ordId", {{"fillPx", nullptr}, {"fee", nullptr}}},
        {"ordId"},
        {"clOrdId"}}},
      // A field both set and removed is removed.
      {"removed fields and an added one",
       {{{{"extra", {{"a", 1}}}, {"fee", "1"}}, {"fillTime", "ordId", "fee", "noSuchField"}, 1}},
       {{"ordId", {{"extra", {{"a", 1}}}}, {"fillTime", "ordId", "fee"}}, {"clOrdId"}}},
      {"two overrides taken in order",
       {{{{"state", "canceled"}}, {}, 1}, {ojson::object(), {"state"}, 2}},
       {{"clOrdId", {{"state", "canceled"}}},
        {"list"},
        {"ordId", ojson::object(), {"state"}},
        {"clOrdId", ojson::object(), {"state"}},
        {"ordId"}}},
      {"refusals and faulted queries use none",
       {{{{"state", "live"}}, {}, 1}},
       {{"unknown"}, {"faulted"}, {"ordId", {{"state", "live"}}}, {"clOrdId"}}},
      {"clearing the faults removes them",
       {{{{"state", "live"}}, {}, 2}},
       {{"ordId", {{"state", "live"}}}, {"clear"}, {"clOrdId"}}},
  };
  for (const auto& c : cases) {
    PlacedOrder order;
    ASSERT_EQ(order.real_["clOrdId"], kClOrdId);
    for (const auto& item : c.overrides) order.exchange_->override_order_records(item);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      const std::string where = c.name + ", step " + std::to_string(i) + " " + step.ask;
      if (step.ask == "unknown") {
        EXPECT_EQ(order.query("&ordId=1").json["code"], "51603") << where;
        EXPECT_EQ(order.query("&clOrdId=zarnOther1").json["code"], "51603") << where;
        EXPECT_EQ(order.query("").json["code"], "51000") << where;
      } else if (step.ask == "faulted") {
        order.exchange_->script_fault("GET /api/v5/trade/order", {local_okx::FaultKind::slow, 1, 0});
        EXPECT_EQ(record_of(order.by_ord_id()), order.real_) << where;
        order.exchange_->script_answer("GET /api/v5/trade/order", {200, R"({"code":"0","data":[]})"});
        EXPECT_EQ(order.by_cl_ord_id().body, R"({"code":"0","data":[]})") << where;
      } else if (step.ask == "list") {
        EXPECT_EQ(order.exchange_->orders(), ojson::array({order.real_})) << where;
      } else if (step.ask == "clear") {
        order.exchange_->clear_faults();
      } else {
        // The real record with the expected changes: replaced fields stay in
        // place, added ones come last.
        ojson expected = order.real_;
        for (const auto& [field, value] : step.changed.items()) expected[field] = value;
        for (const auto& field : step.absent) expected.erase(field);
        const auto answer = step.ask == "ordId" ? order.by_ord_id() : order.by_cl_ord_id();
        EXPECT_EQ(record_of(answer), expected) << where << ": " << answer.body;
      }
    }
    EXPECT_EQ(order.exchange_->orders(), ojson::array({order.real_})) << c.name;
  }
}

TEST(LocalExchangeRecordOverrides, TheControlRouteQueuesAnOverrideAndRefusesABadBody) {
  PlacedOrder order;
  const std::vector<std::string> refused = {
      "[]",
      "{\"fields\":",
      R"({"fields":["state","live"]})",
      R"({"fields":"state"})",
      R"({"remove":"fillTime"})",
      R"({"remove":["fillTime",3]})",
      R"({"count":0})",
      R"({"count":-1})",
      R"({"count":1.5})",
      R"({"count":"2"})",
  };
  for (const auto& body : refused) {
    const auto answer = http_call(order.client_, "POST", "/control/record_overrides", body);
    EXPECT_EQ(answer.status, 400) << body;
    EXPECT_TRUE(answer.json.contains("error") && answer.json["error"].is_string()) << body << ": " << answer.body;
  }
  EXPECT_EQ(record_of(order.by_ord_id()), order.real_) << "a refused body queues nothing";

  // The fields go out in the order written; the count defaults to 1.
  ASSERT_EQ(http_call(order.client_, "POST", "/control/record_overrides",
                      R"({"fields":{"state":"live","zeta":1,"alpha":null},"remove":["fillTime"],"count":2})")
                .status,
            200);
  ASSERT_EQ(http_call(order.client_, "POST", "/control/record_overrides", R"({"fields":{"state":"canceled"}})").status,
            200);
  for (int i = 0; i < 2; ++i) {
    const auto answer = i == 0 ? order.by_cl_ord_id() : order.by_ord_id();
    EXPECT_EQ(answer.json["data"][0]["state"], "live") << i;
    EXPECT_FALSE(answer.json["data"][0].contains("fillTime")) << i;
    EXPECT_NE(answer.body.find(R"("zeta":1,"alpha":null}])"), std::string::npos) << answer.body;
  }
  EXPECT_EQ(order.by_ord_id().json["data"][0]["state"], "canceled");
  EXPECT_EQ(record_of(order.by_cl_ord_id()), order.real_);

  // The order list shows the real record while an override is queued.
  ASSERT_EQ(http_call(order.client_, "POST", "/control/record_overrides", R"({"remove":["state"]})").status, 200);
  const auto list = http_call(order.client_, "GET", "/control/orders/list");
  EXPECT_EQ(list.json[0]["state"], "filled") << list.body;

  // A new scenario forgets the orders and the overrides.
  order.exchange_->load_scenario_text(small_scenario());
  ASSERT_EQ(order.signed_call("POST", "/api/v5/trade/order", kOrderBody).json["code"], "0");
  EXPECT_EQ(order.by_cl_ord_id().json["data"][0]["state"], "filled");
}

}  // namespace
}  // namespace zarner::test
