// One unbuffered write per line, so lines from one process never interleave
// mid-line and nothing of a failed line stays behind in a buffer to reappear
// in front of the next one.
#include "common/console.h"

#include <cerrno>
#include <string>
#include <system_error>

#include "common/errors.h"
#include "common/interrupt.h"
#include "common/platform.h"

namespace zarner {
namespace {

enum class OnStop { throw_interrupted, give_up };

// Writes the whole line; returns 0, or the errno of the write that failed.
// A write cut short by a signal is resumed unless a stop was requested.
int write_line(StdStream stream, std::string_view text, OnStop on_stop) {
  std::string line(text);
  line.push_back('\n');
  std::string_view rest = line;
  while (!rest.empty()) {
    errno = 0;
    const long written = write_std_stream(stream, rest.data(), rest.size());
    if (written > 0) {
      rest.remove_prefix(static_cast<std::size_t>(written));
      if (rest.empty()) break;
    } else if (written == 0 || errno != EINTR) {
      return written == 0 || errno == 0 ? EIO : errno;
    }
    if (interrupt_requested()) {
      if (on_stop == OnStop::throw_interrupted) throw Interrupted{};
      return EINTR;
    }
  }
  return 0;
}

}  // namespace

void console_line(std::string_view text) {
  const int error = write_line(StdStream::output, text, OnStop::throw_interrupted);
  if (error != 0) {
    throw ConsoleError("cannot write to standard output: " + std::generic_category().message(error));
  }
}

void error_line(std::string_view text) noexcept {
  try {
    write_line(StdStream::error, text, OnStop::give_up);
  } catch (...) {
    // Out of memory for the line: nothing more can be reported.
  }
}

}  // namespace zarner
