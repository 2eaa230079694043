// The queue of record overrides: each answer of an order query that finds a
// record takes one use of the front override, which goes once used up.
#pragma once

#include <deque>

#include <nlohmann/json.hpp>

#include "local_okx.h"

namespace zarner::local_okx {

class RecordOverrides {
 public:
  void add(const RecordOverride& item);
  void clear();
  // Changes `record` by the front override, if any, and counts the use.
  void apply_next(nlohmann::ordered_json& record);

 private:
  std::deque<RecordOverride> queue_;
};

}  // namespace zarner::local_okx
