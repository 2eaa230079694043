// The endpoint check of the start-up: https everywhere, plain http only on
// this machine's loopback host, no user info, and nothing but a scheme, a host
// and an optional port, since every request path is appended as it stands.
#include "exchange/base_url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/errors.h"

namespace zarner {
namespace {

// Feeds URLs to usable_base_url() and compares the whole refusal text, so a URL refused for the
// wrong reason fails as well. The constants hold the expected messages, and refusal() folds both
// outcomes into one string that the tables can compare. The first test settles which scheme goes
// with which host, the second covers user info, and the third covers whatever follows the host.
// The tests share no state and can run in any order.
constexpr const char* kSchemeLine =
    "OKX_BASE_URL must start with https:// (http:// is accepted only for 127.0.0.1, localhost or [::1])";
constexpr const char* kUserInfoLine = "OKX_BASE_URL must not hold a user name or password";
constexpr const char* kPathLine =
    "OKX_BASE_URL must not hold a path; give only the scheme, the host and an optional port, such as "
    "https://www.okx.com";
constexpr const char* kQueryLine =
    "OKX_BASE_URL must not hold a query; give only the scheme, the host and an optional port, such as "
    "https://www.okx.com";
constexpr const char* kFragmentLine =
    "OKX_BASE_URL must not hold a fragment; give only the scheme, the host and an optional port, such as "
    "https://www.okx.com";
constexpr const char* kEmptyPortLine =
    "OKX_BASE_URL has an empty port after its colon; give the port, or leave the colon out";
constexpr const char* kBadPortLine = "OKX_BASE_URL has a port that is no number from 1 to 65535";
constexpr const char* kNoHostLine = "OKX_BASE_URL has no host";
constexpr const char* kBadHostLine = "OKX_BASE_URL has a host that is no host name or address";

// The line a URL is refused with, or "" when it is accepted.
std::string refusal(const std::string& url) {
  // Only ConfigError counts as a refusal. An exception of another type passes through and fails
  // the running test.
  try {
    usable_base_url(url);
    // Acceptance and refusal stay distinguishable only as long as no ConfigError carries an empty
    // message.
    return "";
  } catch (const ConfigError& e) {
    return e.what();
  }
}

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
    EXPECT_EQ(refusal(c.url), c.accepted ? "" : kSchemeLine) << c.url;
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
    EXPECT_EQ(refusal(url), kUserInfoLine) << url;
  }
  // An "@" after the host is no user info: these are refused for what
  // follows the host, not for a user name.
  EXPECT_EQ(refusal("https://www.okx.com/api@v5"), kPathLine);
  EXPECT_EQ(refusal("https://www.okx.com?to=a@b"), kQueryLine);
  EXPECT_EQ(refusal("http://127.0.0.1:1/#@x"), kFragmentLine);
}

TEST(BaseUrl, OneTrailingSlashIsDroppedAndAnythingElseAfterTheHostRefused) {
  struct Case {
    const char* url;
    const char* usable;  // the URL the requests start with, when accepted
    const char* line;    // the refusal, when refused
  };
  const std::vector<Case> cases = {
      {"https://www.okx.com", "https://www.okx.com", ""},
      {"https://www.okx.com/", "https://www.okx.com", ""},
      {"http://127.0.0.1:18765/", "http://127.0.0.1:18765", ""},
      {"http://[::1]:9000/", "http://[::1]:9000", ""},
      {"https://www.okx.com:443", "https://www.okx.com:443", ""},
      {"https://eu_west.example-okx.com:65535", "https://eu_west.example-okx.com:65535", ""},
      {"https://www.okx.com:1/", "https://www.okx.com:1", ""},
      {"https://www.okx.com//", "", kPathLine},
      {"https://www.okx.com/api/v5", "", kPathLine},
      {"https://www.okx.com/api/v5/", "", kPathLine},
      {"https://www.okx.com/x?y#z", "", kPathLine},
      {"https://www.okx.com?", "", kQueryLine},
      {"https://www.okx.com/?instId=BTC-USDT", "", kQueryLine},
      {"https://www.okx.com#", "", kFragmentLine},
      {"https://www.okx.com/#top", "", kFragmentLine},
      {"http://127.0.0.1:", "", kEmptyPortLine},
      {"http://127.0.0.1:/", "", kEmptyPortLine},
      {"http://[::1]:", "", kEmptyPortLine},
      {"https://www.okx.com:0", "", kBadPortLine},
      {"https://www.okx.com:65536", "", kBadPortLine},
      {"https://www.okx.com:443443", "", kBadPortLine},
      {"http://127.0.0.1:18765x", "", kBadPortLine},
      {"http://localhost:-1", "", kBadPortLine},
      {"http://127.0.0.1: 80", "", kBadPortLine},
      {"https://", "", kNoHostLine},
      {"https:///api", "", kNoHostLine},
      {"https://:443", "", kNoHostLine},
      {"https://www.okx .com", "", kBadHostLine},
      {"https://www.okx.com\\evil", "", kBadHostLine},
      {"https://[::1", "", kBadHostLine},
      {"https://[::1]x", "", kBadHostLine},
      {"https://[zz::1]", "", kBadHostLine},
      {"https://www.okx.com\t", "", kBadHostLine},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal(c.url), c.line) << c.url;
    // An empty line marks an accepted row; refused rows leave `usable` empty and it is not
    // compared. If such a row is refused after all, the check above has already reported it before
    // this second call throws.
    if (c.line[0] == '\0') {
      EXPECT_EQ(usable_base_url(c.url), c.usable) << c.url;
    }
  }
}

}  // namespace
}  // namespace zarner
