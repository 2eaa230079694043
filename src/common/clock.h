// Time of the bot: the UTC wall clock and its ISO time text, reading such texts
// back, and a monotonic clock. Tests may replace the wall clock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zarner {

// Microseconds since the Unix epoch, UTC (the injected clock when one is set).
std::int64_t utc_now_micros();

// "2026-01-02T03:04:05.123456+00:00"; the fraction left out when it is zero.
std::string iso_from_micros(std::int64_t micros);

// The current UTC time as ISO time text.
std::string utc_now_iso();

// Reads an ISO 8601 time ("YYYY-MM-DD", then "T" or a blank and "HH:MM[:SS[.f]]",
// then "Z" or "+HH:MM"/"-HH:MM", or nothing for UTC) as microseconds since the epoch.
std::optional<std::int64_t> parse_iso_micros(std::string_view text);

// Seconds of a monotonic clock (arbitrary origin).
double monotonic_seconds();

// Replaces the wall clock (pass nullptr to restore the real one). For tests.
void set_utc_clock_for_testing(std::function<std::int64_t()> clock);

}  // namespace zarner
