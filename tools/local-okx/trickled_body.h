// The trickle fault: an answer whose headers go out at once and whose body
// then comes one byte at a time, so slowly that a client waiting for the
// whole answer waits for good unless it bounds the request as a whole.
#pragma once

#include <httplib.h>

#include <functional>

namespace zarner::local_okx {

// Replaces the body of `res` (already set) by a provider that sends it with
// its length, one byte every `delay_ms`. `wait(ms)` waits between two bytes
// and answers false when the exchange is stopping, which ends the stream, as
// does a peer that went away.
void trickle_body(httplib::Response& res, int delay_ms, std::function<bool(int ms)> wait);

}  // namespace zarner::local_okx
