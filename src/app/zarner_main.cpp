// main: configuration lines, checks, preparation outside any guard, then the
// main loop. Only the loop handles the user's interrupt; before it, Ctrl-C ends
// the program like any start-up failure.
#include "app/zarner_main.h"

#include <exception>
#include <string>

#include "accountant/accountant_store.h"
#include "common/console.h"
#include "common/errors.h"
#include "common/interrupt.h"
#include "common/settings.h"
#include "exchange/base_url.h"
#include "exchange/okx_client.h"
#include "ledger/reconciliation.h"
#include "ledger/store.h"
#include "strategy/pending_settlement.h"
#include "app/app_paths.h"
#include "app/banner.h"
#include "app/config_checks.h"
#include "app/live_store_check.h"
#include "app/own_files.h"
#include "app/run_lock.h"
#include "app/run_modes.h"
#include "app/scan_cycle.h"

namespace zarner {
namespace {

constexpr double kErrorPauseSeconds = 10.0;

void sleep_scan_interval() {
  const std::int64_t seconds = settings().SCAN_SECONDS;
  if (seconds < 0) throw ConfigError("sleep length must be non-negative");
  interruptible_sleep(static_cast<double>(seconds));
}

std::string rents_of_target() {
  return std::to_string(completed_rents_count()) + "/" + std::to_string(settings().ZARN_RUN_TARGET);
}

// One pass; returns false when the run is complete.
bool pass(OKXClient& client) {
  const std::string state = run_mode_state();
  if (state == "COMPLETE") {
    console_line("[RUN COMPLETE] " + rents_of_target() + " completed rents; no occupied rooms remain.");
    return false;
  }
  if (state == "HARVESTING") {
    console_line("[HARVESTING] Target reached (" + rents_of_target() +
                 "); no new rooms will open. Finishing occupied rooms.");
  }
  run_once(client);
  sleep_scan_interval();
  return true;
}

// The error line of a failed pass. When the console itself cannot take it
// (most often because the console is what failed), the line goes to standard
// error instead and the loop carries on with its pause, as after any error.
void report_main_error(const std::exception& e) {
  const std::string line = std::string("[MAIN ERROR] ") + e.what();
  try {
    console_line(line);
  } catch (const ConsoleError&) {
    error_line(line);
  }
}

void main_loop(OKXClient& client) {
  for (;;) {
    try {
      if (!pass(client)) return;
    } catch (const std::exception& e) {
      report_main_error(e);
      interruptible_sleep(kErrorPauseSeconds);
    }
  }
}

}  // namespace

int zarner_main() {
  print_config_lines(app_paths().ENV_PATH);
  validate_settings();
  // Every request path is appended to it as it stands: one trailing "/" is
  // dropped here, so that no request goes to "//api/...".
  mutable_settings().BASE_URL = usable_base_url(settings().BASE_URL);
  refuse_unusable_file_paths();
  // Held until main ends (the kernel frees it on any exit): taken before the
  // store is opened and before anything is made, so a second bot on the
  // store or in the folder neither reads, writes nor makes anything; every
  // store connection closes before it goes.
  RunLock run_lock = hold_run_lock();
  refuse_dry_run_lots_in_live();
  make_ledger_folder();
  run_lock.make_store();
  init_db();
  init_accountant_db(settings().DB_PATH);
  OKXClient client;
  print_header();
  // Orders of an earlier run that were never booked are settled before the
  // reconciliation, which would otherwise take their fills for drift.
  settle_pending_orders(client);
  reconcile_all_inventory(client);
  // A Ctrl-C during the checks or the preparation, not yet noticed by any
  // step, still ends the start as a failure rather than as a stop in the loop.
  throw_if_interrupted();
  try {
    main_loop(client);
  } catch (const Interrupted&) {
    console_line("\nStopped by user.");
  }
  return 0;
}

}  // namespace zarner
