// The summary's sums are compensated, in row order, like every sum of lot
// figures; the ledger figures are read before anything is printed.
#include "ledger/scan_summary.h"

#include <cstdint>
#include <string>

#include "common/console.h"
#include "common/neumaier_sum.h"
#include "common/number_text.h"
#include "ledger/ledger_stats.h"

namespace zarner {
namespace {

// Totals the scan's rows, joins them with the trade ledger's figures and prints both as one framed
// block. The row totals are collected first, then the ledger is read, and only then do the two
// text builders format what they are given. Nothing is kept between calls.
struct InventoryTotals {
  double invested = 0.0;
  double value = 0.0;
  double unreal = 0.0;
  std::int64_t layers = 0;
  std::int64_t open_coins = 0;
};

InventoryTotals inventory_totals(const std::vector<SummaryRow>& rows) {
  NeumaierSum invested, value;
  InventoryTotals totals;
  for (const SummaryRow& row : rows) {
    invested.add(row.cost);
    value.add(row.value);
    totals.layers += row.layers;
    // Layers are added from every row, but a coin counts as open only while it holds a quantity
    // above zero.
    if (row.qty > 0.0) ++totals.open_coins;
  }
  totals.invested = invested.result();
  totals.value = value.result();
  // Taken from the two finished sums, so it matches the printed figures' source: value 105 and
  // invested 100 give 5. No rows give 0 throughout.
  totals.unreal = totals.value - totals.invested;
  return totals;
}

std::string inventory_line(const InventoryTotals& t) {
  return "Inventory value=$" + fixed(t.value, 2) + " | invested=$" + fixed(t.invested, 2) +
         " | unrealized=$" + fixed_signed(t.unreal, 2) + " | open_coins=" +
         plain_number(t.open_coins) + " | layers=" + plain_number(t.layers);
}

std::string ledger_line(const LedgerStats& l) {
  return "Rent today=$" + fixed_signed(l.rent_today, 4) + " | rent total=$" +
         fixed_signed(l.rent_total, 4) + " | buys today=" + plain_number(l.buys_today) +
         " | sells today=" + plain_number(l.sells_today) + " | best tenant=" + l.best_symbol +
         " $" + fixed_signed(l.best_rent, 4);
}

}  // namespace

void print_zarn_summary(const std::vector<SummaryRow>& rows) {
  const InventoryTotals totals = inventory_totals(rows);
  const LedgerStats ledger = read_ledger_stats();
  const std::string rule(120, '-');
  // The newline makes this one call print two lines, the empty one and the rule, so six calls give
  // seven lines.
  console_line("\n" + rule);
  console_line("ZARN SUMMARY");
  console_line(rule);
  console_line(inventory_line(totals));
  console_line(ledger_line(ledger));
  console_line(rule);
}

}  // namespace zarner
