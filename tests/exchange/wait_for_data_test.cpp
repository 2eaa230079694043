// The HTTP layer's wait for data: an answer that trickles in below a byte a
// second is read whole as long as no single wait reaches the stall limit; a
// peer that sends nothing for the limit fails as a transport failure.
#include <gtest/gtest.h>

#include <chrono>

#include "canned_server.h"
#include "common/errors.h"
#include "exchange/http_session.h"

namespace zarner {
namespace {

TEST(WaitForData, AnAnswerTricklingInSlowerThanAByteASecondIsReadWhole) {
  // One byte every 1.5 s against a 2-second stall limit: 0.67 bytes a second,
  // which an average-speed limit of one byte a second would have refused.
  test::CannedServer server;
  server.answer({200, "abcd", {}, 1500});
  HttpSession session;
  session.set_timeouts(15, 2);
  const auto started = std::chrono::steady_clock::now();
  const HttpResponse response = session.send("GET", server.base_url() + "/slow");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "abcd");
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(5900));
}

TEST(WaitForData, OneByteEveryFourSecondsForHalfAMinuteIsReadWholeWithTheRealLimit) {
  // The real 15-second limit: 0.25 bytes a second for 32 seconds, which an
  // average-speed limit of one byte a second would have cut off at 15.
  test::CannedServer server;
  server.answer({200, "abcdefgh", {}, 4000});
  HttpSession session;
  const auto started = std::chrono::steady_clock::now();
  const HttpResponse response = session.send("GET", server.base_url() + "/trickle");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "abcdefgh");
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

TEST(WaitForData, APeerThatSendsNothingForTheLimitIsATransportFailure) {
  test::CannedServer server;
  server.answer({200, "ab", {}, 4000});
  HttpSession session;
  session.set_timeouts(15, 2);
  const auto started = std::chrono::steady_clock::now();
  try {
    session.send("GET", server.base_url() + "/stalled");
    ADD_FAILURE() << "read whole";
  } catch (const TransportError& e) {
    EXPECT_EQ(std::string(e.what()),
              "OKX transport error: no data for 2 seconds (GET " + server.base_url() + "/stalled)");
  }
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::milliseconds(1900));
  EXPECT_LT(waited, std::chrono::milliseconds(3900));
}

}  // namespace
}  // namespace zarner
