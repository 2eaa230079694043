// Price path, clocks, ticker and candle building of the local exchange.
#include "market.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "wire_number.h"

namespace zarner::local_okx {
namespace {

constexpr std::int64_t kMinuteMs = 60'000;
// One day of minutes, the window of both the ticker's 24h fields and the candles. A shorter path
// just gives a shorter window.
constexpr std::size_t kServedMinutes = 1440;

// Takes a JSON number or a numeric text. It also reads "volume", so a volume of 0 is refused just
// like a price of 0.
double read_price(const nlohmann::json& value, const std::string& where) {
  double price = 0.0;
  if (value.is_number()) {
    price = value.get<double>();
  } else if (value.is_string()) {
    auto parsed = read_wire_number(value.get<std::string>());
    if (!parsed) throw std::runtime_error("scenario: " + where + " is not a number");
    price = *parsed;
  } else {
    throw std::runtime_error("scenario: " + where + " is not a number");
  }
  if (!std::isfinite(price) || price <= 0.0) throw std::runtime_error("scenario: " + where + " must be above 0");
  return price;
}

// A path entry is a close price (the open is the previous close) or [o, h, l, c].
Minute read_minute(const nlohmann::json& entry, const Minute* previous, const std::string& where) {
  Minute minute;
  if (entry.is_array()) {
    if (entry.size() != 4) throw std::runtime_error("scenario: " + where + " must be [open, high, low, close]");
    minute.open = read_price(entry[0], where);
    minute.high = read_price(entry[1], where);
    minute.low = read_price(entry[2], where);
    minute.close = read_price(entry[3], where);
    // With high at or above both ends and low at or below both, high >= low follows and needs no
    // check of its own.
    if (minute.high < std::max(minute.open, minute.close) || minute.low > std::min(minute.open, minute.close))
      throw std::runtime_error("scenario: " + where + " has high below or low above open/close");
    return minute;
  }
  minute.close = read_price(entry, where);
  // The first entry has no previous close and is a flat minute. The prices 100, 103 give a second
  // minute with open 100, high 103, low 100, close 103.
  minute.open = previous ? previous->close : minute.close;
  minute.high = std::max(minute.open, minute.close);
  minute.low = std::min(minute.open, minute.close);
  return minute;
}

std::string base_coin(const std::string& inst_id) { return inst_id.substr(0, inst_id.find('-')); }

// An instrument's "lotSz" and "minSz", texts kept exactly as written; the
// pair's defaults for those not given.
LotRules read_lot_rules(const nlohmann::json& item, const std::string& inst_id) {
  // The loop holds pointers into rules, so a text in the scenario overwrites its default in place,
  // and the check after the loop covers given and default texts alike.
  LotRules rules = default_lot_rules(inst_id);
  for (const auto& [key, text] : {std::pair{"lotSz", &rules.lot_sz}, std::pair{"minSz", &rules.min_sz}}) {
    if (!item.contains(key)) continue;
    if (!item[key].is_string())
      throw std::runtime_error("scenario: " + inst_id + " \"" + key + "\" must be a text such as \"0.001\"");
    *text = item[key].get<std::string>();
  }
  check_lot_rules(rules, "scenario: " + inst_id);
  return rules;
}

// Rounds down for negative values too, where C++ division rounds towards zero: -1 with unit 60000
// gives q = 0 and a remainder, so q becomes -1 and the result -60000. The unit must be above 0.
std::int64_t floor_to(std::int64_t value, std::int64_t unit) {
  std::int64_t q = value / unit;
  if (value % unit != 0 && value < 0) --q;
  return q * unit;
}

}  // namespace

// Names are matched with their case, so "1H" is known and "1h" is not. Each width divides a day,
// which keeps the candle borders at the same UTC times every day.
std::optional<int> bar_minutes(const std::string& bar) {
  static const std::vector<std::pair<std::string, int>> known = {
      {"1m", 1}, {"3m", 3}, {"5m", 5}, {"15m", 15}, {"30m", 30}, {"1H", 60}, {"2H", 120}, {"4H", 240}};
  for (const auto& [name, minutes] : known)
    if (name == bar) return minutes;
  return std::nullopt;
}

// Everything is read into locals and stored only at the end, so a scenario that throws leaves the
// market as it was. The clock's settings are not touched.
void Market::load(const nlohmann::json& scenario, std::int64_t now_ms) {
  if (!scenario.is_object()) throw std::runtime_error("scenario: the document must be an object");
  const auto list = scenario.find("instruments");
  if (list == scenario.end() || !list->is_array() || list->empty())
    throw std::runtime_error("scenario: \"instruments\" must be a non-empty list");
  std::vector<Instrument> loaded;
  for (const auto& item : *list) {
    if (!item.is_object() || !item.contains("instId") || !item["instId"].is_string())
      throw std::runtime_error("scenario: every instrument needs a text \"instId\"");
    Instrument instrument;
    instrument.inst_id = item["instId"].get<std::string>();
    if (instrument.inst_id.find('-') == std::string::npos)
      throw std::runtime_error("scenario: instId " + instrument.inst_id + " is not BASE-QUOTE");
    const auto prices = item.find("prices");
    if (prices == item.end() || !prices->is_array() || prices->empty())
      throw std::runtime_error("scenario: " + instrument.inst_id + " needs a non-empty \"prices\" list");
    for (std::size_t i = 0; i < prices->size(); ++i) {
      // Points into the path that is about to grow. That holds because read_minute finishes with
      // it before push_back can move the elements.
      const Minute* previous = instrument.path.empty() ? nullptr : &instrument.path.back();
      instrument.path.push_back(
          read_minute((*prices)[i], previous, instrument.inst_id + " prices[" + std::to_string(i) + "]"));
    }
    if (item.contains("volume")) instrument.volume_per_minute = read_price(item["volume"], instrument.inst_id + " volume");
    instrument.lot_rules = read_lot_rules(item, instrument.inst_id);
    // The id is the key of every lookup, and find stops at the first match, so a second entry of
    // the same id could not be reached.
    if (std::any_of(loaded.begin(), loaded.end(), [&](const Instrument& i) { return i.inst_id == instrument.inst_id; }))
      throw std::runtime_error("scenario: instrument " + instrument.inst_id + " is listed twice");
    loaded.push_back(std::move(instrument));
  }
  std::int64_t start = 0;
  if (scenario.contains("start")) {
    if (!scenario["start"].is_number_integer() || scenario["start"].get<std::int64_t>() < 0)
      throw std::runtime_error("scenario: \"start\" must be a whole number of minutes, 0 or more");
    start = scenario["start"].get<std::int64_t>();
  }
  // The time of path index 0, chosen so that the starting position falls on the current minute: at
  // 12:34:56 with start 30 it is 12:04:00, and index 30 is 12:34. A given "start_ts" replaces it,
  // whatever "start" says.
  std::int64_t start_ts = floor_to(now_ms, kMinuteMs) - start * kMinuteMs;
  if (scenario.contains("start_ts")) {
    if (!scenario["start_ts"].is_number_integer()) throw std::runtime_error("scenario: \"start_ts\" must be milliseconds");
    start_ts = floor_to(scenario["start_ts"].get<std::int64_t>(), kMinuteMs);
  }
  instruments_ = std::move(loaded);
  position_ = start;
  start_ts_ = start_ts;
  // Realtime counting starts over from this moment and position; with the old origin, time from
  // before the load would move the new path.
  realtime_origin_ms_ = now_ms;
  realtime_origin_position_ = position_;
}

// Only a realtime clock divides by step_ms, so only there must it be above 0. The check comes
// before any change.
void Market::set_clock(const ClockConfig& clock, std::int64_t now_ms) {
  if (clock.mode == ClockMode::realtime && clock.step_ms <= 0)
    throw std::runtime_error("clock: step_ms must be above 0");
  // Settles the time passed under the old clock before the origin moves. Otherwise the new step
  // length would apply to it as well: 10 s at 1000 ms are 10 minutes of path, but would become 100
  // at 100 ms.
  catch_up(now_ms);
  clock_ = clock;
  realtime_origin_ms_ = now_ms;
  realtime_origin_position_ = position_;
}

// Without a configured driver, the first instrument whose base is not BTC; if there is none, the
// first instrument, or "" for an empty market.
std::string Market::driver() const {
  if (!clock_.driver.empty()) return clock_.driver;
  for (const auto& instrument : instruments_)
    if (base_coin(instrument.inst_id) != "BTC") return instrument.inst_id;
  return instruments_.empty() ? std::string() : instruments_.front().inst_id;
}

// In step mode a request for the driver moves the position all instruments share, so the others
// move along; requests for them alone change nothing unless the driver is "*". As the step comes
// before the answer, the first answer already shows the minute after "start".
void Market::on_ticker_request(const std::string& inst_id) {
  if (clock_.mode != ClockMode::step) return;
  if (clock_.driver == "*" || inst_id == driver()) advance(1);
}

void Market::catch_up(std::int64_t now_ms) {
  if (clock_.mode != ClockMode::realtime) return;
  // A wall clock set back counts as no time passed, and the position never moves back. Counting
  // from the origin instead of the last call loses no part of a step: with 1000 ms steps, 2500 ms
  // give 2 and 3000 ms give 3.
  std::int64_t elapsed = std::max<std::int64_t>(0, now_ms - realtime_origin_ms_);
  position_ = std::max(position_, realtime_origin_position_ + elapsed / clock_.step_ms);
}

void Market::advance(int steps) {
  if (steps > 0) {
    position_ += steps;
    // The origin moves too, or catch_up would swallow manual steps. From origin 0 at position 5
    // after 5 s of 1000 ms steps, advance(3) gives 8 and origin 3; at 6 s the position is 3 + 6 =
    // 9, where an unmoved origin would leave it at 8.
    realtime_origin_position_ += steps;
  }
}

// The pointer leads into instruments_ and is good only until the next load replaces the list.
const Market::Instrument* Market::find(const std::string& inst_id) const {
  for (const auto& instrument : instruments_)
    if (instrument.inst_id == inst_id) return &instrument;
  return nullptr;
}

// The position may run past the end of a path; that instrument then stays at its last minute while
// longer paths go on. load refuses empty paths and a negative start, so the result is a valid
// index.
std::size_t Market::index_of(const Instrument& instrument) const {
  return static_cast<std::size_t>(std::min<std::int64_t>(position_, static_cast<std::int64_t>(instrument.path.size()) - 1));
}

std::int64_t Market::minute_ts(std::size_t index) const { return start_ts_ + static_cast<std::int64_t>(index) * kMinuteMs; }

bool Market::has(const std::string& inst_id) const { return find(inst_id) != nullptr; }

std::optional<double> Market::price(const std::string& inst_id) const {
  const Instrument* instrument = find(inst_id);
  if (!instrument) return std::nullopt;
  return instrument->path[index_of(*instrument)].close;
}

std::optional<LotRules> Market::lot_rules(const std::string& inst_id) const {
  const Instrument* instrument = find(inst_id);
  if (!instrument) return std::nullopt;
  return instrument->lot_rules;
}

bool Market::set_lot_rules(const std::string& inst_id, const LotRules& rules) {
  for (auto& instrument : instruments_) {
    if (instrument.inst_id != inst_id) continue;
    instrument.lot_rules = rules;
    return true;
  }
  return false;
}

nlohmann::ordered_json Market::instrument_rows(const std::string& inst_id) const {
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const auto& instrument : instruments_)
    if (inst_id.empty() || instrument.inst_id == inst_id) rows.push_back(instrument_row(instrument));
  return rows;
}

// The fields of OKX's spot row. The maximum sizes are those OKX shows for a
// major pair and are not enforced; prices are not rounded to a tick, so the
// tick is the finest one; the pair is listed from minute 0 of its path.
nlohmann::ordered_json Market::instrument_row(const Instrument& instrument) const {
  const std::string& id = instrument.inst_id;
  const std::string unlimited = "999999999999.0000000000000000";
  nlohmann::ordered_json r;
  r["auctionEndTime"] = "";
  r["baseCcy"] = base_coin(id);
  r["ctMult"] = "";
  r["ctType"] = "";
  r["ctVal"] = "";
  r["ctValCcy"] = "";
  r["expTime"] = "";
  r["instFamily"] = "";
  r["instId"] = id;
  r["instType"] = "SPOT";
  r["lever"] = "";  // cash trading only
  r["listTime"] = wire_number(start_ts_);
  r["lotSz"] = instrument.lot_rules.lot_sz;
  r["maxIcebergSz"] = unlimited;
  r["maxLmtAmt"] = "20000000";
  r["maxLmtSz"] = "999999999999";
  r["maxMktAmt"] = "1000000";
  r["maxMktSz"] = "1000000";
  r["maxStopSz"] = "1000000";
  r["maxTriggerSz"] = unlimited;
  r["maxTwapSz"] = unlimited;
  r["minSz"] = instrument.lot_rules.min_sz;
  r["optType"] = "";
  // Everything after the first hyphen, which load has made sure exists: "BTC-USDT" gives "USDT".
  r["quoteCcy"] = id.substr(id.find('-') + 1);
  r["ruleType"] = "normal";
  r["settleCcy"] = "";
  r["state"] = "live";
  r["stk"] = "";
  r["tickSz"] = "0.00000001";
  r["uly"] = "";
  return r;
}

std::vector<Bar> Market::bars(const std::string& inst_id, int minutes) const {
  std::vector<Bar> result;
  const Instrument* instrument = find(inst_id);
  if (!instrument || minutes <= 0) return result;
  const std::size_t last = index_of(*instrument);
  // Compares before subtracting, as the unsigned difference would wrap on a short path. With last
  // = 2000 the window is 561 to 2000, which is 1440 minutes.
  const std::size_t first = last + 1 > kServedMinutes ? last + 1 - kServedMinutes : 0;
  const std::int64_t width = static_cast<std::int64_t>(minutes) * kMinuteMs;
  for (std::size_t i = first; i <= last; ++i) {
    const Minute& m = instrument->path[i];
    // Candles are aligned to the epoch, not to the path's start, so the oldest may be partial:
    // 5-minute candles of a path from 12:07 begin with one stamped 12:05 that holds only 12:07 to
    // 12:09.
    const std::int64_t bucket = floor_to(minute_ts(i), width);
    const double volume = instrument->volume_per_minute;
    // Minutes come in rising time, so comparing with the last bar is enough. The bar keeps the
    // open of its first minute and takes the close of each later one.
    if (result.empty() || result.back().ts != bucket) {
      result.push_back(Bar{bucket, m.open, m.high, m.low, m.close, volume, volume * m.close, true});
    } else {
      Bar& bar = result.back();
      bar.high = std::max(bar.high, m.high);
      bar.low = std::min(bar.low, m.low);
      bar.close = m.close;
      bar.volume += volume;
      // Each minute's volume is valued at its own close: 10 coins at 100 and 10 at 103 add up to
      // 2030.
      bar.quote_volume += volume * m.close;
    }
  }
  // The newest candle holds the current minute and counts as still open, even when that minute is
  // the last of its width.
  if (!result.empty()) result.back().confirmed = false;
  std::reverse(result.begin(), result.end());
  return result;
}

// Gives JSON null for an unknown instrument, so a caller must test for that before using the
// fields.
nlohmann::ordered_json Market::ticker(const std::string& inst_id, std::int64_t now_ms) const {
  const Instrument* instrument = find(inst_id);
  if (!instrument) return nullptr;
  const std::size_t last = index_of(*instrument);
  const std::size_t first = last + 1 > kServedMinutes ? last + 1 - kServedMinutes : 0;
  double high = 0.0, low = 0.0, volume = 0.0, quote_volume = 0.0;
  for (std::size_t i = first; i <= last; ++i) {
    const Minute& m = instrument->path[i];
    // The first minute seeds both extremes; starting from 0.0, low would stay 0.
    high = i == first ? m.high : std::max(high, m.high);
    low = i == first ? m.low : std::min(low, m.low);
    volume += instrument->volume_per_minute;
    quote_volume += instrument->volume_per_minute * m.close;
  }
  // The open of the first minute of the current day, UTC and UTC+8.
  auto start_of_day_open = [&](std::int64_t offset_ms) {
    // The offset puts local midnight on a multiple of a day and is then taken off again: 20:00 UTC
    // is 04:00 at UTC+8, whose day began at 16:00 UTC. If the day began before the window, the
    // window's first open is used.
    const std::int64_t day_start = floor_to(minute_ts(last) + offset_ms, 86'400'000) - offset_ms;
    for (std::size_t i = first; i <= last; ++i)
      if (minute_ts(i) >= day_start) return instrument->path[i].open;
    return instrument->path[last].open;
  };
  const double price = instrument->path[last].close;
  // ordered_json keeps the fields in the order they are assigned here, where plain nlohmann::json
  // would sort them by name.
  nlohmann::ordered_json t;
  t["instType"] = "SPOT";
  t["instId"] = inst_id;
  t["last"] = wire_number(price);
  t["lastSz"] = wire_number(instrument->volume_per_minute / 10.0);
  t["askPx"] = wire_number(price);
  t["askSz"] = "1";
  t["bidPx"] = wire_number(price);
  t["bidSz"] = "1";
  t["open24h"] = wire_number(instrument->path[first].open);
  t["high24h"] = wire_number(high);
  t["low24h"] = wire_number(low);
  t["volCcy24h"] = wire_number(quote_volume);
  t["vol24h"] = wire_number(volume);
  // The caller's time, not that of the path's minute; the two drift apart when the path is
  // stepped.
  t["ts"] = wire_number(now_ms);
  t["sodUtc0"] = wire_number(start_of_day_open(0));
  t["sodUtc8"] = wire_number(start_of_day_open(8 * 3'600'000));
  return t;
}

}  // namespace zarner::local_okx
