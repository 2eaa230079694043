// Dry run, or the switch off: nothing is printed and the exchange is not asked.
#include "ledger/reconciliation.h"

#include "common/errors.h"
#include "common/settings.h"

namespace zarner {

void reconcile_all_inventory(OKXClient&) {
  if (settings().ZARN_DRY_RUN || !settings().RECONCILE_ON_START) return;
  throw ConfigError("the start-up reconciliation needs live trading, which is not available in this build");
}

}  // namespace zarner
