// The lot rules of a pair (size step and smallest sale) and the exact decimal
// arithmetic on size texts they need: whole multiples, comparisons, and a
// quantity rounded down to whole lots written as a clean decimal text.
#pragma once

#include <optional>
#include <string>

namespace zarner::local_okx {

// A decimal 0 or above read exactly from its text: digits × 10^-scale, with no
// leading zeros in `digits` ("" for zero) and no trailing zeros after the point.
struct Decimal {
  std::string digits;
  int scale = 0;
};

// Reads "12.50", "0.001", ".5" or "7"; nothing for a sign, an exponent, blanks
// or a text without digits.
std::optional<Decimal> read_decimal(const std::string& text);

// -1, 0 or 1 as a is below, equal to or above b.
int compare(const Decimal& a, const Decimal& b);

// Whether size is k × lot for a whole k; lot is a lot text (read_lot_text).
bool is_multiple(const Decimal& size, const Decimal& lot);

// The largest whole multiple of lot not above quantity, as a plain decimal
// text ("0.05102", "0"). The quantity comes from double arithmetic on prices,
// so a quotient within a few units in the last place below a whole number of
// lots counts as that number (7 / 0.07 at lot 0.000001 is 100, not 99.999999).
std::string floor_to_lot(double quantity, const Decimal& lot);

// The trading rules of a pair as the scenario gives them; the instrument row
// shows the texts exactly so.
struct LotRules {
  std::string lot_sz;  // step of an order's size in the base coin
  std::string min_sz;  // smallest sale in the base coin
};

// OKX's rules for the pairs seen live; 0.00000001 / 0.00000001 for any other.
LotRules default_lot_rules(const std::string& inst_id);

// A lot or minimum size: a decimal above 0 with at most 18 significant digits
// and at most 18 after the point; nothing otherwise.
std::optional<Decimal> read_lot_text(const std::string& text);

// Throws std::runtime_error, naming `where`, when a text of the rules is not
// a lot text.
void check_lot_rules(const LotRules& rules, const std::string& where);

}  // namespace zarner::local_okx
