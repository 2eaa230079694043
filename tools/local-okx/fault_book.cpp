// Matching and counting down of scripted faults.
#include "fault_book.h"

#include <algorithm>

namespace zarner::local_okx {

// Looks for the request under its method and path, then the path alone, then "*", and hands out
// one use of the first entry found.
void FaultBook::add(const std::string& endpoint, const Fault& fault) {
  if (fault.count > 0) entries_.push_back({endpoint, fault});
}

void FaultBook::clear() { entries_.clear(); }

std::optional<Fault> FaultBook::take(const std::string& method, const std::string& path) {
  for (const std::string& endpoint : {method + " " + path, path, std::string("*")}) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.endpoint == endpoint; });
    if (it == entries_.end()) continue;
    // Copied before the erase below, which would leave the iterator dangling.
    Fault fault = it->fault;
    if (--it->fault.count <= 0) entries_.erase(it);
    return fault;
  }
  return std::nullopt;
}

}  // namespace zarner::local_okx
