// The error handler that names httplib's own refusals in a JSON body, and the
// texts that name them. The texts never echo request headers, which carry the
// API key and passphrase.
#include "refusal_bodies.h"

#include <string>

#include <nlohmann/json.hpp>

#include "json_text.h"

namespace zarner::local_okx {
namespace {

using ojson = nlohmann::ordered_json;

// The methods httplib routes; it refuses the others it parses (CONNECT,
// TRACE) with 400 as if the request were malformed.
bool routed_method(const std::string& method) {
  return method == "GET" || method == "HEAD" || method == "POST" || method == "PUT" || method == "PATCH" ||
         method == "DELETE" || method == "OPTIONS";
}

std::string refusal_text(const httplib::Request& req, const httplib::Response& res) {
  if (res.status == 414)
    return "the request line is longer than " + std::to_string(CPPHTTPLIB_REQUEST_URI_MAX_LENGTH) + " bytes";
  // httplib records the peer's address only once the request line and all
  // headers have been read.
  if (req.remote_addr.empty()) return "the request line or its headers could not be read";
  if (res.status == 404 || (res.status == 400 && !routed_method(req.method)))
    return "no route for " + req.method + " " + req.path;
  if (res.status == 400) return "the request body could not be read";
  if (res.status == 413) return "the request body is too large";
  if (res.status == 416) return "the requested range cannot be served";
  if (res.status == 417) return "the expectation cannot be met";
  // A handler threw; httplib has already put the exception's text in a header.
  if (res.status == 500 && res.has_header("EXCEPTION_WHAT"))
    return "the exchange failed on this request: " + res.get_header_value("EXCEPTION_WHAT");
  return "the request was refused with HTTP status " + std::to_string(res.status);
}

}  // namespace

void answer_refusals_in_json(httplib::Server& server) {
  // httplib calls this for every answer of status 400 or more, also those a
  // route made. A route that means an empty body says so with a Content-Type
  // (a canned answer such as status 500 with no body); httplib's own refusals
  // have none. The faults that close the connection without an answer leave
  // neither, but their socket is shut already, so nothing of it goes out.
  server.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty() || res.has_header("Content-Type")) return httplib::Server::HandlerResponse::Unhandled;
        const std::string text = refusal_text(req, res);
        ojson body;
        if (req.path.rfind("/api/", 0) == 0) {
          // OKX's error form, with the HTTP status as the code, as for an unknown /api/ path.
          body["code"] = std::to_string(res.status);
          body["msg"] = text;
        } else {
          body["error"] = text;
        }
        res.set_content(json_text(body), "application/json");
        return httplib::Server::HandlerResponse::Handled;
      }));
}

}  // namespace zarner::local_okx
