// One fwrite per line, so lines from one process never interleave mid-line.
#include "common/console.h"

#include <cstdio>
#include <string>

namespace zarner {
namespace {

void write_line(std::FILE* stream, std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

}  // namespace

void console_line(std::string_view text) { write_line(stdout, text); }

void error_line(std::string_view text) { write_line(stderr, text); }

}  // namespace zarner
