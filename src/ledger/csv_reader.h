// A small CSV reader for the trade ledger's dialect: comma separator,
// double-quote quoting with doubled inner quotes, CR LF, LF or CR row ends,
// line breaks kept inside quoted fields, UTF-8 text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zarner {

class CsvReader {
 public:
  explicit CsvReader(std::istream& in);

  // The next row's fields; blank lines are skipped; nothing at the end.
  // Throws ParseError for a row that is not valid UTF-8, for a quoted field
  // that the file never closes, and FileError when the stream fails.
  std::optional<std::vector<std::string>> next_row();

 private:
  std::istream& in_;
  std::int64_t row_number_ = 0;
};

// Rows looked up by the names of the first row.
class CsvTable {
 public:
  explicit CsvTable(std::istream& in);

  // Advances to the next data row; false at the end (or with no header).
  bool next();
  // The current row's field under `name`; nothing when the header lacks the
  // name or the row is shorter than the header.
  std::optional<std::string> field(const std::string& name) const;

 private:
  CsvReader reader_;
  std::unordered_map<std::string, std::size_t> columns_;
  std::vector<std::string> row_;
  bool has_header_ = false;
};

}  // namespace zarner
