// Matching and counting down of canned answers, as for scripted faults.
#include "canned_answers.h"

#include <algorithm>

namespace zarner::local_okx {

// Entries wait in one list in the order added, and each request uses up one count of the first
// match for its most specific endpoint form. Answers with a count below one are not stored.
void CannedAnswers::add(const std::string& endpoint, const CannedAnswer& answer) {
  if (answer.count > 0) entries_.push_back({endpoint, answer});
}

void CannedAnswers::clear() { entries_.clear(); }

std::optional<CannedAnswer> CannedAnswers::take(const std::string& method, const std::string& path) {
  for (const std::string& endpoint : {method + " " + path, path, std::string("*")}) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.endpoint == endpoint; });
    if (it == entries_.end()) continue;
    // Copied first, because erasing the entry would leave the iterator dangling.
    CannedAnswer answer = it->answer;
    if (--it->answer.count <= 0) entries_.erase(it);
    return answer;
  }
  return std::nullopt;
}

}  // namespace zarner::local_okx
