// The padded answer as a chunked content provider: the answer first, then
// blanks 64 KiB at a time.
#include "padded_body.h"

#include <algorithm>
#include <memory>
#include <string>

namespace zarner::local_okx {
namespace {

constexpr std::size_t kChunkBytes = 64 << 10;

// Built once on first use and shared by all padded answers, so each chunk is written without a new
// allocation.
const std::string& blanks() {
  static const std::string text(kChunkBytes, ' ');
  return text;
}

}  // namespace

// The answer is never cut: a total below its size, or a negative one, sends it without padding.
void pad_body(httplib::Response& res, std::int64_t total_bytes, std::function<bool()> stopping) {
  // Shared because the provider runs after this function has returned, and std::function may copy
  // the lambda.
  auto answer = std::make_shared<std::string>(std::move(res.body));
  const std::size_t total =
      std::max<std::size_t>(answer->size(), static_cast<std::size_t>(std::max<std::int64_t>(total_bytes, 0)));
  const std::string type = res.get_header_value("Content-Type");
  res.body.clear();
  res.headers.erase("Content-Type");  // the provider sets it again
  res.set_chunked_content_provider(type.empty() ? "application/json" : type,
                                   [answer, total, stopping](std::size_t offset, httplib::DataSink& sink) {
                                     // Returning false breaks off the transfer, so a long padding
                                     // does not hold up a stop.
                                     if (stopping()) return false;
                                     // The offset counts the bytes already sent. An answer of 500
                                     // bytes with total 100000 goes out as 500, 65536 and 33964
                                     // bytes, then done ends it.
                                     if (offset < answer->size()) {
                                       return sink.write(answer->data() + offset, answer->size() - offset);
                                     }
                                     if (offset >= total) {
                                       sink.done();
                                       return true;
                                     }
                                     return sink.write(blanks().data(), std::min(kChunkBytes, total - offset));
                                   });
}

}  // namespace zarner::local_okx
