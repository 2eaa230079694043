// The huge-answer fault: an answer's own body followed by blanks up to a given
// size, streamed in chunks (no length announced, as an endless stream would
// be) so that the exchange never holds the whole body in memory.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <functional>

namespace zarner::local_okx {

// Replaces the body of `res` (already set) by itself padded with blanks to
// `total_bytes`; the body stays valid JSON. The stream ends early when the
// peer goes away or `stopping` turns true.
void pad_body(httplib::Response& res, std::int64_t total_bytes, std::function<bool()> stopping);

}  // namespace zarner::local_okx
