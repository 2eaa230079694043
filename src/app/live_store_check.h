// A live start refuses a store that holds open lots booked in dry run: a live
// run would sell them out of the user's real coins at a profit computed from a
// price nobody paid. A dry-run start on a live store is left alone.
#pragma once

namespace zarner {

// In live mode, a StartError naming settings().DB_PATH, the number of such
// lots and the way out, when the store holds any. Changes nothing.
void refuse_dry_run_lots_in_live();

}  // namespace zarner
