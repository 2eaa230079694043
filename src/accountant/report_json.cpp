// A writer of our own: nlohmann's dump writes neither CR LF nor NaN. Keys come
// sorted: nlohmann::json keeps members in a std::map, whose string order is the
// unsigned byte order, which for UTF-8 is the code-point order.
#include "accountant/report_json.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "accountant/accountant_settings.h"
#include "common/crash_point.h"
#include "common/file_replacement.h"
#include "common/number_text.h"
#include "common/utf8.h"
#include "common/value_excerpt.h"

namespace zarner {
namespace {

using nlohmann::json;

// Turns a snapshot report into a JSON value and that value into text, which then replaces the
// report file. The writer recurses through the value by its stored type, so the number kind chosen
// while the value is built decides how a figure is written. All output is appended to one string,
// and the nesting depth is handed down to set the indent.
constexpr const char* kLineEnd = "\r\n";

// The visit keeps the alternative's own type: the whole number 0 becomes a JSON integer and is
// written 0, while the decimal 0.0 becomes a JSON float and is written 0.0.
json figure_json(const Figure& figure) {
  return std::visit([](auto value) { return json(value); }, figure);
}

json audit_json(const SymbolAudit& audit) {
  return json{{"symbol", audit.symbol},
              {"exchange_qty", audit.exchange_qty},
              {"local_qty", figure_json(audit.local_qty)},
              {"difference_qty", audit.difference_qty},
              {"status", audit.status}};
}

void append_unicode_escape(std::string& out, unsigned unit) {
  char buf[16];  // wide enough for any unsigned value
  std::snprintf(buf, sizeof buf, "\\u%04x", unit);
  out += buf;
}

// The code point of the UTF-8 character at text[pos], advancing pos past it;
// U+FFFD, advancing one byte, when the bytes there are not UTF-8.
unsigned next_code_point(std::string_view text, std::size_t& pos) {
  char32_t code = 0;
  const std::size_t length = utf8_char(text, pos, code);
  if (length == 0) {
    ++pos;
    return 0xFFFD;
  }
  pos += length;
  return static_cast<unsigned>(code);
}

void append_escaped_char(std::string& out, char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    default: break;
  }
  // Plain char may be signed, so the range test is made on the unsigned byte. DEL (0x7F) is
  // escaped with the control characters, although JSON would allow it raw.
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte == 0x7F) {
    append_unicode_escape(out, byte);
  } else {
    out += c;
  }
}

void append_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Bytes below 0x80 are whole characters in UTF-8 and need no decoding; anything else goes
    // through the decoder, which moves pos itself.
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      append_escaped_char(out, text[pos++]);
      continue;
    }
    const unsigned cp = next_code_point(text, pos);
    if (cp >= 0x10000) {
      append_unicode_escape(out, 0xD800 + ((cp - 0x10000) >> 10));
      append_unicode_escape(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      append_unicode_escape(out, cp);
    }
  }
  out += '"';
}

std::string float_text(double value) {
  // These three words are not standard JSON, so a strict parser rejects a report that contains
  // one.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  return plain_number(value);
}

void append_value(std::string& out, const json& value, int depth);

// The members or elements of a non-empty object or array, one per line.
template <class Items, class WriteItem>
void append_block(std::string& out, char open, char close, const Items& items, int depth, WriteItem write_item) {
  if (items.begin() == items.end()) {
    out += open;
    out += close;
    return;
  }
  // Items sit one level deeper than the closing bracket: at depth 1 they get four blanks and the
  // bracket gets two.
  const std::string inner(static_cast<std::size_t>(depth + 1) * 2, ' ');
  out += open;
  bool first = true;
  for (const auto& item : items) {
    // The comma is written ahead of every item but the first, so none trails the last one.
    if (!first) out += ',';
    first = false;
    out += kLineEnd;
    out += inner;
    write_item(item);
  }
  out += kLineEnd;
  out += std::string(static_cast<std::size_t>(depth) * 2, ' ');
  out += close;
}

void append_value(std::string& out, const json& value, int depth) {
  switch (value.type()) {
    case json::value_t::object:
      // Iterating through items() gives access to the keys; a plain loop over the object would
      // yield only its values.
      append_block(out, '{', '}', value.items(), depth, [&](const auto& member) {
        append_string(out, member.key());
        out += ": ";
        append_value(out, member.value(), depth + 1);
      });
      return;
    case json::value_t::array:
      append_block(out, '[', ']', value, depth, [&](const json& element) { append_value(out, element, depth + 1); });
      return;
    case json::value_t::string:
      append_string(out, value.get_ref<const std::string&>());
      return;
    case json::value_t::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      return;
    // Unsigned values have their own branch because those above the int64 maximum would not
    // survive the signed conversion.
    case json::value_t::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      return;
    case json::value_t::number_float:
      out += float_text(value.get<double>());
      return;
    case json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    default:
      out += "null";
      return;
  }
}

}  // namespace

json report_to_json(const SnapshotReport& report) {
  // Starting from an explicit array makes a report without audits write []; a default json value
  // would be null.
  json audits = json::array();
  for (const SymbolAudit& audit : report.symbol_audits) audits.push_back(audit_json(audit));
  return json{{"timestamp_utc", report.timestamp_utc},
              {"total_equity_usdt", report.total_equity_usdt},
              {"cash_usdt", report.cash_usdt},
              {"managed_value_usdt", figure_json(report.managed_value_usdt)},
              {"managed_cost_usdt", figure_json(report.managed_cost_usdt)},
              {"managed_unrealized_usdt", figure_json(report.managed_unrealized_usdt)},
              {"unexplained_equity_gap_usdt", report.unexplained_equity_gap_usdt},
              {"starting_equity_usdt", report.starting_equity_usdt},
              {"net_external_flow_usdt", report.net_external_flow_usdt},
              {"strategy_net_change_usdt", report.strategy_net_change_usdt},
              {"strategy_return_pct", report.strategy_return_pct},
              {"integrity_score", report.integrity_score},
              {"healthy_symbols", report.healthy_symbols},
              {"audited_symbols", report.audited_symbols},
              {"accounting_confidence", report.accounting_confidence},
              {"profit_note", report.profit_note},
              {"symbol_audits", audits}};
}

std::string json_text(const json& value) {
  std::string out;
  append_value(out, value, 0);
  return out;
}

void write_report_json(const SnapshotReport& report) {
  const std::string& path = accountant_settings().ACCOUNTANT_REPORT_JSON;
  // The whole text is built before replace_file is called, so a failure while forming it leaves
  // the previous report in place.
  replace_file(path, json_text(report_to_json(report)), "accountant report " + value_excerpt(path),
               crash_points::kReportWrite);
}

}  // namespace zarner
