// Gives a request without Content-Length and Transfer-Encoding a length of 0
// before httplib reads its body, and tells the added header from sent ones.
#include "bodyless_requests.h"

#include <strings.h>

namespace zarner::local_okx {
namespace {

// Marks a request whose Content-Length the server added. The name cannot
// come from the client: any header of that name it sends is dropped first.
constexpr const char* kLengthAdded = "LOCAL_OKX_LENGTH_ADDED";

bool same_name(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The methods whose body httplib reads before routing the request (DELETE
// only when it has a length, which then does no harm).
bool body_is_read(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

}  // namespace

void read_bodyless_requests_as_empty(httplib::Server& server) {
  // The pre-routing handler runs after the request line and headers are read
  // and before the body is. httplib passes it a const view of the request,
  // which is its own non-const local object, so changing the headers here is
  // sound; a Content-Length of 0 is what makes httplib read no body.
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    auto& headers = const_cast<httplib::Request&>(req).headers;
    headers.erase(kLengthAdded);
    if (body_is_read(req.method) && !req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
      headers.emplace("Content-Length", "0");
      headers.emplace(kLengthAdded, "1");
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
}

bool added_by_server(const httplib::Request& req, const std::string& name) {
  for (const char* pseudo : {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT", kLengthAdded})
    if (name == pseudo) return true;
  return same_name(name, "Content-Length") && req.has_header(kLengthAdded);
}

}  // namespace zarner::local_okx
