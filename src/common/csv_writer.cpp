// The append opens the file once, in binary mode so CR LF is written as is,
// looks at its size and last byte there, and writes what is due with one
// fwrite followed by a flush.
#include "common/csv_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/errors.h"
#include "common/value_excerpt.h"

namespace zarner {
namespace {

constexpr const char* kRowEnd = "\r\n";

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

[[noreturn]] void throw_file_error(const std::string& verb, const std::string& what, const std::string& path,
                                   int err) {
  throw FileError(verb + " " + what + " " + value_excerpt(path) + ": " + std::strerror(err));
}

// What the file's end asks for before a new row: the header for an empty
// file, a row end after a cut-off row, nothing otherwise.
std::string prefix_for(std::FILE* file, const std::string& header, const std::string& what,
                       const std::string& path) {
  if (std::fseek(file, 0, SEEK_END) != 0) throw_file_error("cannot read", what, path, errno);
  const long size = std::ftell(file);
  if (size < 0) throw_file_error("cannot read", what, path, errno);
  if (size == 0) return header;
  if (std::fseek(file, -1, SEEK_END) != 0) throw_file_error("cannot read", what, path, errno);
  const int last = std::fgetc(file);
  if (last == EOF) throw_file_error("cannot read", what, path, errno);
  return last == '\n' ? std::string() : std::string(kRowEnd);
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

std::string csv_row(const std::vector<std::string>& fields) {
  std::string row;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) row += ',';
    row += csv_field(fields[i]);
  }
  return row + kRowEnd;
}

void append_csv_row(const std::string& path, const std::string& header, const std::string& row,
                    const std::string& what) {
  // "a+b": reads anywhere, every write goes to the end, the file is created
  // when missing.
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "a+b"));
  if (!file) throw_file_error("cannot open", what, path, errno);
  const std::string bytes = prefix_for(file.get(), header, what, path) + row;
  // Switching from reading to writing needs a positioning call in between.
  if (std::fseek(file.get(), 0, SEEK_END) != 0) throw_file_error("cannot write", what, path, errno);
  const bool written =
      std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size() && std::fflush(file.get()) == 0;
  const int write_errno = errno;
  if (!written) throw_file_error("cannot write", what, path, write_errno);
  if (std::fclose(file.release()) != 0) throw_file_error("cannot close", what, path, errno);
}

}  // namespace zarner
