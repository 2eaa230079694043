// The trickled answer as a content provider with the body's length, so the
// client knows how much is still to come and keeps waiting for it.
#include "trickled_body.h"

#include <memory>
#include <string>

namespace zarner::local_okx {

void trickle_body(httplib::Response& res, int delay_ms, std::function<bool(int ms)> wait) {
  auto answer = std::make_shared<std::string>(std::move(res.body));
  const std::string type = res.get_header_value("Content-Type");
  res.body.clear();
  res.headers.erase("Content-Type");  // the provider sets it again
  res.set_content_provider(answer->size(), type.empty() ? "application/json" : type,
                           [answer, delay_ms, wait](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                             if (!wait(delay_ms)) return false;
                             return sink.write(answer->data() + offset, 1);
                           });
}

}  // namespace zarner::local_okx
