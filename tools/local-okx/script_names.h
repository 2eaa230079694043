// The names of fault kinds, order ends and clock modes as the control interface,
// the command line and scenario files write them.
#pragma once

#include <optional>
#include <string>

#include "local_okx.h"

namespace zarner::local_okx {

std::string fault_kind_name(FaultKind kind);
std::optional<FaultKind> fault_kind_from_name(const std::string& name);

std::optional<OrderEnd> order_end_from_name(const std::string& name);

std::optional<ClockMode> clock_mode_from_name(const std::string& name);

}  // namespace zarner::local_okx
