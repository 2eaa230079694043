// The local-okx program as a process: it prints its port first, serves the API
// and the control interface, serves HTTPS with a given certificate, refuses bad
// options, shows a usage text that agrees with its README, and ends cleanly on
// SIGTERM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/local_exchange.h"
#include "support/temp_dir.h"

// POSIX leaves it to the program to declare this variable; the constructor below copies it for the
// child.
extern char** environ;

namespace zarner::test {
namespace {

// The path is built from the source directory, so the tests do not depend on the directory they
// are run from.
const std::string kScenario = std::string(ZARNER_SOURCE_DIR) + "/tools/local-okx/scenarios/small.json";

// The program started with arguments; its first output line is the port.
class Program {
 public:
  // Starts the child with its standard output on a pipe that first_line() reads, and with the
  // test's own environment followed by the extra entries.
  explicit Program(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    args.insert(args.begin(), LOCAL_OKX_BIN);
    // These pointers refer to the strings inside args, so args must not change from here until the
    // spawn. The list must end with a null pointer, and so must envp.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    env_text.insert(env_text.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child has no use for the reading end; it belongs to this object.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Error messages are thrown away, so first_line() sees standard output alone.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // posix_spawn returns an error number, not -1, on failure. Setting pid_ to -1 then tells the
    // destructor that there is no child to kill.
    if (posix_spawn(&pid_, LOCAL_OKX_BIN, &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to close its own writing end. While it stays open, read() cannot report end
    // of output, and first_line() would wait out its full time after the child has gone.
    close(out[1]);
    out_ = out[0];
  }
  ~Program() {
    // Once the child has been waited for, its number may belong to another process, so ended_
    // prevents a late kill.
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      // Waiting after the kill removes the dead child from the process table.
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
  }
  // The first line of output, waiting at most 10 seconds; "" at end of output.
  std::string first_line() {
    std::string line;
    // Each pass either waits up to 10 ms or takes one character, so 1000 passes bound both the
    // waiting time and the length of a line.
    for (int i = 0; i < 1000; ++i) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      char c;
      // Reading one byte at a time leaves the next line in the pipe for the next call. Text before
      // end of output is returned even without a line break; a blank line and end of output both
      // give "".
      if (read(out_, &c, 1) != 1 || c == '\n') return line;
      line += c;
    }
    return line;
  }
  // Sends SIGTERM and returns the exit status (-1 when it did not exit normally).
  int terminate() {
    kill(pid_, SIGTERM);
    return wait_exit();
  }
  // Blocks until the child ends, with no time limit, and marks it as waited for; call it once per
  // object.
  int wait_exit() {
    int status = 0;
    waitpid(pid_, &status, 0);
    ended_ = true;
    // A child killed by the signal itself gives -1, so a 0 from terminate() proves that the
    // program handled SIGTERM and exited by itself.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool ended_ = false;
};

TEST(LocalOkxProgram, PrintsItsPortServesTheApiAndStopsOnSigterm) {
  // Port 0 asks the system for a free port, which is why the test has to read the number from the
  // output.
  Program program({"--port", "0", "--scenario", kScenario, "--api-key", "k1", "--passphrase", "p1", "--balance",
                   "USDT=250", "--fault", "/api/v5/market/candles=http_429:1", "--fault",
                   "GET /api/v5/market/ticker=huge_body:1:5000"},
                  {"LOCAL_OKX_API_SECRET=s1"});
  const std::string port = program.first_line();
  ASSERT_FALSE(port.empty());
  httplib::Client client("127.0.0.1", std::stoi(port));
  const auto padded = http_call(client, "GET", "/api/v5/market/ticker?instId=ETH-USDT");
  EXPECT_EQ(padded.json["code"], "0");
  // The padding keeps the body valid JSON, as the code read above shows.
  EXPECT_EQ(padded.body.size(), 5000u) << "the third number is the size of a huge body";
  EXPECT_EQ(http_call(client, "GET", "/api/v5/market/candles?instId=ETH-USDT").status, 429);
  // The fault was given a count of 1, so the first candles request used it up and the second is
  // served normally.
  EXPECT_EQ(http_call(client, "GET", "/api/v5/market/candles?instId=ETH-USDT").status, 200);
  // These must match the key and passphrase options and the secret passed through the environment,
  // or the signed request is refused.
  const local_okx::Credentials credentials{"k1", "s1", "p1", false};
  const auto balance = http_call(client, "GET", "/api/v5/account/balance", "",
                                 signed_headers("GET", "/api/v5/account/balance", "", credentials));
  ASSERT_EQ(balance.json["code"], "0") << balance.body;
  EXPECT_EQ(balance.json["data"][0]["details"][0]["cashBal"], "250");

  // The control interface.
  EXPECT_EQ(http_call(client, "POST", "/control/balances", R"({"USDT":"75.5"})").status, 200);
  EXPECT_EQ(http_call(client, "GET", "/control/balance?ccy=USDT").json["balance"], "75.5");
  EXPECT_EQ(http_call(client, "POST", "/control/faults", R"({"endpoint":"*","kind":"not_json","count":1})").status, 200);
  // The endpoint * matches whichever API request comes next, here a ticker that no fault was set
  // for by name.
  EXPECT_TRUE(http_call(client, "GET", "/api/v5/market/ticker?instId=BTC-USDT").json.is_null());
  EXPECT_EQ(http_call(client, "POST", "/control/faults", R"({"kind":"sideways"})").status, 400);
  EXPECT_EQ(http_call(client, "POST", "/control/scenario",
                      R"({"instruments":[{"instId":"XRP-USDT","prices":[0.5,0.75]}],"clock":{"driver":"*"}})")
                .status,
            200);
  // The running program switches scenario without a restart; the price expected is the second of
  // the two posted.
  EXPECT_EQ(http_call(client, "GET", "/api/v5/market/ticker?instId=XRP-USDT").json["data"][0]["last"], "0.75");
  const auto log = http_call(client, "GET", "/control/log");
  ASSERT_TRUE(log.json.is_array());
  // Two tickers with one instrument each, two candles, one balance and the XRP ticker make six, so
  // loading the scenario did not clear the log.
  EXPECT_EQ(log.json.size(), 6u);  // only /api/ requests
  // Entry 3 is the signed balance request, and its logged headers must not reveal the passphrase.
  EXPECT_EQ(log.json[3]["headers"].dump().find("p1"), std::string::npos);
  EXPECT_EQ(program.terminate(), 0);
}

TEST(LocalOkxProgram, ServesHttpsThatOnlyItsCaIsTrustedFor) {
  TempDir dir;
  const auto ours = make_test_certificates(dir.path(), "ours");
  const auto stranger = make_test_certificates(dir.path(), "stranger");
  Program program({"--scenario", kScenario, "--cert", ours.cert_file, "--key", ours.key_file});
  const std::string port = program.first_line();
  ASSERT_FALSE(port.empty());
  struct Case {
    std::string ca_file;
    bool accepted;
  };
  // Both clients talk to the same server and differ just in the CA they trust, so the certificate
  // check alone decides the result.
  for (const auto& c : {Case{ours.ca_file, true}, Case{stranger.ca_file, false}}) {
    httplib::Client client("https://127.0.0.1:" + port);
    client.set_ca_cert_path(c.ca_file.c_str());
    client.enable_server_certificate_verification(true);
    const auto answer = http_call(client, "GET", "/api/v5/market/ticker?instId=BTC-USDT");
    EXPECT_EQ(answer.status == 200, c.accepted) << c.ca_file << " " << answer.error;
  }
  // A refused handshake must not keep the program from stopping cleanly.
  EXPECT_EQ(program.terminate(), 0);
}

TEST(LocalOkxProgram, InProcessHttpsRefusesAnUntrustedClientAndServesOn) {
  TempDir dir;
  const auto ours = make_test_certificates(dir.path(), "ours");
  const auto stranger = make_test_certificates(dir.path(), "stranger");
  LocalExchange exchange(small_scenario(), {0, ours.cert_file, ours.key_file});
  // Searching backwards from position 0 can match at the very start alone, so this tests for a
  // prefix.
  EXPECT_EQ(exchange.base_url().rfind("https://127.0.0.1:", 0), 0u);
  // Refused and accepted clients alternate, so each accepted one shows that the server survived
  // the failed handshake before it. A new client each time forces a new connection.
  for (const auto& [ca, accepted] : std::vector<std::pair<std::string, bool>>{
           {stranger.ca_file, false}, {ours.ca_file, true}, {stranger.ca_file, false}, {ours.ca_file, true}}) {
    httplib::Client client(exchange.base_url());
    client.set_ca_cert_path(ca.c_str());
    client.enable_server_certificate_verification(true);
    EXPECT_EQ(http_call(client, "GET", "/api/v5/market/ticker?instId=BTC-USDT").status == 200, accepted) << ca;
  }
}

// The words of a text with runs of white space made one blank.
std::string words(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' || c == '\n') {
      // A blank is added only after a word, which drops leading white space: " a \n b" becomes "a
      // b". Tabs are kept as they are.
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

TEST(LocalOkxProgram, UsageTextAgreesWithTheReadmeAndNeedsAScenario) {
  Program program({"--help"});
  std::string usage;
  // first_line() also returns "" for a blank line, so the text collected stops at the first blank
  // line or at end of output.
  for (std::string line; !(line = program.first_line()).empty();) usage += line + "\n";
  EXPECT_EQ(program.wait_exit(), 0);
  ASSERT_EQ(usage.rfind("usage: local-okx --scenario FILE [", 0), 0u) << usage;
  // 7 is the length of "usage: ". The same 7 is taken off the length, so the cut ends just before
  // the line about the API secret.
  const std::string synopsis = usage.substr(7, usage.find("\nThe API secret") - 7);
  const std::string readme = read_file(std::string(ZARNER_SOURCE_DIR) + "/tools/local-okx/README.md");
  const std::size_t block = readme.find("```\nlocal-okx ");
  ASSERT_NE(block, std::string::npos);
  // Skips the three backticks and the line break, so that the block starts at the program's name
  // like the synopsis.
  const std::size_t start = block + 4;
  // Comparing words lets the README and the usage text wrap and indent their lines differently.
  EXPECT_EQ(words(readme.substr(start, readme.find("```", start) - start)), words(synopsis));
}

TEST(LocalOkxProgram, RefusesBadOptionsWithStatusOne) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--scenario", "/nonexistent/scenario.json"},
      {"--scenario", kScenario, "--port", "abc"},
      {"--scenario", kScenario, "--cert", "only-a-cert.pem"},
      {"--scenario", kScenario, "--api-key", "k1", "--passphrase", "p1"},  // no secret in the environment
      {"--scenario", kScenario, "--fault", "/api/v5/market/ticker=sideways"},
      {"--scenario", kScenario, "--loud"},
  };
  for (const auto& args : cases) {
    Program program(args, {"LOCAL_OKX_API_SECRET="});
    // A refused start must print nothing on standard output, where a caller would expect the port.
    EXPECT_EQ(program.first_line(), "");
    // The last argument names the failing case; back() may not be called on the empty list, hence
    // "(none)".
    EXPECT_EQ(program.wait_exit(), 1) << (args.empty() ? "(none)" : args.back());
  }
}

}  // namespace
}  // namespace zarner::test
