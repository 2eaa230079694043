// A pair's open inventory: its open lots summed into quantity, cost, average
// cost per coin and number of layers. Every call reads a fresh snapshot.
#pragma once

#include <cstdint>
#include <string>

#include "common/sqlite_db.h"

namespace zarner {

struct Inventory {
  double qty = 0.0;
  double cost = 0.0;
  double avg = 0.0;  // cost / qty when qty > 0, else 0.0
  std::int64_t layers = 0;
};

// The open lots of `symbol` (matched exactly) on their own connection.
Inventory open_inventory(const std::string& symbol);
// The same read on a connection the caller holds (inside its transaction).
Inventory open_inventory(SqliteDb& db, const std::string& symbol);

}  // namespace zarner
