// The local-okx program: runs the local exchange on 127.0.0.1 until it gets
// SIGINT or SIGTERM; prints the bound port as the first line of its output.
#include <signal.h>

#include <time.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "local_okx.h"
#include "script_names.h"
#include "wire_number.h"

namespace {

// Written by the handler and read by the loop in main. sig_atomic_t is the integer type a signal
// handler may write portably, and volatile makes the loop read it afresh on each pass.
volatile sig_atomic_t stop_requested = 0;

void on_stop_signal(int) { stop_requested = 1; }

const char* kUsage =
    "usage: local-okx --scenario FILE [--port N] [--cert FILE --key FILE]\n"
    "                 [--clock step|realtime] [--driver INST|*] [--step-ms N]\n"
    "                 [--api-key KEY --passphrase TEXT] [--demo] [--fee-rate R]\n"
    "                 [--balance CCY=AMOUNT]... [--fault ENDPOINT=KIND[:COUNT[:DELAY_MS|BYTES]]]...\n"
    "The API secret is read from the environment variable LOCAL_OKX_API_SECRET.\n";

// The optional fields tell "not given" apart from a given value, so configure makes the matching
// calls on the exchange only for what the command line named.
struct Options {
  zarner::local_okx::ServerOptions server;
  std::string scenario;
  std::optional<std::string> clock_mode, driver;
  std::optional<int> step_ms;
  std::string api_key, passphrase;
  bool demo = false;
  std::optional<double> fee_rate;
  std::vector<std::pair<std::string, double>> balances;
  std::vector<std::pair<std::string, zarner::local_okx::Fault>> faults;
};

// std::stoi stops at the first character it cannot use, so the count it reports is compared with
// the length: "12x" gives 12 with 2 of 3 characters used and is refused. No digits and a value
// beyond int make stoi throw, and both cases end at the same message. A sign is accepted: "-5"
// gives -5.
int whole_number(const std::string& text, const std::string& option) {
  try {
    std::size_t used = 0;
    const int value = std::stoi(text, &used);
    if (used == text.size()) return value;
  } catch (const std::exception&) {
  }
  throw std::runtime_error(option + " needs a whole number, not \"" + text + "\"");
}

double decimal_number(const std::string& text, const std::string& option) {
  const auto value = zarner::local_okx::read_wire_number(text);
  if (!value) throw std::runtime_error(option + " needs a number, not \"" + text + "\"");
  return *value;
}

// ENDPOINT=KIND[:COUNT[:DELAY_MS|BYTES]], such as /api/v5/market/ticker=http_429:2;
// the third number is the body size of huge_body, the delay of the others.
std::pair<std::string, zarner::local_okx::Fault> parse_fault(const std::string& text) {
  // Splits at the last '=', so an endpoint that itself holds one stays whole: "/x?a=1=http_429"
  // gives "/x?a=1" and "http_429".
  const auto equals = text.rfind('=');
  if (equals == std::string::npos) throw std::runtime_error("--fault needs ENDPOINT=KIND[:COUNT[:DELAY_MS|BYTES]]");
  std::vector<std::string> parts;
  std::string rest = text.substr(equals + 1);
  for (std::size_t colon; (colon = rest.find(':')) != std::string::npos; rest = rest.substr(colon + 1))
    parts.push_back(rest.substr(0, colon));
  // The piece after the last colon is added outside the loop, so parts has at least one entry and
  // parts[0] below is valid even when nothing follows the '='.
  parts.push_back(rest);
  const auto kind = zarner::local_okx::fault_kind_from_name(parts[0]);
  if (!kind || parts.size() > 3) throw std::runtime_error("--fault: unknown fault \"" + text + "\"");
  zarner::local_okx::Fault fault{*kind, 1, 0};
  if (parts.size() > 1) fault.count = whole_number(parts[1], "--fault");
  if (parts.size() > 2) {
    const int number = whole_number(parts[2], "--fault");
    if (*kind == zarner::local_okx::FaultKind::huge_body) {
      fault.bytes = number;
    } else {
      fault.delay_ms = number;
    }
  }
  return {text.substr(0, equals), fault};
}

// Reads the arguments left to right. A repeated single-value option keeps its last value, while
// --balance and --fault collect theirs in order. Rules that span several options are checked after
// the loop, so the options may come in any order.
Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help") {
      std::cout << kUsage;
      std::exit(0);
    }
    // Must be handled before a value is taken below, or --demo would swallow the option that
    // follows it.
    if (option == "--demo") {
      options.demo = true;
      continue;
    }
    if (i + 1 >= argc) throw std::runtime_error(option + " needs a value");
    const std::string value = argv[++i];
    if (option == "--port") options.server.port = whole_number(value, option);
    else if (option == "--scenario") options.scenario = value;
    else if (option == "--cert") options.server.cert_file = value;
    else if (option == "--key") options.server.key_file = value;
    else if (option == "--clock") options.clock_mode = value;
    else if (option == "--driver") options.driver = value;
    else if (option == "--step-ms") options.step_ms = whole_number(value, option);
    else if (option == "--api-key") options.api_key = value;
    else if (option == "--passphrase") options.passphrase = value;
    else if (option == "--fee-rate") options.fee_rate = decimal_number(value, option);
    else if (option == "--fault") options.faults.push_back(parse_fault(value));
    else if (option == "--balance") {
      const auto equals = value.find('=');
      if (equals == std::string::npos) throw std::runtime_error("--balance needs CCY=AMOUNT");
      options.balances.emplace_back(value.substr(0, equals), decimal_number(value.substr(equals + 1), option));
    } else {
      throw std::runtime_error("unknown option " + option);
    }
  }
  // Refuses exactly one of the two being given; both or neither pass.
  if (options.server.cert_file.empty() != options.server.key_file.empty())
    throw std::runtime_error("--cert and --key go together");
  if (options.scenario.empty()) throw std::runtime_error("--scenario is required");
  return options;
}

// Loads the scenario first, so that the settings of the command line are applied after it.
void configure(zarner::local_okx::Exchange& exchange, const Options& options) {
  exchange.load_scenario_file(options.scenario);
  // One clock option is enough to send a whole new ClockConfig, and the two others then take the
  // values set here: --step-ms 200 alone also means an empty driver and the mode ClockConfig
  // starts with.
  if (options.clock_mode || options.driver || options.step_ms) {
    zarner::local_okx::ClockConfig clock;
    if (options.clock_mode) {
      const auto mode = zarner::local_okx::clock_mode_from_name(*options.clock_mode);
      if (!mode) throw std::runtime_error("--clock is step or realtime");
      clock.mode = *mode;
    }
    clock.driver = options.driver.value_or("");
    clock.step_ms = options.step_ms.value_or(1000);
    exchange.set_clock(clock);
  }
  // Either flag demands the other and the secret; an empty environment variable counts as missing.
  // With neither flag the variable is not read and no credentials are set.
  if (!options.api_key.empty() || !options.passphrase.empty()) {
    const char* secret = std::getenv("LOCAL_OKX_API_SECRET");
    if (options.api_key.empty() || options.passphrase.empty() || secret == nullptr || *secret == '\0')
      throw std::runtime_error("--api-key, --passphrase and LOCAL_OKX_API_SECRET go together");
    exchange.set_credentials({options.api_key, secret, options.passphrase, options.demo});
  }
  if (options.fee_rate) exchange.set_fee_rate(*options.fee_rate);
  for (const auto& [ccy, amount] : options.balances) exchange.set_balance(ccy, amount);
  for (const auto& [endpoint, fault] : options.faults) exchange.script_fault(endpoint, fault);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = parse_options(argc, argv);
    zarner::local_okx::Exchange exchange;
    configure(exchange, options);
    // The handlers are in place before the port is announced, so a signal sent as soon as the port
    // is read still leads to the orderly stop below.
    signal(SIGINT, on_stop_signal);
    signal(SIGTERM, on_stop_signal);
    // Writing to a connection the client has closed raises SIGPIPE, which ends the process by
    // default; ignored, the write just fails.
    signal(SIGPIPE, SIG_IGN);
    const int port = exchange.start(options.server);
    // std::endl flushes: through a pipe the output is buffered, and a parent waiting for the port
    // would otherwise not see it. The readable message goes to stderr to keep it apart.
    std::cout << port << std::endl;
    std::cerr << "local-okx: serving " << exchange.base_url() << std::endl;
    // A signal that interrupts the sleep ends the loop at once; one that arrives just before the
    // sleep or on another thread is noticed within about 100 ms. The stop itself runs here because
    // a handler may call only a few functions.
    while (!stop_requested) {
      timespec pause{0, 100'000'000};
      nanosleep(&pause, nullptr);
    }
    exchange.stop();
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "local-okx: " << e.what() << "\n" << kUsage;
    return 1;
  }
}
