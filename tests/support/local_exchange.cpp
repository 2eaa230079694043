// Starting and stopping the in-process local exchange for a test, its default
// scenario, and throw-away certificates made with the openssl program.
#include "support/local_exchange.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "request_auth.h"

// Gives a test an exchange inside its own process and the client side for talking to it. A
// LocalExchange loads a scenario, takes the test credentials, serves until its destructor stops
// it, and hands back its request log. On the client side, signed_headers signs a request with a
// timestamp from request_timestamp, and http_call turns the reply or failure into an HttpAnswer.
// Certificates are made separately, by a chain of openssl runs that pass files to each other.
extern char** environ;

namespace zarner::test {
namespace {

// Runs a program with its arguments (no shell) and waits for it; throws when
// it cannot start or ends with a non-zero status.
void run_program(const std::vector<std::string>& args) {
  // The pointers borrow the strings in args, which outlive the spawn; the cast only satisfies the
  // non-const parameter type of posix_spawnp.
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's output is discarded, so its exit status is the only sign of failure.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawnp looks the program up in PATH and returns an error number directly, so anything
  // but 0 means no child was started.
  const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first; death by a
  // signal counts as failure. The message uses args[1], so callers must pass at least one argument
  // after the program.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " " + args[1] + " failed");
}

}  // namespace

// Both demo values share the same key, secret and passphrase; signed_headers turns the flag into
// an extra header.
local_okx::Credentials test_credentials(bool demo) {
  return {"test-key-1f0c", "test-secret-9a7e51", "test-pass-42", demo};
}

std::string small_scenario() {
  nlohmann::ordered_json btc = nlohmann::ordered_json::array(), eth = nlohmann::ordered_json::array();
  // The waves are fixed functions of k, so every run gets the same prices: BTC stays within 49500
  // to 50500 at one decimal, ETH within 1960 to 2040 at two. At k = 0 they are 50000.0 and
  // 2040.00.
  for (int k = 0; k < 120; ++k) {
    btc.push_back(std::round(50000.0 * (1.0 + 0.01 * std::sin(k / 7.0)) * 10.0) / 10.0);
    eth.push_back(std::round(2000.0 * (1.0 + 0.02 * std::cos(k / 5.0)) * 100.0) / 100.0);
  }
  nlohmann::ordered_json doc;
  doc["start"] = 100;
  // This is a whole minute, 28333334 * 60000 ms, matching the one-minute price steps.
  doc["start_ts"] = 1700000040000;
  doc["clock"] = {{"mode", "step"}, {"driver", "ETH-USDT"}};
  doc["fee_rate"] = 0.001;
  doc["balances"] = {{"USDT", "1000"}};
  // The explicit array() keeps the outer list an array; each inner list of name/value pairs
  // becomes an object.
  doc["instruments"] = nlohmann::ordered_json::array(
      {{{"instId", "BTC-USDT"}, {"prices", btc}}, {{"instId", "ETH-USDT"}, {"prices", eth}}});
  return doc.dump();
}

LocalExchange::LocalExchange(const std::string& scenario_json, const local_okx::ServerOptions& options) {
  // Scenario and credentials are in place before start(), so the first request already meets a
  // complete exchange.
  exchange_.load_scenario_text(scenario_json);
  exchange_.set_credentials(test_credentials());
  exchange_.start(options);
}

LocalExchange::~LocalExchange() { exchange_.stop(); }

std::vector<local_okx::LoggedRequest> LocalExchange::requests(const std::string& path) const {
  std::vector<local_okx::LoggedRequest> result;
  for (auto& entry : exchange_.request_log())
    if (path.empty() || entry.path == path) result.push_back(std::move(entry));
  return result;
}

std::string request_timestamp(std::optional<std::int64_t> ms) {
  using namespace std::chrono;
  const std::int64_t at = ms ? *ms : duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  // Whole seconds go through gmtime_r, which gives UTC as the Z suffix says, and the remainder
  // becomes the fraction: 1700000040123 gives 2023-11-14T22:14:00.123Z.
  const std::time_t seconds = static_cast<std::time_t>(at / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(at % 1000));
  return text;
}

// The signature covers these exact strings, so the target must include its query and the body must
// be byte for byte what is sent later. The timestamp is both signed and sent, so the two must
// agree.
httplib::Headers signed_headers(const std::string& method, const std::string& target, const std::string& body,
                                const local_okx::Credentials& credentials, const std::string& timestamp) {
  httplib::Headers headers = {
      {"Content-Type", "application/json"},
      {"OK-ACCESS-KEY", credentials.key},
      {"OK-ACCESS-SIGN", local_okx::okx_signature(credentials.secret, timestamp + method + target + body)},
      {"OK-ACCESS-TIMESTAMP", timestamp},
      {"OK-ACCESS-PASSPHRASE", credentials.passphrase},
  };
  if (credentials.demo) headers.emplace("x-simulated-trading", "1");
  return headers;
}

HttpAnswer http_call(httplib::Client& client, const std::string& method, const std::string& target,
                     const std::string& body, const httplib::Headers& headers) {
  // Any method other than POST is sent as GET, and the body is then ignored.
  httplib::Result result = method == "POST" ? client.Post(target.c_str(), headers, body, "application/json")
                                            : client.Get(target.c_str(), headers);
  HttpAnswer answer;
  if (!result) {
    answer.error = httplib::to_string(result.error());
    return answer;
  }
  answer.status = result->status;
  answer.body = result->body;
  // With exceptions turned off, bad or empty text yields a discarded value, which becomes null so
  // that callers can test is_null().
  answer.json = nlohmann::json::parse(answer.body, nullptr, false);
  if (answer.json.is_discarded()) answer.json = nullptr;
  return answer;
}

TestCertificates make_test_certificates(const std::filesystem::path& dir, const std::string& name) {
  const std::string base = (dir / name).string();
  TestCertificates certs{base + "-ca.pem", base + "-server.pem", base + "-server.key"};
  const std::string ca_key = base + "-ca.key", csr = base + "-server.csr", ext = base + "-server.ext";
  {
    // The inner block closes the stream, so the extension file is fully written before openssl
    // reads it.
    std::ofstream out(ext);
    out << "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
           "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost,IP:::1\n";
  }
  // The steps must run in this order: CA key and certificate, server key and request, then the
  // CA's signature over that request. -nodes leaves the keys unencrypted, so openssl asks for no
  // passphrase.
  run_program({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
               "-keyout", ca_key, "-out", certs.ca_file, "-days", "2", "-subj", "/CN=Zarner test CA " + name,
               "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
  run_program({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
               certs.key_file, "-out", csr, "-subj", "/CN=127.0.0.1"});
  run_program({"openssl", "x509", "-req", "-in", csr, "-CA", certs.ca_file, "-CAkey", ca_key, "-CAcreateserial",
               "-out", certs.cert_file, "-days", "2", "-extfile", ext});
  return certs;
}

}  // namespace zarner::test
