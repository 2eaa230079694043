// The time helpers read the wall clock through utc_now_micros, so tests can
// pin "now"; parse_iso_micros already treats an offset-less text as UTC.
#include "strategy/numeric_helpers.h"

#include <cmath>
#include <limits>

#include "common/clock.h"
#include "common/parse_rules.h"

namespace zarner {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

}  // namespace

std::optional<double> pct_change(std::optional<double> old_value, std::optional<double> new_value) {
  if (!old_value || !new_value) return std::nullopt;
  if (*old_value == 0.0) return std::nullopt;
  return ((*new_value - *old_value) / *old_value) * 100.0;
}

std::int64_t seconds_since_iso(const std::optional<std::string>& iso_value, std::int64_t default_value) {
  if (!iso_value || iso_value->empty()) return default_value;
  const std::optional<std::int64_t> then = parse_iso_micros(*iso_value);
  if (!then) return default_value;
  // Both sides lie within a few thousand years of 1970, far from overflowing;
  // integer division truncates toward zero as the elapsed time must.
  return (utc_now_micros() - *then) / 1'000'000;
}

std::optional<double> _safe_float(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  double out = 0.0;
  if (!try_parse_decimal(*value, out) || !std::isfinite(out)) return std::nullopt;
  return out;
}

std::int64_t saturating_trunc(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exactly representable; anything at or beyond it saturates.
  if (value >= 9223372036854775808.0) return kMax;
  if (value <= -9223372036854775808.0) return kMin;
  return static_cast<std::int64_t>(value);
}

std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
  if (a == 0 || b == 0) return 0;
  const bool negative = (a < 0) != (b < 0);
  // Compare magnitudes in unsigned arithmetic, where |kMin| still fits.
  const auto mag = [](std::int64_t v) {
    return v < 0 ? static_cast<std::uint64_t>(-(v + 1)) + 1 : static_cast<std::uint64_t>(v);
  };
  const std::uint64_t limit = negative ? static_cast<std::uint64_t>(kMax) + 1 : static_cast<std::uint64_t>(kMax);
  if (mag(a) > limit / mag(b)) return negative ? kMin : kMax;
  return a * b;
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  if (b > 0 && a > kMax - b) return kMax;
  if (b < 0 && a < kMin - b) return kMin;
  return a + b;
}

}  // namespace zarner
