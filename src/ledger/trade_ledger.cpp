// The row is built in memory and appended with one write, then flushed, so a
// failure leaves either the whole row or none of it. The file is opened in
// binary append mode: CR LF is written as is on every platform.
#include "ledger/trade_ledger.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/clock.h"
#include "common/errors.h"
#include "common/number_text.h"
#include "common/settings.h"

namespace zarner {
namespace {

constexpr const char* kRowEnd = "\r\n";

std::string header_row() {
  std::string row;
  for (std::string_view name : kTradeLedgerColumns) {
    if (!row.empty()) row += ',';
    row += name;
  }
  return row + kRowEnd;
}

// Missing or empty: the file gets its header before the first row.
bool needs_header(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) return true;
  if (!std::filesystem::is_regular_file(status)) return false;
  const auto size = std::filesystem::file_size(path, ec);
  return !ec && size == 0;
}

std::string optional_fixed(std::optional<double> value, int decimals) {
  return value ? fixed(*value, decimals) : std::string();
}

std::string data_row(const std::string& symbol, const std::string& action, double price,
                     double qty, double usdt, std::int64_t layer_count, double avg_cost,
                     std::optional<double> pnl_pct, std::optional<double> pnl_usdt,
                     const std::string& reason) {
  const std::string fields[] = {
      utc_now_iso(),
      symbol,
      action,
      fixed(price, 10),
      fixed(qty, 10),
      fixed(usdt, 4),
      plain_number(layer_count),
      avg_cost != 0.0 ? fixed(avg_cost, 10) : std::string(),
      optional_fixed(pnl_pct, 4),
      optional_fixed(pnl_usdt, 4),
      reason,
  };
  std::string row;
  for (const std::string& field : fields) {
    if (&field != &fields[0]) row += ',';
    row += csv_field(field);
  }
  return row + kRowEnd;
}

[[noreturn]] void throw_file_error(const std::string& what, const std::string& path, int err) {
  throw FileError(what + " trade ledger " + path + ": " + std::strerror(err));
}

void append_bytes(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) throw_file_error("cannot open", path, errno);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
                       std::fflush(file) == 0;
  const int write_errno = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written) throw_file_error("cannot write", path, write_errno);
  if (!closed) throw_file_error("cannot close", path, errno);
}

}  // namespace

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

void log_trade_csv(const std::string& symbol, const std::string& action, double price, double qty,
                   double usdt, std::int64_t layer_count, double avg_cost,
                   std::optional<double> pnl_pct, std::optional<double> pnl_usdt,
                   const std::string& reason) {
  const std::string& path = settings().TRADES_CSV;
  std::string bytes = needs_header(path) ? header_row() : std::string();
  bytes += data_row(symbol, action, price, qty, usdt, layer_count, avg_cost, pnl_pct, pnl_usdt,
                    reason);
  append_bytes(path, bytes);
}

}  // namespace zarner
