// The exchange's JSON answer as the client hands it on: an object whose keys
// keep the order in which they arrived, and the ordered query maps of requests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zarner {

using AnswerDocument = nlohmann::ordered_json;

// Query parameters in the order they are sent.
using QueryMap = std::vector<std::pair<std::string, std::string>>;

}  // namespace zarner
