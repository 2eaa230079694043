// libcurl behind HttpSession: the per-request options are set anew on the one
// easy handle each time (curl_easy_reset keeps live connections and caches).
// No exception may cross libcurl's C frames: a callback that fails aborts the
// transfer, and the failure is reported once curl_easy_perform has returned.
#include "exchange/http_session.h"

#include <curl/curl.h>

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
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

// What the callbacks watch during one transfer.
struct TransferWatch {
  using Clock = std::chrono::steady_clock;
  std::string* body = nullptr;  // the answer body received so far
  std::chrono::seconds stall_limit{15};
  Clock::time_point deadline{};  // the request's whole time ends here
  int sends = 0;           // times libcurl was about to put the request on the wire
  bool connected = false;  // the connection is made: from here on, waits for data count
  curl_off_t received = 0, sent = 0;
  Clock::time_point last_move{};
  bool stalled = false;
  bool overdue = false;        // the deadline passed before the answer was complete
  bool too_large = false;      // the body would have passed kLargestAnswerBytes
  std::exception_ptr failure;  // what a callback threw, kept for after the transfer

  void moved() { last_move = Clock::now(); }
};

// Runs the work of a callback. An exception is kept in the watch and the
// transfer aborted with `abort_value`, since it must not unwind through
// libcurl (that would leave the handle inside a transfer for good).
template <class Result, class Work>
Result guarded(void* user, Result abort_value, Work work) noexcept {
  auto& watch = *static_cast<TransferWatch*>(user);
  try {
    return work(watch);
  } catch (...) {
    watch.failure = std::current_exception();
    return abort_value;
  }
}

// Appends a piece of the body; a piece that would take it past the limit is
// refused (a short count aborts the transfer), so memory stays bounded.
size_t receive_body(char* data, size_t size, size_t count, void* user) {
  return guarded(user, size_t{0}, [&](TransferWatch& watch) {
    const size_t bytes = size * count;
    if (bytes > kLargestAnswerBytes - watch.body->size()) {
      watch.too_large = true;
      return size_t{0};
    }
    watch.body->append(data, bytes);
    return bytes;
  });
}

// Aborts a running transfer as soon as the user presses Ctrl-C, when no byte
// has moved in either direction for the stall limit, or when the request's
// deadline has passed. An answer that trickles in is read whole however slow
// it is on average, as long as it is complete by the deadline.
int watch_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  return guarded(user, 1, [&](TransferWatch& watch) {
    if (interrupt_requested()) return 1;
    if (TransferWatch::Clock::now() >= watch.deadline) {
      watch.overdue = true;
      return 1;
    }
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
  });
}

// A header line that arrives counts as data that moved. libcurl bounds the
// headers itself (a line, and all of an answer's header lines together).
size_t watch_header(char*, size_t size, size_t count, void* user) {
  return guarded(user, size_t{0}, [&](TransferWatch& watch) {
    watch.moved();
    return size * count;
  });
}

// Counts the times libcurl is about to put this transfer's request on the
// wire. libcurl silently resends a request when a reused connection closes
// before any answer; for an order that could place it twice, so the second
// send is refused and the caller sees one transport failure instead.
int allow_one_send(void* user, char*, char*, int, int) {
  return guarded(user, int{CURL_PREREQFUNC_ABORT}, [](TransferWatch& watch) {
    watch.connected = true;
    watch.moved();
    return ++watch.sends > 1 ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
  });
}

// What a callback threw, as the text of a transport failure; anything that
// is not a std::exception (the user's interrupt) goes on unchanged.
std::string failure_text(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return "out of memory while receiving the answer";
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Why a transfer failed, for the one line of its TransportError.
std::string transfer_failure(CURLcode rc, const TransferWatch& watch, const char* error_text, long stall_seconds,
                             long deadline_seconds) {
  if (watch.failure) return failure_text(watch.failure);
  if (watch.too_large) return std::string("answer larger than ") + kLargestAnswerText;
  if (watch.stalled) return "no data for " + std::to_string(stall_seconds) + " seconds";
  if (watch.overdue) return "no complete answer within " + std::to_string(deadline_seconds) + " seconds";
  if (watch.sends > 1) return "connection closed without an answer";
  return error_text[0] != '\0' ? error_text : curl_easy_strerror(rc);
}

// Points the handle away from one call's buffers when the call ends, on every
// path out of it, so that nothing left in the handle refers to them.
class CallOptions {
 public:
  explicit CallOptions(CURL* curl) : curl_(curl) {}
  ~CallOptions() {
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, static_cast<char*>(nullptr));
    curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, static_cast<void*>(nullptr));
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, static_cast<void*>(nullptr));
    curl_easy_setopt(curl_, CURLOPT_PREREQDATA, static_cast<void*>(nullptr));
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, static_cast<void*>(nullptr));
  }
  CallOptions(const CallOptions&) = delete;
  CallOptions& operator=(const CallOptions&) = delete;

 private:
  CURL* curl_;
};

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

void HttpSession::set_timeouts(long connect_seconds, long stall_seconds, long deadline_seconds) {
  connect_seconds_ = connect_seconds;
  stall_seconds_ = stall_seconds;
  deadline_seconds_ = deadline_seconds;
}

HttpResponse HttpSession::send(const std::string& method, const std::string& url, const HeaderList& headers,
                               const std::optional<std::string>& body) {
  CURL* curl = as_curl(handle_);
  curl_easy_reset(curl);
  HttpResponse response;
  char error_text[CURL_ERROR_SIZE] = {0};
  Slist header_lines = header_list(headers);
  TransferWatch watch;
  watch.body = &response.body;
  watch.stall_limit = std::chrono::seconds(stall_seconds_);
  watch.deadline = TransferWatch::Clock::now() + std::chrono::seconds(deadline_seconds_);
  const std::string sent_body = body.value_or("");
  const CallOptions call_options(curl);

  check(curl_easy_setopt(curl, CURLOPT_URL, url.c_str()));
  check(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https"));
  // Redirects would carry signed headers to another host: never follow them.
  check(curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L));
  check(curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
  check(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L));
  check(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L));
  if (ca_file_) check(curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file_->string().c_str()));
  check(curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connect_seconds_));
  // libcurl's own limit for the whole transfer, a second after the deadline
  // that the progress watch enforces: a backstop should the watch not be asked.
  check(curl_easy_setopt(curl, CURLOPT_TIMEOUT, deadline_seconds_ + 1));
  check(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L));
  check(curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L));
  check(curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, watch_progress));
  check(curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &watch));
  check(curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, watch_header));
  check(curl_easy_setopt(curl, CURLOPT_HEADERDATA, &watch));
  check(curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, allow_one_send));
  check(curl_easy_setopt(curl, CURLOPT_PREREQDATA, &watch));
  check(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receive_body));
  check(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &watch));
  check(curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text));
  check(curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_lines.get()));
  // A POST without a body still says "Content-Length: 0", so that the server
  // does not wait for a body that never comes.
  const bool bodyless = method == "GET" || method == "HEAD";
  if (body || !bodyless) {
    check(curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(sent_body.size())));
    check(curl_easy_setopt(curl, CURLOPT_POSTFIELDS, sent_body.c_str()));
  }
  if (method != (body || !bodyless ? "POST" : "GET")) {
    check(curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str()));
  }

  throw_if_interrupted();
  const CURLcode rc = curl_easy_perform(curl);
  if (rc == CURLE_ABORTED_BY_CALLBACK && !watch.failure && interrupt_requested()) throw Interrupted{};
  if (rc != CURLE_OK) {
    const std::string detail = transfer_failure(rc, watch, error_text, stall_seconds_, deadline_seconds_);
    throw TransportError("OKX transport error: " + detail + " (" + method + " " + without_query(url) + ")");
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace zarner
