// Peer text inside the bot's lines: cut on whole UTF-8 characters, kept on
// one line, secrets replaced; and the quoted bodies of both halves of the
// client as they reach an error text.
#include "exchange/peer_text.h"

#include <gtest/gtest.h>

#include "canned_server.h"
#include "exchange/display_text.h"
#include "private_client.h"

namespace zarner {
namespace {

using test::error_of;

// Checks how text from the other side is cleaned up before it enters a log line or an error.
// quoted_body replaces secrets, turns line breaks and controls into blanks and stray bytes into
// U+FFFD, and cuts at 300 characters; display_text escapes instead of replacing. The last test
// sends one body through the private and the public half of the client to show that both quote it
// alike.
const std::string kEuro = "\xE2\x82\xAC";         // U+20AC, three bytes
const std::string kEmoji = "\xF0\x9F\x98\x80";    // U+1F600, four bytes
const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(PeerText, QuotedBodiesAreCutOnWholeCharactersAndKeptOnOneLine) {
  struct Case {
    std::string name, body, quoted;
  };
  // The literals are split because a hex escape swallows all hex digits after it: \x85 directly
  // followed by e would be read as \x85e. The bytes ED A0 80 encode a surrogate, which UTF-8
  // forbids, so each of the three becomes its own U+FFFD.
  const std::vector<Case> cases = {
      {"a multi-byte character at the cut", std::string(299, 'a') + kEuro + "tail", std::string(299, 'a') + kEuro},
      {"the next character falls past the cut", std::string(300, 'a') + kEmoji, std::string(300, 'a')},
      {"300 characters, not 300 bytes", repeat(kEuro, 301), repeat(kEuro, 300)},
      {"line breaks and controls become blanks",
       "a\r\nb\tc\x7f"
       "d\xC2\x85"
       "e\xE2\x80\xA8"
       "f\xE2\x80\xA9"
       "g",
       "a  b c d e f g"},
      {"bytes that are no UTF-8",
       "a\xFF"
       "b\xC3"
       "c\xED\xA0\x80"
       "d",
       "a" + kReplacement + "b" + kReplacement + "c" + kReplacement + kReplacement + kReplacement + "d"},
      {"a lead byte cut off by the end", "ab\xE2\x82", "ab" + kReplacement + kReplacement},
      {"short bodies whole", "Kč " + kEmoji, "Kč " + kEmoji},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quoted_body(c.body), c.quoted) << c.name;
  }
}

TEST(PeerText, SecretsAreReplacedBeforeTheCut) {
  // The longer secret comes after its own prefix in this list, yet has to become a single *** with
  // no -LONGER left over. The empty entry must match nothing.
  const Secrets secrets = {"KEY-123", "PASS-9", "KEY-123-LONGER", ""};
  EXPECT_EQ(redact("x KEY-123 y PASS-9 z KEY-123-LONGER KEY-123KEY-123", secrets), "x *** y *** z *** ******");
  // A secret across the 300th character never shows its first part.
  const std::string body = std::string(296, 'a') + "PASS-9 and more";
  // 296 letters, *** and one blank make 300 characters. Cutting first would leave PASS, which no
  // longer matches the secret.
  EXPECT_EQ(quoted_body(body, secrets), std::string(296, 'a') + "***" + " ");
  const AnswerDocument echoed = AnswerDocument::parse(R"({"KEY-123":["PASS-9",{"h":"Bearer KEY-123"}],"n":1})");
  EXPECT_EQ(display_text(redact_document(echoed, secrets)), "{'***': ['***', {'h': 'Bearer ***'}], 'n': 1}");
}

TEST(PeerText, DisplayTextEscapesEveryLineBreakAndStrayByte) {
  struct Case {
    std::string text, shown;
  };
  const std::vector<Case> cases = {
      {"a\xC2\x85"
       "b",
       "'a\\x85b'"},
      {"a\xE2\x80\xA8"
       "b\xE2\x80\xA9",
       "'a\\u2028b\\u2029'"},
      {"a\xFF"
       "b",
       "'a\\xffb'"},
      {"Kč " + kEuro, "'Kč " + kEuro + "'"},
  };
  for (const auto& c : cases) EXPECT_EQ(display_text(std::string_view(c.text)), c.shown);
}

TEST(PeerText, BothHalvesOfTheClientQuoteNonJsonBodiesTheSameWay) {
  test::CannedServer server;
  test::PrivateClient client(server.base_url());
  const std::string body = std::string(299, '<') + kEuro + "\n<more>";
  server.answer({502, body, {}});
  EXPECT_EQ(error_of([&] { client->private_request("GET", "/api/v5/account/balance"); }),
            "OKX returned non-JSON HTTP 502: " + std::string(299, '<') + kEuro);
  // Status 200 is needed here because the public half reports a status outside the 200s without
  // quoting the body.
  server.answer({200, body, {}});
  EXPECT_EQ(error_of([&] { client->public_get("/api/v5/market/ticker"); }),
            "OKX public API returned non-JSON HTTP 200: " + std::string(299, '<') + kEuro);
}

}  // namespace
}  // namespace zarner
