// The parse rules of settings texts: decimal, whole number, switch, strict
// switch, text, trimmed lower-case text and pair list. The number rules fail
// with ParseError; the others never fail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zarner {

// ASCII white space as the settings rules count it.
bool is_space(char c);
std::string trim(std::string_view text);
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
