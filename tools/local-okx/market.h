// The scenario's market: per instrument a path of one-minute prices, one shared
// position along it that a step or realtime clock moves, and the ticker and
// candles OKX would serve at that position.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "local_okx.h"
#include "lot_size.h"

namespace zarner::local_okx {

struct Minute {
  double open = 0, high = 0, low = 0, close = 0;
};

// One candle of any width.
struct Bar {
  std::int64_t ts = 0;  // milliseconds of its first minute
  double open = 0, high = 0, low = 0, close = 0;
  double volume = 0;        // base coin
  double quote_volume = 0;  // quote coin
  bool confirmed = true;
};

class Market {
 public:
  // Reads "instruments" (with each one's lot rules), "start" and "start_ts"
  // of a scenario document.
  // Throws std::runtime_error on a malformed one.
  void load(const nlohmann::json& scenario, std::int64_t now_ms);

  void set_clock(const ClockConfig& clock, std::int64_t now_ms);
  // Called for every ticker request before it is answered.
  void on_ticker_request(const std::string& inst_id);
  // Brings a realtime clock up to the wall clock.
  void catch_up(std::int64_t now_ms);
  void advance(int steps);

  bool has(const std::string& inst_id) const;
  std::optional<double> price(const std::string& inst_id) const;
  std::optional<LotRules> lot_rules(const std::string& inst_id) const;
  // Replaces an instrument's lot rules (texts already checked); false for an
  // unknown instrument.
  bool set_lot_rules(const std::string& inst_id, const LotRules& rules);
  // The rows of GET /api/v5/public/instruments: every instrument's, or the one
  // of inst_id (none when it is unknown).
  nlohmann::ordered_json instrument_rows(const std::string& inst_id = "") const;
  // The ticker record with OKX's sixteen fields.
  nlohmann::ordered_json ticker(const std::string& inst_id, std::int64_t now_ms) const;
  // Bars of `minutes` width up to the current position, newest first, the
  // newest unconfirmed; at most the latest 1440 minutes are used.
  std::vector<Bar> bars(const std::string& inst_id, int minutes) const;

 private:
  struct Instrument {
    std::string inst_id;
    std::vector<Minute> path;
    double volume_per_minute = 10.0;
    LotRules lot_rules;
  };
  const Instrument* find(const std::string& inst_id) const;
  nlohmann::ordered_json instrument_row(const Instrument& instrument) const;
  std::size_t index_of(const Instrument& instrument) const;
  std::int64_t minute_ts(std::size_t index) const;
  std::string driver() const;

  std::vector<Instrument> instruments_;
  std::int64_t position_ = 0;
  std::int64_t start_ts_ = 0;
  ClockConfig clock_;
  std::int64_t realtime_origin_ms_ = 0;
  std::int64_t realtime_origin_position_ = 0;
};

// Minutes of a bar name such as "1m", "15m", "1H"; nothing for an unknown one.
std::optional<int> bar_minutes(const std::string& bar);

}  // namespace zarner::local_okx
