// The start-up reconciliation: once per start, in live mode with
// ZARN_RECONCILE_ON_START on, each pair's open lots are compared with the
// exchange's total balance of its base coin. No balance: the lots are closed
// (ghost inventory); less: they are scaled down; more, or no lots: only
// reported. Each change is one RECONCILE trade row, in one transaction.
#pragma once

#include <string>

namespace zarner {

class OKXClient;

// Every pair of ZARN_COINS; a pair's failure is printed as "[RECONCILE ERROR] "
// and the next pair follows. Only the user's interrupt passes through.
void reconcile_all_inventory(OKXClient& client);

// One pair; every failure passes to the caller with the store unchanged. A
// pair whose pending order is not settled is left alone (one line): its
// balance is not yet the ledger's to compare.
void reconcile_symbol_inventory(OKXClient& client, const std::string& symbol);

}  // namespace zarner
