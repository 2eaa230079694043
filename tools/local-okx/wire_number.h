// Numbers as the exchange writes them on the wire: plain decimal text without an
// exponent, the shortest that reads back to the same double ("0.00192834", "100").
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zarner::local_okx {

std::string wire_number(double value);
std::string wire_number(std::int64_t value);

// Reads a decimal text such as "12.5" (no blanks, no exponent); nothing otherwise.
std::optional<double> read_wire_number(const std::string& text);

}  // namespace zarner::local_okx
