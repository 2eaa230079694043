// The built bot in dry run against the local exchange's small market, with a
// settings file of its own in a fresh home folder and a fresh working folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/bot_process.h"
#include "support/local_exchange.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace zarner::test {

class BotFixture : public testing::Test {
 protected:
  // The process spec of the bot; `extra` settings go into its settings file.
  ProcessSpec bot(const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> settings = {
        {"OKX_BASE_URL", exchange_.base_url()},
        {"ZARN_COINS", "ETH-USDT"},
        {"ZARN_SCAN_SECONDS", "60"},
    };
    for (const auto& [key, value] : extra) settings[key] = value;
    return bot_process(home(), work(), settings);
  }

  std::filesystem::path home() const { return dir_.path() / "home"; }
  std::filesystem::path work() const { return dir_.path() / "work"; }
  std::filesystem::path db() const { return work() / "data" / "zarner.db"; }

  TempDir dir_;
  LocalExchange exchange_;
};

}  // namespace zarner::test
