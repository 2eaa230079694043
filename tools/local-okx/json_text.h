// The text of a JSON answer. Texts taken from a request (an instrument, a
// logged path) may hold bytes that are not UTF-8: they go out as U+FFFD
// rather than failing the answer.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace zarner::local_okx {

inline std::string json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace zarner::local_okx
