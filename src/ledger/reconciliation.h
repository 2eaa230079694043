// The start-up reconciliation of the local lots with the exchange balance.
// It works only live with ZARN_RECONCILE_ON_START on; live trading is not in
// this build, so in every mode that can start it returns without a request.
#pragma once

namespace zarner {

class OKXClient;

void reconcile_all_inventory(OKXClient& client);

}  // namespace zarner
