// The control interface under /control/: load a scenario, set the clock,
// balances, credentials and fee, script faults, orders and record overrides,
// read the request log.
#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "local_okx.h"

namespace zarner::local_okx {

void add_control_routes(httplib::Server& server, Exchange& exchange);

// The request log as the control interface writes it.
nlohmann::ordered_json log_to_json(const std::vector<LoggedRequest>& log);

// Reads {"kind": ..., "count": ..., "delay_ms": ...}; throws std::runtime_error.
Fault fault_from_json(const nlohmann::json& value);
// Reads {"end": ..., "working_queries": ..., "fill_fraction": ...}.
OrderScript order_script_from_json(const nlohmann::json& value);
// Reads {"mode": ..., "driver": ..., "step_ms": ...}.
ClockConfig clock_from_json(const nlohmann::json& value);
// Reads {"key": ..., "secret": ..., "passphrase": ..., "demo": ...}.
Credentials credentials_from_json(const nlohmann::json& value);
// Reads {"details": {CCY: {...}}, "row_fields": {...}, "extra_rows": [...]}.
BalanceOverrides balance_overrides_from_json(const nlohmann::ordered_json& value);
// Reads {"fields": {...}, "remove": [TEXT, ...], "count": N}; count 1 or more.
RecordOverride record_override_from_json(const nlohmann::ordered_json& value);

}  // namespace zarner::local_okx
