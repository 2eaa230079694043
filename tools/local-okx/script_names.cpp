// Name tables of the scriptable behaviours.
#include "script_names.h"

#include <utility>
#include <vector>

namespace zarner::local_okx {
namespace {

// Both directions read this one table, so a new kind needs a row here: without it fault_kind_name
// gives "unknown" and the kind can't be asked for by name. Built on the first call and kept until
// the program ends, so the returned reference stays valid.
const std::vector<std::pair<FaultKind, std::string>>& fault_names() {
  static const std::vector<std::pair<FaultKind, std::string>> names = {
      {FaultKind::http_429, "http_429"},           {FaultKind::rate_limit_200, "rate_limit_200"},
      {FaultKind::unavailable_503, "unavailable_503"}, {FaultKind::html_500, "html_500"},
      {FaultKind::not_json, "not_json"},           {FaultKind::empty_body, "empty_body"},
      {FaultKind::slow, "slow"},                   {FaultKind::close_connection, "close_connection"},
      {FaultKind::cut_body, "cut_body"},           {FaultKind::drop_answer, "drop_answer"},
      {FaultKind::delay_answer, "delay_answer"},   {FaultKind::huge_body, "huge_body"},
      {FaultKind::trickle, "trickle"},
  };
  return names;
}

}  // namespace

// A kind without a row gives "unknown", a text that fault_kind_from_name doesn't read back.
std::string fault_kind_name(FaultKind kind) {
  for (const auto& [k, name] : fault_names())
    if (k == kind) return name;
  return "unknown";
}

// The match is exact, case included: "slow" gives FaultKind::slow, "Slow" or an empty text gives
// nothing.
std::optional<FaultKind> fault_kind_from_name(const std::string& name) {
  for (const auto& [kind, n] : fault_names())
    if (n == name) return kind;
  return std::nullopt;
}

std::optional<OrderEnd> order_end_from_name(const std::string& name) {
  if (name == "filled") return OrderEnd::filled;
  if (name == "canceled") return OrderEnd::canceled;
  if (name == "mmp_canceled") return OrderEnd::mmp_canceled;
  if (name == "never") return OrderEnd::never;
  // No default end is chosen here; the caller decides what an unrecognised name means.
  return std::nullopt;
}

std::optional<ClockMode> clock_mode_from_name(const std::string& name) {
  if (name == "step") return ClockMode::step;
  if (name == "realtime") return ClockMode::realtime;
  return std::nullopt;
}

}  // namespace zarner::local_okx
