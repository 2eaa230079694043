// The control routes of the soak and bad-answer tests: random faults, canned
// answers and the list of placed orders.
#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "local_okx.h"

namespace zarner::local_okx {

void add_soak_routes(httplib::Server& server, Exchange& exchange);

// Reads {"rate": R, "seed": S, "kinds": [{"kind", "weight", "delay_ms", "limit"}]};
// without "kinds", every fault kind but huge_body and trickle with weight 1 and
// 200 ms for the delays.
RandomFaults random_faults_from_json(const nlohmann::json& value);
// Reads {"status": N, "body": TEXT, "content_type": TEXT, "count": N}.
CannedAnswer canned_answer_from_json(const nlohmann::json& value);

}  // namespace zarner::local_okx
