// The query text of a request: key=value pairs joined by "&" in the map's
// order, written by hand so that a blank becomes "+" as the exchange expects.
#pragma once

#include <string>
#include <string_view>

#include "common/answer_document.h"

namespace zarner {

// Letters, digits and "_.-~" stay, a blank becomes "+", every other byte %XX.
std::string form_escape(std::string_view text);

// instId=BTC-USDT&bar=1m&limit=80; the empty text for an empty map.
std::string form_encode(const QueryMap& params);

}  // namespace zarner
