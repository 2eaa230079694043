// Scripted behaviour per endpoint ("METHOD /path", "/path" or "*", most
// specific first): each entry applies to the next `count` requests of its
// endpoint, entries of one endpoint in the order they were added. Serves the
// scripted faults and the canned answers alike.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "local_okx.h"

namespace zarner::local_okx {

// `Item` has a whole-number member `count`: the requests it still applies to.
template <class Item>
class EndpointBook {
 public:
  void add(const std::string& endpoint, const Item& item) {
    if (item.count > 0) entries_.push_back({endpoint, item});
  }
  void clear() { entries_.clear(); }

  // Takes one use of the entry that applies to this request, if any.
  std::optional<Item> take(const std::string& method, const std::string& path) {
    for (const std::string& endpoint : {method + " " + path, path, std::string("*")}) {
      auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.endpoint == endpoint; });
      if (it == entries_.end()) continue;
      Item item = it->item;
      if (--it->item.count <= 0) entries_.erase(it);
      return item;
    }
    return std::nullopt;
  }

 private:
  struct Entry {
    std::string endpoint;
    Item item;
  };
  std::vector<Entry> entries_;
};

using FaultBook = EndpointBook<Fault>;
using CannedAnswers = EndpointBook<CannedAnswer>;

}  // namespace zarner::local_okx
