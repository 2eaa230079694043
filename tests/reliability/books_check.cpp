// The exchange's order list is the truth: each of its orders is matched with
// the store's bookings by the order id the booking reason carries.
#include "books_check.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "common/sqlite_db.h"
#include "ledger/csv_reader.h"
#include "ledger/trade_ledger.h"

namespace zarner::test {
namespace {

// An absolute bound in units of the coin. Sums of doubles rarely match to the last bit, so the
// balance check cannot ask for equality.
constexpr double kQtyTolerance = 1e-7;

// A file that is empty or cannot be opened gives an empty text, which matches neither the
// heartbeat pattern nor JSON and so ends up as a problem.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The exchange sends its figures as texts. A missing key, another type or an empty text counts as
// 0, so an order without a fill reads as nothing filled; a text that does not start with a number
// makes stod throw.
double number(const nlohmann::ordered_json& record, const char* key) {
  const auto it = record.find(key);
  if (it == record.end() || !it->is_string() || it->get<std::string>().empty()) return 0.0;
  return std::stod(it->get<std::string>());
}

std::string text(const nlohmann::ordered_json& record, const char* key) {
  const auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The order id in a booking reason "...:order=<id>:verified_fill".
std::string order_of(const std::string& reason) {
  // Anchored at the end, so "x:order=7001:verified_fill" gives "7001", while a reason with
  // anything after the last word gives an empty id.
  static const std::regex pattern(":order=([A-Za-z0-9]+):verified_fill$");
  std::smatch match;
  return std::regex_search(reason, match, pattern) ? match[1].str() : std::string();
}

// Any other state, such as live or partially_filled, counts as still working: its fill may yet
// grow.
bool is_final(const std::string& state) {
  return state == "filled" || state == "canceled" || state == "mmp_canceled";
}

// Final with some of its size filled.
bool ended_filled(const nlohmann::ordered_json& order) {
  // A canceled order with part of its size filled counts too, as those coins did change hands. A
  // partly filled order that still works does not, until it ends.
  return is_final(text(order, "state")) && number(order, "accFillSz") > 0.0;
}

struct Booking {
  std::string side, reason;
  double qty = 0;
};

// Orders are counted, not just noted, so that a double booking shows as 2. One read of the store
// serves all the later checks.
struct StoreView {
  std::vector<Booking> bookings;
  std::map<std::string, int> booked_by_order;
  std::map<std::string, int> executions_by_order;
  std::vector<std::string> pending_texts;
  double open_qty = 0, dust_qty = 0;
  int reconcile_rows = 0;
};

StoreView read_store(const std::filesystem::path& db_path, BooksFigures& f) {
  StoreView view;
  SqliteDb db(db_path.string());
  Statement check = db.prepare("PRAGMA integrity_check");
  // A sound database answers with the single row "ok"; otherwise the first row describes damage.
  if (!check.step() || check.column_text(0) != "ok") f.problems.push_back("integrity_check is not ok");
  Statement trades = db.prepare("SELECT side, qty, reason FROM zarn_trades ORDER BY id");
  while (trades.step()) {
    const std::string side = trades.column_text(0);
    // Dust resets and reconciliations are rows of the same table but not orders, so they are
    // tallied here and then skipped as bookings.
    if (side == "DUST_RESET") view.dust_qty += trades.column_double(1);
    if (side == "RECONCILE") ++view.reconcile_rows;
    if (side != "BUY" && side != "SELL") continue;
    Booking booking{side, trades.column_text(2), trades.column_double(1)};
    const std::string oid = order_of(booking.reason);
    if (oid.empty()) f.problems.push_back("booking without an order id: " + booking.reason);
    // A booking without an id is counted under the empty key. It has already been reported, so the
    // search for unknown orders passes over that key.
    ++view.booked_by_order[oid];
    view.bookings.push_back(booking);
  }
  // SUM over no rows is NULL; COALESCE turns it into 0 when no lot is open.
  Statement lots = db.prepare("SELECT COALESCE(SUM(qty), 0) FROM zarn_lots WHERE status='OPEN'");
  if (lots.step()) view.open_qty = lots.column_double(0);
  Statement executions = db.prepare("SELECT order_id FROM accountant_executions");
  while (executions.step()) ++view.executions_by_order[executions.column_text(0)];
  Statement pending = db.prepare("SELECT value FROM zarn_state WHERE key LIKE '%:pending_order'");
  while (pending.step()) view.pending_texts.push_back(pending.column_text(0));
  return view;
}

// Works in both directions: first each exchange order is looked up in the store, then each order
// id in the store is looked up at the exchange, which finds bookings of orders that never existed.
void check_orders(const nlohmann::ordered_json& orders, const StoreView& store, BooksFigures& f) {
  std::set<std::string> client_ids, order_ids;
  for (const auto& order : orders) {
    const std::string oid = text(order, "ordId"), cl = text(order, "clOrdId"), state = text(order, "state");
    order_ids.insert(oid);
    if (!client_ids.insert(cl).second) f.problems.push_back("client order id sent as two orders: " + cl);
    // rfind with position 0 can match only at the start, so this is a prefix test. An order
    // without a client id reads as an empty text and fails it.
    if (cl.rfind("zarnbuy", 0) != 0 && cl.rfind("zarnsell", 0) != 0)
      f.problems.push_back("order " + oid + " has a client order id the bot does not make: " + cl);
    const bool final = is_final(state);
    const auto booked = store.booked_by_order.find(oid);
    const int bookings = booked == store.booked_by_order.end() ? 0 : booked->second;
    const auto executed = store.executions_by_order.find(oid);
    const int executions = executed == store.executions_by_order.end() ? 0 : executed->second;
    if (ended_filled(order)) {
      ++f.filled_orders;
      if (bookings != 1) f.problems.push_back("filled order " + oid + " booked " + std::to_string(bookings) + " times");
      if (executions != 1)
        f.problems.push_back("filled order " + oid + " stored by the accountant " + std::to_string(executions) +
                             " times");
    } else if (bookings != 0) {
      // This also covers an order still working with a part filled: booking it before it ends is a
      // problem.
      f.problems.push_back("order " + oid + " (" + state + ", nothing final filled) is booked");
    }
    if (!final) {
      bool recorded = false;
      // The record is searched as plain text for the client order id, so even one that is not
      // valid JSON can be matched.
      for (const std::string& pending : store.pending_texts) recorded = recorded || pending.find(cl) != std::string::npos;
      if (!recorded) f.problems.push_back("working order " + oid + " has no pending record");
    }
  }
  for (const auto& [oid, count] : store.booked_by_order)
    if (!oid.empty() && order_ids.count(oid) == 0) f.problems.push_back("booked order " + oid + " is unknown to the exchange");
  for (const auto& [oid, count] : store.executions_by_order)
    if (order_ids.count(oid) == 0) f.problems.push_back("accountant row of order " + oid + " unknown to the exchange");
}

void check_trade_ledger(const LiveBot& bot, const StoreView& store, int allowed_missing, BooksFigures& f) {
  if (!std::filesystem::exists(bot.trade_ledger())) {
    // Without a file every booking lacks its row; the limit at the end still decides whether that
    // is a problem.
    f.ledger_missing = static_cast<int>(store.bookings.size());
  } else {
    std::ifstream in(bot.trade_ledger(), std::ios::binary);
    CsvReader reader(in);
    std::vector<std::string> header(kTradeLedgerColumns.begin(), kTradeLedgerColumns.end());
    std::multiset<std::string> booked;
    // The reason carries the order id, so side and reason together tell one booking from another.
    for (const Booking& b : store.bookings) booked.insert(b.side + "|" + b.reason);
    std::set<std::string> seen;
    bool first = true;
    try {
      while (auto row = reader.next_row()) {
        if (first) {
          if (*row != header) f.problems.push_back("trade ledger header is not the ledger's");
          first = false;
          continue;
        }
        ++f.ledger_rows;
        // A row of the wrong width is counted but not looked into, since the fixed column numbers
        // below could reach past its end. Its booking then also counts as missing.
        if (row->size() != header.size()) {
          f.problems.push_back("trade ledger row with " + std::to_string(row->size()) + " fields");
          continue;
        }
        // Columns 2 and 10 must hold side and reason, in the same form as the keys built from the
        // store; moving a ledger column means changing these numbers.
        const std::string key = (*row)[2] + "|" + (*row)[10];
        if (booked.count(key) == 0) f.problems.push_back("trade ledger row the store lacks: " + key);
        if (!seen.insert(key).second) f.problems.push_back("trade ledger row written twice: " + key);
      }
    } catch (const std::exception& e) {
      f.problems.push_back(std::string("trade ledger does not parse: ") + e.what());
    }
    // Only distinct rows count: 12 bookings with 10 different rows leave 2 missing, and a row
    // written twice cannot hide a lost one.
    f.ledger_missing = static_cast<int>(store.bookings.size()) - static_cast<int>(seen.size());
  }
  if (f.ledger_missing > allowed_missing)
    f.problems.push_back(std::to_string(f.ledger_missing) + " bookings lack their trade ledger row, at most " +
                         std::to_string(allowed_missing) + " may");
}

// Each file is checked only if it exists, since a bot killed early may not have written it yet.
void check_files(const LiveBot& bot, BooksFigures& f) {
  if (std::filesystem::exists(bot.heartbeat())) {
    static const std::regex whole(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00\n)");
    const std::string beat = read_all(bot.heartbeat());
    // The whole text must match, newline included: "2026-01-02T03:04:05.5+00:00\n" passes, while a
    // cut line or two lines do not.
    if (!std::regex_match(beat, whole)) f.problems.push_back("heartbeat is not one whole time line: " + beat);
  }
  if (std::filesystem::exists(bot.report())) {
    // The last argument turns exceptions off, so a broken report comes back as a discarded value
    // and the other checks go on.
    const auto report = nlohmann::json::parse(read_all(bot.report()), nullptr, false);
    if (report.is_discarded() || !report.is_object()) f.problems.push_back("accountant report does not parse");
  }
  if (std::filesystem::exists(bot.snapshots())) {
    std::ifstream in(bot.snapshots(), std::ios::binary);
    CsvReader reader(in);
    std::size_t columns = 0;
    try {
      while (auto row = reader.next_row()) {
        // Zero means no row has been read yet; the first row sets the width for all the others.
        if (columns == 0) columns = row->size();
        if (row->size() != columns) f.problems.push_back("snapshot CSV row with a different number of fields");
      }
    } catch (const std::exception& e) {
      f.problems.push_back(std::string("snapshot CSV does not parse: ") + e.what());
    }
  }
}

}  // namespace

// To be called once the bot has stopped: orders, store and balance are read one after another, and
// a trade in between would look like an error in the books.
BooksFigures check_books(const LiveBot& bot, local_okx::Exchange& exchange, int allowed_missing_ledger_rows) {
  BooksFigures f;
  const nlohmann::ordered_json orders = exchange.orders();
  f.exchange_orders = static_cast<int>(orders.size());
  const StoreView store = read_store(bot.db(), f);
  f.booked_trades = static_cast<int>(store.bookings.size());
  f.pending_orders = static_cast<int>(store.pending_texts.size());
  check_orders(orders, store, f);
  // For a pair such as "SOL-USDT" the dash is at 3, so the base is "SOL".
  const std::string base = std::string(kTradedPair).substr(0, std::string(kTradedPair).find('-'));
  const double balance = exchange.balance(base);
  // Dust has left the open lots but not the exchange account, so it is added back: lots of 1.5 and
  // dust of 0.0004 must meet a balance of 1.5004.
  if (std::fabs(store.open_qty + store.dust_qty - balance) > kQtyTolerance)
    f.problems.push_back("open lots " + std::to_string(store.open_qty) + " + dust " + std::to_string(store.dust_qty) +
                         " differ from the exchange's " + base + " balance " + std::to_string(balance));
  // Reported even when the balance agrees, because the agreement may come from the correction
  // itself.
  if (store.reconcile_rows > 0)
    f.problems.push_back(std::to_string(store.reconcile_rows) + " reconciliation rows: the books drifted");
  check_trade_ledger(bot, store, allowed_missing_ledger_rows, f);
  check_files(bot, f);
  return f;
}

int filled_order_count(local_okx::Exchange& exchange) {
  // Fetched anew on each call, so the count can grow while a bot is trading.
  const nlohmann::ordered_json orders = exchange.orders();
  return static_cast<int>(std::count_if(orders.begin(), orders.end(), ended_filled));
}

std::string problems_text(const BooksFigures& figures) {
  std::string out;
  for (const std::string& problem : figures.problems) out += problem + "\n";
  return out;
}

}  // namespace zarner::test
