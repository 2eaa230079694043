// libcurl behind HttpSession: the per-request options are set anew on the one
// easy handle each time (curl_easy_reset keeps live connections and caches).
#include "exchange/http_session.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "common/errors.h"
#include "common/interrupt.h"
#include "common/platform.h"

namespace zarner {

namespace {

CURL* as_curl(void* handle) { return static_cast<CURL*>(handle); }

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t append_body(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// What the callbacks watch during one transfer.
struct TransferWatch {
  using Clock = std::chrono::steady_clock;
  std::chrono::seconds stall_limit{15};
  int sends = 0;           // times libcurl was about to put the request on the wire
  bool connected = false;  // the connection is made: from here on, waits for data count
  curl_off_t received = 0, sent = 0;
  Clock::time_point last_move{};
  bool stalled = false;

  void moved() { last_move = Clock::now(); }
};

// Aborts a running transfer as soon as the user presses Ctrl-C, or when no
// byte has moved in either direction for the stall limit. An answer that
// trickles in is read whole however slow it is on average.
int watch_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  if (interrupt_requested()) return 1;
  auto& watch = *static_cast<TransferWatch*>(user);
  if (!watch.connected) return 0;  // the connect time-out covers the connection phase
  if (received != watch.received || sent != watch.sent) {
    watch.received = received;
    watch.sent = sent;
    watch.moved();
    return 0;
  }
  if (TransferWatch::Clock::now() - watch.last_move >= watch.stall_limit) {
    watch.stalled = true;
    return 1;
  }
  return 0;
}

// A header line that arrives counts as data that moved.
size_t watch_header(char*, size_t size, size_t count, void* user) {
  static_cast<TransferWatch*>(user)->moved();
  return size * count;
}

// Counts the times libcurl is about to put this transfer's request on the
// wire. libcurl silently resends a request when a reused connection closes
// before any answer; for an order that could place it twice, so the second
// send is refused and the caller sees one transport failure instead.
int allow_one_send(void* user, char*, char*, int, int) {
  auto& watch = *static_cast<TransferWatch*>(user);
  watch.connected = true;
  watch.moved();
  return ++watch.sends > 1 ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
}

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

Slist header_list(const HeaderList& headers) {
  curl_slist* list = nullptr;
  for (const auto& [name, value] : headers) {
    // "Name;" is libcurl's way to send a header with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next == nullptr) {
      curl_slist_free_all(list);
      throw TransportError("OKX transport error: out of memory for request headers");
    }
    list = next;
  }
  return Slist(list);
}

std::string without_query(const std::string& url) { return url.substr(0, url.find('?')); }

void check(CURLcode rc) {
  if (rc != CURLE_OK) throw TransportError(std::string("OKX transport error: ") + curl_easy_strerror(rc));
}

}  // namespace

std::optional<std::filesystem::path> bundled_ca_file() {
  const auto exe = executable_path();
  if (!exe) return std::nullopt;
  std::error_code ec;
  auto file = exe->parent_path() / "cacert.pem";
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

HttpSession::HttpSession() : handle_(nullptr), ca_file_(bundled_ca_file()) {
  init_curl_once();
  handle_ = curl_easy_init();
  if (handle_ == nullptr) throw TransportError("OKX transport error: cannot create an HTTP session");
}

HttpSession::~HttpSession() { curl_easy_cleanup(as_curl(handle_)); }

void HttpSession::set_ca_file(const std::filesystem::path& file) { ca_file_ = file; }

void HttpSession::set_timeouts(long connect_seconds, long stall_seconds) {
  connect_seconds_ = connect_seconds;
  stall_seconds_ = stall_seconds;
}

HttpResponse HttpSession::send(const std::string& method, const std::string& url, const HeaderList& headers,
                               const std::optional<std::string>& body) {
  CURL* curl = as_curl(handle_);
  curl_easy_reset(curl);
  HttpResponse response;
  char error_text[CURL_ERROR_SIZE] = {0};
  Slist header_lines = header_list(headers);

  check(curl_easy_setopt(curl, CURLOPT_URL, url.c_str()));
  check(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https"));
  // Redirects would carry signed headers to another host: never follow them.
  check(curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L));
  check(curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
  check(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L));
  check(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L));
  if (ca_file_) check(curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file_->string().c_str()));
  check(curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connect_seconds_));
  TransferWatch watch;
  watch.stall_limit = std::chrono::seconds(stall_seconds_);
  check(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L));
  check(curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L));
  check(curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, watch_progress));
  check(curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &watch));
  check(curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, watch_header));
  check(curl_easy_setopt(curl, CURLOPT_HEADERDATA, &watch));
  check(curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, allow_one_send));
  check(curl_easy_setopt(curl, CURLOPT_PREREQDATA, &watch));
  check(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body));
  check(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body));
  check(curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text));
  check(curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_lines.get()));
  // A POST without a body still says "Content-Length: 0", so that the server
  // does not wait for a body that never comes.
  const bool bodyless = method == "GET" || method == "HEAD";
  const std::string sent_body = body.value_or("");
  if (body || !bodyless) {
    check(curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(sent_body.size())));
    check(curl_easy_setopt(curl, CURLOPT_POSTFIELDS, sent_body.c_str()));
  }
  if (method != (body || !bodyless ? "POST" : "GET")) {
    check(curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str()));
  }

  throw_if_interrupted();
  const CURLcode rc = curl_easy_perform(curl);
  // The handle must not point at this call's buffers once it returns.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, static_cast<char*>(nullptr));
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, static_cast<void*>(nullptr));
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, static_cast<void*>(nullptr));
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, static_cast<void*>(nullptr));
  if (rc == CURLE_ABORTED_BY_CALLBACK && interrupt_requested()) throw Interrupted{};
  if (rc != CURLE_OK) {
    std::string detail = error_text[0] != '\0' ? error_text : curl_easy_strerror(rc);
    if (watch.sends > 1) detail = "connection closed without an answer";
    if (watch.stalled) detail = "no data for " + std::to_string(stall_seconds_) + " seconds";
    throw TransportError("OKX transport error: " + detail + " (" + method + " " + without_query(url) + ")");
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace zarner
