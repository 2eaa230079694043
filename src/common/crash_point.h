// A testing aid for the crash tests: when the environment variable
// ZARNER_CRASH_POINT names one of the points below ("NAME", or "NAME:N" for the
// N-th time the point is reached), the process kills itself with SIGKILL there,
// as a power loss would stop it. Unset, every point does nothing.
#pragma once

namespace zarner {

// The named places where a kill leaves a distinct state behind, in the order a
// live order passes them.
namespace crash_points {
inline constexpr const char* kOrderRecorded = "order_recorded";          // pending record committed, nothing sent
inline constexpr const char* kOrderPlaced = "order_placed";              // the order answered, its id not yet kept
inline constexpr const char* kFillWait = "fill_wait";                    // between two looks at a working order
inline constexpr const char* kExecutionRecorded = "execution_recorded";  // accountant row stored, no booking
inline constexpr const char* kBookingTransaction = "booking_transaction";  // booking rows written, not committed
inline constexpr const char* kTradeLedgerWrite = "trade_ledger_write";  // booking committed, ledger line not written
inline constexpr const char* kHeartbeatWrite = "heartbeat_write";        // new heartbeat beside the file, not renamed
inline constexpr const char* kReportWrite = "report_write";              // new report beside the file, not renamed
}  // namespace crash_points

// Kills the process when ZARNER_CRASH_POINT selects this point and this pass.
void crash_point(const char* name);

}  // namespace zarner
