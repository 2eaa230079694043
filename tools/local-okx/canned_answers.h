// Canned answers per endpoint ("METHOD /path", "/path" or "*"), most specific
// first, each served for its next N requests in the order they were added.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "local_okx.h"

namespace zarner::local_okx {

class CannedAnswers {
 public:
  void add(const std::string& endpoint, const CannedAnswer& answer);
  void clear();
  // Takes one use of the answer that applies to this request, if any.
  std::optional<CannedAnswer> take(const std::string& method, const std::string& path);

 private:
  struct Entry {
    std::string endpoint;
    CannedAnswer answer;
  };
  std::vector<Entry> entries_;
};

}  // namespace zarner::local_okx
