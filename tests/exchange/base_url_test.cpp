// The endpoint check of the start-up: https everywhere, plain http only on
// this machine's loopback host.
#include "exchange/base_url.h"

#include <gtest/gtest.h>

#include "common/errors.h"

namespace zarner {
namespace {

TEST(BaseUrl, AcceptsHttpsAndLoopbackHttpOnly) {
  struct Case {
    const char* url;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"https://www.okx.com", true},
      {"HTTPS://www.okx.com", true},
      {"https://127.0.0.1:8443", true},
      {"http://127.0.0.1:18080", true},
      {"http://127.0.0.1", true},
      {"http://localhost:9000/", true},
      {"http://LocalHost", true},
      {"http://[::1]:9000", true},
      {"http://www.okx.com", false},
      {"http://10.0.0.5:8080", false},
      {"http://127.0.0.2", false},
      {"http://localhost.example.com", false},
      {"http://127.0.0.1.example.com/x", false},
      {"http://127.0.0.1@example.com", false},
      {"http://localhost:80@example.com/", false},
      {"http://[::2]:9000", false},
      {"http://", false},
      {"ftp://127.0.0.1", false},
      {"www.okx.com", false},
      {"https:/www.okx.com", false},
      {"", false},
  };
  for (const auto& c : cases) {
    if (c.accepted) {
      EXPECT_NO_THROW(check_base_url(c.url)) << c.url;
    } else {
      try {
        check_base_url(c.url);
        ADD_FAILURE() << "accepted " << c.url;
      } catch (const ConfigError& e) {
        EXPECT_STREQ(e.what(),
                     "OKX_BASE_URL must start with https:// (http:// is accepted only for 127.0.0.1, localhost or "
                     "[::1])")
            << c.url;
      }
    }
  }
}

TEST(BaseUrl, RefusesAUserNameOrPasswordWithoutShowingThem) {
  const std::vector<std::string> cases = {
      "http://u:pw@127.0.0.1:18800",
      "http://u:pw@localhost",
      "http://u@[::1]:9000/api",
      "https://u:pw@www.okx.com",
      "https://:pw@www.okx.com/",
      "HTTPS://u@www.okx.com?x=1",
      "https://www.okx.com@127.0.0.1",
  };
  for (const auto& url : cases) {
    try {
      check_base_url(url);
      ADD_FAILURE() << "accepted " << url;
    } catch (const ConfigError& e) {
      EXPECT_STREQ(e.what(), "OKX_BASE_URL must not hold a user name or password") << url;
    }
  }
  // An "@" after the host is no user info.
  for (const char* url : {"https://www.okx.com/api@v5", "https://www.okx.com?to=a@b", "http://127.0.0.1:1/#@x"}) {
    EXPECT_NO_THROW(check_base_url(url)) << url;
  }
}

}  // namespace
}  // namespace zarner
