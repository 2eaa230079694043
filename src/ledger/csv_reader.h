// A small CSV reader for the trade ledger's dialect: comma separator,
// double-quote quoting with doubled inner quotes, CR LF, LF or CR row ends,
// line breaks kept inside quoted fields, UTF-8 text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zarner {

// Reads the stream in blocks and hands out each row's fields as views into
// its buffer, so a long file costs no allocation per row or field.
class CsvReader {
 public:
  explicit CsvReader(std::istream& in);

  // The next row's fields; blank lines are skipped; false at the end. The
  // views stay valid until the next call.
  // Throws ParseError for a row that is not valid UTF-8, for a quoted field
  // that the file never closes, and FileError when the stream fails.
  bool next_row(std::vector<std::string_view>& fields);

  // The same, with the fields copied; nothing at the end.
  std::optional<std::vector<std::string>> next_row();

 private:
  enum class Parse { row, blank, need_more, end };
  Parse parse_row(std::vector<std::string_view>& fields);
  bool parse_field(std::size_t& i, std::vector<std::string_view>& fields);
  bool parse_quoted(std::size_t& i, std::vector<std::string_view>& fields);
  std::string& scratch_field();
  // Appends the next block of the stream to the buffer; false at its end.
  // A stream that fails makes it throw FileError once the bytes read before
  // the failure are used up.
  bool read_more();

  std::istream& in_;
  std::string buf_;
  std::size_t pos_ = 0;
  bool at_end_ = false;
  bool read_failed_ = false;
  // Fields whose text differs from the file's bytes (doubled quotes, text
  // after a closing quote); a deque keeps earlier views valid as it grows.
  std::deque<std::string> scratch_;
  std::size_t scratch_used_ = 0;
  std::int64_t row_number_ = 0;
};

// Rows looked up by the names of the first row.
class CsvTable {
 public:
  explicit CsvTable(std::istream& in);

  // Advances to the next data row; false at the end (or with no header).
  bool next();
  // The position of `name` in the header (the last one when a name repeats);
  // nothing when the header lacks it.
  std::optional<std::size_t> column(std::string_view name) const;
  // The current row's field at `column`; nothing when the column is absent
  // or the row is shorter than the header. Valid until the next call of next().
  std::optional<std::string_view> field(std::optional<std::size_t> column) const;
  // The current row's field under `name`, as field(column(name)).
  std::optional<std::string> field(const std::string& name) const;

 private:
  CsvReader reader_;
  std::unordered_map<std::string, std::size_t> columns_;
  std::vector<std::string_view> row_;
  bool has_header_ = false;
};

}  // namespace zarner
