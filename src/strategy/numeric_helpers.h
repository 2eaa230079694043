// Small numeric and time helpers of the strategy: percent change, seconds since
// a stored time text, a stored text read back as a number, and saturating
// conversions of settings to whole numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zarner {

// How long ago a time that was never stored counts: about 31.7 years.
inline constexpr std::int64_t kLongAgoSeconds = 1'000'000'000;

// ((new - old) / old) * 100.0; absent when either side is absent or old is zero.
std::optional<double> pct_change(std::optional<double> old_value, std::optional<double> new_value);

// Whole seconds (truncated toward zero, negative for future times) since the
// ISO time text; a text without offset is UTC. Absent, empty or unreadable
// texts give `default_value`.
std::int64_t seconds_since_iso(const std::optional<std::string>& iso_value,
                               std::int64_t default_value = kLongAgoSeconds);

// A stored number text read back as a finite double; absent when the text is
// absent or does not read.
std::optional<double> _safe_float(const std::optional<std::string>& value);

// The double truncated toward zero, saturated to the 64-bit range; nan gives 0.
std::int64_t saturating_trunc(double value);

// a * b and a + b, saturated to the 64-bit range instead of overflowing.
std::int64_t saturating_mul(std::int64_t a, std::int64_t b);
std::int64_t saturating_add(std::int64_t a, std::int64_t b);

}  // namespace zarner
