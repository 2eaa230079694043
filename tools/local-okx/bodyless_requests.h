// Requests that carry neither Content-Length nor Transfer-Encoding, such as
// `curl -X POST URL` without -d: their body is empty (RFC 9112 section 6.3),
// and the exchange answers them at once instead of waiting for a body.
#pragma once

#include <httplib.h>

#include <string>

namespace zarner::local_okx {

// Makes the server read the body of such a request as empty. httplib 0.11
// would otherwise read a POST, PUT or PATCH body until the client closes the
// connection or the read timeout (5 s) passes, then answer 400.
void read_bodyless_requests_as_empty(httplib::Server& server);

// Whether a header of the request was put there by the server rather than
// sent by the client: httplib's peer address headers (REMOTE_ADDR, ...) and
// the Content-Length given to a bodyless request. The request log leaves them out.
bool added_by_server(const httplib::Request& req, const std::string& name);

}  // namespace zarner::local_okx
