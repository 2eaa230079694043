// The parse rules of settings texts: decimal, whole number, switch, strict
// switch, text, trimmed lower-case text and pair list. The number rules fail
// with ParseError; the others never fail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zarner {

// ASCII white space: blanks, tabs, line ends, \v, \f and \x1c to \x1f.
bool is_space(char c);
// The text with ASCII white space at both ends removed.
std::string trim(std::string_view text);
// The text with white space at both ends removed, counting as white space the
// ASCII kind and, as UTF-8, the non-ASCII white space of Unicode (U+0085,
// U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
// This is the white space that the number rules, the trimmed lower-case text
// and the pair list ignore, so a value pasted with a no-break space reads.
std::string trim_unicode(std::string_view text);
std::string lower(std::string_view text);

// Optional sign, digits with at most one point, optional exponent; or inf,
// infinity, nan in any case; single underscores between digits; white space
// around ignored. "1e400" reads as inf. Throws ParseError naming `what`.
double parse_decimal(std::string_view text, std::string_view what = "value");

// Optional sign and decimal digits (single underscores between digits); a
// 64-bit overflow fails. Throws ParseError naming `what`.
std::int64_t parse_whole(std::string_view text, std::string_view what = "value");

// On for "y", "true", "1", "on", "yes" (lower-cased, not trimmed).
bool parse_switch(std::string_view text);

// On only for "true" (lower-cased, not trimmed).
bool parse_strict_switch(std::string_view text);

std::string parse_trimmed_lower(std::string_view text);

// Trimmed, split at commas, each piece trimmed and upper-cased, empty pieces dropped.
std::vector<std::string> parse_pair_list(std::string_view text);

// Reads a number from a stored or received text the decimal way; no throw.
bool try_parse_decimal(std::string_view text, double& out);

}  // namespace zarner
