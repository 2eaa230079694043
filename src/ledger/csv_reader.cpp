// The reader works byte by byte on the stream buffer: rows may span lines
// inside quotes, and each finished row is checked to be valid UTF-8.
#include "ledger/csv_reader.h"

#include <streambuf>

#include "common/errors.h"

namespace zarner {
namespace {

constexpr int kEnd = std::char_traits<char>::eof();

// Length of the UTF-8 sequence at text[i], or 0 when it is not well formed
// (overlong forms, surrogates and values above U+10FFFF included).
std::size_t utf8_sequence_length(const std::string& text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

bool valid_utf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8_sequence_length(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

bool is_line_end(int c) { return c == '\r' || c == '\n'; }

}  // namespace

CsvReader::CsvReader(std::istream& in) : in_(in) {}

std::optional<std::vector<std::string>> CsvReader::next_row() {
  std::streambuf* buf = in_.rdbuf();
  if (buf == nullptr) throw FileError("CSV stream has no buffer");
  enum class State { field_start, unquoted, quoted, after_quote };
  for (;;) {
    std::vector<std::string> fields;
    std::string field;
    State state = State::field_start;
    bool blank = true;
    int c = buf->sbumpc();
    for (; c != kEnd; c = buf->sbumpc()) {
      if (state == State::quoted) {
        if (c != '"') {
          field.push_back(static_cast<char>(c));
        } else if (buf->sgetc() == '"') {
          buf->sbumpc();
          field.push_back('"');
        } else {
          state = State::after_quote;
        }
        continue;
      }
      if (is_line_end(c)) {
        if (c == '\r' && buf->sgetc() == '\n') buf->sbumpc();
        break;
      }
      blank = false;
      if (c == ',') {
        fields.push_back(std::move(field));
        field.clear();
        state = State::field_start;
      } else if (c == '"' && state == State::field_start) {
        state = State::quoted;
      } else {
        // A quote inside an unquoted field, or text after a closing quote,
        // is kept as it stands.
        field.push_back(static_cast<char>(c));
        state = State::unquoted;
      }
    }
    if (in_.bad()) throw FileError("CSV stream read failed");
    if (state == State::quoted) throw ParseError("CSV quoted field is never closed");
    if (blank && state == State::field_start) {
      if (c == kEnd) return std::nullopt;
      ++row_number_;
      continue;  // a blank line is no row
    }
    ++row_number_;
    fields.push_back(std::move(field));
    for (const std::string& f : fields) {
      if (!valid_utf8(f)) {
        throw ParseError("CSV row " + std::to_string(row_number_) + " is not valid UTF-8");
      }
    }
    return fields;
  }
}

CsvTable::CsvTable(std::istream& in) : reader_(in) {
  std::optional<std::vector<std::string>> header = reader_.next_row();
  if (!header) return;
  has_header_ = true;
  for (std::size_t i = 0; i < header->size(); ++i) columns_[(*header)[i]] = i;
}

bool CsvTable::next() {
  if (!has_header_) return false;
  std::optional<std::vector<std::string>> row = reader_.next_row();
  if (!row) return false;
  row_ = std::move(*row);
  return true;
}

std::optional<std::string> CsvTable::field(const std::string& name) const {
  const auto it = columns_.find(name);
  if (it == columns_.end() || it->second >= row_.size()) return std::nullopt;
  return row_[it->second];
}

}  // namespace zarner
