// The start order, then main. Every failure before main ends the program with
// one line on standard error and exit status 1; nothing reaches standard output.
#include "app/program.h"

#include <exception>
#include <string>

#include "accountant/accountant_settings.h"
#include "common/console.h"
#include "common/interrupt.h"
#include "common/platform.h"
#include "app/app_paths.h"
#include "app/load_settings.h"
#include "app/zarner_main.h"

namespace zarner {
namespace {

void start() {
  load_accountant();
  throw_if_interrupted();
  load_app_paths();
  throw_if_interrupted();
  load_settings();
  throw_if_interrupted();
}

// Names the settings file without creating anything; the rule itself when no
// home folder can be named.
std::string settings_file_text() {
  try {
    return (_user_root() / ".env").string();
  } catch (const std::exception&) {
    return ".env in LOCALAPPDATA/Zarner, else APPDATA/Zarner, else ~/.zarner";
  }
}

}  // namespace

int run_program(int argc) {
  // Before anything is created: the user folder holds the settings file with
  // the API secret, and the store, the ledger and the reports hold the
  // account's trades; what the bot makes is its owner's only.
  make_created_files_private();
  if (argc > 1) {
    error_line("usage: zarner (takes no arguments; its settings are read from " + settings_file_text() + ")");
    return kUsageExitStatus;
  }
  install_interrupt_handler();
  try {
    start();
    return zarner_main();
  } catch (const Interrupted&) {
    error_line("Interrupted by user before the main loop.");
  } catch (const std::exception& e) {
    error_line(e.what());
  }
  return 1;
}

}  // namespace zarner
