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

// An echo may come back upper- or lower-cased (a proxy, a form that folds
// case): it still shows the secret, so it is replaced all the same.
TEST(PeerText, SecretsAreReplacedInAnyLetterCase) {
  const Secrets secrets = {"Passw0rd9", "Ab+/cd==", "48213377"};
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"x PASSW0RD9 y", "x *** y"},
      {"passw0rd9", "***"},
      {"pAsSw0Rd9!", "***!"},
      {"%50ASSW0RD9", "***"},          // the first letter percent-encoded, the rest upper-cased
      {"&#112;assw0rd9", "***"},      // the lower-case letter as an HTML reference
      {"aB%2B%2FCD%3D%3D", "***"},
      {"id 1048213377 ", "id 10*** "},
      {"Passw0rd", "Passw0rd"},        // a part of a secret is not the secret
  };
  for (const auto& [text, shown] : cases) {
    EXPECT_EQ(redact(text, secrets), shown) << text;
    EXPECT_EQ(holds_secret(text, secrets), shown != text) << text;
  }
}

TEST(PeerText, SecretsAreReplacedInEveryEncodedForm) {
  const std::string pass = "SENT/PAS+p3=Vy&3333";
  const std::string word = "Pa&ss\"w<rd'";
  const std::string accents = "p\xC3\xA4ss w\xC3\xB6rd\xF0\x9F\x98\x80";  // "päss wörd" and U+1F600
  const std::string signature = "Ab+/cd==";
  struct Case {
    std::string text, secret, shown;
  };
  const std::vector<Case> cases = {
      {"[SENT/PAS+p3=Vy&3333]", pass, "[***]"},
      {"[SENT%2FPAS%2Bp3%3DVy%263333]", pass, "[***]"},
      {"[SENT%2fPAS%2bp3%3dVy%263333]", pass, "[***]"},
      {"[SENT/PAS%2Bp3%3DVy%263333]", pass, "[***]"},  // the reserved characters only
      {"[%53%45%4E%54%2F%50%41%53%2B%70%33%3D%56%79%26%33%33%33%33]", pass, "[***]"},  // every byte
      {"[SENT\\/PAS+p3=Vy&3333]", pass, "[***]"},
      {"[SENT/PAS\\u002bp3\\u003dVy\\u00263333]", pass, "[***]"},
      {"[SENT\\u002FPAS\\u002Bp3=Vy\\u00263333]", pass, "[***]"},
      {"[SENT&#47;PAS&#43;p3&#61;Vy&amp;3333]", pass, "[***]"},
      {"[SENT&#x2f;PAS&#X2B;p3&equals;Vy&#0038;3333]", pass, "[***]"},
      {"[SENT%252FPAS%252Bp3%253DVy%25263333]", pass, "[***]"},  // percent-encoded twice
      {"[SENT\\/PAS+p3=Vy&amp;amp;3333]", pass, "[***]"},
      {"[Pa&amp;ss&quot;w&lt;rd&#39;]", word, "[***]"},
      {"[Pa&amp;ss&quot;w&lt;rd&#x27;]", word, "[***]"},
      {"[Pa&AMP;ss&QUOT;w&LT;rd&apos;]", word, "[***]"},
      {"[Pa\\u0026ss\\\"w\\u003crd\\u0027]", word, "[***]"},
      {"[Pa&amp;ss\\&quot;w&lt;rd']", word, "[***]"},  // JSON-escaped, then HTML-escaped
      {"[Pa%26ss%22w%3Crd%27]", word, "[***]"},
      {"[p%C3%A4ss+w%C3%B6rd%F0%9F%98%80]", accents, "[***]"},
      {"[p%c3%a4ss%20w%c3%b6rd%f0%9f%98%80]", accents, "[***]"},
      {"[p\\u00e4ss w\\u00f6rd\\ud83d\\ude00]", accents, "[***]"},
      {"[p\\u00E4ss w\\u00F6rd\\uD83D\\uDE00]", accents, "[***]"},
      {"[p&#228;ss w&#xf6;rd&#128512;]", accents, "[***]"},
      {"sign=Ab%2B%2Fcd%3D%3D&x=Ab+\\/cd== Ab&#43;&#x2F;cd&#61;&#61;", signature, "sign=***&x=*** ***"},
      // Only what reads as the whole secret goes.
      {"[SENT/PAS+p3=Vy&333]", pass, "[SENT/PAS+p3=Vy&333]"},
      {"[SENT%2PAS+p3=Vy&3333]", pass, "[SENT%2PAS+p3=Vy&3333]"},
      {"[SENT%2GPAS+p3=Vy&3333]", pass, "[SENT%2GPAS+p3=Vy&3333]"},
      {"[SENT/PAS+p3=Vy&amp3333]", pass, "[SENT/PAS+p3=Vy&amp3333]"},
      {"[SENT/PAS+p3=Vy&bogus;3333]", pass, "[SENT/PAS+p3=Vy&bogus;3333]"},
      {"[p\\u00e4ss w\\u00f6rd\\ud83d]", accents, "[p\\u00e4ss w\\u00f6rd\\ud83d]"},
      {"a b", "a+b", "a b"},  // "+" stands for a blank, not the other way round
      // A short secret takes only its own echoes, an empty one nothing.
      {"banana %61 \\u0061 &#97;", "a", "b***n***n*** *** *** ***"},
      {"banana %61", "", "banana %61"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(redact(c.text, {c.secret}), c.shown) << c.text;
  }
  const AnswerDocument echoed = AnswerDocument::parse(R"({"SENT%2FPAS%2Bp3%3DVy%263333":"Ab%2b%2fcd%3d%3d"})");
  EXPECT_EQ(display_text(redact_document(echoed, {pass, signature})), "{'***': '***'}");
}

TEST(PeerText, LongTextsAreRedactedAsFarAsTheyAreShown) {
  const std::string pass = "SENT/PAS+p3=Vy&3333";
  const std::string echo = "SENT%2FPAS%2Bp3%3DVy%263333";
  const std::string escapes(10 << 20, '&');  // every byte could open an encoded form
  EXPECT_EQ(quoted_body(std::string(290, 'a') + echo + escapes, {pass}),
            std::string(290, 'a') + "***" + std::string(7, '&'));
  const AnswerDocument answer = {{"msg", std::string(988, 'a') + echo + escapes}};
  EXPECT_EQ(display_text(redact_document(answer, {pass})), "{'msg': '" + std::string(988, 'a') + "***...");
  const AnswerDocument key = {{std::string(988, 'a') + echo + escapes, 1}};
  EXPECT_EQ(display_text(redact_document(key, {pass})),
            "{'" + std::string(988, 'a') + "***" + std::string(7, '&') + "...");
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
