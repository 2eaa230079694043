// How a JSON value is written inside an exchange error message: maps and lists
// with their entries in order, texts in quotes, True/False/None for the literals.
#pragma once

#include <string>
#include <string_view>

#include "common/answer_document.h"

namespace zarner {

// {'code': '51000', 'data': []} for the document {"code":"51000","data":[]}; a text
// longer than 1000 characters is cut there and ends in "...".
std::string display_text(const AnswerDocument& value);

// A text quoted as inside a display text: 'abc', or "it's" when it holds a
// single quote and no double quote; backslashes and control characters escaped
// (C1 and the line separators too, as \x85 and \u2028; a byte that is not
// UTF-8 as \xff), so the text never breaks a line.
std::string display_text(std::string_view text);

}  // namespace zarner
