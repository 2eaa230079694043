// Scripted faults per endpoint: each entry misbehaves for the next N requests
// of its endpoint ("METHOD /path", "/path" or "*"), most specific first.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "local_okx.h"

namespace zarner::local_okx {

class FaultBook {
 public:
  void add(const std::string& endpoint, const Fault& fault);
  void clear();
  // Takes one use of the fault that applies to this request, if any.
  std::optional<Fault> take(const std::string& method, const std::string& path);

 private:
  struct Entry {
    std::string endpoint;
    Fault fault;
  };
  std::vector<Entry> entries_;
};

}  // namespace zarner::local_okx
