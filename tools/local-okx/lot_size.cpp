// Exact decimal arithmetic on size texts and the default lot rules of the
// local exchange's pairs.
#include "lot_size.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <stdexcept>
#include <vector>

namespace zarner::local_okx {
namespace {

constexpr std::size_t kLotDigits = 18;  // keeps a lot's digits below 10^18, inside 64 bits

bool all_digits(const std::string& text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The digits of a × b, both digit strings without leading zeros.
std::string multiply(const std::string& a, const std::string& b) {
  std::vector<int> sum(a.size() + b.size(), 0);
  for (std::size_t i = a.size(); i-- > 0;)
    for (std::size_t j = b.size(); j-- > 0;) sum[i + j + 1] += (a[i] - '0') * (b[j] - '0');
  for (std::size_t k = sum.size(); k-- > 1;) {
    sum[k - 1] += sum[k] / 10;
    sum[k] %= 10;
  }
  std::string out;
  for (int digit : sum)
    if (!out.empty() || digit != 0) out += static_cast<char>('0' + digit);
  return out;
}

// digits × 10^-scale as plain decimal text: "5102", 8 gives "0.00005102".
std::string text_of(std::string digits, int scale) {
  if (digits.empty()) return "0";
  const auto places = static_cast<std::size_t>(scale);
  if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
  std::string whole = digits.substr(0, digits.size() - places), fraction = digits.substr(digits.size() - places);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  return fraction.empty() ? whole : whole + "." + fraction;
}

}  // namespace

std::optional<Decimal> read_decimal(const std::string& text) {
  const auto point = text.find('.');
  std::string whole = text.substr(0, point);
  std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  if (point != std::string::npos && fraction.empty()) return std::nullopt;
  if ((whole.empty() && fraction.empty()) || !all_digits(whole) || !all_digits(fraction)) return std::nullopt;
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  Decimal value{whole + fraction, static_cast<int>(fraction.size())};
  value.digits.erase(0, value.digits.find_first_not_of('0'));
  return value;
}

int compare(const Decimal& a, const Decimal& b) {
  const int scale = std::max(a.scale, b.scale);
  // Zero stays "" so that padding cannot give it leading zeros.
  const std::string x = a.digits.empty() ? "" : a.digits + std::string(static_cast<std::size_t>(scale - a.scale), '0');
  const std::string y = b.digits.empty() ? "" : b.digits + std::string(static_cast<std::size_t>(scale - b.scale), '0');
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  const int order = x.compare(y);
  return (order > 0) - (order < 0);
}

bool is_multiple(const Decimal& size, const Decimal& lot) {
  if (lot.digits.empty() || lot.digits.size() > kLotDigits) return false;
  // k × lot has no more places than lot itself.
  if (size.scale > lot.scale) return false;
  const std::uint64_t step = std::stoull(lot.digits);
  std::uint64_t rest = 0;  // below step < 10^18, so rest × 10 + 9 stays inside 64 bits
  auto take = [&](char digit) { rest = (rest * 10 + static_cast<std::uint64_t>(digit - '0')) % step; };
  for (char digit : size.digits) take(digit);
  for (int place = size.scale; place < lot.scale; ++place) take('0');
  return rest == 0;
}

std::string floor_to_lot(double quantity, const Decimal& lot) {
  if (lot.digits.empty() || !std::isfinite(quantity) || quantity <= 0.0) return "0";
  const double lot_value = std::stod(lot.digits + "e-" + std::to_string(lot.scale));
  // Sixteen units in the last place: well above the rounding of the few
  // double operations behind the quantity, well below a lot at any size a
  // double holds to the lot.
  const double lots = std::floor(quantity / lot_value * (1.0 + 16 * std::numeric_limits<double>::epsilon()));
  if (!std::isfinite(lots) || lots < 1.0) return "0";
  char buffer[400];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, lots, std::chars_format::fixed, 0);
  if (written.ec != std::errc()) return "0";
  return text_of(multiply(std::string(buffer, written.ptr), lot.digits), lot.scale);
}

LotRules default_lot_rules(const std::string& inst_id) {
  static const std::map<std::string, LotRules> seen_live = {
      {"BTC-USDT", {"0.00000001", "0.00001"}}, {"ETH-USDT", {"0.000001", "0.0001"}},
      {"SOL-USDT", {"0.000001", "0.001"}},     {"OKB-USDT", {"0.000001", "0.1"}},
      {"TON-USDT", {"0.0001", "0.1"}},         {"DOGE-USDT", {"0.000001", "10"}},
  };
  const auto it = seen_live.find(inst_id);
  return it == seen_live.end() ? LotRules{"0.00000001", "0.00000001"} : it->second;
}

std::optional<Decimal> read_lot_text(const std::string& text) {
  const auto value = read_decimal(text);
  if (!value || value->digits.empty() || value->digits.size() > kLotDigits ||
      value->scale > static_cast<int>(kLotDigits))
    return std::nullopt;
  return value;
}

void check_lot_rules(const LotRules& rules, const std::string& where) {
  for (const auto& [name, text] : {std::pair{"lotSz", &rules.lot_sz}, std::pair{"minSz", &rules.min_sz}}) {
    if (!read_lot_text(*text))
      throw std::runtime_error(where + ": \"" + name + "\" must be a decimal text above 0 such as \"0.001\" (at most " +
                               std::to_string(kLotDigits) + " digits), not \"" + *text + "\"");
  }
}

}  // namespace zarner::local_okx
