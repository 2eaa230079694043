// A line grammar kept deliberately small: what a user writes by hand in a .env
// file, and nothing that could run or expand anything.
#include "app/env_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "common/console.h"
#include "common/errors.h"
#include "common/parse_rules.h"
#include "common/platform.h"

namespace zarner {
namespace {

// Plain ASCII ranges keep the answer independent of the locale. A digit is refused only in first
// place: A1 is a key, 1A is not.
bool is_key_char(char c, bool first) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (!first && c >= '0' && c <= '9');
}

bool valid_key(std::string_view key) {
  if (key.empty()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    if (!is_key_char(key[i], i == 0)) return false;
  }
  return true;
}

// After a closing quote only blanks or a comment may follow.
bool only_comment_left(std::string_view rest) {
  std::string t = trim(rest);
  return t.empty() || t[0] == '#';
}

// Expects v[0] to be the opening quote. The next single quote closes the value, with no way to
// escape one: 'it's' leaves s' behind and makes the line malformed.
std::optional<std::string> single_quoted(std::string_view v) {
  size_t close = v.find('\'', 1);
  if (close == std::string_view::npos || !only_comment_left(v.substr(close + 1))) return std::nullopt;
  return std::string(v.substr(1, close - 1));
}

// Expects v[0] to be the opening quote, and copies up to the first unescaped one.
std::optional<std::string> double_quoted(std::string_view v) {
  std::string out;
  for (size_t i = 1; i < v.size(); ++i) {
    char c = v[i];
    if (c == '"') {
      if (!only_comment_left(v.substr(i + 1))) return std::nullopt;
      return out;
    }
    if (c == '\\' && i + 1 < v.size()) {
      char n = v[i + 1];
      // Any other backslash stays as written: "C:\temp" keeps both characters of \t, while
      // "C:\new" gets a line feed in place of \n.
      if (n == 'n' || n == '"' || n == '\\') {
        out.push_back(n == 'n' ? '\n' : n);
        ++i;
        continue;
      }
    }
    out.push_back(c);
  }
  return std::nullopt;  // no closing quote
}

// The scan starts at 1 because a '#' counts as a comment only after a blank: a#b # note gives a#b,
// and a value that begins with '#' is kept whole.
std::string unquoted(std::string_view v) {
  for (size_t i = 1; i < v.size(); ++i) {
    if (v[i] == '#' && is_space(v[i - 1])) {
      v = v.substr(0, i);
      break;
    }
  }
  return trim(v);
}

// Returns nothing for a malformed line, which differs from an empty value: KEY= is a valid entry.
std::optional<std::pair<std::string, std::string>> parse_line(std::string_view line) {
  std::string body = trim(line);
  // A view into `body`, which must therefore outlive it; `v` depends on `value_text` in the same
  // way.
  std::string_view rest = body;
  // The blank after the word is required, so exported=1 and export=1 keep their full keys.
  if (rest.rfind("export", 0) == 0 && rest.size() > 6 && is_space(rest[6])) {
    rest.remove_prefix(7);
  }
  // Only the first '=' splits the line, so a value may hold more of them: A=b=c gives b=c.
  size_t eq = rest.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::string key = trim(rest.substr(0, eq));
  if (!valid_key(key)) return std::nullopt;
  std::string value_text = trim(rest.substr(eq + 1));
  std::string_view v = value_text;
  std::optional<std::string> value;
  if (!v.empty() && v[0] == '\'') {
    value = single_quoted(v);
  } else if (!v.empty() && v[0] == '"') {
    value = double_quoted(v);
  } else {
    value = unquoted(v);
  }
  if (!value) return std::nullopt;
  return std::make_pair(key, *value);
}

}  // namespace

EnvFileEntries parse_env_text(std::string_view text) {
  // Left in place, the mark would become part of the first key and make that line malformed.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  EnvFileEntries result;
  int number = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // May step past the end of the text, which ends the loop; a final line feed therefore adds no
    // extra line.
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Tested before the comment check, so a NUL inside a comment line is listed too.
    if (line.find('\0') != std::string_view::npos) {
      result.nul_lines.push_back(number);
      continue;
    }
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    if (auto entry = parse_line(line)) {
      result.entries.push_back(std::move(*entry));
    } else {
      result.malformed_lines.push_back(number);
    }
  }
  return result;
}

void apply_env_file(const std::filesystem::path& path) {
  std::error_code ec;
  // Opening a folder as a stream can succeed on some systems, so it is ruled out by name first.
  if (std::filesystem::is_directory(path, ec)) throw FileError("cannot read settings file " + path.string() + ": it is a folder");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileError("cannot read settings file " + path.string() + ": " + std::strerror(errno));
  std::ostringstream buf;
  buf << in.rdbuf();
  // Only a read error counts. An empty file sets the fail bit of `buf`, not of `in`, and passes as
  // a file without entries.
  if (in.bad()) throw FileError("cannot read settings file " + path.string());
  EnvFileEntries parsed = parse_env_text(buf.str());
  if (!parsed.nul_lines.empty()) {
    throw ConfigError("settings file " + path.string() + " line " + std::to_string(parsed.nul_lines.front()) +
                      " holds a NUL byte, which would cut its value short");
  }
  for (int line : parsed.malformed_lines) {
    error_line("[CONFIG WARNING] settings file line " + std::to_string(line) + " skipped: not a KEY=VALUE line");
  }
  for (const auto& [key, value] : parsed.entries) set_env(key, value);
}

}  // namespace zarner
