// The reader parses rows straight out of a block buffer: a row that runs past
// the buffer's end is parsed again once the next block is in. Each finished
// row is checked to be valid UTF-8.
#include "ledger/csv_reader.h"

#include <algorithm>
#include <array>
#include <streambuf>

#include "common/errors.h"
#include "common/utf8.h"

namespace zarner {
namespace {

constexpr std::size_t kBlockSize = 64 * 1024;

// The bytes that end an unquoted field: the separator and the two line ends.
constexpr std::array<bool, 256> kEndsField = [] {
  std::array<bool, 256> table{};
  table[static_cast<unsigned char>(',')] = true;
  table[static_cast<unsigned char>('\r')] = true;
  table[static_cast<unsigned char>('\n')] = true;
  return table;
}();

bool ends_field(char c) { return kEndsField[static_cast<unsigned char>(c)]; }

// The index of the first byte from `i` on that ends an unquoted field, or
// the text's size.
std::size_t find_field_end(std::string_view text, std::size_t i) {
  while (i < text.size() && !ends_field(text[i])) ++i;
  return i;
}

}  // namespace

CsvReader::CsvReader(std::istream& in) : in_(in) {}

bool CsvReader::read_more() {
  if (read_failed_) throw FileError("CSV stream read failed");
  std::streambuf* source = in_.rdbuf();
  if (source == nullptr) throw FileError("CSV stream has no buffer");
  if (pos_ > 0) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  // A row longer than a block doubles the read, so it is parsed again only a
  // few times.
  const std::size_t want = std::max(kBlockSize, buf_.size());
  const std::size_t old_size = buf_.size();
  buf_.resize(old_size + want);
  std::size_t got = 0;
  try {
    while (got < want) {
      const std::streamsize ready = source->in_avail();
      if (ready > 0) {
        const auto take = static_cast<std::streamsize>(
            std::min(static_cast<std::size_t>(ready), want - got));
        got += static_cast<std::size_t>(source->sgetn(buf_.data() + old_size + got, take));
      } else if (source->sgetc() == std::char_traits<char>::eof()) {
        at_end_ = true;
        break;
      }
    }
  } catch (const std::exception&) {
    // The rows read before the failure still count; the failure is raised
    // when the reader needs the bytes that never came.
    read_failed_ = true;
  }
  buf_.resize(old_size + got);
  if (read_failed_ && got == 0) throw FileError("CSV stream read failed");
  return got > 0;
}

std::string& CsvReader::scratch_field() {
  if (scratch_used_ == scratch_.size()) scratch_.emplace_back();
  std::string& text = scratch_[scratch_used_++];
  text.clear();
  return text;
}

// A quoted field from the opening quote at `i`; false when the buffer ends
// before the field does. Text after the closing quote is kept as it stands.
bool CsvReader::parse_quoted(std::size_t& i, std::vector<std::string_view>& fields) {
  const std::size_t open = i + 1;
  std::size_t close = buf_.find('"', open);
  if (close == std::string::npos) {
    if (!at_end_) return false;
    throw ParseError("CSV quoted field is never closed");
  }
  const std::string_view text(buf_);
  if (close + 1 == buf_.size() || ends_field(buf_[close + 1])) {
    if (close + 1 == buf_.size() && !at_end_) return false;
    fields.push_back(text.substr(open, close - open));
    i = close + 1;
    return true;
  }
  std::string& field = scratch_field();
  std::size_t k = open;
  for (;;) {
    close = buf_.find('"', k);
    if (close == std::string::npos) {
      if (!at_end_) return false;
      throw ParseError("CSV quoted field is never closed");
    }
    field.append(text.substr(k, close - k));
    if (close + 1 == buf_.size() && !at_end_) return false;
    if (close + 1 < buf_.size() && buf_[close + 1] == '"') {
      field.push_back('"');
      k = close + 2;
      continue;
    }
    k = close + 1;
    break;
  }
  const std::size_t end = find_field_end(buf_, k);
  field.append(text.substr(k, end - k));
  fields.push_back(field);
  i = end;
  return true;
}

// One field from `i`, leaving `i` on the character after it.
bool CsvReader::parse_field(std::size_t& i, std::vector<std::string_view>& fields) {
  if (i < buf_.size() && buf_[i] == '"') return parse_quoted(i, fields);
  const std::size_t end = find_field_end(buf_, i);
  fields.push_back(std::string_view(buf_).substr(i, end - i));
  i = end;
  return true;
}

CsvReader::Parse CsvReader::parse_row(std::vector<std::string_view>& fields) {
  fields.clear();
  scratch_used_ = 0;
  const std::size_t start = pos_;
  std::size_t i = start;
  if (i == buf_.size()) return at_end_ ? Parse::end : Parse::need_more;
  const bool blank = buf_[i] == '\r' || buf_[i] == '\n';
  if (!blank) {
    for (;;) {
      if (!parse_field(i, fields)) return Parse::need_more;
      if (i == buf_.size()) {
        if (!at_end_) return Parse::need_more;
        break;
      }
      if (buf_[i] != ',') break;
      ++i;
    }
  }
  const std::size_t content_end = i;
  if (i < buf_.size()) {  // on a line end
    if (buf_[i] == '\r') {
      if (i + 1 == buf_.size() && !at_end_) return Parse::need_more;
      if (i + 1 < buf_.size() && buf_[i + 1] == '\n') ++i;
    }
    ++i;
  }
  ++row_number_;
  // Separators and quotes are ASCII and never part of a multi-byte
  // character, so checking the row's raw bytes whole checks every field.
  if (!blank && !valid_utf8(std::string_view(buf_).substr(start, content_end - start))) {
    throw ParseError("CSV row " + std::to_string(row_number_) + " is not valid UTF-8");
  }
  pos_ = i;
  return blank ? Parse::blank : Parse::row;
}

bool CsvReader::next_row(std::vector<std::string_view>& fields) {
  for (;;) {
    switch (parse_row(fields)) {
      case Parse::row:
        return true;
      case Parse::blank:
        continue;  // a blank line is no row
      case Parse::end:
        return false;
      case Parse::need_more:
        read_more();
        continue;
    }
  }
}

std::optional<std::vector<std::string>> CsvReader::next_row() {
  std::vector<std::string_view> views;
  if (!next_row(views)) return std::nullopt;
  return std::vector<std::string>(views.begin(), views.end());
}

CsvTable::CsvTable(std::istream& in) : reader_(in) {
  if (!reader_.next_row(row_)) return;
  has_header_ = true;
  for (std::size_t i = 0; i < row_.size(); ++i) columns_[std::string(row_[i])] = i;
  row_.clear();
}

bool CsvTable::next() { return has_header_ && reader_.next_row(row_); }

std::optional<std::size_t> CsvTable::column(std::string_view name) const {
  const auto it = columns_.find(std::string(name));
  if (it == columns_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string_view> CsvTable::field(std::optional<std::size_t> column) const {
  if (!column || *column >= row_.size()) return std::nullopt;
  return row_[*column];
}

std::optional<std::string> CsvTable::field(const std::string& name) const {
  const std::optional<std::string_view> text = field(column(name));
  if (!text) return std::nullopt;
  return std::string(*text);
}

}  // namespace zarner
