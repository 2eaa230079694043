// The forms in which a server may echo a text it was sent, written the way
// common encoders write them, for tests that drive such echoes through the
// client and look for any of them in what the client shows.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zarner::test {

using EchoForm = std::function<std::string(const std::string&)>;

struct NamedEchoForm {
  std::string name;
  EchoForm form;
};

// Percent-encodings (upper- and lower-case hex, "+" for a blank, only the
// reserved characters, every byte), JSON string escapes ("\/", \uXXXX for
// what is not ASCII, the HTML-safe \u0026 style), HTML escapes (named and
// numeric references), and two of them stacked.
const std::vector<NamedEchoForm>& echo_forms();

// The text in each of the forms, the text itself first.
std::vector<std::string> every_echo_of(const std::string& text);

}  // namespace zarner::test
