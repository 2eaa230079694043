// Placeholders of the client's private half until it is built: every call
// fails with one line, so nothing can trade on a guess.
#include "common/errors.h"
#include "exchange/okx_client.h"

namespace zarner {
namespace {

// Makes the client's private operations fail loudly: each passes its own label to not_built, which
// throws an ExchangeError carrying that label. Because not_built is marked [[noreturn]], the
// functions with a result need no return statement. No arguments are read and no state is touched
// on the way. The one exception is is_final_order_state, which really compares its argument and
// never throws on its own account.
[[noreturn]] void not_built(const char* what) {
  throw ExchangeError(std::string("OKX private call not available in this build: ") + what);
}

}  // namespace

std::string OKXClient::_timestamp() { not_built("_timestamp"); }
std::string OKXClient::_sign(const std::string&, const std::string&, const std::string&, const std::string&) {
  not_built("_sign");
}
HeaderList OKXClient::_headers(const std::string&, const std::string&, const std::string&) { not_built("_headers"); }
AnswerDocument OKXClient::private_request(const std::string&, const std::string&, const std::optional<QueryMap>&,
                                          const std::optional<AnswerDocument>&) {
  not_built("private_request");
}
// The result is a reference, but the throw leaves before one has to be bound, so no dummy document
// is needed.
const AnswerDocument& OKXClient::_account_balance_data(bool) { not_built("balance"); }
double OKXClient::available_balance(const std::string&, bool) { not_built("available_balance"); }
double OKXClient::total_balance(const std::string&, bool) { not_built("total_balance"); }
double OKXClient::total_equity_usdt(bool) { not_built("total_equity_usdt"); }
std::string OKXClient::new_client_order_id(const std::string&) { not_built("new_client_order_id"); }
std::string OKXClient::market_buy_quote(const std::string&, double, const std::string&) {
  not_built("market_buy_quote");
}
std::string OKXClient::market_sell_base(const std::string&, double, const std::string&) {
  not_built("market_sell_base");
}
AnswerDocument OKXClient::order_details(const std::string&, const std::string&) { not_built("order_details"); }
Fill OKXClient::wait_for_order_fill(const std::string&, const std::string&, double, double) {
  not_built("wait_for_order_fill");
}

// The match is exact and case-sensitive: "filled" is final, while "Filled", an empty text or any
// other state gives false.
bool is_final_order_state(const std::string& state) {
  return state == "canceled" || state == "filled" || state == "mmp_canceled";
}
// Throws instead of returning an empty optional, so a caller cannot mistake the failure for a
// record without a fill.
std::optional<Fill> fill_from_record(const std::string&, const AnswerDocument&) { not_built("fill_from_record"); }

}  // namespace zarner
