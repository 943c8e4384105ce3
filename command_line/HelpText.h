// The layout of a program's --help: a row of a name and its help, wrapped
// in a column, and lines set under a column as they are.
#pragma once

#include <cstddef>
#include <string>

namespace vexa::command_line {

// The width a help text is wrapped to, for an 80-column terminal.
constexpr size_t kHelpWidth = 79;

// "  LEFT", then TEXT from `column` on: each of its lines (a line end in it
// starts a new one) wrapped between words within `width`. A LEFT too wide
// for the column puts TEXT on the lines below. Ends with a line end.
std::string HelpRow(const std::string& left, const std::string& text, size_t column, size_t width = kHelpWidth);

// Each line of `lines` with `column` spaces before it, not wrapped.
std::string Indented(const std::string& lines, size_t column);

}  // namespace vexa::command_line
