// Number texts of the bot: the plain (shortest round-trip) form used for stored
// values and unformatted console numbers, and fixed-point forms with N decimals,
// with a sign or with thousands separators.
#pragma once

#include <cstdint>
#include <string>

namespace zarner {

// Shortest digits that read back as the same double, always with a point or an
// exponent: 0.0, -0.12, 65000.0, 1e-05, 2.5e+16; "inf", "-inf", "nan".
std::string plain_number(double value);

// A whole number as its decimal digits.
std::string plain_number(std::int64_t value);

// Fixed with `decimals` decimals, nearest to the exact value, exact ties to even;
// a tiny negative value keeps its minus sign (-0.00).
std::string fixed(double value, int decimals);

// As fixed, with "+" in front of a value that is not negative.
std::string fixed_signed(double value, int decimals);

// As fixed, with a comma between every three integer digits (12,345.68).
std::string fixed_grouped(double value, int decimals);

}  // namespace zarner
