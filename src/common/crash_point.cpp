// The variable is read once, at the first point reached; each point counts its
// own passes so that "NAME:N" can pick a later one.
#include "common/crash_point.h"

#include <map>
#include <optional>
#include <string>

#include "common/platform.h"

namespace zarner {
namespace {

struct Selection {
  std::string name;
  long pass = 1;
};

std::optional<Selection> read_selection() {
  const std::optional<std::string> text = get_env("ZARNER_CRASH_POINT");
  if (!text || text->empty()) return std::nullopt;
  Selection selection{*text, 1};
  if (const auto colon = text->find(':'); colon != std::string::npos) {
    selection.name = text->substr(0, colon);
    try {
      selection.pass = std::stol(text->substr(colon + 1));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return selection;
}

}  // namespace

void crash_point(const char* name) {
  static const std::optional<Selection> selection = read_selection();
  if (!selection || selection->name != name) return;
  static long passes = 0;
  if (++passes == selection->pass) kill_process_now();
}

}  // namespace zarner
